// The remote's skins and the lighting of its buttons under the pointer. Both only repoint
// pictures decoded before (a skin's when it is first worn or applied); the highlight pass
// compares handles, never pixels.

#include "remote/tavisk_remote.h"

#include "windowing/formtimer.h"

// Reads the settings again, then repoints in two stages: first the shared on and off holders at
// the skin's own, then the visible buttons at the shared ones. The second stage copies from the
// first, so the order matters.
void tavisk_remote::LoadSkin()
{
    LoadIP();
    // Already done when the chooser applied this skin; only a file changed behind its back
    // gets here with the skin undecoded.
    DecodeSkin(SkinIndex);

    struct Skin {
        PictureBox *main, *buttonOn, *buttonOff, *connectOn, *connectOff, *miniOn, *miniOff;
    };
    const Skin aquatic {PicAquaMain,         PicAquaButtonOn,   PicAquaButtonOff,
                        PicAquaConnectOn,    PicAquaConnectOff, PicAquaMiniButtonOn,
                        PicAquaMiniButtonOff};
    const Skin wooden {PicWoodMain,         PicWoodButtonOn,   PicWoodButtonOff,
                       PicWoodConnectOn,    PicWoodConnectOff, PicWoodMiniButtonOn,
                       PicWoodMiniButtonOff};
    // Any index but 0 or 1, say 2, gives null here: the background, the shared holders and the
    // label colours then keep what they had.
    const Skin *skin = SkinIndex == 0 ? &aquatic : SkinIndex == 1 ? &wooden : nullptr;
    if (skin) {
        setPicture(skin->main->picture());
        PicButtonOn->setPicture(skin->buttonOn->picture());
        PicButtonOff->setPicture(skin->buttonOff->picture());
        PicConnectOn->setPicture(skin->connectOn->picture());
        PicConnectOff->setPicture(skin->connectOff->picture());
        PicMiniButtonOn->setPicture(skin->miniOn->picture());
        PicMiniButtonOff->setPicture(skin->miniOff->picture());
    }

    // Each button starts unlit, even one under the pointer; the next mouse move over its caption
    // lights it again.
    PicOpenTray->setPicture(PicButtonOff->picture());
    PicCloseTray->setPicture(PicButtonOff->picture());
    PicReboot->setPicture(PicButtonOff->picture());
    PicShutdown->setPicture(PicButtonOff->picture());
    PicConnect->setPicture(PicConnectOff->picture());
    PicViewLog->setPicture(PicMiniButtonOff->picture());
    PicStartFTP->setPicture(PicMiniButtonOff->picture());
    PicSkin->setPicture(PicMiniButtonOff->picture());

    if (SkinIndex == 0 || SkinIndex == 1) {
        const QColor colour = SkinIndex == 0 ? QColor(Qt::black) : QColor(Qt::white);
        for (QWidget *label :
             {static_cast<QWidget *>(v), static_cast<QWidget *>(LblConnectionStatus)}) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, colour);
            label->setPalette(p);
        }
    }
}

// Runs once for each ApplySkin, since it stops its own timer. LoadSkin refreshes the octets too,
// but XboxIP is not rebuilt here.
void tavisk_remote::TmrRefeshSkin_Timer()
{
    LoadSkin();
    TmrRefeshSkin->setEnabled(false);
}

// Lights the hovered box and unlights the other seven in one pass, so no caller has to remember
// which was lit. Null unlights all eight.
void tavisk_remote::HighlightButton(PictureBox *hovered)
{
    struct Button {
        PictureBox *box, *unlit, *lit;
    };
    const Button buttons[] = {
        {PicOpenTray, PicButtonOff, PicButtonOn},
        {PicCloseTray, PicButtonOff, PicButtonOn},
        {PicReboot, PicButtonOff, PicButtonOn},
        {PicShutdown, PicButtonOff, PicButtonOn},
        {PicConnect, PicConnectOff, PicConnectOn},
        {PicViewLog, PicMiniButtonOff, PicMiniButtonOn},
        {PicStartFTP, PicMiniButtonOff, PicMiniButtonOn},
        {PicSkin, PicMiniButtonOff, PicMiniButtonOn},
    };
    for (const Button &b : buttons) {
        // This runs on each pointer movement, so a box already showing the wanted picture is left
        // alone. Moving from Reboot to Shutdown sets two pictures; the other six handles match.
        const PictureBox *wanted = hovered && b.box == hovered ? b.lit : b.unlit;
        if (wanted->handle() != b.box->handle())
            b.box->setPicture(wanted->picture());
    }
}

// The pointer is on the window itself, off the captions, so nothing stays lit.
void tavisk_remote::Form_MouseMove()
{
    HighlightButton(nullptr);
}
