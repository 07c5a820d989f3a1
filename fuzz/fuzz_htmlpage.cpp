#include "pagecheck.h"

#include <cstddef>
#include <cstdint>

// The first byte picks the Content-Type; the rest is the page.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView contentType
        = pagecheck::kContentTypes[data[0] % std::size(pagecheck::kContentTypes)];
    pagecheck::readPage(
        QByteArrayView(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)), contentType);
    return 0;
}
