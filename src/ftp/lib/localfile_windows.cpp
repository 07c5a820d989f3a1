#include "localfile.h"

#include "ftplib.h"

#include <QDir>
#include <QFileInfo>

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

} // namespace ftplib::localfile

namespace ftplib::localfile {

bool isSafeNameHere(QStringView name)
{
    return isSafeWindowsName(name);
}

} // namespace ftplib::localfile
