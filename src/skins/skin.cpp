#include "skin.h"

#include "settings/settingsfile.h"
#include "windowing/picturebox.h"
#include "windowing/settingsnotices.h"
#include "windowlinks/windowlinks.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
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
    CmbChangeSkin->setCurrentIndex(-1);
    CmbChangeSkin->setEditText(QString());
    CmbChangeSkin->setAccessibleName(QStringLiteral("Change Skin"));
    // Where a combo box reads as its text (AT-SPI), its label names it.
    LblChangeSkin->setBuddy(CmbChangeSkin);

    PicLogo = new PictureBox(ConnectFrame);
    setTwipsGeometry(PicLogo, 120, 840, 1245, 765);
    PicLogo->setBackgroundColour(Qt::black);
    PicLogo->setAutoSize(true);
    PicLogo->setPicture(Picture::fromFile(QStringLiteral(":/pictures/logo_skin.gif")));

    CmdApplySkin = new QPushButton(QStringLiteral("Apply"), ConnectFrame);
    setTwipsGeometry(CmdApplySkin, 2160, 1320, 855, 255);
    connect(CmdApplySkin, &QPushButton::clicked, this, &Skin::CmdApplySkin_Click);

    nameControls({
        {ConnectFrame, "ConnectFrame"},
        {LblChangeSkin, "LblChangeSkin"},
        {CmbChangeSkin, "CmbChangeSkin"},
        {PicLogo, "PicLogo"},
        {CmdApplySkin, "CmdApplySkin"},
    });
}

void Skin::Form_Load()
{
    SkinIndex = SettingsFile().ReadInteger(7);
    showSettingsNotices();
    // By the item, not only its text: the list then marks the skin shown, and Enter in it keeps
    // that skin.
    if (SkinIndex == 0)
        CmbChangeSkin->setCurrentIndex(CmbChangeSkin->findText(kAquatic));
    else if (SkinIndex == 1)
        CmbChangeSkin->setCurrentIndex(CmbChangeSkin->findText(kWooden));
}

void Skin::CmdApplySkin_Click()
{
    const QString text = CmbChangeSkin->currentText();
    if (text == kAquatic)
        SkinIndex = 0;
    else if (text == kWooden)
        SkinIndex = 1;
    SettingsFile().WriteInteger(7, SkinIndex);
    showSettingsNotices();
    if (RemoteLink *remote = loadedRemote())
        remote->ApplySkin();
    unloadWindow<Skin>();
}

void Skin::keyPressEvent(QKeyEvent *event)
{
    // What the list's own drop-down does not take: Enter applies, Escape closes as the close
    // box does.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        CmdApplySkin_Click();
        return;
    case Qt::Key_Escape:
        event->accept();
        unloadWindow<Skin>();
        return;
    default:
        Form::keyPressEvent(event);
    }
}

void Skin::Form_Unload()
{
    if (RemoteLink *remote = loadedRemote()) {
        remote->ChildClosed();
        remote->StartRoll();
    }
}
