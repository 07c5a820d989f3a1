#pragma once

#include "ftpclient/copyjob.h"

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress of one copy job of many files: shown, application-modal, once the job has run for
// ftp_progress::kDelayMs, with the files in flight, files and bytes done of their totals, the
// rate, the time left and a Cancel button. A file that exists already is asked about meanwhile.
class copy_progress : public QWidget
{
    Q_OBJECT

public:
    // Runs the job on a thread of its own (BlockingCall), this window over it when it runs long.
    static ftplib::CopyResult run(ftplib::CopyJob &job, const ftplib::CopyPlan &plan);

    // The window of the job running now, once shown; null otherwise.
    static copy_progress *current();

    // The question about a file that exists at the target.
    static QString conflictText(const ftplib::ConflictQuestion &question,
                                ftplib::CopyDirection direction);

    copy_progress(ftplib::CopyJob &job, qint64 runningMs = 0);
    ~copy_progress() override;

    void Refresh();
    void Cancel_Click();

    QLabel *LblName;
    QLabel *LblFiles;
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
    ftplib::CopyJob &m_job;
    bool m_cancelled = false;
};
