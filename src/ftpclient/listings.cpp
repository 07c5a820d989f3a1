/*
 * Fetches a folder with LIST and turns the bytes into FindItems, which fill copies into the
 * callers' records. listFolder opens the transfer, feeds each block to a ListingReader that cuts
 * it into lines, then ends the transfer by finishing, abandoning or cancelling it. Failures come
 * out in two ways: one at the start, or a cancel, is the return value, while a listing that breaks
 * off later returns 0, with the entries read so far in items and the cause in endError.
 */
#include "listings.h"

#include "callstate.h"
#include "dataconnection.h"
#include "listparser.h"
#include "names.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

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

// Takes a listing's lines as they arrive. Only whole lines count: a listing that broke off may
// end in half a line, which would give a wrong name. Past kMaxListingEntries, entries are only
// noticed, not kept.
class ListingReader
{
public:
    ListingReader(bool utf8, std::vector<FindItem> &items)
        : m_utf8(utf8)
        , m_items(items)
    {
    }

    // Blocks end anywhere, so the unfinished tail waits in m_pending for the next one.
    void take(const char *data, qint64 n)
    {
        m_pending.append(data, n);
        qsizetype start = 0;
        for (;;) {
            const qsizetype nl = m_pending.indexOf('\n', start);
            if (nl < 0)
                break;
            line(QByteArrayView(m_pending.constData() + start, nl - start));
            start = nl + 1;
        }
        // Only now may the buffer change: the views given to line() point into it.
        m_pending.remove(0, start);
        // A line too long to be an entry is skipped to its end, without holding it.
        if (m_pending.size() > kMaxListingLineBytes + 1) {
            // The rest of this line is dropped by line() at its next line end. The extra byte in
            // the limit leaves room for the CR of a line of exactly the allowed length.
            m_skipping = true;
            m_pending.clear();
        }
    }

    // The last line, when it came whole without a line end.
    void finish()
    {
        if (!m_pending.isEmpty())
            line(m_pending);
        m_pending.clear();
    }

    bool leftOut() const { return m_leftOut; }

private:
    void line(QByteArrayView text)
    {
        if (std::exchange(m_skipping, false) || m_leftOut)
            return;
        if (text.endsWith('\r'))
            text.chop(1);
        if (text.size() > kMaxListingLineBytes)
            return;
        if (listing::parseLine(text, m_entry, m_now) != listing::Result::Entry)
            return;
        // The flag is set by the first entry beyond the limit, so a folder of exactly 200000
        // entries still counts as complete.
        if (m_items.size() >= std::size_t(kMaxListingEntries)) {
            m_leftOut = true;
            return;
        }
        FindItem item;
        item.name = names::decode(m_entry.name, m_utf8);
        item.attributes = attributesOf(m_entry.kind);
        item.size = m_entry.size;
        item.modified = m_entry.modified;
        item.modifiedPrecision = m_entry.modifiedPrecision;
        item.nameFlags = isSafeLocalName(item.name) ? 0 : kNameUnsafe;
        // One place is needed for the terminating zero, so 259 UTF-16 units fit and a name of 260
        // is already cut.
        if (item.name.size() >= kMaxPath)
            item.nameFlags |= kNameTruncated;
        m_items.push_back(std::move(item));
    }

    const bool m_utf8;
    // Once for the whole listing: asking the clock costs each of many lines.
    const qint64 m_now = QDateTime::currentSecsSinceEpoch();
    // The caller's list, filled line by line, so the entries survive when the listing breaks off.
    std::vector<FindItem> &m_items;
    QByteArray m_pending;
    listing::Entry m_entry;
    bool m_skipping = false;
    bool m_leftOut = false;
};

} // namespace

quint32 listFolder(Connection &c, std::vector<FindItem> &items, quint32 &endError)
{
    sockets::Socket dataSocket;
    Reply first;
    bool done = false;
    if (const quint32 e = startTransfer(c, "LIST", dataSocket, first, done))
        return e;

    ListingReader reader(c.utf8, items);
    QByteArray buffer(64 << 10, Qt::Uninitialized);
    qint64 total = 0;
    endError = 0;
    for (;;) {
        // Checked before reading, so a listing that reaches the limit exactly is also reported as
        // cut off.
        if (total >= kMaxListingBytes) {
            endError = err::InvalidServerResponse;
            abandonTransfer(c, dataSocket, done, false);
            break;
        }
        const qint64 room = qMin<qint64>(buffer.size(), kMaxListingBytes - total);
        quint32 e = 0;
        const qint64 n = dataSocket.receive(buffer.data(), room, c.timeouts.dataMs, e);
        if (n > 0) {
            moved(n);
            total += n;
            reader.take(buffer.constData(), n);
        }
        // Tested after each block, before the loop goes on, so that a server sending without pause
        // cannot hold up a cancel.
        if (cancelRequested() || e == err::OperationCancelled)
            return cancelTransfer(c, dataSocket);
        if (n > 0)
            continue;
        if (n < 0) {
            endError = dataError(e);
            abandonTransfer(c, dataSocket, done, e == err::Timeout);
        } else {
            // Zero bytes mean the server closed the data connection, the normal end of a listing.
            // The outcome is still open until the control connection has been heard, and a failure
            // there keeps the entries.
            dataSocket.close();
            endError = finishTransfer(c, done);
        }
        break;
    }
    // Only a clean end vouches for a last line without a line end; after a break it may be half a
    // name and is left unread. The entry limit is reported only when there is no other cause.
    if (endError == 0) {
        reader.finish();
        if (reader.leftOut())
            endError = err::MoreData;
    }
    return 0;
}

void fill(FindData &data, const FindItem &item)
{
    data.dwFileAttributes = item.attributes;
    data.nameFlags = item.nameFlags;
    const qsizetype n = qMin<qsizetype>(item.name.size(), kMaxPath - 1);
    // Everything behind the name is zeroed, which terminates it and removes what a longer name
    // left in a reused record.
    std::fill(std::copy_n(item.name.utf16(), n, data.cFileName), std::end(data.cFileName),
              char16_t(0));
}

} // namespace ftplib::detail
