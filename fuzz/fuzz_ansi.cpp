#include "fuzzcheck.h"

#include "platform/ansicodepage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Bytes through the code page and back are the same bytes; any text becomes one byte per
// character, and that text, read back and written again, is stable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = ansi::toUnicode(bytes);
    FUZZ_CHECK(text.size() == bytes.size());
    FUZZ_CHECK(ansi::fromUnicode(text) == bytes);

    // The same bytes as UTF-16: any text, lone surrogates included.
    QString wide(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(wide.data(), data, size / 2 * 2);
    const QByteArray encoded = ansi::fromUnicode(wide);
    qsizetype characters = 0;
    for (qsizetype i = 0; i < wide.size(); ++i, ++characters) {
        if (wide[i].isHighSurrogate() && i + 1 < wide.size() && wide[i + 1].isLowSurrogate())
            ++i;
    }
    FUZZ_CHECK(encoded.size() == characters);
    FUZZ_CHECK(ansi::fromUnicode(ansi::toUnicode(encoded)) == encoded);
    return 0;
}
