#include "fuzzcheck.h"

#include "net/modping.h"
#include "platform/ansicodepage.h"
#include "settings/settingsfile.h"
#include "web/embeddedbrowser.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>

// The four octet records as a file could hold them (the input split at its first three NULs),
// joined as every window joins them. The pages and the echo must reach the same machine: the
// browser goes to the number the echo reads, and nowhere when the echo reads none.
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
        return 0; // the browser may refuse more than the echo: another user, port or path
    FUZZ_CHECK(echo != 0xFFFFFFFFu);
    const quint32 value = qFromBigEndian(echo);
    const QString dotted = QStringLiteral("%1.%2.%3.%4")
                               .arg(value >> 24)
                               .arg((value >> 16) & 0xFF)
                               .arg((value >> 8) & 0xFF)
                               .arg(value & 0xFF);
    FUZZ_CHECK(*host == dotted);
    return 0;
}
