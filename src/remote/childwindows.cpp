// The remote's buttons that open a child window (log, FTP, skin chooser), and what a child's
// opening and closing does to the remote. While a child is open the remote leaves the top to it.

#include "tavisk_remote.h"

#include "settings/settingsfile.h"
#include "windowing/formtimer.h"

void tavisk_remote::ChildOpened()
{
    setKeepOnTop(false);
    FtpOn->setText(QStringLiteral("Yes"));
}

void tavisk_remote::ChildClosed()
{
    FtpOn->setText(QStringLiteral("No"));
}

void tavisk_remote::StartRoll()
{
    TmrExpand->setEnabled(true);
}

void tavisk_remote::ApplySkin()
{
    // The new skin is decoded here, in the chooser's click, so the refresh tick only repoints.
    DecodeSkin(SettingsFile().ReadInteger(7));
    TmrRefeshSkin->setEnabled(true);
}

void tavisk_remote::LblViewLog_Click()
{
    ChildOpened();
    StartRoll();
    PicViewLog->setPicture(PicMiniButtonOff->picture());
    loadForm(FormId::xbox_status);
    bringForm(FormId::xbox_status);
}

// The FTP window starts the roll itself when it loads, so a second click on an open one does not.
void tavisk_remote::LblStartFTP_Click()
{
    ChildOpened();
    hideForm(FormId::xbox_ftp);
    loadForm(FormId::xbox_ftp);
    PicStartFTP->setPicture(PicMiniButtonOff->picture());
    showForm(FormId::xbox_ftp);
}

void tavisk_remote::LblSkin_Click()
{
    PicSkin->setPicture(PicMiniButtonOff->picture());
    ChildOpened();
    StartRoll();
    hideForm(FormId::Skin);
    loadForm(FormId::Skin);
    PicSkin->setPicture(PicMiniButtonOff->picture());
    bringForm(FormId::Skin);
}
