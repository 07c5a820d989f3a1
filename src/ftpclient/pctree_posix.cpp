/*
 * Lists folders, looks up paths and writes temporary files through POSIX calls, turning names into
 * the system's bytes on the way in and back into escaped text on the way out. A TempFile goes
 * through create, write and replace in that order, holding a descriptor and a path. The path can
 * outlive the descriptor, and while it is set discard() unlinks that file, so a successful
 * replace() clears it.
 */
#include "pctree.h"

#include "ftplib.h"
#include "names.h"

#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ftplib::pctree {

namespace {

QByteArray native(const QString &path)
{
    return names::encode(path, true);
}

// Takes the errno value as an argument, so a caller can save it before other calls overwrite it.
// Codes not listed, EEXIST among them, become AccessDenied.
quint32 errorOf(int e)
{
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return err::PathNotFound;
    case ENOSPC:
    case EDQUOT:
        return err::DiskFull;
    case EIO:
        return err::WriteFault;
    default:
        return err::AccessDenied;
    }
}

Entry entryOf(const struct stat &st)
{
    Entry e;
    e.kind = S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
    e.size = e.kind == Kind::File ? qint64(st.st_size) : -1;
    e.modified = qint64(st.st_mtime);
    return e;
}

} // namespace

quint32 list(const QString &folder, std::vector<Entry> &out)
{
    DIR *dir = ::opendir(native(folder).constData());
    if (!dir)
        return errorOf(errno);
    const int fd = ::dirfd(dir);
    while (const dirent *d = ::readdir(dir)) {
        const char *n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        struct stat st;
        Entry e;
        if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            e.kind = Kind::Other;
        } else if (S_ISLNK(st.st_mode)) {
            // The second fstatat follows the link. A link to a file takes the file's size and
            // time; a dangling one starts as Missing and ends as Other, so it is still listed.
            struct stat target;
            e = ::fstatat(fd, n, &target, 0) == 0 ? entryOf(target) : Entry();
            if (e.kind != Kind::File)
                e.kind = Kind::Other;
        } else {
            e = entryOf(st);
        }
        e.name = names::decode(QByteArrayView(n), true);
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    return 0;
}

Entry stat(const QString &path)
{
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0) {
        Entry e;
        e.kind = errno == ENOENT ? Kind::Missing : Kind::Other;
        return e;
    }
    return entryOf(st);
}

quint32 makeFolder(const QString &path)
{
    if (::mkdir(native(path).constData(), 0777) == 0)
        return 0;
    // Saved first, because stat() below may change errno. EEXIST alone is not enough for success:
    // a file may hold the name.
    const int e = errno;
    return e == EEXIST && stat(path).kind == Kind::Folder ? 0 : errorOf(e);
}

quint32 remove(const QString &path)
{
    return ::unlink(native(path).constData()) == 0 ? 0 : errorOf(errno);
}

TempFile::~TempFile()
{
    discard();
}

quint32 TempFile::create(const QString &folder)
{
    discard();
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The number is padded to eight hex digits: 255 gives "~tavisk-000000ff.tmp". O_EXCL makes
        // open fail on a name already taken, and only that failure leads to another of the 16
        // tries.
        const QString path = folder
            + QStringLiteral("/~tavisk-%1.tmp")
                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const int fd = ::open(native(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            m_handle = fd;
            m_path = path;
            m_size = 0;
            return 0;
        }
        if (errno != EEXIST)
            return errorOf(errno);
    }
    return err::AccessDenied;
}

bool TempFile::isOpen() const
{
    return m_handle >= 0;
}

quint32 TempFile::write(const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(int(m_handle), data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errorOf(errno) == err::DiskFull ? err::DiskFull : err::WriteFault;
        }
        data += n;
        size -= n;
        // A write may take only part: if 60 of 100 bytes go out, the loop continues with the other
        // 40. m_size counts what was accepted, even when a later round fails.
        m_size += n;
    }
    return 0;
}

quint32 TempFile::truncate()
{
    if (::ftruncate(int(m_handle), 0) != 0 || ::lseek(int(m_handle), 0, SEEK_SET) != 0)
        return err::WriteFault;
    m_size = 0;
    return 0;
}

quint32 TempFile::replace(const QString &target, bool sync)
{
    if (sync && ::fsync(int(m_handle)) != 0)
        return err::WriteFault;
    // The descriptor is given up even when close fails, so discard() cannot close it twice. The
    // path stays set, so the unfinished file is still removed.
    if (::close(int(m_handle)) != 0) {
        m_handle = -1;
        return err::WriteFault;
    }
    m_handle = -1;
    if (::rename(native(m_path).constData(), native(target).constData()) != 0) {
        // Kept before discard(), whose unlink may overwrite errno.
        const int e = errno;
        discard();
        return errorOf(e);
    }
    m_path.clear();
    return 0;
}

void TempFile::discard()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_handle = -1;
    if (!m_path.isEmpty())
        ::unlink(native(m_path).constData());
    m_path.clear();
    m_size = 0;
}

} // namespace ftplib::pctree
