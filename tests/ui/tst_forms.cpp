// The rules by which windows load, unload, show and hide, and the timers' re-entry guard.

#include "windowing/forms.h"
#include "windowing/formtimer.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// The Probe handlers append "load N" or "unload N" here, so one list tells a test both how often
// and in which order they ran.
QStringList g_events;

class Probe : public Form
{
public:
    explicit Probe(FormId id)
        : Form(id)
    {
    }
    std::function<void()> onLoad;
    std::function<void()> onUnload;

protected:
    void Form_Load() override
    {
        g_events << QStringLiteral("load %1").arg(int(formId()));
        if (onLoad)
            onLoad();
    }
    void Form_Unload() override
    {
        // Logged before the hook runs, so a hook that unloads again would show up as a second
        // entry.
        g_events << QStringLiteral("unload %1").arg(int(formId()));
        if (onUnload)
            onUnload();
    }
};

// This layer knows no window of the program: two ids of its own.
constexpr auto A = static_cast<FormId>(0);
constexpr auto B = static_cast<FormId>(1);

void flushDeletes()
{
    // Destruction of an unloaded window is only posted as an event, and processEvents() called
    // outside a running event loop leaves such events queued. Naming the type delivers them now;
    // nullptr means for all receivers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestForms : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_events.clear();
        // The factory keeps its own copy of id, because the loop variable is gone by the time a
        // test calls loadForm().
        for (FormId id : {A, B})
            setFormFactory(id, [id] { return new Probe(id); });
    }
    void cleanup()
    {
        // Tests may leave either window loaded or not, since unloading an unloaded one does
        // nothing. The flush has to follow both unloads, which only queue the destruction.
        unloadForm(A);
        unloadForm(B);
        flushDeletes();
        QCoreApplication::processEvents(); // the end-of-program checks those unloads queued
    }

    void loadRunsLoadOnceAndAtOnce()
    {
        Form *first = loadForm(A);
        QCOMPARE(g_events, QStringList {QStringLiteral("load 0")});
        QVERIFY(!first->isVisible());
        QCOMPARE(loadForm(A), first);
        QCOMPARE(g_events.size(), 1);
    }

    void unloadOfUnloadedDoesNothing()
    {
        unloadForm(A);
        QVERIFY(g_events.isEmpty());
    }

    void hideOfUnloadedLoadsItHidden()
    {
        Form *f = hideForm(A);
        QCOMPARE(g_events, QStringList {QStringLiteral("load 0")});
        QVERIFY(f && !f->isVisible());
        QCOMPARE(showForm(A), f);
        QVERIFY(f->isVisible());
        QCOMPARE(g_events.size(), 1);
    }

    void unloadRunsUnloadHidesAndDestroysLater()
    {
        // A QPointer turns null when its object is destroyed, so the same variable can show the
        // window alive after the unload and gone after the flush.
        QPointer<Form> f = showForm(A);
        unloadForm(A);
        QCOMPARE(g_events.last(), QStringLiteral("unload 0"));
        QVERIFY(!loadedForm(A));
        QVERIFY(f); // still alive: the caller's handler may be running on it
        QVERIFY(!f->isVisible());
        flushDeletes();
        QVERIFY(!f);
    }

    void reloadInOneHandlerMakesANewWindow()
    {
        Form *old = loadForm(A);
        unloadForm(A);
        Form *fresh = loadForm(A);
        // The old window still occupies its memory here, its deletion being only queued, so the
        // new one cannot have been given the same address.
        QVERIFY(fresh != old);
        QCOMPARE(g_events,
                 (QStringList {QStringLiteral("load 0"), QStringLiteral("unload 0"),
                               QStringLiteral("load 0")}));
    }

    void unloadingFromItsOwnUnloadDoesNotRecurse()
    {
        auto *p = static_cast<Probe *>(loadForm(A));
        p->onUnload = [] { unloadForm(A); };
        unloadForm(A);
        QCOMPARE(g_events.count(QStringLiteral("unload 0")), 1);
    }

    void closeBoxUnloads()
    {
        Form *f = showForm(A);
        f->close();
        QVERIFY(!loadedForm(A));
        QCOMPARE(g_events.last(), QStringLiteral("unload 0"));
    }

    void programEndsOnlyWhenNoWindowIsLoaded()
    {
        // As the dialog's OK does: unload one window and load another in the same handler.
        // What was unloaded when the program ended, not a clock: timers may fire early.
        bool bUnloaded = false;
        bool endedAfterB = false;
        // If unloading A ended the program, this would run before the 50 ms step, while bUnloaded
        // is still false, and endedAfterB would stay false. When B keeps it going, bUnloaded is
        // already true.
        const QMetaObject::Connection ended = QObject::connect(
            qApp, &QCoreApplication::aboutToQuit, qApp, [&] { endedAfterB = bUnloaded; });
        QTimer::singleShot(0, qApp, [] {
            loadForm(A);
            unloadForm(A);
            loadForm(B);
        });
        QTimer::singleShot(50, qApp, [&] {
            bUnloaded = true;
            unloadForm(B);
        });
        QTimer::singleShot(2000, qApp, [] { QCoreApplication::exit(2); }); // safety net
        const int code = QCoreApplication::exec();
        // The handler refers to locals of this function, and aboutToQuit can be emitted again
        // after it has returned.
        QObject::disconnect(ended);
        QCOMPARE(code, 0);
        QVERIFY(endedAfterB);
        QVERIFY(!anyFormLoaded());
    }

    void windowUnloadedDuringABoxIsDestroyedAfterTheBox()
    {
        QPointer<Form> f = loadForm(A);
        {
            // While this object lives a message box counts as open, so the flush inside the block
            // must spare the window and the one after the block must destroy it.
            ModalScope box;
            unloadForm(A);
            flushDeletes(); // a nested loop would process deferred deletes here
            QVERIFY(f);
        }
        flushDeletes();
        QVERIFY(!f);
    }

    void tickIsNotEnteredAgainWhileItRuns()
    {
        int entries = 0;
        int depth = 0;
        int maxDepth = 0;
        FormTimer *timer = nullptr;
        FormTimer t(nullptr, 1, false, [&] {
            ++entries;
            maxDepth = std::max(maxDepth, ++depth);
            // With the guard this inner call returns without running the callback, so entries
            // stays 1. Without it the callback would call itself without end.
            timer->fire(); // as a nested event loop would
            --depth;
        });
        timer = &t;
        t.fire();
        QCOMPARE(entries, 1);
        QCOMPARE(maxDepth, 1);
    }

    void intervalsHaveAFloor()
    {
        int ticks = 0;
        FormTimer t(nullptr, 1, true, [&] { ++ticks; });
        QTest::qWait(100);
        // An interval of 1 ms taken literally could tick about 100 times in this wait. With the
        // floor it is 100 / kFloorMs, and one more for a tick at the edge.
        QVERIFY2(ticks <= 100 / FormTimer::kFloorMs + 1, qPrintable(QString::number(ticks)));
        QVERIFY(ticks > 0);
    }
};

QTEST_MAIN(TestForms)
#include "tst_forms.moc"
