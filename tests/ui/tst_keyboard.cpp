// Every window from the keyboard and through assistive technology: the remote's picture buttons
// as push buttons, the names of every control, Enter and Escape.

#include "uifixture.h"

#include "connection/connection.h"
#include "ftp/ftp_progress.h"
#include "ftp/xbox_ftp.h"
#include "log/xbox_status.h"
#include "remote/tavisk_remote.h"
#include "skins/skin.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The interface belongs to Qt's accessibility cache, so callers use it and never delete it.
QAccessibleInterface *accessible(QWidget *w)
{
    return QAccessible::queryAccessibleInterface(w);
}

// An empty result means either no accessible interface or an interface without a name;
// everyControlHasAName fails on both.
QString nameOf(QWidget *w)
{
    QAccessibleInterface *a = accessible(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// Real focus needs the active window: QApplication::focusWidget() gives nothing while the window
// is inactive, so tests that send Tab or compare focus call this first.
void activate(QWidget *window)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// The name of each control that Tab reaches in turn from the focused one, `count` of them.
QStringList tabStops(int count, bool backwards = false)
{
    // Each Tab goes to whatever holds the focus at that moment, so a control must have the focus
    // before the call. The starting control is not in the list unless the walk comes round to it
    // again.
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        names << nameOf(QApplication::focusWidget());
    }
    return names;
}

// The controls a person works: boxes, lists, trees and buttons, the remote's picture buttons.
QList<QWidget *> controlsOf(QWidget *window)
{
    // The picture buttons are labels and picture boxes, which none of the casts match; they count
    // through their focus policy. A widget that takes no focus and is none of the listed kinds is
    // left out. isVisibleTo asks whether the widget would show if the window did, so a window that
    // is loaded but not on screen still gives its controls.
    QList<QWidget *> controls;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)
            || qobject_cast<QAbstractItemView *>(w) || qobject_cast<QAbstractButton *>(w)
            || w->focusPolicy() != Qt::NoFocus;
        // A combo box's own line edit and list belong to it; a view's viewport to the view.
        if (control && !qobject_cast<QComboBox *>(w->parentWidget())
            && !w->inherits("QComboBoxPrivateContainer") && w->isVisibleTo(window))
            controls << w;
    }
    return controls;
}

} // namespace

// Timers are stepped by hand with fire(), so a test decides when the remote notices that it has no
// connection or rolls one step further. The fixture is set up and torn down around each test
// function and each data row, so no window or setting should be relied on from an earlier one.
class TestKeyboard : public QObject
{
    Q_OBJECT

    UiFixture fx;

    tavisk_remote *openRemote()
    {
        fx.writeAddress({QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("0"),
                         QStringLiteral("10")});
        return showWindow<tavisk_remote>();
    }

    static void rollDown(tavisk_remote *r)
    {
        // The click only starts TmrExpand; the rolling is done by its ticks. The loop ends when
        // the timer disables itself on the last step, so on return the remote is fully rolled down
        // and the lower buttons can be reached.
        r->BtnDown_Click();
        while (control<FormTimer>(r, "TmrExpand")->Enabled())
            control<FormTimer>(r, "TmrExpand")->fire();
    }

private slots:
    void initTestCase() { UiFixture::setUpProgram(); }
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    // The remote

    void remoteButtonsArePushButtons()
    {

        // No timer has fired yet, so all ten buttons still count as enabled, the ones that need a
        // connection among them.
        tavisk_remote *r = openRemote();
        const std::pair<QWidget *, const char *> buttons[] = {
            {control<PictureBox>(r, "BtnDown"), "Roll Down"},
            {control<PictureBox>(r, "BtnClose"), "Close"},
            {control<Label>(r, "LblConnect"), "Connect"},
            {control<Label>(r, "LblOpenTray"), "Open DVD Tray"},
            {control<Label>(r, "LblCloseTray"), "Close DVD Tray"},
            {control<Label>(r, "LblReboot"), "Reboot Xbox"},
            {control<Label>(r, "LblPower"), "Shutdown Xbox"},
            {control<Label>(r, "LblViewLog"), "Log"},
            {control<Label>(r, "LblStartFTP"), "FTP"},
            {control<Label>(r, "LblSkin"), "Skin"},
        };
        // A role alone is not enough for a screen reader: the button must also offer the press
        // action and report that it can take the focus.
        for (const auto &[w, name] : buttons) {
            QAccessibleInterface *a = accessible(w);
            QVERIFY(a);
            QVERIFY2(a->role() == QAccessible::Button, name);
            QCOMPARE(a->text(QAccessible::Name), QLatin1String(name));
            QVERIFY(a->actionInterface());
            QVERIFY(a->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::pressAction()));
            QVERIFY(!a->state().disabled);
            QVERIFY(a->state().focusable);
        }
        QAccessibleInterface *status = accessible(control<Label>(r, "LblConnectionStatus"));
        QCOMPARE(status->role(), QAccessible::StatusBar);
        // Firing this timer with no connection made is how these tests reach the disconnected
        // state: the status text changes and the tray button goes disabled.
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(status->text(QAccessible::Name), QStringLiteral("Not Connected"));
        QVERIFY(accessible(control<Label>(r, "LblOpenTray"))->state().disabled);
        rollDown(r);
        // The name follows the state: the same button that was Roll Down now offers the opposite.
        QCOMPARE(nameOf(control<PictureBox>(r, "BtnDown")), QStringLiteral("Roll Up"));
    }

    // The press action goes through the event loop and does what the click does; a disabled
    // button does nothing.
    void pressActionDoesWhatTheClickDoes()
    {
        // Each press is judged by what the click leaves behind: a running timer or a filled
        // member.
        tavisk_remote *r = openRemote();
        auto press = [](QWidget *w) {
            accessible(w)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        };
        press(control<Label>(r, "LblConnect"));
        // Straight after the press nothing has happened yet. A press that ran the click at once
        // would fail here, before events are processed.
        QVERIFY(!control<FormTimer>(r, "TmrTestIP")->Enabled());
        QCoreApplication::processEvents();
        QVERIFY(control<FormTimer>(r, "TmrTestIP")->Enabled());
        QCOMPARE(r->PingText, QStringLiteral("Xbox, Are You There?"));

        control<FormTimer>(r, "TmrWait4Connection")->fire(); // Reboot disabled
        press(control<Label>(r, "LblReboot"));
        QCoreApplication::processEvents();
        // An empty CommandURL shows that the disabled button prepared no command, even after the
        // event loop has run.
        QVERIFY(r->CommandURL.isEmpty());

        press(control<PictureBox>(r, "BtnDown"));
        QCoreApplication::processEvents();
        QVERIFY(control<FormTimer>(r, "TmrExpand")->Enabled());
    }

    void keysPressTheFocusedButton_data()
    {
        // Key and modifiers travel as plain ints and are cast back in the test. The keypad's Enter
        // arrives with KeypadModifier set, so a check for no modifiers at all would wrongly refuse
        // it, while Ctrl must still block the press.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("presses");
        QTest::newRow("Space") << int(Qt::Key_Space) << 0 << true;
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
        QTest::newRow("a letter") << int(Qt::Key_C) << 0 << false;
    }
    void keysPressTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, presses);
        tavisk_remote *r = openRemote();
        // The key is sent straight to the widget, so the window need not be active. The same key
        // is tried on a Label and on a PictureBox, because both classes serve as buttons;
        // TmrTestIP shows that Connect was pressed and TmrExpand that the roll button was.
        QTest::keyClick(control<Label>(r, "LblConnect"), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
        QCOMPARE(control<FormTimer>(r, "TmrTestIP")->Enabled(), presses);
        QTest::keyClick(control<PictureBox>(r, "BtnDown"), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
        QCOMPARE(control<FormTimer>(r, "TmrExpand")->Enabled(), presses);
    }

    void disabledButtonTakesNoKey()
    {
        tavisk_remote *r = openRemote();
        // Puts the remote in the disconnected state, in which Open DVD Tray is disabled.
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QTest::keyClick(control<Label>(r, "LblOpenTray"), Qt::Key_Return);
        QTest::keyClick(control<Label>(r, "LblOpenTray"), Qt::Key_Space);
        // Both traces of a press must be missing: a prepared command and an opened log window.
        QVERIFY(r->CommandURL.isEmpty());
        QVERIFY(!loadedWindow<xbox_status>());
    }

    void tabFollowsReadingOrder()
    {
        tavisk_remote *r = openRemote();
        rollDown(r);
        activate(r);
        // The walk starts on the roll button, so the first stop is Close and the tenth is the roll
        // button again, now called Roll Up. Ten stops are thus one full circle.
        control<PictureBox>(r, "BtnDown")->setFocus(Qt::TabFocusReason);
        const QStringList order {QStringLiteral("Close"),         QStringLiteral("Connect"),
                                 QStringLiteral("Open DVD Tray"), QStringLiteral("Close DVD Tray"),
                                 QStringLiteral("Reboot Xbox"),   QStringLiteral("Shutdown Xbox"),
                                 QStringLiteral("Log"),           QStringLiteral("FTP"),
                                 QStringLiteral("Skin"),          QStringLiteral("Roll Up")};
        QCOMPARE(tabStops(10), order);
        // The focus is back on Roll Up, so going backwards meets Skin first. Skipping one element
        // from the end drops Roll Up, the other nine follow in reverse down to Close, and Roll Up
        // is put back as the tenth stop.
        QStringList back(order.crbegin() + 1, order.crend());
        back << QStringLiteral("Roll Up");
        QCOMPARE(tabStops(10, true), back);

        // Disabled buttons are passed over.
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        // Six of the ten are disabled now (both tray buttons, Reboot, Shutdown, Log and FTP),
        // which leaves a circle of four.
        control<PictureBox>(r, "BtnDown")->setFocus(Qt::TabFocusReason);
        QCOMPARE(tabStops(4),
                 (QStringList {QStringLiteral("Close"), QStringLiteral("Connect"),
                               QStringLiteral("Skin"), QStringLiteral("Roll Up")}));
    }

    // Rolled up, the buttons below the title strip are off the screen: Tab stays on the strip.
    void rolledUpTabStaysOnTheTitleStrip()
    {
        tavisk_remote *r = openRemote();
        activate(r);
        control<PictureBox>(r, "BtnDown")->setFocus(Qt::TabFocusReason);
        // With two stops on the strip, the third Tab is already back on Close.
        QCOMPARE(tabStops(3),
                 (QStringList {QStringLiteral("Close"), QStringLiteral("Roll Down"),
                               QStringLiteral("Close")}));
        // Starts from Close, where the three Tabs ended, so the first step back is Roll Down.
        QCOMPARE(tabStops(2, true),
                 (QStringList {QStringLiteral("Roll Down"), QStringLiteral("Close")}));
    }

    // The mark shows where the keyboard put the focus, over the picture; a click or a window
    // coming forward shows none, and nothing is repainted while the remote is idle.
    void focusMarkOnlyFromTheKeyboard()
    {
        tavisk_remote *r = openRemote();
        rollDown(r);
        activate(r);
        // The mark for LblConnect is drawn on PicConnect, the picture behind it, so that is the
        // widget to grab and compare.
        const QImage plain = control<PictureBox>(r, "PicConnect")->grab().toImage();
        // The reason passed to setFocus decides: this one stands for a window coming forward and
        // must leave the picture unmarked although the label does have the focus.
        control<Label>(r, "LblConnect")->setFocus(Qt::ActiveWindowFocusReason);
        QVERIFY(control<Label>(r, "LblConnect")->hasFocus());
        QCOMPARE(control<PictureBox>(r, "PicConnect")->grab().toImage(), plain);

        control<PictureBox>(r, "BtnDown")->setFocus(Qt::TabFocusReason);
        tabStops(2); // Close, Connect
        QVERIFY(control<Label>(r, "LblConnect")->hasFocus());
        const QImage marked = control<PictureBox>(r, "PicConnect")->grab().toImage();
        QVERIFY(marked != plain);
        // Only at the edges: the caption stays as it was.
        const QRect inside = QRect(QPoint(0, 0), plain.size()).adjusted(4, 4, -6, -4);
        // The compared part leaves out 4 pixels at the left, top and bottom and 6 at the right;
        // the mark may change only that border.
        QCOMPARE(marked.copy(inside), plain.copy(inside));

        // Repaints still waiting from the focus change are let through first, or they would be
        // counted against the idle remote.
        QApplication::processEvents();
        const int paints = control<PictureBox>(r, "PicConnect")->paintCount();
        for (int i = 0; i < 20; ++i) {
            control<FormTimer>(r, "TmrWait4Connection")->fire();
            control<FormTimer>(r, "TmrOnTop")->fire();
        }
        // A repaint asked for by a timer is only queued, so the events must run again before the
        // count is read.
        QApplication::processEvents();
        QCOMPARE(control<PictureBox>(r, "PicConnect")->paintCount(), paints);

        // One more Tab takes the focus off Connect, and the picture must return to exactly what it
        // was, with no trace of the mark.
        tabStops(1);
        QCOMPARE(control<PictureBox>(r, "PicConnect")->grab().toImage(), plain);
    }

    // Every window

    void everyControlHasAName()
    {
        openRemote();
        loadWindow<connection>();
        showWindow<Skin>();
        showWindow<xbox_status>();
        showWindow<xbox_ftp>();
        // Declared before the dialog that is given it, so it is destroyed after the dialog.
        ftplib::Progress progress;
        ftp_progress copying(ftp_progress::Activity::Copying, QStringLiteral("a.bin"), progress);
        QList<QWidget *> windows {
            loadedForm(FormId::tavisk_remote), loadedForm(FormId::connection),
            loadedForm(FormId::Skin),          loadedForm(FormId::xbox_status),
            loadedForm(FormId::xbox_ftp),      &copying};
        int checked = 0;
        for (QWidget *window : windows) {
            for (QWidget *w : controlsOf(window)) {
                // A control without a name cannot be reported by name, so a failure gives the
                // window title and the widget's class instead.
                const QString what = window->windowTitle() + QStringLiteral(": ")
                    + QString::fromLatin1(w->metaObject()->className());
                QVERIFY2(!nameOf(w).isEmpty(), qPrintable(what));
                ++checked;
            }
        }
        // Ten on the remote, seven in the dialog, two in the chooser, the log's page, six in
        // the FTP window and Cancel: none was passed over.
        QCOMPARE(checked, 27);
    }

    void dialogBoxesNamedByWhatTheyHold()
    {
        // The four address boxes differ only by their place, so the names must tell them apart.
        // The last two fields are looked up by object names that say Xbox, but their accessible
        // names say Tavisk.
        auto *dialog = showWindow<connection>();
        QCOMPARE(
            (QStringList {
                nameOf(control<OctetBox>(dialog, "IP1")), nameOf(control<OctetBox>(dialog, "IP2")),
                nameOf(control<OctetBox>(dialog, "IP3")), nameOf(control<OctetBox>(dialog, "IP4")),
                nameOf(control<QLineEdit>(dialog, "XboxUserName")),
                nameOf(control<QLineEdit>(dialog, "XboxPassword"))}),
            (QStringList {QStringLiteral("Xbox IP Address, first part"),
                          QStringLiteral("Xbox IP Address, second part"),
                          QStringLiteral("Xbox IP Address, third part"),
                          QStringLiteral("Xbox IP Address, fourth part"),
                          QStringLiteral("Tavisk Username"), QStringLiteral("Tavisk Password")}));
    }

    // Enter and Escape

    void chooserEnterAppliesEscapeCloses_data()
    {
        // The stored value tells the outcomes apart: 1 when the choice was applied, 0 when it was
        // dropped.
        QTest::addColumn<int>("key");
        QTest::addColumn<qint16>("stored");
        QTest::newRow("Enter") << int(Qt::Key_Return) << qint16(1);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << qint16(1);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << qint16(0);
    }
    void chooserEnterAppliesEscapeCloses()
    {
        QFETCH(int, key);
        QFETCH(qint16, stored);
        tavisk_remote *r = openRemote();
        r->LblSkin_Click();
        auto *chooser = loadedWindow<Skin>();
        QVERIFY(chooser);
        // The text is set in the edit field without picking a list entry, and the key then goes to
        // the box itself, not to a button.
        control<QComboBox>(chooser, "CmbChangeSkin")->setEditText(QStringLiteral("Wooden"));
        QTest::keyClick(control<QComboBox>(chooser, "CmbChangeSkin"), Qt::Key(key));
        // The chooser closes for all three keys; only the setting and the refresh timer below show
        // whether the skin was taken.
        QVERIFY(!loadedWindow<Skin>());
        QCOMPARE(SettingsFile().ReadInteger(7), stored);
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("No"));
        QCOMPARE(control<FormTimer>(r, "TmrRefeshSkin")->Enabled(), stored == 1);
    }

    // Here Enter goes to the button that has the focus instead of the box, and must give the same
    // stored value as Enter in the box does.
    void enterPressesTheFocusedPushButton()
    {
        tavisk_remote *r = openRemote();
        r->LblSkin_Click();
        auto *chooser = loadedWindow<Skin>();
        control<QComboBox>(chooser, "CmbChangeSkin")->setEditText(QStringLiteral("Wooden"));
        QTest::keyClick(control<QPushButton>(chooser, "CmdApplySkin"), Qt::Key_Return);
        QVERIFY(!loadedWindow<Skin>());
        QCOMPARE(SettingsFile().ReadInteger(7), qint16(1));

        ftplib::Progress progress;
        ftp_progress copying(ftp_progress::Activity::Copying, QStringLiteral("a.bin"), progress);
        QTest::keyClick(copying.Cancel, Qt::Key_Return);
        // Cancel raises the flag in the shared progress object and disables the button, so it
        // cannot be pressed a second time.
        QVERIFY(progress.isCancelled());
        QVERIFY(!copying.Cancel->isEnabled());
    }
};

// Makes the QApplication that widgets need, then runs the slots. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
