/*
 * Sends commands over the control connection and matches them with the server's replies. exchange
 * goes through send and readFinalReply, which calls readReply until a reply is final; readLine
 * cuts the lines out of the received bytes. A result of 0 means only that a reply came, so callers
 * still look at its code for a refusal. After drop, lost makes send and readReply return
 * FtpDropped. logIn has to run first, since it takes the greeting the server sends unasked.
 */
#include "control.h"

#include "callstate.h"
#include "names.h"

#include <QByteArrayList>

#include <algorithm>

namespace ftplib::detail {

namespace {

bool isReplyStart(const QByteArray &line)
{
    if (line.size() < 3 || line[0] < '1' || line[0] > '5')
        return false;
    for (int i = 1; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
    }
    // "226 Done", "226-Part" and a bare "226" pass, "2260" does not. The size is tested first so
    // that line[3] is read only when it exists.
    return line.size() == 3 || line[3] == ' ' || line[3] == '-';
}

} // namespace

quint32 Connection::drop(quint32 code)
{
    lost = true;
    control.close();
    // Bytes of the old exchange must not be taken for a later reply.
    in.clear();
    return code;
}

quint32 Connection::send(const QByteArray &command)
{
    if (lost)
        return err::FtpDropped;
    const QByteArray line = command + "\r\n";
    if (const quint32 e = control.sendAll(line.constData(), line.size(), timeouts.replyMs))
        return drop(e);
    return 0;
}

quint32 Connection::readReply(Reply &reply, std::optional<QDeadlineTimer> until)
{
    if (lost)
        return err::FtpDropped;
    // One deadline covers the whole reply, so a server sending line after line cannot stretch the
    // limit.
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
        // The first line fixes the code, and a hyphen after it means more lines follow. After
        // "211-Features", the lines " UTF8" and "211-More" are only collected, and "211 End"
        // closes the reply.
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
    setLastReply(quint32(reply.code), names::shown(names::decode(reply.text, utf8)));
    return 0;
}

bool Connection::replyWithin(int ms)
{
    if (lost)
        return false;
    if (!in.isEmpty())
        return true;
    char buffer[4096];
    quint32 e = 0;
    const qint64 n = control.receive(buffer, sizeof(buffer), ms, e);
    if (n > 0) {
        touched();
        in.append(buffer, n);
        return true;
    }
    // Only a timeout leaves the connection open. An end of stream (n of 0) or another error, a
    // cancel included, closes it.
    if (n == 0 || e != err::Timeout)
        drop(n == 0 ? err::ConnectionAborted : e);
    return false;
}

quint32 Connection::readFinalReply(Reply &reply)
{
    // A 150 followed by a 226 ends on the second pass. Each reply gets a time limit of its own, so
    // the count is what bounds the total wait.
    for (int i = 0; i < kMaxPreliminary; ++i) {
        if (const quint32 e = readReply(reply))
            return e;
        if (reply.code >= 200)
            return 0;
    }
    return drop(err::InvalidServerResponse);
}

quint32 Connection::exchange(const QByteArray &command, Reply &reply)
{
    if (const quint32 e = send(command))
        return e;
    const quint32 e = readFinalReply(reply);
    return e == err::OperationCancelled ? drop(e) : e;
}

quint32 Connection::readLine(QByteArray &line, const QDeadlineTimer &deadline)
{
    for (;;) {
        const qsizetype nl = in.indexOf('\n');
        // The extra byte allows for the CR before the LF. An unfinished line is measured too,
        // before more is received, so the buffer cannot grow without end.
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
        // The time is looked at only when more bytes are needed: a line already buffered is
        // returned even after the deadline.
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

bool fitsInCommand(const QByteArray &bytes)
{
    // A CR or LF inside a name would end the command early and make the rest a command of its own.
    return !bytes.contains('\r') && !bytes.contains('\n') && !bytes.contains('\0');
}

bool plainText(const QString &text)
{
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QChar(0));
}

quint32 logIn(Connection &c, const QByteArray &user, const QByteArray &password)
{
    Reply r;
    if (const quint32 e = c.readFinalReply(r))
        return e;
    if (r.code >= 300)
        return err::ExtendedError;

    if (const quint32 e = c.exchange("USER " + user, r))
        return e;
    // Only 331 asks for a password; a server that answers USER with 230 has logged the user in
    // already.
    if (r.code == 331) {
        if (const quint32 e = c.exchange("PASS " + password, r))
            return e;
    }
    if (r.code >= 300) // 332 (an account) included: none can be given
        return err::LoginFailure;

    if (const quint32 e = c.exchange("FEAT", r))
        return e;
    // FEAT is optional: a refusal leaves utf8 false and the login still succeeds.
    if (r.code != 211)
        return 0;
    const QList<QByteArray> lines = r.text.split('\n');
    const bool utf8 = std::any_of(lines.begin(), lines.end(), [](const QByteArray &l) {
        // Splitting at LF leaves " UTF8\r"; trimming takes off the space and the CR. The whole
        // line has to match.
        return l.trimmed().toUpper() == "UTF8";
    });
    if (utf8) {
        if (const quint32 e = c.exchange("OPTS UTF8 ON", r))
            return e;
        c.utf8 = true; // announced: the names are UTF-8, whatever OPTS answered
    }
    return 0;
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
    // Noted only once the server has agreed, so after a refusal the next call sends TYPE again.
    c.type = type;
    return 0;
}

quint32 transferName(const Connection &c, const QString &remoteFile, QByteArray &name)
{
    name = names::encode(remoteFile, c.utf8);
    if (!fitsInCommand(name))
        return err::InvalidParameter;
    if (c.lost)
        return err::FtpDropped;
    return 0;
}

} // namespace ftplib::detail
