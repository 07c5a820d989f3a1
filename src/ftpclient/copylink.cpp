/*
 * Sends a copy job's commands on one control connection and keeps it in step with the server's
 * replies. Replies come in the order of the commands, so a call that sends one first uses settle()
 * to read the reply to a passive command sent ahead, or it would take that reply for its own. The
 * remembered folder and the note that data connections work save round trips for later calls, and
 * both hold only until reconnect(). settle() takes no lock itself: its callers already hold the
 * connection's mutex.
 */
#include "copylink.h"

#include "callstate.h"
#include "dataconnection.h"
#include "names.h"
#include "transfers.h"

namespace ftplib::detail {

namespace {

// "257 "/a ""quoted"" b" is created" — the path between the quotes, "" standing for one.
bool quotedPath(const QByteArray &firstLine, QByteArray &path)
{
    const qsizetype open = firstLine.indexOf('"');
    if (open < 0)
        return false;
    path.clear();
    for (qsizetype i = open + 1; i < firstLine.size(); ++i) {
        if (firstLine[i] != '"') {
            path += firstLine[i];
            continue;
        }
        // Two quotes in a row stand for one inside the path and both are used up here, so "/a""b"
        // gives /a"b; a single quote ends the path.
        if (i + 1 < firstLine.size() && firstLine[i + 1] == '"') {
            path += '"';
            ++i;
            continue;
        }
        return true;
    }
    // The line ended before a closing quote: path holds only a part, which the caller must not
    // use.
    return false;
}

} // namespace

CopyLink::CopyLink(HINTERNET handle)
    : m_handle(handle)
{
    quint32 e = 0;
    // The error is dropped, and a failed lookup shows only as a null m_c. Apart from isLost(), the
    // commands use m_c unchecked, so isUsable() must be true before they are called.
    m_c = lookup<Connection>(handle, Object::Kind::Connection, e);
}

bool CopyLink::isUsable() const
{
    return m_c != nullptr;
}

bool CopyLink::isLost() const
{
    if (!m_c)
        return true;
    const std::lock_guard lock(m_c->mutex);
    return m_c->lost;
}

quint32 CopyLink::reconnect(const QByteArray &host, quint16 port, const QByteArray &user,
                            const QByteArray &password)
{
    const std::lock_guard lock(m_c->mutex);
    Connection &c = *m_c;
    if (!c.lost)
        c.drop(err::FtpDropped);
    // These belong to the old session. A passive reply still marked as owed would make the next
    // command wait for one that the new connection never sends.
    m_folder.clear();
    m_early = false;
    m_passiveSent = false;
    c.control = sockets::Socket();
    if (const quint32 e = c.control.connectToHost(host, port, c.timeouts.connectMs))
        return e;
    c.lost = false;
    c.utf8 = false;
    c.type = 0;
    // A refused login can leave the connection open but of no use, so it is dropped, and isLost()
    // sends the caller to a new one.
    if (const quint32 e = logIn(c, user, password))
        return c.lost ? e : c.drop(e);
    return 0;
}

quint32 CopyLink::finish()
{
    const std::lock_guard lock(m_c->mutex);
    return m_c->lost ? 0 : settle();
}

quint32 CopyLink::settle()
{
    if (!m_passiveSent)
        return 0;
    // Cleared before the read, so a failed read is not tried again. The address goes unused: the
    // next transfer asks for its own.
    m_passiveSent = false;
    sockets::Address unused;
    return passiveReply(*m_c, unused);
}

quint32 CopyLink::printFolder(QString &path)
{
    const std::lock_guard lock(m_c->mutex);
    if (const quint32 e = settle())
        return e;
    Reply r;
    if (const quint32 e = m_c->exchange("PWD", r))
        return e;
    QByteArray bytes;
    if (r.code != 257 || !quotedPath(r.firstLine(), bytes))
        return err::ExtendedError;
    path = names::decode(bytes, m_c->utf8);
    m_folder = path;
    return 0;
}

quint32 CopyLink::changeFolder(const QString &path)
{
    if (path == m_folder)
        return 0;
    const std::lock_guard lock(m_c->mutex);
    QByteArray bytes;
    if (const quint32 e = transferName(*m_c, path, bytes))
        return e;
    if (const quint32 e = settle())
        return e;
    // Forgotten before CWD goes out: after a failure or a refusal the next call sends CWD again
    // instead of trusting an old folder.
    m_folder.clear();
    Reply r;
    if (const quint32 e = m_c->exchange("CWD " + bytes, r))
        return e;
    if (r.code >= 300)
        return err::ExtendedError;
    m_folder = path;
    return 0;
}

quint32 CopyLink::list(std::vector<FindItem> &items, quint32 &endError)
{
    const std::lock_guard lock(m_c->mutex);
    if (m_c->lost)
        return err::FtpDropped;
    // The listing opens its data connection the plain way.
    if (const quint32 e = settle())
        return e;
    const quint32 e = listFolder(*m_c, items, endError);
    // A listing that came through shows that data connections work, which lets begin() send later
    // commands before it connects.
    if (!e)
        m_early = true;
    return e;
}

quint32 CopyLink::makeFolder(const QString &path)
{
    const std::lock_guard lock(m_c->mutex);
    QByteArray bytes;
    if (const quint32 e = transferName(*m_c, path, bytes))
        return e;
    if (const quint32 e = settle())
        return e;
    Reply r;
    if (const quint32 e = m_c->exchange("MKD " + bytes, r))
        return e;
    return r.code == 257 ? 0 : err::ExtendedError;
}

quint32 CopyLink::size(const QString &name, qint64 &size)
{
    const std::lock_guard lock(m_c->mutex);
    // The name is converted before settle(), so one that cannot be sent leaves a passive command
    // sent ahead still good for the next transfer.
    QByteArray bytes;
    if (const quint32 e = transferName(*m_c, name, bytes))
        return e;
    if (const quint32 e = settle())
        return e;
    // SIZE counts the bytes as they are sent, which is only the file's size in binary.
    if (const quint32 e = setType(*m_c, 'I'))
        return e;
    return askSize(*m_c, bytes, size);
}

quint32 CopyLink::remove(const QString &name)
{
    const std::lock_guard lock(m_c->mutex);
    QByteArray bytes;
    if (const quint32 e = transferName(*m_c, name, bytes))
        return e;
    if (const quint32 e = settle())
        return e;
    Reply r;
    if (const quint32 e = m_c->exchange("DELE " + bytes, r))
        return e;
    return r.code >= 300 ? err::ExtendedError : 0;
}

quint32 CopyLink::rename(std::vector<Rename> &pairs, bool prepare)
{
    const std::lock_guard lock(m_c->mutex);
    Connection &c = *m_c;
    QByteArray commands;
    for (Rename &p : pairs) {
        QByteArray from;
        QByteArray to;
        if (quint32 e = transferName(c, p.from, from); e || (e = transferName(c, p.to, to)))
            return e;
        // RNTO is only taken after a good RNFR, so sending both at once cannot rename the wrong
        // file; and the server's replies to many come back together.
        commands += "RNFR " + from + "\r\nRNTO " + to + "\r\n";
    }
    if (const quint32 e = settle())
        return e;
    const bool sendPassive = prepare && m_early;
    if (sendPassive)
        commands += passiveCommand(c) + "\r\n";
    // send() ends the last line itself, so one pair goes in as "RNFR a\r\nRNTO b" with no line end
    // after b.
    commands.chop(2);
    if (const quint32 e = c.send(commands))
        return e;
    if (sendPassive)
        m_passiveSent = true;
    // Two replies a pair, in the order sent: three pairs give six. The reply to a passive command
    // sent with them comes after these and is left for begin() or settle().
    for (Rename &p : pairs) {
        Reply from350;
        Reply final;
        // A cancel leaves replies unread that later commands would take for theirs, so the
        // connection is dropped.
        if (quint32 e = c.readFinalReply(from350); e || (e = c.readFinalReply(final)))
            return e == err::OperationCancelled ? c.drop(e) : e;
        // The reply that says why is RNFR's, not RNTO's "bad sequence" after it.
        const Reply &why = from350.code != 350 ? from350 : final;
        // With 550 then 503 the pair fails with the 550 text; with 350 then 553 it fails with the
        // 553 text; 350 then 250 gives 0.
        p.result = from350.code != 350 || final.code >= 300 ? err::ExtendedError : 0;
        p.replyCode = why.code;
        p.reason = p.result ? names::decode(why.text, c.utf8).trimmed() : QString();
    }
    return 0;
}

} // namespace ftplib::detail
