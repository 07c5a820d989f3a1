#pragma once

#include "control.h"

// Transfers: RETR into a temporary file that replaces the target once whole, and STOR from a
// local file, with line ends converted in ASCII mode. 0, or the error.
namespace ftplib::detail {

// The size SIZE gives for name (as the command carries it), or -1 when the server will not say;
// 0 unless the connection failed.
quint32 askSize(Connection &c, const QByteArray &name, qint64 &size);

quint32 download(HINTERNET connection, const QString &remoteFile, const QString &localPath,
                 bool failIfExists, quint32 flags);
quint32 upload(HINTERNET connection, const QString &localPath, const QString &remoteFile,
               quint32 flags);

} // namespace ftplib::detail
