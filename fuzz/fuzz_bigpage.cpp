#include "pagecheck.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr qsizetype kMaxPageBytes = 4 * 1024 * 1024; // what the fetcher keeps at most

} // namespace

// Huge and deeply nested pages from a small input, such as a 4 MiB run of <b>x</b> or 60,000
// nested tables: the first byte picks the Content-Type, the next two (little-endian) how many
// times the rest is repeated, up to the largest page the fetcher keeps. Kept apart from the
// page target, whose small pages run thousands of times faster.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const QByteArrayView contentType
        = pagecheck::kContentTypes[data[0] % std::size(pagecheck::kContentTypes)];
    const qsizetype count = data[1] | data[2] << 8;
    const QByteArrayView piece(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));
    QByteArray page;
    page.reserve(std::min(kMaxPageBytes, count * piece.size()));
    for (qsizetype i = 0; i < count && page.size() + piece.size() <= kMaxPageBytes; ++i)
        page.append(piece);
    pagecheck::readPage(page, contentType);
    return 0;
}
