#include "credentialstore.h"
#include "credentialstore_backend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// Why a thread: Qt Keychain answers through signals, and the usual wait for them is a nested
// event loop, in which every timer of the calling thread keeps ticking and can run a window's
// handler again in the middle of its own work. Here each request runs in the event loop of a
// thread of its own, and the caller either blocks on a condition variable, running nothing
// meanwhile, or is handed the answer later as an event of its own.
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
    std::function<void()> then; // run once done, on the thread that finishes the call

    void finish(Result r)
    {
        std::function<void()> next;
        {
            const std::lock_guard lock(mutex);
            result = std::move(r);
            done = true;
            next = std::move(then);
        }
        answered.notify_all();
        if (next)
            next();
    }
    bool isDone()
    {
        const std::lock_guard lock(mutex);
        return done;
    }
    // At once, on this thread, when the answer is already in.
    void whenDone(std::function<void()> next)
    {
        {
            const std::lock_guard lock(mutex);
            if (!done) {
                then = std::move(next);
                return;
            }
        }
        next();
    }
};

struct Op {
    backend::Request request;
    QString key;
    QString formerKey;
    QString password;
    std::shared_ptr<Call> call;
};

// Shared by both threads: how many requests were handed over and not answered yet, and whether
// the worker has stopped its loop because there were none.
struct Pending {
    std::mutex mutex;
    int count = 0;
    bool stopped = false;
};

Pending &pending()
{
    static Pending p;
    return p;
}

// Touched by the calling thread only (the user-interface thread); the worker reaches a call
// through its own shared pointer.
struct Worker {
    QThread *thread = nullptr;
    QObject *context = nullptr; // lives in thread; requests are queued and started there
    std::shared_ptr<Call> late; // ran out of time and has not been answered yet
    std::chrono::milliseconds limit = 5s;
    bool closed = false;
    std::shared_ptr<Call> ahead; // a read started by readAhead, for aheadKey and aheadFormer
    QString aheadKey;
    QString aheadFormer;
};

Worker &worker()
{
    static Worker w;
    return w;
}

// The worker thread's own: one request at a time, so that a read which moves an entry is never
// overtaken by a later write of the same key.
struct Queue {
    std::deque<Op> ops;
    bool busy = false;
};

Queue &queue()
{
    static Queue q;
    return q;
}

// A read whose key has no entry takes over the former key's: written anew, then the old one
// removed. Should the write fail, the old entry stays for the next run to try again.
void adopt(const Op &op, const std::function<void(Result)> &done)
{
    backend::start(backend::Request::Read, op.key, {}, [op, done](const Result &found) {
        if (found.status != Status::NotFound) {
            done(found);
            return;
        }
        backend::start(
            backend::Request::Read, op.formerKey, {}, [op, done, found](const Result &former) {
                if (former.status != Status::Ok) {
                    done(former.status == Status::NotFound ? found : former);
                    return;
                }
                backend::start(backend::Request::Write, op.key, former.password,
                               [op, done, former](const Result &written) {
                                   if (written.status != Status::Ok) {
                                       done(former);
                                       return;
                                   }
                                   backend::start(backend::Request::Remove, op.formerKey, {},
                                                  [done, former](const Result &) { done(former); });
                               });
            });
    });
}

void pump();

// After an answer, from the worker's own loop: the next request, or the end of the thread when
// none is left. The caller starts it again with its next request.
void answered()
{
    Queue &q = queue();
    q.busy = false;
    Pending &p = pending();
    {
        const std::lock_guard lock(p.mutex);
        --p.count;
        if (p.count == 0) {
            p.stopped = true;
            QThread::currentThread()->quit();
            return;
        }
    }
    pump();
}

void pump()
{
    Queue &q = queue();
    if (q.busy || q.ops.empty())
        return;
    q.busy = true;
    Op op = std::move(q.ops.front());
    q.ops.pop_front();
    QObject *context = worker().context;
    auto done = [call = op.call, context](Result r) {
        call->finish(std::move(r));
        QMetaObject::invokeMethod(context, answered, Qt::QueuedConnection);
    };
    if (op.request == backend::Request::Read && !op.formerKey.isEmpty())
        adopt(op, done);
    else
        backend::start(op.request, op.key, op.password, done);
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

// The worker's context, its thread running, and the request about to be handed over counted.
QObject *runningWorker()
{
    Worker &w = worker();
    Pending &p = pending();
    if (!w.thread) {
        w.thread = new QThread;
        w.thread->setObjectName(QStringLiteral("credential store"));
        w.context = new QObject;
        w.context->moveToThread(w.thread);
        w.thread->start();
        if (QCoreApplication::instance())
            qAddPostRoutine(shutDown);
    }
    bool restart = false;
    {
        const std::lock_guard lock(p.mutex);
        restart = std::exchange(p.stopped, false);
        ++p.count;
    }
    if (restart) {
        // It has quit or is about to: nothing is left in its loop.
        w.thread->wait();
        w.thread->start();
    }
    return w.context;
}

QString secondsText(std::chrono::milliseconds ms)
{
    return QString::number(double(ms.count()) / 1000.0, 'g', 3);
}

Result timedOut()
{
    return failed(Status::TimedOut,
                  QStringLiteral("no answer within %1 seconds").arg(secondsText(worker().limit)));
}

// Null, with the reason in `refusal`, when the call cannot be started.
std::shared_ptr<Call> start(backend::Request request, const QString &key, const QString &formerKey,
                            const QString &password, Result &refusal)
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
    Op op {request, key, formerKey, password, call};
    const bool queued = QMetaObject::invokeMethod(
        runningWorker(),
        [op = std::move(op)]() mutable {
            queue().ops.push_back(std::move(op));
            pump();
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
        return timedOut();
    }
    return call->result;
}

Result run(backend::Request request, const QString &key, const QString &password = {})
{
    // Requests run in order on the worker: an earlier read ahead cannot see what this one
    // changes, but its answer would be stale.
    worker().ahead.reset();
    Result refusal;
    const std::shared_ptr<Call> call = start(request, key, {}, password, refusal);
    return call ? wait(call) : refusal;
}

std::shared_ptr<Call> takeAhead(const QString &key, const QString &formerKey)
{
    Worker &w = worker();
    if (w.ahead && w.aheadKey == key && w.aheadFormer == formerKey && !w.closed)
        return std::exchange(w.ahead, nullptr);
    w.ahead.reset();
    return nullptr;
}

} // namespace

Result failed(Status status, const QString &reason)
{
    return {status, {}, reason};
}

Result readPassword(const QString &key, const QString &formerKey)
{
    if (const std::shared_ptr<Call> ahead = takeAhead(key, formerKey))
        return wait(ahead);
    Result refusal;
    const std::shared_ptr<Call> call = start(backend::Request::Read, key, formerKey, {}, refusal);
    return call ? wait(call) : refusal;
}

void readAhead(const QString &key, const QString &formerKey)
{
    Worker &w = worker();
    w.ahead.reset();
    Result refusal;
    w.ahead = start(backend::Request::Read, key, formerKey, {}, refusal);
    w.aheadKey = key;
    w.aheadFormer = formerKey;
}

void readLater(const QString &key, const QString &formerKey, QObject *receiver,
               std::function<void(const Result &)> answered)
{
    std::shared_ptr<Call> call = takeAhead(key, formerKey);
    Result refusal;
    if (!call)
        call = start(backend::Request::Read, key, formerKey, {}, refusal);

    // Only this thread touches these: the answer and the time limit race, the first one counts.
    const QPointer<QObject> target(receiver);
    auto delivered = std::make_shared<bool>(false);
    auto deliver = [target, delivered, answered = std::move(answered)](const Result &r) {
        if (std::exchange(*delivered, true) || !target)
            return;
        answered(r);
    };
    if (!call) {
        QMetaObject::invokeMethod(
            receiver, [deliver, refusal] { deliver(refusal); }, Qt::QueuedConnection);
        return;
    }
    QTimer::singleShot(worker().limit, receiver, [call, deliver] {
        if (call->isDone())
            return;
        worker().late = call;
        deliver(timedOut());
    });
    QObject *home = QCoreApplication::instance();
    call->whenDone([call, deliver, home] {
        QMetaObject::invokeMethod(
            home, [call, deliver] { deliver(call->result); }, Qt::QueuedConnection);
    });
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
