// One running copy per settings file: a later copy calls the first and is told to end. The
// later copies are this test program again, started with the settings file to claim.
#include "platform/singlecopy.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char kLaterCopy[] = "TAVISK_TEST_LATER_COPY";

// What a later copy ends with.
enum Outcome { Called = 0, First = 1 };

} // namespace

class TestSingleCopy : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    int calls = 0;

    QString settings(const char *name) const { return dir.filePath(QLatin1String(name)); }

    int laterCopy(const QString &settingsPath)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kLaterCopy), settingsPath);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit)
            return p.exitCode();
        qWarning("the later copy: %s (state %d, exit code %d); it wrote: %s",
                 qUtf8Printable(p.errorString()), int(p.state()), p.exitCode(),
                 p.readAllStandardError().constData());
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(singlecopy::claim(settings("ip.dat"), [this] { ++calls; }));
    }

    void laterCopyCallsTheRunningOne()
    {
        for (int n = 1; n <= 2; ++n) {
            QCOMPARE(laterCopy(settings("ip.dat")), int(Called));
            QTRY_COMPARE(calls, n);
        }
    }

    void anotherSettingsFileRunsOnItsOwn()
    {
        QCOMPARE(laterCopy(settings("other.dat")), int(First));
        QTest::qWait(200);
        QCOMPARE(calls, 2);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kLaterCopy)) {
        const bool first = singlecopy::claim(qEnvironmentVariable(kLaterCopy), [] {});
        return first ? First : Called;
    }
    // The locks in a runtime folder of the test's own, gone with it.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    TestSingleCopy test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singlecopy.moc"
