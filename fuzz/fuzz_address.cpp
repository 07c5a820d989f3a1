#include "fuzzcheck.h"

#include "net/modping.h"
#include "platform/ansicodepage.h"
#include "settings/settingsfile.h"
#include "web/embeddedbrowser.h"

#include <QHostAddress>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

// The four octet records as a file could hold them (the input split at its first three NULs),
// joined as every window joins them. The pages and the echo must reach the same machine: where
// the echo reads a number, the browser goes to that number; where the browser goes by name, the
// name is no number of any kind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString octets[4];
    qsizetype start = 0;
    for (int i = 0; i < 4; ++i) {
        qsizetype end = i < 3 ? bytes.indexOf('\0', start) : -1;
        if (end < 0)
            end = bytes.size();
        octets[i] = ansi::toUnicode(bytes.sliced(start, end - start));
        start = std::min(end + 1, bytes.size());
    }
    const QString address = dottedAddress(octets[0], octets[1], octets[2], octets[3]);

    const auto host = EmbeddedBrowser::hostOf(QStringLiteral("http://") + address
                                              + QStringLiteral("/status.html"));
    const quint32 echo = modPing::InetAddr(address);
    if (!host)
        return 0;
    QHostAddress browserAddress;
    const bool numeric = browserAddress.setAddress(*host);
    if (echo != 0xFFFFFFFFu) {
        FUZZ_CHECK(numeric);
        FUZZ_CHECK(browserAddress == QHostAddress(qFromBigEndian(echo)));
    } else {
        FUZZ_CHECK(!numeric);
    }
    return 0;
}
