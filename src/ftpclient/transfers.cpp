#include "transfers.h"

#include "callstate.h"
#include "control.h"
#include "dataconnection.h"
#include "lineend.h"
#include "localfile.h"

#include <optional>

namespace ftplib::detail {

namespace {

constexpr qint64 kChunk = 1 << 20;
// An upload's block stays in the processor's cache between the file's read and the socket's send;
// a block of 1 MiB did not, which left uploads behind curl's 64 KiB ones.
constexpr qint64 kSendChunk = 64 << 10;

// 'A', 'I', or 0 for flags that name neither.
char typeOf(quint32 flags)
{
    switch (flags & 3) {
    case 0:
    case kTransferBinary:
        return 'I';
    case kTransferAscii:
        return 'A';
    default:
        return 0;
    }
}

// "150 Opening BINARY mode data connection for x (1234 bytes)." — the size, when given.
qint64 announcedSize(const QByteArray &firstLine)
{
    const qsizetype end = firstLine.lastIndexOf(" bytes)");
    if (end < 0)
        return -1;
    const qsizetype open = firstLine.lastIndexOf('(', end);
    if (open < 0)
        return -1;
    bool ok = false;
    const qint64 size = firstLine.mid(open + 1, end - open - 1).toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

// Starts writing what has arrived so far to disk while more arrives, so that the flush at the
// end has little left to do.
class EarlyWriteback
{
public:
    explicit EarlyWriteback(int fd)
        : m_fd(fd)
    {
    }
    void wrote(qint64 total)
    {
        if (total - m_started >= kStep) {
            localfile::startWriteback(m_fd, m_started, total - m_started);
            m_started = total;
        }
    }

private:
    static constexpr qint64 kStep = 8 << 20;
    int m_fd;
    qint64 m_started = 0;
};

// What every transfer call starts with: its connection, locked for the whole call; the TYPE that
// its flags ask for; the remote name as the command carries it.
struct Transfer {
    std::shared_ptr<Connection> c;
    std::unique_lock<std::mutex> lock;
    char type = 0;
    QByteArray name;
};

quint32 openTransfer(HINTERNET connection, const QString &remoteFile, const QString &localPath,
                     quint32 flags, Transfer &t)
{
    quint32 e = 0;
    t.c = lookup<Connection>(connection, Object::Kind::Connection, e);
    if (!t.c)
        return e;
    t.type = typeOf(flags);
    if (t.type == 0 || remoteFile.isEmpty() || localPath.isEmpty())
        return err::InvalidParameter;
    if (cancelRequested())
        return err::OperationCancelled;
    t.lock = std::unique_lock(t.c->mutex);
    return transferName(*t.c, remoteFile, t.name);
}

// The local side of a download: a file that replaces the target only by commit(); until then the
// target stays as it was.
class DownloadTarget
{
public:
    explicit DownloadTarget(bool ascii)
        : m_ascii(ascii)
    {
    }

    quint32 open(const QString &path, bool failIfExists)
    {
        if (const quint32 e = m_file.open(path, failIfExists))
            return e;
        m_writeback.emplace(m_file.descriptor());
        return 0;
    }

    // Received bytes, with their line ends converted in ASCII mode; 0 or the write's error.
    quint32 write(const char *p, qint64 n)
    {
        if (!m_ascii)
            return writeOut(p, n);
        m_converted.clear();
        m_toLocal.convert(p, n, m_converted);
        return writeOut(m_converted.constData(), m_converted.size());
    }

    // The rest of a line end held back, the whole file on disk, then in place of the target.
    quint32 commit()
    {
        m_converted.clear();
        m_toLocal.finish(m_converted);
        if (!m_converted.isEmpty()) {
            if (const quint32 e = writeOut(m_converted.constData(), m_converted.size()))
                return e;
        }
        return m_file.commit();
    }

private:
    quint32 writeOut(const char *p, qint64 n)
    {
        if (const quint32 e = m_file.write(p, n))
            return e;
        m_written += n;
        m_writeback->wrote(m_written);
        return 0;
    }

    localfile::Replacement m_file;
    bool m_ascii;
    std::optional<EarlyWriteback> m_writeback;
    lineend::FromNetwork m_toLocal;
    QByteArray m_converted;
    qint64 m_written = 0;
};

// RETR into the target: 0 once the whole file has arrived and the server has confirmed it.
quint32 receiveFile(Transfer &t, DownloadTarget &target)
{
    Connection &c = *t.c;
    qint64 size = -1;
    if (threadProgress() && t.type == 'I') {
        if (const quint32 e = askSize(c, t.name, size))
            return e;
    }
    if (threadProgress())
        threadProgress()->begin(size);
    sockets::Socket data;
    Reply first;
    bool done = false;
    if (const quint32 e = startTransfer(c, "RETR " + t.name, data, first, done))
        return e;
    const qint64 expected = t.type == 'I' ? announcedSize(first.firstLine()) : -1;
    if (expected >= 0 && threadProgress())
        threadProgress()->setTotal(expected);

    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 received = 0;
    for (;;) {
        quint32 e = 0;
        const qint64 n = data.receive(buffer.data(), buffer.size(), c.timeouts.dataMs, e);
        if (n < 0)
            return dataFailed(c, data, done, e);
        if (n == 0)
            break;
        received += n;
        moved(n);
        if ((e = target.write(buffer.constData(), n))) {
            abandonTransfer(c, data, done, false);
            return e;
        }
        if (cancelRequested())
            return cancelTransfer(c, data);
    }
    data.close();
    if (const quint32 e = finishTransfer(c, done))
        return e;
    // The size in a 150 reply is a hint: a file may grow while it is read (a log), and the
    // server's confirmation after a normal end says the whole file came. Fewer bytes than
    // announced, though, is what a transfer cut off short of its end looks like to a server that
    // counts only what it sent.
    if (expected >= 0 && received < expected)
        return err::FtpDropped;
    return 0;
}

// STOR from the open local file: 0 once every byte is sent and the server has confirmed it. The
// file is sent as large as it was at the start: what it grows by meanwhile is left out, and a
// file that shrinks meanwhile is no copy.
quint32 sendFile(Transfer &t, QFile &file)
{
    Connection &c = *t.c;
    const qint64 size = file.size();
    if (threadProgress())
        threadProgress()->begin(size);
    sockets::Socket data;
    Reply first;
    bool done = false;
    if (const quint32 e = startTransfer(c, "STOR " + t.name, data, first, done))
        return e;

    QByteArray buffer(kSendChunk, Qt::Uninitialized);
    QByteArray converted;
    lineend::ToNetwork toNetwork;
    qint64 read = 0;
    for (;;) {
        const qint64 n
            = read < size ? file.read(buffer.data(), qMin(buffer.size(), size - read)) : 0;
        if (n < 0) {
            // An orderly close now would tell the server the file is complete.
            data.reset();
            c.drop(err::ReadFault);
            return err::ReadFault;
        }
        if (n == 0 && read < size) {
            // Cut short: the server is told so, and its answer read to stay in step.
            data.reset();
            abandonTransfer(c, data, done, false);
            return err::ReadFault;
        }
        if (n == 0)
            break;
        read += n;
        const char *p = buffer.constData();
        qint64 toSend = n;
        if (t.type == 'A') {
            converted.clear();
            toNetwork.convert(p, n, converted);
            p = converted.constData();
            toSend = converted.size();
        }
        if (const quint32 e = data.sendAll(p, toSend, c.timeouts.dataMs))
            return sendFailed(c, data, done, e);
        moved(n);
        if (cancelRequested())
            return cancelTransfer(c, data, true);
    }
    data.close();
    return finishTransfer(c, done);
}

} // namespace

quint32 askSize(Connection &c, const QByteArray &name, qint64 &size)
{
    size = -1;
    Reply r;
    if (const quint32 e = c.exchange("SIZE " + name, r))
        return e;
    bool ok = false;
    const qint64 value = r.firstLine().mid(4).trimmed().toLongLong(&ok);
    if (r.code == 213 && ok && value >= 0)
        size = value;
    return 0;
}

quint32 download(HINTERNET connection, const QString &remoteFile, const QString &localPath,
                 bool failIfExists, quint32 flags)
{
    Transfer t;
    if (const quint32 e = openTransfer(connection, remoteFile, localPath, flags, t))
        return e;
    DownloadTarget target(t.type == 'A');
    if (const quint32 e = target.open(localPath, failIfExists))
        return e;
    quint32 e = setType(*t.c, t.type);
    if (!e)
        e = receiveFile(t, target);
    if (!e)
        e = target.commit();
    return e;
}

quint32 upload(HINTERNET connection, const QString &localPath, const QString &remoteFile,
               quint32 flags)
{
    Transfer t;
    if (const quint32 e = openTransfer(connection, remoteFile, localPath, flags, t))
        return e;
    QFile file;
    if (const quint32 e = localfile::openForReading(localPath, file))
        return e;
    quint32 e = setType(*t.c, t.type);
    if (!e)
        e = sendFile(t, file);
    return e;
}

} // namespace ftplib::detail
