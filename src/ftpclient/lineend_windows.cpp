#include "lineend.h"

// The local line end is the network's: the bytes pass unchanged.
namespace ftplib::lineend {

void FromNetwork::convert(const char *data, qint64 size, QByteArray &out)
{
    out.append(data, size);
}

void FromNetwork::finish(QByteArray &) {}

void ToNetwork::convert(const char *data, qint64 size, QByteArray &out)
{
    out.append(data, size);
}

} // namespace ftplib::lineend
