/*
 * Flushes through the Win32 handle behind the file's descriptor; the read-ahead and writeback
 * requests do nothing here.
 */
#include "localfile.h"

#include <QFileDevice>

#include <io.h>
#include <windows.h>

namespace ftplib::localfile {

bool syncToDisk(QFileDevice &file)
{
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
}

void adviseSequential(int) {}

void startWriteback(int, qint64, qint64) {}

} // namespace ftplib::localfile
