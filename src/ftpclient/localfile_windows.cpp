#include "localfile.h"

#include "ftplib.h"

#include "names.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>

#include <io.h>
#include <windows.h>

namespace ftplib::localfile {

struct Replacement::State {
    QSaveFile file;
};

Replacement::Replacement()
    : m(std::make_unique<State>())
{
}

Replacement::~Replacement() = default;

quint32 Replacement::open(const QString &path, bool failIfExists)
{
    // Names here are text: an escaped byte is the character the ANSI code page reads in it.
    const QString local = names::shown(path);
    const QFileInfo info(local);
    if (info.exists() || info.isSymLink()) {
        if (failIfExists)
            return err::FileExists;
        // Following links: only a regular file is replaced (a link to one is written through).
        if (!info.exists() || !info.isFile())
            return err::AccessDenied;
    }
    if (!info.absoluteDir().exists())
        return err::PathNotFound;
    m->file.setFileName(local);
    return m->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ? 0 : err::AccessDenied;
}

namespace {

quint32 writeError(const QFileDevice &file)
{
    const DWORD error = ::GetLastError();
    return file.error() == QFileDevice::ResourceError || error == ERROR_DISK_FULL
            || error == ERROR_HANDLE_DISK_FULL
        ? err::DiskFull
        : err::WriteFault;
}

} // namespace

quint32 Replacement::write(const char *data, qint64 size)
{
    return m->file.write(data, size) == size ? 0 : writeError(m->file);
}

quint32 Replacement::commit()
{
    if (!m->file.flush() || !syncToDisk(m->file))
        return writeError(m->file);
    return m->file.commit() ? 0 : err::AccessDenied;
}

int Replacement::descriptor() const
{
    return -1;
}

quint32 openForReading(const QString &path, QFile &file)
{
    const QFileInfo info(path);
    if (!info.exists())
        return info.absoluteDir().exists() ? err::FileNotFound : err::PathNotFound;
    // Pipes and devices have no place in a folder's listing here; a folder is refused.
    if (!info.isFile())
        return err::AccessDenied;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? 0 : err::AccessDenied;
}

bool isSafeNameHere(QStringView name)
{
    return isSafeWindowsName(name);
}

bool syncToDisk(QFileDevice &file)
{
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
}

void adviseSequential(int) {}

void startWriteback(int, qint64, qint64) {}

} // namespace ftplib::localfile
