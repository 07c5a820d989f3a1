#include "icmp.h"

// winsock2.h before windows.h, or windows.h drags in the old winsock.h; icmpapi.h needs both.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <vector>

namespace icmpecho {
namespace {

bool g_lackedPermission = false;

} // namespace

struct Handle {
    HANDLE helper;
};

bool startSockets()
{
    WSADATA data {};
    return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

bool stopSockets()
{
    return WSACleanup() == 0;
}

uint32_t inetAddr(const char *text)
{
    return inet_addr(text);
}

Handle *createFile()
{
    g_lackedPermission = false;
    const HANDLE helper = IcmpCreateFile();
    if (helper == INVALID_HANDLE_VALUE || helper == nullptr)
        return nullptr;
    return new Handle {helper};
}

void closeHandle(Handle *handle)
{
    if (!handle)
        return;
    IcmpCloseHandle(handle->helper);
    delete handle;
}

uint32_t sendEcho(Handle *handle, uint32_t destination, const void *request, uint16_t requestSize,
                  void *replyBuffer, uint32_t replySize, uint32_t timeoutMs)
{
    ReplyHead head;
    std::memcpy(&head, replyBuffer, sizeof head);
    if (replySize < sizeof(ReplyHead) + requestSize + 8u) {
        head.Status = kBufferTooSmall;
        std::memcpy(replyBuffer, &head, sizeof head);
        return 0;
    }

    // A 64-bit helper writes its own, wider ICMP_ECHO_REPLY, so it gets a buffer of its own and
    // the caller's 32-bit head is filled from its fields. 8 bytes for an ICMP error and room for
    // the IO_STATUS_BLOCK that newer helpers want as well.
    std::vector<unsigned char> own(sizeof(ICMP_ECHO_REPLY) + requestSize + 8 + 16);
    const DWORD replies
        = IcmpSendEcho(handle->helper, IPAddr(destination), const_cast<void *>(request),
                       requestSize, nullptr, own.data(), DWORD(own.size()), DWORD(timeoutMs));
    if (replies == 0) {
        const DWORD error = GetLastError();
        // Wine as a user whom Linux lets open no ICMP socket; a blocking policy on Windows.
        g_lackedPermission = error == ERROR_ACCESS_DENIED;
        head.Status = error >= IP_STATUS_BASE ? uint32_t(error) : kGeneralFailure;
        std::memcpy(replyBuffer, &head, sizeof head);
        return 0;
    }

    ICMP_ECHO_REPLY reply;
    std::memcpy(&reply, own.data(), sizeof reply);
    auto *echoed = static_cast<unsigned char *>(replyBuffer) + sizeof(ReplyHead);
    uint16_t size = 0;
    if (reply.Status == IP_SUCCESS && reply.Data) {
        size = uint16_t(std::min<uint32_t>(reply.DataSize, replySize - sizeof(ReplyHead)));
        std::memcpy(echoed, reply.Data, size);
    }
    head.Address = reply.Address;
    head.Status = reply.Status;
    head.RoundTripTime = reply.RoundTripTime;
    head.DataSize = size;
    head.Reserved = reply.Reserved;
    head.Data = sizeof(void *) == 4 ? uint32_t(reinterpret_cast<uintptr_t>(echoed)) : 0;
    head.Ttl = reply.Options.Ttl;
    head.Tos = reply.Options.Tos;
    head.Flags = reply.Options.Flags;
    head.OptionsSize = 0; // the options themselves are not copied out
    head.OptionsData = 0;
    std::memcpy(replyBuffer, &head, sizeof head);
    return replies;
}

bool lastEchoLackedPermission()
{
    return g_lackedPermission;
}

void setSocketKinds(SocketKinds) {}

} // namespace icmpecho
