#include "socket_native.h"

#include "socketerror.h"

#include <mutex>

#include <winsock2.h>

namespace sockets::native {

void startOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

NativeSocket openNonBlocking(const Address &address)
{
    const auto *sa = reinterpret_cast<const sockaddr *>(address.storage);
    const SOCKET s = ::socket(sa->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return kInvalidSocket;
    u_long on = 1;
    if (ioctlsocket(s, FIONBIO, &on) != 0) {
        closesocket(s);
        return kInvalidSocket;
    }
    return NativeSocket(s);
}

void close(NativeSocket s)
{
    closesocket(SOCKET(s));
}

void setNoDelay(NativeSocket s)
{
    BOOL one = TRUE;
    setsockopt(SOCKET(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one),
               sizeof(one));
}

bool peerAddress(NativeSocket s, Address &out)
{
    int len = sizeof(out.storage);
    if (getpeername(SOCKET(s), reinterpret_cast<sockaddr *>(out.storage), &len) != 0)
        return false;
    out.length = len;
    return true;
}

int lastError()
{
    return WSAGetLastError();
}

bool isPending(int error)
{
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

bool isWouldBlock(int error)
{
    return error == WSAEWOULDBLOCK;
}

bool isInterrupted(int error)
{
    return error == WSAEINTR;
}

quint32 toLibraryError(int error)
{
    switch (error) {
    case WSAECONNREFUSED:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAEADDRNOTAVAIL:
        return err::CannotConnect;
    case WSAETIMEDOUT:
        return err::Timeout;
    case WSAECONNRESET:
    case WSAENETRESET:
        return err::ConnectionReset;
    default:
        return err::ConnectionAborted;
    }
}

int startConnect(NativeSocket s, const Address &address)
{
    const auto *sa = reinterpret_cast<const sockaddr *>(address.storage);
    return ::connect(SOCKET(s), sa, address.length) == 0 ? 0 : WSAGetLastError();
}

int connectOutcome(NativeSocket s)
{
    int soError = 0;
    int len = sizeof(soError);
    if (getsockopt(SOCKET(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&soError), &len) != 0)
        return WSAGetLastError();
    return soError;
}

qint64 send(NativeSocket s, const char *data, int size)
{
    const int n = ::send(SOCKET(s), data, size, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

qint64 receive(NativeSocket s, char *buffer, int capacity)
{
    const int n = ::recv(SOCKET(s), buffer, capacity, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int wait(NativeSocket s, Ready what, int timeoutMs)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(SOCKET(s), &set);
    // A refused connect shows in the exception set only.
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(SOCKET(s), &failed);
    timeval tv {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int r
        = ::select(0, what == Ready::Read ? &set : nullptr, what == Ready::Write ? &set : nullptr,
                   what == Ready::Write ? &failed : nullptr, timeoutMs < 0 ? nullptr : &tv);
    return r == SOCKET_ERROR ? -1 : r;
}

int waitReadable(NativeSocket a, NativeSocket b, int timeoutMs)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(SOCKET(a), &set);
    FD_SET(SOCKET(b), &set);
    timeval tv {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int r = ::select(0, &set, nullptr, nullptr, timeoutMs < 0 ? nullptr : &tv);
    if (r == SOCKET_ERROR)
        return -1;
    if (r == 0)
        return 0;
    return FD_ISSET(SOCKET(a), &set) ? 1 : 2;
}

void shutdownSend(NativeSocket s)
{
    ::shutdown(SOCKET(s), SD_SEND);
}

void setHardClose(NativeSocket s)
{
    linger hard {};
    hard.l_onoff = 1;
    hard.l_linger = 0;
    setsockopt(SOCKET(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&hard),
               sizeof(hard));
}

} // namespace sockets::native
