/*
 * Keeps sessions, logged-in connections and listings in one table of handles and serves
 * WinINet-style FTP calls from it. A session lends its time-outs to the connections opened through
 * it; a connection then serves the directory, listing, transfer and rename calls. A listing is
 * read whole by the first find call and handed out from memory by the later ones. Objects are
 * shared between the table and the calls using them, so closing a handle does not pull an object
 * from under a running call. The table has its own mutex, apart from the one in each object that
 * keeps command and reply together.
 */
#include "ftplib.h"

#include "callstate.h"
#include "control.h"
#include "listings.h"
#include "localfile.h"
#include "names.h"
#include "transfers.h"

#include <memory>
#include <mutex>
#include <unordered_map>

// The calls and their handles; each call checks its arguments and its handle, then hands the
// work to the control connection (control.cpp), the listings (listings.cpp) or the transfers
// (transfers.cpp), and sets the thread's last error from the outcome.
namespace ftplib {

namespace detail {

namespace {

// Guards g_handles and g_nextHandle. FtpFindFirstFile takes it while holding a connection's mutex,
// so code that holds this one must not lock an object's mutex, or two threads could block each
// other.
std::mutex g_handlesMutex;
std::unordered_map<quintptr, std::shared_ptr<Object>> g_handles;
// Starting above zero keeps every handle distinct from null. The first ones are 0x1000, 0x1004 and
// 0x1008.
quintptr g_nextHandle = 0x1000;

} // namespace

// Leaves the thread's last error alone, so callers set it with succeed() afterwards.
HINTERNET addHandle(std::shared_ptr<Object> object)
{
    const std::lock_guard lock(g_handlesMutex);
    const quintptr id = g_nextHandle;
    g_nextHandle += 4; // never reused, so a closed handle stays invalid
    g_handles.emplace(id, std::move(object));
    // An id in a pointer's clothes: never dereferenced, only looked up in the table.
    return reinterpret_cast<HINTERNET>(id); // NOLINT(performance-no-int-to-ptr)
}

// Hands the table's own reference to the caller. Of two threads closing the same handle, one gets
// the object and the other an empty pointer.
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

// Writes error only on failure, and tells an unknown handle from one of another kind. The pointer
// is copied under the lock, so the object outlives a close made by another thread right after.
std::shared_ptr<Object> findHandle(HINTERNET handle, Object::Kind kind, quint32 &error)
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
    return object;
}

} // namespace detail

using namespace detail;

// Sends nothing: the agent, proxy and flag arguments are ignored, and the network is first used by
// InternetConnect.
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
    // Checked before connecting, so credentials that cannot be sent cost no connection.
    if (!fitsInCommand(userBytes) || !fitsInCommand(passwordBytes))
        return failNull(err::InvalidParameter);

    auto c = std::make_shared<Connection>();
    {
        // The time-outs are copied: a later change to the session reaches only connections opened
        // after it. The lock ends here so that a slow connect does not hold up other users of the
        // session.
        const std::lock_guard lock(session->mutex);
        c->timeouts = session->timeouts;
    }
    if ((e = c->control.connectToHost(server.toUtf8(), port ? port : kDefaultFtpPort,
                                      c->timeouts.connectMs)))
        return failNull(e);

    // No lock on the connection is needed yet, as no other thread can reach it before addHandle. A
    // failed login simply releases it.
    if ((e = logIn(*c, userBytes, passwordBytes)))
        return failNull(e);
    const HINTERNET h = addHandle(std::move(c));
    succeed();
    return h;
}

// Takes the handle out of the table first, so new calls fail at once. For a session or a listing
// nothing more is done; connections opened from a closed session keep working.
bool InternetCloseHandle(HINTERNET handle)
{
    const std::shared_ptr<Object> object = takeHandle(handle);
    if (!object)
        return fail(err::InvalidHandle);
    if (object->kind == Object::Kind::Connection) {
        auto &c = static_cast<Connection &>(*object);
        // Waits for a call still running on this connection, so that QUIT does not land in the
        // middle of its exchange.
        const std::lock_guard lock(c.mutex);
        if (!c.lost) {
            // No wait for the answer: a server that has stopped talking must not hold us up.
            static const char kQuit[] = "QUIT\r\n";
            // The size leaves out the terminating NUL, so 6 bytes go out. The result is ignored
            // because the socket is closed either way.
            c.control.sendAll(kQuit, sizeof(kQuit) - 1, 0);
        }
        c.control.close();
    }
    return succeed();
}

bool InternetSetTimeouts(HINTERNET handle, const Timeouts &timeouts)
{
    // All three must be positive, and one bad value leaves the old settings whole.
    if (timeouts.connectMs <= 0 || timeouts.replyMs <= 0 || timeouts.dataMs <= 0)
        return fail(err::InvalidParameter);
    quint32 e = 0;
    // The handle may be a session or a connection, so both kinds are tried; when neither fits, the
    // second lookup's error is reported.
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
    // Encoded under the lock because the form depends on the connection's utf8 state.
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
    // No filtering is done here, so only patterns that mean everything are accepted.
    if (!pattern.isEmpty() && pattern != QLatin1String("*.*") && pattern != QLatin1String("*"))
        return failNull(err::InvalidParameter);

    if (cancelRequested())
        return failNull(err::OperationCancelled);

    const std::lock_guard lock(c->mutex);
    if (Progress *progress = threadProgress())
        progress->begin(-1);
    auto find = std::make_shared<Find>();
    quint32 endError = 0;
    if ((e = listFolder(*c, find->items, endError)))
        return failNull(e);
    // An empty folder is reported as a failure with NoMoreFiles, unless the listing itself ended
    // in an error.
    if (find->items.empty())
        return failNull(endError ? endError : err::NoMoreFiles);
    // A listing that broke off still yields what arrived. With three items and a time-out, three
    // finds succeed and the fourth fails with Timeout.
    if (endError)
        find->endError = endError;
    fill(data, find->items[0]);
    // Item 0 has just been handed out.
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
    // Guards next, so two threads sharing the handle get different items. The connection is not
    // touched, and listing can go on after it is closed.
    const std::lock_guard lock(find->mutex);
    // next stays put at the end, so further calls repeat the same error.
    if (find->next >= find->items.size())
        return fail(find->endError);
    fill(data, find->items[find->next++]);
    return succeed();
}

bool FtpGetFile(HINTERNET connection, const QString &remoteFile, const QString &localPath,
                bool failIfExists, quint32, quint32 flags, quintptr)
{
    const quint32 e = download(connection, remoteFile, localPath, failIfExists, flags);
    return e ? fail(e) : succeed();
}

bool FtpPutFile(HINTERNET connection, const QString &localPath, const QString &remoteFile,
                quint32 flags, quintptr)
{
    const quint32 e = upload(connection, localPath, remoteFile, flags);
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
    // Held over both commands, since RNTO must directly follow its RNFR on the connection.
    const std::lock_guard lock(c->mutex);
    QByteArray from;
    QByteArray to;
    // Both names are prepared before RNFR goes out, so one that fails here leaves no rename half
    // started.
    if ((e = transferName(*c, existing, from)) || (e = transferName(*c, newName, to)))
        return fail(e);
    Reply r;
    if ((e = c->exchange("RNFR " + from, r)))
        return fail(e);
    // 350 is the reply that asks for RNTO; with any other there is no pending rename to complete.
    if (r.code != 350)
        return fail(err::ExtendedError);
    if ((e = c->exchange("RNTO " + to, r)))
        return fail(e);
    if (r.code >= 300)
        return fail(err::ExtendedError);
    return succeed();
}

namespace {

// One command naming a file or folder, answered below 300 when it went through.
bool nameCommand(HINTERNET connection, const QByteArray &verb, const QString &path)
{
    quint32 e = 0;
    const auto c = lookup<Connection>(connection, Object::Kind::Connection, e);
    if (!c)
        return fail(e);
    if (path.isEmpty())
        return fail(err::InvalidParameter);
    if (cancelRequested())
        return fail(err::OperationCancelled);
    const std::lock_guard lock(c->mutex);
    QByteArray name;
    if ((e = transferName(*c, path, name)))
        return fail(e);
    Reply r;
    if ((e = c->exchange(verb + ' ' + name, r)))
        return fail(e);
    if (r.code >= 300)
        return fail(err::ExtendedError);
    return succeed();
}

} // namespace

bool FtpDeleteFile(HINTERNET connection, const QString &remoteFile)
{
    return nameCommand(connection, "DELE", remoteFile);
}

bool FtpCreateDirectory(HINTERNET connection, const QString &directory)
{
    return nameCommand(connection, "MKD", directory);
}

// Nothing here empties the folder first; a server that refuses a filled one gives ExtendedError.
bool FtpRemoveDirectory(HINTERNET connection, const QString &directory)
{
    return nameCommand(connection, "RMD", directory);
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
        {err::MoreData, "ERROR_MORE_DATA"},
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
    // A code without an entry keeps its number, as in "error 99999".
    return QStringLiteral("error %1").arg(code);
}

// Tells whether a name can stand as a single path component on this machine.
bool isSafeLocalName(QStringView name)
{
    // The dot names would mean the folder itself or its parent.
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
        // The range 0x80 to 0x9F holds the C1 controls, so U+0085 is refused and U+00A0 passes. A
        // slash would lead into another folder.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == u'/')
            return false;
    }
    return localfile::isSafeNameHere(name);
}

// Covers only the rules Windows adds; control characters and '/' are left to isSafeLocalName.
bool isSafeWindowsName(QStringView name)
{
    // Windows drops trailing dots and spaces, so "a." would land on "a". The empty test must come
    // first, as back() needs a character.
    if (name.isEmpty() || name.back() == u'.' || name.back() == u' ')
        return false;
    for (QChar c : name) {
        if (QStringView(u"\\:*?\"<>|").contains(c))
            return false;
    }
    // Device names count even with an extension, so the part before the first dot is compared:
    // "nul.tar.gz" gives "nul" and is refused, while "console" passes.
    const QStringView stem = name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    for (const char16_t *device : {u"CON", u"PRN", u"AUX", u"NUL"}) {
        if (stem.compare(QStringView(device), Qt::CaseInsensitive) == 0)
            return false;
    }
    // The size test comes first so that stem[3] exists. "lpt1.log" is refused; "COM0" and "COM10"
    // pass.
    if (stem.size() == 4 && stem[3] >= u'1' && stem[3] <= u'9'
        && (stem.left(3).compare(u"COM", Qt::CaseInsensitive) == 0
            || stem.left(3).compare(u"LPT", Qt::CaseInsensitive) == 0))
        return false;
    return true;
}

} // namespace ftplib
