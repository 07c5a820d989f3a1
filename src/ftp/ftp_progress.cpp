/*
 * Shows how far a long FTP call has got and lets the user cancel it. The call runs on a thread of
 * its own, where Reporting ties the Watch's progress object to the library and keeps the call's
 * outcome when it ends. Meanwhile Watch::poll opens the window once the delay has passed and
 * refreshes it from that shared progress object. A cancel is only a request made through the same
 * object: the window stays until the Watch is destroyed, which then sets the outcome on the thread
 * that started the call.
 */
#include "ftp_progress.h"

#include <cmath>

#include "windowing/fonts.h"
#include "windowing/forms.h"
#include "windowing/twips.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

namespace {

// Does not own the window: the Watch does, and the window's destructor clears this pointer.
ftp_progress *g_current = nullptr;

// Counts in steps of 1024 and uses the C locale, so the text is the same on every PC: 1536 gives
// 1.5 kB.
QString bytes(qint64 n)
{
    return QLocale::c().formattedDataSize(n, 1, QLocale::DataSizeTraditionalFormat);
}

// Hours appear only from 3600 seconds on: 125 gives 2:05 and 3725 gives 1:02:05.
QString duration(qint64 seconds)
{
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString ftp_progress::caption(Activity activity)
{
    switch (activity) {
    case Activity::Connecting:
        return QStringLiteral("Vek Tavisk Remote v1.5: Connecting");
    case Activity::Listing:
        return QStringLiteral("Vek Tavisk Remote v1.5: Listing");
    case Activity::Deleting:
        return QStringLiteral("Vek Tavisk Remote v1.5: Deleting");
    case Activity::Copying:
        // Leaves the switch for the return below, which also serves a value outside the enum.
        break;
    }
    return QStringLiteral("Vek Tavisk Remote v1.5: Copying");
}

ftp_progress::ftp_progress(Activity activity, const QString &name, ftplib::Progress &progress,
                           qint64 runningMs)
    : QWidget(nullptr,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint)
    , m_progress(progress)
    , m_runningMs(runningMs)
{
    m_clock.start();
    setWindowTitle(caption(activity));
    setWindowModality(Qt::ApplicationModal);
    setFont(defaultWindowFont());
    setWhiteOnBlack(this);
    setFixedSize(twips::toPixels(5400), twips::toPixels(1590));

    LblName = new QLabel(name, this);
    LblBytes = new QLabel(this);
    LblRate = new QLabel(this);
    LblTimeLeft = new QLabel(this);
    LblStatus = new QLabel(this);
    Bar = new QProgressBar(this);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // A file name that looks like markup must be shown as it is, not rendered.
    LblName->setTextFormat(Qt::PlainText);
    LblRate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LblTimeLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Bar->setTextVisible(false);
    Bar->setAccessibleName(QStringLiteral("Progress"));
    // An empty range makes the bar a busy indicator; it stays one until Refresh learns the total.
    Bar->setRange(0, 0);

    // Left, top, width, height in twips.
    setTwipsGeometry(LblName, 120, 120, 5160, 255);
    setTwipsGeometry(LblBytes, 120, 420, 2520, 255);
    setTwipsGeometry(LblRate, 2640, 420, 1320, 255);
    setTwipsGeometry(LblTimeLeft, 3960, 420, 1320, 255);
    setTwipsGeometry(Bar, 120, 750, 5160, 255);
    setTwipsGeometry(LblStatus, 120, 1140, 3720, 255);
    setTwipsGeometry(Cancel, 4065, 1110, 1215, 330);

    connect(Cancel, &QPushButton::clicked, this, &ftp_progress::Cancel_Click);
    Refresh();
}

ftp_progress::~ftp_progress()
{
    // Another window may have taken the place since, and its pointer must stay.
    if (g_current == this)
        g_current = nullptr;
}

ftp_progress *ftp_progress::current()
{
    return g_current;
}

ftp_progress::Watch::Watch(Activity activity, const QString &name)
    : m_activity(activity)
    , m_name(name)
{
}

ftp_progress::Watch::~Watch()
{
    // The window goes first. The outcome is set last, so the caller of run finds this call's error
    // with GetLastError.
    m_window.reset();
    ftplib::setThreadOutcome(m_outcome);
}

void ftp_progress::Watch::poll(qint64 elapsedMs)
{
    // A call that ends before the delay never gets a window. The time already run is handed over
    // so that the rate covers the whole call.
    if (!m_window && elapsedMs >= kDelayMs) {
        m_window = std::make_unique<ftp_progress>(m_activity, m_name, m_progress, elapsedMs);
        wait.setInputWindow(m_window.get());
        g_current = m_window.get();
        m_window->show();
    }
    if (m_window)
        m_window->Refresh();
}

ftp_progress::Watch::Reporting::Reporting(Watch &watch)
    : m_watch(watch)
{
    // The library keeps this pointer per thread, so the object must be created on the thread that
    // makes the call.
    ftplib::setThreadProgress(&watch.m_progress);
}

ftp_progress::Watch::Reporting::~Reporting()
{
    // The outcome belongs to this thread and must be fetched before it ends; the Watch's
    // destructor passes it on.
    m_watch.m_outcome = ftplib::threadOutcome();
    ftplib::setThreadProgress(nullptr);
}

void ftp_progress::Refresh()
{
    const qint64 done = m_progress.bytesDone();
    const qint64 total = m_progress.bytesTotal();
    // A negative total means the size is not known; then only the bytes done are shown, and
    // nothing at all before the first one.
    LblBytes->setText(total >= 0 ? bytes(done) + QStringLiteral(" of ") + bytes(total)
                                 : (done > 0 ? bytes(done) : QString()));
    // Over the whole call: steadier than the last moment's, and honest about a slow start.
    const qint64 ms = m_runningMs + m_clock.elapsed();
    // 500000 bytes in 2000 ms give 250000 a second; with a total of 1000000 the time left is then
    // 0:02.
    const double rate = ms > 0 ? double(done) * 1000.0 / double(ms) : 0.0;
    LblRate->setText(rate > 0 ? bytes(qint64(rate)) + QStringLiteral("/s") : QString());
    // The second test rules out an unknown total as well as a negative time when more bytes came
    // than announced.
    if (rate > 0 && total >= done)
        LblTimeLeft->setText(duration(std::llround(double(total - done) / rate))
                             + QStringLiteral(" left"));
    else
        LblTimeLeft->clear();
    if (total > 0) {
        // The bar counts in thousandths: a size in bytes would not fit its int.
        Bar->setRange(0, 1000);
        Bar->setValue(int(qMin<qint64>(1000, done * 1000 / total)));
    } else if (total == 0) {
        // An empty file counts as complete, which also avoids dividing by zero.
        Bar->setRange(0, 1000);
        Bar->setValue(1000);
    }
    if (m_progress.isCancelled())
        LblStatus->setText(QStringLiteral(u"Cancelling\u2026"));
    else if (m_progress.msSinceActivity() >= kSilentMs)
        LblStatus->setText(kWaiting);
    else
        LblStatus->clear();
}

void ftp_progress::Cancel_Click()
{
    m_progress.cancel();
    // The button, the close box and Escape all end here. The refresh shows the new status without
    // waiting for the next poll.
    Cancel->setEnabled(false);
    Refresh();
}

void ftp_progress::closeEvent(QCloseEvent *event)
{
    // The close box cancels; the window goes when the call has ended.
    event->ignore();
    Cancel_Click();
}

void ftp_progress::keyPressEvent(QKeyEvent *event)
{
    // A plain QWidget, unlike a QDialog, does nothing of its own on Escape.
    if (event->key() == Qt::Key_Escape)
        Cancel_Click();
    else
        QWidget::keyPressEvent(event);
}
