// The ANSI text conversion: what the settings file and the FTP names are written in.
#include "platform/ansicodepage.h"

#include <QTest>

#ifdef Q_OS_WIN
#include "platform/ansicodepage_windows.h"
#endif

using namespace Qt::StringLiterals;

namespace {

// Windows-1252 on both platforms, whatever code page this Windows system is set to.
QByteArray encode1252(const QString &text)
{
#ifdef Q_OS_WIN
    return ansi::windows::fromUnicode(text, 1252);
#else
    return ansi::fromUnicode(text);
#endif
}

QString decode1252(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    return ansi::windows::toUnicode(bytes, 1252);
#else
    return ansi::toUnicode(bytes);
#endif
}

} // namespace

class CodePageTest : public QObject
{
    Q_OBJECT

private slots:
    void encodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << u"192.168.0.10"_s << QByteArray("192.168.0.10");
        QTest::newRow("latin-1") << u"café"_s << QByteArray("caf\xe9");
        QTest::newRow("the 0x80 row") << u"€…Ÿ"_s << QByteArray("\x80\x85\x9f");
        // Best fit would give "O": the user's text must not change into another.
        QTest::newRow("no best fit") << u"Ω"_s << QByteArray("?");
        QTest::newRow("no best fit, ligature") << u"ﬁx"_s << QByteArray("?x");
        // One character to the user, so one byte: record lengths count it once.
        QTest::newRow("outside the BMP") << u"a😀b"_s << QByteArray("a?b");
        QTest::newRow("two outside the BMP") << u"😀😀"_s << QByteArray("??");
        QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) << QByteArray("?");
        QTest::newRow("lone low surrogate") << QString(QChar(0xDE00)) + u"x"_s << QByteArray("?x");
    }

    void encodes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encode1252(text), bytes);
    }

    void everyByteSurvivesARoundTrip()
    {
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        const QString text = decode1252(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(encode1252(text), all);
    }

    void systemCodePageRoundTrip()
    {
        // Whatever the system's code page, printable ASCII goes through unchanged.
        const QByteArray ascii = "Tavisk Remote 1.5 ~!@#$%^&*()";
        QCOMPARE(ansi::toUnicode(ascii), QString::fromLatin1(ascii));
        QCOMPARE(ansi::fromUnicode(QString::fromLatin1(ascii)), ascii);
    }

    // Windows' "UTF-8 worldwide" option makes the ANSI code page 65001, where the call refuses
    // a default character and the no-best-fit flag.
    void utf8CodePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << u"xbox"_s << QByteArray("xbox");
        QTest::newRow("omega") << u"Ω"_s << QByteArray("\xce\xa9");
        QTest::newRow("outside the BMP, one '?' as elsewhere") << u"a😀"_s << QByteArray("a?");
    }

    void utf8CodePage()
    {
#ifdef Q_OS_WIN
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ansi::windows::fromUnicode(text, 65001), bytes);
        QCOMPARE(ansi::windows::toUnicode(bytes, 65001), QString(text).replace(u"😀"_s, u"?"_s));
#else
        QSKIP("code page 65001 is a Windows setting; Linux always converts to Windows-1252");
#endif
    }
};

QTEST_GUILESS_MAIN(CodePageTest)
#include "tst_codepage.moc"
