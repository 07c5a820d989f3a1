#include "httpget.h"

#include <QSocketNotifier>

#include <utility>

namespace {

// Read in pieces of this size, so many per turn of the event loop.
constexpr qsizetype kReadChunkBytes = qsizetype {16} * 1024;
constexpr int kReadTurns = 16;
// Under Wine a refused connect reaches no socket notifier: it is asked for this often.
constexpr int kConnectCheckMs = 50;

} // namespace

HttpGet::HttpGet(QObject *parent)
    : QObject(parent)
{
    m_readMore.setSingleShot(true);
    m_readMore.setInterval(0);
    connect(&m_readMore, &QTimer::timeout, this, &HttpGet::readAvailable);
    m_connectCheck.setInterval(kConnectCheckMs);
    connect(&m_connectCheck, &QTimer::timeout, this, [this] {
        if (m_socket.connectEnded())
            writable();
    });
}

HttpGet::~HttpGet()
{
    abort();
}

void HttpGet::start(const QString &address, quint16 port, const QByteArray &host,
                    const QByteArray &target, qint64 maxBody)
{
    abort();
    m_buffer.clear();
    m_answer = {};
    m_stage = Stage::Head;
    m_maxBody = maxBody;
    m_left = -1;
    m_request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    m_sent = 0;
    m_connected = false;
    m_running = true;

    sockets::Address to;
    const bool numeric = sockets::Address::fromNumeric(address.toLatin1(), port, to);
    // From the event loop, so that done never comes before start() has returned.
    QTimer::singleShot(0, this, [this, run = m_run, numeric, to] {
        if (run != m_run)
            return;
        if (numeric)
            begin(to);
        else
            finish(false);
    });
}

void HttpGet::begin(const sockets::Address &address)
{
    if (m_socket.startConnect(address) != 0) {
        finish(false);
        return;
    }
    // Writable once the connect is over, whichever way it went.
    m_writable = new QSocketNotifier(qintptr(m_socket.native()), QSocketNotifier::Write, this);
    connect(m_writable, &QSocketNotifier::activated, this, &HttpGet::writable);
    m_connectCheck.start();
}

void HttpGet::abort()
{
    ++m_run;
    m_running = false;
    m_readMore.stop();
    m_connectCheck.stop();
    // Off before the socket closes, so that nothing waits on a closed socket; deleted later, as
    // this may run inside one of their own signals.
    for (QSocketNotifier *notifier :
         {std::exchange(m_readable, nullptr), std::exchange(m_writable, nullptr)}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->disconnect(this);
            notifier->deleteLater();
        }
    }
    m_socket.close();
}

void HttpGet::writable()
{
    if (!m_running)
        return;
    if (!m_connected) {
        if (m_socket.finishConnect() != 0) {
            finish(false);
            return;
        }
        m_connected = true;
        m_connectCheck.stop();
        m_readable = new QSocketNotifier(qintptr(m_socket.native()), QSocketNotifier::Read, this);
        connect(m_readable, &QSocketNotifier::activated, this, &HttpGet::readAvailable);
    }
    while (m_sent < m_request.size()) {
        quint32 error = 0;
        const qint64 n
            = m_socket.sendSome(m_request.constData() + m_sent, m_request.size() - m_sent, error);
        if (n == sockets::kWouldBlock)
            return;
        if (n < 0) {
            finish(false);
            return;
        }
        m_sent += n;
    }
    m_writable->setEnabled(false);
}

void HttpGet::readAvailable()
{
    if (!m_running || !m_connected)
        return;
    char chunk[kReadChunkBytes];
    for (int turn = 0; turn < kReadTurns; ++turn) {
        quint32 error = 0;
        const qint64 n = m_socket.receiveSome(chunk, sizeof chunk, error);
        if (n == sockets::kWouldBlock)
            return;
        if (n == 0) {
            ended();
            return;
        }
        if (n < 0) {
            // A reset, or any other failure: whatever came is not known to be whole.
            finish(false);
            return;
        }
        m_buffer.append(chunk, qsizetype(n));
        process();
        if (!m_running)
            return;
    }
    // More may be waiting; the rest of the program runs first. (A notifier alone would not do on
    // Windows, which tells of an end only once.)
    m_readMore.start();
}

void HttpGet::ended()
{
    // Only a body without a length ends with the connection; anything else was cut short.
    finish(m_stage == Stage::Body && m_left < 0);
}

void HttpGet::finish(bool answered)
{
    if (!m_running)
        return;
    abort();
    m_buffer.clear();
    if (!answered)
        m_answer = {};
    emit done(answered);
}
