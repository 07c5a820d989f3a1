#pragma once

#include "socketerror.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>

// TCP over BSD sockets or Winsock (socket_native.h): blocking calls with time limits, and calls
// that never wait for a caller that waits in an event loop itself. Every failure comes back as
// one of the codes of socketerror.h.
namespace sockets {

// A file descriptor, or a Winsock SOCKET; -1 is the invalid one on both.
using NativeSocket = std::intptr_t;
inline constexpr NativeSocket kInvalidSocket = -1;

// Every wait of this thread's sockets ends with err::OperationCancelled once *flag is set (looked
// at every kCancelCheckMs at least); null for waits that run to their time limit.
inline constexpr int kCancelCheckMs = 100;
void setThreadCancelFlag(const std::atomic<bool> *flag);
const std::atomic<bool> *threadCancelFlag();

// An IPv4 or IPv6 address with port, as the system stores it.
struct Address {
    alignas(8) unsigned char storage[128] = {};
    int length = 0;

    void setPort(quint16 port);
    // A numeric IPv4 or IPv6 address ("192.168.0.10", "::1"); false for anything else, names
    // included: nothing is looked up.
    static bool fromNumeric(const QByteArray &host, quint16 port, Address &out);
};

// What a call that never waits returns when it would have to.
inline constexpr qint64 kWouldBlock = -2;

class Socket
{
public:
    Socket() = default;
    ~Socket();
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    Socket(Socket &&other) noexcept;
    Socket &operator=(Socket &&other) noexcept;

    bool isOpen() const;

    // Connects to host, a numeric address, within timeoutMs. Anything else (a name) fails at once
    // with err::CannotConnect, as an address that does not answer.
    quint32 connectToHost(const QByteArray &host, quint16 port, int timeoutMs);
    quint32 connectTo(const Address &address, int timeoutMs);

    // The address the socket is connected to.
    bool peerAddress(Address &out) const;

    // 0 once every byte is sent; waits at most timeoutMs for room each time the send stalls.
    quint32 sendAll(const char *data, qint64 size, int timeoutMs);
    // Bytes read (> 0), 0 at the end of the stream, -1 on failure with error set. Waits at most
    // timeoutMs for the first byte.
    qint64 receive(char *buffer, qint64 capacity, int timeoutMs, quint32 &error);

    // Calls that never wait, for a caller that waits for the socket in an event loop (on
    // native(): writable while a connect is under way and once it is over, readable when data or
    // the end came).
    // Starts connecting: 0 once under way (or done), else the error.
    quint32 startConnect(const Address &address);
    // Whether a connect under way is over, either way, for a caller to ask now and then where
    // the event loop may not tell of a failed one (Wine's does not).
    bool connectEnded() const;
    // Once the connect is over (writable, or connectEnded()): 0 when connected, else the error.
    quint32 finishConnect();
    // Bytes sent, kWouldBlock when the system takes none now, -1 on failure with error set.
    qint64 sendSome(const char *data, qint64 size, quint32 &error);
    // Bytes read (> 0), 0 at the peer's orderly end only, kWouldBlock when nothing is there yet,
    // -1 on failure with error set: a reset is err::ConnectionReset, never an end.
    qint64 receiveSome(char *buffer, qint64 capacity, quint32 &error);
    NativeSocket native() const { return m_fd; }

    // Tells the peer that nothing more comes from this side; its bytes and its end can still be
    // read.
    void shutdownSend();
    // Waits until this socket or other has something to read (bytes, the end, or a failure):
    // 1 for this one, 2 for other, 0 at the time limit, -1 on failure with error set
    // (err::OperationCancelled after a cancel).
    int waitReadable(const Socket &other, int timeoutMs, quint32 &error) const;

    void close();
    // Closes with a reset instead of an orderly end, so that the peer cannot take what it got
    // for the whole.
    void reset();

private:
    static constexpr NativeSocket kInvalid = kInvalidSocket;
    NativeSocket m_fd = kInvalid;
};

} // namespace sockets
