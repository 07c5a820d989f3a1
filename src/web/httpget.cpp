#include "httpget.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <string_view>

namespace {

// Qt keeps no more than this of an answer before we read it, so a flood cannot pile up there.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// A chunk-size line: hex digits, perhaps extensions; more is not an answer.
constexpr qsizetype kMaxChunkLine = 1024;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isTokenCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "HTTP/1.x NNN" and perhaps a reason; anything else is not an HTTP/1 answer.
int statusOf(QByteArrayView line)
{
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigit(line[7]) || line[8] != ' ')
        return -1;
    const QByteArrayView code = line.sliced(9, 3);
    if (!std::all_of(code.begin(), code.end(), isDigit) || (line.size() > 12 && line[12] != ' '))
        return -1;
    return code.toInt();
}

// A length of digits only, as the answer would be read by any other client.
qint64 lengthOf(QByteArrayView value)
{
    if (value.isEmpty() || value.size() > 15 || !std::all_of(value.begin(), value.end(), isDigit))
        return -1;
    return value.toLongLong();
}

} // namespace

QByteArray HttpGet::Answer::header(QByteArrayView name) const
{
    for (const Header &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

HttpGet::HttpGet(QObject *parent)
    : QObject(parent)
{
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

    m_socket = new QTcpSocket(this);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setReadBufferSize(kReadBufferBytes);
    const QByteArray request
        = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    connect(m_socket, &QTcpSocket::connected, this, [this, request] { m_socket->write(request); });
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpGet::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpGet::disconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A close is an end the answer may have been waiting for; anything else is a failure.
        if (e == QAbstractSocket::RemoteHostClosedError)
            disconnected();
        else
            finish(false);
    });
    // From the event loop, so that done never comes before start() has returned: Windows
    // sockets may tell a refused connect on the spot, inside connectToHost().
    // The socket is this one's child and the timer's context: while the timer can fire, the
    // socket is alive, so the comparison tells whether it was aborted meanwhile.
    QTimer::singleShot(0, m_socket, [this, socket = m_socket, address, port] {
        if (m_socket == socket)
            socket->connectToHost(address, port);
    });
}

void HttpGet::abort()
{
    if (QTcpSocket *socket = std::exchange(m_socket, nullptr)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void HttpGet::readAvailable()
{
    if (!m_socket)
        return;
    m_buffer += m_socket->readAll();
    process();
}

void HttpGet::disconnected()
{
    if (!m_socket)
        return;
    readAvailable();
    if (!m_socket)
        return;
    // Only a body without a length ends with the connection; anything else was cut short.
    finish(m_stage == Stage::Body && m_left < 0);
}

void HttpGet::process()
{
    while (m_socket) {
        switch (m_stage) {
        case Stage::Head: {
            qsizetype end = -1;
            for (const char *blank : {"\n\n", "\n\r\n"}) {
                const qsizetype at = m_buffer.indexOf(blank);
                if (at >= 0 && (end < 0 || at + qsizetype(qstrlen(blank)) < end))
                    end = at + qsizetype(qstrlen(blank));
            }
            if (end < 0) {
                if (m_buffer.size() > kMaxHeadBytes)
                    finish(false);
                return;
            }
            const QByteArray head = m_buffer.left(end);
            m_buffer.remove(0, end);
            if (head.size() > kMaxHeadBytes || !takeHead(head))
                finish(false);
            break;
        }
        case Stage::Body:
        case Stage::ChunkData: {
            const qsizetype n = m_left < 0 ? m_buffer.size()
                                           : qsizetype(std::min<qint64>(m_left, m_buffer.size()));
            if (!appendBody(QByteArrayView(m_buffer).first(n))) {
                finish(false);
                return;
            }
            m_buffer.remove(0, n);
            if (m_left < 0)
                return;
            m_left -= n;
            if (m_left > 0)
                return;
            if (m_stage == Stage::Body)
                finish(true);
            else
                m_stage = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkSize: {
            QByteArray line;
            if (!takeLine(line)) {
                if (m_buffer.size() > kMaxChunkLine)
                    finish(false);
                return;
            }
            const qsizetype extension = line.indexOf(';');
            const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
            bool ok = !digits.isEmpty() && digits.size() <= 15;
            const qint64 size = ok ? digits.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0 || m_answer.body.size() + size > m_maxBody) {
                finish(false);
                return;
            }
            m_left = size;
            m_stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::ChunkEnd: {
            QByteArray line;
            if (!takeLine(line)) {
                if (m_buffer.size() > 2)
                    finish(false);
                return;
            }
            if (!line.isEmpty()) {
                finish(false);
                return;
            }
            m_stage = Stage::ChunkSize;
            break;
        }
        case Stage::Trailer: {
            QByteArray line;
            if (!takeLine(line)) {
                if (m_buffer.size() > kMaxHeadBytes)
                    finish(false);
                return;
            }
            if (line.isEmpty())
                finish(true);
            break;
        }
        }
    }
}

bool HttpGet::takeHead(const QByteArray &head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const int status = statusOf(lines.value(0));
    if (status < 0)
        return false;
    QList<Header> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon);
        if (colon <= 0 || !std::all_of(name.begin(), name.end(), isTokenCharacter))
            return false; // folded lines and junk alike
        headers.emplaceBack(name, line.mid(colon + 1).trimmed());
    }
    if (status < 200) {
        // An interim answer; the real one follows. A switch of protocols was never offered.
        return status != 101;
    }
    m_answer.status = status;
    m_answer.headers = headers;

    // Nothing was offered but the plain body, so a packed one cannot be read.
    const QByteArray coding = m_answer.header("Content-Encoding").toLower();
    if (!coding.isEmpty() && coding != "identity")
        return false;
    if (status == 204 || status == 304) {
        finish(true);
        return true;
    }
    if (const QByteArray transfer = m_answer.header("Transfer-Encoding"); !transfer.isEmpty()) {
        if (transfer.toLower() != "chunked")
            return false;
        m_stage = Stage::ChunkSize;
        return true;
    }
    qint64 length = -1;
    for (const Header &h : headers) {
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        const qint64 value = lengthOf(h.second);
        // Two lengths that differ leave the end of the answer in doubt.
        if (value < 0 || (length >= 0 && value != length))
            return false;
        length = value;
    }
    if (length > m_maxBody)
        return false;
    m_stage = Stage::Body;
    m_left = length;
    if (length == 0)
        finish(true);
    return true;
}

bool HttpGet::takeLine(QByteArray &line)
{
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0)
        return false;
    line = m_buffer.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    m_buffer.remove(0, end + 1);
    return true;
}

bool HttpGet::appendBody(QByteArrayView data)
{
    if (m_answer.body.size() + data.size() > m_maxBody)
        return false;
    m_answer.body += data;
    return true;
}

void HttpGet::finish(bool answered)
{
    if (!m_socket)
        return;
    abort();
    m_buffer.clear();
    if (!answered)
        m_answer = {};
    emit done(answered);
}
