/*
 * Builds the skin chooser and holds the remote's handler that opens it. Record 7 of the settings
 * file carries the choice: loading reads it into SkinIndex and the box, and Apply writes it back,
 * then enables a timer on the remote if that window is loaded. Opening and unloading the chooser
 * also signal the remote, through the text of FtpOn and the TmrExpand timer.
 */
#include "skin.h"

#include "platform/formtimer.h"
#include "platform/picturebox.h"
#include "remote/tavisk_remote.h"
#include "settings/settingsfile.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

namespace {

// Both the list entries and the texts that loading and Apply use, so the three cannot drift apart.
const QString kAquatic = QStringLiteral("Aquatic");
const QString kWooden = QStringLiteral("Wooden");

} // namespace

Skin::Skin()
    : Form(Id)
{
    setWindowTitle(QStringLiteral("Vek Tavisk Remote v1.5: Skin"));
    setFixedDialogBorder();
    setClientSizeTwips(3375, 2025);
    setCentredOnShow(true);
    setWhiteOnBlack(this);

    ConnectFrame = new QGroupBox(this);
    setTwipsGeometry(ConnectFrame, 120, 120, 3135, 1695);
    setWhiteOnBlack(ConnectFrame);

    LblChangeSkin = new Label(QStringLiteral("Change Skin:"), ConnectFrame);
    setTwipsGeometry(LblChangeSkin, 120, 240, 975, 255);

    // Typed text is compared exactly by Apply: no completion, no case correction, no insertion.
    CmbChangeSkin = new QComboBox(ConnectFrame);
    setTwipsGeometry(CmbChangeSkin, 120, 480, 2895, 315);
    CmbChangeSkin->setEditable(true);
    CmbChangeSkin->setCompleter(nullptr);
    CmbChangeSkin->setInsertPolicy(QComboBox::NoInsert);
    CmbChangeSkin->setDuplicatesEnabled(false);
    CmbChangeSkin->addItems({kAquatic, kWooden});
    // Adding items to an empty box selects the first one. Clearing that keeps Aquatic from showing
    // when the stored number is unknown.
    CmbChangeSkin->setCurrentIndex(-1);
    CmbChangeSkin->setEditText(QString());

    PicLogo = new PictureBox(ConnectFrame);
    setTwipsGeometry(PicLogo, 120, 840, 1245, 765);
    PicLogo->setBackgroundColour(Qt::black);
    PicLogo->setAutoSize(true);
    PicLogo->setPicture(Picture::fromFile(QStringLiteral(":/pictures/logo_skin.gif")));

    CmdApplySkin = new QPushButton(QStringLiteral("Apply"), ConnectFrame);
    setTwipsGeometry(CmdApplySkin, 2160, 1320, 855, 255);
    connect(CmdApplySkin, &QPushButton::clicked, this, &Skin::CmdApplySkin_Click);
}

void Skin::Form_Load()
{
    // A missing record reads as 0 and shows Aquatic. A number such as 5 leaves the box blank but
    // stays in SkinIndex.
    SkinIndex = SettingsFile().ReadInteger(7);
    if (SkinIndex == 0)
        CmbChangeSkin->setEditText(kAquatic);
    else if (SkinIndex == 1)
        CmbChangeSkin->setEditText(kWooden);
}

void Skin::CmdApplySkin_Click()
{
    // Text that matches neither name leaves SkinIndex alone: with 0 loaded, typing "wooden" in
    // lower case writes 0 again and still closes the window.
    const QString text = CmbChangeSkin->currentText();
    if (text == kAquatic)
        SkinIndex = 0;
    else if (text == kWooden)
        SkinIndex = 1;
    SettingsFile().WriteInteger(7, SkinIndex);
    if (tavisk_remote *remote = loadedWindow<tavisk_remote>())
        remote->TmrRefeshSkin->setEnabled(true);
    unloadWindow<Skin>();
}

void Skin::Form_Unload()
{
    if (tavisk_remote *remote = loadedWindow<tavisk_remote>()) {
        remote->FtpOn->setText(QStringLiteral("No"));
        remote->TmrExpand->setEnabled(true);
    }
}

// The remote's Skin button.
void tavisk_remote::LblSkin_Click()
{
    PicSkin->setPicture(PicMiniButtonOff->picture());
    KeepOnTop = 0;
    // Form_Unload sets this back to "No" and enables the same timer again.
    FtpOn->setText(QStringLiteral("Yes"));
    TmrExpand->setEnabled(true);
    hideWindow<Skin>();
    loadWindow<Skin>();
    PicSkin->setPicture(PicMiniButtonOff->picture());
    bringWindow<Skin>();
}
