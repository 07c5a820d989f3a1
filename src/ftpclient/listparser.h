#pragma once

#include <QByteArray>
#include <QByteArrayView>

// One line of a LIST answer, without its line end. Unix "ls -l" lines in their many dialects,
// DOS/IIS lines, MLSD-style fact lines and EPLF are understood; other formats are unparsable.
// The name is the bytes exactly as the server sent them (only the separator before it is
// dropped), except that a link's name ends before " -> ".
namespace ftplib::listing {

enum class Kind { File, Directory, Link, Other };
enum class Result {
    Entry, // out holds the entry
    NoEntry, // a blank line or a "total N" summary
    Unparsable, // not a line this parser knows, or an ambiguous one
};

struct Entry {
    QByteArray name;
    Kind kind = Kind::File;
    qint64 size = -1; // bytes, when the line gives them plainly
    qint64 modified = -1; // seconds since 1970, UTC, when the line gives a date
    int modifiedPrecision = 0; // seconds the date may be off by its resolution
};

// Lines that give a day and a time but no year (Unix "Dec 21 07:33") take the year that puts the
// date no later than a day past nowUtc (seconds since 1970; the present moment when -1).
Result parseLine(QByteArrayView line, Entry &out, qint64 nowUtc = -1);

} // namespace ftplib::listing
