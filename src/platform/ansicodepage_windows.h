#pragma once

#include <QByteArray>
#include <QString>

// The conversion for a code page of the caller's choice, so that tests reach the code pages a
// user's system may be set to (65001 is the "UTF-8 worldwide" option) whatever this one uses.
namespace ansi::windows {

QByteArray fromUnicode(QStringView text, unsigned codePage);
QString toUnicode(QByteArrayView bytes, unsigned codePage);

} // namespace ansi::windows
