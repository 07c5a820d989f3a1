#pragma once

#include <QByteArray>

// ASCII transfers: the network's CRLF against the platform's own line end. On Windows the two are
// the same and the bytes pass unchanged. The converters keep state, so a CR and its LF may arrive
// in different chunks.
namespace ftplib::lineend {

// Network to local: CRLF becomes LF; a CR without LF stays.
class FromNetwork
{
public:
    void convert(const char *data, qint64 size, QByteArray &out);
    void finish(QByteArray &out); // a CR held back at the very end

private:
    bool m_pendingCr = false;
};

// Local to network: an LF without a CR before it becomes CRLF.
class ToNetwork
{
public:
    void convert(const char *data, qint64 size, QByteArray &out);

private:
    bool m_lastWasCr = false;
};

} // namespace ftplib::lineend
