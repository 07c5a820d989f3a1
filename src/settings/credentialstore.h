#pragma once

#include <QString>

#include <chrono>

// The platform's per-user credential store: the Secret Service through Qt Keychain on Linux, the
// Credential Manager on Windows (a generic credential named kService + "/" + key). Entries live
// under the service kService, one per key.
//
// Every call blocks its caller until the store answers or the time limit runs out, and runs no
// event loop on the calling thread meanwhile, so no timer or window handler of the caller runs
// in between. The requests run on a thread of this layer's own.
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

Result readPassword(const QString &key);
// Starts reading the key's entry and returns at once; the next readPassword of that key takes
// this answer, unless a write or removal came in between. The first call of a run costs some
// 40 ms (the store's library, the bus, a session): this lets it overlap the caller's own work.
void readAhead(const QString &key);
Result writePassword(const QString &key, const QString &password);
Result removePassword(const QString &key);

// A healthy call takes some 20 ms. After a call ran out of time, later calls fail at once until
// the store has answered it: they would only queue behind it. The late call may still take
// effect when the answer comes.
std::chrono::milliseconds timeLimit();
void setTimeLimit(std::chrono::milliseconds limit);

} // namespace credentialstore
