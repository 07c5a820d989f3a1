/*
 * Does the folder, path and temporary-file work on Windows, reading entries through QFileInfo and
 * making changes through Win32 calls. TempFile keeps its HANDLE as an integer, with -1 for none,
 * and moves from create through write to replace. Until the move onto the target succeeds the path
 * stays set, which lets discard() delete the temporary file.
 */
#include "pctree.h"

#include "ftplib.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <windows.h>

namespace ftplib::pctree {

namespace {

// A path that does not exist keeps the defaults: Missing, with size and time -1. QFileInfo follows
// links here, so a link to a file reports that file's size.
Entry entryOf(const QFileInfo &info)
{
    Entry e;
    if (!info.exists())
        return e;
    e.kind = info.isFile() ? Kind::File : info.isDir() ? Kind::Folder : Kind::Other;
    e.size = e.kind == Kind::File ? info.size() : -1;
    e.modified = info.lastModified().toSecsSinceEpoch();
    return e;
}

std::wstring nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

quint32 lastErrorCode()
{
    switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return err::PathNotFound;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return err::DiskFull;
    default:
        return err::AccessDenied;
    }
}

} // namespace

quint32 list(const QString &folder, std::vector<Entry> &out)
{
    const QDir dir(folder);
    if (!dir.exists())
        return err::PathNotFound;
    const QFileInfoList infos
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : infos) {
        Entry e = entryOf(info);
        // Folder links and dangling links both become Other; only a link to a file keeps its kind.
        if (info.isSymLink() && e.kind != Kind::File)
            e.kind = Kind::Other;
        e.name = info.fileName();
        out.push_back(std::move(e));
    }
    return 0;
}

Entry stat(const QString &path)
{
    return entryOf(QFileInfo(path));
}

quint32 makeFolder(const QString &path)
{
    if (::CreateDirectoryW(nativePath(path).c_str(), nullptr))
        return 0;
    // Read before stat(), which may replace the thread's last error. A folder already there turns
    // any failure into success.
    const quint32 e = lastErrorCode();
    return stat(path).kind == Kind::Folder ? 0 : e;
}

quint32 remove(const QString &path)
{
    return ::DeleteFileW(nativePath(path).c_str()) ? 0 : lastErrorCode();
}

TempFile::~TempFile()
{
    discard();
}

quint32 TempFile::create(const QString &folder)
{
    discard();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = folder
            + QStringLiteral("/~tavisk-%1.tmp")
                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        // CREATE_NEW fails when the name exists, so no existing file is overwritten. Share mode 0
        // keeps others from opening the file while this handle is open.
        const HANDLE h = ::CreateFileW(nativePath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_handle = reinterpret_cast<qintptr>(h);
            m_path = path;
            m_size = 0;
            return 0;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            return lastErrorCode();
    }
    return err::AccessDenied;
}

bool TempFile::isOpen() const
{
    return m_handle != -1;
}

quint32 TempFile::write(const char *data, qint64 size)
{
    const auto h = reinterpret_cast<HANDLE>(m_handle);
    while (size > 0) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so one call gets at most 1 GiB: a 2.5 GiB block goes out
        // as 1, 1 and 0.5 GiB if each call writes all it is given.
        const DWORD chunk = DWORD(qMin<qint64>(size, 1 << 30));
        if (!::WriteFile(h, data, chunk, &written, nullptr))
            return lastErrorCode() == err::DiskFull ? err::DiskFull : err::WriteFault;
        data += written;
        size -= written;
        m_size += written;
    }
    return 0;
}

quint32 TempFile::truncate()
{
    const auto h = reinterpret_cast<HANDLE>(m_handle);
    LARGE_INTEGER zero {};
    // SetEndOfFile cuts at the current position, so the pointer must go to the start first. Later
    // writes then begin at offset 0 too.
    if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h))
        return err::WriteFault;
    m_size = 0;
    return 0;
}

quint32 TempFile::replace(const QString &target, bool sync)
{
    const auto h = reinterpret_cast<HANDLE>(m_handle);
    // A failed flush returns with the handle open and the path set, leaving the file for discard()
    // to remove.
    if (sync && !::FlushFileBuffers(h))
        return err::WriteFault;
    ::CloseHandle(h);
    m_handle = -1;
    // The handle must be closed by now: it was opened without sharing, which would block the move.
    // Write-through makes the call wait until the move is done on disk.
    if (!::MoveFileExW(nativePath(m_path).c_str(), nativePath(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Taken before discard(), whose calls can change the last error.
        const quint32 e = lastErrorCode();
        discard();
        return e;
    }
    m_path.clear();
    return 0;
}

void TempFile::discard()
{
    if (m_handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = -1;
    if (!m_path.isEmpty())
        ::DeleteFileW(nativePath(m_path).c_str());
    m_path.clear();
    m_size = 0;
}

} // namespace ftplib::pctree
