#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QObject;

// The platform's per-user credential store: the Secret Service through Qt Keychain on Linux, the
// Credential Manager on Windows (a generic credential named kService + "/" + key). Entries live
// under the service kService, one per key.
//
// The blocking calls block their caller until the store answers or the time limit runs out, and
// run no event loop on the calling thread meanwhile, so no timer or window handler of the caller
// runs in between. The requests run one after another on a thread of this layer's own, which
// ends whenever none is left and starts again with the next.
// Call from one thread only, the user-interface thread.
namespace credentialstore {

inline const QString kService = QStringLiteral("Tavisk Remote");

enum class Status {
    Ok,
    NotFound, // a read or remove found no entry for the key
    Failed, // the store cannot be reached, or refused
    TimedOut, // no answer within the time limit
};

struct Result {
    Status status = Status::Failed;
    QString password; // what a read found
    QString reason; // for Failed and TimedOut: a short text to show the user
};

// A read of key. With a formerKey, a key that has no entry takes over formerKey's: the password
// is written under key, and formerKey's entry removed once it is; the answer is that password.
Result readPassword(const QString &key, const QString &formerKey = {});
// Starts such a read and returns at once; the next read of the same keys takes this answer,
// unless a write or removal came in between. The first call of a run costs some 40 ms (the
// store's library, the bus, a session): this lets it overlap the caller's own work.
void readAhead(const QString &key, const QString &formerKey = {});
// The same read without blocking: answered is called once on this thread, from its event loop
// and never from inside this call, with the answer or TimedOut; not at all once receiver has
// gone. A read ahead of the same keys is taken over.
void readLater(const QString &key, const QString &formerKey, QObject *receiver,
               std::function<void(const Result &)> answered);
Result writePassword(const QString &key, const QString &password);
Result removePassword(const QString &key);

// A healthy call takes some 20 ms. After a call ran out of time, later calls fail at once until
// the store has answered it: they would only queue behind it. The late call may still take
// effect when the answer comes.
std::chrono::milliseconds timeLimit();
void setTimeLimit(std::chrono::milliseconds limit);

} // namespace credentialstore
