#include "modping.h"

#include "platform/ansicodepage.h"
#include "platform/icmp.h"

#include <algorithm>
#include <cstring>

namespace modPing {
namespace {

constexpr quint32 kTimeoutMs = 500;

// The head is copied as raw bytes between the two types, so a field that moved in one of them must
// stop the build.
static_assert(sizeof(icmpecho::ReplyHead) == kHeadSize);
static_assert(offsetof(icmpecho::ReplyHead, Ttl) == offsetof(EchoReply, Options));
static_assert(offsetof(icmpecho::ReplyHead, OptionsData)
              == offsetof(EchoReply, Options) + offsetof(EchoOptions, OptionsData));
static_assert(kTimedOut == icmpecho::kRequestTimedOut);

bool g_lackedPermission = false;

} // namespace

// One byte for every character and back, so that the payload lands at the start of ReplyText
// and the rest keeps its place, whatever the code page.
ReplyBuffer toReplyBuffer(const EchoReply &reply)
{
    ReplyBuffer buffer;
    std::memcpy(buffer.data(), &reply, kHeadSize);
    for (int i = 0; i < kReplyTextLength; ++i) {
        // A character that does not convert to exactly one byte becomes a question mark, so
        // character i stays at byte kHeadSize + i.
        const QByteArray one = ansi::fromUnicode(QStringView(&reply.ReplyText[i], 1));
        buffer[kHeadSize + i] = one.size() == 1 ? one[0] : '?';
    }
    return buffer;
}

void fromReplyBuffer(const ReplyBuffer &buffer, EchoReply &reply)
{
    std::memcpy(&reply, buffer.data(), kHeadSize);
    const QByteArrayView bytes(buffer.data() + kHeadSize, kReplyTextLength);
    const QString text = ansi::toUnicode(bytes);
    // Equal lengths mean the text can be copied as it is. If two bytes decode to one character,
    // the text comes out shorter and later characters would shift, so each byte is then decoded
    // alone.
    if (text.size() == kReplyTextLength) {
        std::copy_n(text.utf16(), kReplyTextLength, reply.ReplyText);
        return;
    }
    for (int i = 0; i < kReplyTextLength; ++i) {
        const QString one = ansi::toUnicode(bytes.sliced(i, 1));
        reply.ReplyText[i] = one.size() == 1 ? one[0].unicode() : u'?';
    }
}

bool StartSockets()
{
    return icmpecho::startSockets();
}

bool StopSockets()
{
    return icmpecho::stopSockets();
}

quint32 InetAddr(const QString &address)
{
    return icmpecho::inetAddr(ansi::fromUnicode(address).constData());
}

qint32 SendEcho(const QString &address, const QString &payload, EchoReply &reply)
{
    g_lackedPermission = false;
    const quint32 destination = InetAddr(address);
    if (destination == icmpecho::kAddressNone)
        return -1;

    icmpecho::Handle *handle = icmpecho::createFile();
    if (!handle) {
        g_lackedPermission = icmpecho::lastEchoLackedPermission();
        return 0;
    }

    ReplyBuffer buffer = toReplyBuffer(reply);
    // The request is as long as its bytes, not its characters, so it never reads past them; a
    // request longer than the buffer allows is refused by the helper as too big.
    const QByteArray request = ansi::fromUnicode(payload);
    const auto requestSize = quint16(std::min<qsizetype>(request.size(), 0xFFFF));
    icmpecho::sendEcho(handle, destination, request.constData(), requestSize, buffer.data(),
                       quint32(buffer.size()), kTimeoutMs);
    fromReplyBuffer(buffer, reply);
    const auto result = qint32(reply.Status);
    g_lackedPermission = icmpecho::lastEchoLackedPermission();
    icmpecho::closeHandle(handle);
    return result;
}

bool LastEchoLackedPermission()
{
    return g_lackedPermission;
}

} // namespace modPing
