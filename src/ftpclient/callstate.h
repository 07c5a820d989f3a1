#pragma once

#include "ftplib.h"

// What the calls of one thread share: the last error and reply that GetLastError and
// InternetGetLastResponseInfo read, and the progress the calls report into.
namespace ftplib::detail {

bool fail(quint32 code);
HINTERNET failNull(quint32 code);
bool succeed();
void setLastReply(quint32 code, const QString &text);

// The progress of this thread's calls, or null.
Progress *threadProgress();
bool cancelRequested();
void touched();
void moved(qint64 bytes);

} // namespace ftplib::detail
