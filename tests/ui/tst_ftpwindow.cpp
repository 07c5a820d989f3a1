#include <QTest>

// Replaced by the FTP window's tests.
class TestFtpWindow : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(TestFtpWindow)
#include "tst_ftpwindow.moc"
