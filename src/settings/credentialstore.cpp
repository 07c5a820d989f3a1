#include "credentialstore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// Why a thread: Qt Keychain answers through signals, and the usual wait for them is a nested
// event loop, in which every timer of the calling thread keeps ticking and can run a window's
// handler again in the middle of its own work. Here the job runs in the event loop of a thread
// of its own, and the caller blocks on a condition variable, running nothing meanwhile.
// The same holds on Windows, where the Credential Manager answers synchronously inside the job.
namespace credentialstore {
namespace {

using namespace std::chrono_literals;

// One call, shared by the caller and the worker: the caller may give up waiting, and the
// answer may still come later.
struct Call {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    Result result;

    void finish(Result r)
    {
        {
            const std::lock_guard lock(mutex);
            result = std::move(r);
            done = true;
        }
        answered.notify_all();
    }
    bool isDone()
    {
        const std::lock_guard lock(mutex);
        return done;
    }
};

// Touched by the calling thread only (the user-interface thread); the worker reaches a call
// through its own shared pointer.
struct Worker {
    QThread *thread = nullptr;
    QObject *context = nullptr; // lives in thread; jobs are made and started there
    std::shared_ptr<Call> late; // ran out of time and has not been answered yet
    std::shared_ptr<Call> ahead; // a read started by readAhead, for aheadKey
    QString aheadKey;
    std::chrono::milliseconds limit = 5s;
    bool closed = false;
};

Worker &worker()
{
    static Worker w;
    return w;
}

// Before the application object goes: stop the thread's loop. A job that is still waiting for
// the store is simply abandoned; its answer, if any, is never dispatched. A thread that does not
// stop (stuck inside a call of the store) is left alone: destroying a running QThread aborts.
void shutDown()
{
    Worker &w = worker();
    w.closed = true;
    if (!w.thread)
        return;
    w.thread->quit();
    if (w.thread->wait(QDeadlineTimer(1s))) {
        delete w.context;
        delete w.thread;
    }
    w.context = nullptr;
    w.thread = nullptr;
}

QObject *workerContext()
{
    Worker &w = worker();
    if (!w.thread) {
        w.thread = new QThread;
        w.thread->setObjectName(QStringLiteral("credential store"));
        w.context = new QObject;
        w.context->moveToThread(w.thread);
        w.thread->start();
        if (QCoreApplication::instance())
            qAddPostRoutine(shutDown);
    }
    return w.context;
}

Result failed(Status status, const QString &reason)
{
    return {status, {}, reason};
}

QString secondsText(std::chrono::milliseconds ms)
{
    return QString::number(double(ms.count()) / 1000.0, 'g', 3);
}

Result outcome(QKeychain::Job *job)
{
    switch (job->error()) {
    case QKeychain::NoError: {
        Result r {Status::Ok, {}, {}};
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            r.password = read->textData();
        return r;
    }
    case QKeychain::EntryNotFound:
        return failed(Status::NotFound, {});
    default:
        return failed(Status::Failed,
                      job->errorString().isEmpty() ? QStringLiteral("no reason given")
                                                   : job->errorString());
    }
}

// Runs on the worker thread.
void startJob(QKeychain::Job *job, const std::shared_ptr<Call> &call)
{
    // Never Qt Keychain's clear-text fallback: a password the store refuses stays in memory.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [call](QKeychain::Job *j) { call->finish(outcome(j)); });
    job->start();
}

// Null, with the reason in `refusal`, when the call cannot be started.
std::shared_ptr<Call> start(std::function<QKeychain::Job *()> makeJob, Result &refusal)
{
    Worker &w = worker();
    if (w.closed) {
        refusal = failed(Status::Failed, QStringLiteral("the program is closing"));
        return nullptr;
    }
    if (w.late) {
        if (!w.late->isDone()) {
            refusal = failed(Status::TimedOut,
                             QStringLiteral("an earlier request is still unanswered"));
            return nullptr;
        }
        w.late.reset();
    }
    auto call = std::make_shared<Call>();
    const bool queued = QMetaObject::invokeMethod(
        workerContext(), [makeJob = std::move(makeJob), call] { startJob(makeJob(), call); },
        Qt::QueuedConnection);
    if (!queued) {
        refusal = failed(Status::Failed, QStringLiteral("not reachable"));
        return nullptr;
    }
    return call;
}

Result wait(const std::shared_ptr<Call> &call)
{
    Worker &w = worker();
    std::unique_lock lock(call->mutex);
    if (!call->answered.wait_for(lock, w.limit, [&] { return call->done; })) {
        w.late = call;
        return failed(Status::TimedOut,
                      QStringLiteral("no answer within %1 seconds").arg(secondsText(w.limit)));
    }
    return call->result;
}

Result run(std::function<QKeychain::Job *()> makeJob)
{
    // Jobs run in order on the worker: an earlier read ahead cannot see what this one changes,
    // but its answer would be stale.
    worker().ahead.reset();
    Result refusal;
    const std::shared_ptr<Call> call = start(std::move(makeJob), refusal);
    return call ? wait(call) : refusal;
}

std::function<QKeychain::Job *()> readJob(const QString &key)
{
    return [key]() -> QKeychain::Job * {
        auto *job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(key);
        return job;
    };
}

} // namespace

Result readPassword(const QString &key)
{
    Worker &w = worker();
    if (w.ahead && w.aheadKey == key && !w.closed)
        return wait(std::exchange(w.ahead, nullptr));
    return run(readJob(key));
}

void readAhead(const QString &key)
{
    Worker &w = worker();
    w.ahead.reset();
    Result refusal;
    w.ahead = start(readJob(key), refusal);
    w.aheadKey = key;
}

Result writePassword(const QString &key, const QString &password)
{
    return run([key, password]() -> QKeychain::Job * {
        auto *job = new QKeychain::WritePasswordJob(kService);
        job->setKey(key);
        job->setTextData(password);
        return job;
    });
}

Result removePassword(const QString &key)
{
    return run([key]() -> QKeychain::Job * {
        auto *job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(key);
        return job;
    });
}

std::chrono::milliseconds timeLimit()
{
    return worker().limit;
}

void setTimeLimit(std::chrono::milliseconds limit)
{
    worker().limit = limit;
}

} // namespace credentialstore
