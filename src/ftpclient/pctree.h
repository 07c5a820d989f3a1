#pragma once

#include <QString>

#include <vector>

// The PC side of a copy job: folders read and made, and files written under a temporary name
// that replaces the target whole, all by the exact names the system holds (the escapes of
// ftplib::names stand for bytes that are not UTF-8). Errors are ftplib::err codes.
namespace ftplib::pctree {

enum class Kind { Missing, File, Folder, Other };

struct Entry {
    QString name;
    Kind kind = Kind::Missing;
    qint64 size = -1;
    qint64 modified = -1; // seconds since 1970, UTC
};

// The entries of a folder, "." and ".." left out. A link counts as what it points at, but a link
// to a folder as Other: a tree with a loop in it would never end.
quint32 list(const QString &folder, std::vector<Entry> &out);
// What a path names, following a link.
Entry stat(const QString &path);
// Makes the folder; one that is there already is fine.
quint32 makeFolder(const QString &path);
quint32 remove(const QString &path);

// A file of a name of its own beside a target. Destroying it before replace() removes it.
class TempFile
{
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    quint32 create(const QString &folder);
    bool isOpen() const;
    QString path() const { return m_path; }
    quint32 write(const char *data, qint64 size);
    qint64 size() const { return m_size; }
    // Back to empty, for a copy that starts again.
    quint32 truncate();
    // On disk, then under the target's name in its place.
    quint32 replace(const QString &target, bool sync);
    void discard();

private:
    QString m_path;
    qint64 m_size = 0;
    qintptr m_handle = -1;
};

} // namespace ftplib::pctree
