/*
 * Sends one ICMP echo through a Linux socket, waits for the matching reply and writes the outcome
 * in the 32-bit Windows layout. createFile picks a datagram or a raw socket, and that choice
 * decides who sets the identifier and whether address, TTL and TOS come from the socket call or
 * from the IP header. sendEcho builds the packet, sends it, then reads and drops datagrams until
 * one matches or the deadline passes. The allowed socket kinds, the permission flag and the
 * sequence counter are globals shared by all handles.
 */
#include "icmp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace icmpecho {
namespace {

SocketKinds g_kinds = SocketKinds::DatagramThenRaw;
bool g_lackedPermission = false;
// Runs on across handles and wraps from 65535 to 0, so a late reply to the previous probe carries
// another number and is passed over.
uint16_t g_sequence = 0;

bool isPermissionError(int error)
{
    // A ping group range that excludes the user gives EACCES, a raw socket without CAP_NET_RAW
    // gives EPERM.
    return error == EACCES || error == EPERM;
}

// The Internet checksum over big-endian 16-bit words. Over data that already holds its correct
// checksum the result is 0, which is what parseRaw tests for.
uint16_t checksum(const unsigned char *data, std::size_t size)
{
    uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (size % 2)
        sum += uint32_t(data[size - 1]) << 8;
    // Adds the carries back in. One pass may carry again: 0x1FFFF becomes 0x10000, and only the
    // second pass gives 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

uint32_t statusFromSendError(int error)
{
    switch (error) {
    case ENETUNREACH:
        return kDestNetUnreachable;
    case EHOSTUNREACH:
        return kDestHostUnreachable;
    default:
        return kGeneralFailure;
    }
}

void writeHead(void *replyBuffer, const ReplyHead &head)
{
    std::memcpy(replyBuffer, &head, sizeof head);
}

void writeStatus(void *replyBuffer, uint32_t status)
{
    // The head is read back first so that only Status changes and the caller's other fields keep
    // what they held.
    ReplyHead head;
    std::memcpy(&head, replyBuffer, sizeof head);
    head.Status = status;
    writeHead(replyBuffer, head);
}

// What one received datagram says, once its IP header (raw sockets only) is read.
struct Received {
    uint32_t source = 0;
    uint8_t ttl = 0;
    uint8_t tos = 0;
    uint8_t flags = 0;
    // Points into the receive buffer, so it holds only until the next datagram is read.
    const unsigned char *icmp = nullptr;
    std::size_t icmpSize = 0;
};

bool parseRaw(const unsigned char *packet, std::size_t size, Received &out)
{
    if (size < sizeof(iphdr))
        return false;
    iphdr ip;
    std::memcpy(&ip, packet, sizeof ip);
    // The header length counts 32-bit words: 5 means 20 bytes, and the largest value, 15, means
    // 60.
    const std::size_t headerSize = std::size_t(ip.ihl) * 4;
    // A header length beyond the packet would put icmp past its end and make the size subtraction
    // below wrap around.
    if (ip.version != 4 || headerSize < sizeof(iphdr) || headerSize > size
        || ip.protocol != IPPROTO_ICMP)
        return false;
    out.source = ip.saddr;
    out.ttl = ip.ttl;
    out.tos = ip.tos;
    out.flags = (ntohs(ip.frag_off) & IP_DF) ? kFlagDontFragment : 0;
    out.icmp = packet + headerSize;
    out.icmpSize = size - headerSize;
    // The kernel hands raw sockets packets before it checks their ICMP checksum.
    return checksum(out.icmp, out.icmpSize) == 0;
}

// Datagram sockets deliver no IP header, so TTL and TOS arrive as the control messages that
// createFile switched on. A value that does not arrive stays 0. The kernel passes TTL as an int
// but TOS as a single byte, hence the two ways of reading.
void readControl(msghdr &message, Received &out)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP)
            continue;
        if (c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int ttl;
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            out.ttl = uint8_t(ttl);
        } else if (c->cmsg_type == IP_TOS && c->cmsg_len >= CMSG_LEN(1)) {
            out.tos = *CMSG_DATA(c);
        }
    }
}

// An echo request with its checksum.
std::vector<unsigned char> echoRequest(uint16_t identifier, uint16_t sequence, const void *request,
                                       uint16_t requestSize)
{
    std::vector<unsigned char> packet(sizeof(icmphdr) + requestSize);
    icmphdr echo {};
    echo.type = ICMP_ECHO;
    echo.un.echo.id = htons(identifier);
    echo.un.echo.sequence = htons(sequence);
    std::memcpy(packet.data(), &echo, sizeof echo);
    if (requestSize)
        std::memcpy(packet.data() + sizeof echo, request, requestSize);
    // Must be computed while the checksum field is still zero. The result goes in high byte first,
    // matching the byte order in which checksum reads its words.
    const uint16_t sum = checksum(packet.data(), packet.size());
    packet[2] = uint8_t(sum >> 8);
    packet[3] = uint8_t(sum);
    return packet;
}

// One datagram off the socket into `incoming`; false when there is none to read or it is no
// ICMP packet.
bool receiveOne(int fd, bool datagram, std::vector<unsigned char> &incoming, Received &got)
{
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int)) * 4];
    sockaddr_in from {};
    iovec part {incoming.data(), incoming.size()};
    msghdr message {};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Must not block even after poll reported data, since the datagram may be dropped before it is
    // read and the wait would then outlast the deadline.
    const ssize_t size = ::recvmsg(fd, &message, MSG_DONTWAIT);
    if (size < 0 || (message.msg_flags & MSG_TRUNC))
        return false;
    if (!datagram)
        return parseRaw(incoming.data(), std::size_t(size), got);
    got.source = from.sin_addr.s_addr;
    got.icmp = incoming.data();
    got.icmpSize = std::size_t(size);
    readControl(message, got);
    return true;
}

// Everything else a raw socket sees passes by: our own request on loopback, other programs'
// pings, errors, and replies that are not the one we asked for.
bool isOurReply(const Received &got, uint32_t destination, uint16_t identifier, uint16_t sequence,
                const void *request, uint16_t requestSize)
{
    // The size test comes first because it keeps the header copy and the payload comparison below
    // inside the received bytes. A 32-byte request accepts exactly 40 bytes here.
    if (got.source != destination || got.icmpSize != sizeof(icmphdr) + requestSize)
        return false;
    icmphdr answer;
    std::memcpy(&answer, got.icmp, sizeof answer);
    return answer.type == ICMP_ECHOREPLY && answer.code == 0
        && ntohs(answer.un.echo.id) == identifier && ntohs(answer.un.echo.sequence) == sequence
        && std::memcmp(got.icmp + sizeof answer, request, requestSize) == 0;
}

// Checks no sizes itself: sendEcho has made sure that the reply buffer has room, and isOurReply
// that the datagram holds requestSize bytes behind its header.
void writeReply(void *replyBuffer, const Received &got, uint16_t requestSize,
                std::chrono::milliseconds roundTrip)
{
    auto *echoed = static_cast<unsigned char *>(replyBuffer) + sizeof(ReplyHead);
    std::memcpy(echoed, got.icmp + sizeof(icmphdr), requestSize);
    ReplyHead head {};
    head.Address = got.source;
    head.Status = kSuccess;
    head.RoundTripTime = uint32_t(roundTrip.count());
    head.DataSize = requestSize;
    head.Data = sizeof(void *) == 4 ? uint32_t(reinterpret_cast<uintptr_t>(echoed)) : 0;
    head.Ttl = got.ttl;
    head.Tos = got.tos;
    head.Flags = got.flags;
    // The reply's own IP options are not handed back: OptionsSize and OptionsData stay 0.
    writeHead(replyBuffer, head);
}

} // namespace

struct Handle {
    int fd;
    bool datagram;
};

namespace {

// kSuccess, or the status to report when the request could not go out. A datagram socket puts
// an identifier of its own in, and says which afterwards.
uint32_t sendRequest(const Handle &handle, uint32_t destination,
                     const std::vector<unsigned char> &packet, uint16_t &identifier)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    if (::sendto(handle.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to),
                 sizeof to)
        < 0)
        return statusFromSendError(errno);
    if (handle.datagram) {
        // The kernel keeps a ping socket's identifier where other sockets have their port, and
        // assigns it at the latest on sending. Without reading it back, isOurReply would compare
        // replies with the 0 that sendEcho started from.
        sockaddr_in local {};
        socklen_t length = sizeof local;
        if (::getsockname(handle.fd, reinterpret_cast<sockaddr *>(&local), &length) < 0)
            return kGeneralFailure;
        identifier = ntohs(local.sin_port);
    }
    return kSuccess;
}

} // namespace

bool startSockets()
{
    return true;
}

bool stopSockets()
{
    return true;
}

uint32_t inetAddr(const char *text)
{
    return ::inet_addr(text);
}

Handle *createFile()
{
    g_lackedPermission = false;
    // Stays true only when each kind tried was refused for lack of permission. EACCES and then
    // EPERM leaves it true; a kernel without ping sockets (EPROTONOSUPPORT) and then EPERM makes
    // it false.
    bool refused = true;
    if (g_kinds != SocketKinds::RawOnly) {
        // Unprivileged, where net.ipv4.ping_group_range admits the user's group.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
            ::setsockopt(fd, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
            return new Handle {fd, true};
        }
        refused = isPermissionError(errno);
    }
    if (g_kinds != SocketKinds::DatagramOnly) {
        const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0)
            return new Handle {fd, false};
        refused = refused && isPermissionError(errno);
    }
    g_lackedPermission = refused;
    return nullptr;
}

void closeHandle(Handle *handle)
{
    if (!handle)
        return;
    ::close(handle->fd);
    delete handle;
}

uint32_t sendEcho(Handle *handle, uint32_t destination, const void *request, uint16_t requestSize,
                  void *replyBuffer, uint32_t replySize, uint32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;

    // With the 278-byte buffer of modPing, 242 request bytes still pass (28 + 242 + 8 = 278) and
    // 243 do not. Even on this path the head is written, so replyBuffer must hold at least 28
    // bytes.
    if (replySize < sizeof(ReplyHead) + requestSize + 8u) {
        writeStatus(replyBuffer, kBufferTooSmall);
        return 0;
    }

    const uint16_t sequence = ++g_sequence;
    // A datagram socket puts its own identifier in; a raw one sends what it is given.
    uint16_t identifier = handle->datagram ? 0 : uint16_t(::getpid());

    const std::vector<unsigned char> packet
        = echoRequest(identifier, sequence, request, requestSize);
    // Taken before sending, so the time spent in sendto counts towards both the round trip and the
    // time-out.
    const auto sent = Clock::now();
    const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    const uint32_t status = sendRequest(*handle, destination, packet, identifier);
    if (status != kSuccess) {
        writeStatus(replyBuffer, status);
        return 0;
    }

    // Room for the largest IP header, the echo header and one byte more than a matching reply,
    // so that a longer one shows as truncated.
    std::vector<unsigned char> incoming(60 + sizeof(icmphdr) + requestSize + 1);
    for (;;) {
        // Worked out anew each round, so that foreign packets and signals do not lengthen the
        // wait. Rounding up makes a remaining 0.3 ms a poll of 1 ms instead of ending the loop
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting {handle->fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(left.count()));
        if (ready < 0 && errno != EINTR) {
            writeStatus(replyBuffer, kGeneralFailure);
            return 0;
        }
        // Neither a time-out nor a signal ends the wait here; the deadline test at the top of the
        // loop does.
        if (ready <= 0)
            continue;

        Received got;
        if (!receiveOne(handle->fd, handle->datagram, incoming, got))
            continue;
        // Noted before the comparison, so that matching does not add to the round trip. The cast
        // below drops fractions: 1.9 ms is reported as 1, and anything under 1 ms as 0.
        const auto arrived = Clock::now();
        if (!isOurReply(got, destination, identifier, sequence, request, requestSize))
            continue;
        writeReply(replyBuffer, got, requestSize,
                   std::chrono::duration_cast<std::chrono::milliseconds>(arrived - sent));
        return 1;
    }
    // An unreachable message that a raw socket receives from a router is filtered out by
    // isOurReply, so such a probe also ends as timed out.
    writeStatus(replyBuffer, kRequestTimedOut);
    return 0;
}

bool lastEchoLackedPermission()
{
    return g_lackedPermission;
}

void setSocketKinds(SocketKinds kinds)
{
    // Takes effect at the next createFile; handles already open keep their kind.
    g_kinds = kinds;
}

} // namespace icmpecho
