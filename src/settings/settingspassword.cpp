// The password: in the credential store under the user name and address, or in record 6 of a
// legacy file until the store has taken it.

#include "runstate.h"
#include "settingsfile.h"

#include "settings/credentialstore.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

using settings::detail::notify;
using settings::detail::runState;
using settings::detail::RunState;
using settings::detail::textRecord;

namespace {

constexpr int kPasswordRecord = 6;

// A control character (the zero byte among them) or half a surrogate pair.
bool storeMayChange(QStringView password)
{
    for (qsizetype i = 0; i < password.size(); ++i) {
        const QChar c = password[i];
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
        if (c.isHighSurrogate() && i + 1 < password.size() && password[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace

QString SettingsFile::credentialKey(const QString &user, const QString &address)
{
    return user + u'@' + address;
}

QString SettingsFile::credentialKey() const
{
    QString octets[4];
    readOctets(*this, octets[0], octets[1], octets[2], octets[3]);
    return credentialKey(ReadText(5), dottedAddress(octets[0], octets[1], octets[2], octets[3]));
}

QString SettingsFile::formerCredentialKey(const QString &path)
{
    // The same file reached by another spelling of its path kept the same entry.
    const QFileInfo info(path);
    if (QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    if (const QString folder = info.dir().canonicalPath(); !folder.isEmpty())
        return folder + QLatin1Char('/') + info.fileName();
    return QDir::cleanPath(info.absoluteFilePath());
}

QString SettingsFile::takeStored(const QString &key, const credentialstore::Result &answer) const
{
    RunState &state = runState(m_path);
    switch (answer.status) {
    case credentialstore::Status::Ok:
        state.stored = answer.password;
        state.storedKey = key;
        return answer.password;
    case credentialstore::Status::NotFound:
        state.stored.reset();
        state.storedKey.clear();
        return {};
    case credentialstore::Status::Failed:
    case credentialstore::Status::TimedOut:
        state.stored.reset();
        state.storedKey.clear();
        break;
    }
    if (!state.toldStoreUnreadable) {
        state.toldStoreUnreadable = true;
        notify(Notice::Kind::StoreUnreadable, m_path, answer.reason);
    }
    return {};
}

QString SettingsFile::ReadPassword() const
{
    const RunState &state = runState(m_path);
    if (state.passwordKept)
        return state.password;
    if (QString legacy = ReadText(kPasswordRecord); !legacy.isEmpty())
        return legacy;
    const QString key = credentialKey();
    return takeStored(key, credentialstore::readPassword(key, formerCredentialKey(readPath())));
}

void SettingsFile::ReadPasswordAhead() const
{
    if (!runState(m_path).passwordKept && ReadText(kPasswordRecord).isEmpty())
        credentialstore::readAhead(credentialKey(), formerCredentialKey(readPath()));
}

void SettingsFile::ReadPasswordLater(QObject *receiver,
                                     std::function<void(const QString &)> done) const
{
    const RunState &state = runState(m_path);
    if (state.passwordKept) {
        done(state.password);
        return;
    }
    if (const QString legacy = ReadText(kPasswordRecord); !legacy.isEmpty()) {
        done(legacy);
        return;
    }
    const QString key = credentialKey();
    credentialstore::readLater(
        key, formerCredentialKey(readPath()), receiver,
        [file = *this, key, done = std::move(done)](const credentialstore::Result &answer) {
            done(file.takeStored(key, answer));
        });
}

void SettingsFile::WritePassword(const QString &password) const
{
    RunState &state = runState(m_path);
    const QString key = credentialKey();
    // A store write waits for the store to reach its disk: some 20 ms between OK and the
    // remote showing. Saving what it already holds under this key is skipped.
    if (state.stored == password && state.storedKey == key && !state.passwordKept
        && ReadText(kPasswordRecord).isEmpty())
        return;
    const QString replaced = state.storedKey != key ? state.storedKey : QString();
    credentialstore::Result stored = credentialstore::writePassword(key, password);
    // Stores keep text: one may end it at a zero byte, or replace half a surrogate pair. Such a
    // password counts as stored only when it reads back unchanged; a changed one is removed
    // again, as a wrong password next time is worse than none.
    if (stored.status == credentialstore::Status::Ok && storeMayChange(password)) {
        const credentialstore::Result back = credentialstore::readPassword(key);
        if (back.status != credentialstore::Status::Ok || back.password != password) {
            credentialstore::removePassword(key);
            stored = {credentialstore::Status::Failed,
                      {},
                      QStringLiteral("it would not keep this password unchanged")};
        }
    }
    if (stored.status == credentialstore::Status::Ok) {
        // The address or user name changed: the entry of the old pair would never be read again.
        if (!replaced.isEmpty())
            credentialstore::removePassword(replaced);
        state.stored = password;
        state.storedKey = key;
        state.passwordKept = false;
        state.password.clear();
        // Only now: until the store holds the password, a clear-text one stays where it was.
        writeRecord(kPasswordRecord, textRecord({}));
        return;
    }
    state.stored.reset();
    state.passwordKept = true;
    state.password = password;
    // With no clear-text password in it there is nothing to lose: the record is still written
    // empty, so that the file holds all its records as usual.
    const bool clearTextKept = !ReadText(kPasswordRecord).isEmpty();
    if (!clearTextKept)
        writeRecord(kPasswordRecord, textRecord({}));
    notify(Notice::Kind::PasswordNotStored, m_path, stored.reason, clearTextKept);
}
