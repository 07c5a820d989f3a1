#include "fuzzcheck.h"

#include "ftp/lib/listparser.h"

#include <cstddef>
#include <cstdint>

using ftplib::listing::Entry;
using ftplib::listing::Result;

// The input is a listing: every line is parsed, as the client parses what LIST sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        qsizetype lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        const QByteArrayView line = text.sliced(start, lineEnd - start);
        start = end + 1;

        Entry entry;
        if (ftplib::listing::parseLine(line, entry) == Result::Entry) {
            // The name is bytes of the line as sent, never empty, never the whole line.
            FUZZ_CHECK(!entry.name.isEmpty());
            FUZZ_CHECK(entry.name.size() < line.size());
            FUZZ_CHECK(line.indexOf(entry.name) >= 0);
        }
    }
    return 0;
}
