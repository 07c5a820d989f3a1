// What the remote says when this computer lets it send no ping.

#include "remote/pinghelp.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

class TestPingHelp : public QObject
{
    Q_OBJECT

private slots:
    void saysWhyHowAndWhatNext()
    {
        const QString help = pinghelp::text();
        QVERIFY2(help.startsWith(u"This computer does not allow Tavisk Remote to send a ping"),
                 qPrintable(help));
        // Both systems name the Linux rule: under Wine it is the one that applies.
        QVERIFY2(help.contains(u"ping_group_range"), qPrintable(help));
        QVERIFY2(help.endsWith(u"\n\nThen click Connect again."), qPrintable(help));
        QVERIFY2(help.contains(QDir::toNativeSeparators(QCoreApplication::applicationFilePath())),
                 qPrintable(help));
    }

    // The program's path as a shell or a search box takes it whole.
    void namesTheProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("shown");
        const QString plain = QStringLiteral("/opt/tavisk/tavisk-remote");
        const QString spaced = QStringLiteral("/opt/my programs/tavisk-remote");
        QTest::newRow("plain") << plain << QDir::toNativeSeparators(plain);
        QTest::newRow("with a space") << spaced << u'"' + QDir::toNativeSeparators(spaced) + u'"';
        QTest::newRow("unknown") << QString() << QStringLiteral("tavisk-remote");
    }
    void namesTheProgram()
    {
        QFETCH(QString, program);
        QFETCH(QString, shown);
        const QString help = pinghelp::text(program);
        QVERIFY2(help.contains(shown), qPrintable(help));
        QVERIFY2(!help.contains(u"%1"), qPrintable(help));
    }
};

QTEST_GUILESS_MAIN(TestPingHelp)
#include "tst_pinghelp.moc"
