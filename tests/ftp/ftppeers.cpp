/*
 * Prepares and clears away what tests against real FTP servers need from the system. An account is
 * made by running the system's user tools and writing a PAM file, both under one name built from a
 * prefix and this process's id; the configuration text then refers to that name, so make() comes
 * before config(). The same name lets a later run find accounts whose process has died and remove
 * them before adding its own.
 */
#include "ftppeers.h"

#include "loopbacksocket.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#ifndef Q_OS_WIN
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace peers {

namespace {

constexpr char kAccountPrefix[] = "tavisktest";
constexpr char kPamFolder[] = "/etc/pam.d/";

// Signal 0 delivers nothing and only tests for existence. A process of another user fails with
// EPERM, not ESRCH, and so counts as alive.
bool processGone(qint64 pid)
{
#ifdef Q_OS_WIN
    Q_UNUSED(pid)
    return false;
#else
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#endif
}

void removeAccount(const QByteArray &name)
{
    // Forced: a session of the server killed a moment ago may still run as the user.
    run(QStringLiteral("userdel"), {QStringLiteral("-f"), QString::fromLatin1(name)});
    QFile::remove(QString::fromLatin1(kPamFolder + name));
}

// Accounts and PAM services that runs which were killed left behind.
void removeLeftovers()
{
    QFile passwd(QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly))
        return;
    const QByteArray prefix(kAccountPrefix);
    for (const QByteArray &line : passwd.readAll().split('\n')) {
        // A line starting "tavisktest4242:" gives pid 4242; a name with anything but a number
        // after the prefix fails to parse and is left alone.
        const QByteArray name = line.left(line.indexOf(':'));
        bool numeric = false;
        const qint64 pid
            = name.startsWith(prefix) ? name.mid(prefix.size()).toLongLong(&numeric) : 0;
        if (numeric && pid > 0 && processGone(pid))
            removeAccount(name);
    }
}

} // namespace

bool isRoot()
{
#ifdef Q_OS_WIN
    return false;
#else
    return ::geteuid() == 0;
#endif
}

bool run(const QString &program, const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return false;
    p.write(input);
    // Ends the tool's standard input; chpasswd reads until then and would otherwise wait out the
    // time limit.
    p.closeWriteChannel();
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool waitForPort(quint16 port, QProcess &server)
{
    // 400 rounds of 25 ms wait about ten seconds, plus the time the connection attempts take.
    for (int i = 0; i < 400; ++i) {
        if (server.state() == QProcess::NotRunning)
            return false;
        if (loopback::answers(port))
            return true;
        QTest::qWait(25);
    }
    return false;
}

QString VsftpdAccount::make()
{
    if (kOnWindows)
        return QStringLiteral("vsftpd is a Linux peer");
    if (!isRoot())
        return QStringLiteral("vsftpd needs root (a local user and a chroot); not root");
    if (!QFile::exists(QStringLiteral("/usr/sbin/vsftpd")))
        return QStringLiteral("vsftpd is missing (apt-get install vsftpd)");
    removeLeftovers();
    // Set before any tool runs, so that remove() also clears up after a make() that failed
    // halfway.
    m_name = kAccountPrefix + QByteArray::number(QCoreApplication::applicationPid());
    // Base 36 yields only digits and lower-case letters, so no colon or line break can upset the
    // "name:password" line given to chpasswd.
    m_password = QByteArray::number(QRandomGenerator::system()->generate64(), 36)
        + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    // vsftpd enters the home folder before local_root: it must exist.
    const bool ready = run(QStringLiteral("useradd"),
                           {QStringLiteral("-M"), QStringLiteral("-d"), QStringLiteral("/"),
                            QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), user()})
        && run(QStringLiteral("chpasswd"), {}, m_name + ":" + m_password + "\n")
        && writeFile(QString::fromLatin1(kPamFolder + m_name),
                     "auth required pam_unix.so\naccount required pam_unix.so\n"
                     "session required pam_unix.so\n");
    // The folder that config() names as secure_chroot_dir.
    QDir().mkpath(QStringLiteral("/var/run/vsftpd/empty"));
    return ready ? QString() : QStringLiteral("vsftpd's local user could not be made");
}

void VsftpdAccount::remove()
{
    if (!m_name.isEmpty())
        removeAccount(m_name);
    // Makes a second call do nothing, such as the destructor's after an explicit remove().
    m_name.clear();
}

QByteArray VsftpdAccount::config(quint16 port, const QString &root, bool utf8,
                                 const QByteArray &extra) const
{
    QByteArray text = "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nbackground=NO\n"
                      "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                      "local_umask=022\nchroot_local_user=YES\nallow_writeable_chroot=YES\n"
                      "pasv_enable=YES\npasv_address=127.0.0.1\n"
                      "secure_chroot_dir=/var/run/vsftpd/empty\nxferlog_enable=NO\n";
    text += "listen_port=" + QByteArray::number(port) + "\n";
    text += "pam_service_name=" + m_name + "\n";
    text += "local_root=" + QFile::encodeName(root) + "\n";
    if (utf8)
        text += "utf8_filesystem=YES\n";
    return text + extra;
}

} // namespace peers
