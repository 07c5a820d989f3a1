#pragma once

#include "ftplib.h"

// Transfers: RETR into a temporary file that replaces the target once whole, and STOR from a
// local file, with line ends converted in ASCII mode. 0, or the error.
namespace ftplib::detail {

quint32 download(HINTERNET connection, const QString &remoteFile, const QString &localPath,
                 bool failIfExists, quint32 flags);
quint32 upload(HINTERNET connection, const QString &localPath, const QString &remoteFile,
               quint32 flags);

} // namespace ftplib::detail
