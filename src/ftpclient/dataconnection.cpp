#include "dataconnection.h"

namespace ftplib::detail {

namespace {

constexpr int kSettleMs = 1000;
// How long a 426 may be followed by the ABOR's own reply.
constexpr int kSecondAbortReplyMs = 300;

// Done, or not known: no transfer command and no ABOR is answered so.
bool isNoopReply(int code)
{
    return code == 200 || code == 202 || code == 500 || code == 502;
}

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

quint32 openData(Connection &c, sockets::Socket &data)
{
    const bool viaEpsv = !c.epsvRefused;
    if (const quint32 e = c.send(passiveCommand(c)))
        return e;
    sockets::Address address;
    if (const quint32 e = passiveReply(c, address))
        return e;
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

} // namespace

QByteArray passiveCommand(const Connection &c)
{
    return c.epsvRefused ? "PASV" : "EPSV";
}

quint32 passiveReply(Connection &c, sockets::Address &address)
{
    Reply r;
    quint16 port = 0;
    if (!c.epsvRefused) {
        if (const quint32 e = c.readFinalReply(r))
            return e == err::OperationCancelled ? c.drop(e) : e;
        if (r.code == 229) {
            if (!parseEpsv(r.firstLine(), port))
                return err::NoPassiveMode;
        } else if (r.code >= 500) {
            c.epsvRefused = true;
            if (const quint32 e = c.send("PASV"))
                return e;
        } else {
            return err::ExtendedError;
        }
    }
    if (c.epsvRefused) {
        if (const quint32 e = c.readFinalReply(r))
            return e == err::OperationCancelled ? c.drop(e) : e;
        if (r.code != 227)
            return r.code >= 400 ? err::ExtendedError : err::NoPassiveMode;
        if (!parsePasv(r.firstLine(), port))
            return err::NoPassiveMode;
    }
    if (!c.control.peerAddress(address))
        return c.drop(err::ConnectionAborted);
    address.setPort(port);
    return 0;
}

quint32 dataError(quint32 e)
{
    return e == err::Timeout ? e : err::FtpDropped;
}

quint32 abortTransfer(Connection &c)
{
    if (c.lost)
        return err::OperationCancelled;
    const CancelPause pause;
    const QDeadlineTimer deadline(kSettleMs);
    Reply r;
    // A time-out in any read loses the connection.
    if (c.send("ABOR"))
        return err::OperationCancelled;
    // A transfer command not yet answered may have its 150 come first.
    do {
        if (c.readReply(r, deadline))
            return err::OperationCancelled;
    } while (r.code < 200);
    // The transfer's own end (426, or 226 when it came whole) comes with a reply to the ABOR
    // itself (225, 226, 451), in either order; some servers give only one. A NOOP sent while the
    // server is still aborting may go unanswered, or be answered before the abort: so it goes
    // only once the abort has been answered.
    const qint64 wait = qMin<qint64>(kSecondAbortReplyMs, deadline.remainingTime());
    if (c.replyWithin(int(qMax<qint64>(wait, 0))))
        c.readReply(r, deadline);
    if (c.send("NOOP"))
        return err::OperationCancelled;
    // The transfer command's answer (150, 226, 425, 550…) may still come late, among the abort's;
    // only the NOOP's own answer shows the connection in step.
    while (c.readReply(r, deadline) == 0 && !isNoopReply(r.code)) {}
    return err::OperationCancelled;
}

quint32 cancelTransfer(Connection &c, sockets::Socket &data, bool orderly)
{
    if (orderly)
        data.close();
    else
        data.reset();
    return abortTransfer(c);
}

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

quint32 dataFailed(Connection &c, sockets::Socket &data, bool done, quint32 e)
{
    if (e == err::OperationCancelled)
        return cancelTransfer(c, data);
    abandonTransfer(c, data, done, e == err::Timeout);
    return dataError(e);
}

quint32 sendFailed(Connection &c, sockets::Socket &data, bool done, quint32 e)
{
    if (e == err::OperationCancelled)
        return cancelTransfer(c, data, true);
    // The server may have refused midway (452, 552): its reply says why.
    data.close();
    const bool stalled = e == err::Timeout;
    if (!stalled && !done && finishTransfer(c, false) == err::ExtendedError)
        return err::ExtendedError;
    if (stalled)
        c.drop(err::Timeout);
    return dataError(e);
}

} // namespace ftplib::detail
