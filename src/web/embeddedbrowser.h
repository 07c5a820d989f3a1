#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class HttpGet;

// The page fetcher behind each of the program's three browsers. It fetches one dashboard page at
// a time with a plain HTTP GET on port 80 and holds the answer, or a page of its own when no
// usable answer comes. Each request is sent once (see HttpGet): a failure is a failure. Lives
// and is used on the GUI thread; the fetch itself runs in the background and never blocks.
//
// Nothing goes with the request but what an ordinary GET carries: no credentials, cookies or
// proxy, no redirect off the host, and no URL twice in one navigation. The address comes from
// four boxes the user types into, so a URL is taken apart and checked before anything is sent:
// the address is read as the echo probe reads it ("010" is eight, "1.2.3" is 1.2.0.3), so that
// the echo and the pages reach the same machine, and anything the echo would not take (a name,
// another user, port or path) gets the error page and sends nothing.
class EmbeddedBrowser : public QObject
{
    Q_OBJECT

public:
    // Above this, a body is not kept: the fetch stops and the error page is held. A
    // page cut short is not the page the server sent, and its title could mislead.
    static constexpr qint64 kMaxBodyBytes = qint64 {4} * 1024 * 1024;
    // For the whole fetch, however slowly the server trickles.
    static constexpr std::chrono::milliseconds kTimeLimit {15000};
    // The title of the page held when a fetch fails.
    static const QString &errorTitle();

    explicit EmbeddedBrowser(QObject *parent = nullptr);
    // Cancels a fetch still under way.
    ~EmbeddedBrowser() override;

    // url: "http://" + dotted address + "/" + page, as the windows build it; the page is one
    // name of letters, digits, '.', '-' and '_'. Returns at once; replaces what the browser
    // holds once the answer is in (a URL turned down gets its error page from the event loop,
    // like any other), and cancels a fetch under way.
    void Navigate(const QString &url);

    // The held page's title; empty before the first navigation, and the old one while a
    // navigation runs. Read every few milliseconds, so it is worked out once per page.
    QString LocationName() const { return m_title; }

    // The dotted address a navigation to url goes to, as the echo probe reads it; none when the
    // URL is turned down. Lets a check hold the pages and the echo to the same machine.
    static std::optional<QString> hostOf(const QString &url);

    const QString &html() const { return m_html; }
    bool isNavigating() const { return m_get != nullptr || m_refused.isActive(); }

    // Tests only, for every browser from then on: fetch from this port instead of 80 (0 = 80).
    static void setPortForTesting(quint16 port);
    // Tests only: connect to this numeric address whatever the host, naming the host in the Host
    // header, so that any address reaches the test's own server and nothing leaves it. Empty =
    // the host itself.
    static void setConnectAddressForTesting(const QString &address);
    // Tests only: the whole-fetch time limit (a zero or negative limit = kTimeLimit).
    static void setTimeLimitForTesting(std::chrono::milliseconds limit);

signals:
    // A new page is held, the error page included; html() and LocationName() give it.
    void pageHeld();

private:
    void cancel();
    void request(const QByteArray &target);
    void answered(bool whole);
    void holdError();
    void hold(QString page);

    HttpGet *m_get = nullptr; // the request under way
    QString m_host; // as named in the URL
    QByteArray m_target; // of the request under way
    QByteArrayList m_requested; // every page asked for in this navigation
    QTimer m_limit;
    // A URL turned down: its error page comes from the event loop, as a fetched page does.
    QTimer m_refused;
    QString m_html;
    QString m_title;
};
