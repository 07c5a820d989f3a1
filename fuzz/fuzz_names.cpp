#include "fuzzcheck.h"

#include "ftpclient/names.h"

#include <cstddef>
#include <cstdint>

// Names from a server go back to it byte for byte, in both encodings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool utf8 : {false, true}) {
        const QString name = ftplib::names::decode(bytes, utf8);
        // A name stays one zero-terminated string.
        FUZZ_CHECK(!name.contains(QChar(0)));
        FUZZ_CHECK(ftplib::names::encode(name, utf8) == bytes);
        // What is shown holds characters only, no byte left escaped.
        const QString shown = ftplib::names::shown(name);
        for (qsizetype i = 0; i < shown.size(); ++i)
            FUZZ_CHECK(!ftplib::names::isEscape(shown, i));
        for (qsizetype i = 0; i < name.size(); ++i) {
            // An escape stands for a byte that does not decode (or NUL), never for a plain one.
            if (ftplib::names::isEscape(name, i)) {
                const auto b = name[i].unicode() - ftplib::names::kEscapeBase;
                FUZZ_CHECK(b == 0 || b >= 0x80);
            }
        }
    }
    return 0;
}
