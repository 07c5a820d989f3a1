#pragma once

#include "sockets/socket.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <utility>

class QSocketNotifier;

// One HTTP/1.1 GET over a connection of its own, sent once. Whatever the server does (closes,
// resets, answers with junk or not at all), the request is never sent again: for the dashboard
// a GET is an action, and a second /reboot.html is a second reboot. No proxy, no keep-alive,
// nothing offered but a plain answer (no compression, no upgrade). Runs on the thread it lives
// on, driven by its event loop: no call waits for the network.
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
    static constexpr qint64 kMaxHeadBytes = qint64 {64} * 1024;

    explicit HttpGet(QObject *parent = nullptr);
    ~HttpGet() override;

    // Connects to address:port (numeric: names are not looked up) and asks for target
    // ("/page.html"), naming host in the Host header. A body over maxBody bytes ends the fetch as
    // a failure. Returns at once.
    void start(const QString &address, quint16 port, const QByteArray &host,
               const QByteArray &target, qint64 maxBody);
    // Drops the connection; nothing is emitted.
    void abort();

    bool isRunning() const { return m_running; }
    const Answer &answer() const { return m_answer; }

signals:
    // Once per start (not after abort). answered: a whole answer came and answer() holds it;
    // otherwise the answer is unusable (none, junk, cut short, too big).
    void done(bool answered);

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer };

    void begin(const sockets::Address &address);
    void writable();
    void readAvailable();
    void ended();
    // Takes what the buffer holds, stage by stage, until it needs more or the fetch is over.
    void process();
    // Each step takes what its stage reads; false when it needs more. process() stops once the
    // fetch has ended, whatever the step returned.
    bool step();
    bool stepHead();
    bool stepBody(); // or a chunk's data
    bool stepChunkSize();
    bool stepChunkEnd();
    bool stepTrailer();
    bool takeHead(const QByteArray &head);
    // How the body that follows the head ends: false when that is in doubt or cannot be read.
    bool startBody();
    // The next line, its end taken off; false while none has come, and the fetch ends once
    // more than maxPending bytes wait without one.
    bool takeLine(QByteArray &line, qsizetype maxPending);
    bool appendBody(QByteArrayView data);
    void finish(bool answered);

    sockets::Socket m_socket;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    bool m_running = false;
    bool m_connected = false;
    QByteArray m_request;
    qsizetype m_sent = 0;
    // Reading stops after a while to let the event loop run; this picks it up again.
    QTimer m_readMore;
    // Asks now and then whether the connect is over, for systems that may not tell.
    QTimer m_connectCheck;
    QByteArray m_buffer; // read but not yet taken
    quint64 m_run = 0; // counts starts and aborts, so that a late begin() knows it is stale
    Answer m_answer;
    Stage m_stage = Stage::Head;
    qint64 m_maxBody = 0;
    qint64 m_left = -1; // of the body or of the chunk; -1: the body runs to the close
};
