#pragma once

#include <QtGlobal>

class QFileDevice;

// What transfers ask of the local file system beyond Qt's files.
namespace ftplib::localfile {

// Writes the file through to the disk; false when the system says it could not.
bool syncToDisk(QFileDevice &file);

// The file is about to be read from start to end.
void adviseSequential(int fd);

// Starts writing the range to the disk without waiting for it; nothing where the system cannot.
void startWriteback(int fd, qint64 offset, qint64 length);

} // namespace ftplib::localfile
