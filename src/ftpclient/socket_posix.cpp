/*
 * Wraps the POSIX socket calls behind functions that pass raw errno values, which the predicates
 * and toLibraryError() then interpret. A connection goes from resolve() to openNonBlocking() and
 * startConnect(); when that reports a pending connect, wait() for writing comes next, and
 * connectOutcome() then tells how it ended. Sockets are non-blocking, so send and receive can also
 * fail merely because nothing can move yet.
 */
#include "socket_native.h"

#include "ftplib.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ftplib::net::native {

// POSIX sockets need no process-wide start-up, so there is nothing to do.
void startOnce() {}

// The family already in the storage decides which port field is written, in network byte order.
// Other families are left unchanged.
void setPort(Address &address, quint16 port)
{
    auto *sa = reinterpret_cast<sockaddr *>(address.storage);
    if (sa->sa_family == AF_INET)
        reinterpret_cast<sockaddr_in *>(address.storage)->sin_port = htons(port);
    else if (sa->sa_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(address.storage)->sin6_port = htons(port);
}

bool resolve(const QByteArray &host, quint16 port, std::vector<Address> &out)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *list = nullptr;
    // No service name is passed, so the results carry no useful port; setPort() fills it in on
    // each copy. Results are appended to out, without clearing it.
    if (getaddrinfo(host.constData(), nullptr, &hints, &list) != 0 || !list)
        return false;
    for (addrinfo *ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(Address::storage))
            continue;
        Address a;
        std::memcpy(a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = int(ai->ai_addrlen);
        setPort(a, port);
        out.push_back(a);
    }
    freeaddrinfo(list);
    return true;
}

NativeSocket openNonBlocking(const Address &address)
{
    const auto *sa = reinterpret_cast<const sockaddr *>(address.storage);
    const int s = ::socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0)
        return kInvalidSocket;
    // select() cannot watch a descriptor at or above FD_SETSIZE.
    const int flags = fcntl(s, F_GETFL, 0);
    // A socket refused here is closed before returning, so the caller never owns a half-prepared
    // one.
    if (s >= FD_SETSIZE || flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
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

// Must be read right after the failing call, before another call can overwrite errno.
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
    // On a non-blocking socket EINPROGRESS is the usual result and means the connect is still
    // running; 0 means it finished at once.
    return ::connect(int(s), sa, socklen_t(address.length)) == 0 ? 0 : errno;
}

int connectOutcome(NativeSocket s)
{
    // SO_ERROR holds the result of the finished connect, 0 for success. Reading it clears it, so a
    // second call would not give the same error again.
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
    // Returns 0 when the peer has closed its side in order, and -1 with errno set on failure.
    return ::recv(int(s), buffer, size_t(capacity), 0);
}

int wait(NativeSocket s, Ready what, int timeoutMs)
{
    // poll, not select: select cannot hold a descriptor numbered FD_SETSIZE or above, and here
    // poll reports a refused connect as well (as POLLERR, which counts as ready).
    pollfd p {};
    p.fd = int(s);
    p.events = what == Ready::Read ? POLLIN : POLLOUT;
    // Above 0 means ready, 0 means the time ran out, and -1 leaves the reason in errno, EINTR
    // included. A negative timeout waits without limit.
    return ::poll(&p, 1, timeoutMs);
}

void setHardClose(NativeSocket s)
{
    // Lingering for zero seconds makes close drop unsent data and reset the connection instead of
    // ending it in order.
    linger hard {};
    hard.l_onoff = 1;
    hard.l_linger = 0;
    setsockopt(int(s), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
}

} // namespace ftplib::net::native
