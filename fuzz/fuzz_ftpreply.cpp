#include "fuzzcheck.h"

#include "ftpclient/ftplib.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace ftplib;

namespace {

// A server on loopback that answers each connection with the input's bytes, then ends its side
// and reads whatever the client sends until the client closes. The client never waits for more.
class ReplayServer
{
public:
    ReplayServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FUZZ_CHECK(m_listener >= 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FUZZ_CHECK(::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0);
        socklen_t length = sizeof a;
        FUZZ_CHECK(::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &length) == 0);
        m_port = ntohs(a.sin_port);
        FUZZ_CHECK(::listen(m_listener, 4) == 0);
        std::thread([this] { serve(); }).detach();
    }

    quint16 port() const { return m_port; }

    // The bytes of the next connection.
    void expect(const uint8_t *data, size_t size)
    {
        std::unique_lock lock(m_mutex);
        m_bytes.assign(data, data + size);
        m_served = false;
        m_ready = true;
        m_changed.notify_all();
    }

    // Until the connection made since expect() is over, so that none outlives its input.
    void waitServed()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_served; });
    }

private:
    void serve()
    {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::vector<uint8_t> bytes;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_ready; });
                bytes.swap(m_bytes);
                m_ready = false;
            }
            size_t sent = 0;
            while (sent < bytes.size()) {
                const ssize_t n
                    = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            ::shutdown(fd, SHUT_WR);
            char sink[4096];
            while (::recv(fd, sink, sizeof sink, 0) > 0) {}
            ::close(fd);
            std::unique_lock lock(m_mutex);
            m_served = true;
            m_changed.notify_all();
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint8_t> m_bytes;
    bool m_ready = false;
    bool m_served = true;
};

// The thread's last reply as the library hands it out, checked against its own promises.
void checkLastResponse()
{
    quint32 code = 0;
    quint32 length = 0;
    FUZZ_CHECK(!InternetGetLastResponseInfo(&code, nullptr, &length));
    FUZZ_CHECK(GetLastError() == err::InsufficientBuffer);
    std::vector<char16_t> buffer(length + 1, u'x');
    quint32 room = length + 1;
    FUZZ_CHECK(InternetGetLastResponseInfo(&code, buffer.data(), &room));
    FUZZ_CHECK(room == length && buffer[length] == 0);
    const QStringView text(buffer.data(), qsizetype(length));
    // A reply is whole lines, each ending in CRLF, and starts with its code.
    if (!text.isEmpty()) {
        FUZZ_CHECK(text.endsWith(u"\r\n"));
        FUZZ_CHECK(code >= 100 && code <= 599);
        FUZZ_CHECK(text.left(3).toUInt() == code);
    }
}

} // namespace

// The input is everything a server says on the control connection: the greeting and the replies
// to login, FEAT and two CWDs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Never destroyed: its thread may still be in accept() when the process ends.
    static ReplayServer &server = *new ReplayServer;
    static const HINTERNET session = [] {
        const HINTERNET s = InternetOpen(QStringLiteral("fuzz"));
        FUZZ_CHECK(s);
        // Nothing here waits, but a fault that makes it wait must show as a hang, not pass.
        FUZZ_CHECK(InternetSetTimeouts(s, Timeouts {2000, 2000, 2000}));
        return s;
    }();

    server.expect(data, size);
    const HINTERNET connection
        = InternetConnect(session, QStringLiteral("127.0.0.1"), server.port(),
                          QStringLiteral("user"), QStringLiteral("password"));
    // A failure names its cause, whatever the server said.
    FUZZ_CHECK(bool(connection) == (GetLastError() == err::Success));
    checkLastResponse();
    if (connection) {
        for (const QString &folder : {QStringLiteral("a"), QStringLiteral("b c")}) {
            const bool changed = FtpSetCurrentDirectory(connection, folder);
            FUZZ_CHECK(changed == (GetLastError() == err::Success));
            checkLastResponse();
        }
        FUZZ_CHECK(InternetCloseHandle(connection));
    }
    server.waitServed();
    return 0;
}
