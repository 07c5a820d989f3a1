// The wait that blocks a handler on work run elsewhere: what it hands back, what it holds and
// drops meanwhile, and what it leaves for after the handler.

#include "ftp/ftp_progress.h"
#include "ftpclient/ftplib.h"
#include "windowing/blockingcall.h"
#include "windowing/forms.h"
#include "windowing/formtimer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Work that ends once the user-interface thread has let it (or after 5 s, so that a fault
// fails the test instead of hanging it).
void waitFor(const std::atomic<bool> &release)
{
    for (int i = 0; i < 1000 && !release.load(); ++i)
        std::this_thread::sleep_for(5ms);
}

// Records every event that reaches it.
class Recorder : public QWidget
{
public:
    using QWidget::QWidget;
    QList<QEvent::Type> seen;
    // The paint test sets this back to zero once the window is exposed, so that what it reads
    // later was painted during the call.
    int paints = 0;

protected:
    // The event is noted first and then handled as any widget would, so recording changes nothing
    // in how the window paints.
    bool event(QEvent *event) override
    {
        seen.append(event->type());
        if (event->type() == QEvent::Paint)
            ++paints;
        return QWidget::event(event);
    }
};

const QMimeData &someText()
{
    // Built on first use and kept until the program ends: drag and drop events hold only a pointer
    // to their data, which therefore has to outlive each event made from it.
    static QMimeData *data = [] {
        auto *d = new QMimeData;
        d->setText(QStringLiteral("game.xbe"));
        return d;
    }();
    return *data;
}

// Sees what reaches a window past the application's filters.
class Witness : public QObject
{
public:
    explicit Witness(QObject *watched) { watched->installEventFilter(this); }
    QList<QEvent::Type> types;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        types.append(event->type());
        // Returning false lets the event go on to the window, so the witness never blocks what it
        // records.
        return false;
    }
};

// A kind of input and the way to make one. Delivery changes an event's accepted state, so a fresh
// one is made for every send rather than one being reused.
struct InputCase {
    const char *name;
    std::function<std::unique_ptr<QEvent>()> make;
};

std::unique_ptr<QEvent> mouse(QEvent::Type type)
{
    return std::make_unique<QMouseEvent>(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                                         Qt::LeftButton, Qt::NoModifier);
}

const QList<InputCase> &inputCases()
{
    static const QList<InputCase> cases {
        {"mouse press", [] { return mouse(QEvent::MouseButtonPress); }},
        {"double click", [] { return mouse(QEvent::MouseButtonDblClick); }},
        {"title bar press", [] { return mouse(QEvent::NonClientAreaMouseButtonPress); }},
        {"title bar double click", [] { return mouse(QEvent::NonClientAreaMouseButtonDblClick); }},
        {"wheel",
         [] {
             // The angle is in eighths of a degree: 120 is 15 degrees, one notch of a common
             // wheel.
             return std::make_unique<QWheelEvent>(QPointF(5, 5), QPointF(5, 5), QPoint(),
                                                  QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                                  Qt::NoScrollPhase, false);
         }},
        {"key",
         [] {
             return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier,
                                                QStringLiteral(" "));
         }},
        {"input method",
         [] {
             auto e = std::make_unique<QInputMethodEvent>();
             e->setCommitString(QStringLiteral("\u00e9"));
             return e;
         }},
        {"context menu",
         [] {
             return std::make_unique<QContextMenuEvent>(QContextMenuEvent::Keyboard, QPoint(5, 5));
         }},
        {"drag enter",
         [] {
             return std::make_unique<QDragEnterEvent>(QPoint(5, 5), Qt::CopyAction, &someText(),
                                                      Qt::LeftButton, Qt::NoModifier);
         }},
        {"drop",
         [] {
             return std::make_unique<QDropEvent>(QPointF(5, 5), Qt::CopyAction, &someText(),
                                                 Qt::LeftButton, Qt::NoModifier);
         }},
        {"close box",
         [] {
             auto e = std::make_unique<QCloseEvent>();
             // Marks the close as coming from the window system, as a click on the close box does,
             // which sets it apart from a close() made by the program.
             QSpontaneKeyEvent::setSpontaneous(e.get());
             return e;
         }},
    };
    return cases;
}

// Runs its body when it receives an event.
class Handler : public QObject
{
public:
    explicit Handler(std::function<void()> body)
        : m_body(std::move(body))
    {
    }

protected:
    // The body runs inside the delivery of a User event, so the sender does not get control back
    // until it has finished. Other events keep QObject's handling.
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        m_body();
        return true;
    }

private:
    std::function<void()> m_body;
};

class Probe : public Form
{
public:
    Probe()
        : Form(static_cast<FormId>(0))
    {
    }
};

} // namespace

// Where a test needs the call to last, its work sits in waitFor and the poll, the second function
// given to run(), sets release once it has seen enough. The checks that follow run() then see the
// state just after the wait.
class TestBlockingCall : public QObject
{
    Q_OBJECT

private slots:
    void resultComesBackFromAnotherThread()
    {
        BlockingCall call;
        const QThread *here = QThread::currentThread();
        // The work reports 42 only from another thread, and 0 if it ran on the caller's. A
        // unique_ptr cannot be copied, so this also shows that a move-only result can be handed
        // back.
        const std::unique_ptr<int> result = call.run(
            [here] { return std::make_unique<int>(QThread::currentThread() == here ? 0 : 42); },
            [](qint64) {});
        QVERIFY(result);
        QCOMPARE(*result, 42);
    }

    void exceptionIsThrownAgainInTheCaller()
    {
        BlockingCall call;
        bool caught = false;
        try {
            // The return type is spelled out because a body that only throws would be deduced as
            // void, and the case wanted here is work that should have given a value.
            call.run([]() -> int { throw std::runtime_error("refused"); }, [](qint64) {});
        } catch (const std::runtime_error &e) {
            caught = QByteArray(e.what()) == "refused";
        }
        QVERIFY(caught);
        // The call object is still in scope here, so the running state has to end with the
        // exception and not with the object's destruction.
        QVERIFY(!BlockingCall::isRunning());
    }

    // The library keeps a call's error per thread: it must reach the caller's.
    void ftpCallHandsBackItsResultAndItsError()
    {
        // Starts this thread with no error, so that the 550 read below can only have come from the
        // call.
        ftplib::setThreadOutcome({});
        const int result
            = ftp_progress::run(ftp_progress::Activity::Copying, QStringLiteral("save.dat"), [] {
                  ftplib::CallOutcome failed;
                  failed.error = ftplib::err::ExtendedError;
                  failed.replyCode = 550;
                  failed.replyText = QStringLiteral("No such file.");
                  ftplib::setThreadOutcome(failed);
                  return 7;
              });
        QCOMPARE(result, 7);
        QCOMPARE(ftplib::GetLastError(), quint32(ftplib::err::ExtendedError));
        QCOMPARE(ftplib::threadOutcome().replyCode, quint32(550));
        QCOMPARE(ftplib::threadOutcome().replyText, QStringLiteral("No such file."));
        QVERIFY(!ftp_progress::current());
        // The outcome belongs to the thread, not to this test, so it is cleared for whatever runs
        // next.
        ftplib::setThreadOutcome({});
    }

    void windowsPaintAndPollRunHereMeanwhile()
    {
        Recorder window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.paints = 0;
        std::atomic<bool> release {false};
        const QThread *here = QThread::currentThread();
        bool pollHere = true;
        qint64 lastElapsed = -1;
        BlockingCall call;
        // Each poll asks for a repaint, and a later one sees that it has happened and lets the
        // work go. If no paint were delivered during the wait, the work would end by its own time
        // limit with release still false, and the check below would fail.
        call.run([&release] { waitFor(release); },
                 [&](qint64 elapsedMs) {
                     pollHere = pollHere && QThread::currentThread() == here;
                     QVERIFY(elapsedMs >= lastElapsed);
                     lastElapsed = elapsedMs;
                     window.update();
                     if (window.paints > 0)
                         release = true;
                 });
        QVERIFY(release.load());
        QVERIFY(pollHere);
    }

    void formTimersHoldOneTickForAfterTheCall()
    {
        QObject owner;
        int byHandTicks = 0;
        int ownTicks = 0;
        // Manual mode is on only while byHand is built and is off again before own is, so the test
        // has one timer fired by the poll and one running on its 10 ms interval.
        FormTimer::setManualForTesting(true);
        auto *byHand = new FormTimer(&owner, 100, true, [&] { ++byHandTicks; });
        FormTimer::setManualForTesting(false);
        auto *own = new FormTimer(&owner, 10, true, [&] { ++ownTicks; });
        std::atomic<bool> release {false};
        int ownDuring = -1;
        BlockingCall call;
        call.run([&release] { waitFor(release); },
                 [&](qint64 elapsedMs) {
                     byHand->fire();
                     // Overwritten on each poll, so the last value stands for the whole wait: over
                     // 200 ms a 10 ms timer would have ticked about 20 times, yet 0 is expected.
                     ownDuring = ownTicks;
                     release = elapsedMs >= 200;
                 });
        QCOMPARE(ownDuring, 0);
        QCOMPARE(byHandTicks, 0);
        // Delivers what was posted without running timers that have fallen due, so own cannot add
        // a fresh tick to the one that was held. However many times byHand was fired, it too ticks
        // once.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(byHandTicks, 1);
        QCOMPARE(ownTicks, 1);
        // Stopped before events are processed in full; the last check then shows that no second
        // tick of byHand was waiting.
        own->setEnabled(false);
        QCoreApplication::processEvents();
        QCOMPARE(byHandTicks, 1);
    }

    void inputElsewhereIsDroppedNotReplayed_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < inputCases().size(); ++i)
            QTest::newRow(inputCases()[i].name) << i;
    }
    // Sent as the window system sends them, to the window, whose own filter sees what passes.
    void inputElsewhereIsDroppedNotReplayed()
    {
        QFETCH(int, index);
        const InputCase &input = inputCases()[index];
        QWidget elsewhere;
        QWidget progress;
        for (QWidget *w : {&elsewhere, &progress}) {
            w->setAcceptDrops(true);
            w->resize(50, 50);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        // The filter sits on the native window's object, where the window system's input arrives
        // before the widget gets it. That object exists only once the widget has been shown, hence
        // the wait above.
        Witness elsewhereSaw(elsewhere.windowHandle());
        Witness progressSaw(progress.windowHandle());
        const QEvent::Type type = input.make()->type();
        // Two warnings are expected, and one that fails to come would fail the test: the drop on
        // progress during the call gives one, the drop on elsewhere after it the other. The
        // refused drop in between gives none.
        if (type == QEvent::Drop) {
            // Dropped with no drag over the window first, as from no drag at all.
            for (int i = 0; i < 2; ++i)
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression(QStringLiteral("No drag target")));
        }

        bool refused = false;
        std::atomic<bool> release {false};
        BlockingCall call;
        call.setInputWindow(&progress);
        call.run([&release] { waitFor(release); },
                 [&](qint64) {
                     // The work looks at release only every 5 ms, so the poll can run again after
                     // setting it. Without this return the input would be sent twice.
                     if (release.load())
                         return;
                     const std::unique_ptr<QEvent> dropped = input.make();
                     // Calls notify directly because sendEvent would clear the mark that makes the
                     // close box event count as the window system's.
                     qApp->notify(elsewhere.windowHandle(), dropped.get());
                     // A drag must see that it cannot drop there.
                     refused = !dropped->isAccepted();
                     const std::unique_ptr<QEvent> taken = input.make();
                     qApp->notify(progress.windowHandle(), taken.get());
                     release = true;
                 });
        // Gives input that had been kept back instead of dropped the chance to arrive before the
        // witness is checked.
        QCoreApplication::processEvents();
        QVERIFY(!elsewhereSaw.types.contains(type));
        QVERIFY(progressSaw.types.contains(type));
        // Matters for the close box row: the refused close must leave the window open.
        QVERIFY(elsewhere.isVisible());
        if (type == QEvent::DragEnter || type == QEvent::Drop)
            QVERIFY(refused);
        // Afterwards it reaches the window again.
        const std::unique_ptr<QEvent> later = input.make();
        qApp->notify(elsewhere.windowHandle(), later.get());
        // The type was absent from the list a few lines up, so finding it now proves that this
        // last event got through.
        QVERIFY(elsewhereSaw.types.contains(type));
    }

    // A handler that has asked for a deletion, or whose window is unloaded meanwhile, must find
    // the objects still there until it has returned.
    void deletionsWaitForTheCallersHandler()
    {
        setFormFactory(static_cast<FormId>(0), [] { return new Probe; });
        // QPointer turns null when its object is deleted, so testing the two pointers tells
        // whether the objects still exist.
        QPointer<Form> window = loadForm(static_cast<FormId>(0));
        QPointer<QObject> doomed = new QObject;
        bool aliveDuring = true;
        bool aliveAfter = false;
        QEventLoop loop;
        Handler handler([&] {
            doomed->deleteLater();
            std::atomic<bool> release {false};
            BlockingCall call;
            call.run([&release] { waitFor(release); },
                     [&](qint64 elapsedMs) {
                         // As a timer of another window would.
                         unloadForm(static_cast<FormId>(0));
                         aliveDuring = aliveDuring && doomed && window;
                         release = elapsedMs >= 200;
                     });
            // Read after run() has returned but still within the handler, the moment at which a
            // deletion let through too early would show.
            aliveAfter = doomed && window;
            loop.quit();
        });
        // As a click reaches a button's handler: an event handled inside another one.
        QTimer::singleShot(0, &loop, [&handler] {
            QEvent click(QEvent::User);
            QCoreApplication::sendEvent(&handler, &click);
        });
        loop.exec();
        QVERIFY(aliveDuring);
        QVERIFY(aliveAfter);
        // The deletions are only put off, not lost: this keeps processing events until both
        // objects are gone, and fails if they stay.
        QTRY_VERIFY(!doomed && !window);
    }
};

QTEST_MAIN(TestBlockingCall)
#include "tst_blockingcall.moc"
