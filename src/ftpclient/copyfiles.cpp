// One file copied either way: the conflict with what is at the target, the temporary name, the
// resume after a drop, and the renames that put uploads in place.
#include "copyjobstate.h"

#include "localfile.h"

#include <QRandomGenerator>

#include <algorithm>

namespace ftplib {

using namespace detail;

namespace {

constexpr std::size_t kRenameBatch = 16;

QString uploadName()
{
    return QStringLiteral("~tavisk-%1.tmp")
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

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

ConflictAnswer CopyJob::State::decide(const ConflictQuestion &question)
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
        return a == ConflictAnswer::OverwriteAll ? ConflictAnswer::Overwrite : ConflictAnswer::Skip;
    }
    return a;
}

// True when the file may be copied over what is at the target.
bool CopyJob::State::mayReplace(Worker &w, const FileTask &task, const Target &target)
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

void CopyJob::State::copyDown(Worker &w, const FileTask &task)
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
        fail(task.index, task.path(), error, QStringLiteral("The file could not be put in place."));
        return;
    }
    copiedOne(task, temp.size());
}

// The partial upload under its temporary name, on a connection that still works.
void CopyJob::State::removeUploaded(Worker &w, const FileTask &task, const QString &temporary)
{
    const OwnProgress own;
    if (w.link->isLost()
        && w.link->reconnect(host, login.port ? login.port : kDefaultFtpPort, user, password))
        return;
    if (w.link->changeFolder(serverFolder(task)) == 0)
        w.link->remove(temporary);
}

void CopyJob::State::copyUp(Worker &w, const FileTask &task)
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
    if (!storeTemporary(w, task, file, temporary, total))
        return;
    {
        const std::lock_guard lock(mutex);
        w.renames.push_back({&task, temporary, total});
    }
    // Renamed together: the server's replies to a batch come back in one round trip.
    if (!renamesWait(w.renames.size(), task.folder))
        renamePending(w);
}

// True once the server has the whole file under its temporary name; a failure is noted.
bool CopyJob::State::storeTemporary(Worker &w, const FileTask &task, QFile &file,
                                    const QString &temporary, qint64 total)
{
    qint64 offset = 0;
    bool append = false;
    bool sent = false; // STOR went out: something may be on the server
    int drops = 0;
    w.progress.begin(total);
    for (;;) {
        quint32 error = w.link->changeFolder(serverFolder(task));
        if (!error) {
            sent = true;
            // No early passive command when the renames go next: they would throw its reply away.
            error = w.link->store(temporary, type, file, offset, append,
                                  renamesWait(w.renames.size() + 1, task.folder));
            noteRefusals(*w.link);
        }
        if (!error)
            break;
        if (cancelled || error == err::OperationCancelled) {
            removeUploaded(w, task, temporary);
            renamePending(w);
            return false;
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
            return false;
        }
        {
            const std::lock_guard lock(mutex);
            ++resumes;
        }
        resumePoint(w, task, temporary, total, offset, append);
        w.progress.begin(total);
        w.progress.moved(offset);
    }
    return true;
}

// Where the temporary file stopped, as the server has it, and how to go on from there.
void CopyJob::State::resumePoint(Worker &w, const FileTask &task, const QString &temporary,
                                 qint64 total, qint64 &offset, bool &append)
{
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
}

bool CopyJob::State::moreToTake(const QString *folder) const
{
    const std::lock_guard lock(mutex);
    return next < files.size() && (!folder || files[next].folder == *folder);
}

bool CopyJob::State::renamesWait(std::size_t batched, const QString &folder) const
{
    return batched < kRenameBatch && moreToTake(&folder);
}

// The uploads stored whole under their temporary names go in place.
void CopyJob::State::renamePending(Worker &w)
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
            error = w.link->rename(pairs, !again && !cancelled && moreToTake(&batchFirst.folder));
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

} // namespace ftplib
