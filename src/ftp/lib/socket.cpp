/*
 * Runs TCP connections on non-blocking sockets while giving callers blocking calls with timeouts.
 * Platform differences are reduced to a few helpers and constants, and system errors to the
 * library's own codes, with 0 for success. Sending and receiving try the system call first and go
 * to waitFor only when it would block; connecting waits there too. That shared wait applies the
 * deadline and polls the calling thread's cancel flag, so a cancellation is noticed only while
 * waiting. A descriptor is stored only once its connection stands.
 */
#include "socket.h"

#include "ftplib.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ftplib::net {

namespace {

#ifdef _WIN32
using PollFd = WSAPOLLFD;
int lastSocketError()
{
    return WSAGetLastError();
}
int pollOne(PollFd *p, int ms)
{
    return WSAPoll(p, 1, ms);
}
void closeNative(NativeSocket s)
{
    closesocket(SOCKET(s));
}
constexpr int kWouldBlock = WSAEWOULDBLOCK;
// Winsock reports a non-blocking connect under way with the same code as any call that would
// block.
constexpr int kInProgress = WSAEWOULDBLOCK;
constexpr int kInterrupted = WSAEINTR;
constexpr int kSendFlags = 0;

// Winsock must be started before any other socket call, name look-up included, so both connect
// paths come here first; call_once lets threads race to it.
void ensureStarted()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

bool setNonBlocking(NativeSocket s, bool on)
{
    u_long mode = on ? 1 : 0;
    return ioctlsocket(SOCKET(s), FIONBIO, &mode) == 0;
}

quint32 mapError(int e)
{
    switch (e) {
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
    // Any code not listed counts as an aborted connection, also when it comes from a connect.
    default:
        return err::ConnectionAborted;
    }
}
#else
using PollFd = pollfd;
int lastSocketError()
{
    return errno;
}
int pollOne(PollFd *p, int ms)
{
    return ::poll(p, 1, ms);
}
void closeNative(NativeSocket s)
{
    ::close(s);
}
constexpr int kWouldBlock = EAGAIN;
constexpr int kInProgress = EINPROGRESS;
constexpr int kInterrupted = EINTR;
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL; // a closed peer is an error code, not a signal
#else
constexpr int kSendFlags = 0;
#endif

void ensureStarted() {}

bool setNonBlocking(NativeSocket s, bool on)
{
    const int flags = fcntl(s, F_GETFL, 0);
    // Only the O_NONBLOCK bit changes; the descriptor's other status flags are written back as
    // read.
    return flags >= 0 && fcntl(s, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

quint32 mapError(int e)
{
    switch (e) {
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
#endif

// Per thread, so cancelling one thread's transfer leaves the others alone. Null means waits cannot
// be cancelled. The flag is not owned and must outlive its use here.
thread_local const std::atomic<bool> *t_cancel = nullptr;

int remaining(const QDeadlineTimer &deadline)
{
    const qint64 ms = deadline.remainingTime();
    // A negative time means a deadline that never expires, and poll takes -1 as no limit; an
    // expired one gives 0. Long times are capped to fit an int, and waitFor loops until the real
    // deadline.
    if (ms < 0)
        return -1;
    return int(qMin<qint64>(ms, 1 << 30));
}

// Waits until the socket is ready for `events`; 0 when ready, else the error code.
quint32 waitFor(NativeSocket s, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        int wait = remaining(deadline);
        if (t_cancel) {
            if (t_cancel->load())
                return err::OperationCancelled;
            // With a cancel flag, an endless or long wait is cut into slices of at most
            // kCancelCheckMs so that the flag is read again between them.
            if (wait < 0 || wait > kCancelCheckMs)
                wait = kCancelCheckMs;
        }
        PollFd p {};
        p.fd = decltype(p.fd)(s);
        p.events = events;
        const int r = pollOne(&p, wait);
        // Poll also returns above 0 for an error or hang-up; the caller's next socket call brings
        // out which it was.
        if (r > 0)
            return 0;
        if (r == 0) {
            // An empty poll may be just the end of a slice, so only the deadline itself decides on
            // a timeout.
            if (deadline.hasExpired())
                return err::Timeout;
            continue;
        }
        if (lastSocketError() != kInterrupted)
            return mapError(lastSocketError());
    }
}

} // namespace

void setThreadCancelFlag(const std::atomic<bool> *flag)
{
    t_cancel = flag;
}

const std::atomic<bool> *threadCancelFlag()
{
    return t_cancel;
}

void Address::setPort(quint16 port)
{
    auto *sa = reinterpret_cast<sockaddr *>(storage);
    // The port sits in a family-specific structure, in network byte order; an address of another
    // family is left unchanged.
    if (sa->sa_family == AF_INET)
        reinterpret_cast<sockaddr_in *>(storage)->sin_port = htons(port);
    else if (sa->sa_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(storage)->sin6_port = htons(port);
}

Socket::~Socket()
{
    close();
}

Socket::Socket(Socket &&other) noexcept
    : m_fd(std::exchange(other.m_fd, kInvalid))
{
}

Socket &Socket::operator=(Socket &&other) noexcept
{
    // Without this test, assigning a socket to itself would close its own connection.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, kInvalid);
    }
    return *this;
}

bool Socket::isOpen() const
{
    return m_fd != kInvalid;
}

void Socket::close()
{
    if (m_fd != kInvalid) {
        closeNative(m_fd);
        m_fd = kInvalid;
    }
}

void Socket::reset()
{
    if (m_fd == kInvalid)
        return;
    linger hard {};
    // Lingering for zero seconds makes the close drop unsent data and send a reset instead of the
    // usual orderly end.
    hard.l_onoff = 1;
    hard.l_linger = 0;
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&hard), sizeof(hard));
    close();
}

quint32 Socket::connectToHost(const QByteArray &host, quint16 port, int timeoutMs)
{
    ensureStarted();
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *list = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &list) != 0 || !list)
        return err::NameNotResolved;

    // One deadline covers all addresses and starts after the name look-up. With 10000 ms, a first
    // address refused after 3000 leaves 7000 for the second.
    const QDeadlineTimer deadline(timeoutMs);
    quint32 result = err::CannotConnect;
    for (addrinfo *ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(Address::storage))
            continue;
        Address a;
        std::memcpy(a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = int(ai->ai_addrlen);
        a.setPort(port);
        const int left = remaining(deadline);
        if (left < 0) {
            result = err::Timeout;
            break;
        }
        result = connectTo(a, left);
        // A refusal moves on to the next address; success, a timeout or a cancellation ends the
        // search. If all fail, the last error is returned.
        if (result == 0 || result == err::Timeout || result == err::OperationCancelled)
            break;
    }
    freeaddrinfo(list);
    return result;
}

quint32 Socket::connectTo(const Address &address, int timeoutMs)
{
    ensureStarted();
    // Any earlier connection is dropped first, so a failed connect leaves the socket closed.
    close();
    const auto *sa = reinterpret_cast<const sockaddr *>(address.storage);
    const NativeSocket s = NativeSocket(::socket(sa->sa_family, SOCK_STREAM, IPPROTO_TCP));
    if (s == kInvalid)
        return err::CannotConnect;
    if (!setNonBlocking(s, true)) {
        closeNative(s);
        return err::CannotConnect;
    }
    const QDeadlineTimer deadline(timeoutMs);
    if (::connect(s, sa, decltype(address.length)(address.length)) != 0) {
        const int e = lastSocketError();
        if (e != kInProgress && e != kWouldBlock) {
            closeNative(s);
            return mapError(e);
        }
        if (const quint32 w = waitFor(s, POLLOUT, deadline)) {
            closeNative(s);
            return w;
        }
        // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
        int soError = 0;
        socklen_t len = sizeof(soError);
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&soError), &len) != 0
            || soError != 0) {
            closeNative(s);
            return mapError(soError ? soError : lastSocketError());
        }
    }
    // Commands are small and answered one by one: no need to wait for more to send.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof(one));
    m_fd = s;
    return 0;
}

bool Socket::peerAddress(Address &out) const
{
    socklen_t len = sizeof(out.storage);
    if (getpeername(m_fd, reinterpret_cast<sockaddr *>(out.storage), &len) != 0)
        return false;
    out.length = int(len);
    return true;
}

// Returns 0 only when all bytes were handed to the system; after an error, some may already have
// gone out. The timeout restarts at each wait, so it limits a stall, not the whole transfer.
quint32 Socket::sendAll(const char *data, qint64 size, int timeoutMs)
{
    if (m_fd == kInvalid)
        return err::ConnectionAborted;
    while (size > 0) {
        // Keeps the length within an int: 3 GiB goes out in at least three calls.
        const int chunk = int(qMin<qint64>(size, 1 << 30));
        const auto n = ::send(m_fd, data, chunk, kSendFlags);
        if (n > 0) {
            data += n;
            size -= n;
            continue;
        }
        const int e = lastSocketError();
        if (e == kInterrupted)
            continue;
        if (e != kWouldBlock)
            return mapError(e);
        if (const quint32 w = waitFor(m_fd, POLLOUT, QDeadlineTimer(timeoutMs)))
            return w;
    }
    return 0;
}

// Returns as soon as some bytes arrive, possibly fewer than the capacity. 0 means the peer ended
// its side; -1 means failure, and only then is error set.
qint64 Socket::receive(char *buffer, qint64 capacity, int timeoutMs, quint32 &error)
{
    if (m_fd == kInvalid) {
        error = err::ConnectionAborted;
        return -1;
    }
    const int chunk = int(qMin<qint64>(capacity, 1 << 30));
    for (;;) {
        const auto n = ::recv(m_fd, buffer, chunk, 0);
        if (n >= 0)
            return n;
        const int e = lastSocketError();
        if (e == kInterrupted)
            continue;
        if (e != kWouldBlock) {
            error = mapError(e);
            return -1;
        }
        if (const quint32 w = waitFor(m_fd, POLLIN, QDeadlineTimer(timeoutMs))) {
            error = w;
            return -1;
        }
    }
}

} // namespace ftplib::net
