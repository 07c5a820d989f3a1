#include "fuzzcheck.h"

#include "ftpclient/listparser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using ftplib::listing::Entry;
using ftplib::listing::Result;

namespace {

void checkLine(QByteArrayView line)
{
    Entry entry;
    if (ftplib::listing::parseLine(line, entry) != Result::Entry)
        return;
    // The name is bytes of the line as sent, never empty, never the whole line.
    FUZZ_CHECK(!entry.name.isEmpty());
    FUZZ_CHECK(entry.name.size() < line.size());
    FUZZ_CHECK(line.indexOf(entry.name) >= 0);
}

} // namespace

// The input is a listing; each of its lines is parsed as the client parses what LIST sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    for (qsizetype start = 0; start <= text.size();) {
        const qsizetype newline = text.indexOf('\n', start);
        QByteArrayView line = text.sliced(start, (newline < 0 ? text.size() : newline) - start);
        start += line.size() + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // Each line in a buffer of exactly its size, so that a read one byte past any line's
        // end is caught, not only past the last.
        const std::unique_ptr<char[]> own(new char[std::size_t(line.size())]);
        if (!line.isEmpty())
            std::memcpy(own.get(), line.data(), std::size_t(line.size()));
        checkLine(QByteArrayView(own.get(), line.size()));
    }
    return 0;
}
