#include "localfile.h"

#include "ftplib.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>

#include <io.h>
#include <windows.h>

namespace ftplib::localfile {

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
