/*
 * Blocking and non-blocking TCP helpers on Winsock, IPv4 only, for tests that play both ends of a
 * connection on one machine. listenOn() and answers() make sockets themselves and start Winsock
 * first; the other calls work on a socket that already exists. Failure comes back as kNone, -1 or
 * false, and the Now variants report a call that would have to wait as kWouldBlock.
 */
#include "loopbacksocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace loopback {

namespace {

// call_once keeps this to one WSAStartup even when a test and its server thread arrive together.
void startOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

sockaddr_in loopbackAddress(quint16 port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

} // namespace

// The port passed in is ignored: zero makes bind pick a free one, which listenOn() writes back.
Socket listen(quint16 &port)
{
    port = 0;
    return listenOn("127.0.0.1", port);
}

Socket listenOn(const char *address, quint16 &port)
{
    startOnce();
    sockaddr_in a = loopbackAddress(port);
    // Checked before the socket exists, so a malformed address leaves nothing to close.
    if (inet_pton(AF_INET, address, &a.sin_addr) != 1)
        return kNone;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return kNone;
    // Windows' SO_REUSEADDR would share a port in use; the exclusive kind is what POSIX's is.
    const BOOL one = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one),
               sizeof(one));
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || ::listen(s, 16) != 0) {
        closesocket(s);
        return kNone;
    }
    int len = sizeof(a);
    // Reads the port back, since bind chose it if zero was asked for.
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    return Socket(s);
}

bool waitReadable(Socket s, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(SOCKET(s), &set);
    // 1500 ms becomes 1 s and 500000 µs.
    timeval tv {ms / 1000, (ms % 1000) * 1000};
    return ::select(0, &set, nullptr, nullptr, &tv) > 0;
}

Socket acceptWithin(Socket listener, int ms)
{
    if (listener == kNone || !waitReadable(listener, ms))
        return kNone;
    const SOCKET s = ::accept(SOCKET(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? kNone : Socket(s);
}

qint64 receive(Socket s, char *buffer, qint64 capacity)
{
    const int n = ::recv(SOCKET(s), buffer, int(capacity), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

void sendAll(Socket s, QByteArrayView bytes)
{
    qsizetype done = 0;
    // send may take only part of the bytes, so the loop goes on from there; an error ends it
    // silently.
    while (s != kNone && done < bytes.size()) {
        const int n = ::send(SOCKET(s), bytes.data() + done, int(bytes.size() - done), 0);
        if (n <= 0)
            return;
        done += n;
    }
}

void close(Socket &s, bool reset)
{
    if (s == kNone)
        return;
    if (reset) {
        // Linger on with zero seconds makes closesocket abort the connection with a reset.
        const linger l {1, 0};
        setsockopt(SOCKET(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l), sizeof(l));
    }
    closesocket(SOCKET(s));
    s = kNone;
}

bool answers(quint16 port)
{
    startOnce();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopbackAddress(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof(a)) == 0;
    closesocket(s);
    return ok;
}

void setNonBlocking(Socket s)
{
    u_long on = 1;
    ioctlsocket(SOCKET(s), FIONBIO, &on);
}

Socket acceptNow(Socket listener)
{
    const SOCKET s = ::accept(SOCKET(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return kNone;
    setNonBlocking(Socket(s));
    return Socket(s);
}

qint64 receiveNow(Socket s, char *buffer, qint64 capacity)
{
    const int n = ::recv(SOCKET(s), buffer, int(capacity), 0);
    if (n != SOCKET_ERROR)
        return n;
    // The error code is per thread and must be read before another Winsock call replaces it.
    return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
}

qint64 sendNow(Socket s, QByteArrayView bytes)
{
    const int n = ::send(SOCKET(s), bytes.data(), int(bytes.size()), 0);
    if (n != SOCKET_ERROR)
        return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
}

} // namespace loopback
