// A named mutex per settings file marks the running copy; a later copy sets the running
// copy's named event, which its event loop waits on.

#include "singlecopy.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QThread>
#include <QWinEventNotifier>

#include <windows.h>

namespace {

// Local to the user's session; the path taken without case, as the file system takes it.
std::wstring objectName(const QString &settingsPath, const wchar_t *what)
{
    const QString path = QFileInfo(settingsPath).absoluteFilePath().toLower();
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256);
    return (QStringLiteral("Local\\TaviskRemote-") + QString::fromLatin1(hash.toHex().left(32))
            + QString::fromWCharArray(what))
        .toStdWString();
}

} // namespace

bool singlecopy::claim(const QString &settingsPath, std::function<void()> called)
{
    const std::wstring mutexName = objectName(settingsPath, L"");
    const std::wstring eventName = objectName(settingsPath, L"-call");
    // Held by the process until it ends.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (!mutex)
        return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        // The running copy makes its event just after the mutex: wait a moment for it.
        for (int tries = 0; tries < 50; ++tries) {
            if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str())) {
                // The running copy may then come to the front.
                AllowSetForegroundWindow(ASFW_ANY);
                const bool set = SetEvent(event);
                CloseHandle(event);
                return !set;
            }
            QThread::msleep(20);
        }
        return true;
    }
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, eventName.c_str());
    if (!event)
        return true;
    // Goes with the application object; the event and the mutex stay until the process ends.
    auto *notifier = new QWinEventNotifier(event, QCoreApplication::instance());
    QObject::connect(notifier, &QWinEventNotifier::activated, notifier,
                     [called = std::move(called)] { called(); });
    return true;
}
