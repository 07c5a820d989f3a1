#pragma once

#include <QFile>
#include <QString>

#include <memory>

class QFileDevice;

// What transfers ask of the local file system beyond Qt's files.
namespace ftplib::localfile {

// Opens a local file to send, by the exact name the path holds (its escaped bytes included).
// Only a regular file opens, and opening never waits: a pipe, a socket or a device is refused
// at once rather than read until something writes into it, or for ever. 0, or the error code.
quint32 openForReading(const QString &path, QFile &file);

// A new file that takes the place of a download's target only by commit(); until then the target
// stays as it was, and a new file that is not committed goes. Paths are taken by the exact name
// they hold, escaped bytes included, as the PC lists give them.
class Replacement
{
public:
    Replacement();
    ~Replacement();
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    // 0, or why not. Only a regular file is replaced, or a missing one made: a target that, after
    // following links, is a device, pipe, socket or folder, or a link to nothing, is refused
    // (err::AccessDenied), as is any existing target with failIfExists (err::FileExists).
    quint32 open(const QString &path, bool failIfExists);
    // 0, err::DiskFull or err::WriteFault.
    quint32 write(const char *data, qint64 size);
    // On disk, then in the target's place: 0, err::DiskFull, err::WriteFault or err::AccessDenied.
    quint32 commit();
    // For writeback hints; -1 where there is none.
    int descriptor() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

// What this system adds to the checks of isSafeLocalName.
bool isSafeNameHere(QStringView name);

// Writes the file through to the disk; false when the system says it could not.
bool syncToDisk(QFileDevice &file);

// The file is about to be read from start to end.
void adviseSequential(int fd);

// Starts writing the range to the disk without waiting for it; nothing where the system cannot.
void startWriteback(int fd, qint64 offset, qint64 length);

} // namespace ftplib::localfile
