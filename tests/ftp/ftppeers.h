// What the tests against real FTP servers share: running tools, waiting for a server's port,
// and vsftpd's temporary local account and configuration.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

namespace peers {

#ifdef Q_OS_WIN
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

bool isRoot();
// Runs a tool to its end with that input; true when it ended well.
bool run(const QString &program, const QStringList &args, const QByteArray &input = {});
// Until the server started in that process answers on the port; false when it ended or gave up.
bool waitForPort(quint16 port, QProcess &server);

// vsftpd's user: a temporary account of this run. Its name carries this process's id, so that
// runs side by side keep apart and a leftover of a killed run is known by its dead id. It has
// no login shell and a password made for the run; vsftpd checks it through a PAM service of
// the run's own, as the system's own one for vsftpd wants a login shell.
class VsftpdAccount
{
public:
    VsftpdAccount() = default;
    ~VsftpdAccount() { remove(); }
    VsftpdAccount(const VsftpdAccount &) = delete;
    VsftpdAccount &operator=(const VsftpdAccount &) = delete;

    // Empty when the account is ready, else why vsftpd cannot run here.
    QString make();
    void remove();

    QString user() const { return QString::fromLatin1(m_name); }
    QString password() const { return QString::fromLatin1(m_password); }

    // The configuration of a vsftpd for this account on 127.0.0.1:port showing root as "/",
    // writable, passive only; then extra lines.
    QByteArray config(quint16 port, const QString &root, bool utf8,
                      const QByteArray &extra = {}) const;

private:
    QByteArray m_name;
    QByteArray m_password;
};

} // namespace peers
