#pragma once

#include "control.h"

#include <vector>

// Listings: LIST read whole into the entries a find handle gives out one by one.
namespace ftplib::detail {

struct FindItem {
    QString name;
    quint32 attributes;
    quint32 nameFlags;
    qint64 size = -1; // as the listing gives them (listing::Entry)
    qint64 modified = -1;
    int modifiedPrecision = 0;
};

struct Find : Object {
    Find()
        : Object(Kind::Find)
    {
    }
    std::mutex mutex;
    std::vector<FindItem> items;
    std::size_t next = 0;
    quint32 endError = err::NoMoreFiles;
};

// LIST of the current folder, read up to kMaxListingBytes and parsed as it arrives, keeping at
// most kMaxListingEntries entries. 0 with endError set to what cut the listing off (0 when it
// came whole, err::MoreData when entries were left out), or the error that left no listing.
quint32 listFolder(Connection &c, std::vector<FindItem> &items, quint32 &endError);

void fill(FindData &data, const FindItem &item);

} // namespace ftplib::detail
