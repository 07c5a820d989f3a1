#include "copyjob.h"

#include "callstate.h"
#include "copylink.h"
#include "localfile.h"
#include "names.h"
#include "pctree.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace ftplib {

using namespace detail;

namespace {

constexpr int kMaxConnections = 4;
constexpr int kTickMs = 100;
constexpr std::size_t kRenameBatch = 16;

const QString kUnsafeName = QStringLiteral("Unsafe File Name! The file was not copied.");
const QString kNotRegular = QStringLiteral("Not A Regular File! The file was not copied.");

QString join(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty())
        return folder.isEmpty() ? name : folder;
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

QString uploadName()
{
    return QStringLiteral("~tavisk-%1.tmp")
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QString lastReplyText()
{
    return threadOutcome().replyText.trimmed();
}

// A failure of the connection itself, which a new one may get past: not a refusal.
bool isDrop(quint32 e, bool lost)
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

// The thread's own Progress for a while, such as the clean-up after a cancel, which must not be
// cancelled itself.
class OwnProgress
{
public:
    OwnProgress()
        : m_saved(threadProgress())
    {
        setThreadProgress(&m_progress);
    }
    ~OwnProgress() { setThreadProgress(m_saved); }
    OwnProgress(const OwnProgress &) = delete;
    OwnProgress &operator=(const OwnProgress &) = delete;

private:
    Progress *m_saved;
    Progress m_progress;
};

ConflictHint hintFor(const FileTask &source, const Target &target)
{
    if (source.modified >= 0 && target.modified >= 0) {
        const qint64 slack = std::max({source.precision, target.precision, 1});
        if (source.modified - target.modified >= slack)
            return ConflictHint::Newer;
        if (target.modified - source.modified >= slack)
            return ConflictHint::Older;
    }
    if (source.size >= 0 && source.size == target.size)
        return ConflictHint::SameSize;
    return ConflictHint::Different;
}

} // namespace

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

struct CopyJob::State {
    HINTERNET session = nullptr;
    HINTERNET first = nullptr;
    CopyLogin login;
    QByteArray host;
    QByteArray user;
    QByteArray password;
    CopyOptions options;
    ConflictCallback ask;

    CopySpec spec;
    char type = 'I';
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

    // --- bookkeeping

    void fail(int index, const QString &path, quint32 error, const QString &reason)
    {
        const std::lock_guard lock(mutex);
        failed.push_back({index, {path, error, reason}});
        settled.insert(index);
    }

    void copiedOne(const FileTask &task, qint64 bytes)
    {
        const std::lock_guard lock(mutex);
        ++copied;
        bytesDone += std::max<qint64>(bytes, 0);
        settled.insert(task.index);
    }

    void setPhase(CopyProgress::Phase p)
    {
        const std::lock_guard lock(mutex);
        phase = p;
    }

    void stopJob(quint32 error, const QString &reason)
    {
        const std::lock_guard lock(mutex);
        if (!jobError) {
            jobError = error;
            jobReason = reason;
        }
    }

    // Sleeps for ms, or less once the job is cancelled; false then.
    bool pause(int ms)
    {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, std::chrono::milliseconds(ms),
                              [&] { return cancelled.load(); });
    }

    // --- conflicts

    ConflictAnswer decide(const ConflictQuestion &question)
    {
        const std::lock_guard lock(askMutex);
        if (cancelled)
            return ConflictAnswer::Cancel;
        if (standing)
            return *standing == ConflictAnswer::OverwriteAll ? ConflictAnswer::Overwrite
                                                             : ConflictAnswer::Skip;
        const ConflictAnswer a = ask ? ask(question) : options.conflicts;
        if (a == ConflictAnswer::OverwriteAll || a == ConflictAnswer::SkipAll) {
            standing = a;
            return a == ConflictAnswer::OverwriteAll ? ConflictAnswer::Overwrite
                                                     : ConflictAnswer::Skip;
        }
        return a;
    }

    // True when the file may be copied over what is at the target.
    bool mayReplace(Worker &w, const FileTask &task, const Target &target)
    {
        if (target.kind == pctree::Kind::Missing)
            return true;
        if (target.kind != pctree::Kind::File) {
            fail(task.index, task.path(), err::AccessDenied, kNotRegular);
            return false;
        }
        ConflictQuestion q;
        q.path = task.path();
        q.hint = hintFor(task, target);
        q.sourceSize = task.size;
        q.targetSize = target.size;
        q.sourceModified = task.modified;
        q.targetModified = target.modified;
        switch (decide(q)) {
        case ConflictAnswer::Overwrite:
        case ConflictAnswer::OverwriteAll:
            return true;
        case ConflictAnswer::Cancel:
            cancelAll();
            return false;
        case ConflictAnswer::Skip:
        case ConflictAnswer::SkipAll:
            break;
        }
        (void)w;
        const std::lock_guard lock(mutex);
        skipped.append(task.path());
        settled.insert(task.index);
        return false;
    }

    void cancelAll()
    {
        {
            const std::lock_guard lock(mutex);
            cancelled = true;
            for (const auto &w : workers)
                w->progress.cancel();
        }
        wake.notify_all();
    }

    // --- connections

    QString serverFolder(const FileTask &task) const { return join(serverBase, task.folder); }
    QString pcPath(const QString &relative) const { return join(pcBase, relative); }

    bool connect(Worker &w)
    {
        w.handle = InternetConnect(session, login.server, login.port, login.user, login.password);
        if (!w.handle)
            return false;
        w.owned = true;
        w.link = std::make_unique<CopyLink>(w.handle);
        return w.link->isUsable();
    }

    void connected(Worker &w, bool up)
    {
        const std::lock_guard lock(mutex);
        if (up && !w.alive) {
            ++connections;
            mostConnections = std::max(mostConnections, connections);
        } else if (!up && w.alive) {
            --connections;
        }
        w.alive = up;
    }

    // After a drop during a file: a pause, then a new connection when the old one is lost. False
    // once the pauses are used up or the job is cancelled; drops counts them.
    bool recover(Worker &w, int &drops)
    {
        const std::vector<int> &pauses = options.reconnectPausesMs;
        while (drops < int(pauses.size())) {
            if (!pause(pauses[std::size_t(drops)]))
                return false;
            ++drops;
            if (!w.link->isLost())
                return true;
            if (w.link->reconnect(host, login.port ? login.port : kDefaultFtpPort, user, password)
                == 0) {
                w.link->restRefused = restRefused;
                w.link->appendRefused = appendRefused;
                return true;
            }
        }
        return false;
    }

    void noteRefusals(const CopyLink &link)
    {
        if (link.restRefused)
            restRefused = true;
        if (link.appendRefused)
            appendRefused = true;
    }

    // --- the copies

    void copyDown(Worker &w, const FileTask &task)
    {
        const QString target = pcPath(task.path());
        Target there;
        const pctree::Entry e = pctree::stat(target);
        there.kind = e.kind;
        there.size = e.size;
        there.modified = e.modified;
        there.precision = 1;
        if (!mayReplace(w, task, there))
            return;
        pctree::TempFile temp;
        if (const quint32 error = temp.create(pcPath(task.folder))) {
            fail(task.index, task.path(), error, QStringLiteral("The file could not be written."));
            return;
        }
        int drops = 0;
        for (;;) {
            quint32 error = w.link->changeFolder(serverFolder(task));
            if (!error) {
                const qint64 offset = type == 'I' ? temp.size() : 0;
                error = w.link->retrieve(
                    task.name, type, offset, task.size,
                    [&](const char *p, qint64 n) { return temp.write(p, n); },
                    [&] {
                        w.progress.begin(task.size);
                        return temp.truncate();
                    },
                    moreToTake());
                noteRefusals(*w.link);
            }
            if (!error)
                break;
            if (cancelled || error == err::OperationCancelled)
                return; // the temporary file goes with temp
            const QString reason = lastReplyText();
            if (!isDrop(error, w.link->isLost()) || !recover(w, drops)) {
                fail(task.index, task.path(), error, reason);
                return;
            }
            const std::lock_guard lock(mutex);
            ++resumes;
        }
        if (const quint32 error = temp.replace(target, true)) {
            fail(task.index, task.path(), error,
                 QStringLiteral("The file could not be put in place."));
            return;
        }
        copiedOne(task, temp.size());
    }

    // The partial upload under its temporary name, on a connection that still works.
    void removeUploaded(Worker &w, const FileTask &task, const QString &temporary)
    {
        const OwnProgress own;
        if (w.link->isLost()
            && w.link->reconnect(host, login.port ? login.port : kDefaultFtpPort, user, password))
            return;
        if (w.link->changeFolder(serverFolder(task)) == 0)
            w.link->remove(temporary);
    }

    void copyUp(Worker &w, const FileTask &task)
    {
        // A batch of renames is for one folder: another worker may have taken the rest of it.
        if (!w.renames.empty() && w.renames.front().task->folder != task.folder)
            renamePending(w);
        if (!mayReplace(w, task, task.target.value_or(Target())))
            return;
        QFile file;
        if (const quint32 error = localfile::openForReading(pcPath(task.path()), file)) {
            fail(task.index, task.path(), error,
                 error == err::AccessDenied ? QStringLiteral("The file could not be read.")
                                            : QStringLiteral("The file is not there."));
            return;
        }
        const QString temporary = uploadName();
        const qint64 total = file.size();
        qint64 offset = 0;
        bool append = false;
        bool sent = false; // STOR went out: something may be on the server
        int drops = 0;
        w.progress.begin(total);
        for (;;) {
            quint32 error = w.link->changeFolder(serverFolder(task));
            if (!error) {
                sent = true;
                error = w.link->store(temporary, type, file, offset, append);
                noteRefusals(*w.link);
            }
            if (!error)
                break;
            if (cancelled || error == err::OperationCancelled) {
                removeUploaded(w, task, temporary);
                renamePending(w);
                return;
            }
            if (error == err::ExtendedError && offset > 0 && !w.link->isLost()) {
                // Neither REST nor APPE, then: the file starts again.
                append = !append && !appendRefused;
                if (!append)
                    offset = 0;
                w.progress.begin(total);
                w.progress.moved(offset);
                continue;
            }
            const QString reason = lastReplyText();
            if (!isDrop(error, w.link->isLost()) || !recover(w, drops)) {
                if (sent)
                    removeUploaded(w, task, temporary);
                fail(task.index, task.path(), error, reason);
                return;
            }
            {
                const std::lock_guard lock(mutex);
                ++resumes;
            }
            // Where the temporary file stopped, as the server has it.
            offset = 0;
            append = false;
            qint64 there = -1;
            if (type == 'I' && w.link->changeFolder(serverFolder(task)) == 0
                && w.link->size(temporary, there) == 0 && there > 0 && there <= total) {
                offset = there;
                append = restRefused && !appendRefused;
                if (restRefused && appendRefused)
                    offset = 0;
            }
            w.progress.begin(total);
            w.progress.moved(offset);
        }
        {
            const std::lock_guard lock(mutex);
            w.renames.push_back({&task, temporary, total});
        }
        // Renamed together: the server's replies to a batch come back in one round trip.
        if (w.renames.size() >= kRenameBatch || !moreToTake(&task.folder))
            renamePending(w);
    }

    bool moreToTake(const QString *folder = nullptr) const
    {
        const std::lock_guard lock(mutex);
        return next < files.size() && (!folder || files[next].folder == *folder);
    }

    // The uploads stored whole under their temporary names go in place.
    void renamePending(Worker &w)
    {
        if (w.renames.empty())
            return;
        std::vector<CopyLink::Rename> pairs;
        for (const Stored &s : w.renames) {
            CopyLink::Rename r;
            r.from = s.temporary;
            r.to = s.task->name;
            pairs.push_back(std::move(r));
        }
        const FileTask &batchFirst = *w.renames.front().task;
        const OwnProgress own; // what is whole goes in place, cancel or not
        int drops = 0;
        quint32 error = 0;
        for (bool again = false;; again = true) {
            error = w.link->changeFolder(serverFolder(batchFirst));
            if (!error)
                error
                    = w.link->rename(pairs, !again && !cancelled && moreToTake(&batchFirst.folder));
            if (!error || !isDrop(error, w.link->isLost()) || !recover(w, drops))
                break;
        }
        std::vector<Stored> stored;
        {
            const std::lock_guard lock(mutex);
            stored.swap(w.renames);
        }
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const FileTask &task = *stored[i].task;
            const CopyLink::Rename &p = pairs[i];
            // After a drop the rename may have gone through already: then the temporary
            // name is gone.
            const bool done = !error && (p.result == 0 || (drops > 0 && p.replyCode == 550));
            if (done) {
                copiedOne(task, stored[i].bytes);
                continue;
            }
            const QString why = error ? lastReplyText() : p.reason;
            fail(task.index, task.path(), error ? error : p.result,
                 why + QStringLiteral(" The copy is kept on the server as %1.").arg(p.from));
        }
    }

    // --- workers

    const FileTask *take(Worker &w)
    {
        const std::lock_guard lock(mutex);
        if (cancelled || jobError || next >= files.size())
            return nullptr;
        const FileTask *task = &files[next++];
        w.current = task->path();
        return task;
    }

    void work(Worker &w)
    {
        while (const FileTask *task = take(w)) {
            w.progress.begin(task->size);
            if (spec.direction == CopyDirection::ToPc)
                copyDown(w, *task);
            else
                copyUp(w, *task);
            {
                const std::lock_guard lock(mutex);
                w.current.clear();
            }
            // Lost for good within that file: the next one gets the same tries again, and
            // the connection ends when they come to nothing.
            int drops = 0;
            if (w.link->isLost() && !recover(w, drops)) {
                connected(w, false);
                break;
            }
        }
        renamePending(w);
    }

    // An extra connection: made while the tree is listed, then takes files like the first.
    void extraWorker(Worker &w)
    {
        setThreadProgress(&w.progress);
        if (!connect(w)) {
            const std::lock_guard lock(mutex);
            refused = true;
        } else {
            connected(w, true);
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return copying || cancelled || finished; });
            }
            work(w);
        }
        setThreadProgress(nullptr);
        w.ended = true;
        wake.notify_all();
    }

    // --- the tree

    // The entries of a server folder.
    quint32 listServer(CopyLink &link, const QString &folder, std::vector<FindItem> &items)
    {
        if (const quint32 e = link.changeFolder(folder))
            return e;
        quint32 endError = 0;
        if (const quint32 e = link.list(items, endError))
            return e;
        return endError;
    }

    static bool isDotEntry(const QString &name) { return name == u"." || name == u".."; }

    // A server folder's entries into folders and files, depth first, each folder's files
    // together so that a connection changes folder once for them.
    quint32 walkServer(CopyLink &link, const QString &relative, std::vector<FindItem> items,
                       std::vector<QString> &folders, int &index)
    {
        std::vector<FindItem> subfolders;
        for (FindItem &item : items) {
            if (cancelled)
                return err::OperationCancelled;
            if (isDotEntry(item.name))
                continue;
            const QString path = join(relative, item.name);
            if ((item.nameFlags & (kNameUnsafe | kNameTruncated)) || !isSafeLocalName(item.name)) {
                fail(index++, path, err::InvalidParameter, kUnsafeName);
                continue;
            }
            if (item.attributes == kAttrDirectory) {
                subfolders.push_back(std::move(item));
            } else if (item.attributes == kAttrNormal || item.attributes == kAttrLink) {
                FileTask t;
                t.folder = relative;
                t.name = item.name;
                t.index = index++;
                // A link's listed size is the link's own.
                t.size = item.attributes == kAttrNormal ? item.size : -1;
                t.modified = item.modified;
                t.precision = item.modifiedPrecision;
                files.push_back(std::move(t));
            } else {
                fail(index++, path, err::AccessDenied, kNotRegular);
            }
        }
        for (const FindItem &sub : subfolders) {
            const QString path = join(relative, sub.name);
            folders.push_back(path);
            const int folderIndex = index++;
            std::vector<FindItem> children;
            if (const quint32 e = listServer(link, join(serverBase, path), children)) {
                if (e == err::OperationCancelled || link.isLost())
                    return e;
                fail(folderIndex, path, e, lastReplyText());
                folders.pop_back();
                continue;
            }
            if (const quint32 e = walkServer(link, path, std::move(children), folders, index))
                return e;
        }
        return 0;
    }

    quint32 walkPc(const QString &relative, std::vector<pctree::Entry> entries,
                   std::vector<QString> &folders, int &index)
    {
        std::vector<pctree::Entry> subfolders;
        for (pctree::Entry &entry : entries) {
            if (cancelled)
                return err::OperationCancelled;
            const QString path = join(relative, entry.name);
            if (entry.kind == pctree::Kind::Folder) {
                subfolders.push_back(std::move(entry));
            } else if (entry.kind == pctree::Kind::File) {
                FileTask t;
                t.folder = relative;
                t.name = entry.name;
                t.index = index++;
                t.size = entry.size;
                t.modified = entry.modified;
                t.precision = 1;
                files.push_back(std::move(t));
            } else {
                fail(index++, path,
                     entry.kind == pctree::Kind::Missing ? err::FileNotFound : err::AccessDenied,
                     entry.kind == pctree::Kind::Missing ? QStringLiteral("The file is not there.")
                                                         : kNotRegular);
            }
        }
        for (const pctree::Entry &sub : subfolders) {
            const QString path = join(relative, sub.name);
            folders.push_back(path);
            const int folderIndex = index++;
            std::vector<pctree::Entry> children;
            if (const quint32 e = pctree::list(pcPath(path), children)) {
                fail(folderIndex, path, e, QStringLiteral("The folder could not be read."));
                folders.pop_back();
                continue;
            }
            if (const quint32 e = walkPc(path, std::move(children), folders, index))
                return e;
        }
        return 0;
    }

    // The files of a folder that could not be made fail with it.
    void dropFilesUnder(const QString &folder, const CopyFailure &why)
    {
        const QString prefix = folder + u'/';
        const std::lock_guard lock(mutex);
        auto it = std::remove_if(files.begin(), files.end(), [&](const FileTask &t) {
            if (t.folder != folder && !t.folder.startsWith(prefix))
                return false;
            failed.push_back({t.index, {t.path(), why.error, why.reason}});
            settled.insert(t.index);
            return true;
        });
        files.erase(it, files.end());
    }

    template <class Entry>
    std::vector<Entry> selected(std::vector<Entry> all, int &index,
                                const std::function<QString(const Entry &)> &nameOf)
    {
        if (spec.wholeFolder)
            return all;
        std::vector<Entry> out;
        for (const CopyItem &item : spec.items) {
            auto it = std::find_if(all.begin(), all.end(),
                                   [&](const Entry &e) { return nameOf(e) == item.name; });
            if (it == all.end())
                fail(index++, item.name, err::FileNotFound, QStringLiteral("It is not there."));
            else
                out.push_back(*it);
        }
        return out;
    }

    void readTargets(CopyLink &link, const QString &relative, QHash<QString, Target> &targets)
    {
        std::vector<FindItem> items;
        if (listServer(link, join(serverBase, relative), items))
            return;
        for (const FindItem &item : items) {
            Target t;
            t.kind = item.attributes == kAttrDirectory ? pctree::Kind::Folder
                : item.attributes == kAttrNormal       ? pctree::Kind::File
                                                       : pctree::Kind::Other;
            t.size = item.size;
            t.modified = item.modified;
            t.precision = item.modifiedPrecision;
            targets.insert(join(relative, item.name), t);
        }
    }

    // Listing, folders, then the copies; on the first connection's thread.
    void mainWorker(Worker &w)
    {
        setThreadProgress(&w.progress);
        connected(w, true);
        CopyLink &link = *w.link;
        std::vector<QString> folders;
        int index = 0;
        const auto stopped = [&](quint32 e) {
            if (e == err::OperationCancelled || cancelled)
                return;
            stopJob(e, lastReplyText());
        };

        setPhase(CopyProgress::Phase::Listing);
        quint32 e = 0;
        if (!spec.serverFolder.isEmpty())
            e = link.changeFolder(spec.serverFolder);
        const bool toServer = spec.direction == CopyDirection::ToServer;
        if (e && toServer && !link.isLost() && link.makeFolder(spec.serverFolder) == 0)
            e = link.changeFolder(spec.serverFolder);
        if (!e)
            e = link.printFolder(serverBase);
        if (e) {
            stopped(e);
            return finishMain(w);
        }
        if (!toServer) {
            std::vector<FindItem> top;
            if ((e = listServer(link, serverBase, top)))
                return stopped(e), finishMain(w);
            top = selected<FindItem>(std::move(top), index,
                                     [](const FindItem &i) { return i.name; });
            if ((e = walkServer(link, QString(), std::move(top), folders, index)))
                return stopped(e), finishMain(w);
            // Sizes the listing left out, for the job's total.
            for (FileTask &t : files) {
                if (t.size >= 0 || type != 'I' || cancelled)
                    continue;
                if (link.changeFolder(serverFolder(t)) == 0)
                    link.size(t.name, t.size);
            }
        } else {
            std::vector<pctree::Entry> top;
            if ((e = pctree::list(pcBase, top))) {
                stopJob(e, QStringLiteral("The folder could not be read."));
                return finishMain(w);
            }
            top = selected<pctree::Entry>(std::move(top), index,
                                          [](const pctree::Entry &i) { return i.name; });
            if ((e = walkPc(QString(), std::move(top), folders, index)))
                return stopped(e), finishMain(w);
        }
        {
            const std::lock_guard lock(mutex);
            bytesTotal = 0;
            for (const FileTask &t : files)
                bytesTotal += std::max<qint64>(t.size, 0);
        }

        setPhase(CopyProgress::Phase::MakingFolders);
        if (!toServer) {
            if ((e = pctree::makeFolder(pcBase))) {
                stopJob(e, QStringLiteral("The folder could not be made."));
                return finishMain(w);
            }
            for (const QString &folder : folders) {
                if (cancelled)
                    return finishMain(w);
                const QString path = pcPath(folder);
                const pctree::Kind kind = pctree::stat(path).kind;
                quint32 made = 0;
                if (kind == pctree::Kind::Missing)
                    made = pctree::makeFolder(path);
                else if (kind != pctree::Kind::Folder)
                    made = err::AccessDenied;
                if (made)
                    dropFilesUnder(folder,
                                   {folder, made, QStringLiteral("The folder could not be made.")});
            }
        } else {
            QHash<QString, Target> targets;
            readTargets(link, QString(), targets);
            for (const QString &folder : folders) {
                if (cancelled)
                    return finishMain(w);
                const QString path = join(serverBase, folder);
                const auto there = targets.constFind(folder);
                quint32 made = 0;
                if (there == targets.cend() || there->kind != pctree::Kind::Folder) {
                    made = link.makeFolder(path);
                    if (made && link.isLost())
                        return stopped(made), finishMain(w);
                } else {
                    readTargets(link, folder, targets);
                }
                if (made)
                    dropFilesUnder(folder, {folder, made, lastReplyText()});
            }
            const std::lock_guard lock(mutex);
            for (FileTask &t : files) {
                const auto there = targets.constFind(t.path());
                if (there != targets.cend())
                    t.target = *there;
            }
        }
        if (cancelled)
            return finishMain(w);

        {
            const std::lock_guard lock(mutex);
            phase = CopyProgress::Phase::Copying;
            copying = true;
            failedBeforeCopying = int(failed.size());
            clock.start();
        }
        wake.notify_all();
        work(w);
        finishMain(w);
    }

    void finishMain(Worker &w)
    {
        {
            const std::lock_guard lock(mutex);
            // Nothing more will be taken: the rest fail with the reason the job stopped.
            copying = true;
        }
        setThreadProgress(nullptr);
        w.ended = true;
        wake.notify_all();
    }
};

CopyJob::CopyJob(HINTERNET session, HINTERNET connection, CopyLogin login, CopyOptions options)
    : d(std::make_unique<State>())
{
    d->session = session;
    d->first = connection;
    d->host = login.server.toUtf8();
    d->user = names::encode(login.user, false);
    d->password = names::encode(login.password, false);
    d->login = std::move(login);
    options.connections = std::clamp(options.connections, 1, kMaxConnections);
    d->type = (options.transferType & 3) == kTransferAscii ? 'A' : 'I';
    d->options = std::move(options);
}

CopyJob::~CopyJob() = default;

void CopyJob::setConflictCallback(ConflictCallback callback)
{
    d->ask = std::move(callback);
}

void CopyJob::cancel()
{
    d->cancelAll();
}

CopyResult CopyJob::run(const CopySpec &spec, const std::function<void()> &tick)
{
    State &s = *d;
    s.spec = spec;
    s.pcBase = spec.pcFolder;
    while (s.pcBase.size() > 1 && s.pcBase.endsWith(u'/'))
        s.pcBase.chop(1);
    Progress *outer = threadProgress();
    if (outer && outer->isCancelled())
        s.cancelled = true;
    {
        const std::lock_guard lock(s.mutex);
        for (int i = 0; i < s.options.connections; ++i) {
            auto w = std::make_unique<Worker>();
            w->id = i;
            if (s.cancelled)
                w->progress.cancel();
            s.workers.push_back(std::move(w));
        }
        Worker &first = *s.workers.front();
        first.handle = s.first;
        first.link = std::make_unique<CopyLink>(s.first);
    }
    if (!s.workers.front()->link->isUsable()) {
        CopyResult r;
        r.error = err::InvalidHandle;
        return r;
    }
    for (std::size_t i = 1; i < s.workers.size(); ++i) {
        Worker *w = s.workers[i].get();
        w->thread = std::thread([&s, w] { s.extraWorker(*w); });
    }
    Worker &first = *s.workers.front();
    first.thread = std::thread([&s, &first] { s.mainWorker(first); });

    // The caller's thread looks after the cancel and the tick until every worker has ended.
    const auto allEnded = [&] {
        return std::all_of(s.workers.begin(), s.workers.end(),
                           [](const auto &w) { return w->ended.load(); });
    };
    while (!allEnded()) {
        {
            std::unique_lock lock(s.mutex);
            s.wake.wait_for(lock, std::chrono::milliseconds(kTickMs), allEnded);
        }
        if (outer && outer->isCancelled() && !s.cancelled)
            s.cancelAll();
        if (tick)
            tick();
    }
    for (const auto &w : s.workers)
        w->thread.join();
    s.finished = true;
    s.wake.notify_all();
    for (const auto &w : s.workers) {
        // The caller's connection goes back in step, a passive reply sent for nothing read.
        if (!w->owned && w->link)
            w->link->finish();
        if (w->owned && w->handle)
            InternetCloseHandle(w->handle);
        w->handle = nullptr;
    }

    CopyResult r;
    const std::lock_guard lock(s.mutex);
    s.phase = CopyProgress::Phase::Finished;
    if (!s.cancelled && !s.jobError && s.next < s.files.size()) {
        // Every connection was lost and none came back.
        s.jobError = err::FtpDropped;
        s.jobReason = QStringLiteral("The connection to the server was lost.");
    }
    for (const FileTask &t : s.files) {
        if (s.settled.contains(t.index))
            continue;
        s.failed.push_back({t.index,
                            {t.path(), s.cancelled ? err::OperationCancelled : s.jobError,
                             s.cancelled ? QStringLiteral("Cancelled.") : s.jobReason}});
    }
    std::stable_sort(s.failed.begin(), s.failed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &f : s.failed)
        r.failed.push_back(std::move(f.second));
    r.copied = s.copied;
    r.skipped = s.skipped;
    r.resumes = s.resumes;
    r.connections = s.mostConnections;
    r.connectionsRefused = s.refused;
    r.cancelled = s.cancelled;
    r.error = s.cancelled ? 0 : s.jobError;
    r.reason = s.cancelled ? QString() : s.jobReason;
    return r;
}

CopyProgress CopyJob::progress() const
{
    const State &s = *d;
    const std::lock_guard lock(s.mutex);
    CopyProgress p;
    p.phase = s.phase;
    p.cancelled = s.cancelled;
    if (s.failedBeforeCopying >= 0)
        p.filesTotal = int(s.files.size()) + s.failedBeforeCopying;
    p.filesDone = s.copied + int(s.failed.size()) + int(s.skipped.size());
    p.bytesTotal = s.bytesTotal;
    p.bytesDone = s.bytesDone;
    for (const auto &w : s.workers) {
        for (const Stored &stored : w->renames)
            p.bytesDone += stored.bytes;
        if (!w->current.isEmpty()) {
            p.current.append(w->current);
            p.bytesDone += std::max<qint64>(w->progress.bytesDone(), 0);
        }
    }
    p.connections = s.connections;
    p.resumes = s.resumes;
    const qint64 ms = s.clock.isValid() ? s.clock.elapsed() : 0;
    if (ms > 0 && p.bytesDone > 0) {
        p.bytesPerSecond = p.bytesDone * 1000 / ms;
        if (p.bytesTotal >= p.bytesDone && p.bytesPerSecond > 0)
            p.secondsLeft = (p.bytesTotal - p.bytesDone + p.bytesPerSecond - 1) / p.bytesPerSecond;
    }
    return p;
}

} // namespace ftplib
