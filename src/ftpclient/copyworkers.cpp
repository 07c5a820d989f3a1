// The job's tallies, its connections and how they are got back after a drop, and the workers
// that take the files one by one.
#include "copyjobstate.h"

#include <algorithm>
#include <chrono>

namespace ftplib {

using namespace detail;

void CopyJob::State::fail(int index, const QString &path, quint32 error, const QString &reason)
{
    const std::lock_guard lock(mutex);
    failed.push_back({index, {path, error, reason}});
    settled.insert(index);
}

void CopyJob::State::copiedOne(const FileTask &task, qint64 bytes)
{
    const std::lock_guard lock(mutex);
    ++copied;
    bytesDone += std::max<qint64>(bytes, 0);
    settled.insert(task.index);
}

void CopyJob::State::setPhase(CopyProgress::Phase p)
{
    const std::lock_guard lock(mutex);
    phase = p;
}

void CopyJob::State::stopJob(quint32 error, const QString &reason)
{
    const std::lock_guard lock(mutex);
    if (!jobError) {
        jobError = error;
        jobReason = reason;
    }
}

// Sleeps for ms, or less once the job is cancelled; false then.
bool CopyJob::State::pause(int ms)
{
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return cancelled.load(); });
}

void CopyJob::State::cancelAll()
{
    {
        const std::lock_guard lock(mutex);
        cancelled = true;
        for (const auto &w : workers)
            w->progress.cancel();
    }
    wake.notify_all();
}

bool CopyJob::State::connect(Worker &w)
{
    w.handle = InternetConnect(session, login.server, login.port, login.user, login.password);
    if (!w.handle)
        return false;
    w.owned = true;
    w.link = std::make_unique<CopyLink>(w.handle);
    return w.link->isUsable();
}

void CopyJob::State::connected(Worker &w, bool up)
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
bool CopyJob::State::recover(Worker &w, int &drops)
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

void CopyJob::State::noteRefusals(const CopyLink &link)
{
    if (link.restRefused)
        restRefused = true;
    if (link.appendRefused)
        appendRefused = true;
}

const FileTask *CopyJob::State::take(Worker &w)
{
    const std::lock_guard lock(mutex);
    if (cancelled || jobError || next >= files.size())
        return nullptr;
    const FileTask *task = &files[next++];
    w.current = task->path();
    return task;
}

void CopyJob::State::work(Worker &w)
{
    while (const FileTask *task = take(w)) {
        w.progress.begin(task->size);
        if (plan.direction == CopyDirection::ToPc)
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
void CopyJob::State::extraWorker(Worker &w)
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

} // namespace ftplib
