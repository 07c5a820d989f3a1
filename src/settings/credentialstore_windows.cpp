/*
 * Carries out each request with a blocking Credential Manager call, so the answer is given before
 * start returns. Passwords are stored as UTF-16 bytes with no closing zero; their length is known
 * only from the blob size. A failed call is turned into a Result by lastFailure, which reads the
 * thread's last error code.
 */
#include "credentialstore_backend.h"

// wincred.h needs the types of windows.h.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <string>

// The Credential Manager, called directly: one generic credential per key, for this user on
// this machine.
namespace credentialstore::backend {
namespace {

// Reading, writing and removing must build the same name: changing it would leave saved passwords
// unreachable.
std::wstring targetName(const QString &key)
{
    return (kService + QLatin1Char('/') + key).toStdWString();
}

Result lastFailure()
{
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND)
        return failed(Status::NotFound, {});
    // With ALLOCATE_BUFFER the system allocates the text and stores its address here, hence the
    // cast. If that fails the pointer stays null, which LocalFree accepts.
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString reason = n ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
    LocalFree(text);
    if (reason.isEmpty())
        reason = QStringLiteral("error %1").arg(code);
    return failed(Status::Failed, reason);
}

Result read(const QString &key)
{
    PCREDENTIALW found = nullptr;
    if (!CredReadW(targetName(key).c_str(), CRED_TYPE_GENERIC, 0, &found))
        return lastFailure();
    Result r {Status::Ok, {}, {}};
    // The blob size counts bytes: 16 bytes make 8 UTF-16 units.
    r.password = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(found->CredentialBlob),
                                         int(found->CredentialBlobSize / sizeof(wchar_t)));
    SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
    CredFree(found);
    return r;
}

Result write(const QString &key, const QString &password)
{
    std::wstring target = targetName(key);
    std::wstring secret = password.toStdWString();
    // This only points into target and secret, so both must outlive the call.
    CREDENTIALW c {};
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = target.data();
    c.CredentialBlobSize = DWORD(secret.size() * sizeof(wchar_t));
    c.CredentialBlob = reinterpret_cast<LPBYTE>(secret.data());
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL ok = CredWriteW(&c, 0);
    // Saved before the wipe and restored after it, so that lastFailure reports the write's own
    // error.
    const DWORD code = GetLastError();
    SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
    SetLastError(code);
    return ok ? Result {Status::Ok, {}, {}} : lastFailure();
}

Result remove(const QString &key)
{
    // Removing an entry that does not exist answers NotFound, not Ok.
    if (!CredDeleteW(targetName(key).c_str(), CRED_TYPE_GENERIC, 0))
        return lastFailure();
    return {Status::Ok, {}, {}};
}

} // namespace

void start(Request request, const QString &key, const QString &password,
           std::function<void(Result)> answer)
{
    switch (request) {
    case Request::Read:
        answer(read(key));
        return;
    case Request::Write:
        answer(write(key, password));
        return;
    case Request::Remove:
        answer(remove(key));
        return;
    }
}

} // namespace credentialstore::backend
