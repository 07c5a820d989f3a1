/*
 * Turns one request into one Qt Keychain job, and the finished job into one Result. The start
 * function only builds, configures and launches the job; the answer comes through outcome, when
 * the job signals that it has finished.
 */
#include "credentialstore_backend.h"

#include <qt6keychain/keychain.h>

// The Secret Service, through Qt Keychain.
namespace credentialstore::backend {
namespace {

// Only a read job carries text, so a write or a removal that succeeds answers with an empty
// password. A missing entry has its own status, which keeps "nothing saved" apart from a store
// that failed.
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

QKeychain::Job *makeJob(Request request, const QString &key, const QString &password)
{
    switch (request) {
    case Request::Read: {
        auto *job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(key);
        return job;
    }
    case Request::Write: {
        auto *job = new QKeychain::WritePasswordJob(kService);
        job->setKey(key);
        job->setTextData(password);
        return job;
    }
    case Request::Remove:
        break;
    }
    auto *job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(key);
    return job;
}

} // namespace

void start(Request request, const QString &key, const QString &password,
           std::function<void(Result)> answer)
{
    QKeychain::Job *job = makeJob(request, key, password);
    // Never Qt Keychain's clear-text fallback: a password the store refuses stays in memory.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    // The job is also the connection's context, so the callback lives no longer than the job,
    // which deletes itself after finishing.
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [answer = std::move(answer)](QKeychain::Job *j) { answer(outcome(j)); });
    job->start();
}

} // namespace credentialstore::backend
