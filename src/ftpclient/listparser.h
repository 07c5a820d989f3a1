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
};

Result parseLine(QByteArrayView line, Entry &out);

} // namespace ftplib::listing
