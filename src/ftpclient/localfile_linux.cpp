#include "localfile.h"

#include "ftplib.h"
#include "names.h"

#include <QFileDevice>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ftplib::localfile {

namespace {

quint32 missingError(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? "/" : path.left(slash);
    struct stat st;
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? err::FileNotFound
                                                                       : err::PathNotFound;
}

} // namespace

quint32 openForReading(const QString &path, QFile &file)
{
    const QByteArray native = names::encode(path, true);
    // Non-blocking only for the open itself: a FIFO would wait there for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? missingError(native) : err::AccessDenied;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return err::AccessDenied;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    adviseSequential(fd);
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return err::AccessDenied;
    }
    return 0;
}

// Only "/" and NUL end a name here; isSafeLocalName has refused both already.
bool isSafeNameHere(QStringView)
{
    return true;
}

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
