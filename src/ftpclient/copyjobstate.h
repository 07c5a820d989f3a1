#pragma once

#include "callstate.h"
#include "copyjob.h"
#include "copylink.h"
#include "pctree.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// What the parts of a copy job share: the files to copy, the workers that take them, and the
// tallies that progress() and the result are made from.
namespace ftplib::detail {

inline const QString kNotRegular = QStringLiteral("Not A Regular File! The file was not copied.");

inline QString join(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty())
        return folder.isEmpty() ? name : folder;
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

inline QString lastReplyText()
{
    return threadOutcome().replyText.trimmed();
}

// A failure of the connection itself, which a new one may get past: not a refusal.
inline bool isDrop(quint32 e, bool lost)
{
    if (e == err::OperationCancelled)
        return false;
    return lost || e == err::FtpDropped || e == err::Timeout || e == err::ConnectionAborted
        || e == err::ConnectionReset;
}

struct Target {
    pctree::Kind kind = pctree::Kind::Missing;
    qint64 size = -1;
    qint64 modified = -1;
    int precision = 0;
};

struct FileTask {
    QString folder; // below the job's folders
    QString name;
    int index = 0; // in the tree's order
    qint64 size = -1;
    qint64 modified = -1;
    int precision = 0;
    std::optional<Target> target; // what the server's listing showed at the target (uploads)

    QString path() const { return join(folder, name); }
};

struct Stored {
    const FileTask *task;
    QString temporary;
    qint64 bytes;
};

struct Worker {
    int id = 0;
    HINTERNET handle = nullptr;
    bool owned = false; // made by the job, closed by it
    std::unique_ptr<CopyLink> link;
    Progress progress;
    bool alive = false;
    QString current;
    std::vector<Stored> renames; // uploads stored whole, not yet under their names
    std::thread thread;
    std::atomic<bool> ended {false};
};

} // namespace ftplib::detail

namespace ftplib {

struct CopyJob::State {
    using FileTask = detail::FileTask;
    using Target = detail::Target;
    using Worker = detail::Worker;
    using CopyLink = detail::CopyLink;
    using FindItem = detail::FindItem;

    HINTERNET session = nullptr;
    HINTERNET first = nullptr;
    CopyLogin login;
    QByteArray host;
    QByteArray user;
    QByteArray password;
    CopyOptions options;
    ConflictCallback ask;

    CopyPlan plan;
    char type = 'I';
    bool madeServerBase = false; // by this job: nothing is there to conflict with
    QString serverBase; // absolute
    QString pcBase;

    std::atomic<bool> cancelled {false};
    std::atomic<bool> finished {false};
    std::atomic<bool> restRefused {false};
    std::atomic<bool> appendRefused {false};

    mutable std::mutex mutex; // guards what follows, up to the conflicts
    std::condition_variable wake; // copying starts, a cancel, the end
    bool copying = false;
    CopyProgress::Phase phase = CopyProgress::Phase::Starting;
    std::vector<FileTask> files;
    std::size_t next = 0;
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::pair<int, CopyFailure>> failed;
    QStringList skipped;
    int copied = 0;
    QSet<int> settled; // the entries copied, failed or skipped, by index
    int failedBeforeCopying = -1; // the entries that failed while the tree was read
    int connections = 0;
    int mostConnections = 0;
    bool refused = false;
    int resumes = 0;
    qint64 bytesDone = 0; // of the files done
    qint64 bytesTotal = -1;
    QElapsedTimer clock; // since copying started
    quint32 jobError = 0;
    QString jobReason;

    std::mutex askMutex; // one question at a time
    std::optional<ConflictAnswer> standing; // an "all" answer

    // The job's run (copyjob.cpp). False when the first connection is no connection.
    bool startWorkers();
    void watchWorkers(Progress *outer, const std::function<void()> &tick);
    void closeConnections();
    CopyResult result();

    // Bookkeeping and the workers (copyworkers.cpp).
    void fail(int index, const QString &path, quint32 error, const QString &reason);
    void copiedOne(const FileTask &task, qint64 bytes);
    void setPhase(CopyProgress::Phase p);
    void stopJob(quint32 error, const QString &reason);
    bool pause(int ms);
    void cancelAll();
    bool connect(Worker &w);
    void connected(Worker &w, bool up);
    bool recover(Worker &w, int &drops);
    void noteRefusals(const CopyLink &link);
    const FileTask *take(Worker &w);
    void work(Worker &w);
    void extraWorker(Worker &w);

    QString serverFolder(const FileTask &task) const
    {
        return detail::join(serverBase, task.folder);
    }
    QString pcPath(const QString &relative) const { return detail::join(pcBase, relative); }

    // One file either way, conflicts and renames (copyfiles.cpp).
    ConflictAnswer decide(const ConflictQuestion &question);
    bool mayReplace(Worker &w, const FileTask &task, const Target &target);
    void copyDown(Worker &w, const FileTask &task);
    void removeUploaded(Worker &w, const FileTask &task, const QString &temporary);
    void copyUp(Worker &w, const FileTask &task);
    bool storeTemporary(Worker &w, const FileTask &task, QFile &file, const QString &temporary,
                        qint64 total);
    void resumePoint(Worker &w, const FileTask &task, const QString &temporary, qint64 total,
                     qint64 &offset, bool &append);
    bool moreToTake(const QString *folder = nullptr) const;
    // Whether the renames wait for more once `batched` uploads of folder are stored whole; else
    // they go at once.
    bool renamesWait(std::size_t batched, const QString &folder) const;
    void renamePending(Worker &w);

    // The trees and their folders, on the first connection (copytree.cpp).
    quint32 listServer(CopyLink &link, const QString &folder, std::vector<FindItem> &items);
    quint32 walkServer(CopyLink &link, const QString &relative, std::vector<FindItem> items,
                       std::vector<QString> &folders, int &index);
    quint32 walkPc(const QString &relative, std::vector<pctree::Entry> entries,
                   std::vector<QString> &folders, int &index);
    void dropFilesUnder(const QString &folder, const CopyFailure &why);
    template <class Entry>
    std::vector<Entry> selected(std::vector<Entry> all, int &index,
                                const std::function<QString(const Entry &)> &nameOf);
    void readTargets(CopyLink &link, const QString &relative, QHash<QString, Target> &targets);
    void mainWorker(Worker &w);
    // The job stops with e, unless it is cancelled.
    void stopped(quint32 e);
    // False when the job stopped there.
    bool listTree(CopyLink &link, std::vector<QString> &folders);
    bool listServerTree(CopyLink &link, std::vector<QString> &folders, int &index);
    bool listPcTree(std::vector<QString> &folders, int &index);
    bool makeFolders(CopyLink &link, const std::vector<QString> &folders);
    bool makePcFolders(const std::vector<QString> &folders);
    bool makeServerFolders(CopyLink &link, const std::vector<QString> &folders);
    void startCopying();
    void finishMain(Worker &w);
};

} // namespace ftplib
