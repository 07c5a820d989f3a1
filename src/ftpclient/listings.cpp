#include "listings.h"

#include "callstate.h"
#include "dataconnection.h"
#include "listparser.h"
#include "names.h"

#include <algorithm>

namespace ftplib::detail {

namespace {

quint32 attributesOf(listing::Kind kind)
{
    switch (kind) {
    case listing::Kind::Directory:
        return kAttrDirectory;
    case listing::Kind::File:
        return kAttrNormal;
    case listing::Kind::Link:
        return kAttrLink;
    case listing::Kind::Other:
        break;
    }
    return kAttrDevice;
}

// A listing that broke off may end in half a line, which would give a wrong name: it is dropped.
void parseListing(QByteArray text, bool utf8, bool complete, std::vector<FindItem> &items)
{
    if (!complete)
        text.truncate(text.lastIndexOf('\n') + 1);
    qsizetype start = 0;
    listing::Entry entry;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        qsizetype lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        const QByteArrayView line(text.constData() + start, lineEnd - start);
        start = end + 1;
        if (line.size() > kMaxListingLineBytes)
            continue;
        if (listing::parseLine(line, entry) != listing::Result::Entry)
            continue;
        FindItem item;
        item.name = names::decode(entry.name, utf8);
        item.attributes = attributesOf(entry.kind);
        item.nameFlags = isSafeLocalName(item.name) ? 0 : kNameUnsafe;
        if (item.name.size() >= kMaxPath)
            item.nameFlags |= kNameTruncated;
        items.push_back(std::move(item));
    }
}

} // namespace

quint32 listFolder(Connection &c, std::vector<FindItem> &items, quint32 &endError)
{
    sockets::Socket dataSocket;
    Reply first;
    bool done = false;
    if (const quint32 e = startTransfer(c, "LIST", dataSocket, first, done))
        return e;

    QByteArray text;
    endError = 0;
    for (;;) {
        if (text.size() >= kMaxListingBytes) {
            endError = err::InvalidServerResponse;
            abandonTransfer(c, dataSocket, done, false);
            break;
        }
        const qint64 room = qMin<qint64>(64 << 10, kMaxListingBytes - text.size());
        const qsizetype old = text.size();
        text.resize(old + room);
        quint32 e = 0;
        const qint64 n = dataSocket.receive(text.data() + old, room, c.timeouts.dataMs, e);
        text.resize(old + qMax<qint64>(n, 0));
        if (n > 0)
            moved(n);
        if (cancelRequested() || e == err::OperationCancelled)
            return cancelTransfer(c, dataSocket);
        if (n > 0)
            continue;
        if (n < 0) {
            endError = dataError(e);
            abandonTransfer(c, dataSocket, done, e == err::Timeout);
        } else {
            dataSocket.close();
            endError = finishTransfer(c, done);
        }
        break;
    }
    parseListing(std::move(text), c.utf8, endError == 0, items);
    return 0;
}

void fill(FindData &data, const FindItem &item)
{
    data.dwFileAttributes = item.attributes;
    data.nameFlags = item.nameFlags;
    std::fill(std::begin(data.cFileName), std::end(data.cFileName), char16_t(0));
    const qsizetype n = qMin<qsizetype>(item.name.size(), kMaxPath - 1);
    std::copy_n(item.name.utf16(), n, data.cFileName);
}

} // namespace ftplib::detail
