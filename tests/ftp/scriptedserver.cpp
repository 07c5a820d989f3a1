#include "scriptedserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

constexpr int kWaitMs = 5000;

int listenOnLoopback(quint16 &port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || ::listen(s, 4) != 0) {
        ::close(s);
        return -1;
    }
    socklen_t len = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

bool waitReadable(int fd, int ms)
{
    pollfd p {fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

int acceptWithin(int listener, int ms)
{
    if (!waitReadable(listener, ms))
        return -1;
    return ::accept(listener, nullptr, nullptr);
}

void closeFd(int &fd, bool reset)
{
    if (fd < 0)
        return;
    if (reset) {
        const linger l {1, 0}; // RST instead of FIN
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    }
    ::close(fd);
    fd = -1;
}

void sendAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

quint16 unusedPort()
{
    quint16 port = 0;
    int s = listenOnLoopback(port);
    ::close(s);
    return port;
}

ScriptedServer::ScriptedServer(Script script)
    : m_script(std::move(script))
{
    m_listener = listenOnLoopback(m_port);
    m_thread = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer()
{
    finish();
}

QStringList ScriptedServer::finish()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
    const std::lock_guard lock(m_mutex);
    return m_failures;
}

void ScriptedServer::run()
{
    Peer peer;
    peer.m_server = this;
    peer.m_control = acceptWithin(m_listener, kWaitMs);
    if (peer.m_control < 0) {
        peer.fail(QStringLiteral("no client connected"));
        return;
    }
    m_script(peer);
    closeFd(peer.m_data, false);
    closeFd(peer.m_dataListener, false);
    closeFd(peer.m_control, false);
}

void ScriptedServer::Peer::fail(const QString &what)
{
    const std::lock_guard lock(m_server->m_mutex);
    m_server->m_failures.append(what);
}

void ScriptedServer::Peer::send(QByteArrayView bytes)
{
    sendAll(m_control, bytes);
}

void ScriptedServer::Peer::reply(QByteArrayView line)
{
    send(line.toByteArray() + "\r\n");
}

QByteArray ScriptedServer::Peer::readCommand()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        const qsizetype nl = m_in.indexOf("\r\n");
        if (nl >= 0) {
            const QByteArray line = m_in.left(nl);
            m_in.remove(0, nl + 2);
            commands += line + '\n';
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (m_control < 0 || left <= 0 || !waitReadable(m_control, int(left)))
            return {};
        char buffer[4096];
        const auto n = ::recv(m_control, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return {};
        m_in.append(buffer, n);
    }
}

bool ScriptedServer::Peer::expect(QByteArrayView command)
{
    const QByteArray got = readCommand();
    if (got == command)
        return true;
    fail(QStringLiteral("expected \"%1\", got \"%2\"")
             .arg(QString::fromLatin1(command.toByteArray().toPercentEncoding(" ")),
                  QString::fromLatin1(got.toPercentEncoding(" "))));
    return false;
}

void ScriptedServer::Peer::login(bool utf8)
{
    reply("220 scripted server ready");
    expect("USER u");
    reply("331 password please");
    expect("PASS p");
    reply("230 logged in");
    expect("FEAT");
    if (utf8) {
        send("211-Features:\r\n EPSV\r\n UTF8\r\n211 End\r\n");
        expect("OPTS UTF8 ON");
        reply("200 UTF8 on");
    } else {
        send("211-Features:\r\n EPSV\r\n211 End\r\n");
    }
}

quint16 ScriptedServer::Peer::listenData()
{
    closeFd(m_dataListener, false);
    quint16 port = 0;
    m_dataListener = listenOnLoopback(port);
    return port;
}

void ScriptedServer::Peer::passive()
{
    expect("EPSV");
    const quint16 port = listenData();
    reply("229 Entering Extended Passive Mode (|||" + QByteArray::number(port) + "|)");
}

void ScriptedServer::Peer::acceptData()
{
    closeFd(m_data, false);
    m_data = acceptWithin(m_dataListener, kWaitMs);
    if (m_data < 0)
        fail(QStringLiteral("no data connection came"));
}

void ScriptedServer::Peer::sendData(QByteArrayView bytes)
{
    sendAll(m_data, bytes);
}

QByteArray ScriptedServer::Peer::readDataToEnd(qint64 limit)
{
    QByteArray all;
    char buffer[65536];
    while (m_data >= 0 && (limit < 0 || all.size() < limit)) {
        if (!waitReadable(m_data, kWaitMs)) {
            fail(QStringLiteral("data connection stayed open"));
            break;
        }
        const auto n = ::recv(m_data, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        all.append(buffer, n);
    }
    return all;
}

void ScriptedServer::Peer::closeData(bool reset)
{
    closeFd(m_data, reset);
}

void ScriptedServer::Peer::closeControl(bool reset)
{
    closeFd(m_control, reset);
}

void ScriptedServer::Peer::pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
