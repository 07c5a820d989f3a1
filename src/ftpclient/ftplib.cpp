#include "ftplib.h"

#include "lineend.h"
#include "listparser.h"
#include "localfile.h"
#include "names.h"

#include "sockets/socket.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadStorage>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ftplib {

namespace {

thread_local quint32 t_lastError = 0;
thread_local quint32 t_replyCode = 0;
// Not a thread_local: with mingw's emulated thread-locals, a thread's storage is freed before the
// destructors of its objects run, so a QString there was released twice when a worker ended and
// the heap broke. Qt's own storage ends each thread's string in order.
QThreadStorage<QString> t_replyText;
thread_local Progress *t_progress = nullptr;

bool cancelRequested()
{
    return t_progress && t_progress->isCancelled();
}

void touched()
{
    if (t_progress)
        t_progress->touch();
}

void moved(qint64 bytes)
{
    if (t_progress)
        t_progress->moved(bytes);
}

// Lets the waits of this thread run although a cancel was asked for: for the clean-up after it.
class CancelPause
{
public:
    CancelPause()
        : m_flag(sockets::threadCancelFlag())
    {
        sockets::setThreadCancelFlag(nullptr);
    }
    ~CancelPause() { sockets::setThreadCancelFlag(m_flag); }
    CancelPause(const CancelPause &) = delete;
    CancelPause &operator=(const CancelPause &) = delete;

private:
    const std::atomic<bool> *m_flag;
};

bool fail(quint32 code)
{
    t_lastError = code;
    return false;
}

HINTERNET failNull(quint32 code)
{
    t_lastError = code;
    return nullptr;
}

bool succeed()
{
    t_lastError = err::Success;
    return true;
}

constexpr qint64 kChunk = 1 << 20;
// An upload's block stays in the processor's cache between the file's read and the socket's send;
// a block of 1 MiB did not, which left uploads behind curl's 64 KiB ones.
constexpr qint64 kSendChunk = 64 << 10;

// --- handles -------------------------------------------------------------------------------

struct Object {
    enum class Kind { Session, Connection, Find };
    explicit Object(Kind k)
        : kind(k)
    {
    }
    virtual ~Object() = default;
    const Kind kind;
};

struct Session : Object {
    Session()
        : Object(Kind::Session)
    {
    }
    std::mutex mutex;
    Timeouts timeouts;
};

struct Reply {
    int code = 0;
    QByteArray text; // every line, each ending in CRLF
    QByteArray firstLine() const { return text.left(text.indexOf('\r')); }
};

class Connection : public Object
{
public:
    Connection()
        : Object(Kind::Connection)
    {
    }

    std::mutex mutex; // one call at a time on the control connection
    sockets::Socket control;
    Timeouts timeouts;
    bool lost = false; // the control connection is out of step or closed
    bool utf8 = false; // names are UTF-8 (FEAT announced UTF8)
    bool epsvRefused = false;
    char type = 0; // the TYPE in force, 0 before the first

    // Closes the control connection after a failure that leaves it out of step.
    quint32 drop(quint32 code)
    {
        lost = true;
        control.close();
        in.clear();
        return code;
    }

    quint32 send(const QByteArray &command)
    {
        if (lost)
            return err::FtpDropped;
        const QByteArray line = command + "\r\n";
        if (const quint32 e = control.sendAll(line.constData(), line.size(), timeouts.replyMs))
            return drop(e);
        return 0;
    }

    // One whole reply, within the reply time limit or by `until`; the thread's last response is
    // set from it.
    quint32 readReply(Reply &reply, std::optional<QDeadlineTimer> until = {})
    {
        if (lost)
            return err::FtpDropped;
        const QDeadlineTimer deadline = until ? *until : QDeadlineTimer(timeouts.replyMs);
        reply = Reply();
        QByteArray code;
        for (int lines = 1;; ++lines) {
            if (lines > kMaxReplyLines)
                return drop(err::InvalidServerResponse);
            QByteArray line;
            if (const quint32 e = readLine(line, deadline)) {
                // Whoever asked for the reply decides whether the connection can be kept.
                if (e == err::OperationCancelled)
                    return e;
                return drop(e);
            }
            reply.text += line;
            reply.text += "\r\n";
            if (code.isEmpty()) {
                if (!isReplyStart(line))
                    return drop(err::InvalidServerResponse);
                code = line.left(3);
                reply.code = code.toInt();
                if (line.size() == 3 || line[3] == ' ')
                    break;
            } else if (line.startsWith(code) && (line.size() == 3 || line[3] == ' ')) {
                break;
            }
        }
        t_replyCode = quint32(reply.code);
        t_replyText.localData() = names::decode(reply.text, utf8);
        return 0;
    }

    // The next reply that is not preliminary (1xx). A server may send a few of those first, not
    // an endless stream.
    quint32 readFinalReply(Reply &reply)
    {
        for (int i = 0; i < kMaxPreliminary; ++i) {
            if (const quint32 e = readReply(reply))
                return e;
            if (reply.code >= 200)
                return 0;
        }
        return drop(err::InvalidServerResponse);
    }

    // A command and its final reply. A cancel while the reply is awaited leaves the connection
    // out of step: it is closed.
    quint32 exchange(const QByteArray &command, Reply &reply)
    {
        if (const quint32 e = send(command))
            return e;
        const quint32 e = readFinalReply(reply);
        return e == err::OperationCancelled ? drop(e) : e;
    }

private:
    static constexpr int kMaxPreliminary = 8;
    QByteArray in; // received, not yet taken as lines

    static bool isReplyStart(const QByteArray &line)
    {
        if (line.size() < 3 || line[0] < '1' || line[0] > '5')
            return false;
        for (int i = 1; i < 3; ++i) {
            if (line[i] < '0' || line[i] > '9')
                return false;
        }
        return line.size() == 3 || line[3] == ' ' || line[3] == '-';
    }

    quint32 readLine(QByteArray &line, const QDeadlineTimer &deadline)
    {
        for (;;) {
            const qsizetype nl = in.indexOf('\n');
            if (nl > kMaxReplyLineBytes + 1 || (nl < 0 && in.size() > kMaxReplyLineBytes + 1))
                return err::InvalidServerResponse;
            if (nl >= 0) {
                line = in.left(nl);
                in.remove(0, nl + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                return 0;
            }
            char buffer[4096];
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                return err::Timeout;
            quint32 e = 0;
            const int wait = int(qMin<qint64>(left, 1 << 30));
            const qint64 n = control.receive(buffer, sizeof(buffer), wait, e);
            if (n < 0)
                return e;
            if (n == 0)
                return err::ConnectionAborted;
            touched();
            in.append(buffer, n);
        }
    }
};

struct FindItem {
    QString name;
    quint32 attributes;
    quint32 nameFlags;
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

std::mutex g_handlesMutex;
std::unordered_map<quintptr, std::shared_ptr<Object>> g_handles;
quintptr g_nextHandle = 0x1000;

HINTERNET addHandle(std::shared_ptr<Object> object)
{
    const std::lock_guard lock(g_handlesMutex);
    const quintptr id = g_nextHandle;
    g_nextHandle += 4; // never reused, so a closed handle stays invalid
    g_handles.emplace(id, std::move(object));
    return reinterpret_cast<HINTERNET>(id);
}

std::shared_ptr<Object> takeHandle(HINTERNET handle)
{
    const std::lock_guard lock(g_handlesMutex);
    const auto it = g_handles.find(reinterpret_cast<quintptr>(handle));
    if (it == g_handles.end())
        return {};
    std::shared_ptr<Object> object = std::move(it->second);
    g_handles.erase(it);
    return object;
}

template <class T>
std::shared_ptr<T> lookup(HINTERNET handle, Object::Kind kind, quint32 &error)
{
    std::shared_ptr<Object> object;
    {
        const std::lock_guard lock(g_handlesMutex);
        const auto it = g_handles.find(reinterpret_cast<quintptr>(handle));
        if (it != g_handles.end())
            object = it->second;
    }
    if (!object) {
        error = err::InvalidHandle;
        return {};
    }
    if (object->kind != kind) {
        error = err::IncorrectHandleType;
        return {};
    }
    return std::static_pointer_cast<T>(object);
}

// --- arguments -----------------------------------------------------------------------------

bool fitsInCommand(const QByteArray &bytes)
{
    return !bytes.contains('\r') && !bytes.contains('\n') && !bytes.contains('\0');
}

bool plainText(const QString &text)
{
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QChar(0));
}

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

// --- data connections ----------------------------------------------------------------------

bool parseEpsv(const QByteArray &firstLine, quint16 &port)
{
    // 229 text (|||port|), with any printable delimiter in place of '|'.
    const qsizetype open = firstLine.indexOf('(', 4);
    if (open < 0 || open + 5 > firstLine.size())
        return false;
    const char d = firstLine[open + 1];
    if (firstLine[open + 2] != d || firstLine[open + 3] != d)
        return false;
    const qsizetype close = firstLine.indexOf(d, open + 4);
    if (close < 0)
        return false;
    bool ok = false;
    const uint value = firstLine.mid(open + 4, close - open - 4).toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

bool parsePasv(const QByteArray &firstLine, quint16 &port)
{
    // 227 text h1,h2,h3,h4,p1,p2 — with or without parentheses. The host part is not used.
    for (qsizetype start = 4; start < firstLine.size(); ++start) {
        if (firstLine[start] < '0' || firstLine[start] > '9')
            continue;
        int numbers[6];
        int count = 0;
        qsizetype i = start;
        while (count < 6) {
            int v = 0;
            int digits = 0;
            while (i < firstLine.size() && digits < 4 && firstLine[i] >= '0'
                   && firstLine[i] <= '9') {
                v = v * 10 + (firstLine[i] - '0');
                ++i;
                ++digits;
            }
            if (digits == 0 || v > 255)
                break;
            numbers[count++] = v;
            if (count < 6) {
                if (i >= firstLine.size() || firstLine[i] != ',')
                    break;
                ++i;
            }
        }
        if (count == 6) {
            const int value = numbers[4] * 256 + numbers[5];
            if (value == 0)
                return false;
            port = quint16(value);
            return true;
        }
        while (start + 1 < firstLine.size() && firstLine[start + 1] >= '0'
               && firstLine[start + 1] <= '9')
            ++start;
    }
    return false;
}

// Failures on a data connection: a time-out stays one, the rest means the transfer was cut off.
quint32 dataError(quint32 e)
{
    return e == err::Timeout ? e : err::FtpDropped;
}

quint32 openData(Connection &c, sockets::Socket &data)
{
    Reply r;
    quint16 port = 0;
    const bool viaEpsv = !c.epsvRefused;
    if (!c.epsvRefused) {
        if (const quint32 e = c.exchange("EPSV", r))
            return e;
        if (r.code == 229) {
            if (!parseEpsv(r.firstLine(), port))
                return err::NoPassiveMode;
        } else if (r.code >= 500) {
            c.epsvRefused = true;
        } else {
            return err::ExtendedError;
        }
    }
    if (c.epsvRefused) {
        if (const quint32 e = c.exchange("PASV", r))
            return e;
        if (r.code != 227)
            return r.code >= 400 ? err::ExtendedError : err::NoPassiveMode;
        if (!parsePasv(r.firstLine(), port))
            return err::NoPassiveMode;
    }
    sockets::Address address;
    if (!c.control.peerAddress(address))
        return c.drop(err::ConnectionAborted);
    address.setPort(port);
    const quint32 e = data.connectTo(address, c.timeouts.connectMs);
    if (e == err::OperationCancelled)
        return e;
    if (e && e != err::Timeout && viaEpsv) {
        // A port that EPSV names but nothing opens (a server or a gateway between that gets EPSV
        // wrong): PASV often works there, and stays in use for this connection.
        c.epsvRefused = true;
        return openData(c, data);
    }
    return e == err::Timeout ? e : (e ? err::CannotConnect : 0);
}

quint32 setType(Connection &c, char type)
{
    if (c.type == type)
        return 0;
    Reply r;
    if (const quint32 e = c.exchange(type == 'A' ? "TYPE A" : "TYPE I", r))
        return e;
    if (r.code >= 300)
        return err::ExtendedError;
    c.type = type;
    return 0;
}

// The remote file's name as a transfer command carries it: 0, or the error that a name a
// command cannot carry, or a connection already lost, gives. Called with the connection's lock.
quint32 transferName(const Connection &c, const QString &remoteFile, QByteArray &name)
{
    name = names::encode(remoteFile, c.utf8);
    if (!fitsInCommand(name))
        return err::InvalidParameter;
    if (c.lost)
        return err::FtpDropped;
    return 0;
}

constexpr int kSettleMs = 700;

// After a cancel once a transfer's command went out: the server is asked to abort (ABOR) and then
// for a NOOP, and every reply up to the NOOP's 200 is read (none of a transfer's or an ABOR's
// replies is a 200), so that the connection stays in step. A server that has not answered within
// kSettleMs loses the connection instead.
quint32 abortTransfer(Connection &c)
{
    if (c.lost)
        return err::OperationCancelled;
    const CancelPause pause;
    const QDeadlineTimer deadline(kSettleMs);
    if (c.send("ABOR") == 0 && c.send("NOOP") == 0) {
        Reply r;
        while (c.readReply(r, deadline) == 0 && r.code != 200) {}
    }
    return err::OperationCancelled;
}

// A cancel in the middle of a transfer: its data connection is cut, then as abortTransfer.
quint32 cancelTransfer(Connection &c, sockets::Socket &data)
{
    data.reset();
    return abortTransfer(c);
}

// A transfer command on its own data connection. `done` tells whether the final reply came
// already (a server that skips the preliminary 125/150).
quint32 startTransfer(Connection &c, const QByteArray &command, sockets::Socket &data, Reply &first,
                      bool &done)
{
    if (const quint32 e = openData(c, data))
        return e;
    if (const quint32 e = c.send(command))
        return e;
    if (const quint32 e = c.readReply(first)) {
        if (e == err::OperationCancelled) {
            data.reset();
            return abortTransfer(c);
        }
        return e;
    }
    done = first.code >= 200;
    if (first.code >= 300) {
        data.close();
        return err::ExtendedError;
    }
    return 0;
}

quint32 finishTransfer(Connection &c, bool done)
{
    if (done)
        return 0;
    Reply r;
    if (const quint32 e = c.readFinalReply(r))
        return e == err::OperationCancelled ? abortTransfer(c) : e;
    return r.code >= 300 ? err::ExtendedError : 0;
}

// After a transfer this side gave up on: the data connection is closed; the server's final
// reply, whatever it says, is read so that the control connection stays in step. A server that
// stalled is not waited for again.
void abandonTransfer(Connection &c, sockets::Socket &data, bool done, bool stalled)
{
    data.close();
    if (done || c.lost)
        return;
    if (stalled) {
        c.drop(err::Timeout);
        return;
    }
    Reply r;
    if (c.readFinalReply(r) == err::OperationCancelled)
        abortTransfer(c);
}

// A failed read or write on a data connection: cancelled, or given up on.
quint32 dataFailed(Connection &c, sockets::Socket &data, bool done, quint32 e)
{
    if (e == err::OperationCancelled)
        return cancelTransfer(c, data);
    abandonTransfer(c, data, done, e == err::Timeout);
    return dataError(e);
}

// The size SIZE gives, or -1 when the server will not say; 0 unless the connection failed.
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

// --- local files ---------------------------------------------------------------------------

quint32 openErrorFor(const QString &path)
{
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        return err::PathNotFound;
    return err::AccessDenied;
}

bool syncToDisk(QFileDevice &file)
{
    return file.flush() && localfile::syncToDisk(file);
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

// --- listings ------------------------------------------------------------------------------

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

void fill(FindData &data, const FindItem &item)
{
    data.dwFileAttributes = item.attributes;
    data.nameFlags = item.nameFlags;
    std::fill(std::begin(data.cFileName), std::end(data.cFileName), char16_t(0));
    const qsizetype n = qMin<qsizetype>(item.name.size(), kMaxPath - 1);
    std::copy_n(item.name.utf16(), n, data.cFileName);
}

// --- transfers -----------------------------------------------------------------------------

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

// The local side of a download: a temporary file beside the target, which replaces the target
// only by commit(); until then the target stays as it was.
class DownloadTarget
{
public:
    DownloadTarget(const QString &path, bool ascii)
        : m_file(path)
        , m_ascii(ascii)
    {
    }

    bool open()
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        m_writeback.emplace(m_file.handle());
        return true;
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
        if (!m_converted.isEmpty() && writeOut(m_converted.constData(), m_converted.size()))
            return err::WriteFault;
        if (!syncToDisk(m_file))
            return err::WriteFault;
        return m_file.commit() ? 0 : err::AccessDenied;
    }

private:
    quint32 writeOut(const char *p, qint64 n)
    {
        if (m_file.write(p, n) != n)
            return m_file.error() == QFileDevice::ResourceError ? err::DiskFull : err::WriteFault;
        m_written += n;
        m_writeback->wrote(m_written);
        return 0;
    }

    QSaveFile m_file;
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
    if (t_progress && t.type == 'I') {
        if (const quint32 e = askSize(c, t.name, size))
            return e;
    }
    if (t_progress)
        t_progress->begin(size);
    sockets::Socket data;
    Reply first;
    bool done = false;
    if (const quint32 e = startTransfer(c, "RETR " + t.name, data, first, done))
        return e;
    const qint64 expected = t.type == 'I' ? announcedSize(first.firstLine()) : -1;
    if (expected >= 0 && t_progress)
        t_progress->setTotal(expected);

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

// STOR from the open local file: 0 once every byte is sent and the server has confirmed it.
quint32 sendFile(Transfer &t, QFile &file)
{
    Connection &c = *t.c;
    if (t_progress)
        t_progress->begin(file.size());
    sockets::Socket data;
    Reply first;
    bool done = false;
    if (const quint32 e = startTransfer(c, "STOR " + t.name, data, first, done))
        return e;

    QByteArray buffer(kSendChunk, Qt::Uninitialized);
    QByteArray converted;
    lineend::ToNetwork toNetwork;
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            // An orderly close now would tell the server the file is complete.
            data.reset();
            c.drop(err::ReadFault);
            return err::ReadFault;
        }
        if (n == 0)
            break;
        const char *p = buffer.constData();
        qint64 size = n;
        if (t.type == 'A') {
            converted.clear();
            toNetwork.convert(p, n, converted);
            p = converted.constData();
            size = converted.size();
        }
        if (const quint32 e = data.sendAll(p, size, c.timeouts.dataMs)) {
            if (e == err::OperationCancelled)
                return cancelTransfer(c, data);
            // The server may have refused midway (452, 552): its reply says why.
            data.close();
            const bool stalled = e == err::Timeout;
            if (!stalled && !done && finishTransfer(c, false) == err::ExtendedError)
                return err::ExtendedError;
            if (stalled)
                c.drop(err::Timeout);
            return dataError(e);
        }
        moved(n);
        if (cancelRequested())
            return cancelTransfer(c, data);
    }
    data.close();
    return finishTransfer(c, done);
}

} // namespace

// --- the calls -----------------------------------------------------------------------------

HINTERNET InternetOpen(const QString &, quint32 accessType, const QString &, const QString &,
                       quint32)
{
    // Only direct connections: there is no proxy support.
    if (accessType != kOpenTypeDirect && accessType != 0)
        return failNull(err::InvalidParameter);
    const HINTERNET h = addHandle(std::make_shared<Session>());
    succeed();
    return h;
}

HINTERNET InternetConnect(HINTERNET sessionHandle, const QString &server, quint16 port,
                          const QString &user, const QString &password, quint32 service, quint32,
                          quintptr)
{
    quint32 e = 0;
    const auto session = lookup<Session>(sessionHandle, Object::Kind::Session, e);
    if (!session)
        return failNull(e);
    if (service != kServiceFtp || server.isEmpty() || !plainText(server))
        return failNull(err::InvalidParameter);
    if (cancelRequested())
        return failNull(err::OperationCancelled);
    // User name and password go out through the ANSI code page, as the settings store them.
    const QByteArray userBytes = names::encode(user, false);
    const QByteArray passwordBytes = names::encode(password, false);
    if (!fitsInCommand(userBytes) || !fitsInCommand(passwordBytes))
        return failNull(err::InvalidParameter);

    auto c = std::make_shared<Connection>();
    {
        const std::lock_guard lock(session->mutex);
        c->timeouts = session->timeouts;
    }
    if ((e = c->control.connectToHost(server.toUtf8(), port ? port : kDefaultFtpPort,
                                      c->timeouts.connectMs)))
        return failNull(e);

    Reply r;
    if ((e = c->readFinalReply(r)))
        return failNull(e);
    if (r.code >= 300)
        return failNull(err::ExtendedError);

    if ((e = c->exchange("USER " + userBytes, r)))
        return failNull(e);
    if (r.code == 331) {
        if ((e = c->exchange("PASS " + passwordBytes, r)))
            return failNull(e);
    }
    if (r.code >= 300) // 332 (an account) included: none can be given
        return failNull(err::LoginFailure);

    if ((e = c->exchange("FEAT", r)))
        return failNull(e);
    if (r.code == 211) {
        const QList<QByteArray> lines = r.text.split('\n');
        const bool utf8 = std::any_of(lines.begin(), lines.end(), [](const QByteArray &l) {
            return l.trimmed().toUpper() == "UTF8";
        });
        if (utf8) {
            if ((e = c->exchange("OPTS UTF8 ON", r)))
                return failNull(e);
            c->utf8 = true; // announced: the names are UTF-8, whatever OPTS answered
        }
    }
    const HINTERNET h = addHandle(std::move(c));
    succeed();
    return h;
}

bool InternetCloseHandle(HINTERNET handle)
{
    const std::shared_ptr<Object> object = takeHandle(handle);
    if (!object)
        return fail(err::InvalidHandle);
    if (object->kind == Object::Kind::Connection) {
        auto &c = static_cast<Connection &>(*object);
        const std::lock_guard lock(c.mutex);
        if (!c.lost) {
            // No wait for the answer: a server that has stopped talking must not hold us up.
            static const char kQuit[] = "QUIT\r\n";
            c.control.sendAll(kQuit, sizeof(kQuit) - 1, 0);
        }
        c.control.close();
    }
    return succeed();
}

bool InternetSetTimeouts(HINTERNET handle, const Timeouts &timeouts)
{
    if (timeouts.connectMs <= 0 || timeouts.replyMs <= 0 || timeouts.dataMs <= 0)
        return fail(err::InvalidParameter);
    quint32 e = 0;
    if (const auto s = lookup<Session>(handle, Object::Kind::Session, e)) {
        const std::lock_guard lock(s->mutex);
        s->timeouts = timeouts;
        return succeed();
    }
    if (const auto c = lookup<Connection>(handle, Object::Kind::Connection, e)) {
        const std::lock_guard lock(c->mutex);
        c->timeouts = timeouts;
        return succeed();
    }
    return fail(e);
}

bool FtpSetCurrentDirectory(HINTERNET connection, const QString &directory)
{
    quint32 e = 0;
    const auto c = lookup<Connection>(connection, Object::Kind::Connection, e);
    if (!c)
        return fail(e);
    if (cancelRequested())
        return fail(err::OperationCancelled);
    const std::lock_guard lock(c->mutex);
    const QByteArray path = names::encode(directory, c->utf8);
    if (path.isEmpty() || !fitsInCommand(path))
        return fail(err::InvalidParameter);
    Reply r;
    if ((e = c->exchange("CWD " + path, r)))
        return fail(e);
    if (r.code >= 300)
        return fail(err::ExtendedError);
    return succeed();
}

HINTERNET FtpFindFirstFile(HINTERNET connection, const QString &pattern, FindData &data, quint32,
                           quintptr)
{
    quint32 e = 0;
    const auto c = lookup<Connection>(connection, Object::Kind::Connection, e);
    if (!c)
        return failNull(e);
    if (!pattern.isEmpty() && pattern != QLatin1String("*.*") && pattern != QLatin1String("*"))
        return failNull(err::InvalidParameter);

    if (cancelRequested())
        return failNull(err::OperationCancelled);

    const std::lock_guard lock(c->mutex);
    if (t_progress)
        t_progress->begin(-1);
    sockets::Socket dataSocket;
    Reply first;
    bool done = false;
    if ((e = startTransfer(*c, "LIST", dataSocket, first, done)))
        return failNull(e);

    QByteArray text;
    quint32 endError = 0;
    for (;;) {
        if (text.size() >= kMaxListingBytes) {
            endError = err::InvalidServerResponse;
            abandonTransfer(*c, dataSocket, done, false);
            break;
        }
        const qint64 room = qMin<qint64>(64 << 10, kMaxListingBytes - text.size());
        const qsizetype old = text.size();
        text.resize(old + room);
        const qint64 n = dataSocket.receive(text.data() + old, room, c->timeouts.dataMs, e);
        text.resize(old + qMax<qint64>(n, 0));
        if (n > 0)
            moved(n);
        if (cancelRequested() || e == err::OperationCancelled)
            return failNull(cancelTransfer(*c, dataSocket));
        if (n > 0)
            continue;
        if (n < 0) {
            endError = dataError(e);
            abandonTransfer(*c, dataSocket, done, e == err::Timeout);
        } else {
            dataSocket.close();
            endError = finishTransfer(*c, done);
        }
        break;
    }

    auto find = std::make_shared<Find>();
    parseListing(std::move(text), c->utf8, endError == 0, find->items);
    if (find->items.empty())
        return failNull(endError ? endError : err::NoMoreFiles);
    if (endError)
        find->endError = endError;
    fill(data, find->items[0]);
    find->next = 1;
    const HINTERNET h = addHandle(std::move(find));
    succeed();
    return h;
}

bool InternetFindNextFile(HINTERNET findHandle, FindData &data)
{
    quint32 e = 0;
    const auto find = lookup<Find>(findHandle, Object::Kind::Find, e);
    if (!find)
        return fail(e);
    const std::lock_guard lock(find->mutex);
    if (find->next >= find->items.size())
        return fail(find->endError);
    fill(data, find->items[find->next++]);
    return succeed();
}

bool FtpGetFile(HINTERNET connection, const QString &remoteFile, const QString &localPath,
                bool failIfExists, quint32, quint32 flags, quintptr)
{
    Transfer t;
    if (const quint32 e = openTransfer(connection, remoteFile, localPath, flags, t))
        return fail(e);
    if (failIfExists && QFileInfo::exists(localPath))
        return fail(err::FileExists);
    if (QFileInfo(localPath).isDir())
        return fail(err::AccessDenied);
    DownloadTarget target(localPath, t.type == 'A');
    if (!target.open())
        return fail(openErrorFor(localPath));
    quint32 e = setType(*t.c, t.type);
    if (!e)
        e = receiveFile(t, target);
    if (!e)
        e = target.commit();
    return e ? fail(e) : succeed();
}

bool FtpPutFile(HINTERNET connection, const QString &localPath, const QString &remoteFile,
                quint32 flags, quintptr)
{
    Transfer t;
    if (const quint32 e = openTransfer(connection, remoteFile, localPath, flags, t))
        return fail(e);
    QFile file;
    if (const quint32 e = localfile::openForReading(localPath, file))
        return fail(e);
    quint32 e = setType(*t.c, t.type);
    if (!e)
        e = sendFile(t, file);
    return e ? fail(e) : succeed();
}

bool FtpRenameFile(HINTERNET connection, const QString &existing, const QString &newName)
{
    quint32 e = 0;
    const auto c = lookup<Connection>(connection, Object::Kind::Connection, e);
    if (!c)
        return fail(e);
    if (existing.isEmpty() || newName.isEmpty())
        return fail(err::InvalidParameter);
    if (cancelRequested())
        return fail(err::OperationCancelled);
    const std::lock_guard lock(c->mutex);
    QByteArray from;
    QByteArray to;
    if ((e = transferName(*c, existing, from)) || (e = transferName(*c, newName, to)))
        return fail(e);
    Reply r;
    if ((e = c->exchange("RNFR " + from, r)))
        return fail(e);
    if (r.code != 350)
        return fail(err::ExtendedError);
    if ((e = c->exchange("RNTO " + to, r)))
        return fail(e);
    if (r.code >= 300)
        return fail(err::ExtendedError);
    return succeed();
}

bool FtpDeleteFile(HINTERNET connection, const QString &remoteFile)
{
    quint32 e = 0;
    const auto c = lookup<Connection>(connection, Object::Kind::Connection, e);
    if (!c)
        return fail(e);
    if (remoteFile.isEmpty())
        return fail(err::InvalidParameter);
    if (cancelRequested())
        return fail(err::OperationCancelled);
    const std::lock_guard lock(c->mutex);
    QByteArray name;
    if ((e = transferName(*c, remoteFile, name)))
        return fail(e);
    Reply r;
    if ((e = c->exchange("DELE " + name, r)))
        return fail(e);
    if (r.code >= 300)
        return fail(err::ExtendedError);
    return succeed();
}

bool InternetGetLastResponseInfo(quint32 *error, char16_t *buffer, quint32 *length)
{
    if (!length)
        return fail(err::InvalidParameter);
    if (error)
        *error = t_replyCode;
    const auto n = quint32(t_replyText.localData().size());
    if (!buffer || *length < n) {
        *length = n;
        return fail(err::InsufficientBuffer);
    }
    std::copy_n(t_replyText.localData().utf16(), n, buffer);
    if (*length > n)
        buffer[n] = 0;
    *length = n;
    return succeed();
}

quint32 GetLastError()
{
    return t_lastError;
}

CallOutcome threadOutcome()
{
    return {t_lastError, t_replyCode, t_replyText.localData()};
}

void setThreadOutcome(const CallOutcome &outcome)
{
    t_lastError = outcome.error;
    t_replyCode = outcome.replyCode;
    t_replyText.localData() = outcome.replyText;
}

namespace {
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

Progress::Progress()
    : m_lastActivityMs(steadyMs())
{
}

qint64 Progress::msSinceActivity() const
{
    return steadyMs() - m_lastActivityMs.load();
}

void Progress::begin(qint64 total)
{
    m_done.store(0);
    m_total.store(total);
    touch();
}

void Progress::moved(qint64 bytes)
{
    m_done.fetch_add(bytes);
    touch();
}

void Progress::touch()
{
    m_lastActivityMs.store(steadyMs());
}

void setThreadProgress(Progress *progress)
{
    t_progress = progress;
    sockets::setThreadCancelFlag(progress ? &progress->cancelFlag() : nullptr);
}

QString errorName(quint32 code)
{
    static const std::pair<quint32, const char *> kNames[] = {
        {err::Success, "ERROR_SUCCESS"},
        {err::FileNotFound, "ERROR_FILE_NOT_FOUND"},
        {err::PathNotFound, "ERROR_PATH_NOT_FOUND"},
        {err::AccessDenied, "ERROR_ACCESS_DENIED"},
        {err::InvalidHandle, "ERROR_INVALID_HANDLE"},
        {err::NoMoreFiles, "ERROR_NO_MORE_FILES"},
        {err::WriteFault, "ERROR_WRITE_FAULT"},
        {err::ReadFault, "ERROR_READ_FAULT"},
        {err::FileExists, "ERROR_FILE_EXISTS"},
        {err::InvalidParameter, "ERROR_INVALID_PARAMETER"},
        {err::DiskFull, "ERROR_DISK_FULL"},
        {err::InsufficientBuffer, "ERROR_INSUFFICIENT_BUFFER"},
        {err::Timeout, "ERROR_INTERNET_TIMEOUT"},
        {err::ExtendedError, "ERROR_INTERNET_EXTENDED_ERROR"},
        {err::NameNotResolved, "ERROR_INTERNET_NAME_NOT_RESOLVED"},
        {err::LoginFailure, "ERROR_INTERNET_LOGIN_FAILURE"},
        {err::OperationCancelled, "ERROR_INTERNET_OPERATION_CANCELLED"},
        {err::IncorrectHandleType, "ERROR_INTERNET_INCORRECT_HANDLE_TYPE"},
        {err::CannotConnect, "ERROR_INTERNET_CANNOT_CONNECT"},
        {err::ConnectionAborted, "ERROR_INTERNET_CONNECTION_ABORTED"},
        {err::ConnectionReset, "ERROR_INTERNET_CONNECTION_RESET"},
        {err::FtpDropped, "ERROR_FTP_DROPPED"},
        {err::NoPassiveMode, "ERROR_FTP_NO_PASSIVE_MODE"},
        {err::InvalidServerResponse, "ERROR_HTTP_INVALID_SERVER_RESPONSE"},
    };
    for (const auto &[value, name] : kNames) {
        if (value == code)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("error %1").arg(code);
}

bool isSafeLocalName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (names::isEscape(name, i)) {
            // A raw byte: NUL or another control byte is unsafe; a byte that is not UTF-8 is not.
            const char16_t b = char16_t(c - names::kEscapeBase);
            if (b < 0x20 || b == 0x7F)
                return false;
            continue;
        }
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == u'/')
            return false;
    }
    return localfile::isSafeNameHere(name);
}

bool isSafeWindowsName(QStringView name)
{
    if (name.isEmpty() || name.back() == u'.' || name.back() == u' ')
        return false;
    for (QChar c : name) {
        if (QStringView(u"\\:*?\"<>|").contains(c))
            return false;
    }
    const QStringView stem = name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    for (const char16_t *device : {u"CON", u"PRN", u"AUX", u"NUL"}) {
        if (stem.compare(QStringView(device), Qt::CaseInsensitive) == 0)
            return false;
    }
    if (stem.size() == 4 && stem[3] >= u'1' && stem[3] <= u'9'
        && (stem.left(3).compare(u"COM", Qt::CaseInsensitive) == 0
            || stem.left(3).compare(u"LPT", Qt::CaseInsensitive) == 0))
        return false;
    return true;
}

} // namespace ftplib
