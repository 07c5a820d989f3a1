// The trees listed on the first connection, the folders made at the target, and the start of
// the copies once they are.
#include "copyjobstate.h"

#include "names.h"

#include <algorithm>

namespace ftplib {

using namespace detail;

namespace {

const QString kUnsafeName = QStringLiteral("Unsafe File Name! The file was not copied.");

bool isDotEntry(const QString &name)
{
    // Followed as folders, these two would lead the walk back into the same folder or its parent
    // without end.
    return name == u"." || name == u"..";
}

} // namespace

// Narrows the top entries to those the plan names, in the plan's order, by exact name. A name that
// is not found fails at once and takes an index before the walk gives out its own: of a, b and c
// with b missing, b gets 0, then files a and c get 1 and 2.
template <class Entry>
std::vector<Entry> CopyJob::State::selected(std::vector<Entry> all, int &index,
                                            const std::function<QString(const Entry &)> &nameOf)
{
    if (plan.wholeFolder)
        return all;
    std::vector<Entry> out;
    for (const CopyItem &item : plan.items) {
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const Entry &e) { return nameOf(e) == item.name; });
        if (it == all.end())
            fail(index++, item.name, err::FileNotFound, QStringLiteral("It is not there."));
        else
            out.push_back(*it);
    }
    return out;
}

// The entries of a server folder.
quint32 CopyJob::State::listServer(CopyLink &link, const QString &folder,
                                   std::vector<FindItem> &items)
{
    // The listing is of the current folder, so the change must come first and succeed.
    if (const quint32 e = link.changeFolder(folder))
        return e;
    quint32 endError = 0;
    if (const quint32 e = link.list(items, endError))
        return e;
    // A listing that was read but ended badly counts as failed too, so that a part of a folder is
    // not taken for the whole.
    return endError;
}

// A server folder's entries into folders and files, depth first, each folder's files
// together so that a connection changes folder once for them.
quint32 CopyJob::State::walkServer(CopyLink &link, const QString &relative,
                                   std::vector<FindItem> items, std::vector<QString> &folders,
                                   int &index)
{
    // Held back until this folder's own files are numbered. With file a, folder s holding b, and
    // file c, the indexes are a 0, c 1, s 2 and s/b 3.
    std::vector<FindItem> subfolders;
    for (FindItem &item : items) {
        if (cancelled)
            return err::OperationCancelled;
        if (isDotEntry(item.name))
            continue;
        const QString path = join(relative, item.name);
        // The name becomes part of a PC path, so it is refused before such a path is made. This
        // covers folders as well: nothing below a refused one is listed.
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
        // Added before its children, so the list has parents first and the folders can be made in
        // its order.
        folders.push_back(path);
        const int folderIndex = index++;
        std::vector<FindItem> children;
        if (const quint32 e = listServer(link, join(serverBase, path), children)) {
            // A cancel or a lost connection ends the whole walk; a refusal fails this folder alone
            // and the walk goes on with the next.
            if (e == err::OperationCancelled || link.isLost())
                return e;
            fail(folderIndex, path, e, lastReplyText());
            // Nothing was added since the push above, so this takes out just the folder that
            // failed, and it is not made at the target.
            folders.pop_back();
            continue;
        }
        if (const quint32 e = walkServer(link, path, std::move(children), folders, index))
            return e;
    }
    return 0;
}

// Numbers entries in the same order as walkServer(). No connection is involved, so a folder that
// cannot be read fails alone, and the one error this returns is a cancel.
quint32 CopyJob::State::walkPc(const QString &relative, std::vector<pctree::Entry> entries,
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
void CopyJob::State::dropFilesUnder(const QString &folder, const CopyFailure &why)
{
    // The slash keeps neighbours apart: for "a/b", files in "a/b" and "a/b/c" go, while those in
    // "a/bc" stay.
    const QString prefix = folder + u'/';
    const std::lock_guard lock(mutex);
    auto it = std::remove_if(files.begin(), files.end(), [&](const FileTask &t) {
        if (t.folder != folder && !t.folder.startsWith(prefix))
            return false;
        // remove_if asks once for each file, so each is recorded once, under its own index and
        // path but with the folder's error and reason.
        failed.push_back({t.index, {t.path(), why.error, why.reason}});
        settled.insert(t.index);
        return true;
    });
    files.erase(it, files.end());
}

// Adds what the server has in one folder, keyed by the path below the job's base so that it
// matches FileTask::path(). If the listing fails nothing is added, and the files there go on
// without a known target.
void CopyJob::State::readTargets(CopyLink &link, const QString &relative,
                                 QHash<QString, Target> &targets)
{
    std::vector<FindItem> items;
    if (listServer(link, join(serverBase, relative), items))
        return;
    for (const FindItem &item : items) {
        Target t;
        // A link is Other here, though walkServer() takes one as a file to copy.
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
void CopyJob::State::mainWorker(Worker &w)
{
    setThreadProgress(&w.progress);
    connected(w, true);
    std::vector<QString> folders;
    // Each step runs only when the one before it succeeded, and the last check catches a cancel
    // that came as the folders were finished. finishMain() runs either way, since other threads
    // may be waiting for copying to be set.
    if (listTree(*w.link, folders) && makeFolders(*w.link, folders) && !cancelled) {
        startCopying();
        work(w);
    }
    finishMain(w);
}

void CopyJob::State::stopped(quint32 e)
{
    // A cancel is not an error of the job, and an error seen after one may only be its effect. The
    // reply text is the calling thread's last, so this has to run on the thread that failed,
    // before it sends anything more.
    if (e == err::OperationCancelled || cancelled)
        return;
    stopJob(e, lastReplyText());
}

bool CopyJob::State::listTree(CopyLink &link, std::vector<QString> &folders)
{
    setPhase(CopyProgress::Phase::Listing);
    quint32 e = 0;
    if (!plan.serverFolder.isEmpty())
        e = link.changeFolder(plan.serverFolder);
    const bool toServer = plan.direction == CopyDirection::ToServer;
    // Only an upload may make its base folder, and only while the connection still works. When MKD
    // fails, e keeps the error from the first change of folder.
    if (e && toServer && !link.isLost() && link.makeFolder(plan.serverFolder) == 0) {
        madeServerBase = true;
        e = link.changeFolder(plan.serverFolder);
    }
    // Makes the base absolute, so that paths joined to it later work whatever folder is current.
    if (!e)
        e = link.printFolder(serverBase);
    if (e) {
        stopped(e);
        return false;
    }
    int index = 0;
    if (!(toServer ? listPcTree(folders, index) : listServerTree(link, folders, index)))
        return false;
    const std::lock_guard lock(mutex);
    bytesTotal = 0;
    // A size not known is -1 and adds nothing: 100, -1 and 50 give 150.
    for (const FileTask &t : files)
        bytesTotal += std::max<qint64>(t.size, 0);
    return true;
}

bool CopyJob::State::listServerTree(CopyLink &link, std::vector<QString> &folders, int &index)
{
    std::vector<FindItem> top;
    quint32 e = listServer(link, serverBase, top);
    if (!e) {
        // Only the top level is narrowed; a chosen folder is walked with all its contents.
        top = selected<FindItem>(std::move(top), index, [](const FindItem &i) { return i.name; });
        e = walkServer(link, QString(), std::move(top), folders, index);
    }
    if (e) {
        stopped(e);
        return false;
    }
    // Sizes the listing left out, for the job's total.
    for (FileTask &t : files) {
        // SIZE is asked for binary copies only, as its answer is a file's size only in that type.
        // One folder's files stand together in the list, so CWD is sent once for a run of them.
        if (t.size >= 0 || type != 'I' || cancelled)
            continue;
        if (link.changeFolder(serverFolder(t)) == 0)
            link.size(t.name, t.size);
    }
    return true;
}

bool CopyJob::State::listPcTree(std::vector<QString> &folders, int &index)
{
    std::vector<pctree::Entry> top;
    // A failure on the PC has no server reply to explain it, so the job is stopped with its own
    // text instead of through stopped().
    if (const quint32 e = pctree::list(pcBase, top)) {
        stopJob(e, QStringLiteral("The folder could not be read."));
        return false;
    }
    top = selected<pctree::Entry>(std::move(top), index,
                                  [](const pctree::Entry &i) { return i.name; });
    if (const quint32 e = walkPc(QString(), std::move(top), folders, index)) {
        stopped(e);
        return false;
    }
    return true;
}

bool CopyJob::State::makeFolders(CopyLink &link, const std::vector<QString> &folders)
{
    setPhase(CopyProgress::Phase::MakingFolders);
    return plan.direction == CopyDirection::ToServer ? makeServerFolders(link, folders)
                                                     : makePcFolders(folders);
}

bool CopyJob::State::makePcFolders(const std::vector<QString> &folders)
{
    // Everything else goes below this folder, so the job stops without it, while a subfolder that
    // fails below costs only its own files.
    if (const quint32 e = pctree::makeFolder(pcBase)) {
        stopJob(e, QStringLiteral("The folder could not be made."));
        return false;
    }
    for (const QString &folder : folders) {
        if (cancelled)
            return false;
        const QString path = pcPath(folder);
        const pctree::Kind kind = pctree::stat(path).kind;
        quint32 made = 0;
        // A folder already there is used as it is; anything else under that name blocks it and
        // counts as an error.
        if (kind == pctree::Kind::Missing)
            made = pctree::makeFolder(path);
        else if (kind != pctree::Kind::Folder)
            made = err::AccessDenied;
        // Folders below this one still get their turn, but their files have already left the list,
        // so none fails twice.
        if (made)
            dropFilesUnder(folder, {folder, made, QStringLiteral("The folder could not be made.")});
    }
    return true;
}

bool CopyJob::State::makeServerFolders(CopyLink &link, const std::vector<QString> &folders)
{
    QHash<QString, Target> targets;
    // A base this job has just made holds nothing to conflict with, so the listing is saved.
    if (!madeServerBase)
        readTargets(link, QString(), targets);
    for (const QString &folder : folders) {
        if (cancelled)
            return false;
        const QString path = join(serverBase, folder);
        const auto there = targets.constFind(folder);
        quint32 made = 0;
        // The parent came earlier in the list, so if it was listed, targets already shows what
        // stands here. A folder made now is not listed, and its files keep an empty target.
        if (there == targets.cend() || there->kind != pctree::Kind::Folder) {
            made = link.makeFolder(path);
            // A refused MKD fails this folder's files and the loop goes on; a lost connection
            // would fail all the folders after it, so the job stops.
            if (made && link.isLost()) {
                stopped(made);
                return false;
            }
        } else {
            readTargets(link, folder, targets);
        }
        // made is set only by the MKD above, with no command sent since, so the last reply is the
        // one that refused this folder.
        if (made)
            dropFilesUnder(folder, {folder, made, lastReplyText()});
    }
    const std::lock_guard lock(mutex);
    for (FileTask &t : files) {
        const auto there = targets.constFind(t.path());
        if (there != targets.cend())
            t.target = *there;
    }
    return true;
}

void CopyJob::State::startCopying()
{
    {
        // Set together under the lock, so a worker that sees copying also finds the phase, the
        // count of earlier failures and the clock ready. The wake comes after the lock is
        // released, so that woken threads need not wait for it.
        const std::lock_guard lock(mutex);
        phase = CopyProgress::Phase::Copying;
        copying = true;
        failedBeforeCopying = int(failed.size());
        clock.start();
    }
    wake.notify_all();
}

void CopyJob::State::finishMain(Worker &w)
{
    {
        const std::lock_guard lock(mutex);
        // Nothing more will be taken: the rest fail with the reason the job stopped.
        copying = true;
    }
    setThreadProgress(nullptr);
    // Set before the wake, so that a thread woken by it finds this worker ended.
    w.ended = true;
    wake.notify_all();
}

} // namespace ftplib
