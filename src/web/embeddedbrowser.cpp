#include "embeddedbrowser.h"

#include "htmlpage.h"
#include "platform/ansicodepage.h"
#include "platform/icmp.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

quint16 s_port = 0;
QHostAddress s_connectAddress;
std::chrono::milliseconds s_timeLimit = EmbeddedBrowser::kTimeLimit;

// Qt keeps no more than this of an answer before we read it, so a flood cannot pile up there.
constexpr qint64 kReadBufferBytes = 64 * 1024;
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

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether the host is written as a number: parts of hex digits (with 'x'), each beginning with
// a decimal digit. Names never look like this.
bool looksNumeric(QStringView host)
{
    for (QStringView part : host.split(u'.')) {
        if (part.isEmpty() || !part.front().isDigit())
            return false;
        for (QChar c : part) {
            if (!isHexDigit(c) && c != u'x' && c != u'X')
                return false;
        }
    }
    return true;
}

// A numeric address, read as the echo probe reads it ("010" is octal, "1.2.3" is 1.2.0.3), so
// that the echo and the pages go to the same machine; none when the probe would refuse it.
std::optional<QString> numericAddress(QStringView host)
{
    const quint32 address = icmpecho::inetAddr(ansi::fromUnicode(host.toString()).constData());
    if (address == icmpecho::kAddressNone)
        return std::nullopt;
    return QHostAddress(qFromBigEndian(address)).toString();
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

    Target target {host.toString(), u'/' + page.toString()};
    if (looksNumeric(host)) {
        const auto address = numericAddress(host);
        if (!address)
            return std::nullopt;
        target.host = *address;
        return target;
    }
    // Any other host is a name. QUrl would read some names as numbers ("0x7f.1" is 127.0.0.1)
    // or drop them ("..."): such a host is not the text that was typed, so it is not used.
    QUrl check;
    check.setHost(target.host, QUrl::StrictMode);
    if (!check.isValid() || check.host().compare(target.host, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    target.host = check.host(); // names are sent in lower case, as QUrl keeps them
    return target;
}

// Qt files 4xx and 5xx answers under these errors, but each came whole, with a page of its own;
// every other error means the answer did not come, or not all of it.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied
            && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError
            && error <= QNetworkReply::UnknownServerError)
        || error == QNetworkReply::ProtocolInvalidOperationError // 400, 418
        || error == QNetworkReply::ProxyAuthenticationRequiredError; // 407, with no proxy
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
    , m_network(new QNetworkAccessManager(this))
{
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        if (m_reply)
            m_reply->abort();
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

void EmbeddedBrowser::setConnectAddressForTesting(const QHostAddress &address)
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

    QUrl requestUrl;
    requestUrl.setScheme(QStringLiteral("http"));
    requestUrl.setHost(s_connectAddress.isNull() ? target->host : s_connectAddress.toString());
    if (s_port != 0)
        requestUrl.setPort(s_port);
    requestUrl.setPath(target->path);

    QNetworkRequest request(requestUrl);
    if (!s_connectAddress.isNull())
        request.setRawHeader("Host", target->host.toLatin1());
    // A redirect is followed on the same host and port only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // Cookies would carry state from one page to the next; the dashboard needs none.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Plain HTTP/1.1, as the dashboard speaks it: no offer to switch protocols.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &EmbeddedBrowser::readBody);
    // A redirect that is followed starts the body afresh.
    connect(m_reply, &QNetworkReply::redirected, this, [this] { m_body.clear(); });
    connect(m_reply, &QNetworkReply::finished, this, &EmbeddedBrowser::finished);
    m_limit.start(s_timeLimit);
}

void EmbeddedBrowser::cancel()
{
    m_refused.stop();
    m_limit.stop();
    m_body.clear();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        // Disconnected first: a cancelled fetch must not hold its error page.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void EmbeddedBrowser::readBody()
{
    if (!m_reply)
        return;
    m_body += m_reply->read(kMaxBodyBytes + 1 - m_body.size());
    if (m_body.size() > kMaxBodyBytes)
        m_reply->abort();
}

void EmbeddedBrowser::finished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    m_limit.stop();
    reply->deleteLater();
    if (reply->isOpen()) // an aborted reply is closed
        m_body += reply->read(kMaxBodyBytes + 1 - m_body.size());

    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        && (reply->error() == QNetworkReply::NoError || isHttpStatusError(reply->error()));
    QByteArray body = std::exchange(m_body, {});
    if (!answered || body.isEmpty() || body.size() > kMaxBodyBytes) {
        holdError();
        return;
    }
    hold(html::decodeBody(body, reply->rawHeader("Content-Type")));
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
