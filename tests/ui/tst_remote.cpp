// The remote window: start-up, close, rolling, skins, highlighting and the skin chooser.

#include "uifixture.h"

#include "connection/connection.h"
#include "ftp/xbox_ftp.h"
#include "log/xbox_status.h"
#include "remote/tavisk_remote.h"
#include "skins/skin.h"
#include "windowing/twips.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

namespace {

// Keeps heights exactly as set, as a windowing system without pixel rounding would.
class ExactRemote : public tavisk_remote
{
public:
    // This pair hands back the number it was given, so a height of 370 stays 370, where whole
    // pixels of 15 twips would turn it into 375. The new height is not passed on to the window, so
    // tests using this class read the number and not the size on screen.
    int HeightTwips() const override { return m_height; }
    void setHeightTwips(int t) override { m_height = t; }

private:
    // Starts at 0 and takes the height the remote sets while it loads. The rolling tests rely on
    // that being 270, because their first tick must land on 370.
    int m_height = 0;
};

// Ids of the unloaded windows, in the order they went. It stands outside the test class because
// the windows that write to it are built by factories and know nothing of the test; init() empties
// it.
QStringList g_unloads;

// Wraps a window class so that its unloading is noted. The wrapped class needs an Id and a virtual
// Form_Unload, and the wrapper must be registered as a form factory before the window is made.
template <class W>
class LoggedUnload : public W
{
protected:
    void Form_Unload() override
    {
        // Noted before the base class runs, so a window that unloads others from its own
        // Form_Unload stands ahead of them in the list. The base call has to follow, or the
        // window's own unload work would be skipped.
        g_unloads << QString::number(int(W::Id));
        W::Form_Unload();
    }
};

// Fires TmrExpand by hand until the remote switches it off, and returns the number of ticks,
// counting the one that ended the roll. If heights is given, it receives the height after each
// tick, so its first entry is already one step away from the start.
int rollToRest(tavisk_remote *r, QList<int> *heights = nullptr)
{
    int ticks = 0;
    // A full roll takes 33 or 34 ticks. The cap of 1000 makes a roll that never ends fail the
    // caller's comparison of the tick count instead of hanging the program.
    while (control<FormTimer>(r, "TmrExpand")->Enabled() && ticks < 1000) {
        control<FormTimer>(r, "TmrExpand")->fire();
        ++ticks;
        if (heights)
            heights->append(r->HeightTwips());
    }
    return ticks;
}

// Reads the WindowText role from the widget's palette. A widget without a colour of its own
// reports the inherited one, so the result is the colour in force, whoever set it.
QColor textColour(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

} // namespace

// Qt Test runs init and cleanup around each test slot, and around each row of a _data table, so
// every row starts with an empty settings folder and newly registered windows. The timers are in
// manual mode: nothing rolls, refreshes or watches until a test calls fire().
class TestRemote : public QObject
{
    Q_OBJECT

    UiFixture fx;

    // Writes the address and the skin number first, because the remote reads both while it loads.
    // A test that wants a substitute window class must call setFormFactory before this, since the
    // window is created here.
    tavisk_remote *openRemote(qint16 skin = 0)
    {
        fx.writeAddress({QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("0"),
                         QStringLiteral("10")});
        // Record 7 holds the skin number: 0 for Aquatic, 1 for Wooden. Any other number matches no
        // skin, which several tests use on purpose.
        SettingsFile().WriteInteger(7, skin);
        return showWindow<tavisk_remote>();
    }

    // Sends the move straight to the widget, so controls below the rolled-up strip, which is only
    // 18 pixels high, can be hovered as well. sendEvent returns after the handlers have run, so
    // the caller can compare pictures on its next line.
    void moveOver(QWidget *w)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }

private slots:
    void initTestCase() { UiFixture::setUpProgram(); }
    void init()
    {
        fx.setUp();
        // Cleared after setUp and not before: setUp unloads any window that is still loaded, and a
        // LoggedUnload among them would add its id to the list.
        g_unloads.clear();
    }
    void cleanup() { fx.tearDown(); }

    // Start-up

    void startUpPlacesTheRolledUpStripTopRight()
    {
        tavisk_remote *r = openRemote();
        const QRect screen = r->screen()->geometry();
        // One pixel is 15 twips: 187 * 15 = 2805 and 18 * 15 = 270. Both units are checked because
        // the roll is reckoned in twips while the window itself has whole pixels.
        QCOMPARE(r->size(), QSize(187, 18));
        QCOMPARE(r->HeightTwips(), 270);
        QCOMPARE(r->WidthTwips(), 2805);
        QCOMPARE(r->y(), 0);
        QCOMPARE(screen.width() - (r->x() + r->width()), 55); // 820 twips, to the nearest pixel
        QCOMPARE(r->XboxIP, QStringLiteral("192.168.0.10"));
        QCOMPARE(control<Label>(r, "IP_Status")->text(), r->XboxIP);
        // The value is -1 here and becomes 0 when the chooser is opened, so a comparison with 1
        // would fail in both states.
        QCOMPARE(r->KeepOnTop, qint16(-1));
        QCOMPARE(r->ExpandState, qint16(0));
        // The text of this hidden label serves as a flag. It reads "No" at start-up, "Yes" once
        // LblSkin_Click has opened the chooser, and "No" again after the chooser is applied or
        // closed.
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("No"));
        QVERIFY(control<Label>(r, "FtpOn")->isHidden());
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(), QStringLiteral("--------"));
        QVERIFY(r->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(r->windowFlags() & Qt::WindowStaysOnTopHint);
    }

    void timersAtLoad()
    {
        tavisk_remote *r = openRemote();
        // With manual timers, Enabled() tells what the remote asked for and the intervals are
        // never waited out. TmrExpand stays off until a roll starts, and TmrRefeshSkin until a
        // skin is applied.
        QVERIFY(control<FormTimer>(r, "TmrWait4Connection")->Enabled());
        QVERIFY(control<FormTimer>(r, "TmrOnTop")->Enabled());
        QVERIFY(!control<FormTimer>(r, "TmrTestIP")->Enabled());
        QVERIFY(!control<FormTimer>(r, "TmrExpand")->Enabled());
        QVERIFY(!control<FormTimer>(r, "TmrRefeshSkin")->Enabled());
        QCOMPARE(control<FormTimer>(r, "TmrWait4Connection")->Interval(), 100);
        QCOMPARE(control<FormTimer>(r, "TmrTestIP")->Interval(), 250);
        QCOMPARE(control<FormTimer>(r, "TmrExpand")->Interval(), 10);
    }

    void emptyOctetsGiveThreePoints()
    {
        // Does not go through openRemote, which would fill all four octets. Records 2 to 4 are
        // absent and read as empty, while the points between the octets are still put in: "1" and
        // three empty parts give "1...".
        SettingsFile().WriteText(1, QStringLiteral("1"));
        auto *r = showWindow<tavisk_remote>();
        QCOMPARE(r->XboxIP, QStringLiteral("1..."));
    }

    void firstWatchTickLeavesOnlyConnectAndSkin()
    {
        tavisk_remote *r = openRemote();
        // One watch tick without a connection replaces the dashes of start-up and disables the six
        // commands listed below. Connect and Skin must stay usable at this point. Other tests fire
        // the same tick just to obtain a disabled label.
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(), QStringLiteral("Not Connected"));
        for (QWidget *w : {control<Label>(r, "LblStartFTP"), control<Label>(r, "LblViewLog"),
                           control<Label>(r, "LblOpenTray"), control<Label>(r, "LblCloseTray"),
                           control<Label>(r, "LblReboot"), control<Label>(r, "LblPower")})
            QVERIFY(!w->isEnabled());
        QVERIFY(control<Label>(r, "LblConnect")->isEnabled());
        QVERIFY(control<Label>(r, "LblSkin")->isEnabled());
    }

    void closeUnloadsEveryWindowInOrder()
    {
        // All five windows get the wrapper, and before openRemote, so that none is created
        // unlogged. The replacement lasts for this test only, as setUp registers the real windows
        // again.
        setFormFactory(FormId::connection, [] { return new LoggedUnload<connection>; });
        setFormFactory(FormId::xbox_ftp, [] { return new LoggedUnload<xbox_ftp>; });
        setFormFactory(FormId::xbox_status, [] { return new LoggedUnload<xbox_status>; });
        setFormFactory(FormId::Skin, [] { return new LoggedUnload<Skin>; });
        setFormFactory(FormId::tavisk_remote, [] { return new LoggedUnload<tavisk_remote>; });
        tavisk_remote *r = openRemote();
        loadWindow<xbox_status>(); // loaded but hidden, as after a tray command
        loadWindow<xbox_ftp>();
        showWindow<Skin>();
        loadWindow<connection>();
        r->BtnClose_Click();
        // The entries are FormId numbers in unload order, which is why they do not ascend: 1 comes
        // last. Comparing the whole list also catches a window that is unloaded twice or left out.
        QCOMPARE(g_unloads,
                 (QStringList {QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("3"),
                               QStringLiteral("4"), QStringLiteral("1")}));
        QVERIFY(!anyFormLoaded());
    }

    // Rolling

    void rollWithExactHeights()
    {
        setFormFactory(FormId::tavisk_remote, [] { return new ExactRemote; });
        tavisk_remote *r = openRemote();
        // BtnDown borrows its picture from BtnDown1 when rolled up and from BtnDown2 when rolled
        // down, so equal handles tell which arrow is showing.
        QCOMPARE(control<PictureBox>(r, "BtnDown")->handle(),
                 control<PictureBox>(r, "BtnDown1")->handle());
        r->BtnDown_Click();
        QList<int> heights;
        // Each tick adds 100 twips. After 33 ticks the height is 270 + 3300 = 3570; the 34th tries
        // 3670, which is over the limit of 3645, takes the step back and stops the timer. That is
        // why the roll needs 34 ticks for 33 steps.
        QCOMPARE(rollToRest(r, &heights), 34);
        QCOMPARE(heights.first(), 370);
        QCOMPARE(heights.last(), 3570);
        QCOMPARE(r->ExpandState, qint16(1));
        QCOMPARE(control<PictureBox>(r, "BtnDown")->handle(),
                 control<PictureBox>(r, "BtnDown2")->handle());

        r->BtnDown_Click();
        heights.clear();
        // The way up needs one tick fewer: 3570 - 33 * 100 lands exactly on 270, and the tick that
        // gets there also stops the timer, so no step has to be taken back.
        QCOMPARE(rollToRest(r, &heights), 33);
        QCOMPARE(heights.first(), 3470);
        QCOMPARE(heights.last(), 270);
        QCOMPARE(r->ExpandState, qint16(0));
        QCOMPARE(control<PictureBox>(r, "BtnDown")->handle(),
                 control<PictureBox>(r, "BtnDown1")->handle());
    }

    void rollWithWholePixelsFollowsTheReportedHeights()
    {
        tavisk_remote *r = openRemote();
        r->BtnDown_Click();
        int previous = r->HeightTwips();
        int ticks = 0;
        while (control<FormTimer>(r, "TmrExpand")->Enabled()) {
            control<FormTimer>(r, "TmrExpand")->fire();
            ++ticks;
            const int now = r->HeightTwips();
            QCOMPARE(now % twips::kPerPixel, 0);
            // Each step starts from the height the window reports, not from an exact running sum.
            // 270 + 100 = 370 twips is 24.67 pixels, shown as 25, so 375 is reported; the next
            // step gives 475, shown as 480. Each step is therefore really 105 twips. The tick that
            // ends the roll is left out because it undoes its own step.
            if (control<FormTimer>(r, "TmrExpand")->Enabled())
                QCOMPARE(now, twips::fromPixels(twips::toPixels(previous + 100)));
            previous = now;
        }
        // The last step over 3645 is taken back within the same tick.
        QVERIFY(previous <= 3645);
        // 32 steps of 105 lead from 270 to 3630. The 33rd tick reaches 3735, over the limit, and
        // goes back by 100 to 3635, which is 242.33 pixels and so 3630 again.
        QCOMPARE(previous, 3630);
        QCOMPARE(ticks, 33);

        r->BtnDown_Click();
        while (control<FormTimer>(r, "TmrExpand")->Enabled()) {
            control<FormTimer>(r, "TmrExpand")->fire();
            // Downwards the rounding also makes 105 of each 100: 3630 - 100 = 3530 is 235.33
            // pixels, shown as 235, which is 3525. 32 such steps end exactly on 270, so the strip
            // returns to its 18 pixels without drifting.
            if (control<FormTimer>(r, "TmrExpand")->Enabled())
                QCOMPARE(r->HeightTwips(), twips::fromPixels(twips::toPixels(previous - 100)));
            previous = r->HeightTwips();
        }
        QCOMPARE(previous, 270);
        QCOMPARE(r->height(), 18);
    }

    void aStarterDuringARollChangesNothing()
    {
        setFormFactory(FormId::tavisk_remote, [] { return new ExactRemote; });
        tavisk_remote *r = openRemote();
        r->BtnDown_Click();
        // Ten ticks bring the height to 1270, well inside the roll. The second click and the
        // repeated enabling must neither turn the roll round nor start it afresh: the 24 ticks
        // still to come complete the same 34, ending at 3570.
        for (int i = 0; i < 10; ++i)
            control<FormTimer>(r, "TmrExpand")->fire();
        r->BtnDown_Click();
        control<FormTimer>(r, "TmrExpand")->setEnabled(true);
        QCOMPARE(rollToRest(r), 24);
        QCOMPARE(r->HeightTwips(), 3570);
    }

    // Skins

    void skinTable_data()
    {
        QTest::addColumn<qint16>("skin");
        QTest::addColumn<bool>("wooden");
        QTest::newRow("Aquatic") << qint16(0) << false;
        QTest::newRow("Wooden") << qint16(1) << true;
    }
    void skinTable()
    {
        QFETCH(qint16, skin);
        QFETCH(bool, wooden);
        tavisk_remote *r = openRemote(skin);
        // Takes the Aquatic box first and the Wooden one second, so every call below must keep
        // that order. Comparing handles instead of pixels shows that the remote shares the stored
        // picture and did not load another copy.
        const auto pick = [wooden](PictureBox *aqua, PictureBox *wood) {
            return (wooden ? wood : aqua)->handle();
        };
        QCOMPARE(
            handleOf(r->picture()),
            pick(control<PictureBox>(r, "PicAquaMain"), control<PictureBox>(r, "PicWoodMain")));
        QCOMPARE(control<PictureBox>(r, "PicButtonOn")->handle(),
                 pick(control<PictureBox>(r, "PicAquaButtonOn"),
                      control<PictureBox>(r, "PicWoodButtonOn")));
        QCOMPARE(control<PictureBox>(r, "PicButtonOff")->handle(),
                 pick(control<PictureBox>(r, "PicAquaButtonOff"),
                      control<PictureBox>(r, "PicWoodButtonOff")));
        QCOMPARE(control<PictureBox>(r, "PicConnectOn")->handle(),
                 pick(control<PictureBox>(r, "PicAquaConnectOn"),
                      control<PictureBox>(r, "PicWoodConnectOn")));
        QCOMPARE(control<PictureBox>(r, "PicConnectOff")->handle(),
                 pick(control<PictureBox>(r, "PicAquaConnectOff"),
                      control<PictureBox>(r, "PicWoodConnectOff")));
        QCOMPARE(control<PictureBox>(r, "PicMiniButtonOn")->handle(),
                 pick(control<PictureBox>(r, "PicAquaMiniButtonOn"),
                      control<PictureBox>(r, "PicWoodMiniButtonOn")));
        QCOMPARE(control<PictureBox>(r, "PicMiniButtonOff")->handle(),
                 pick(control<PictureBox>(r, "PicAquaMiniButtonOff"),
                      control<PictureBox>(r, "PicWoodMiniButtonOff")));
        for (PictureBox *b :
             {control<PictureBox>(r, "PicOpenTray"), control<PictureBox>(r, "PicCloseTray"),
              control<PictureBox>(r, "PicReboot"), control<PictureBox>(r, "PicShutdown")})
            QCOMPARE(b->handle(), control<PictureBox>(r, "PicButtonOff")->handle());
        QCOMPARE(control<PictureBox>(r, "PicConnect")->handle(),
                 control<PictureBox>(r, "PicConnectOff")->handle());
        for (PictureBox *b :
             {control<PictureBox>(r, "PicViewLog"), control<PictureBox>(r, "PicStartFTP"),
              control<PictureBox>(r, "PicSkin")})
            QCOMPARE(b->handle(), control<PictureBox>(r, "PicMiniButtonOff")->handle());
        // Guards the comparisons above: if no picture had been loaded, both sides would be 0 and
        // they would all hold without proving anything.
        QVERIFY(control<PictureBox>(r, "PicButtonOn")->handle() != 0);
        const QColor colour = wooden ? QColor(Qt::white) : QColor(Qt::black);
        QCOMPARE(textColour(control<Label>(r, "v")), colour);
        QCOMPARE(textColour(control<Label>(r, "LblConnectionStatus")), colour);
    }

    void unknownSkinAtStartUpRepointsNothing()
    {
        tavisk_remote *r = openRemote(7);
        // A handle of 0 means that the box, or the window, has no picture. With skin number 7
        // neither set is chosen, so the shared on and off boxes stay empty, and so do the buttons
        // that borrow from them.
        QCOMPARE(handleOf(r->picture()), Picture::Handle(0));
        for (PictureBox *b :
             {control<PictureBox>(r, "PicButtonOn"), control<PictureBox>(r, "PicOpenTray"),
              control<PictureBox>(r, "PicConnect"), control<PictureBox>(r, "PicSkin")})
            QCOMPARE(b->handle(), Picture::Handle(0));
        QCOMPARE(textColour(control<Label>(r, "v")), QColor(Qt::black));
        // No skin has set a colour, so this label keeps the one it has from the application's
        // palette, which is its button text colour and not its window text colour.
        QCOMPARE(textColour(control<Label>(r, "LblConnectionStatus")),
                 QApplication::palette().color(QPalette::ButtonText));
        // Nothing to light either.
        moveOver(control<Label>(r, "LblReboot"));
        QCOMPARE(control<PictureBox>(r, "PicReboot")->handle(), Picture::Handle(0));
    }

    void unknownSkinLaterKeepsTheSkinInForceButUnlightsButtons()
    {
        tavisk_remote *r = openRemote(1);
        // The button is lit first so that the check after LoadSkin means something: an unlit
        // button would have passed without being touched.
        moveOver(control<Label>(r, "LblReboot"));
        QCOMPARE(control<PictureBox>(r, "PicReboot")->handle(),
                 control<PictureBox>(r, "PicButtonOn")->handle());
        SettingsFile().WriteInteger(7, 9);
        // Number 9 matches no skin. Loading it leaves the Wooden background and text colour alone,
        // yet the buttons still go back to the unlit picture of the skin in force.
        r->LoadSkin();
        QCOMPARE(handleOf(r->picture()), control<PictureBox>(r, "PicWoodMain")->handle());
        QCOMPARE(control<PictureBox>(r, "PicReboot")->handle(),
                 control<PictureBox>(r, "PicWoodButtonOff")->handle());
        QCOMPARE(textColour(control<Label>(r, "v")), QColor(Qt::white));
    }

    // The chooser's Apply decodes the new skin's seven pictures, once; the refresh tick that
    // follows decodes nothing and only repoints.
    void skinChangeDecodesInApplyAndShowsTheNewSkinUnlit()
    {
        tavisk_remote *r = openRemote(1);
        // The skin not worn has not been decoded yet. The count of seven further down depends on
        // this.
        QVERIFY(!control<PictureBox>(r, "PicAquaButtonOff")->picture());
        moveOver(control<Label>(r, "LblOpenTray"));
        QCOMPARE(control<PictureBox>(r, "PicOpenTray")->handle(),
                 control<PictureBox>(r, "PicWoodButtonOn")->handle());
        // The counter is a running total for the whole program and is not reset between tests, so
        // only differences from a value taken here can be compared.
        const int beforeApply = Picture::decodeCount();
        SettingsFile().WriteInteger(7, 0);
        r->ApplySkin();
        const int applied = Picture::decodeCount();
        QCOMPARE(applied, beforeApply + 7);
        control<FormTimer>(r, "TmrRefeshSkin")->fire();
        QVERIFY(!control<FormTimer>(r, "TmrRefeshSkin")->Enabled());
        QCOMPARE(Picture::decodeCount(), applied);
        QCOMPARE(control<PictureBox>(r, "PicOpenTray")->handle(),
                 control<PictureBox>(r, "PicAquaButtonOff")->handle());
        QCOMPARE(textColour(control<Label>(r, "v")), QColor(Qt::black));
        QCOMPARE(textColour(control<Label>(r, "LblConnectionStatus")), QColor(Qt::black));
        moveOver(control<Label>(r, "LblOpenTray"));
        QCOMPARE(control<PictureBox>(r, "PicOpenTray")->handle(),
                 control<PictureBox>(r, "PicAquaButtonOn")->handle());

        // Back to the first skin: its pictures are the ones it wore before.
        const Picture::Handle woodOff = control<PictureBox>(r, "PicWoodButtonOff")->handle();
        SettingsFile().WriteInteger(7, 1);
        r->ApplySkin();
        control<FormTimer>(r, "TmrRefeshSkin")->fire();
        // Both skins have been decoded by now and their boxes keep the pictures, so changing back
        // adds nothing to the count.
        QCOMPARE(Picture::decodeCount(), applied);
        QCOMPARE(control<PictureBox>(r, "PicOpenTray")->handle(), woodOff);
    }

    // A skin number written behind the chooser's back is still worn at the next refresh.
    void skinChangedOutsideTheChooserIsDecodedAtTheRefresh()
    {
        tavisk_remote *r = openRemote(0);
        SettingsFile().WriteInteger(7, 1);
        // Fired without ApplySkin having run, so the Wooden pictures are not there yet and the
        // refresh has to decode them itself before it can point at them.
        control<FormTimer>(r, "TmrRefeshSkin")->fire();
        QVERIFY(control<PictureBox>(r, "PicWoodMain")->picture());
        QCOMPARE(handleOf(r->picture()), control<PictureBox>(r, "PicWoodMain")->handle());
    }

    // Decoded while the dialog waits, the pictures are those the remote would decode itself,
    // and building it then decodes none; the skin not worn is not decoded at all. Each is
    // handed out once: a later remote decodes its own.
    void picturesDecodedAheadAreTakenOnce_data()
    {
        QTest::addColumn<qint16>("skin");
        QTest::addColumn<int>("pictures");
        // Three pictures are decoded whatever the number is, and a known skin adds its seven: 3 +
        // 7 = 10. Number 5 matches no skin, so only the three remain.
        QTest::newRow("Aquatic") << qint16(0) << 10;
        QTest::newRow("Wooden") << qint16(1) << 10;
        QTest::newRow("no skin") << qint16(5) << 3;
    }
    void picturesDecodedAheadAreTakenOnce()
    {
        QFETCH(qint16, skin);
        QFETCH(int, pictures);
        // Must be written before DecodePicturesAhead, which chooses the pictures by the stored
        // number. openRemote writes the same number again later; a different one there would ask
        // for pictures that were not prepared.
        SettingsFile().WriteInteger(7, skin);
        const int before = Picture::decodeCount();
        tavisk_remote::DecodePicturesAhead();
        const int ahead = Picture::decodeCount();
        QCOMPARE(ahead, before + pictures);
        tavisk_remote *r = openRemote(skin);
        QCOMPARE(Picture::decodeCount(), ahead);
        PictureBox *const worn = skin == 0 ? control<PictureBox>(r, "PicAquaButtonOff")
                                           : control<PictureBox>(r, "PicWoodButtonOff");
        PictureBox *const other = skin == 0 ? control<PictureBox>(r, "PicWoodButtonOff")
                                            : control<PictureBox>(r, "PicAquaButtonOff");
        if (skin == 0 || skin == 1) {
            // The reference image is loaded through QPixmap directly, which does not touch
            // Picture's counter; the last comparison of this test depends on that. Number 5 has no
            // worn skin and skips the check.
            QCOMPARE(worn->picture()->pixmap().toImage(),
                     QPixmap(QLatin1String(skin == 0 ? ":/pictures/aqua_button_off.jpg"
                                                     : ":/pictures/wood_button_off.jpg"))
                         .toImage());
        }
        QVERIFY(!other->picture());
        QVERIFY(control<PictureBox>(r, "BtnClose")->picture());
        QVERIFY(control<PictureBox>(r, "BtnDown1")->picture());

        // The first remote has to be gone, deferred deletions included, before the second is
        // built. The second finds nothing prepared any more, so the total rises by the full number
        // again, for example from ahead to ahead + 10.
        UiFixture::unloadAll();
        openRemote(skin);
        QCOMPARE(Picture::decodeCount(), ahead + pictures);
    }

    // Highlighting

    void movingWithinOneButtonRepointsNothingAfterTheFirstEvent()
    {
        tavisk_remote *r = openRemote();
        control<FormTimer>(r, "TmrWait4Connection")
            ->fire(); // the six gated labels now disabled; Connect is not
        const int before = control<PictureBox>(r, "PicConnect")->assignmentCount();
        moveOver(control<Label>(r, "LblConnect"));
        QCOMPARE(control<PictureBox>(r, "PicConnect")->assignmentCount(), before + 1);
        // Repaints are queued, so the one caused by the first move is let through before the paint
        // count is taken. The second call below does the same for any repaint the 20 further moves
        // might have asked for.
        QApplication::processEvents();
        const int paints = control<PictureBox>(r, "PicConnect")->paintCount();
        for (int i = 0; i < 20; ++i)
            moveOver(control<Label>(r, "LblConnect"));
        QApplication::processEvents();
        QCOMPARE(control<PictureBox>(r, "PicConnect")->assignmentCount(), before + 1);
        QCOMPARE(control<PictureBox>(r, "PicConnect")->paintCount(), paints);
    }

    void movingBetweenButtonsRepointsExactlyTwoBoxes()
    {
        // The watch tick is not fired here, because it would disable LblOpenTray.
        tavisk_remote *r = openRemote();
        PictureBox *boxes[]
            = {control<PictureBox>(r, "PicOpenTray"), control<PictureBox>(r, "PicCloseTray"),
               control<PictureBox>(r, "PicReboot"),   control<PictureBox>(r, "PicShutdown"),
               control<PictureBox>(r, "PicConnect"),  control<PictureBox>(r, "PicViewLog"),
               control<PictureBox>(r, "PicStartFTP"), control<PictureBox>(r, "PicSkin")};
        moveOver(control<Label>(r, "LblOpenTray"));
        int total = 0;
        for (PictureBox *b : boxes)
            total += b->assignmentCount();
        moveOver(control<Label>(r, "LblSkin"));
        int after = 0;
        for (PictureBox *b : boxes)
            after += b->assignmentCount();
        // One assignment unlights the old button and one lights the new. Resetting all eight boxes
        // before lighting one would look the same on screen but add 9.
        QCOMPARE(after - total, 2);
        QCOMPARE(control<PictureBox>(r, "PicSkin")->handle(),
                 control<PictureBox>(r, "PicMiniButtonOn")->handle());
        QCOMPARE(control<PictureBox>(r, "PicOpenTray")->handle(),
                 control<PictureBox>(r, "PicButtonOff")->handle());
    }

    void whatUnlightsALitButton_data()
    {
        // Each name in the first column must also occur in the list called named in the test; a
        // row whose name is missing there fails at the check of target.
        QTest::addColumn<QString>("over");
        QTest::addColumn<bool>("staysLit");
        QTest::newRow("title") << QStringLiteral("v") << true;
        QTest::newRow("roll arrow") << QStringLiteral("BtnDown") << true;
        QTest::newRow("close arrow") << QStringLiteral("BtnClose") << true;
        QTest::newRow("a button box") << QStringLiteral("PicCloseTray") << true;
        QTest::newRow("a disabled label") << QStringLiteral("LblReboot") << true;
        QTest::newRow("status text") << QStringLiteral("LblConnectionStatus") << false;
        QTest::newRow("background") << QStringLiteral("window") << false;
        QTest::newRow("another label") << QStringLiteral("LblSkin") << false;
    }
    void whatUnlightsALitButton()
    {
        QFETCH(QString, over);
        QFETCH(bool, staysLit);
        tavisk_remote *r = openRemote();
        // The events below are aimed at points in the window, so it must be tall enough to contain
        // them: 3570 twips are 238 pixels, while the rolled-up strip of 18 would leave out the
        // background point at y = 60.
        r->setHeightTwips(3570);
        control<FormTimer>(r, "TmrWait4Connection")->fire(); // disables LblReboot among others
        moveOver(control<Label>(r, "LblConnect"));
        QCOMPARE(control<PictureBox>(r, "PicConnect")->handle(),
                 control<PictureBox>(r, "PicConnectOn")->handle());
        const std::pair<const char *, QWidget *> named[]
            = {{"window", r},
               {"v", control<Label>(r, "v")},
               {"BtnDown", control<PictureBox>(r, "BtnDown")},
               {"BtnClose", control<PictureBox>(r, "BtnClose")},
               {"PicCloseTray", control<PictureBox>(r, "PicCloseTray")},
               {"LblReboot", control<Label>(r, "LblReboot")},
               {"LblConnectionStatus", control<Label>(r, "LblConnectionStatus")},
               {"LblSkin", control<Label>(r, "LblSkin")}};
        QWidget *target = nullptr;
        for (const auto &[name, w] : named) {
            if (over == QLatin1String(name))
                target = w;
        }
        QVERIFY(target);
        // Delivered as the window system does: to the widget under the pointer, then upwards.
        const QPoint inWindow = target == r ? QPoint(2, 60) : target->mapTo(r, QPoint(3, 3));
        QTest::mouseMove(r, inWindow);
        // Compares two truth values: whether Connect still wears the lit picture, and whether the
        // row expects it to.
        QCOMPARE(control<PictureBox>(r, "PicConnect")->handle()
                     == control<PictureBox>(r, "PicConnectOn")->handle(),
                 staysLit);
    }

    void childButtonPutsItselfBackToUnlit()
    {
        tavisk_remote *r = openRemote();
        moveOver(control<Label>(r, "LblSkin"));
        QCOMPARE(control<PictureBox>(r, "PicSkin")->handle(),
                 control<PictureBox>(r, "PicMiniButtonOn")->handle());
        r->LblSkin_Click();
        QCOMPARE(control<PictureBox>(r, "PicSkin")->handle(),
                 control<PictureBox>(r, "PicMiniButtonOff")->handle());
        // The pointer has not been over anything else since the click. Repeated moves over a lit
        // button change nothing, so the click must also make the remote forget that this one was
        // lit, or the move would be skipped here.
        moveOver(control<Label>(r, "LblSkin"));
        QCOMPARE(control<PictureBox>(r, "PicSkin")->handle(),
                 control<PictureBox>(r, "PicMiniButtonOn")->handle());
    }

    // The skin chooser

    void chooserShowsTheStoredSkin_data()
    {
        QTest::addColumn<qint16>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << qint16(0) << QStringLiteral("Aquatic");
        QTest::newRow("1") << qint16(1) << QStringLiteral("Wooden");
        // A number without a skin leaves the box empty, so that opening the chooser does not
        // suggest a choice that was never stored.
        QTest::newRow("other") << qint16(5) << QString();
    }
    void chooserShowsTheStoredSkin()
    {
        QFETCH(qint16, stored);
        QFETCH(QString, shown);
        tavisk_remote *r = openRemote(stored);
        r->LblSkin_Click();
        auto *chooser = loadedWindow<Skin>();
        QVERIFY(chooser && chooser->isVisible());
        QCOMPARE(control<QComboBox>(chooser, "CmbChangeSkin")->currentText(), shown);
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Vek Tavisk Remote v1.5: Skin"));
        // Opening the chooser changes the remote too: the flag goes to "Yes", the window gives up
        // its place on top, and a roll starts.
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("Yes"));
        QCOMPARE(r->KeepOnTop, qint16(0));
        QVERIFY(control<FormTimer>(r, "TmrExpand")->Enabled());
        QVERIFY(!chooser->isModal());
    }

    void applyStoresTheChoice_data()
    {
        QTest::addColumn<qint16>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint16>("written");
        QTest::newRow("Wooden") << qint16(0) << QStringLiteral("Wooden") << qint16(1);
        QTest::newRow("Aquatic") << qint16(1) << QStringLiteral("Aquatic") << qint16(0);
        QTest::newRow("same again") << qint16(1) << QStringLiteral("Wooden") << qint16(1);
        // In this row and the two after it the text matches no entry, so the stored number stays.
        // The match is exact: a different case or a trailing space is enough to miss, and "wooden"
        // leaves 0 in place.
        QTest::newRow("other case") << qint16(0) << QStringLiteral("wooden") << qint16(0);
        QTest::newRow("added space") << qint16(1) << QStringLiteral("Aquatic ") << qint16(1);
        QTest::newRow("nothing chosen") << qint16(4) << QString() << qint16(4);
    }
    void applyStoresTheChoice()
    {
        QFETCH(qint16, stored);
        QFETCH(QString, typed);
        QFETCH(qint16, written);
        tavisk_remote *r = openRemote(stored);
        r->LblSkin_Click();
        auto *chooser = loadedWindow<Skin>();
        control<QComboBox>(chooser, "CmbChangeSkin")->setEditText(typed);
        const QByteArray before = fx.settingsBytes();
        // The flag is set and the roll stopped by hand, so that the checks after Apply can pass
        // only if Apply itself resets the flag and starts the roll.
        control<Label>(r, "FtpOn")->setText(QStringLiteral("Yes"));
        control<FormTimer>(r, "TmrExpand")->setEnabled(false);
        chooser->CmdApplySkin_Click();
        const QByteArray after = fx.settingsBytes();
        QCOMPARE(after.left(768), before.left(768)); // record 7 only
        // The number is stored low byte first: 1 appears as the bytes 1 and 0, and 1 | 0 << 8
        // gives 1. The casts to quint8 keep a byte above 127 from being taken as negative.
        QCOMPARE(qint16(quint8(after[768]) | quint8(after[769]) << 8), written);
        QVERIFY(!loadedForm(FormId::Skin));
        QVERIFY(control<FormTimer>(r, "TmrRefeshSkin")->Enabled());
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("No"));
        QVERIFY(control<FormTimer>(r, "TmrExpand")->Enabled());
        // Typed text never joins the list.
        QCOMPARE(control<QComboBox>(chooser, "CmbChangeSkin")->count(), 2);
    }

    // Opening the list marks the skin shown; Enter there keeps it.
    void chooserListMarksTheShownSkin_data()
    {
        QTest::addColumn<qint16>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Aquatic") << qint16(0) << QStringLiteral("Aquatic");
        QTest::newRow("Wooden") << qint16(1) << QStringLiteral("Wooden");
    }
    void chooserListMarksTheShownSkin()
    {
        QFETCH(qint16, stored);
        QFETCH(QString, shown);
        tavisk_remote *r = openRemote(stored);
        r->LblSkin_Click();
        QComboBox *combo = control<QComboBox>(loadedWindow<Skin>(), "CmbChangeSkin");
        combo->showPopup();
        QCOMPARE(combo->view()->currentIndex().data().toString(), shown);
        // Return in the open list picks the marked entry. Were the mark anywhere else, confirming
        // without moving would change the skin, which the stored number below would show.
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QCOMPARE(combo->currentText(), shown);
        loadedWindow<Skin>()->CmdApplySkin_Click();
        const QByteArray after = fx.settingsBytes();
        QCOMPARE(qint16(quint8(after[768]) | quint8(after[769]) << 8), stored);
    }

    void chooserCloseBoxWritesNothingButRestoresTheRemote()
    {
        tavisk_remote *r = openRemote(1);
        r->LblSkin_Click();
        // The roll begun by opening the chooser is finished first. TmrExpand is then off, so
        // finding it enabled after close() proves that closing started a new roll.
        rollToRest(r);
        const QByteArray before = fx.settingsBytes();
        loadedWindow<Skin>()->close();
        QCOMPARE(fx.settingsBytes(), before);
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("No"));
        QVERIFY(control<FormTimer>(r, "TmrExpand")->Enabled());
        // Closing without Apply stores nothing, so there is no new skin to put on and the refresh
        // timer stays off.
        QVERIFY(!control<FormTimer>(r, "TmrRefeshSkin")->Enabled());
    }

    void skinButtonWhileOpenKeepsTheTypedText()
    {
        tavisk_remote *r = openRemote(0);
        r->LblSkin_Click();
        Skin *chooser = loadedWindow<Skin>();
        control<QComboBox>(chooser, "CmbChangeSkin")->setEditText(QStringLiteral("Woo"));
        r->LblSkin_Click();
        // The same object must come back. A chooser made anew would read the stored skin and show
        // "Aquatic" in place of the unfinished "Woo".
        QCOMPARE(loadedWindow<Skin>(), chooser);
        QVERIFY(chooser->isVisible());
        QCOMPARE(control<QComboBox>(chooser, "CmbChangeSkin")->currentText(),
                 QStringLiteral("Woo"));
    }

    void chooserComboNeitherCompletesNorCorrects()
    {
        // Number 7 leaves the box empty, so the typed letters are its whole text. By default an
        // editable QComboBox completes without regard to case, which could make "Wooden" of "woo",
        // and adds the text to its list on Return; the checks below hold only with both turned
        // off.
        tavisk_remote *r = openRemote(7);
        r->LblSkin_Click();
        Skin *chooser = loadedWindow<Skin>();
        QComboBox *combo = control<QComboBox>(chooser, "CmbChangeSkin");
        combo->setFocus();
        QTest::keyClicks(combo, QStringLiteral("woo"));
        QCOMPARE(combo->currentText(), QStringLiteral("woo"));
        QTest::keyClick(combo, Qt::Key_Return);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentText(), QStringLiteral("woo"));
    }
};

// Supplies a main that creates the QApplication and runs the private slots in the order they are
// declared. The moc output is included after it because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(TestRemote)
#include "tst_remote.moc"
