#pragma once

#include <QString>
#include <QStringList>

// The PC's file system as the PC lists and copies see it. Names and paths are lossless: on
// systems whose names are bytes, a byte that is not UTF-8 is held as the escape of
// ftplib::names and goes back to the system as that byte. Paths use "/".
namespace pcfiles {

struct Folder {
    QStringList folders; // folders, and links to folders
    QStringList files; // regular files, and links to them; no pipes, sockets or devices
};

// Reads a folder once, from what the folder itself says of each entry (a look at the entry
// itself only for links and file systems that do not say). False when it cannot be read.
bool read(const QString &folder, Folder &out);
// A folder that exists and can be read.
bool isListable(const QString &folder);
// A regular file (or a link to one): the only kind a copy may read or replace.
bool isRegularFile(const QString &path);
bool exists(const QString &path);

// Absolute and cleaned, with "/"; on Windows a bare drive ("c:") means its root.
QString absoluteFolder(const QString &path);
QString currentFolder();

// The drives: letters ("c:") on Windows; elsewhere the root "/" and the mount points of real
// devices.
QStringList drives();
QString driveCaption(const QString &drive);
bool sameDrive(const QString &a, const QString &b);
QString fallbackDrive();
QString driveOf(const QString &folder);

} // namespace pcfiles
