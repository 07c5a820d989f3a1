#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>

// One ICMP echo with a text payload to a dotted IPv4 address, and the start and stop of the
// socket library around it. Blocks the calling thread for at most the 500 ms time-out.
namespace modPing {

// IP_OPTION_INFORMATION of the reply, in its 32-bit form.
struct EchoOptions {
    quint8 Ttl;
    quint8 Tos;
    quint8 Flags;
    quint8 OptionsSize;
    quint32 OptionsData;
};

inline constexpr int kReplyTextLength = 250;

// ICMP_ECHO_REPLY in its 32-bit form, then the echoed text. The caller owns it and clears it
// (EchoReply reply{}) before each SendEcho; what a reply does not overwrite stays as it was.
struct EchoReply {
    quint32 Address; // the host that replied, network byte order
    quint32 Status; // 0 on success, else an IP_STATUS code such as kTimedOut
    quint32 RoundTripTime; // milliseconds
    quint16 DataSize; // echoed payload bytes
    quint16 Reserved;
    quint32 Data; // the helper's pointer to the payload, of no use once copied out
    EchoOptions Options;
    char16_t ReplyText[kReplyTextLength]; // the echoed payload, then what was there before
};

inline constexpr std::size_t kHeadSize = 28;
inline constexpr std::size_t kReplyBufferSize = kHeadSize + kReplyTextLength;

static_assert(sizeof(EchoOptions) == 8);
static_assert(offsetof(EchoReply, Address) == 0 && offsetof(EchoReply, Status) == 4);
static_assert(offsetof(EchoReply, RoundTripTime) == 8 && offsetof(EchoReply, DataSize) == 12);
static_assert(offsetof(EchoReply, Reserved) == 14 && offsetof(EchoReply, Data) == 16);
static_assert(offsetof(EchoReply, Options) == 20 && offsetof(EchoReply, ReplyText) == kHeadSize);
static_assert(sizeof(EchoReply) == kHeadSize + std::size_t {2} * kReplyTextLength);
static_assert(kReplyBufferSize == 278);

// The 8-bit form handed to the ICMP helper: the head unchanged, ReplyText as one byte per
// character in the ANSI code page.
using ReplyBuffer = std::array<char, kReplyBufferSize>;
ReplyBuffer toReplyBuffer(const EchoReply &reply);
void fromReplyBuffer(const ReplyBuffer &buffer, EchoReply &reply);

inline constexpr quint32 kTimedOut = 11010; // IP_REQ_TIMED_OUT

// WSAStartup asking for Winsock 1.1; true when it started. Always true on Linux.
bool StartSockets();
// WSACleanup; false when it failed (the caller tells the user). Always true on Linux.
bool StopSockets();

// One echo request, waiting at most 500 ms. Returns the reply's Status; -1 when the address text
// is no IPv4 address (reply untouched, nothing sent); 0 when no ICMP handle could be opened
// (reply untouched).
qint32 SendEcho(const QString &address, const QString &payload, EchoReply &reply);

// The address text as inet_addr reads it, network byte order; 0xFFFFFFFF when it is none.
quint32 InetAddr(const QString &address);

// Whether the last SendEcho was refused because this user may not send pings at all, so that no
// probe can ever succeed until the system is changed.
bool LastEchoLackedPermission();

} // namespace modPing
