#include "xbox_ftp.h"

#include "platform/formtimer.h"
#include "platform/picturebox.h"
#include "remote/tavisk_remote.h"

xbox_ftp::xbox_ftp()
    : Form(Id)
{
    setWindowTitle(QStringLiteral("Vek Tavisk Remote v1.5: FTP"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setClientSizeTwips(7500, 4905);
    setCentredOnShow(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);

    TmrStartFTP = new FormTimer(this, 250, true, [this] { TmrStartFTP_Timer(); });
}

void xbox_ftp::Form_Load()
{
    if (tavisk_remote *remote = loadedWindow<tavisk_remote>())
        remote->TmrExpand->setEnabled(true);
}

void xbox_ftp::TmrStartFTP_Timer()
{
    TmrStartFTP->setEnabled(false);
}

void xbox_ftp::Form_Unload()
{
    if (tavisk_remote *remote = loadedWindow<tavisk_remote>()) {
        remote->FtpOn->setText(QStringLiteral("No"));
        remote->TmrExpand->setEnabled(true);
    }
}

// The remote's FTP button.
void tavisk_remote::LblStartFTP_Click()
{
    KeepOnTop = 0;
    FtpOn->setText(QStringLiteral("Yes"));
    hideWindow<xbox_ftp>();
    loadWindow<xbox_ftp>();
    PicStartFTP->setPicture(PicMiniButtonOff->picture());
    showWindow<xbox_ftp>();
}
