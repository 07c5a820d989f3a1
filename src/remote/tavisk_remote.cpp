/*
 * Builds the remote's borderless window and runs its title strip: rolling down and up, staying
 * above other windows, and closing. The constructor makes the controls, pictures and timers;
 * Form_Load then reads the settings, builds the address, applies the skin and places the window
 * near the right edge of the screen. After that much of the work happens in timer ticks: a click
 * on the roll button only enables a timer, whose handler moves the window one step at a time.
 * ExpandState records the last finished roll, so it changes at the end of a movement and not at
 * its start.
 */
#include "tavisk_remote.h"

#include "platform/heap.h"
#include "settings/settingsfile.h"
#include "web/embeddedbrowser.h"
#include "windowing/fonts.h"
#include "windowing/formtimer.h"
#include "windowing/settingsnotices.h"
#include "windowing/topmost.h"
#include "windowing/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QScreen>

namespace {

const QColor kGrey(128, 128, 128);
const QColor kAddressGrey(192, 192, 192);

// The raise goes through this one replaceable function, so a test can watch it. It is a local
// static, made on first use, and starts as the real call.
std::function<void(QWidget *)> &topmostCall()
{
    static std::function<void(QWidget *)> call = topmost::assertTopmost;
    return call;
}

QFont makeFont(const char *family, qreal points, bool bold)
{
    return windowFont(QString::fromLatin1(family), points, bold);
}

// Changes the WindowText role on a copy of the label's own palette, so its other colours stay as
// they are.
void setTextColour(QWidget *label, const QColor &colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

// The order of the calls matters: highlighting connects labels that placeButtons makes,
// loadPictures fills the title strip's two buttons, and the timer handlers read the browser that
// placeStatusLines makes.
tavisk_remote::tavisk_remote()
    : Form(Id)
{
    setWindowTitle(QStringLiteral("Tavisk Remote"));
    // Borderless, no taskbar entry; kept above others from the start.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    topmost::prepare(this);
    // Without tracking, Qt reports moves only while a mouse button is held, and leaving a caption
    // for the background would not unlight it.
    setMouseTracking(true);
    // Tall enough for the hidden picture holders as well, the lowest of which ends at 4320 + 4200
    // + 255 = 8775. Form_Load shrinks the window to its rolled-up height.
    setTwipsGeometry(this, 0, 0, 2805, 9000);

    placeTitleBar();
    placeButtons();
    connectHighlighting();
    placeStatusLines();
    loadPictures();
    makeTimers();
    makeKeyboardOrder();
    nameEachControl();
}

// Must run after everything else is made: the list copies the pointers as they stand at this
// moment. A new control or timer needs its own entry here.
void tavisk_remote::nameEachControl()
{
    nameControls({
        {v, "v"},
        {BtnDown, "BtnDown"},
        {BtnClose, "BtnClose"},
        {PicConnect, "PicConnect"},
        {LblConnect, "LblConnect"},
        {LblConnectionStatus, "LblConnectionStatus"},
        {PicOpenTray, "PicOpenTray"},
        {LblOpenTray, "LblOpenTray"},
        {PicCloseTray, "PicCloseTray"},
        {LblCloseTray, "LblCloseTray"},
        {PicReboot, "PicReboot"},
        {LblReboot, "LblReboot"},
        {PicShutdown, "PicShutdown"},
        {LblPower, "LblPower"},
        {PicViewLog, "PicViewLog"},
        {LblViewLog, "LblViewLog"},
        {PicStartFTP, "PicStartFTP"},
        {LblStartFTP, "LblStartFTP"},
        {PicSkin, "PicSkin"},
        {LblSkin, "LblSkin"},
        {XboxControl, "XboxControl"},
        {IP_Status, "IP_Status"},
        {FtpOn, "FtpOn"},
        {PicAquaMain, "PicAquaMain"},
        {PicWoodMain, "PicWoodMain"},
        {PicAquaButtonOn, "PicAquaButtonOn"},
        {PicWoodButtonOn, "PicWoodButtonOn"},
        {PicAquaButtonOff, "PicAquaButtonOff"},
        {PicWoodButtonOff, "PicWoodButtonOff"},
        {PicAquaConnectOn, "PicAquaConnectOn"},
        {PicWoodConnectOn, "PicWoodConnectOn"},
        {PicAquaConnectOff, "PicAquaConnectOff"},
        {PicWoodConnectOff, "PicWoodConnectOff"},
        {PicAquaMiniButtonOn, "PicAquaMiniButtonOn"},
        {PicWoodMiniButtonOn, "PicWoodMiniButtonOn"},
        {PicAquaMiniButtonOff, "PicAquaMiniButtonOff"},
        {PicWoodMiniButtonOff, "PicWoodMiniButtonOff"},
        {PicButtonOn, "PicButtonOn"},
        {PicButtonOff, "PicButtonOff"},
        {PicConnectOn, "PicConnectOn"},
        {PicConnectOff, "PicConnectOff"},
        {PicMiniButtonOn, "PicMiniButtonOn"},
        {PicMiniButtonOff, "PicMiniButtonOff"},
        {BtnDown1, "BtnDown1"},
        {BtnDown2, "BtnDown2"},
        {TmrTestIP, "TmrTestIP"},
        {TmrWait4Connection, "TmrWait4Connection"},
        {TmrExpand, "TmrExpand"},
        {TmrOnTop, "TmrOnTop"},
        {TmrRefeshSkin, "TmrRefeshSkin"},
    });
}

void tavisk_remote::placeTitleBar()
{
    v = new Label(QStringLiteral("Vek Tavisk Remote v1.5"), this);
    // The title reaches 30 + 2295 = 2325 and so passes under BtnDown at 2175. BtnDown is made
    // later, which puts it on top.
    setTwipsGeometry(v, 30, 30, 2295, 255);
    v->setFont(makeFont("Arial", 9, true));
    setTextColour(v, Qt::black);

    BtnDown = new PictureBox(this);
    setTwipsGeometry(BtnDown, 2175, 15, 300, 240);
    BtnDown->setBackgroundColour(Qt::black);
    BtnDown->setAutoSize(true);
    connect(BtnDown, &PictureBox::clicked, this, &tavisk_remote::BtnDown_Click);

    BtnClose = new PictureBox(this);
    setTwipsGeometry(BtnClose, 2490, 15, 300, 240);
    BtnClose->setBackgroundColour(Qt::black);
    BtnClose->setAutoSize(true);
    connect(BtnClose, &PictureBox::clicked, this, &tavisk_remote::BtnClose_Click);
}

void tavisk_remote::placeButtons()
{
    // A starting colour only: LoadSkin replaces it with black or white for skin 0 or 1.
    const QColor buttonText = QApplication::palette().color(QPalette::ButtonText);

    PicConnect = new PictureBox(this);
    setTwipsGeometry(PicConnect, 1845, 960, 840, 255);
    LblConnect = buttonLabel(PicConnect, QStringLiteral("Connect"), 810, 255, 8.25);
    setTextColour(LblConnect, Qt::black);

    LblConnectionStatus = new Label(QStringLiteral("--------"), this);
    setTwipsGeometry(LblConnectionStatus, 120, 990, 1695, 255);
    LblConnectionStatus->setFont(makeFont("MS Sans Serif", 8.25, true));
    setTextColour(LblConnectionStatus, buttonText);

    // Makes one wide button: returns its picture box and hands the caption back through the
    // pointer. Rows lie 480 apart and are 375 high, which leaves a gap of 105.
    auto large = [this](int top, const char *caption, Label **label) {
        auto *box = new PictureBox(this);
        setTwipsGeometry(box, 120, top, 2565, 375);
        *label = buttonLabel(box, QString::fromLatin1(caption), 2535, 375, 12);
        return box;
    };
    PicOpenTray = large(1320, "Open DVD Tray", &LblOpenTray);
    PicCloseTray = large(1800, "Close DVD Tray", &LblCloseTray);
    PicReboot = large(2280, "Reboot Xbox", &LblReboot);
    PicShutdown = large(2760, "Shutdown Xbox", &LblPower);

    // The same for the bottom row, with the left edge varying. Columns lie 885 apart, and the last
    // ends at 1890 + 795 = 2685, level with the wide buttons' 120 + 2565.
    auto small = [this](int left, const char *caption, Label **label) {
        auto *box = new PictureBox(this);
        setTwipsGeometry(box, left, 3240, 795, 255);
        *label = buttonLabel(box, QString::fromLatin1(caption), 765, 255, 8.25);
        return box;
    };
    PicViewLog = small(120, "Log", &LblViewLog);
    PicStartFTP = small(1005, "FTP", &LblStartFTP);
    PicSkin = small(1890, "Skin", &LblSkin);

    // The captions lie over their boxes and cover nearly all of them, so clicks are taken from the
    // labels and not from the pictures.
    connect(LblConnect, &Label::clicked, this, &tavisk_remote::LblConnect_Click);
    connect(LblOpenTray, &Label::clicked, this, &tavisk_remote::LblOpenTray_Click);
    connect(LblCloseTray, &Label::clicked, this, &tavisk_remote::LblCloseTray_Click);
    connect(LblReboot, &Label::clicked, this, &tavisk_remote::LblReboot_Click);
    connect(LblPower, &Label::clicked, this, &tavisk_remote::LblPower_Click);
    connect(LblViewLog, &Label::clicked, this, &tavisk_remote::LblViewLog_Click);
    connect(LblStartFTP, &Label::clicked, this, &tavisk_remote::LblStartFTP_Click);
    connect(LblSkin, &Label::clicked, this, &tavisk_remote::LblSkin_Click);
}

void tavisk_remote::connectHighlighting()
{
    // Pointer movements over the status text and the eight captions run the highlight pass.
    connect(LblConnectionStatus, &Label::mouseMoved, this, [this] { HighlightButton(nullptr); });
    const std::pair<Label *, PictureBox *> captions[] = {
        {LblOpenTray, PicOpenTray}, {LblCloseTray, PicCloseTray}, {LblReboot, PicReboot},
        {LblPower, PicShutdown},    {LblConnect, PicConnect},     {LblViewLog, PicViewLog},
        {LblStartFTP, PicStartFTP}, {LblSkin, PicSkin},
    };
    // Each closure keeps its own copy of the box pointer, and HighlightButton finds the button to
    // light by comparing that pointer.
    for (const auto &[label, box] : captions)
        connect(label, &Label::mouseMoved, this, [this, box = box] { HighlightButton(box); });
}

void tavisk_remote::placeStatusLines()
{
    // Never seen: it only fetches pages, and its page title is what the connection check reads.
    XboxControl = new EmbeddedBrowser(this);

    // Placeholder text until Form_Load puts the address in; the connection watch shows the line
    // only while connected.
    IP_Status = new Label(QStringLiteral("XXX.XXX.XXX.XXX"), this);
    setTwipsGeometry(IP_Status, 120, 3720, 2565, 255);
    IP_Status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setTextColour(IP_Status, kAddressGrey);

    // Hidden for good, this label serves as a record: ChildOpened writes "Yes" into it and
    // ChildClosed "No".
    FtpOn = new Label(QStringLiteral("No"), this);
    setTwipsGeometry(FtpOn, 1680, 3960, 615, 255);
    setTextColour(FtpOn, kAddressGrey);
    FtpOn->hide();
}

void tavisk_remote::makeTimers()
{
    // The test, expand and skin timers are enabled on request and switched off by their own
    // handlers. The connection and on-top handlers leave theirs running.
    TmrTestIP = new FormTimer(this, 250, false, [this] { TmrTestIP_Timer(); });
    TmrWait4Connection = new FormTimer(this, 100, true, [this] { TmrWait4Connection_Timer(); });
    TmrExpand = new FormTimer(this, 10, false, [this] { TmrExpand_Timer(); });
    TmrOnTop = new FormTimer(this, 1, true, [this] { TmrOnTop_Timer(); });
    // Its only effect outside itself is the raise, which the platform layer sends at most this
    // often; waking more often would only cost the idle process its share of a core.
    TmrOnTop->setSlowestWake(topmost::kRaiseEveryMs);
    TmrRefeshSkin = new FormTimer(this, 1, false, [this] { TmrRefeshSkin_Timer(); });
}

void tavisk_remote::makeKeyboardOrder()
{
    // These two are pictures without a caption, so their spoken names are given here;
    // TmrExpand_Timer changes the first with each finished roll.
    BtnDown->setPushButton(QStringLiteral("Roll Down"));
    BtnClose->setPushButton(QStringLiteral("Close"));
    LblConnectionStatus->setStatus(true);
    // In reading order: the title strip, then the buttons top to bottom, left to right.
    QWidget *const order[] = {BtnDown,   BtnClose, LblConnect, LblOpenTray, LblCloseTray,
                              LblReboot, LblPower, LblViewLog, LblStartFTP, LblSkin};
    for (QWidget *control : order) {
        // The cast gives null for the two picture boxes, which were set up above.
        if (auto *label = qobject_cast<Label *>(control))
            label->setPushButton();
    }
    // Each call links one neighbouring pair, so ten controls need nine calls, made from first to
    // last.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

tavisk_remote::~tavisk_remote() = default;

Label *tavisk_remote::buttonLabel(PictureBox *box, const QString &caption, int width, int height,
                                  qreal points)
{
    // The box is the parent: it owns the label, and the position 0, 0 below is the box's own
    // corner.
    auto *label = new Label(caption, box);
    setTwipsGeometry(label, 0, 0, width, height);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(makeFont("MS Sans Serif", points, true));
    return label;
}

void tavisk_remote::setPicture(PicturePtr picture)
{
    m_picture = std::move(picture);
    update();
}

// Grey goes down first, so it shows wherever the skin's picture does not reach, and everywhere
// while there is none.
void tavisk_remote::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kGrey);
    if (m_picture)
        painter.drawPixmap(0, 0, m_picture->pixmap());
}

void tavisk_remote::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    Form_MouseMove();
}

void tavisk_remote::closeEvent(QCloseEvent *event)
{
    // Closed from outside (the window manager): as the close button does.
    event->ignore();
    // With the event refused, Qt does not hide the window by itself; this call unloads it together
    // with the other forms.
    BtnClose_Click();
}

bool tavisk_remote::focusNextPrevChild(bool next)
{
    // Rolled up, only the title strip's two buttons are on the screen.
    if (ExpandState == 0 && !TmrExpand->Enabled()) {
        // From BtnDown the focus goes to BtnClose, from anywhere else to BtnDown. With two stops,
        // forwards and backwards are the same move, and only the reason differs.
        PictureBox *other = focusWidget() == BtnDown ? BtnClose : BtnDown;
        other->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return Form::focusNextPrevChild(next);
}

// Shows the window and rolls it down if it is rolled up. If the timer already runs in state 0, the
// roll-down is under way and needs no click.
void tavisk_remote::BringForward()
{
    show();
    raise();
    activateWindow();
    if (ExpandState == 0 && !TmrExpand->Enabled())
        BtnDown_Click();
}

// Fills the octets and the skin number but leaves XboxIP alone, so a caller that needs the address
// must build it afterwards.
void tavisk_remote::LoadIP()
{
    const SettingsFile settings;
    readOctets(settings, Octet1, Octet2, Octet3, Octet4);
    SkinIndex = settings.ReadInteger(7);
    showSettingsNotices();
}

void tavisk_remote::Form_Load()
{
    LoadIP();
    XboxIP = dottedAddress(Octet1, Octet2, Octet3, Octet4);
    LoadSkin();
    IP_Status->setText(XboxIP);
    setKeepOnTop(true);
    setHeightTwips(kRolledUpHeight);
    setTopTwips(0);
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int screenWidth = twips::fromPixels(screen->geometry().width());
    // Leaves 820 twips free at the right: on a screen 28800 wide, a window of 2805 starts at 28800
    // - 2805 - 820 = 25175.
    setLeftTwips(screenWidth - WidthTwips() - 820);
    // What start-up and the configuration dialog freed goes back to the system once the remote
    // is on the screen.
    afterFirstPaint(this, heap::releaseFreed);
}

// The remote's own form goes last, after the windows it opened.
void tavisk_remote::BtnClose_Click()
{
    unloadForm(FormId::connection);
    unloadForm(FormId::xbox_ftp);
    unloadForm(FormId::xbox_status);
    unloadForm(FormId::Skin);
    unloadForm(FormId::tavisk_remote);
}

void tavisk_remote::setTopmostForTesting(std::function<void(QWidget *)> topmost)
{
    // An empty function puts the real raise back.
    topmostCall() = topmost ? std::move(topmost) : topmost::assertTopmost;
}

// Roll-up and keep-on-top.

void tavisk_remote::BtnDown_Click()
{
    // A click during a roll does not reverse it: the timer is already on, and ExpandState changes
    // only when the movement ends.
    if (ExpandState == 0 || ExpandState == 1)
        TmrExpand->setEnabled(true);
}

void tavisk_remote::TmrExpand_Timer()
{
    // Sequential on purpose, not else-if: the tick that ends a roll-down takes one step back.
    if (ExpandState == 0) {
        setHeightTwips(HeightTwips() + 100);
        // For example, a tick from 3600 gives 3700, which is past 3645 and ends the roll; the
        // block below then takes it back to 3600.
        if (HeightTwips() > 3645) {
            TmrExpand->setEnabled(false);
            ExpandState = 1;
            BtnDown->setPicture(BtnDown2->picture());
            BtnDown->setAccessibleName(QStringLiteral("Roll Up"));
        }
    }
    if (ExpandState == 1) {
        setHeightTwips(HeightTwips() - 100);
        // The last step can land at different heights, say 380 - 100 = 280, so the exact rolled-up
        // height is set afterwards. State 0 is set after the first block has been passed, so this
        // tick does not grow the window again.
        if (HeightTwips() < 300) {
            TmrExpand->setEnabled(false);
            setHeightTwips(kRolledUpHeight);
            ExpandState = 0;
            BtnDown->setPicture(BtnDown1->picture());
            BtnDown->setAccessibleName(QStringLiteral("Roll Down"));
        }
    }
}

void tavisk_remote::TmrOnTop_Timer()
{
    // Opening a child or getting the right echo clears the flag; it returns here once the browser
    // holds the status page and no child is open.
    if (XboxControl->LocationName() == kStatusTitle && noChildOpen())
        setKeepOnTop(true);
    if (keepOnTop())
        topmostCall()(this);
}
