#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <utility>

class QTcpSocket;

// One HTTP/1.1 GET over a connection of its own, sent once. Whatever the server does (closes,
// resets, answers with junk or not at all), the request is never sent again: for the dashboard
// a GET is an action, and a second /reboot.html is a second reboot. No proxy, no keep-alive,
// nothing offered but a plain answer (no compression, no upgrade).
class HttpGet : public QObject
{
    Q_OBJECT

public:
    using Header = std::pair<QByteArray, QByteArray>;

    struct Answer {
        int status = 0;
        QList<Header> headers; // names as sent
        QByteArray body;

        QByteArray header(QByteArrayView name) const; // any case; the first one, empty if none
    };

    // A head larger than this is not an answer.
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;

    explicit HttpGet(QObject *parent = nullptr);
    ~HttpGet() override;

    // Connects to address:port and asks for target ("/page.html"), naming host in the Host
    // header. A body over maxBody bytes ends the fetch as a failure. Returns at once.
    void start(const QString &address, quint16 port, const QByteArray &host,
               const QByteArray &target, qint64 maxBody);
    // Drops the connection; nothing is emitted.
    void abort();

    bool isRunning() const { return m_socket != nullptr; }
    const Answer &answer() const { return m_answer; }

signals:
    // Once per start (not after abort). answered: a whole answer came and answer() holds it;
    // otherwise the answer is unusable (none, junk, cut short, too big).
    void done(bool answered);

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer };

    void readAvailable();
    void disconnected();
    void process();
    bool takeHead(const QByteArray &head);
    bool takeLine(QByteArray &line);
    bool appendBody(QByteArrayView data);
    void finish(bool answered);

    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer; // read but not yet taken
    Answer m_answer;
    Stage m_stage = Stage::Head;
    qint64 m_maxBody = 0;
    qint64 m_left = -1; // of the body or of the chunk; -1: the body runs to the close
};
