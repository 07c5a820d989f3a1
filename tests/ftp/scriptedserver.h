#pragma once

#include "loopbacksocket.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <mutex>
#include <thread>

// An FTP server on 127.0.0.1 that follows a script, for the quirks and faults that real servers
// do not show on demand. The script runs on a thread of its own against the first client; every
// wait in it is bounded, and expectations that fail are collected for the test to check.
class ScriptedServer
{
public:
    class Peer;
    using Script = std::function<void(Peer &)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();

    quint16 port() const { return m_port; }
    // Waits for the script to end and gives what went wrong in it.
    QStringList finish();

    class Peer
    {
    public:
        // Raw bytes on the control connection; reply() adds CRLF.
        void send(QByteArrayView bytes);
        void reply(QByteArrayView line);
        // The next command, without CRLF; empty at the end of the connection or after 5 s.
        QByteArray readCommand();
        // True when no command comes within ms.
        bool quiet(int ms);
        // Reads a command and records a failure unless it equals `command`.
        bool expect(QByteArrayView command);
        // Greeting, USER u, PASS p, FEAT (with UTF8 when utf8, then OPTS UTF8 ON).
        void login(bool utf8 = false);
        // Listens for a data connection and answers EPSV with its port.
        void passive();
        quint16 listenData();
        void acceptData();
        void sendData(QByteArrayView bytes);
        QByteArray readDataToEnd(qint64 limit = -1);
        void closeData(bool reset = false);
        void closeControl(bool reset = false);
        static void pause(int ms);
        void fail(const QString &what);

        QByteArray commands; // every command received, each ending in "\n"

    private:
        friend class ScriptedServer;
        ScriptedServer *m_server = nullptr;
        loopback::Socket m_control = loopback::kNone;
        loopback::Socket m_dataListener = loopback::kNone;
        loopback::Socket m_data = loopback::kNone;
        QByteArray m_in;
    };

private:
    void run();

    Script m_script;
    loopback::Socket m_listener = loopback::kNone;
    quint16 m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    QStringList m_failures;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
quint16 unusedPort();
