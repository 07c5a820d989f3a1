#include "embeddedbrowser.h"

#include "htmlpage.h"
#include "httpget.h"
#include "platform/ansicodepage.h"
#include "platform/icmp.h"

#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

quint16 s_port = 0;
QString s_connectAddress;
std::chrono::milliseconds s_timeLimit = EmbeddedBrowser::kTimeLimit;

constexpr int kMaxRedirects = 5;

struct Target {
    QString host;
    QString path;
};

bool isHostCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
        || u == u'.' || u == u'-';
}

bool isPageCharacter(QChar c)
{
    return isHostCharacter(c) || c == u'_';
}

// A numeric address, read as the echo probe reads it ("010" is octal, "1.2.3" is 1.2.0.3), so
// that the echo and the pages go to the same machine; none when the probe would refuse it. Names
// are refused with it: the echo cannot reach them, and looking one up could hold the program.
std::optional<QString> numericAddress(QStringView host)
{
    const quint32 address = icmpecho::inetAddr(ansi::fromUnicode(host.toString()).constData());
    if (address == icmpecho::kAddressNone)
        return std::nullopt;
    const quint32 host32 = qFromBigEndian(address);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(host32 >> 24)
        .arg((host32 >> 16) & 0xFF)
        .arg((host32 >> 8) & 0xFF)
        .arg(host32 & 0xFF);
}

// "http://" + address + "/" + page. The address ends at the last '/', so that a '/' typed
// into an octet stays in the address and is turned down there, instead of moving the path.
std::optional<Target> parseDashboardUrl(QStringView url)
{
    constexpr QStringView kScheme = u"http://";
    if (!url.startsWith(kScheme, Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView rest = url.sliced(kScheme.size());
    const qsizetype slash = rest.lastIndexOf(u'/');
    const QStringView host = slash < 0 ? rest : rest.first(slash);
    const QStringView page = slash < 0 ? QStringView() : rest.sliced(slash + 1);
    if (host.isEmpty() || !std::all_of(host.begin(), host.end(), isHostCharacter)
        || !std::all_of(page.begin(), page.end(), isPageCharacter))
        return std::nullopt;
    const auto address = numericAddress(host);
    if (!address)
        return std::nullopt;
    return Target {*address, u'/' + page.toString()};
}

quint16 port()
{
    return s_port != 0 ? s_port : 80;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request target a redirect names, when it stays on the host and port asked: the
// server's word alone must not send the program anywhere else.
std::optional<QByteArray> sameOriginTarget(const QString &host, const QByteArray &from,
                                           const QByteArray &location)
{
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(host);
    base.setPort(port());
    base.setPath(QString::fromLatin1(from));
    const QUrl to = base.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
    if (!to.isValid() || to.scheme() != u"http" || to.host() != base.host() || to.port(80) != port()
        || !to.userInfo().isEmpty())
        return std::nullopt;
    QByteArray target
        = to.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    // Encoded, a target has no space or control character that could end the request line.
    if (!target.startsWith('/')
        || !std::all_of(target.begin(), target.end(), [](char c) { return c > ' ' && c < 0x7f; }))
        return std::nullopt;
    return target;
}

// What a server may take for the same page as target: its path decoded, in any case, whatever
// the query. The console's own server may well read "/Reboot.html?x" as "/reboot.html".
QByteArray samePageKey(const QByteArray &target)
{
    const qsizetype query = target.indexOf('?');
    return QByteArray::fromPercentEncoding(query < 0 ? target : target.left(query)).toLower();
}

const QString &errorPage()
{
    static const QString page
        = QStringLiteral("<html><head><title>%1</title></head><body><h3>%1</h3>"
                         "<p>The Xbox did not send this page. Check that it is on and that the "
                         "address is right."
                         "</p></body></html>")
              .arg(EmbeddedBrowser::errorTitle());
    return page;
}

} // namespace

const QString &EmbeddedBrowser::errorTitle()
{
    static const QString title = QStringLiteral("Page cannot be displayed");
    return title;
}

EmbeddedBrowser::EmbeddedBrowser(QObject *parent)
    : QObject(parent)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        cancel();
        holdError();
    });
    m_refused.setSingleShot(true);
    m_refused.setInterval(0);
    connect(&m_refused, &QTimer::timeout, this, &EmbeddedBrowser::holdError);
}

EmbeddedBrowser::~EmbeddedBrowser()
{
    cancel();
}

void EmbeddedBrowser::setPortForTesting(quint16 port)
{
    s_port = port;
}

std::optional<QString> EmbeddedBrowser::hostOf(const QString &url)
{
    const auto target = parseDashboardUrl(url);
    return target ? std::optional<QString>(target->host) : std::nullopt;
}

void EmbeddedBrowser::setConnectAddressForTesting(const QString &address)
{
    s_connectAddress = address;
}

void EmbeddedBrowser::setTimeLimitForTesting(std::chrono::milliseconds limit)
{
    s_timeLimit = limit > std::chrono::milliseconds::zero() ? limit : kTimeLimit;
}

void EmbeddedBrowser::Navigate(const QString &url)
{
    cancel();
    const auto target = parseDashboardUrl(url);
    if (!target) {
        m_refused.start();
        return;
    }
    m_host = target->host;
    m_requested.clear();
    m_limit.start(s_timeLimit);
    request(target->path.toLatin1());
}

// Our own client: a general one may send a GET again after a close or junk, and here a GET is
// an action.
void EmbeddedBrowser::request(const QByteArray &target)
{
    m_target = target;
    m_requested.append(samePageKey(target));
    m_get = new HttpGet(this);
    connect(m_get, &HttpGet::done, this, &EmbeddedBrowser::answered);
    m_get->start(s_connectAddress.isEmpty() ? m_host : s_connectAddress, port(), m_host.toLatin1(),
                 target, kMaxBodyBytes);
}

void EmbeddedBrowser::cancel()
{
    m_refused.stop();
    m_limit.stop();
    if (HttpGet *get = std::exchange(m_get, nullptr)) {
        // Disconnected first: a cancelled fetch must not hold its error page.
        get->disconnect(this);
        get->abort();
        get->deleteLater();
    }
}

void EmbeddedBrowser::answered(bool whole)
{
    HttpGet *get = std::exchange(m_get, nullptr);
    if (!get)
        return;
    get->deleteLater();
    const HttpGet::Answer &answer = get->answer();
    if (whole && isRedirect(answer.status)) {
        if (const QByteArray location = answer.header("Location"); !location.isEmpty()) {
            const auto next = sameOriginTarget(m_host, m_target, location);
            // A page asked for again would be its command sent again.
            if (!next || m_requested.contains(samePageKey(*next))
                || m_requested.size() > kMaxRedirects) {
                m_limit.stop();
                holdError();
                return;
            }
            request(*next);
            return;
        }
    }
    m_limit.stop();
    if (!whole || answer.body.isEmpty()) {
        holdError();
        return;
    }
    hold(html::decodeBody(answer.body, answer.header("Content-Type")));
}

void EmbeddedBrowser::holdError()
{
    hold(errorPage());
}

void EmbeddedBrowser::hold(QString page)
{
    m_title = html::pageTitle(page);
    m_html = std::move(page);
    emit pageHeld();
}
