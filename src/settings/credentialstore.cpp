#include "credentialstore.h"
#include "credentialstore_backend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// Why a thread: Qt Keychain answers through signals, and the usual wait for them is a nested
// event loop, in which every timer of the calling thread keeps ticking and can run a window's
// handler again in the middle of its own work. Here each request runs in the event loop of a
// thread of its own, and the caller blocks on a condition variable, running nothing meanwhile.
// The Credential Manager answers at once, but may hang as well: it goes the same way, under the
// same time limit.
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
    std::chrono::milliseconds limit = 5s;
    bool closed = false;
    std::shared_ptr<Call> ahead; // a read started by readAhead, for aheadKey
    QString aheadKey;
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

QString secondsText(std::chrono::milliseconds ms)
{
    return QString::number(double(ms.count()) / 1000.0, 'g', 3);
}

// Null, with the reason in `refusal`, when the call cannot be started.
std::shared_ptr<Call> start(backend::Request request, const QString &key, const QString &password,
                            Result &refusal)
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
        workerContext(),
        [request, key, password, call] {
            backend::start(request, key, password,
                           [call](Result r) { call->finish(std::move(r)); });
        },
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

Result run(backend::Request request, const QString &key, const QString &password = {})
{
    // Requests run in order on the worker: an earlier read ahead cannot see what this one
    // changes, but its answer would be stale.
    worker().ahead.reset();
    Result refusal;
    const std::shared_ptr<Call> call = start(request, key, password, refusal);
    return call ? wait(call) : refusal;
}

} // namespace

Result failed(Status status, const QString &reason)
{
    return {status, {}, reason};
}

Result readPassword(const QString &key)
{
    Worker &w = worker();
    if (w.ahead && w.aheadKey == key && !w.closed)
        return wait(std::exchange(w.ahead, nullptr));
    return run(backend::Request::Read, key);
}

void readAhead(const QString &key)
{
    Worker &w = worker();
    w.ahead.reset();
    Result refusal;
    w.ahead = start(backend::Request::Read, key, {}, refusal);
    w.aheadKey = key;
}

Result writePassword(const QString &key, const QString &password)
{
    return run(backend::Request::Write, key, password);
}

Result removePassword(const QString &key)
{
    return run(backend::Request::Remove, key);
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
