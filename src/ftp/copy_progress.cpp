/*
 * Runs a copy job off the user-interface thread while that thread polls it. Each tick of the wait
 * opens the progress window once the job has run long enough, redraws it from the job's own
 * figures, and picks up a question left by a job thread. That thread sleeps in the conflict
 * callback until the tick has shown the box and stored the answer; one mutex guards both the
 * question and the answer. Cancelling only tells the job to stop, and the window stays until the
 * job has returned.
 */
#include "copy_progress.h"

#include "ftp/ftp_progress.h"
#include "platform/msgbox.h"
#include "windowing/blockingcall.h"
#include "windowing/forms.h"
#include "windowing/twips.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// Set by run() when it creates the window and cleared by the destructor, so it does not outlive
// the window it points to.
copy_progress *g_current = nullptr;

QString bytes(qint64 n)
{
    return QLocale::c().formattedDataSize(n, 1, QLocale::DataSizeTraditionalFormat);
}

QString duration(qint64 seconds)
{
    // 3725 seconds gives "1:02:05"; below an hour the hours are left out, so 75 gives "1:15" and 5
    // gives "0:05".
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString sizeAndDate(qint64 size, qint64 modified)
{
    // A negative size or date means unknown; zero is a real value, an empty file or the start of
    // the epoch.
    const QString s = size >= 0 ? QLocale::c().toString(size) + QStringLiteral(" bytes")
                                : QStringLiteral("size unknown");
    const QString d = modified >= 0
        ? QDateTime::fromSecsSinceEpoch(modified).toLocalTime().toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        : QStringLiteral("date unknown");
    return s + QStringLiteral(", ") + d;
}

ftplib::ConflictAnswer toJob(msgbox::Answer answer)
{
    using A = msgbox::Answer;
    using C = ftplib::ConflictAnswer;
    switch (answer) {
    case A::Overwrite:
        return C::Overwrite;
    case A::Skip:
        return C::Skip;
    case A::OverwriteAll:
        return C::OverwriteAll;
    case A::SkipAll:
        return C::SkipAll;
    // An answer outside the four choices cancels the job rather than overwriting anything.
    default:
        break;
    }
    return C::Cancel;
}

} // namespace

QString copy_progress::conflictText(const ftplib::ConflictQuestion &q,
                                    ftplib::CopyDirection direction)
{
    const bool toPc = direction == ftplib::CopyDirection::ToPc;
    // One arg() call fills all four places in a single pass, so a path that itself contains "%2"
    // is not expanded again.
    return QStringLiteral("%1 exists already %2.\r\n\r\nThere now: %3\r\nThe new copy: %4\r\n\r\n"
                          "Overwrite it?")
        .arg(q.path, toPc ? QStringLiteral("on the PC") : QStringLiteral("on the console"),
             sizeAndDate(q.targetSize, q.targetModified),
             sizeAndDate(q.sourceSize, q.sourceModified));
}

ftplib::CopyResult copy_progress::run(ftplib::CopyJob &job, const ftplib::CopyPlan &plan)
{
    // A question from one of the job's threads waits here for the user-interface thread.
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<ftplib::ConflictQuestion> question;
    std::optional<ftplib::ConflictAnswer> answer;
    job.setConflictCallback([&](const ftplib::ConflictQuestion &q) {
        std::unique_lock lock(mutex);
        question = q;
        // Drops the answer to an earlier question, which would otherwise end the wait below at
        // once.
        answer.reset();
        // Waiting releases the mutex, so the tick can take the question and store the answer. The
        // predicate sends a spurious wake-up back to sleep.
        answered.wait(lock, [&] { return answer.has_value(); });
        return *answer;
    });

    ftplib::CopyResult result;
    std::unique_ptr<copy_progress> window;
    bool asking = false;
    BlockingCall wait;
    wait.run([&] { result = job.run(plan); },
             [&](qint64 elapsedMs) {
                 // The box's own event loop ticks this too.
                 if (asking)
                     return;
                 // A job that ends sooner never shows a window. A question does not depend on it:
                 // the box below can appear while window is still null.
                 if (!window && elapsedMs >= ftp_progress::kDelayMs) {
                     window = std::make_unique<copy_progress>(job, elapsedMs);
                     wait.setInputWindow(window.get());
                     g_current = window.get();
                     window->show();
                 }
                 if (window)
                     window->Refresh();
                 std::optional<ftplib::ConflictQuestion> asked;
                 {
                     const std::lock_guard lock(mutex);
                     // Taking the question out keeps the next tick from asking it again. The lock
                     // ends with this block, so it is not held while the box is open.
                     asked = std::exchange(question, std::nullopt);
                 }
                 if (!asked)
                     return;
                 asking = true;
                 wait.setModalBoxesTakeInput(true);
                 msgbox::Request request;
                 request.text = conflictText(*asked, plan.direction);
                 request.buttons = msgbox::Buttons::Replace;
                 request.icon = msgbox::Icon::Question;
                 request.caption = ftp_progress::caption(ftp_progress::Activity::Copying);
                 const ftplib::ConflictAnswer a = toJob(msgbox::show(request));
                 wait.setModalBoxesTakeInput(false);
                 asking = false;
                 {
                     // Stored under the lock, so the waiting thread cannot miss the notification
                     // between testing its predicate and falling asleep.
                     const std::lock_guard lock(mutex);
                     answer = a;
                 }
                 answered.notify_all();
             });
    window.reset();
    // The callback refers to this method's locals and must not stay in the job after they are
    // gone.
    job.setConflictCallback({});
    return result;
}

copy_progress *copy_progress::current()
{
    return g_current;
}

copy_progress::copy_progress(ftplib::CopyJob &job, qint64 runningMs)
    : QWidget(nullptr,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint)
    , m_job(job)
{
    Q_UNUSED(runningMs) // the job keeps its own clock for the rate
    setWindowTitle(ftp_progress::caption(ftp_progress::Activity::Copying));
    setWindowModality(Qt::ApplicationModal);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setWhiteOnBlack(this);
    setFixedSize(twips::toPixels(5400), twips::toPixels(1860));

    LblName = new QLabel(this);
    LblFiles = new QLabel(this);
    LblBytes = new QLabel(this);
    LblRate = new QLabel(this);
    LblTimeLeft = new QLabel(this);
    LblStatus = new QLabel(this);
    Bar = new QProgressBar(this);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // A file name that looks like markup is shown as it is.
    LblName->setTextFormat(Qt::PlainText);
    LblRate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LblTimeLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Bar->setTextVisible(false);
    // An empty range shows a busy bar until Refresh() has a total to measure against.
    Bar->setRange(0, 0);
    Cancel->setAccessibleName(QStringLiteral("Cancel"));

    // Left, top, width, height in twips.
    setTwipsGeometry(LblName, 120, 120, 5160, 255);
    setTwipsGeometry(LblFiles, 120, 420, 5160, 255);
    setTwipsGeometry(LblBytes, 120, 690, 2520, 255);
    setTwipsGeometry(LblRate, 2640, 690, 1320, 255);
    setTwipsGeometry(LblTimeLeft, 3960, 690, 1320, 255);
    setTwipsGeometry(Bar, 120, 1020, 5160, 255);
    setTwipsGeometry(LblStatus, 120, 1410, 3720, 255);
    // The right edge is 4065 + 1215 = 5280 twips, in line with the bar's 120 + 5160.
    setTwipsGeometry(Cancel, 4065, 1380, 1215, 330);

    connect(Cancel, &QPushButton::clicked, this, &copy_progress::Cancel_Click);
    Refresh();
}

copy_progress::~copy_progress()
{
    if (g_current == this)
        g_current = nullptr;
}

void copy_progress::Refresh()
{
    using Phase = ftplib::CopyProgress::Phase;
    // Every label below is filled from this one copy, so the figures shown together belong
    // together.
    const ftplib::CopyProgress p = m_job.progress();
    QString name;
    switch (p.phase) {
    case Phase::Starting:
    case Phase::Listing:
        name = QStringLiteral(u"Listing the files\u2026");
        break;
    case Phase::MakingFolders:
        name = QStringLiteral(u"Making the folders\u2026");
        break;
    case Phase::Copying:
    case Phase::Finished:
        // Several files can be in flight at once; their names share the one label.
        name = p.current.join(QStringLiteral(", "));
        break;
    }
    LblName->setText(name);
    // A negative total is one not known yet, and the label stays empty.
    LblFiles->setText(p.filesTotal >= 0
                          ? QStringLiteral("%1 of %2 files").arg(p.filesDone).arg(p.filesTotal)
                          : QString());
    LblBytes->setText(p.bytesTotal >= 0
                          ? bytes(p.bytesDone) + QStringLiteral(" of ") + bytes(p.bytesTotal)
                          : (p.bytesDone > 0 ? bytes(p.bytesDone) : QString()));
    LblRate->setText(p.bytesPerSecond > 0 ? bytes(p.bytesPerSecond) + QStringLiteral("/s")
                                          : QString());
    LblTimeLeft->setText(p.secondsLeft >= 0 ? duration(p.secondsLeft) + QStringLiteral(" left")
                                            : QString());
    if (p.bytesTotal > 0) {
        // In thousandths: a size in bytes would not fit the bar's int.
        Bar->setRange(0, 1000);
        // 3 MB of 4 MB gives 750. The cap holds the bar at full if more bytes arrive than the
        // total promised.
        Bar->setValue(int(qMin<qint64>(1000, p.bytesDone * 1000 / p.bytesTotal)));
    } else if (p.filesTotal > 0) {
        // With no byte total above zero, as when every file is empty, the bar counts files
        // instead: 3 of 8 gives 375.
        Bar->setRange(0, 1000);
        Bar->setValue(p.filesDone * 1000 / p.filesTotal);
    }
    // The window's own flag shows the text at once, before the job reports that it was cancelled.
    LblStatus->setText(m_cancelled || p.cancelled ? QStringLiteral(u"Cancelling\u2026")
                                                  : QString());
}

void copy_progress::Cancel_Click()
{
    m_cancelled = true;
    m_job.cancel();
    // Only the button is disabled. Escape and the close box still lead here, so the job's cancel()
    // can be called more than once.
    Cancel->setEnabled(false);
    Refresh();
}

void copy_progress::closeEvent(QCloseEvent *event)
{
    // The close box cancels; the window goes when the job has ended.
    event->ignore();
    Cancel_Click();
}

void copy_progress::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        Cancel_Click();
    else
        QWidget::keyPressEvent(event);
}
