#pragma once

#include "ftplib.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Many files and whole folders copied as one job, either way, over up to four connections at
// once, with conflicts asked once and a dropped connection picked up where the file stopped.
//
// Every copy is as safe as a single one: a download is written under a temporary name beside
// its target and renamed into place whole; an upload is stored as ~tavisk-XXXXXXXX.tmp and
// renamed once the server confirmed it; a name from the server that is no safe local name is
// refused; only regular files are read, and only regular files are replaced.
namespace ftplib {

enum class CopyDirection { ToPc, ToServer };

// One entry of the source folder: a file, or a folder copied with everything in it.
struct CopyItem {
    QString name;
    bool isFolder = false;
};

struct CopyPlan {
    CopyDirection direction = CopyDirection::ToPc;
    QString serverFolder; // the source or the target on the server
    QString pcFolder; // the source or the target on the PC; a target is made when missing
    std::vector<CopyItem> items;
    bool wholeFolder = false; // every entry of the source folder; items are not looked at
};

// How the file that exists at the target compares with the one that would replace it.
enum class ConflictHint { Newer, Older, SameSize, Different };

struct ConflictQuestion {
    QString path; // below the job's folders, "/" between the parts
    ConflictHint hint = ConflictHint::Different; // the source against the target
    qint64 sourceSize = -1;
    qint64 targetSize = -1;
    qint64 sourceModified = -1; // seconds since 1970, UTC; -1 when unknown
    qint64 targetModified = -1;
};

enum class ConflictAnswer { Overwrite, Skip, OverwriteAll, SkipAll, Cancel };

// Asked on one of the job's threads, one question at a time; the other connections go on with
// files that raise none meanwhile.
using ConflictCallback = std::function<ConflictAnswer(const ConflictQuestion &)>;

struct CopyFailure {
    QString path;
    quint32 error = 0;
    QString reason; // the server's reply, or what went wrong here
};

struct CopyProgress {
    enum class Phase { Starting, Listing, MakingFolders, Copying, Finished };
    Phase phase = Phase::Starting;
    int filesDone = 0; // copied, failed or skipped
    int filesTotal = -1; // -1 until the tree is listed
    qint64 bytesDone = 0;
    qint64 bytesTotal = -1;
    QStringList current; // the files in flight
    qint64 bytesPerSecond = 0;
    qint64 secondsLeft = -1;
    int connections = 0;
    int resumes = 0;
    bool cancelled = false;
};

struct CopyResult {
    int copied = 0;
    std::vector<CopyFailure> failed; // in the tree's order
    QStringList skipped; // by the answer to a conflict
    int resumes = 0; // transfers picked up again after a drop
    int connections = 0; // the most in use at once
    bool connectionsRefused = false; // the server took fewer connections than asked for
    bool cancelled = false;
    // What stopped the job before its end (the listing failed, every connection was lost); 0
    // when it ran to its end or was cancelled.
    quint32 error = 0;
    QString reason;
};

struct CopyOptions {
    int connections = 2; // 1 to 4
    quint32 transferType = kTransferBinary;
    // Reconnects after a drop within one file: as many as there are pauses, each after its pause.
    std::vector<int> reconnectPausesMs {1000, 2000, 4000};
    // The answer when no callback is set.
    ConflictAnswer conflicts = ConflictAnswer::SkipAll;
};

// Where further connections log in; the first one is the caller's.
struct CopyLogin {
    QString server;
    quint16 port = 0;
    QString user;
    QString password;
};

class CopyJob
{
public:
    // connection: logged in, the job's first connection; it stays open and in step. The others
    // are made from session and closed at the end. Both handles must outlive run().
    CopyJob(HINTERNET session, HINTERNET connection, CopyLogin login, CopyOptions options = {});
    ~CopyJob();
    CopyJob(const CopyJob &) = delete;
    CopyJob &operator=(const CopyJob &) = delete;

    void setConflictCallback(ConflictCallback callback);

    // Runs the whole job; tick, when given, is called on this thread about every 100 ms while it
    // runs. A cancel of this thread's Progress (setThreadProgress) cancels the job too.
    CopyResult run(const CopyPlan &plan, const std::function<void()> &tick = {});

    // From any thread: ends the job at once. Files copied stay; the one in flight is dropped
    // on either side as a single copy's cancel drops it.
    void cancel();
    CopyProgress progress() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace ftplib
