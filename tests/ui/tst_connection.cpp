// The configuration dialog as a user meets it.

#include "uifixture.h"

#include "connection/connection.h"
#include "remote/tavisk_remote.h"
#include "settings/credentialstore.h"
#include "settings/settingsfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#ifndef Q_OS_WIN
#include <csignal>
#endif

using namespace std::chrono_literals;

using namespace Qt::StringLiterals;

// Opens the configuration dialog, works its boxes by text, keys and clicks, and checks what
// reaches the settings file, the credential store, the message boxes and the remote's window. A
// test puts stored values in place first, then calls openDialog(), then presses OK through
// Connect_Click() or the Return key. An accepted OK unloads the dialog, so after it the tests ask
// loadedForm() and fresh SettingsFile objects instead of the old pointer. The fixture fx is shared
// by the tests, with init() and cleanup() around each one.
class TestConnection : public QObject
{
    Q_OBJECT

    UiFixture fx;

    connection *openDialog()
    {
        connection *dialog = showWindow<connection>();
        Q_ASSERT(dialog);
        return dialog;
    }

    // The dialog's controls, by name.
    static OctetBox *IP1(const connection *d) { return control<OctetBox>(d, "IP1"); }
    static OctetBox *IP2(const connection *d) { return control<OctetBox>(d, "IP2"); }
    static OctetBox *IP3(const connection *d) { return control<OctetBox>(d, "IP3"); }
    static OctetBox *IP4(const connection *d) { return control<OctetBox>(d, "IP4"); }
    static QLineEdit *XboxUserName(const connection *d)
    {
        return control<QLineEdit>(d, "XboxUserName");
    }
    static QLineEdit *XboxPassword(const connection *d)
    {
        return control<QLineEdit>(d, "XboxPassword");
    }
    static QPushButton *Connect(const connection *d) { return control<QPushButton>(d, "Connect"); }

    // Cuts record n, counted from 1, out of 128-byte records that start with a two-byte length,
    // low byte first. Record 4 begins at byte 384; with 02 00 '1' '0' there, the length is 2 and
    // the result "10". The record has to exist, since its first two bytes are read unchecked.
    static QString record(const QByteArray &bytes, int n)
    {
        const QByteArray r = bytes.mid((n - 1) * 128, 128);
        // The quint8 casts keep a byte above 0x7F from turning negative and spoiling the sum. The
        // shift binds tighter than the bitwise or, so the high byte is moved first.
        const int len = quint8(r[0]) | quint8(r[1]) << 8;
        return QString::fromLatin1(r.mid(2, len));
    }

private slots:
    void initTestCase() { UiFixture::setUpProgram(); }
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void firstStartShowsEmptyBoxesAndCreatesTheFile()
    {
        connection *d = openDialog();
        for (QLineEdit *box : {static_cast<QLineEdit *>(IP1(d)), static_cast<QLineEdit *>(IP2(d)),
                               static_cast<QLineEdit *>(IP3(d)), static_cast<QLineEdit *>(IP4(d)),
                               XboxUserName(d), XboxPassword(d)})
            QVERIFY(box->text().isEmpty());
        // Opening the dialog is enough to create the file, but no record is written yet. Later
        // tests use the same size of 0 to show that nothing was saved.
        QVERIFY(QFile::exists(fx.settingsPath()));
        QCOMPARE(QFileInfo(fx.settingsPath()).size(), 0);
        QCOMPARE(d->windowTitle(), QStringLiteral("Tavisk Remote v1.5 - Configuration"));
        QCOMPARE(d->size(), QSize(227, 170));
        // hasFocus() needs an active window, which the window system may not grant during a test.
        // The dialog's own focusWidget() names the box that would get the focus even while the
        // window is inactive.
        QVERIFY(IP1(d)->hasFocus() || QApplication::focusWidget() == IP1(d)
                || d->focusWidget() == IP1(d));
    }

    void okIsIgnoredUntilEveryBoxHoldsText()
    {
        connection *d = openDialog();
        QLineEdit *boxes[] = {IP1(d), IP2(d), IP3(d), IP4(d), XboxUserName(d), XboxPassword(d)};
        const char *texts[] = {"192", "168", "0", "10", "xbox", "secret"};
        // OK is pressed before box i is filled, so the six passes try it with 0 to 5 boxes holding
        // text. The press after the loop is the first with all six filled.
        for (int i = 0; i < 6; ++i) {
            d->Connect_Click();
            // Comparing with d, and not just with null, also rules out that the dialog was closed
            // and loaded anew.
            QCOMPARE(loadedForm(FormId::connection), d);
            QCOMPARE(QFileInfo(fx.settingsPath()).size(), 0);
            boxes[i]->setText(QString::fromLatin1(texts[i]));
        }
        d->Connect_Click();
        QVERIFY(!loadedForm(FormId::connection));
        auto *remote = loadedWindow<tavisk_remote>();
        QVERIFY(remote);
        QVERIFY(remote->isVisible());
        QCOMPARE(remote->XboxIP, QStringLiteral("192.168.0.10"));

        const QByteArray bytes = fx.settingsBytes();
        // Six records of 128 bytes make 768, so the password's record is written too, although its
        // length is 0.
        QCOMPARE(bytes.size(), 768);
        QCOMPARE(record(bytes, 1), QStringLiteral("192"));
        QCOMPARE(record(bytes, 4), QStringLiteral("10"));
        QCOMPARE(record(bytes, 5), QStringLiteral("xbox"));
        QCOMPARE(record(bytes, 6), QString()); // never the password in clear
        // record() stops at the stored length and would miss text left behind it, so the whole
        // file is searched.
        QVERIFY(!bytes.contains("secret"));
    }

    void storedAddressShowsAndAClickEmptiesAnOctet()
    {
        fx.writeAddress({QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("0"),
                         QStringLiteral("10")});
        connection *d = openDialog();
        QCOMPARE(IP3(d)->text(), QStringLiteral("0"));
        QTest::mouseClick(IP3(d), Qt::LeftButton);
        QVERIFY(IP3(d)->text().isEmpty());
        XboxPassword(d)->setText(QStringLiteral("pw"));
        d->Connect_Click();
        QCOMPARE(loadedForm(FormId::connection), d); // still one empty box
        // Moving in with Tab leaves the text.
        IP3(d)->setText(QStringLiteral("7"));
        // The focus has to start in IP2 for Tab to land in IP3. This separates gaining the focus,
        // which keeps the text, from a click, which empties the box.
        IP2(d)->setFocus();
        QTest::keyClick(IP2(d), Qt::Key_Tab);
        QCOMPARE(IP3(d)->text(), QStringLiteral("7"));
    }

    // The dialog shows without waiting for the credential store; the saved password comes into
    // its box once the dialog has been painted. OK before that still finds it, and what was
    // typed in the box meanwhile is what counts.
    void savedPasswordArrivesAfterTheDialogShows_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("okAtOnce");
        QTest::addColumn<QString>("saved");
        QTest::newRow("left to arrive") << QString() << false << u"stored pw"_s;
        QTest::newRow("OK before it arrives") << QString() << true << u"stored pw"_s;
        // The store holds "stored pw" in all three rows. This is the row where OK has to replace
        // it, as the box was not left alone.
        QTest::newRow("typed before it arrives") << u"typed"_s << true << u"typed"_s;
    }

    void savedPasswordArrivesAfterTheDialogShows()
    {
        QFETCH(QString, typed);
        QFETCH(bool, okAtOnce);
        QFETCH(QString, saved);
        fx.writeAddress(
            {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
        // The key for a password can be made from a user name and an address, as the moved-folder
        // test does, so the address is written before the password is stored.
        SettingsFile().WritePassword(u"stored pw"_s);

        connection *d = openDialog();
        // Looked at before any wait: a dialog that read the store while loading would already show
        // the password here.
        QVERIFY(XboxPassword(d)->text().isEmpty());
        if (!typed.isEmpty())
            QTest::keyClicks(XboxPassword(d), typed);
        if (!okAtOnce) {
            QTRY_COMPARE(XboxPassword(d)->text(), saved);
            QCOMPARE(loadedForm(FormId::connection), d);
        }
        d->Connect_Click();
        // With the box still empty, OK has to wait for the stored password, so the dialog may
        // close some turns of the event loop after the click.
        QTRY_VERIFY(!loadedForm(FormId::connection));
        QCOMPARE(SettingsFile().ReadPassword(), saved);
    }

    // A store that does not answer leaves the dialog taking input: keys come in as they are
    // typed, the password box waits for the answer without losing what is typed into it, and
    // OK with the box still empty counts once the answer is in.
    void storeThatHangsLeavesTheDialogTakingInput_data()
    {
        QTest::addColumn<QString>("typed"); // into the password box while the store hangs
        QTest::addColumn<bool>("answers"); // the store comes back, or the time limit ends it
        QTest::addColumn<QString>("saved");
        QTest::newRow("OK waits for the saved password") << QString() << true << u"stored pw"_s;
        QTest::newRow("a typed password wins") << u"typed"_s << true << u"typed"_s;
        QTest::newRow("no answer at all") << u"typed"_s << false << u"typed"_s;
    }
    // Runs in two processes. The first starts this same program again for the current data row and
    // judges it by its exit code; the second, known by TAVISK_TEST_CHILD, does the work below with
    // a daemon it may stop.
    void storeThatHangsLeavesTheDialogTakingInput()
    {
#ifdef Q_OS_WIN
        QSKIP("stops the Secret Service's daemon; the Credential Manager runs in the caller");
#else
        if (!qEnvironmentVariableIsSet("TAVISK_TEST_CHILD")) {
            // A keyring of its own, which the child stops: other tests keep theirs.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The child must not take over the mark of a keyring that this process may be using.
            // The variable set next keeps the child from starting a child of its own.
            env.remove(u"TAVISK_KEYRING"_s);
            env.insert(u"TAVISK_TEST_CHILD"_s, u"1"_s);
            QProcess child;
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            // Qt Test takes "function:tag" as the one row to run. A tag with spaces stays a single
            // argument, because the arguments are passed as a list and not through a shell.
            child.start(QStringLiteral(TAVISK_WITH_KEYRING),
                        {QCoreApplication::applicationFilePath(),
                         u"storeThatHangsLeavesTheDialogTakingInput:"_s
                             + QString::fromUtf8(QTest::currentDataTag())});
            QVERIFY(child.waitForFinished(120000));
            // The exit code means nothing after a crash, so the exit status is asked first. With
            // the channels merged, the child's whole output becomes the failure message.
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAll().constData());
            return;
        }
        QFETCH(QString, typed);
        QFETCH(bool, answers);
        QFETCH(QString, saved);
        // An unset or unreadable variable gives 0, and kill(0, ...) would signal this test's own
        // process group. Hence the check for a positive number before any signal is sent.
        const pid_t daemon = pid_t(qEnvironmentVariableIntValue("TAVISK_KEYRING_PID"));
        QVERIFY(daemon > 0);
        fx.writeAddress({u"1"_s, u"2"_s, u"3"_s, u"4"_s});
        // Has to come before the daemon is stopped, as storing needs its answer too.
        SettingsFile().WritePassword(u"stored pw"_s);
        // 30 seconds leave time to wake the daemon before the limit ends the read. In the row
        // without an answer the limit is meant to run out, and its 2 seconds appear in the message
        // expected below.
        credentialstore::setTimeLimit(answers ? 30s : 2s);
        // SIGSTOP cannot be caught or ignored: the daemon stays alive but answers nothing, which
        // is a hang and not a refused connection.
        QCOMPARE(kill(daemon, SIGSTOP), 0);
        // Wakes the daemon however the test ends, since a failed check returns early. A second
        // SIGCONT to a running process does no harm. The guard needs its name; a temporary would
        // fire on this very line.
        const auto resume = qScopeGuard([daemon] { kill(daemon, SIGCONT); });

        connection *d = openDialog();
        // As the window system hands them in: queued, for the event loop to deliver.
        const auto type = [](QWidget *box, const QString &text) {
            for (const QChar c : text) {
                // postEvent() takes ownership, so the events are made with new. The key carries no
                // meaning here; the line edit inserts the event's text.
                QCoreApplication::postEvent(
                    box, new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c));
                QCoreApplication::postEvent(
                    box, new QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, c));
            }
        };
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(100); // its first paint, after which the old dialog asked the store
        type(IP4(d), u"9"_s);
        // The box was loaded with "4" and the typed "9" goes behind it.
        QTRY_COMPARE_WITH_TIMEOUT(IP4(d)->text(), u"49"_s, 1000);
        // A blocked event loop would hold up the wait above as well, so the time is also measured
        // on its own. The 10 seconds lie well below the 30 that a blocking read could use up.
        QVERIFY2(clock.elapsed() < 10000, "the dialog froze while the store was asked");
        QVERIFY(XboxPassword(d)->text().isEmpty());
        QVERIFY(fx.boxes->asked.isEmpty());
        type(XboxPassword(d), typed);
        QTRY_COMPARE_WITH_TIMEOUT(XboxPassword(d)->text(), typed, 1000);

        if (!answers) {
            // The read gives up after its 2 seconds and is reported once. The text typed meanwhile
            // must outlast that failure.
            QTRY_COMPARE_WITH_TIMEOUT(fx.boxes->asked.size(), 1, 10000);
            QCOMPARE(fx.boxes->asked[0].text,
                     u"The credential store cannot be reached (no answer within 2 seconds), so "
                     "no saved password can be read from it.\n\nA password typed now is kept "
                     "only until Tavisk Remote closes."_s);
            QCOMPARE(XboxPassword(d)->text(), typed);
        }
        if (answers && !typed.isEmpty()) {
            // The daemon is woken before OK is pressed, so that the late answer meets a box that
            // already holds typed text.
            QCOMPARE(kill(daemon, SIGCONT), 0);
            // Behind the dialog's own read: once this is answered, so is that one.
            QCOMPARE(credentialstore::readPassword(SettingsFile().credentialKey()).password,
                     u"stored pw"_s);
            // Lets an answer still queued for the dialog be delivered before the box is compared;
            // without this the check could pass too early.
            QCoreApplication::processEvents();
            QCOMPARE(XboxPassword(d)->text(), typed);
        }
        d->Connect_Click();
        // OK with an empty box is remembered, not refused: the dialog stays open until the daemon
        // is woken and then closes without a second click.
        if (typed.isEmpty()) {
            QCOMPARE(loadedForm(FormId::connection), d);
            QCOMPARE(kill(daemon, SIGCONT), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!loadedForm(FormId::connection), 10000);
        QCOMPARE(SettingsFile().ReadText(4), u"49"_s);
        // In the row without an answer the daemon is still stopped, yet the typed password is
        // found, because it is kept in memory until the program closes.
        QCOMPARE(SettingsFile().ReadPassword(), saved);
        if (!answers) {
            // The first box came from the read that ran out of time, the second from OK trying to
            // store the password while that read was still open.
            QCOMPARE(fx.boxes->asked.size(), 2);
            QCOMPARE(fx.boxes->asked[1].text,
                     u"The password was not stored in the credential store (an earlier request "
                     "is still unanswered).\n\nIt is kept only until Tavisk Remote closes."_s);
        }
#endif
    }

    // A portable folder that moves keeps its password: the next start's dialog holds it, and
    // no entry is left under either folder's path.
    void savedPasswordSurvivesAMovedFolder()
    {
#ifndef Q_OS_WIN
        if (!qEnvironmentVariableIsSet("TAVISK_KEYRING"))
            QSKIP("needs a Secret Service: run under tools/with-keyring.sh, as tools/test.sh does");
#endif
        const QString first = fx.dir->filePath(u"first"_s);
        const QString moved = fx.dir->filePath(u"moved"_s);
        QVERIFY(QDir().mkpath(first));
        SettingsFile::setDefaultPath(first + u"/ip.dat"_s);
        connection *d = openDialog();
        const char *texts[] = {"10", "0", "0", "77", "mover", "moving pw"};
        QLineEdit *boxes[] = {IP1(d), IP2(d), IP3(d), IP4(d), XboxUserName(d), XboxPassword(d)};
        for (int i = 0; i < 6; ++i)
            boxes[i]->setText(QString::fromLatin1(texts[i]));
        d->Connect_Click();
        QTRY_VERIFY(!loadedForm(FormId::connection));
        // The entry lives in the user's store and not in the test's folder, so it is removed even
        // if a later check fails. Its key is made from user name and address, which a move of the
        // folder leaves alone.
        const auto forget = qScopeGuard([] {
            credentialstore::removePassword(
                SettingsFile::credentialKey(u"mover"_s, u"10.0.0.77"_s));
        });
        // Stands for the end of the program: the remote opened by OK goes too, and the next dialog
        // has to read everything afresh.
        UiFixture::unloadAll();

        QVERIFY(QDir().rename(first, moved));
        SettingsFile::setDefaultPath(moved + u"/ip.dat"_s);
        d = openDialog();
        QCOMPARE(IP4(d)->text(), u"77"_s);
        QTRY_COMPARE(XboxPassword(d)->text(), u"moving pw"_s);
        // These keys are made from the file's path, so both places are asked. NotFound is
        // required, as a store that merely failed to answer proves nothing.
        for (const QString &folder : {first, moved})
            QCOMPARE(credentialstore::readPassword(
                         SettingsFile::formerCredentialKey(folder + u"/ip.dat"_s))
                         .status,
                     credentialstore::Status::NotFound);
        QVERIFY(fx.boxes->asked.isEmpty());
    }

    // What the settings file could not do is told by the dialog, in the program's own words.
    void unwritableSettingsFileIsTold()
    {
        // A folder cannot be opened for writing as a file, whoever runs the test; permission bits
        // would not stop an administrator.
        QVERIFY(QDir().mkdir(fx.settingsPath())); // a folder in the file's place
        QFile folder(fx.settingsPath());
        // This open is meant to fail. It yields the system's own error text, which the dialog's
        // message has to quote.
        QVERIFY(!folder.open(QIODevice::ReadWrite));
        connection *d = openDialog();
        QCOMPARE(fx.boxes->texts(),
                 QStringList {u"The settings file %1 cannot be written (%2).\n\n"
                              "Settings you save now are kept only until Tavisk Remote "
                              "closes."_s.arg(QDir::toNativeSeparators(fx.settingsPath()),
                                              folder.errorString())});
        QCOMPARE(fx.boxes->asked[0].icon, msgbox::Icon::Warning);
        QVERIFY(IP1(d)->text().isEmpty());
    }

    // A click is a left press and release over the box; no other button empties it.
    void onlyALeftClickEmptiesAnOctet_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("releasedOutside");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("left") << Qt::LeftButton << false << true;
        QTest::newRow("right") << Qt::RightButton << false << false;
        QTest::newRow("middle") << Qt::MiddleButton << false << false;
        QTest::newRow("left, released outside") << Qt::LeftButton << true << false;
    }
    void onlyALeftClickEmptiesAnOctet()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, releasedOutside);
        QFETCH(bool, emptied);
        fx.writeAddress({QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("0"),
                         QStringLiteral("10")});
        connection *d = openDialog();
        QTest::mousePress(IP1(d), button);
        // The position is in the box's own coordinates, so (-5, -5) lies above and to the left of
        // it.
        QTest::mouseRelease(IP1(d), button, {},
                            releasedOutside ? QPoint(-5, -5) : IP1(d)->rect().center());
        QCOMPARE(IP1(d)->text().isEmpty(), emptied);
    }

    // The dialog hands on a clear-text password that it did not change as it was read, even
    // where the box cannot show it whole.
    void untouchedLegacyPasswordIsSavedWhole()
    {
        fx.writeAddress(
            {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
        QFile f(fx.settingsPath());
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Record 6, the password, starts at byte 5 * 128 = 640.
        QVERIFY(f.seek(5 * 128));
        // The size 7 is given because the text holds a zero byte, at which a plain C string would
        // end. Two bytes of length, 05 00, are followed by the five characters p, NUL, w, line
        // feed and x.
        f.write(QByteArray("\x05\0p\0w\nx", 7));
        f.close();
        const QByteArray before = fx.settingsBytes();
        const QString legacy = QStringLiteral("p") + QChar(0) + QStringLiteral("w\nx");
        connection *d = openDialog();
        d->Connect_Click();
        QVERIFY(!loadedForm(FormId::connection));
        QCOMPARE(SettingsFile().ReadPassword(), legacy);
        const QString key = SettingsFile().credentialKey();
        // A changed file means the password moved into the store, which must then hold it whole.
        // An unchanged file still has it in clear text, and ReadPassword() has found it there.
        if (fx.settingsBytes() != before)
            QCOMPARE(credentialstore::readPassword(key).password, legacy);
        credentialstore::removePassword(key);
    }

    void octetBoxTakesThreeCharactersOfAnyKind()
    {
        connection *d = openDialog();
        // The fourth key is dropped and the first three characters stay. Letters pass as well, so
        // the box limits the length and not the kind of text.
        QTest::keyClicks(IP1(d), QStringLiteral("1234"));
        QCOMPARE(IP1(d)->text(), QStringLiteral("123"));
        QTest::keyClicks(IP2(d), QStringLiteral("abc"));
        QCOMPARE(IP2(d)->text(), QStringLiteral("abc"));
    }

    void tabOrderRunsThroughTheBoxesToOk()
    {
        connection *d = openDialog();
        QWidget *expected[]
            = {IP2(d), IP3(d), IP4(d), XboxUserName(d), XboxPassword(d), Connect(d)};
        QWidget *w = IP1(d);
        for (QWidget *next : expected) {
            // The focus chain also holds widgets that Tab does not stop at, so these are skipped.
            // One step is taken first, or the search would stay on the box it starts from.
            w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus))
                w = w->nextInFocusChain();
            QCOMPARE(w, next);
        }
    }

    void enterInAnyBoxPressesOk()
    {
        connection *d = openDialog();
        IP1(d)->setText(QStringLiteral("1"));
        IP2(d)->setText(QStringLiteral("2"));
        IP3(d)->setText(QStringLiteral("3"));
        IP4(d)->setText(QStringLiteral("4"));
        XboxUserName(d)->setText(QStringLiteral("u"));
        XboxPassword(d)->setText(QStringLiteral("p"));
        // The other boxes are filled beforehand because OK ignores a dialog with an empty one.
        // Return goes to IP2, which is neither the first box nor the button.
        QTest::keyClick(IP2(d), Qt::Key_Return);
        QVERIFY(!loadedForm(FormId::connection));
        QVERIFY(loadedWindow<tavisk_remote>());
    }

    void passwordShowsStars()
    {
        connection *d = openDialog();
        XboxPassword(d)->setText(QStringLiteral("abc"));
        // displayText() is what the box paints; text() would still give "abc".
        QCOMPARE(XboxPassword(d)->displayText(), QStringLiteral("***"));
    }

    void userNameKeepsWithinItsRecord()
    {
        connection *d = openDialog();
        XboxUserName(d)->setFocus();
        QTest::keyClicks(XboxUserName(d), QString(130, u'n'));
        // A record has 128 bytes and 2 of them hold the length, so 126 are left and the last four
        // keys are dropped.
        QCOMPARE(XboxUserName(d)->text().size(), 126);
        // The limit counts bytes in the code page, where the euro sign is one.
        XboxUserName(d)->clear();
        for (int i = 0; i < 130; ++i) {
            // The euro sign is handed over as the event's text instead of a key. In UTF-8 it takes
            // three bytes, so a limit counted that way would stop at 42 signs and not at 126.
            // sendEvent() delivers at once and does not take ownership, so the event can live on
            // the stack.
            QKeyEvent euro(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                           QStringLiteral("\u20AC"));
            QApplication::sendEvent(XboxUserName(d), &euro);
        }
        QCOMPARE(XboxUserName(d)->text(), QString(126, u'\u20AC'));
    }

    void closeBoxWritesNothingAndEndsTheProgram()
    {
        connection *d = openDialog();
        IP1(d)->setText(QStringLiteral("9"));
        d->close();
        // No window is left to keep the program running. An accepted OK differs here: it leaves
        // the remote loaded.
        QVERIFY(!anyFormLoaded());
        QCOMPARE(QFileInfo(fx.settingsPath()).size(), 0);
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
