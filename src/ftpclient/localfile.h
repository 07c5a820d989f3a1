#pragma once

#include <QFile>
#include <QString>

class QFileDevice;

// What transfers ask of the local file system beyond Qt's files.
namespace ftplib::localfile {

// Opens a local file to send, by the exact name the path holds (its escaped bytes included).
// Only a regular file opens, and opening never waits: a pipe, a socket or a device is refused
// at once rather than read until something writes into it, or for ever. 0, or the error code.
quint32 openForReading(const QString &path, QFile &file);

// What this system adds to the checks of isSafeLocalName.
bool isSafeNameHere(QStringView name);

// Writes the file through to the disk; false when the system says it could not.
bool syncToDisk(QFileDevice &file);

// The file is about to be read from start to end.
void adviseSequential(int fd);

// Starts writing the range to the disk without waiting for it; nothing where the system cannot.
void startWriteback(int fd, qint64 offset, qint64 length);

} // namespace ftplib::localfile
