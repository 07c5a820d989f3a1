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
