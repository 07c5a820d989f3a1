// Keep-on-top on a real X server without a window manager (Xvfb of its own), where nothing but
// the remote's own raise brings it back above a window mapped over it.

#include "skiporfail.h"
#include "uifixture.h"

#include "net/modping.h"
#include "remote/tavisk_remote.h"
#include "testhttpserver.h"
#include "web/embeddedbrowser.h"
#include "windowing/topmost.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <memory>

namespace {

const QString kStatusTitle = QStringLiteral("Tavisk dashboard - Status");

// An X client of the test's own, apart from the program's connection.
class XClient
{
public:
    XClient()
        : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~XClient() { xcb_disconnect(m_c); }

    bool ok() const { return m_root != 0; }

    // A plain window over the rectangle, mapped, and known to the server once this returns.
    xcb_window_t mapWindowOver(const QRect &r)
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, qint16(r.x()), qint16(r.y()),
                          quint16(r.width()), quint16(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(m_c, w);
        sync();
        return w;
    }

    // Whether upper lies above lower among the top-level windows.
    bool above(xcb_window_t upper, xcb_window_t lower)
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr), &free);
        if (!tree)
            return false;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        int upperAt = -1;
        int lowerAt = -1;
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            upperAt = children[i] == upper ? i : upperAt;
            lowerAt = children[i] == lower ? i : lowerAt;
        }
        return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
    }

private:
    void sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t *m_c;
    xcb_window_t m_root = 0;
};

// Requests the program has sent the X server so far: the sequence number its connection has
// reached, read through a request that does nothing.
unsigned programRequests()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return xcb_no_operation(x11->connection()).sequence;
}

} // namespace

class TestKeepOnTop : public QObject
{
    Q_OBJECT

    UiFixture fx;
    std::unique_ptr<TestHttpServer> server;

    // Rolled up, connected and kept on top, as after Connect; timers run by themselves.
    tavisk_remote *connectedRemote()
    {
        fx.writeAddress(
            {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")});
        tavisk_remote *r = showWindow<tavisk_remote>();
        if (!QTest::qWaitForWindowExposed(r))
            return nullptr;
        r->LblConnect_Click();
        if (!QTest::qWaitFor(
                [r] { return control<Label>(r, "LblConnectionStatus")->text() == u"Connected"; },
                5000))
            return nullptr;
        return QTest::qWaitFor([r] { return r->KeepOnTop == -1; }, 5000) ? r : nullptr;
    }

private slots:
    void initTestCase()
    {
        UiFixture::setUpProgram();
        FormTimer::setManualForTesting(false);
    }

    void init()
    {
        fx.setUp();
        tavisk_remote::setEchoForTesting(EchoApi {
            [] { return true; },
            [] { return true; },
            [](const QString &, const QString &payload, modPing::EchoReply &reply) {
                for (qsizetype i = 0; i < payload.size(); ++i)
                    reply.ReplyText[i] = payload[i].unicode();
                return qint32(0);
            },
            [] { return QString(); },
        });
        server = std::make_unique<TestHttpServer>();
        QVERIFY(server->isListening());
        server->setPage("/status.html", TestHttpServer::htmlPage(kStatusTitle));
        EmbeddedBrowser::setPortForTesting(server->port());
    }

    void cleanup()
    {
        fx.tearDown();
        tavisk_remote::setEchoForTesting({});
        EmbeddedBrowser::setPortForTesting(0);
        server.reset();
    }

    void aWindowMappedOverTheRemoteGoesBelowIt()
    {
        tavisk_remote *r = connectedRemote();
        QVERIFY(r);
        XClient x;
        QVERIFY(x.ok());
        const xcb_window_t remote = r->winId();
        for (int round = 0; round < 2; ++round) {
            const xcb_window_t cover = x.mapWindowOver(r->frameGeometry());
            QVERIFY(x.above(cover, remote));
            // One keep-on-top period, and as much again for a busy machine.
            QTRY_VERIFY_WITH_TIMEOUT(x.above(remote, cover), 2 * topmost::kRaiseEveryMs);
        }
    }

    void nothingIsSentWhileNothingCoversIt()
    {
        tavisk_remote *r = connectedRemote();
        QVERIFY(r);
        // Settled: whatever start-up sent has gone out.
        QTest::qWait(topmost::kRaiseEveryMs);
        const unsigned before = programRequests();
        // Several keep-on-top periods, in any of which a raise would show.
        QTest::qWait(4 * topmost::kRaiseEveryMs);
        QCOMPARE(programRequests() - before, 1u); // the counting request itself
        QCOMPARE(r->KeepOnTop, qint16(-1));
    }
};

// Starts Xvfb on a display it picks itself; the display's name, or empty.
QString startXvfb(QProcess &xvfb)
{
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(5000))
        return {};
    while (!xvfb.canReadLine()) {
        if (!xvfb.waitForReadyRead(10000))
            return {};
    }
    const QByteArray number = xvfb.readLine().trimmed();
    return number.isEmpty() ? QString() : u':' + QString::fromLatin1(number);
}

int main(int argc, char **argv)
{
    QProcess xvfb;
    const QString display = startXvfb(xvfb);
    if (display.isEmpty()) {
        std::fprintf(stderr, "tst_keepontop: cannot start Xvfb (apt-get install xvfb)\n");
        // Under CI a display server is part of the machine: its absence is a failure.
        return skiporfail::skipsAreFailures() ? 1 : 77;
    }
    qputenv("DISPLAY", display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int failed = 0;
    {
        QApplication app(argc, argv);
        TestKeepOnTop test;
        failed = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return failed;
}

#include "tst_keepontop_linux.moc"
