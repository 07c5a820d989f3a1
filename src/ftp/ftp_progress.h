#pragma once

#include "ftpclient/ftplib.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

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

    // Runs call on a thread of its own (BusyWait), this window over it when it runs long, and
    // hands the call's last error and server reply to this thread. name is the file or folder
    // shown.
    static void run(Activity activity, const QString &name, const std::function<void()> &call);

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
    ftplib::Progress &m_progress;
    QElapsedTimer m_clock;
    qint64 m_runningMs;
};
