#pragma once

#include <QByteArray>
#include <QString>

// Text as the settings file and the console's FTP server store it: one byte per character in the
// Windows ANSI code page. On Windows that is the system's own; elsewhere Windows-1252, so that
// files move between the two. Decoding and then encoding gives back every byte unchanged.
namespace ansi {

// A character that the code page lacks becomes '?'.
QByteArray fromUnicode(QStringView text);
QString toUnicode(QByteArrayView bytes);

} // namespace ansi
