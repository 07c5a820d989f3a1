/*
 * Serves prepared pages over HTTP, one request per connection, driven by socket signals and so by
 * the event loop. Bytes gather in a Connection until the request is whole; onReadyRead then
 * records it, emits requestReceived and passes the page for its path, or the fallback, to answer,
 * at once or after the page's delay. The handlers share m_connections, keyed by socket, and look
 * the socket up again each time, since it may have gone in between.
 */
#include "testhttpserver.h"

#include "resetsocket.h"

#include <QTcpServer>
#include <QTcpSocket>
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

struct TestHttpServer::Connection {
    QByteArray buffer;
    // Set once the request has been read whole, which can be well before a reply is sent.
    bool answered = false;
    Page page; // the answer being sent or held
    qint64 fillerLeft = 0; // kEndless: no end
    // A child of the socket. While set, it alone sends the filler and writeFiller() stands back.
    QTimer *trickle = nullptr;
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

// A failed listen() shows only in isListening(). With port 0 the system picks one, which port()
// then tells.
TestHttpServer::TestHttpServer(const QHostAddress &address, quint16 port, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_fallback(htmlPage(QStringLiteral("Not Found"), 404))
{
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    m_server->listen(address, port);
}

// The sockets outlive this body as children of m_server. Disconnecting them first keeps their
// disconnected handler from running on freed state.
TestHttpServer::~TestHttpServer()
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        it.key()->disconnect(this);
        delete it.value();
    }
}

bool TestHttpServer::isListening() const
{
    return m_server->isListening();
}

QHostAddress TestHttpServer::address() const
{
    return m_server->serverAddress();
}

quint16 TestHttpServer::port() const
{
    return m_server->serverPort();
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
    int open = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it.key()->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

// Binding to port 0 yields a free port; after the close, connecting to it is refused unless
// another program has taken it.
quint16 TestHttpServer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void TestHttpServer::release()
{
    // Works on a copy of the keys, as answering can close a socket and remove its entry. The
    // answer must become Normal, or answer() would hold the page again.
    const auto sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        Connection *c = m_connections.value(socket);
        if (c && c->answered && c->page.answer == Answer::WhenReleased) {
            Page page = c->page;
            page.answer = Answer::Normal;
            answer(socket, page);
        }
    }
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { writeFiller(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Removing the entry makes later lookups give null. The socket is still emitting this
            // signal, so it can only be deleted later.
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    Connection *c = m_connections.value(socket);
    if (!c)
        return;
    c->buffer += socket->readAll();
    if (c->answered)
        return;
    const qsizetype headEnd = c->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    Request request;
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes. value() gives an
    // empty string where a malformed request line has too few parts.
    const QByteArrayList lines = c->buffer.left(headEnd).split('\n');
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
    // The 4 is the blank line's "\r\n\r\n". Without a Content-Length the length is 0; otherwise
    // this waits for the next readyRead until the body is complete.
    if (c->buffer.size() < headEnd + 4 + length)
        return;
    request.body = c->buffer.mid(headEnd + 4, length);
    c->answered = true;

    // Copied before the signal, so a slot that calls setPage() changes later requests, not this
    // one.
    const Page page = m_pages.value(request.path(), m_fallback);
    m_requests.append(request);
    emit requestReceived(request);
    if (page.delay.count() > 0) {
        // With the socket as context, the call is dropped if the socket is deleted during the
        // delay.
        QTimer::singleShot(page.delay, socket, [this, socket, page] { answer(socket, page); });
    } else {
        answer(socket, page);
    }
}

void TestHttpServer::answer(QTcpSocket *socket, const Page &page)
{
    Connection *c = m_connections.value(socket);
    if (!c)
        return;
    c->page = page;
    switch (page.answer) {
    case Answer::Never:
    case Answer::WhenReleased:
        return;
    case Answer::Close:
        socket->disconnectFromHost();
        return;
    case Answer::Reset:
        // Must come before abort(), as the option acts when the socket closes.
        setResetOnClose(socket);
        socket->abort();
        return;
    case Answer::Raw:
        socket->write(page.raw);
        socket->disconnectFromHost();
        return;
    case Answer::Normal:
        break;
    }

    QByteArray head
        = "HTTP/1.1 " + QByteArray::number(page.status) + ' ' + reasonPhrase(page.status) + "\r\n";
    if (!page.contentType.isEmpty())
        head += "Content-Type: " + page.contentType + "\r\n";
    // With filler the length is left out, and the closing of the connection marks the end of the
    // body.
    if (page.filler == 0)
        head += "Content-Length: " + QByteArray::number(page.body.size()) + "\r\n";
    for (const Header &h : page.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + page.body);
    c->fillerLeft = page.filler;
    if (page.filler == 0) {
        socket->disconnectFromHost(); // after what is written has gone out
        return;
    }
    if (page.trickle.count() > 0) {
        c->trickle = new QTimer(socket);
        connect(c->trickle, &QTimer::timeout, socket, [this, socket] {
            Connection *c = m_connections.value(socket);
            if (!c || c->fillerLeft == 0)
                return;
            socket->write("x");
            // Only a positive count runs down, so an endless body, being negative, never reaches
            // the close.
            if (c->fillerLeft > 0 && --c->fillerLeft == 0)
                socket->disconnectFromHost();
        });
        c->trickle->start(page.trickle);
        return;
    }
    writeFiller(socket);
}

// Keeps a little filler in flight, so that an endless body costs no memory here.
void TestHttpServer::writeFiller(QTcpSocket *socket)
{
    Connection *c = m_connections.value(socket);
    // bytesWritten also fires for raw answers and while closing; neither may get filler.
    if (!c || c->trickle || !c->answered || c->page.answer != Answer::Normal
        || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // For 100000 bytes, the first pass queues 65536 and leaves 34464, which go out on a later
    // bytesWritten once the queue is below kChunk.
    while (c->fillerLeft != 0 && socket->bytesToWrite() < kChunk) {
        const qint64 n = c->fillerLeft < 0 ? kChunk : std::min(kChunk, c->fillerLeft);
        socket->write(QByteArray(n, 'x'));
        if (c->fillerLeft > 0)
            c->fillerLeft -= n;
    }
    if (c->fillerLeft == 0)
        socket->disconnectFromHost();
}
