// The dashboard commands: each one GET of a fixed page. The tray commands go through the log
// window's hidden browser, so that the remote's own keeps the status page.

#include "tavisk_remote.h"

#include "web/embeddedbrowser.h"

namespace {

void sendTrayCommand(tavisk_remote *remote, const QString &path)
{
    remote->CommandURL = QStringLiteral("http://") + remote->XboxIP + path;
    unloadForm(FormId::xbox_status);
    if (StatusLink *log = loadStatus())
        log->SendCommand(remote->CommandURL);
}

} // namespace

void tavisk_remote::LblOpenTray_Click()
{
    sendTrayCommand(this, QStringLiteral("/trayeject.html"));
}

void tavisk_remote::LblCloseTray_Click()
{
    sendTrayCommand(this, QStringLiteral("/trayclose.html"));
}

void tavisk_remote::LblReboot_Click()
{
    CommandURL = QStringLiteral("http://") + XboxIP + QStringLiteral("/reboot.html");
    XboxControl->Navigate(CommandURL);
}

void tavisk_remote::LblPower_Click()
{
    CommandURL = QStringLiteral("http://") + XboxIP + QStringLiteral("/poweroff.html");
    XboxControl->Navigate(CommandURL);
}
