#include "socket_native.h"

#include "socketerror.h"

#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sockets::native {

void startOnce() {}

NativeSocket openNonBlocking(const Address &address)
{
    const auto *sa = reinterpret_cast<const sockaddr *>(address.storage);
    const int s = ::socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0)
        return kInvalidSocket;
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(s);
        return kInvalidSocket;
    }
    return s;
}

void close(NativeSocket s)
{
    ::close(int(s));
}

void setNoDelay(NativeSocket s)
{
    int one = 1;
    setsockopt(int(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

bool peerAddress(NativeSocket s, Address &out)
{
    socklen_t len = sizeof(out.storage);
    if (getpeername(int(s), reinterpret_cast<sockaddr *>(out.storage), &len) != 0)
        return false;
    out.length = int(len);
    return true;
}

int lastError()
{
    return errno;
}

bool isPending(int error)
{
    return error == EINPROGRESS;
}

bool isWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool isInterrupted(int error)
{
    return error == EINTR;
}

quint32 toLibraryError(int error)
{
    switch (error) {
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EADDRNOTAVAIL:
        return err::CannotConnect;
    case ETIMEDOUT:
        return err::Timeout;
    case ECONNRESET:
    case ENETRESET:
        return err::ConnectionReset;
    default:
        return err::ConnectionAborted;
    }
}

int startConnect(NativeSocket s, const Address &address)
{
    const auto *sa = reinterpret_cast<const sockaddr *>(address.storage);
    return ::connect(int(s), sa, socklen_t(address.length)) == 0 ? 0 : errno;
}

int connectOutcome(NativeSocket s)
{
    int soError = 0;
    socklen_t len = sizeof(soError);
    if (getsockopt(int(s), SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
        return errno;
    return soError;
}

qint64 send(NativeSocket s, const char *data, int size)
{
    // A closed peer is an error code, not a signal.
    return ::send(int(s), data, size_t(size), MSG_NOSIGNAL);
}

qint64 receive(NativeSocket s, char *buffer, int capacity)
{
    return ::recv(int(s), buffer, size_t(capacity), 0);
}

int wait(NativeSocket s, Ready what, int timeoutMs)
{
    // poll, not select: select cannot hold a descriptor numbered FD_SETSIZE or above, and here
    // poll reports a refused connect as well (as POLLERR, which counts as ready).
    pollfd p {};
    p.fd = int(s);
    p.events = what == Ready::Read ? POLLIN : POLLOUT;
    return ::poll(&p, 1, timeoutMs);
}

int waitReadable(NativeSocket a, NativeSocket b, int timeoutMs)
{
    pollfd p[2] {};
    p[0].fd = int(a);
    p[1].fd = int(b);
    p[0].events = p[1].events = POLLIN;
    const int r = ::poll(p, 2, timeoutMs);
    if (r <= 0)
        return r;
    return p[0].revents ? 1 : 2;
}

void shutdownSend(NativeSocket s)
{
    ::shutdown(int(s), SHUT_WR);
}

void setHardClose(NativeSocket s)
{
    linger hard {};
    hard.l_onoff = 1;
    hard.l_linger = 0;
    setsockopt(int(s), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
}

} // namespace sockets::native
