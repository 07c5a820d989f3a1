#pragma once

#include <QFile>
#include <QString>

namespace ftplib::localfile {

// Opens a local file to send, by the exact name the path holds (its escaped bytes included).
// Only a regular file opens, and opening never waits: a pipe, a socket or a device is refused
// at once rather than read until something writes into it, or for ever. 0, or the error code.
quint32 openForReading(const QString &path, QFile &file);

} // namespace ftplib::localfile

namespace ftplib::localfile {

// What this system adds to the checks of isSafeLocalName.
bool isSafeNameHere(QStringView name);

} // namespace ftplib::localfile
