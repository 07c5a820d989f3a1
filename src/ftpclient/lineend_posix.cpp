/*
 * Turns CRLF into LF on the way in and a bare LF into CRLF on the way out, copying the bytes
 * between line ends in whole runs. Output is appended to out, whose earlier contents stay. One
 * flag per direction carries a CR over a chunk boundary, so finish must follow the last incoming
 * chunk or a final CR is lost.
 */
#include "lineend.h"

#include <QtGlobal>

namespace ftplib::lineend {

void FromNetwork::convert(const char *data, qint64 size, QByteArray &out)
{
    out.reserve(out.size() + size + 1);
    qint64 i = 0;
    if (m_pendingCr && size > 0) {
        m_pendingCr = false;
        if (data[0] == '\n') {
            out.append('\n');
            i = 1;
        } else {
            out.append('\r');
        }
    }
    qint64 runStart = i;
    for (; i < size; ++i) {
        if (data[i] != '\r')
            continue;
        out.append(data + runStart, i - runStart);
        // A CR in the last byte cannot be judged yet: "a\r" then "\nb" must give "a\nb".
        if (i + 1 == size) {
            m_pendingCr = true;
        } else if (data[i + 1] == '\n') {
            out.append('\n');
            ++i;
        } else {
            out.append('\r');
        }
        runStart = i + 1;
    }
    if (runStart < size)
        out.append(data + runStart, size - runStart);
}

void FromNetwork::finish(QByteArray &out)
{
    if (m_pendingCr)
        out.append('\r');
    m_pendingCr = false;
}

void ToNetwork::convert(const char *data, qint64 size, QByteArray &out)
{
    out.reserve(out.size() + size + size / 16 + 1);
    qint64 runStart = 0;
    for (qint64 i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            const bool crBefore = i > 0 ? data[i - 1] == '\r' : m_lastWasCr;
            if (!crBefore) {
                out.append(data + runStart, i - runStart);
                out.append('\r');
                // The next run starts at the LF itself, which therefore still gets copied.
                runStart = i;
            }
        }
    }
    out.append(data + runStart, size - runStart);
    if (size > 0)
        m_lastWasCr = data[size - 1] == '\r';
}

} // namespace ftplib::lineend
