/*
 * Reads the PC's folders and drives through the Win32 find calls and Qt's file classes. Paths are
 * kept with "/" and turned to backslashes just for the search pattern. Drives are named by a
 * lower-case letter and colon, without a slash, and both drives and driveOf produce that form so
 * that their results can be compared as text.
 */
#include "ftp/pcfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <windows.h>

namespace pcfiles {

bool read(const QString &folder, Folder &out)
{
    // A root already ends in a slash: "c:/" gives "c:\*", and "c:/temp" gives "c:\temp\*".
    const QString pattern = QDir::toNativeSeparators(
        folder.endsWith(u'/') ? folder + u'*' : folder + QStringLiteral("/*"));
    WIN32_FIND_DATAW data;
    // The basic information and large fetches: the folder's own records, nothing per entry.
    const HANDLE find
        = FindFirstFileExW(reinterpret_cast<const wchar_t *>(pattern.utf16()), FindExInfoBasic,
                           &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    // A drive root has no "." entry, so an empty one finds no file at all; that is a successful
    // read of nothing. A folder that does not exist gives another error and so false.
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const QString name = QString::fromWCharArray(data.cFileName);
        if (name == u"." || name == u"..")
            continue;
        // The directory test comes first, so links to folders, which carry this attribute too, are
        // listed as folders.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            out.folders.append(name);
        else if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE))
            out.files.append(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

bool isListable(const QString &folder)
{
    const QFileInfo info(folder);
    return info.isDir() && QDir(folder).isReadable();
}

bool isRegularFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

QString absoluteFolder(const QString &path)
{
    QString p = QDir::fromNativeSeparators(path);
    // Windows takes a bare "c:" as the current folder of that drive, so the slash is added before
    // the path is made absolute.
    if (p.size() == 2 && p[1] == u':')
        p += u'/';
    return QDir::cleanPath(QFileInfo(p).absoluteFilePath());
}

QString currentFolder()
{
    return QDir::currentPath();
}

QStringList drives()
{
    QStringList drives;
    // QDir gives "C:/"; the first two characters in lower case make it "c:".
    for (const QFileInfo &d : QDir::drives())
        drives.append(d.path().left(2).toLower());
    return drives;
}

QString driveCaption(const QString &drive)
{
    // The slash asks for the drive's root. A volume labelled SYSTEM shows as "c: [SYSTEM]";
    // without a label the drive stands alone.
    const QString label = QStorageInfo(drive + u'/').name();
    return label.isEmpty() ? drive : drive + QStringLiteral(" [") + label + u']';
}

bool sameDrive(const QString &a, const QString &b)
{
    // By letter, as "c:", "C:\" and "c: [SYSTEM]" all name the same drive.
    return a.left(1).compare(b.left(1), Qt::CaseInsensitive) == 0;
}

QString fallbackDrive()
{
    return QStringLiteral("c:");
}

QString driveOf(const QString &folder)
{
    const QString p = QDir::fromNativeSeparators(folder);
    // "C:\Temp" gives "c:". A path without a letter, such as a network share, is named by the root
    // of its volume.
    if (p.size() >= 2 && p[1] == u':')
        return p.left(2).toLower();
    return QStorageInfo(p).rootPath();
}

} // namespace pcfiles
