/*
 * Shows the log page served at the configured address and keeps the remote's label and expand
 * timer in step. The remote's button handler sets the label to Yes, then loads the window; loading
 * reads the address from the settings and navigates to it; unloading sets the label back to No.
 */
#include "xbox_status.h"

#include "platform/formtimer.h"
#include "platform/picturebox.h"
#include "remote/browser/browserview.h"
#include "remote/browser/embeddedbrowser.h"
#include "remote/tavisk_remote.h"
#include "settings/settingsfile.h"

xbox_status::xbox_status()
    : Form(Id)
{
    setWindowTitle(QStringLiteral("Vek Tavisk Remote v1.5: Tavisk Log"));
    setFixedDialogBorder();
    setClientSizeTwips(6615, 3615);
    setCentredOnShow(true);

    WebBrowser = new BrowserView(this);
    setTwipsGeometry(WebBrowser, 0, 0, 6615, 3615);
    // Lies below the client area: never seen, it only sends the tray commands.
    XboxControl = new EmbeddedBrowser(this);
}

void xbox_status::LoadIP()
{
    const SettingsFile settings;
    Octet1 = settings.ReadText(1);
    Octet2 = settings.ReadText(2);
    Octet3 = settings.ReadText(3);
    Octet4 = settings.ReadText(4);
    XboxIP = dottedAddress(Octet1, Octet2, Octet3, Octet4);
}

void xbox_status::Form_Load()
{
    // Has to come first: the URL is built from XboxIP, which LoadIP fills.
    LoadIP();
    WebBrowser->Navigate(QStringLiteral("http://") + XboxIP + QStringLiteral("/log.html"));
}

void xbox_status::Form_Unload()
{
    if (tavisk_remote *remote = loadedWindow<tavisk_remote>()) {
        remote->FtpOn->setText(QStringLiteral("No"));
        // At any other height the timer is left as it is.
        if (remote->HeightTwips() == tavisk_remote::kRolledUpHeight)
            remote->TmrExpand->setEnabled(true);
    }
}

// The remote's Log button.
void tavisk_remote::LblViewLog_Click()
{
    KeepOnTop = 0;
    FtpOn->setText(QStringLiteral("Yes"));
    TmrExpand->setEnabled(true);
    PicViewLog->setPicture(PicMiniButtonOff->picture());
    loadWindow<xbox_status>();
    bringWindow<xbox_status>();
}
