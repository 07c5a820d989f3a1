// The remote's pictures: hidden holders keep every one, each decoded once; the skins and the
// highlighting only repoint the visible controls at them.

#include "remote/tavisk_remote.h"

#include "settings/settingsfile.h"

namespace {

// Holders lie below the lowest edge the rolled-down window reaches; they only store pictures.
constexpr int kHolderTop = 4320;

// The hidden picture holders, in the order holderSlots lists them, with the skin each belongs
// to (none: kAnySkin). The last six hold no picture of their own: they point at the skin in force.
constexpr int kAnySkin = -1;
struct Holder {
    int left, top, width, height;
    const char *picture;
    int skin;
};
constexpr Holder kHolders[] = {
    {0, kHolderTop, 285, 255, "aqua_main.gif", 0},
    {300, kHolderTop, 285, 255, "wood_main.gif", 1},
    {0, kHolderTop + 300, 2565, 375, "aqua_button_on.jpg", 0},
    {0, kHolderTop + 700, 2565, 375, "wood_button_on.jpg", 1},
    {0, kHolderTop + 1100, 2565, 375, "aqua_button_off.jpg", 0},
    {0, kHolderTop + 1500, 2565, 375, "wood_button_off.jpg", 1},
    {0, kHolderTop + 1900, 840, 255, "aqua_connect_on.jpg", 0},
    {900, kHolderTop + 1900, 840, 255, "wood_connect_on.jpg", 1},
    {0, kHolderTop + 2200, 840, 255, "aqua_connect_off.jpg", 0},
    {900, kHolderTop + 2200, 840, 255, "wood_connect_off.jpg", 1},
    {0, kHolderTop + 2500, 795, 255, "aqua_minibutton_on.jpg", 0},
    {900, kHolderTop + 2500, 795, 255, "wood_minibutton_on.jpg", 1},
    {0, kHolderTop + 2800, 795, 255, "aqua_minibutton_off.jpg", 0},
    {900, kHolderTop + 2800, 795, 255, "wood_minibutton_off.jpg", 1},
    {1800, kHolderTop, 300, 240, "down1.gif", kAnySkin},
    {2100, kHolderTop, 300, 240, "down2.gif", kAnySkin},
    {0, kHolderTop + 3100, 2565, 375, nullptr, kAnySkin},
    {0, kHolderTop + 3500, 2565, 375, nullptr, kAnySkin},
    {0, kHolderTop + 3900, 840, 255, nullptr, kAnySkin},
    {900, kHolderTop + 3900, 840, 255, nullptr, kAnySkin},
    {0, kHolderTop + 4200, 795, 255, nullptr, kAnySkin},
    {900, kHolderTop + 4200, 795, 255, nullptr, kAnySkin},
};
const char *const kClosePicture = "close.gif";

QString picturePath(const char *picture)
{
    return QStringLiteral(":/pictures/") + QLatin1String(picture);
}

} // namespace

void tavisk_remote::DecodePicturesAhead()
{
    // Only the skin the remote will wear; the other waits until the chooser applies it.
    const qint16 skin = SettingsFile().ReadInteger(7);
    QStringList paths {picturePath(kClosePicture)};
    for (const Holder &h : kHolders) {
        if (h.picture && (h.skin == kAnySkin || h.skin == skin))
            paths.append(picturePath(h.picture));
    }
    Picture::decodeAhead(paths);
}

std::span<PictureBox * tavisk_remote::*const> tavisk_remote::holderSlots()
{
    static constexpr PictureBox *tavisk_remote::*kSlots[] = {
        &tavisk_remote::PicAquaMain,
        &tavisk_remote::PicWoodMain,
        &tavisk_remote::PicAquaButtonOn,
        &tavisk_remote::PicWoodButtonOn,
        &tavisk_remote::PicAquaButtonOff,
        &tavisk_remote::PicWoodButtonOff,
        &tavisk_remote::PicAquaConnectOn,
        &tavisk_remote::PicWoodConnectOn,
        &tavisk_remote::PicAquaConnectOff,
        &tavisk_remote::PicWoodConnectOff,
        &tavisk_remote::PicAquaMiniButtonOn,
        &tavisk_remote::PicWoodMiniButtonOn,
        &tavisk_remote::PicAquaMiniButtonOff,
        &tavisk_remote::PicWoodMiniButtonOff,
        &tavisk_remote::BtnDown1,
        &tavisk_remote::BtnDown2,
        &tavisk_remote::PicButtonOn,
        &tavisk_remote::PicButtonOff,
        &tavisk_remote::PicConnectOn,
        &tavisk_remote::PicConnectOff,
        &tavisk_remote::PicMiniButtonOn,
        &tavisk_remote::PicMiniButtonOff,
    };
    static_assert(std::size(kSlots) == std::size(kHolders));
    return kSlots;
}

void tavisk_remote::loadPictures()
{
    // Every picture is set once, here or by DecodeSkin; skins and highlighting only repoint them.
    const auto holders = holderSlots();
    for (std::size_t i = 0; i < std::size(kHolders); ++i) {
        const Holder &entry = kHolders[i];
        auto *box = new PictureBox(this);
        setTwipsGeometry(box, entry.left, entry.top, entry.width, entry.height);
        box->hide();
        if (entry.picture && entry.skin == kAnySkin)
            box->setPicture(Picture::fromFile(picturePath(entry.picture)));
        this->*holders[i] = box;
    }
    BtnDown->setPicture(BtnDown1->picture());
    BtnClose->setPicture(Picture::fromFile(picturePath(kClosePicture)));
}

void tavisk_remote::DecodeSkin(qint16 skin)
{
    const auto holders = holderSlots();
    for (std::size_t i = 0; i < std::size(kHolders); ++i) {
        const Holder &entry = kHolders[i];
        PictureBox *box = this->*holders[i];
        if (entry.picture && entry.skin == skin && !box->picture())
            box->setPicture(Picture::fromFile(picturePath(entry.picture)));
    }
}
