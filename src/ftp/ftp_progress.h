#pragma once

#include "ftpclient/ftplib.h"
#include "windowing/blockingcall.h"

#include <QElapsedTimer>
#include <QWidget>

#include <memory>
#include <type_traits>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress of one FTP call that runs long: shown, application-modal, once the call has run
// for kDelayMs, with what it does, how far it got and a Cancel button.
class ftp_progress : public QWidget
{
    Q_OBJECT

public:
    enum class Activity { Connecting, Listing, Copying, Deleting };

    static constexpr int kDelayMs = 300;
    // The server counts as silent after this long without a byte or a reply.
    static constexpr int kSilentMs = 1500;

    static inline const QString kWaiting = QStringLiteral(u"Waiting for the console\u2026");

    // Runs call on a thread of its own (BlockingCall), this window over it when it runs long,
    // and hands back what it returned, with its last error and server reply set on this thread.
    // call takes what it needs by value. name is the file or folder shown.
    template <class Call>
    static std::invoke_result_t<Call &> run(Activity activity, const QString &name, Call call);

    // The window of the call running now, once shown; null otherwise.
    static ftp_progress *current();

    static QString caption(Activity activity);

    // runningMs: how long the call has run already.
    ftp_progress(Activity activity, const QString &name, ftplib::Progress &progress,
                 qint64 runningMs = 0);
    ~ftp_progress() override;

    // Reads the progress again.
    void Refresh();
    void Cancel_Click();

    QLabel *LblName;
    QLabel *LblBytes;
    QLabel *LblRate;
    QLabel *LblTimeLeft;
    QLabel *LblStatus;
    QProgressBar *Bar;
    QPushButton *Cancel;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // One call: its progress, this window over it once shown, and what it ended with.
    class Watch
    {
    public:
        Watch(Activity activity, const QString &name);
        // Closes the window and sets the call's outcome on this thread.
        ~Watch();
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

        void poll(qint64 elapsedMs);

        // Lives on the call's thread around the call: its progress reported to the watch, its
        // outcome kept there.
        class Reporting
        {
        public:
            explicit Reporting(Watch &watch);
            ~Reporting();
            Reporting(const Reporting &) = delete;
            Reporting &operator=(const Reporting &) = delete;

        private:
            Watch &m_watch;
        };

        BlockingCall wait;

    private:
        Activity m_activity;
        QString m_name;
        ftplib::Progress m_progress;
        ftplib::CallOutcome m_outcome;
        std::unique_ptr<ftp_progress> m_window;
    };

    ftplib::Progress &m_progress;
    QElapsedTimer m_clock;
    qint64 m_runningMs;
};

template <class Call>
std::invoke_result_t<Call &> ftp_progress::run(Activity activity, const QString &name, Call call)
{
    Watch watch(activity, name);
    return watch.wait.run(
        [&watch, call = std::move(call)]() mutable {
            const Watch::Reporting reporting(watch);
            return call();
        },
        [&watch](qint64 elapsedMs) { watch.poll(elapsedMs); });
}
