#pragma once

#include <QtGlobal>

// What a socket call reports when it fails. The numbers are the platform internet library's, so
// a client that speaks those codes (the FTP client) hands them on unchanged.
// clang-format off
namespace sockets::err {
inline constexpr quint32 Success            = 0;
inline constexpr quint32 Timeout            = 12002; // connect, send or read past its time limit
inline constexpr quint32 NameNotResolved    = 12007; // the host name does not resolve
inline constexpr quint32 OperationCancelled = 12017; // the thread's cancel flag was set
inline constexpr quint32 CannotConnect      = 12029; // TCP connect refused or unreachable
inline constexpr quint32 ConnectionAborted  = 12030; // the peer closed, or the socket is not open
inline constexpr quint32 ConnectionReset    = 12031; // the peer reset the connection
} // namespace sockets::err
// clang-format on
