/*
 * Runs a copy job on worker threads while the caller's thread watches over it. run starts one
 * worker per connection, waits until all have ended, closes the connections the job opened and
 * then builds the result. The state's mutex guards what the workers and progress share, so
 * progress can be called while the job runs. Nothing here clears the workers or counts of an
 * earlier run, so each run needs its own CopyJob.
 */
#include "copyjob.h"

#include "copyjobstate.h"
#include "names.h"

#include <algorithm>
#include <chrono>

namespace ftplib {

using namespace detail;

namespace {

constexpr int kMaxConnections = 4;
constexpr int kTickMs = 100;

} // namespace

CopyJob::CopyJob(HINTERNET session, HINTERNET connection, CopyLogin login, CopyOptions options)
    : d(std::make_unique<State>())
{
    d->session = session;
    d->first = connection;
    d->host = login.server.toUtf8();
    d->user = names::encode(login.user, false);
    d->password = names::encode(login.password, false);
    // Moved last, because host, user and password above are read from it.
    d->login = std::move(login);
    // At least 1, since startWorkers takes the front of the worker list: 0 becomes 1 and 9 becomes
    // 4.
    options.connections = std::clamp(options.connections, 1, kMaxConnections);
    d->type = (options.transferType & 3) == kTransferAscii ? 'A' : 'I';
    d->options = std::move(options);
}

CopyJob::~CopyJob() = default;

void CopyJob::setConflictCallback(ConflictCallback callback)
{
    // To be set before run: decide reads it on the worker threads, and no lock is taken here.
    d->ask = std::move(callback);
}

void CopyJob::cancel()
{
    d->cancelAll();
}

CopyResult CopyJob::run(const CopyPlan &plan, const std::function<void()> &tick)
{
    State &s = *d;
    s.plan = plan;
    s.pcBase = plan.pcFolder;
    // "/data//" becomes "/data", while a lone "/" stays as the root.
    while (s.pcBase.size() > 1 && s.pcBase.endsWith(u'/'))
        s.pcBase.chop(1);
    Progress *outer = threadProgress();
    if (outer && outer->isCancelled())
        s.cancelled = true;
    if (!s.startWorkers()) {
        CopyResult r;
        r.error = err::InvalidHandle;
        return r;
    }
    s.watchWorkers(outer, tick);
    s.closeConnections();
    return s.result();
}

bool CopyJob::State::startWorkers()
{
    {
        const std::lock_guard lock(mutex);
        for (int i = 0; i < options.connections; ++i) {
            auto w = std::make_unique<Worker>();
            w->id = i;
            // A cancel from before the workers existed has to be passed on to each new Progress.
            if (cancelled)
                w->progress.cancel();
            workers.push_back(std::move(w));
        }
        Worker &w = *workers.front();
        w.handle = first;
        w.link = std::make_unique<CopyLink>(first);
    }
    // Tested before any thread starts, so that this return leaves none to join.
    if (!workers.front()->link->isUsable())
        return false;
    for (std::size_t i = 1; i < workers.size(); ++i) {
        Worker *w = workers[i].get();
        w->thread = std::thread([this, w] { extraWorker(*w); });
    }
    Worker &firstWorker = *workers.front();
    firstWorker.thread = std::thread([this, &firstWorker] { mainWorker(firstWorker); });
    return true;
}

// The caller's thread looks after the cancel and the tick until every worker has ended.
void CopyJob::State::watchWorkers(Progress *outer, const std::function<void()> &tick)
{
    const auto allEnded = [&] {
        return std::all_of(workers.begin(), workers.end(),
                           [](const auto &w) { return w->ended.load(); });
    };
    while (!allEnded()) {
        {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(kTickMs), allEnded);
        }
        // Done outside the lock, as is the tick, which may therefore call progress() although that
        // takes the same mutex.
        if (outer && outer->isCancelled() && !cancelled)
            cancelAll();
        if (tick)
            tick();
    }
    for (const auto &w : workers)
        w->thread.join();
    finished = true;
    wake.notify_all();
}

void CopyJob::State::closeConnections()
{
    // The workers are joined by now, so no thread still uses these links. Only handles the job
    // owns are closed; the caller's stays open.
    for (const auto &w : workers) {
        // The caller's connection goes back in step, a passive reply sent for nothing read.
        if (!w->owned && w->link)
            w->link->finish();
        if (w->owned && w->handle)
            InternetCloseHandle(w->handle);
        w->handle = nullptr;
    }
}

CopyResult CopyJob::State::result()
{
    CopyResult r;
    const std::lock_guard lock(mutex);
    phase = CopyProgress::Phase::Finished;
    if (!cancelled && !jobError && next < files.size()) {
        // Every connection was lost and none came back.
        jobError = err::FtpDropped;
        jobReason = QStringLiteral("The connection to the server was lost.");
    }
    // Files that no worker settled, such as those never taken, are listed as failed with the
    // cancel or the job's error as the reason.
    for (const FileTask &t : files) {
        if (settled.contains(t.index))
            continue;
        failed.push_back({t.index,
                          {t.path(), cancelled ? err::OperationCancelled : jobError,
                           cancelled ? QStringLiteral("Cancelled.") : jobReason}});
    }
    // Workers add failures in the order they happen; sorting by index restores the tree's order.
    std::stable_sort(failed.begin(), failed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &f : failed)
        r.failed.push_back(std::move(f.second));
    r.copied = copied;
    r.skipped = skipped;
    r.resumes = resumes;
    r.connections = mostConnections;
    r.connectionsRefused = refused;
    r.cancelled = cancelled;
    r.error = cancelled ? 0 : jobError;
    r.reason = cancelled ? QString() : jobReason;
    return r;
}

CopyProgress CopyJob::progress() const
{
    const State &s = *d;
    const std::lock_guard lock(s.mutex);
    CopyProgress p;
    p.phase = s.phase;
    p.cancelled = s.cancelled;
    // Negative until the count is known, which leaves filesTotal at -1. With 10 files and 2 failed
    // earlier the total is 12.
    if (s.failedBeforeCopying >= 0)
        p.filesTotal = int(s.files.size()) + s.failedBeforeCopying;
    p.filesDone = s.copied + int(s.failed.size()) + int(s.skipped.size());
    p.bytesTotal = s.bytesTotal;
    p.bytesDone = s.bytesDone;
    for (const auto &w : s.workers) {
        // Uploads stored but not yet renamed are missing from the job's own count. With 1000 bytes
        // finished, 300 waiting for their rename and 50 in flight, 1350 are shown.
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
        // An unknown total of -1 fails the first test, and a rate rounded down to 0 must not
        // divide. The time is rounded up: 2500 bytes left at 1000 a second give 3 seconds.
        if (p.bytesTotal >= p.bytesDone && p.bytesPerSecond > 0)
            p.secondsLeft = (p.bytesTotal - p.bytesDone + p.bytesPerSecond - 1) / p.bytesPerSecond;
    }
    return p;
}

} // namespace ftplib
