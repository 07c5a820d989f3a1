/*
 * Plays the server's side of an FTP session from a function the test supplies. The constructor
 * opens the listener and starts a thread; run() accepts one client, hands the script a Peer and
 * closes what the script left open. The script reads commands through a buffer and sends replies
 * over the control connection, with one data connection at a time beside it. Failures gather under
 * a mutex, and finish() joins the thread before returning them.
 */
#include "scriptedserver.h"

#include <chrono>

using loopback::close;
using loopback::sendAll;
using loopback::waitReadable;

namespace {

constexpr int kWaitMs = 5000;

} // namespace

quint16 unusedPort()
{
    quint16 port = 0;
    loopback::Socket s = loopback::listen(port);
    close(s);
    return port;
}

ScriptedServer::ScriptedServer(Script script)
    : m_script(std::move(script))
{
    // The listener is open before the thread starts, so port() is usable as soon as the
    // constructor returns and an early client waits in the backlog.
    m_listener = loopback::listen(m_port);
    m_thread = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer()
{
    finish();
}

QStringList ScriptedServer::finish()
{
    // The destructor calls finish() again after a test has done so; joinable() makes the second
    // call pass. The join precedes the close because run() accepts on m_listener.
    if (m_thread.joinable())
        m_thread.join();
    close(m_listener);
    const std::lock_guard lock(m_mutex);
    return m_failures;
}

void ScriptedServer::run()
{
    Peer peer;
    peer.m_server = this;
    peer.m_control = loopback::acceptWithin(m_listener, kWaitMs);
    if (peer.m_control == loopback::kNone) {
        peer.fail(QStringLiteral("no client connected"));
        return;
    }
    m_script(peer);
    close(peer.m_data, false);
    close(peer.m_dataListener, false);
    close(peer.m_control, false);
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
    // One deadline for the whole command: bytes that trickle in do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        const qsizetype nl = m_in.indexOf("\r\n");
        if (nl >= 0) {
            const QByteArray line = m_in.left(nl);
            // Takes the CRLF too and keeps what follows for the next call: from "PWD\r\nEPSV\r\n",
            // nl is 3 and 5 bytes go.
            m_in.remove(0, nl + 2);
            commands += line + '\n';
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (m_control == loopback::kNone || left <= 0 || !waitReadable(m_control, int(left)))
            return {};
        char buffer[4096];
        const auto n = loopback::receive(m_control, buffer, sizeof(buffer));
        if (n <= 0)
            return {};
        m_in.append(buffer, n);
    }
}

bool ScriptedServer::Peer::quiet(int ms)
{
    // Commands already buffered are checked first, as select no longer reports them. A closed
    // connection is readable too, so it counts as not quiet.
    return !m_in.contains("\r\n") && !(m_control != loopback::kNone && waitReadable(m_control, ms));
}

bool ScriptedServer::Peer::expect(QByteArrayView command)
{
    const QByteArray got = readCommand();
    if (got == command)
        return true;
    // Percent-encoding makes control and non-ASCII bytes visible in the message; spaces stay as
    // they are.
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
    close(m_dataListener, false);
    quint16 port = 0;
    m_dataListener = loopback::listen(port);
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
    close(m_data, false);
    m_data = loopback::acceptWithin(m_dataListener, kWaitMs);
    if (m_data == loopback::kNone)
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
    // The limit is tested between reads, so the result may exceed it by up to a buffer less one
    // byte; a negative limit reads to the end.
    while (m_data != loopback::kNone && (limit < 0 || all.size() < limit)) {
        if (!waitReadable(m_data, kWaitMs)) {
            fail(QStringLiteral("data connection stayed open"));
            break;
        }
        const auto n = loopback::receive(m_data, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        all.append(buffer, n);
    }
    return all;
}

void ScriptedServer::Peer::closeData(bool reset)
{
    close(m_data, reset);
}

void ScriptedServer::Peer::closeControl(bool reset)
{
    close(m_control, reset);
}

void ScriptedServer::Peer::pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
