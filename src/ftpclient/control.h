#pragma once

#include "handles.h"

#include "sockets/socket.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <optional>

// The control connection: commands, replies (multi-line ones too) within their time limits, and
// what a cancel does to them.
namespace ftplib::detail {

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
    quint32 drop(quint32 code);
    quint32 send(const QByteArray &command);
    // One whole reply, within the reply time limit or by `until`; the thread's last response is
    // set from it.
    quint32 readReply(Reply &reply, std::optional<QDeadlineTimer> until = {});
    // Whether a reply starts within ms; a silence is no failure, a closed connection is.
    bool replyWithin(int ms);
    // The next reply that is not preliminary (1xx). A server may send a few of those first, not
    // an endless stream.
    quint32 readFinalReply(Reply &reply);
    // A command and its final reply. A cancel while the reply is awaited leaves the connection
    // out of step: it is closed.
    quint32 exchange(const QByteArray &command, Reply &reply);

private:
    static constexpr int kMaxPreliminary = 8;
    QByteArray in; // received, not yet taken as lines

    quint32 readLine(QByteArray &line, const QDeadlineTimer &deadline);
};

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

bool fitsInCommand(const QByteArray &bytes);
bool plainText(const QString &text);

// The greeting, USER and PASS, then FEAT (and UTF8 on when the server announces it). 0, or the
// error; a refused login is err::LoginFailure.
quint32 logIn(Connection &c, const QByteArray &user, const QByteArray &password);

quint32 setType(Connection &c, char type);

// The remote file's name as a transfer command carries it: 0, or the error that a name a
// command cannot carry, or a connection already lost, gives. Called with the connection's lock.
quint32 transferName(const Connection &c, const QString &remoteFile, QByteArray &name);

} // namespace ftplib::detail
