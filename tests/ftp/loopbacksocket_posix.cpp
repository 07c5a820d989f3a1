/*
 * Implements the loopback calls over BSD sockets, widening descriptors to Socket and turning
 * failed opens and accepts into kNone. One set of calls waits, with poll bounding the wait for a
 * connection; the set ending in Now is for non-blocking sockets and tells "nothing yet" apart from
 * failure.
 */
#include "loopbacksocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopback {

namespace {

sockaddr_in loopbackAddress(quint16 port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

} // namespace

Socket listen(quint16 &port)
{
    // Drops whatever the caller passed, so that the kernel picks the port.
    port = 0;
    return listenOn("127.0.0.1", port);
}

Socket listenOn(const char *address, quint16 &port)
{
    sockaddr_in a = loopbackAddress(port);
    if (inet_pton(AF_INET, address, &a.sin_addr) != 1)
        return kNone;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return kNone;
    const int one = 1;
    // Lets a fixed port be bound again while old connections to it linger in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || ::listen(s, 16) != 0) {
        ::close(s);
        return kNone;
    }
    // Reads back the bound port: 0 going in comes out as the number the kernel chose.
    socklen_t len = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

bool waitReadable(Socket s, int ms)
{
    pollfd p {int(s), POLLIN, 0};
    // A hang-up or error also counts as readable, and the next read reports it; a timeout gives 0,
    // hence false.
    return ::poll(&p, 1, ms) > 0;
}

Socket acceptWithin(Socket listener, int ms)
{
    if (listener == kNone || !waitReadable(listener, ms))
        return kNone;
    const int s = ::accept(int(listener), nullptr, nullptr);
    return s < 0 ? kNone : s;
}

qint64 receive(Socket s, char *buffer, qint64 capacity)
{
    return ::recv(int(s), buffer, size_t(capacity), 0);
}

void sendAll(Socket s, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (s != kNone && done < bytes.size()) {
        // One send may take only part of the bytes, so the loop goes on from there. MSG_NOSIGNAL
        // turns a closed peer into an error instead of a SIGPIPE that would end the process.
        const auto n
            = ::send(int(s), bytes.data() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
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
        // Lingering for zero seconds makes close drop unsent data and send RST.
        const linger l {1, 0};
        setsockopt(int(s), SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    }
    ::close(int(s));
    s = kNone;
}

bool answers(quint16 port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopbackAddress(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof(a)) == 0;
    ::close(s);
    return ok;
}

void setNonBlocking(Socket s)
{
    const int flags = fcntl(int(s), F_GETFL, 0);
    if (flags >= 0)
        fcntl(int(s), F_SETFL, flags | O_NONBLOCK);
}

Socket acceptNow(Socket listener)
{
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for here.
    const int s = ::accept4(int(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return s < 0 ? kNone : s;
}

qint64 receiveNow(Socket s, char *buffer, qint64 capacity)
{
    for (;;) {
        const auto n = ::recv(int(s), buffer, size_t(capacity), 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
    }
}

qint64 sendNow(Socket s, QByteArrayView bytes)
{
    for (;;) {
        const auto n = ::send(int(s), bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
        // The count may be less than asked; sending the rest is left to the caller.
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
    }
}

} // namespace loopback
