#pragma once

#include <cstddef>
#include <cstdint>

// The ICMP echo helper and the socket library around it, in the shape the echo probe calls them
// on Windows (IcmpCreateFile, IcmpSendEcho, IcmpCloseHandle; WSAStartup, WSACleanup, inet_addr).
// On Linux an ICMP socket stands in for the helper.
namespace icmpecho {

// ICMP_ECHO_REPLY with its IP_OPTION_INFORMATION as a 32-bit Windows program lays them out.
// sendEcho writes this head at the start of the caller's reply buffer, whatever the platform's
// own pointer width, and the echoed bytes straight behind it.
struct ReplyHead {
    uint32_t Address; // network byte order
    uint32_t Status; // one of the IP_STATUS codes below
    uint32_t RoundTripTime; // milliseconds
    uint16_t DataSize;
    uint16_t Reserved;
    uint32_t Data; // 32-bit pointer to the echoed bytes; 0 where a pointer does not fit
    uint8_t Ttl;
    uint8_t Tos;
    uint8_t Flags;
    uint8_t OptionsSize;
    uint32_t OptionsData;
};
static_assert(sizeof(ReplyHead) == 28);
static_assert(offsetof(ReplyHead, Data) == 16 && offsetof(ReplyHead, Ttl) == 20);
static_assert(offsetof(ReplyHead, OptionsData) == 24);

// IP_STATUS codes of the Windows helper, which the Linux side reports the same way.
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kBufferTooSmall = 11001;
inline constexpr uint32_t kDestNetUnreachable = 11002;
inline constexpr uint32_t kDestHostUnreachable = 11003;
inline constexpr uint32_t kRequestTimedOut = 11010;
inline constexpr uint32_t kGeneralFailure = 11050;

inline constexpr uint32_t kAddressNone = 0xFFFFFFFFu; // INADDR_NONE
inline constexpr uint8_t kFlagDontFragment = 0x02; // IP_FLAG_DF

// Winsock 1.1 around each probe; true when WSAStartup, or WSACleanup, gave 0. Linux has nothing
// to start or stop.
bool startSockets();
bool stopSockets();

// The platform's inet_addr: network byte order, kAddressNone when the text is no address.
uint32_t inetAddr(const char *text);

struct Handle;

// Null when no ICMP handle (on Linux: neither an ICMP datagram nor a raw socket) may be opened.
Handle *createFile();
void closeHandle(Handle *handle);

// One echo request to destination (network byte order), waiting at most timeoutMs for the reply.
// Returns the number of replies, 0 or 1. The head at replyBuffer always gets Status; the other
// fields and the echoed bytes only with a reply. replySize must leave room for the head, the
// request and 8 bytes more, as on Windows; else nothing is sent and Status is kBufferTooSmall.
uint32_t sendEcho(Handle *handle, uint32_t destination, const void *request, uint16_t requestSize,
                  void *replyBuffer, uint32_t replySize, uint32_t timeoutMs);

// Whether the last echo was refused because this user may send no ping at all: on Linux the
// last createFile gave null (a ping group range that excludes the user, and no CAP_NET_RAW); on
// Windows the last sendEcho was denied access (so Wine answers where Linux refuses it).
bool lastEchoLackedPermission();

// The program tries a datagram socket, then a raw one; tests force one of them. No effect on
// Windows.
enum class SocketKinds { DatagramThenRaw, DatagramOnly, RawOnly };
void setSocketKinds(SocketKinds kinds);

} // namespace icmpecho
