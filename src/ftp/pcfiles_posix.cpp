/*
 * Answers the PC lists' questions about folders, files and drives through POSIX calls and
 * QStorageInfo. Paths bound for a POSIX call become bytes in native, and names that come back pass
 * through fromNative, so a name that is not UTF-8 can still be opened. Drives are mount points,
 * compared as plain text.
 */
#include "ftp/pcfiles.h"

#include "ftpclient/names.h"

#include <QDir>
#include <QStorageInfo>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Names here are bytes; the escapes keep those that are not UTF-8.
QByteArray native(const QString &path)
{
    return ftplib::names::encode(path, true);
}

QString fromNative(QByteArrayView bytes)
{
    return ftplib::names::decode(bytes, true);
}

bool statOf(const QString &path, struct stat &st)
{
    return ::stat(native(path).constData(), &st) == 0;
}

} // namespace

namespace pcfiles {

bool read(const QString &folder, Folder &out)
{
    // Nothing has been appended yet, so a failure leaves out as it was. On success names are added
    // in the order readdir gives them, unsorted.
    DIR *dir = ::opendir(native(folder).constData());
    if (!dir)
        return false;
    // Belongs to dir: closedir closes it too.
    const int fd = ::dirfd(dir);
    while (const dirent *e = ::readdir(dir)) {
        const char *n = e->d_name;
        // Only "." and ".." are skipped; ".a" and "..." stay.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        bool folderEntry = e->d_type == DT_DIR;
        bool fileEntry = e->d_type == DT_REG;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            // A link is what it points at; a dangling one is nothing to show.
            struct stat st;
            // Relative to the open folder, so no path is built; flags 0 makes it follow links.
            if (::fstatat(fd, n, &st, 0) != 0)
                continue;
            folderEntry = S_ISDIR(st.st_mode);
            fileEntry = S_ISREG(st.st_mode);
        }
        if (folderEntry)
            out.folders.append(fromNative(n));
        else if (fileEntry)
            out.files.append(fromNative(n));
    }
    ::closedir(dir);
    return true;
}

bool isListable(const QString &folder)
{
    // Listing the names takes R_OK, reaching the entries takes X_OK.
    struct stat st;
    return statOf(folder, st) && S_ISDIR(st.st_mode)
        && ::access(native(folder).constData(), R_OK | X_OK) == 0;
}

bool isRegularFile(const QString &path)
{
    struct stat st;
    return statOf(path, st) && S_ISREG(st.st_mode);
}

bool exists(const QString &path)
{
    struct stat st;
    // lstat does not follow links, so a dangling link exists here though isRegularFile says false.
    return ::lstat(native(path).constData(), &st) == 0;
}

QString absoluteFolder(const QString &path)
{
    // An empty path gives the current folder. cleanPath works on the text alone: "/a/../b" becomes
    // "/b" even where /a is a link.
    const QString p = path.startsWith(u'/') ? path : currentFolder() + u'/' + path;
    return QDir::cleanPath(p);
}

QString currentFolder()
{
    std::vector<char> buffer(4096);
    // ERANGE means the buffer is too short: 4096 grows to 8192, and so on.
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return QStringLiteral("/");
        buffer.resize(buffer.size() * 2);
    }
    return fromNative(buffer.data());
}

QStringList drives()
{
    QStringList drives {QStringLiteral("/")};
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
        // Volumes of real devices only: not the dozens of kernel and memory file systems.
        if (v.isValid() && v.device().startsWith("/dev/") && !drives.contains(v.rootPath()))
            drives.append(v.rootPath());
    }
    return drives;
}

QString driveCaption(const QString &drive)
{
    return drive;
}

bool sameDrive(const QString &a, const QString &b)
{
    return a == b;
}

QString fallbackDrive()
{
    return QStringLiteral("/");
}

QString driveOf(const QString &folder)
{
    return QStorageInfo(folder).rootPath();
}

} // namespace pcfiles
