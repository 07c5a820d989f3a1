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
// Listens on address (one of 127.0.0.0/8) and port, or a free port when port is 0; kNone on
// failure.
Socket listenOn(const char *address, quint16 &port);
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

// For servers that wait in an event loop (a QSocketNotifier on the socket): calls that never
// wait, and say so.
inline constexpr qint64 kWouldBlock = -2;
void setNonBlocking(Socket s);
// kNone when no connection is waiting; the one returned never blocks either.
Socket acceptNow(Socket listener);
// Bytes read (> 0), 0 at the end, kWouldBlock, or -1 on failure (a reset among them).
qint64 receiveNow(Socket s, char *buffer, qint64 capacity);
// Bytes sent, kWouldBlock, or -1 on failure.
qint64 sendNow(Socket s, QByteArrayView bytes);

} // namespace loopback
