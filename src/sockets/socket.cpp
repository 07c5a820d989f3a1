/*
 * Carries TCP connections over non-blocking sockets, with one set of calls that wait up to a time
 * limit and another that returns at once. The waiting calls try the operation first and, when the
 * system would block, go through waitWithin, which watches both the deadline and the calling
 * thread's cancel flag. A Socket owns a single descriptor, and kInvalid marks it closed. System
 * errors are turned into library codes, with 0 for success. A caller that must not wait uses
 * startConnect, polls connectEnded, then asks finishConnect for the outcome.
 */
#include "socket.h"

#include "socket_native.h"
#include "socketerror.h"

#include TAVISK_SOCKET_SYSTEM

#include <QDeadlineTimer>

#include <cstring>
#include <utility>
#include <vector>

namespace sockets {

namespace {

// Null means waits on this thread cannot be cancelled. Each thread has its own pointer, so setting
// one leaves other threads' waits alone.
thread_local const std::atomic<bool> *t_cancel = nullptr;

// Negative means no limit, not an expired deadline, which gives 0. The cap of 1 << 30 ms, about 12
// days, keeps the value within int; waitWithin simply waits again if the deadline lies further
// off.
int remaining(const QDeadlineTimer &deadline)
{
    const qint64 ms = deadline.remainingTime();
    if (ms < 0)
        return -1;
    return int(qMin<qint64>(ms, 1 << 30));
}

// Runs waitOnce(ms) (> 0 ready, 0 timed out, < 0 failed with native::lastError() set) until it
// reports ready, the deadline passes or the thread's cancel flag is set, looking at the flag at
// least every kCancelCheckMs. 0 when ready, else the error code.
template <class WaitOnce>
quint32 waitWithin(const QDeadlineTimer &deadline, WaitOnce waitOnce)
{
    for (;;) {
        int wait = remaining(deadline);
        if (t_cancel) {
            // Looked at before each wait, so a flag already set wins even over a socket that is
            // ready.
            if (t_cancel->load())
                return err::OperationCancelled;
            if (wait < 0 || wait > kCancelCheckMs)
                wait = kCancelCheckMs;
        }
        const int r = waitOnce(wait);
        if (r > 0)
            return 0;
        if (r == 0) {
            // A wait cut short for the flag also returns 0, so only the deadline itself decides on
            // a timeout.
            if (deadline.hasExpired())
                return err::Timeout;
            continue;
        }
        const int e = native::lastError();
        // An interrupted wait goes round again with the time left worked out anew, so
        // interruptions do not lengthen the limit.
        if (!native::isInterrupted(e))
            return native::toLibraryError(e);
    }
}

// Waits until the socket is ready; 0 when ready, else the error code.
quint32 waitFor(NativeSocket s, native::Ready what, const QDeadlineTimer &deadline)
{
    return waitWithin(deadline, [&](int ms) { return native::wait(s, what, ms); });
}

void setPort(Address &address, quint16 port)
{
    auto *sa = reinterpret_cast<sockaddr *>(address.storage);
    if (sa->sa_family == AF_INET)
        reinterpret_cast<sockaddr_in *>(address.storage)->sin_port = htons(port);
    else if (sa->sa_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(address.storage)->sin6_port = htons(port);
}

// The address that host spells, with port set; false unless it is a numeric address. A name would
// go to the system's lookup, which no time limit or cancel of ours reaches.
bool numericAddress(const QByteArray &host, quint16 port, std::vector<Address> &out)
{
    addrinfo hints {};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *list = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &list) != 0 || !list)
        return false;
    for (addrinfo *ai = list; ai; ai = ai->ai_next) {
        // An entry larger than the storage would overrun it in the copy below.
        if (ai->ai_addrlen > sizeof(Address::storage))
            continue;
        Address a;
        std::memcpy(a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = int(ai->ai_addrlen);
        sockets::setPort(a, port);
        out.push_back(a);
    }
    freeaddrinfo(list);
    return true;
}

} // namespace

// Only the pointer is kept: the flag must outlive every wait on this thread, or be replaced by
// null first.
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
    // Qualified because this member hides the free function of the same name.
    sockets::setPort(*this, port);
}

bool Address::fromNumeric(const QByteArray &host, quint16 port, Address &out)
{
    native::startOnce();
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *list = nullptr;
    if (host.isEmpty() || host.contains('\0')
        || getaddrinfo(host.constData(), nullptr, &hints, &list) != 0 || !list)
        return false;
    const bool fits = list->ai_addrlen <= sizeof(out.storage);
    if (fits) {
        out = Address();
        std::memcpy(out.storage, list->ai_addr, list->ai_addrlen);
        out.length = int(list->ai_addrlen);
        out.setPort(port);
    }
    freeaddrinfo(list);
    return fits;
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
    // Without this test, assigning a socket to itself would close its connection.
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
        native::close(m_fd);
        // Forgotten at once, so a second close cannot hit a descriptor the system has since given
        // to something else.
        m_fd = kInvalid;
    }
}

void Socket::shutdownSend()
{
    if (m_fd != kInvalid)
        native::shutdownSend(m_fd);
}

int Socket::waitReadable(const Socket &other, int timeoutMs, quint32 &error) const
{
    if (m_fd == kInvalid || other.m_fd == kInvalid) {
        error = err::ConnectionAborted;
        return -1;
    }
    // The last wait's result: when it said ready, which of the two.
    int ready = 0;
    const quint32 e = waitWithin(QDeadlineTimer(timeoutMs), [&](int ms) {
        ready = native::waitReadable(m_fd, other.m_fd, ms);
        return ready;
    });
    // Running out of time is an ordinary answer here and leaves error as it was; cancellation
    // counts as a failure.
    if (e == err::Timeout)
        return 0;
    if (e) {
        error = e;
        return -1;
    }
    return ready;
}

void Socket::reset()
{
    if (m_fd == kInvalid)
        return;
    // Must come before close, while the descriptor still exists to take the option.
    native::setHardClose(m_fd);
    close();
}

quint32 Socket::connectToHost(const QByteArray &host, quint16 port, int timeoutMs)
{
    native::startOnce();
    std::vector<Address> addresses;
    if (!numericAddress(host, port, addresses))
        return err::CannotConnect;

    // One deadline covers all addresses: of 5000 ms, a first address refused after 3000 leaves
    // 2000 for the next.
    const QDeadlineTimer deadline(timeoutMs);
    // Stands as the answer when the list holds no address that could be used.
    quint32 result = err::CannotConnect;
    for (const Address &a : addresses) {
        const int left = remaining(deadline);
        if (left < 0)
            return err::Timeout;
        result = connectTo(a, left);
        if (result == 0 || result == err::Timeout || result == err::OperationCancelled)
            break;
    }
    return result;
}

// Any earlier connection is closed first, and m_fd is set only on success, so a failure leaves the
// socket closed.
quint32 Socket::connectTo(const Address &address, int timeoutMs)
{
    native::startOnce();
    close();
    const NativeSocket s = native::openNonBlocking(address);
    if (s == kInvalid)
        return err::CannotConnect;
    const QDeadlineTimer deadline(timeoutMs);
    if (const int e = native::startConnect(s, address)) {
        if (!native::isPending(e)) {
            native::close(s);
            return native::toLibraryError(e);
        }
        if (const quint32 w = waitFor(s, native::Ready::Write, deadline)) {
            native::close(s);
            return w;
        }
        // Writable only says that the attempt has ended; whether it succeeded must be asked
        // separately.
        if (const int failed = native::connectOutcome(s)) {
            native::close(s);
            return native::toLibraryError(failed);
        }
    }
    // Commands are small and answered one by one: no need to wait for more to send.
    native::setNoDelay(s);
    m_fd = s;
    return 0;
}

// Success may mean only that the attempt is under way: isOpen is already true, though nothing can
// be sent until finishConnect returns 0.
quint32 Socket::startConnect(const Address &address)
{
    native::startOnce();
    close();
    const NativeSocket s = native::openNonBlocking(address);
    if (s == kInvalid)
        return err::CannotConnect;
    if (const int e = native::startConnect(s, address); e != 0 && !native::isPending(e)) {
        native::close(s);
        return native::toLibraryError(e);
    }
    m_fd = s;
    return 0;
}

bool Socket::connectEnded() const
{
    return m_fd != kInvalid && native::wait(m_fd, native::Ready::Write, 0) > 0;
}

// Call it once connectEnded is true. A failure leaves the descriptor open for the caller to close.
quint32 Socket::finishConnect()
{
    if (m_fd == kInvalid)
        return err::ConnectionAborted;
    const int e = native::connectOutcome(m_fd);
    return e == 0 ? 0 : native::toLibraryError(e);
}

// May take fewer bytes than offered, so the caller advances by the count returned. On kWouldBlock
// nothing was taken and error is unchanged.
qint64 Socket::sendSome(const char *data, qint64 size, quint32 &error)
{
    if (m_fd == kInvalid) {
        error = err::ConnectionAborted;
        return -1;
    }
    const int chunk = int(qMin<qint64>(size, 1 << 30));
    for (;;) {
        const qint64 n = native::send(m_fd, data, chunk);
        if (n >= 0)
            return n;
        const int e = native::lastError();
        if (native::isInterrupted(e))
            continue;
        if (native::isWouldBlock(e))
            return kWouldBlock;
        error = native::toLibraryError(e);
        return -1;
    }
}

qint64 Socket::receiveSome(char *buffer, qint64 capacity, quint32 &error)
{
    if (m_fd == kInvalid) {
        error = err::ConnectionAborted;
        return -1;
    }
    const int chunk = int(qMin<qint64>(capacity, 1 << 30));
    for (;;) {
        const qint64 n = native::receive(m_fd, buffer, chunk);
        if (n >= 0)
            return n;
        const int e = native::lastError();
        if (native::isInterrupted(e))
            continue;
        if (native::isWouldBlock(e))
            return kWouldBlock;
        error = native::toLibraryError(e);
        return -1;
    }
}

bool Socket::peerAddress(Address &out) const
{
    return native::peerAddress(m_fd, out);
}

// The time limit starts afresh at each wait: with 5000 ms a long transfer may take minutes,
// provided room appears within 5 seconds each time. After an error, part of the data may already
// have gone, and the caller is not told how much.
quint32 Socket::sendAll(const char *data, qint64 size, int timeoutMs)
{
    if (m_fd == kInvalid)
        return err::ConnectionAborted;
    while (size > 0) {
        const int chunk = int(qMin<qint64>(size, 1 << 30));
        const qint64 n = native::send(m_fd, data, chunk);
        if (n > 0) {
            data += n;
            size -= n;
            continue;
        }
        const int e = native::lastError();
        if (native::isInterrupted(e))
            continue;
        if (!native::isWouldBlock(e))
            return native::toLibraryError(e);
        if (const quint32 w = waitFor(m_fd, native::Ready::Write, QDeadlineTimer(timeoutMs)))
            return w;
    }
    return 0;
}

// Returns with the first bytes that arrive, perhaps fewer than capacity. Reading comes before
// waiting, so data already there is returned without a look at the time limit or the cancel flag.
qint64 Socket::receive(char *buffer, qint64 capacity, int timeoutMs, quint32 &error)
{
    if (m_fd == kInvalid) {
        error = err::ConnectionAborted;
        return -1;
    }
    const int chunk = int(qMin<qint64>(capacity, 1 << 30));
    for (;;) {
        const qint64 n = native::receive(m_fd, buffer, chunk);
        if (n >= 0)
            return n;
        const int e = native::lastError();
        if (native::isInterrupted(e))
            continue;
        if (!native::isWouldBlock(e)) {
            error = native::toLibraryError(e);
            return -1;
        }
        if (const quint32 w = waitFor(m_fd, native::Ready::Read, QDeadlineTimer(timeoutMs))) {
            error = w;
            return -1;
        }
    }
}

} // namespace sockets
