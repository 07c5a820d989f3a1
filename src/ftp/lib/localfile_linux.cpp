/*
 * Hands each request on an open descriptor straight to a Linux call; only the disk sync reports
 * failure, the others drop theirs.
 */
#include "localfile.h"

#include <QFileDevice>

#include <fcntl.h>
#include <unistd.h>

namespace ftplib::localfile {

bool syncToDisk(QFileDevice &file)
{
    return ::fsync(file.handle()) == 0;
}

void adviseSequential(int fd)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void startWriteback(int fd, qint64 offset, qint64 length)
{
    ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

} // namespace ftplib::localfile
