/*
 * Keeps for each thread the last error, the server's last reply and the Progress in use. The
 * detail helpers set them while calls run, and the Internet functions and threadOutcome read them
 * back. setThreadOutcome puts a saved outcome into the current thread, so a result can be handed
 * from one thread to another. The Progress is no part of that outcome.
 */
#include "callstate.h"

#include "sockets/socket.h"

#include <QThreadStorage>

#include <algorithm>
#include <chrono>

namespace ftplib {

namespace {

thread_local quint32 t_lastError = 0;
thread_local quint32 t_replyCode = 0;
// Not a thread_local: with mingw's emulated thread-locals, a thread's storage is freed before the
// destructors of its objects run, so a QString there was released twice when a worker ended and
// the heap broke. Qt's own storage ends each thread's string in order.
QThreadStorage<QString> t_replyText;
thread_local Progress *t_progress = nullptr;

qint64 steadyMs()
{
    using namespace std::chrono;
    // A steady clock, so that a change of the system time does not alter the idle time.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

namespace detail {

bool fail(quint32 code)
{
    t_lastError = code;
    return false;
}

HINTERNET failNull(quint32 code)
{
    t_lastError = code;
    return nullptr;
}

bool succeed()
{
    t_lastError = err::Success;
    return true;
}

void setLastReply(quint32 code, const QString &text)
{
    t_replyCode = code;
    t_replyText.localData() = text;
}

Progress *threadProgress()
{
    return t_progress;
}

bool cancelRequested()
{
    return t_progress && t_progress->isCancelled();
}

void touched()
{
    if (t_progress)
        t_progress->touch();
}

void moved(qint64 bytes)
{
    if (t_progress)
        t_progress->moved(bytes);
}

} // namespace detail

using namespace detail;

bool InternetGetLastResponseInfo(quint32 *error, char16_t *buffer, quint32 *length)
{
    if (!length)
        return fail(err::InvalidParameter);
    if (error)
        *error = t_replyCode;
    const auto n = quint32(t_replyText.localData().size());
    // Without a buffer, or with too small a one, the caller gets the length needed and can call
    // again. A text of 5 units fits a length of 5 without a terminator; a length of 6 leaves room
    // for the closing 0.
    if (!buffer || *length < n) {
        *length = n;
        return fail(err::InsufficientBuffer);
    }
    std::copy_n(t_replyText.localData().utf16(), n, buffer);
    if (*length > n)
        buffer[n] = 0;
    *length = n;
    return succeed();
}

quint32 GetLastError()
{
    return t_lastError;
}

CallOutcome threadOutcome()
{
    return {t_lastError, t_replyCode, t_replyText.localData()};
}

void setThreadOutcome(const CallOutcome &outcome)
{
    t_lastError = outcome.error;
    t_replyCode = outcome.replyCode;
    t_replyText.localData() = outcome.replyText;
}
Progress::Progress()
    : m_lastActivityMs(steadyMs())
{
}

qint64 Progress::msSinceActivity() const
{
    return steadyMs() - m_lastActivityMs.load();
}

void Progress::begin(qint64 total)
{
    m_done.store(0);
    m_total.store(total);
    touch();
}

void Progress::moved(qint64 bytes)
{
    m_done.fetch_add(bytes);
    touch();
}

void Progress::touch()
{
    m_lastActivityMs.store(steadyMs());
}

// Only the pointer is kept: the Progress must stay alive until another one or null is set. The
// sockets' cancel flag changes along with it, so both belong to the same Progress.
void setThreadProgress(Progress *progress)
{
    t_progress = progress;
    sockets::setThreadCancelFlag(progress ? &progress->cancelFlag() : nullptr);
}

} // namespace ftplib
