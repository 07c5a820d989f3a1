#include "copylink.h"

#include "callstate.h"
#include "dataconnection.h"
#include "lineend.h"
#include "names.h"
#include "transfers.h"

namespace ftplib::detail {

namespace {

constexpr qint64 kChunk = 1 << 20;
constexpr qint64 kSendChunk = 64 << 10;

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
        if (i + 1 < firstLine.size() && firstLine[i + 1] == '"') {
            path += '"';
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// A transfer the server saw cut off (426) is a drop to resume from, not a refusal.
quint32 cutOff(quint32 e)
{
    return e == err::ExtendedError && threadOutcome().replyCode == 426 ? err::FtpDropped : e;
}

// The data connection's bytes into sink until the server ends it; 0, or what ended the transfer.
quint32 receiveAll(Connection &c, sockets::Socket &data, bool done, char type,
                   const CopyLink::Sink &sink, lineend::FromNetwork &toLocal, qint64 &received)
{
    QByteArray buffer(kChunk, Qt::Uninitialized);
    QByteArray converted;
    quint32 e = 0;
    for (;;) {
        const qint64 n = data.receive(buffer.data(), buffer.size(), c.timeouts.dataMs, e);
        if (n < 0)
            return dataFailed(c, data, done, e);
        if (n == 0)
            return 0;
        received += n;
        moved(n);
        const char *p = buffer.constData();
        qint64 size = n;
        if (type == 'A') {
            converted.clear();
            toLocal.convert(p, n, converted);
            p = converted.constData();
            size = converted.size();
        }
        if ((e = sink(p, size))) {
            abandonTransfer(c, data, done, false);
            return e;
        }
        if (cancelRequested())
            return cancelTransfer(c, data);
    }
}

// The rest of file onto the data connection; 0, or what ended the transfer.
quint32 sendAll(Connection &c, sockets::Socket &data, bool done, char type, QFile &file)
{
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
            return 0;
        const char *p = buffer.constData();
        qint64 size = n;
        if (type == 'A') {
            converted.clear();
            toNetwork.convert(p, n, converted);
            p = converted.constData();
            size = converted.size();
        }
        if (const quint32 e = data.sendAll(p, size, c.timeouts.dataMs)) {
            if (e == err::OperationCancelled)
                return cancelTransfer(c, data, true);
            // The server may have refused midway (452, 552): its reply says why.
            data.close();
            const bool stalled = e == err::Timeout;
            if (!stalled && !done && finishTransfer(c, false) == err::ExtendedError)
                return cutOff(err::ExtendedError);
            if (stalled)
                c.drop(err::Timeout);
            return dataError(e);
        }
        moved(n);
        if (cancelRequested())
            return cancelTransfer(c, data, true);
    }
}

} // namespace

CopyLink::CopyLink(HINTERNET handle)
    : m_handle(handle)
{
    quint32 e = 0;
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
    m_folder.clear();
    m_early = false;
    m_passiveSent = false;
    c.control = sockets::Socket();
    if (const quint32 e = c.control.connectToHost(host, port, c.timeouts.connectMs))
        return e;
    c.lost = false;
    c.utf8 = false;
    c.type = 0;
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

// Like startTransfer, but once data connections are known to work the command goes out as soon
// as the passive reply names the port, and the connect runs while the command travels: one
// round trip less a file. The passive command itself may have gone out with the last command.
quint32 CopyLink::begin(const QByteArray &command, sockets::Socket &data, Reply &first, bool &done,
                        const QByteArray *whole)
{
    Connection &c = *m_c;
    if (!m_early && !m_passiveSent) {
        if (const quint32 e = startTransfer(c, command, data, first, done))
            return e;
        m_early = true;
        return 0;
    }
    if (!m_passiveSent) {
        if (const quint32 e = c.send(passiveCommand(c)))
            return e;
    }
    m_passiveSent = false;
    sockets::Address address;
    if (const quint32 e = passiveReply(c, address))
        return e;
    if (const quint32 e = c.send(command))
        return e;
    if (const quint32 e = data.connectTo(address, c.timeouts.connectMs)) {
        if (e == err::OperationCancelled)
            return abortTransfer(c);
        // The server waits for a connection that will not come: out of step.
        return c.drop(e == err::Timeout ? e : err::CannotConnect);
    }
    if (whole) {
        // A small upload whole, without waiting for the 150: the server finds it all there,
        // and a refusal only leaves it unread.
        if (const quint32 e = data.sendAll(whole->constData(), whole->size(), c.timeouts.dataMs)) {
            if (e == err::OperationCancelled) {
                data.reset();
                return abortTransfer(c);
            }
            data.close();
        } else {
            moved(whole->size());
            data.close();
        }
    }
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

// The type and the REST before a RETR; offset becomes 0 when the server will not start there.
quint32 CopyLink::restFrom(char type, qint64 &offset, const std::function<quint32()> &restart)
{
    Connection &c = *m_c;
    if (offset > 0 && restRefused)
        offset = 0;
    quint32 e = 0;
    if ((c.type != type || offset > 0) && (e = settle()))
        return e;
    if ((e = setType(c, type)))
        return e;
    if (offset > 0) {
        Reply r;
        if (const quint32 failed = c.exchange("REST " + QByteArray::number(offset), r))
            return failed;
        if (r.code != 350) {
            restRefused = true;
            offset = 0;
        }
    }
    if (offset == 0)
        return restart();
    return 0;
}

quint32 CopyLink::retrieve(const QString &name, char type, qint64 offset, qint64 expected,
                           const Sink &sink, const std::function<quint32()> &restart, bool prepare)
{
    const std::lock_guard lock(m_c->mutex);
    Connection &c = *m_c;
    QByteArray bytes;
    if (const quint32 e = transferName(c, name, bytes))
        return e;
    if (cancelRequested())
        return err::OperationCancelled;
    quint32 e = 0;
    if ((e = restFrom(type, offset, restart)))
        return e;
    sockets::Socket data;
    Reply first;
    bool done = false;
    if (const quint32 failed = begin("RETR " + bytes, data, first, done))
        return failed;

    lineend::FromNetwork toLocal;
    qint64 received = 0;
    if ((e = receiveAll(c, data, done, type, sink, toLocal, received)))
        return e;
    data.close();
    // The server closes the data connection only once it is done with the file, and reads the
    // next command only after its final reply: the next passive command can go now, a round trip
    // before that reply, which servers hold back until this side has acknowledged their last.
    if (prepare && m_early) {
        if (const quint32 failed = c.send(passiveCommand(c)))
            return failed;
        m_passiveSent = true;
    }
    if ((e = finishTransfer(c, done)))
        return cutOff(e);
    if (type == 'A') {
        QByteArray converted;
        toLocal.finish(converted);
        if (!converted.isEmpty()) {
            if (const quint32 failed = sink(converted.constData(), converted.size()))
                return failed;
        }
    }
    // Short of the size the listing gave: cut off, though the server may not know it.
    if (type == 'I' && expected >= 0 && offset + received < expected)
        return err::FtpDropped;
    return 0;
}

quint32 CopyLink::store(const QString &name, char type, QFile &file, qint64 offset, bool append)
{
    const std::lock_guard lock(m_c->mutex);
    Connection &c = *m_c;
    QByteArray bytes;
    if (const quint32 e = transferName(c, name, bytes))
        return e;
    if (cancelRequested())
        return err::OperationCancelled;
    quint32 e = 0;
    if ((c.type != type || (offset > 0 && !append)) && (e = settle()))
        return e;
    if ((e = setType(c, type)))
        return e;
    if (offset > 0 && !append) {
        Reply r;
        if (const quint32 failed = c.exchange("REST " + QByteArray::number(offset), r))
            return failed;
        if (r.code != 350) {
            restRefused = true;
            return err::ExtendedError;
        }
    }
    if (!file.seek(offset))
        return err::ReadFault;
    sockets::Socket data;
    Reply first;
    bool done = false;
    const QByteArray command = (append ? "APPE " : "STOR ") + bytes;
    if (m_early && type == 'I' && file.size() - offset <= kSendChunk) {
        const QByteArray whole = file.read(kSendChunk);
        if (whole.size() != file.size() - offset)
            return err::ReadFault;
        if (const quint32 failed = begin(command, data, first, done, &whole))
            return failed;
        return cutOff(finishTransfer(c, done));
    }
    if ((e = begin(command, data, first, done))) {
        if (append && e == err::ExtendedError && first.code >= 500)
            appendRefused = true;
        return e;
    }

    if ((e = sendAll(c, data, done, type, file)))
        return e;
    data.close();
    return cutOff(finishTransfer(c, done));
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
    commands.chop(2);
    if (const quint32 e = c.send(commands))
        return e;
    if (sendPassive)
        m_passiveSent = true;
    for (Rename &p : pairs) {
        Reply from350;
        Reply final;
        if (quint32 e = c.readFinalReply(from350); e || (e = c.readFinalReply(final)))
            return e == err::OperationCancelled ? c.drop(e) : e;
        // The reply that says why is RNFR's, not RNTO's "bad sequence" after it.
        const Reply &why = from350.code != 350 ? from350 : final;
        p.result = from350.code != 350 || final.code >= 300 ? err::ExtendedError : 0;
        p.replyCode = why.code;
        p.reason = p.result ? names::decode(why.text, c.utf8).trimmed() : QString();
    }
    return 0;
}

} // namespace ftplib::detail
