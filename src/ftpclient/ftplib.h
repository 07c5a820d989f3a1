#pragma once

#include "sockets/socketerror.h"

#include <QString>
#include <QStringView>

#include <atomic>

// A small synchronous FTP client with the shape of the platform's internet library: opaque
// handles that are null on failure, a per-thread last-error code read with GetLastError() right
// after a failed call, and the server's last reply kept per thread as well.
//
// Every call blocks until it ends or one of its time limits runs out. A connection always works
// in passive mode (EPSV, then PASV if the server refuses EPSV) and its data connections go to the
// control connection's peer address, whatever address a 227 reply names.
//
// Names and paths are QStrings. Names that come from the server decode losslessly: as UTF-8 when
// the server announces UTF8 in FEAT; a byte that does not decode, and NUL, become U+DC00 + byte,
// which the calls below turn back into that byte. From a server that does not announce UTF8 every
// byte past ASCII is kept so, and names::shown reads each name as UTF-8 where it is valid UTF-8,
// else through the ANSI code page. So a name read from a listing goes back to the server byte for
// byte, whatever it is shown as. Names this side makes (an upload's, the user's) go out as UTF-8,
// or through the ANSI code page to a server that does not announce UTF8.
//
// The names live in namespace ftplib and none of them is a macro of <windows.h>, so both can be
// included together.
namespace ftplib {

struct HandleTag;
using HINTERNET = HandleTag *;

// Error codes, as GetLastError() reports them. The platform's own numbers where one fits.
// clang-format off
namespace err {
inline constexpr quint32 Success               = 0;
inline constexpr quint32 FileNotFound          = 2;     // the local file to upload is not there
inline constexpr quint32 PathNotFound          = 3;     // the local folder is not there
inline constexpr quint32 AccessDenied          = 5;     // the local file cannot be opened/replaced
inline constexpr quint32 InvalidHandle         = 6;     // null, closed or never issued handle
inline constexpr quint32 NoMoreFiles           = 18;    // a listing has no (further) entry
inline constexpr quint32 WriteFault            = 29;    // writing the local file failed
inline constexpr quint32 ReadFault             = 30;    // reading the local file failed
inline constexpr quint32 FileExists            = 80;    // fail-if-exists and the file exists
inline constexpr quint32 InvalidParameter      = 87;    // bad argument: CR, LF or NUL in a name
inline constexpr quint32 DiskFull              = 112;   // no room for the local file
inline constexpr quint32 InsufficientBuffer    = 122;   // response buffer missing or short
inline constexpr quint32 MoreData              = 234;   // a listing held more entries than given
inline constexpr quint32 Timeout               = 12002; // connect, reply or data read too slow
inline constexpr quint32 ExtendedError         = 12003; // the server refused: its reply says why
inline constexpr quint32 NameNotResolved       = 12007; // the server name does not resolve
inline constexpr quint32 LoginFailure          = 12015; // USER or PASS refused (reply is kept)
inline constexpr quint32 OperationCancelled    = 12017; // Progress::cancel() stopped the call
inline constexpr quint32 IncorrectHandleType   = 12018; // e.g. a listing handle as connection
inline constexpr quint32 CannotConnect         = 12029; // TCP connect refused or unreachable
inline constexpr quint32 ConnectionAborted     = 12030; // the server closed the control connection
inline constexpr quint32 ConnectionReset       = 12031; // the control connection was reset
inline constexpr quint32 FtpDropped            = 12111; // a transfer was cut off, or the
                                                        // connection was lost by an earlier failure
inline constexpr quint32 NoPassiveMode         = 12112; // neither EPSV nor PASV gave a usable port
inline constexpr quint32 InvalidServerResponse = 12152; // not FTP: garbage, or a line or a reply
                                                        // over the limits below
} // namespace err
// clang-format on

// The socket layer's failures are handed on as they come.
static_assert(err::Timeout == sockets::err::Timeout
              && err::NameNotResolved == sockets::err::NameNotResolved
              && err::OperationCancelled == sockets::err::OperationCancelled
              && err::CannotConnect == sockets::err::CannotConnect
              && err::ConnectionAborted == sockets::err::ConnectionAborted
              && err::ConnectionReset == sockets::err::ConnectionReset);

// Limits that keep a broken or hostile server from exhausting memory.
inline constexpr int kMaxReplyLineBytes = 8192;
inline constexpr int kMaxReplyLines = 512;
inline constexpr int kMaxListingLineBytes = 16384; // longer listing lines are skipped
inline constexpr qint64 kMaxListingBytes = 64ll << 20; // the listing is cut off there
inline constexpr int kMaxListingEntries = 200000; // entries past it are read, not kept

// Attribute values of the find record.
inline constexpr quint32 kAttrDirectory = 0x10; // a folder
inline constexpr quint32 kAttrDevice = 0x40; // a device, pipe, socket or unknown kind
inline constexpr quint32 kAttrNormal = 0x80; // a plain file
inline constexpr quint32 kAttrLink = 0x400; // a symbolic link (the server follows it on RETR)

// Flags of FindData::nameFlags.
inline constexpr quint32 kNameUnsafe = 0x1; // not usable as a local file name (see below)
inline constexpr quint32 kNameTruncated = 0x2; // longer than cFileName holds: cut, so it will
                                               // not name the file on the server any more

inline constexpr int kMaxPath = 260;

// Transfer types; any other bits of a transfer's flags are ignored.
inline constexpr quint32 kTransferAscii = 1; // TYPE A; CRLF <-> the platform's line end
inline constexpr quint32 kTransferBinary = 2; // TYPE I

inline constexpr quint32 kOpenTypeDirect = 1;
inline constexpr quint32 kServiceFtp = 1;
inline constexpr quint32 kFlagPassive = 0x08000000; // accepted; passive mode is always on
inline constexpr quint32 kFlagWriteThrough = 0x80000000u;
inline constexpr quint16 kDefaultFtpPort = 21;

// One entry of a listing.
struct FindData {
    quint32 dwFileAttributes = 0;
    char16_t cFileName[kMaxPath] = {}; // zero-terminated
    quint32 nameFlags = 0; // kNameUnsafe, kNameTruncated
};

// Time limits, in milliseconds. The defaults are the platform library's.
struct Timeouts {
    int connectMs = 60000;
    int replyMs = 30000; // for each whole reply
    int dataMs = 30000; // for each read or write on a data connection
};

// A session only carries settings (time limits) for the connections made from it; closing it
// leaves those connections open and usable.
HINTERNET InternetOpen(const QString &agent, quint32 accessType = kOpenTypeDirect,
                       const QString &proxy = {}, const QString &proxyBypass = {},
                       quint32 flags = 0);

// Connects and logs in before it returns. Port 0 means 21. A refused login gives null with
// err::LoginFailure, and the refusal stays readable through InternetGetLastResponseInfo.
HINTERNET InternetConnect(HINTERNET session, const QString &server, quint16 port,
                          const QString &user, const QString &password,
                          quint32 service = kServiceFtp, quint32 flags = kFlagPassive,
                          quintptr context = 0);

// Closes any handle. Closing a connection sends QUIT without waiting for the answer.
bool InternetCloseHandle(HINTERNET handle);

// Time limits of a session (for connections made from it later) or of a connection.
bool InternetSetTimeouts(HINTERNET handle, const Timeouts &timeouts);

bool FtpSetCurrentDirectory(HINTERNET connection, const QString &directory);

// Lists the current folder with a plain LIST and gives its first entry. The pattern must be
// "*.*", "*" or empty: every entry is given, in the server's order, "." and ".." included when
// the server lists them. An empty folder gives null with err::NoMoreFiles. The whole listing is
// read here; a listing that broke off after some entries still gives a handle, and the
// InternetFindNextFile after the last entry fails with the cause instead of err::NoMoreFiles.
// Of a folder with more than kMaxListingEntries entries, the first ones are given, and the end
// is err::MoreData.
HINTERNET FtpFindFirstFile(HINTERNET connection, const QString &pattern, FindData &data,
                           quint32 flags = 0, quintptr context = 0);
// False with err::NoMoreFiles after the last entry.
bool InternetFindNextFile(HINTERNET find, FindData &data);

// RETR into a temporary file beside localPath, which replaces localPath only once the whole file
// has arrived and is on disk (so kFlagWriteThrough is always in effect; other attribute bits are
// ignored). A failed download leaves localPath as it was and no file behind. localPath is taken by
// the exact name it holds, escaped bytes included (localfile::Replacement). Only a regular file is
// replaced, after following links; anything else is err::AccessDenied before the server is asked.
// A full disk is err::DiskFull.
bool FtpGetFile(HINTERNET connection, const QString &remoteFile, const QString &localPath,
                bool failIfExists, quint32 flagsAndAttributes, quint32 flags, quintptr context = 0);

// STOR of a local file under remoteFile in the current folder, as large as the file was when the
// upload began; a file that shrank meanwhile fails with err::ReadFault. A failed or cancelled
// upload may leave part of the file on the server under that name.
bool FtpPutFile(HINTERNET connection, const QString &localPath, const QString &remoteFile,
                quint32 flags, quintptr context = 0);

// RNFR existing, RNTO newName, in the current folder; a file of the new name is replaced where the
// server allows that.
bool FtpRenameFile(HINTERNET connection, const QString &existing, const QString &newName);
// DELE of a file in the current folder.
bool FtpDeleteFile(HINTERNET connection, const QString &remoteFile);
// MKD and RMD, relative to the current folder or absolute; RMD only takes an empty folder.
bool FtpCreateDirectory(HINTERNET connection, const QString &directory);
bool FtpRemoveDirectory(HINTERNET connection, const QString &directory);

// The code and whole text of this thread's last server reply (a multi-line reply whole, lines
// ending in CRLF). *length is the buffer's size in characters. With a null buffer, or one shorter
// than the text, it fails with err::InsufficientBuffer and puts the text's length n (without a
// terminating zero) in *length. Otherwise it copies the n characters, then a zero if there is
// room (so a buffer of n + 1 zeros is always terminated), and sets *length to n.
bool InternetGetLastResponseInfo(quint32 *error, char16_t *buffer, quint32 *length);

// This thread's last-error code; the calls above set it on failure and clear it on success.
quint32 GetLastError();

// What GetLastError and InternetGetLastResponseInfo tell on this thread, so that a call run on
// another thread can hand its outcome to the thread that waited for it.
struct CallOutcome {
    quint32 error = 0;
    quint32 replyCode = 0;
    QString replyText;
};
CallOutcome threadOutcome();
void setThreadOutcome(const CallOutcome &outcome);

// Followed from any thread while the calls of one thread report into it (setThreadProgress): how
// far the running transfer has got, how long the server has been silent, and a request to stop.
// Once cancel() is called, the running call and every later one on that thread fail within about
// a tenth of a second with err::OperationCancelled. A transfer cancelled after its command went
// out is aborted (ABOR) and the connection kept, unless the server then stays silent for a second;
// a cancel while a reply is awaited closes the connection, which is then out of step.
class Progress
{
public:
    Progress();

    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    // Bytes of the running transfer or listing so far, and its size; -1 while unknown (a size
    // comes from SIZE or the 150 reply of a binary download, or from the local file).
    qint64 bytesDone() const { return m_done.load(); }
    qint64 bytesTotal() const { return m_total.load(); }
    qint64 msSinceActivity() const;

    // Reported by the library.
    void begin(qint64 total);
    void setTotal(qint64 total) { m_total.store(total); }
    void moved(qint64 bytes);
    void touch();
    const std::atomic<bool> &cancelFlag() const { return m_cancelled; }

private:
    std::atomic<bool> m_cancelled {false};
    std::atomic<qint64> m_done {0};
    std::atomic<qint64> m_total {-1};
    std::atomic<qint64> m_lastActivityMs {0};
};

// The progress the calls of this thread report into; null for none. It must outlive those calls.
void setThreadProgress(Progress *progress);

// The name of an error code, for diagnostics ("ERROR_INTERNET_TIMEOUT").
QString errorName(quint32 code);

// False for a name that must not become a local file name on this system: empty, "." or "..",
// or holding "/", NUL or a control character (escaped bytes of those included); on Windows also
// what isSafeWindowsName refuses. Elsewhere "\" is an ordinary character. Listing entries carry
// the answer in kNameUnsafe.
bool isSafeLocalName(QStringView name);
// What Windows adds, checked there by isSafeLocalName: no "\", no ':' (it would name a stream of
// another file), none of * ? " < > |, no trailing dot or space, and no device name such as CON,
// NUL, COM1 or LPT1, with or without an extension.
bool isSafeWindowsName(QStringView name);

} // namespace ftplib
