// Reading an answer as it comes: the head, then the body to its length, through its chunks or
// to the close.

#include "httpget.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

// A chunk-size line: hex digits, perhaps extensions; more is not an answer.
constexpr qsizetype kMaxChunkLine = 1024;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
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

void HttpGet::process()
{
    while (m_running && step()) {}
}

bool HttpGet::step()
{
    switch (m_stage) {
    case Stage::Head:
        return stepHead();
    case Stage::Body:
    case Stage::ChunkData:
        return stepBody();
    case Stage::ChunkSize:
        return stepChunkSize();
    case Stage::ChunkEnd:
        return stepChunkEnd();
    case Stage::Trailer:
        return stepTrailer();
    }
    return false;
}

bool HttpGet::stepHead()
{
    qsizetype end = -1;
    for (const char *blank : {"\n\n", "\n\r\n"}) {
        const qsizetype at = m_buffer.indexOf(blank);
        if (at >= 0 && (end < 0 || at + qsizetype(qstrlen(blank)) < end))
            end = at + qsizetype(qstrlen(blank));
    }
    if (end < 0) {
        if (m_buffer.size() > kMaxHeadBytes)
            finish(false);
        return false;
    }
    const QByteArray head = m_buffer.left(end);
    m_buffer.remove(0, end);
    if (head.size() > kMaxHeadBytes || !takeHead(head))
        finish(false);
    return true;
}

bool HttpGet::stepBody()
{
    const qsizetype n
        = m_left < 0 ? m_buffer.size() : qsizetype(std::min<qint64>(m_left, m_buffer.size()));
    if (!appendBody(QByteArrayView(m_buffer).first(n))) {
        finish(false);
        return false;
    }
    m_buffer.remove(0, n);
    if (m_left < 0)
        return false;
    m_left -= n;
    if (m_left > 0)
        return false;
    if (m_stage == Stage::Body)
        finish(true);
    else
        m_stage = Stage::ChunkEnd;
    return true;
}

bool HttpGet::stepChunkSize()
{
    QByteArray line;
    if (!takeLine(line, kMaxChunkLine))
        return false;
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
    // Hex digits only: a sign or "0x" would read as a size to us and as junk to others.
    bool ok = !digits.isEmpty() && digits.size() <= 15
        && std::all_of(digits.begin(), digits.end(), isHexDigit);
    const qint64 size = ok ? digits.toLongLong(&ok, 16) : -1;
    if (!ok || size < 0 || m_answer.body.size() + size > m_maxBody) {
        finish(false);
        return false;
    }
    m_left = size;
    m_stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
    return true;
}

bool HttpGet::stepChunkEnd()
{
    QByteArray line;
    if (!takeLine(line, 2))
        return false;
    if (!line.isEmpty()) {
        finish(false);
        return false;
    }
    m_stage = Stage::ChunkSize;
    return true;
}

bool HttpGet::stepTrailer()
{
    QByteArray line;
    if (!takeLine(line, kMaxHeadBytes))
        return false;
    if (line.isEmpty())
        finish(true);
    return true;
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
    m_answer.headers = std::move(headers);
    return startBody();
}

bool HttpGet::startBody()
{
    const QList<Header> &headers = m_answer.headers;
    // Nothing was offered but the plain body, so a packed one cannot be read.
    const QByteArray coding = m_answer.header("Content-Encoding").toLower();
    if (!coding.isEmpty() && coding != "identity")
        return false;
    if (m_answer.status == 204 || m_answer.status == 304) {
        finish(true);
        return true;
    }
    const auto transfers = std::count_if(headers.begin(), headers.end(), [](const Header &h) {
        return h.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0;
    });
    if (transfers > 0) {
        // A second coding would leave the end of the answer in doubt, as two lengths do.
        if (transfers > 1 || m_answer.header("Transfer-Encoding").toLower() != "chunked")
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

bool HttpGet::takeLine(QByteArray &line, qsizetype maxPending)
{
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0) {
        if (m_buffer.size() > maxPending)
            finish(false);
        return false;
    }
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
