#pragma once

#include <QByteArrayView>

#include <cstdint>

// Plain TCP on 127.0.0.1 for the test servers, over BSD sockets or Winsock
// (loopbacksocket_posix.cpp, loopbacksocket_windows.cpp). -1 is no socket.
namespace loopback {

using Socket = std::intptr_t;
inline constexpr Socket kNone = -1;

// Listens on a free port of 127.0.0.1; kNone on failure.
Socket listen(quint16 &port);
// Waits at most ms for a connection.
Socket acceptWithin(Socket listener, int ms);
bool waitReadable(Socket s, int ms);
// Bytes read, 0 at the end, -1 on failure.
qint64 receive(Socket s, char *buffer, qint64 capacity);
void sendAll(Socket s, QByteArrayView bytes);
// reset: RST instead of FIN.
void close(Socket &s, bool reset = false);
// Whether something listens on the port.
bool answers(quint16 port);

} // namespace loopback
