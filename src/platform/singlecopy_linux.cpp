// A lock file per settings file, held with flock for the whole run, names the running copy's
// process; a later copy sends it SIGUSR1, which reaches its event loop through a pipe.

#include "singlecopy.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

int openLock(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// In the user's runtime folder (the user's alone, gone at logout), named after the settings
// file's folder and name; without one, beside the settings file.
int openLockFor(const QString &settingsPath)
{
    const QFileInfo info(settingsPath);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString key = (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QByteArray hash
            = QCryptographicHash::hash(QFile::encodeName(key), QCryptographicHash::Sha256);
        const int fd
            = openLock(QFile::decodeName(runtime) + QStringLiteral("/tavisk-remote-")
                       + QString::fromLatin1(hash.toHex().left(32)) + QStringLiteral(".lock"));
        if (fd >= 0)
            return fd;
    }
    return openLock(key + QStringLiteral(".lock"));
}

bool listen(std::function<void()> called)
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGUSR1, &action, nullptr) != 0)
        return false;
    // Lives for the whole run, as the lock does, and goes with the application object.
    auto *notifier
        = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [called = std::move(called)] {
        char bytes[16];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {}
        called();
    });
    return true;
}

// The running copy writes its process id just after taking the lock: a later copy may come
// in between, and waits a moment for it.
pid_t runningCopy(int fd)
{
    for (int tries = 0; tries < 50; ++tries) {
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        if (n > 0 && text[n - 1] == '\n') {
            const long pid = std::strtol(text, nullptr, 10);
            if (pid > 0)
                return pid_t(pid);
        }
        QThread::msleep(20);
    }
    return 0;
}

} // namespace

bool singlecopy::claim(const QString &settingsPath, std::function<void()> called)
{
    const int fd = openLockFor(settingsPath);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const pid_t pid = errno == EWOULDBLOCK ? runningCopy(fd) : 0;
        ::close(fd);
        // Another user's copy, or one that cannot be reached: this one runs on its own.
        return pid <= 0 || ::kill(pid, SIGUSR1) != 0;
    }
    // Ready for the signal before anyone can know where to send it.
    if (!listen(std::move(called)))
        return true;
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
        const ssize_t n = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    // The descriptor stays open, and the lock held, until the process ends.
    return true;
}
