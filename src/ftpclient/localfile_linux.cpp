#include "localfile.h"

#include "ftplib.h"
#include "names.h"

#include <QFileDevice>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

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

quint32 writeError(int error)
{
    return error == ENOSPC || error == EDQUOT ? err::DiskFull : err::WriteFault;
}

} // namespace

struct Replacement::State {
    int fd = -1;
    QByteArray target; // the file replaced: a link's own file, so that the link stays
    QByteArray temporary;
    bool committed = false;
};

Replacement::Replacement()
    : m(std::make_unique<State>())
{
}

Replacement::~Replacement()
{
    if (m->fd >= 0)
        ::close(m->fd);
    if (!m->temporary.isEmpty() && !m->committed)
        ::unlink(m->temporary.constData());
}

quint32 Replacement::open(const QString &path, bool failIfExists)
{
    const QByteArray native = names::encode(path, true);
    struct stat st;
    mode_t mode = 0;
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return errno == ENOTDIR ? err::PathNotFound : err::AccessDenied;
        m->target = native;
    } else {
        if (failIfExists)
            return err::FileExists;
        if (S_ISLNK(st.st_mode)) {
            // A link to a regular file is written through, as an editor saving it would: the
            // file it names is replaced and the link stays. Anything else it names is refused.
            char resolved[PATH_MAX];
            if (!::realpath(native.constData(), resolved) || ::stat(resolved, &st) != 0)
                return err::AccessDenied;
            m->target = resolved;
        } else {
            m->target = native;
        }
        if (!S_ISREG(st.st_mode))
            return err::AccessDenied;
        mode = st.st_mode & 07777;
    }
    const qsizetype slash = m->target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : m->target.left(slash + 1);
    const QByteArray name = m->target.mid(slash + 1);
    for (int attempt = 0; attempt < 16; ++attempt) {
        m->temporary = folder + '.' + name.left(200) + ".tavisk-"
            + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        m->fd = ::open(m->temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m->fd >= 0 || errno != EEXIST)
            break;
    }
    if (m->fd < 0) {
        m->temporary.clear();
        if (errno == ENOENT || errno == ENOTDIR)
            return missingError(native);
        return errno == ENOSPC || errno == EDQUOT ? err::DiskFull : err::AccessDenied;
    }
    // The file replaced keeps its permissions; a new one has those the user's mask gives.
    if (mode)
        ::fchmod(m->fd, mode);
    return 0;
}

quint32 Replacement::write(const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(m->fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return writeError(errno);
        }
        data += n;
        size -= n;
    }
    return 0;
}

quint32 Replacement::commit()
{
    // A file system that allocates late may find itself full only now.
    if (::fsync(m->fd) != 0) {
        const int error = errno;
        return writeError(error);
    }
    const int fd = std::exchange(m->fd, -1);
    if (::close(fd) != 0)
        return writeError(errno);
    if (::rename(m->temporary.constData(), m->target.constData()) != 0)
        return err::AccessDenied;
    m->committed = true;
    return 0;
}

int Replacement::descriptor() const
{
    return m->fd;
}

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
