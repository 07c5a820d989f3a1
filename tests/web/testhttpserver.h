#pragma once

#include "loopbacksocket.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <utility>

class QSocketNotifier;

// A small HTTP server on loopback for tests: answers each path with a page the test sets, and
// records every request it gets. Link the target tavisk_testhttp.
//
//     TestHttpServer server;                          // 127.0.0.1, a port the system picks
//     QVERIFY(server.isListening());
//     server.setPage("/status.html", TestHttpServer::htmlPage("Tavisk dashboard - Status"));
//     EmbeddedBrowser::setPortForTesting(server.port());
//     browser.Navigate("http://127.0.0.1/status.html");
//     QTRY_COMPARE(server.paths(), QByteArrayList{"/status.html"});
//     QCOMPARE(server.requests().first().line, "GET /status.html HTTP/1.1");
//
// EmbeddedBrowser::setConnectAddressForTesting(u"127.0.0.1"_s) sends every address here (with
// its Host header kept), so that an address such as "192.168.0.10" is served too.
// Reset both seams in cleanup().
//
// It runs on the test's own thread, so it only works while the test waits in the event loop
// (QTRY_*, QSignalSpy::wait). Each connection gets one answer and is then closed; paths are
// matched without their query. A path without a page gets a 404 page (see setFallback).
// It never connects anywhere itself: it only listens, and only on the loopback address it is
// given. Its sockets are plain loopback TCP (loopbacksocket.h), waited on by the event loop.
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    using Header = std::pair<QByteArray, QByteArray>;

    enum class Answer {
        Normal, // status line, headers, body
        Never, // read the request, then stay silent until the client gives up
        Close, // close the connection without a word
        Reset, // read the request, then reset the connection
        Raw, // send raw as it is, then close
        RawThenReset, // send raw as it is, then reset the connection
        WhenReleased, // as Normal, but only once the test calls release()
    };

    struct Page {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8"; // left out when empty
        QList<Header> headers; // more headers of the answer
        Answer answer = Answer::Normal;
        QByteArray raw;
        std::chrono::milliseconds delay {0}; // before the answer starts
        // After the body, this many more bytes ('x'), or kEndless to go on until the client
        // closes; the answer then has no Content-Length and ends when the connection does.
        qint64 filler = 0;
        std::chrono::milliseconds trickle {0}; // with filler: one byte per interval
    };
    static constexpr qint64 kEndless = -1;

    // A page whose <title> holds title as it is (put character references in it as needed).
    static Page htmlPage(const QString &title, int status = 200);

    struct Request {
        QByteArray line; // "GET /status.html HTTP/1.1"
        QByteArray method; // "GET"
        QByteArray target; // "/status.html?x=1"
        QList<Header> headers;
        QByteArray body;

        QByteArray path() const; // the target without its query
        QByteArray header(QByteArrayView name) const; // any case; empty when not sent
        QByteArrayList headerNames() const; // in lower case, in the order sent
    };

    // address: one of 127.0.0.0/8; port 0 lets the system pick one.
    explicit TestHttpServer(const QByteArray &address = "127.0.0.1", quint16 port = 0,
                            QObject *parent = nullptr);
    ~TestHttpServer() override;

    bool isListening() const { return m_listener != loopback::kNone; }
    QByteArray address() const { return m_address; }
    quint16 port() const { return m_port; }

    void setPage(const QByteArray &path, const Page &page);
    void setFallback(const Page &page);
    // Sends the answers held back by Answer::WhenReleased (to clients still connected).
    void release();

    const QList<Request> &requests() const { return m_requests; }
    QByteArrayList requestLines() const;
    QByteArrayList paths() const;
    void clearRequests() { m_requests.clear(); }
    // Connections that are still open: a client that cancels a fetch closes its own.
    int openConnections() const;

    // A loopback port on which nothing listens, so a connection there is refused.
    static quint16 closedPort();

signals:
    void requestReceived(const TestHttpServer::Request &request);

private:
    class Connection;

    void accept();
    void read(Connection *c);
    void answer(Connection *c, const Page &page);
    void writeOut(Connection *c);
    void drop(Connection *c, bool reset = false);

    loopback::Socket m_listener = loopback::kNone;
    QSocketNotifier *m_acceptable = nullptr;
    QByteArray m_address;
    quint16 m_port = 0;
    QHash<QByteArray, Page> m_pages;
    Page m_fallback;
    QList<Request> m_requests;
    QList<Connection *> m_connections;
};
