// The transfers of a copy connection: the early passive command, RETR with its REST, STOR and
// APPE, and the loops that move the bytes.
#include "copylink.h"

#include "callstate.h"
#include "dataconnection.h"
#include "lineend.h"
#include "transfers.h"

namespace ftplib::detail {

namespace {

constexpr qint64 kChunk = 1 << 20;
constexpr qint64 kSendChunk = 64 << 10;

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
        if (const quint32 e = data.sendAll(p, size, c.timeouts.dataMs))
            return cutOff(sendFailed(c, data, done, e));
        moved(n);
        if (cancelRequested())
            return cancelTransfer(c, data, true);
    }
}

} // namespace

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
            // The end of the file; the server's own end tells when it is done with it.
            data.shutdownSend();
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

// A server closes its end of an upload's data connection only once it has read the end and is
// done with the file, and reads the next command after its final reply: the passive command can
// go then, with the acknowledgement the server waits for before that reply. Until then it may
// still be reading commands of the transfer (some servers take any command then as the end of
// it), so a reply that comes first, or anything else, leaves the command for later.
quint32 CopyLink::prepareAfterUpload(sockets::Socket &data, bool prepare)
{
    Connection &c = *m_c;
    if (!prepare || !m_early || c.replyWithin(0))
        return 0;
    quint32 e = 0;
    if (data.waitReadable(c.control, c.timeouts.dataMs, e) != 1)
        return 0;
    char byte = 0;
    if (data.receive(&byte, 1, 0, e) != 0)
        return 0;
    if ((e = c.send(passiveCommand(c))))
        return e;
    m_passiveSent = true;
    return 0;
}

quint32 CopyLink::store(const QString &name, char type, QFile &file, qint64 offset, bool append,
                        bool prepare)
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
        if (!done && (e = prepareAfterUpload(data, prepare)))
            return e;
        data.close();
        return cutOff(finishTransfer(c, done));
    }
    if ((e = begin(command, data, first, done))) {
        if (append && e == err::ExtendedError && first.code >= 500)
            appendRefused = true;
        return e;
    }

    if ((e = sendAll(c, data, done, type, file)))
        return e;
    data.shutdownSend();
    if (!done && (e = prepareAfterUpload(data, prepare)))
        return e;
    data.close();
    return cutOff(finishTransfer(c, done));
}

} // namespace ftplib::detail
