#pragma once

#include "control.h"
#include "listings.h"

#include <QFile>

#include <functional>
#include <memory>

// One connection of a copy job, and the commands a job sends on it. Each call holds the
// connection for its whole length, with the same time limits, cancel checks and reply handling
// as the single-file calls; 0, or the error, with the server's reply as the thread's last one.
namespace ftplib::detail {

class CopyLink
{
public:
    // Null connection when the handle is not one.
    explicit CopyLink(HINTERNET handle);

    HINTERNET handle() const { return m_handle; }
    bool isUsable() const;
    // Out of step or closed: only a new connection goes on.
    bool isLost() const;

    // A new control connection and login in place of a lost one; the handle stays the same.
    quint32 reconnect(const QByteArray &host, quint16 port, const QByteArray &user,
                      const QByteArray &password);

    quint32 printFolder(QString &path);
    // CWD, unless the folder is current already.
    quint32 changeFolder(const QString &path);
    quint32 list(std::vector<FindItem> &items, quint32 &endError);
    quint32 makeFolder(const QString &path);
    // -1 when the server will not tell.
    quint32 size(const QString &name, qint64 &size);
    quint32 remove(const QString &name);

    using Sink = std::function<quint32(const char *data, qint64 size)>;
    // RETR from offset (REST first). A server that refuses REST sends the file from its start:
    // restart is called before any byte, and whenever offset is 0. With prepare, the next
    // transfer's passive command goes out as soon as the data has ended.
    quint32 retrieve(const QString &name, char type, qint64 offset, qint64 expected,
                     const Sink &sink, const std::function<quint32()> &restart, bool prepare);
    // STOR (REST first when offset > 0), or APPE when append, from offset of the local file.
    // With prepare, the next transfer's passive command goes out once the server has ended the
    // data connection.
    quint32 store(const QString &name, char type, QFile &file, qint64 offset, bool append,
                  bool prepare);
    // RNFR and RNTO of each pair, all sent at once; results gets 0 or the error of each, and
    // reasons the server's reply to each that failed. With prepare, the next transfer's passive
    // command goes out with them. 0, or what failed the connection.
    struct Rename {
        QString from;
        QString to;
        quint32 result = 0;
        int replyCode = 0;
        QString reason;
    };
    quint32 rename(std::vector<Rename> &pairs, bool prepare);

    // Reads a reply still owed (a passive command sent ahead for a transfer that never came), so
    // that the connection is in step for its owner again.
    quint32 finish();

    bool restRefused = false; // REST is not for this server: downloads start again
    bool appendRefused = false;

private:
    // Reads the reply to a passive command sent ahead, before any other command's.
    quint32 settle();
    // whole: a small file's bytes, sent and the data connection closed as soon as it opens.
    quint32 begin(const QByteArray &command, sockets::Socket &data, Reply &first, bool &done,
                  const QByteArray *whole = nullptr);
    quint32 restFrom(char type, qint64 &offset, const std::function<quint32()> &restart);
    // After an upload's last byte: the next passive command, once the server has closed its end
    // of the data connection before any reply came.
    quint32 prepareAfterUpload(sockets::Socket &data, bool prepare);

    HINTERNET m_handle;
    std::shared_ptr<Connection> m_c;
    QString m_folder; // the current folder, as the last CWD made it; empty when not known
    bool m_early = false; // data connections work: a transfer's command goes out before its connect
    bool m_passiveSent = false; // a passive command whose reply is not read yet
};

} // namespace ftplib::detail
