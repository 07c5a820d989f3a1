#include "testhttpserver.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

namespace {

// Both the size of one filler write and the queue length below which another is made, so filler
// never takes the queue past 131071 bytes.
constexpr qint64 kChunk = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

class TestHttpServer::Connection : public QObject
{
public:
    explicit Connection(loopback::Socket accepted, QObject *parent)
        : QObject(parent)
        , socket(accepted)
        , readable(new QSocketNotifier(qintptr(accepted), QSocketNotifier::Read, this))
        , writable(new QSocketNotifier(qintptr(accepted), QSocketNotifier::Write, this))
    {
        writable->setEnabled(false);
    }

    loopback::Socket socket;
    QSocketNotifier *readable;
    QSocketNotifier *writable;
    QByteArray in;
    bool answered = false;
    Page page; // the answer being sent or held
    QByteArray out; // not yet taken by the system
    qint64 fillerLeft = 0; // kEndless: no end
    QTimer *trickle = nullptr;
    bool closing = false; // once out is sent
    bool resetWhenSent = false; // the close that follows is a reset
};

TestHttpServer::Page TestHttpServer::htmlPage(const QString &title, int status)
{
    Page page;
    page.status = status;
    page.body = "<html><head><title>" + title.toUtf8() + "</title></head><body><p>" + title.toUtf8()
        + "</p></body></html>";
    return page;
}

QByteArray TestHttpServer::Request::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

// The first match wins. A missing header and an empty one both give an empty array.
QByteArray TestHttpServer::Request::header(QByteArrayView name) const
{
    for (const Header &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QByteArrayList TestHttpServer::Request::headerNames() const
{
    QByteArrayList names;
    for (const Header &h : headers)
        names.append(h.first.toLower());
    return names;
}

TestHttpServer::TestHttpServer(const QByteArray &address, quint16 port, QObject *parent)
    : QObject(parent)
    , m_address(address)
    , m_port(port)
    , m_fallback(htmlPage(QStringLiteral("Not Found"), 404))
{
    m_listener = loopback::listenOn(address.constData(), m_port);
    if (m_listener == loopback::kNone)
        return;
    loopback::setNonBlocking(m_listener);
    m_acceptable = new QSocketNotifier(qintptr(m_listener), QSocketNotifier::Read, this);
    connect(m_acceptable, &QSocketNotifier::activated, this, &TestHttpServer::accept);
}

TestHttpServer::~TestHttpServer()
{
    while (!m_connections.isEmpty())
        drop(m_connections.constLast());
    if (m_acceptable)
        m_acceptable->setEnabled(false);
    loopback::close(m_listener);
}

void TestHttpServer::setPage(const QByteArray &path, const Page &page)
{
    m_pages.insert(path, page);
}

void TestHttpServer::setFallback(const Page &page)
{
    m_fallback = page;
}

QByteArrayList TestHttpServer::requestLines() const
{
    QByteArrayList lines;
    for (const Request &r : m_requests)
        lines.append(r.line);
    return lines;
}

QByteArrayList TestHttpServer::paths() const
{
    QByteArrayList paths;
    for (const Request &r : m_requests)
        paths.append(r.path());
    return paths;
}

int TestHttpServer::openConnections() const
{
    return int(std::count_if(m_connections.cbegin(), m_connections.cend(),
                             [](const Connection *c) { return !c->closing; }));
}

quint16 TestHttpServer::closedPort()
{
    quint16 port = 0;
    loopback::Socket probe = loopback::listen(port);
    loopback::close(probe);
    return port;
}

void TestHttpServer::release()
{
    const QList<Connection *> connections = m_connections;
    for (Connection *c : connections) {
        if (m_connections.contains(c) && c->answered && c->page.answer == Answer::WhenReleased) {
            Page page = c->page;
            page.answer = Answer::Normal;
            answer(c, page);
        }
    }
}

void TestHttpServer::accept()
{
    for (;;) {
        const loopback::Socket s = loopback::acceptNow(m_listener);
        if (s == loopback::kNone)
            return;
        auto *c = new Connection(s, this);
        m_connections.append(c);
        connect(c->readable, &QSocketNotifier::activated, c, [this, c] { read(c); });
        connect(c->writable, &QSocketNotifier::activated, c, [this, c] { writeOut(c); });
    }
}

void TestHttpServer::read(Connection *c)
{
    char chunk[kChunk];
    for (;;) {
        const qint64 n = loopback::receiveNow(c->socket, chunk, kChunk);
        if (n == loopback::kWouldBlock)
            break;
        if (n <= 0) { // the client let go, or reset
            drop(c);
            return;
        }
        c->in.append(chunk, qsizetype(n));
    }
    if (c->answered)
        return;
    const qsizetype headEnd = c->in.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    Request request;
    const QByteArrayList lines = c->in.left(headEnd).split('\n');
    request.line = lines.value(0).trimmed();
    const QByteArrayList parts = request.line.split(' ');
    request.method = parts.value(0);
    request.target = parts.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.emplaceBack(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.header("Content-Length").toLongLong();
    if (c->in.size() < headEnd + 4 + length)
        return;
    request.body = c->in.mid(headEnd + 4, length);
    c->answered = true;

    const Page page = m_pages.value(request.path(), m_fallback);
    m_requests.append(request);
    emit requestReceived(request);
    if (page.delay.count() > 0) {
        QTimer::singleShot(page.delay, c, [this, c, page] { answer(c, page); });
    } else {
        answer(c, page);
    }
}

void TestHttpServer::answer(Connection *c, const Page &page)
{
    if (!m_connections.contains(c))
        return;
    c->page = page;
    switch (page.answer) {
    case Answer::Never:
    case Answer::WhenReleased:
        return;
    case Answer::Close:
        drop(c);
        return;
    case Answer::Reset:
        drop(c, true);
        return;
    case Answer::Raw:
    case Answer::RawThenReset:
        c->out += page.raw;
        c->closing = true;
        c->resetWhenSent = page.answer == Answer::RawThenReset;
        writeOut(c);
        return;
    case Answer::Normal:
        break;
    }

    QByteArray head
        = "HTTP/1.1 " + QByteArray::number(page.status) + ' ' + reasonPhrase(page.status) + "\r\n";
    if (!page.contentType.isEmpty())
        head += "Content-Type: " + page.contentType + "\r\n";
    if (page.filler == 0)
        head += "Content-Length: " + QByteArray::number(page.body.size()) + "\r\n";
    for (const Header &h : page.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "Connection: close\r\n\r\n";
    c->out += head + page.body;
    c->fillerLeft = page.filler;
    c->closing = page.filler == 0; // after what is written has gone out
    if (page.filler != 0 && page.trickle.count() > 0) {
        c->trickle = new QTimer(c);
        connect(c->trickle, &QTimer::timeout, c, [this, c] {
            if (c->fillerLeft == 0)
                return;
            c->out += 'x';
            if (c->fillerLeft > 0 && --c->fillerLeft == 0)
                c->closing = true;
            writeOut(c);
        });
        c->trickle->start(page.trickle);
    }
    writeOut(c);
}

// Sends what waits, and filler while the system takes it, so that an endless body costs no
// memory here; closes once all is out.
void TestHttpServer::writeOut(Connection *c)
{
    for (;;) {
        if (c->out.isEmpty() && !c->trickle && c->fillerLeft != 0) {
            const qint64 n = c->fillerLeft < 0 ? kChunk : std::min(kChunk, c->fillerLeft);
            c->out = QByteArray(n, 'x');
            if (c->fillerLeft > 0 && (c->fillerLeft -= n) == 0)
                c->closing = true;
        }
        if (c->out.isEmpty())
            break;
        const qint64 n = loopback::sendNow(c->socket, c->out);
        if (n == loopback::kWouldBlock) {
            c->writable->setEnabled(true);
            return;
        }
        if (n < 0) {
            drop(c);
            return;
        }
        c->out.remove(0, qsizetype(n));
    }
    c->writable->setEnabled(false);
    if (!c->closing)
        return;
    if (!c->resetWhenSent) {
        drop(c);
        return;
    }
    // A moment later, so that the client has read what came before the reset: Windows drops
    // what a reset overtakes.
    QTimer::singleShot(100, c, [this, c] { drop(c, true); });
}

void TestHttpServer::drop(Connection *c, bool reset)
{
    if (!m_connections.removeOne(c))
        return;
    // Off before the socket closes; deleted later, as this may run inside their own signals.
    c->readable->setEnabled(false);
    c->writable->setEnabled(false);
    loopback::close(c->socket, reset);
    c->deleteLater();
}
