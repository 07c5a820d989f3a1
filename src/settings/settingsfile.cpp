#include "settingsfile.h"

#include "platform/ansicodepage.h"
#include "platform/appdir.h"
#include "settings/credentialstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <optional>
#include <utility>

namespace {

constexpr int kPasswordRecord = 6;
constexpr qsizetype kMaxTextBytes = SettingsFile::kMaxTextBytes;

QString &pathOverride()
{
    static QString path;
    return path;
}

// What this run knows about one settings file beyond its bytes. Only the user-interface
// thread uses settings, so this needs no lock.
struct RunState {
    QHash<int, QByteArray> keptRecords; // whole records the file would not take
    bool toldUnwritable = false;
    bool passwordKept = false; // the store would not take it: this run only
    QString password;
    bool toldStoreUnreadable = false;
    QString inheritFrom; // an old file read in this one's place until this one exists
    // What the store holds for this file, as this run last read or wrote it, and under which key.
    std::optional<QString> stored;
    QString storedKey;
};

QList<SettingsFile::Notice> &notices()
{
    static QList<SettingsFile::Notice> queued;
    return queued;
}

RunState &runState(const QString &path)
{
    static QHash<QString, RunState> states;
    return states[QDir::cleanPath(QFileInfo(path).absoluteFilePath())];
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

void notify(SettingsFile::Notice::Kind kind, const QString &path, const QString &reason,
            bool clearTextKept = false)
{
    notices().append({kind, nativePath(path), reason, clearTextKept});
}

// Why a folder is missing: "No such file or directory" about the file says neither which folder
// nor why it is not there. The first missing one is tried, in the way a mkdir would be.
QString missingFolderReason(const QString &folder)
{
    QString missing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString parent = QFileInfo(missing).path();
    while (!QFileInfo::exists(parent) && parent != missing) {
        missing = parent;
        parent = QFileInfo(missing).path();
    }
    if (!QFileInfo(parent).isDir())
        return QStringLiteral("%1 is not a folder").arg(nativePath(parent));
    QTemporaryDir probe(parent + QStringLiteral("/.tavisk-remote-XXXXXX"));
    if (!probe.isValid())
        return QStringLiteral("the folder %1 cannot be made: %2")
            .arg(nativePath(missing), probe.errorString());
    return QStringLiteral("the folder %1 does not exist").arg(nativePath(missing));
}

void tellUnwritable(const QString &path, QString reason)
{
    RunState &state = runState(path);
    if (state.toldUnwritable)
        return;
    state.toldUnwritable = true;
    if (const QString folder = QFileInfo(path).absolutePath(); !QFileInfo(folder).isDir())
        reason = missingFolderReason(folder);
    notify(SettingsFile::Notice::Kind::FileUnwritable, path, reason);
}

// Without writing a byte: an existing file is opened for writing, a missing one's folder is
// tried with a file of its own. The system's answer is the only one that counts: as root, or on
// Windows where the folder's access list decides, the mode bits say little.
bool canBeWritten(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return !info.isDir() && QFile(path).open(QIODevice::ReadWrite);
    QTemporaryFile probe(info.absolutePath() + QStringLiteral("/ip.dat.XXXXXX"));
    return probe.open();
}

QByteArray wholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool validRecord(int record)
{
    if (record >= 1 && record <= SettingsFile::kRecordCount)
        return true;
    qWarning("SettingsFile: no record %d", record);
    return false;
}

qint64 recordOffset(int record)
{
    return qint64(record - 1) * SettingsFile::kRecordLength;
}

// Callers keep texts within the limit (the user-name box refuses more); this is the last
// defence, so that a text can never run into the next record. It cuts whole characters, so a
// double-byte character of an East Asian code page is never split.
QByteArray fittingBytes(QStringView text)
{
    const auto chopLastCharacter = [&text] {
        const bool pair = text.size() >= 2 && text.back().isLowSurrogate()
            && text[text.size() - 2].isHighSurrogate();
        text.chop(pair ? 2 : 1);
    };
    const qsizetype whole = text.size();
    // Every character takes at least one byte, and at most two UTF-16 units.
    if (text.size() > 2 * kMaxTextBytes) {
        text = text.first(2 * kMaxTextBytes + 1);
        chopLastCharacter();
    }
    QByteArray bytes = ansi::fromUnicode(text);
    while (bytes.size() > kMaxTextBytes) {
        chopLastCharacter();
        bytes = ansi::fromUnicode(text);
    }
    if (text.size() < whole)
        qWarning("SettingsFile: a text longer than %d bytes was cut", int(kMaxTextBytes));
    return bytes;
}

// Both layouts start with 16 bits, little-endian whatever the machine.
QByteArray recordWith16Bits(quint16 value)
{
    QByteArray record(SettingsFile::kRecordLength, '\0');
    record[0] = char(value & 0xFF);
    record[1] = char(value >> 8);
    return record;
}

quint16 first16Bits(const QByteArray &record)
{
    return quint16(quint8(record[0]) | quint8(record[1]) << 8);
}

// The start of a record the file ends in, before a gap that a write fills with zeros: true when
// the zeros would make a text that reads as missing or damaged now read as text (a length that
// ran past the end suddenly fits). Such a record is emptied instead.
bool fillerWouldRevive(const QByteArray &part)
{
    if (part.size() < 2)
        return true;
    const int length = first16Bits(part);
    return length <= kMaxTextBytes && 2 + length > part.size();
}

QByteArray textRecord(const QString &text)
{
    const QByteArray bytes = fittingBytes(text);
    QByteArray record = recordWith16Bits(quint16(bytes.size()));
    record.replace(2, bytes.size(), bytes);
    return record;
}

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

SettingsFile::SettingsFile()
    : m_path(defaultPath())
{
}

SettingsFile::SettingsFile(const QString &path)
    : m_path(path)
{
}

QString SettingsFile::defaultPath()
{
    if (const QString &path = pathOverride(); !path.isEmpty())
        return path;
    // Once per run: the windows must not drift from one file to another.
    static const QString located = locate(appDirPath(), userSettingsDirPath());
    return located;
}

QString SettingsFile::locate(const QString &programDir, const QString &userDir)
{
    QString beside = programDir + QStringLiteral("/ip.dat");
    // Root may write into /usr/bin, but a file there would outlive the package.
    const bool mayAdd = !isInstalledCopy(programDir) || QFileInfo::exists(beside);
    // A link to nothing is no file here: writing through it would fail, or make its target.
    const QFileInfo besideInfo(beside);
    const bool brokenLink = besideInfo.isSymLink() && !besideInfo.exists();
    if (userDir.isEmpty() || (mayAdd && !brokenLink && canBeWritten(beside)))
        return beside;
    QString own = userDir + QStringLiteral("/ip.dat");
    if (QFileInfo::exists(own))
        return own;
    const bool old = QFileInfo(beside).isFile();
    if (QDir().mkpath(userDir) && canBeWritten(own)) {
        if (old)
            runState(own).inheritFrom = beside;
        return own;
    }
    return old ? beside : own;
}

void SettingsFile::setDefaultPath(const QString &path)
{
    pathOverride() = path;
}

qsizetype SettingsFile::encodedLength(const QString &text)
{
    return ansi::fromUnicode(text).size();
}

QString SettingsFile::readPath() const
{
    const RunState &state = runState(m_path);
    return state.inheritFrom.isEmpty() || QFileInfo::exists(m_path) ? m_path : state.inheritFrom;
}

// Up to one record's bytes as the file holds them; fewer where the file ends early.
QByteArray SettingsFile::readRecord(int record) const
{
    const RunState &state = runState(m_path);
    if (const auto kept = state.keptRecords.constFind(record); kept != state.keptRecords.cend())
        return *kept;

    QFile file(readPath());
    if (file.fileName() != m_path) {
        // The old file is only read: that it cannot be written is why this one is used.
        if (!file.open(QIODevice::ReadOnly))
            return {};
    } else if (!file.open(QIODevice::ReadWrite)) {
        tellUnwritable(m_path, file.errorString());
        // A file that can only be read still gives what it holds.
        if (!file.open(QIODevice::ReadOnly))
            return {};
    }
    if (!file.seek(recordOffset(record)))
        return {};
    return file.read(kRecordLength);
}

void SettingsFile::writeRecord(int record, const QByteArray &bytes) const
{
    RunState &state = runState(m_path);
    const QString inherited = readPath() != m_path ? state.inheritFrom : QString();
    QFile file(m_path);
    if (file.open(QIODevice::ReadWrite)) {
        // The first write starts the file as a copy of the old one, so nothing saved is lost.
        const QByteArray old = inherited.isEmpty() ? QByteArray() : wholeFile(inherited);
        const bool copied = file.write(old) == old.size() && file.flush();
        // Seeking past the end leaves the gap's contents to the platform: fill it ourselves.
        const qint64 offset = recordOffset(record);
        const qint64 size = file.size();
        qint64 start = qMin(size, offset);
        if (const qint64 part = size % kRecordLength; size < offset && part != 0) {
            if (file.seek(size - part) && fillerWouldRevive(file.read(part)))
                start = size - part;
        }
        const QByteArray data = QByteArray(offset - start, '\0') + bytes;
        if (copied && file.seek(start) && file.write(data) == data.size() && file.flush()) {
            state.keptRecords.remove(record);
            state.inheritFrom.clear();
            return;
        }
    }
    const QString reason = file.errorString();
    file.close();
    // Half a copy would hide the old file's records: reads go on from the old file instead.
    if (!inherited.isEmpty())
        file.remove();
    state.keptRecords.insert(record, bytes);
    tellUnwritable(m_path, reason);
}

QString SettingsFile::ReadText(int record) const
{
    if (!validRecord(record))
        return {};
    const QByteArray bytes = readRecord(record);
    if (bytes.size() < 2)
        return {};
    // A length beyond the record, or past the end of the file, is damage: read as empty; the
    // next save writes the record whole again.
    const int length = first16Bits(bytes);
    if (length > kMaxTextBytes || 2 + length > bytes.size())
        return {};
    return ansi::toUnicode(QByteArrayView(bytes).sliced(2, length));
}

qint16 SettingsFile::ReadInteger(int record) const
{
    if (!validRecord(record))
        return 0;
    const QByteArray bytes = readRecord(record);
    return bytes.size() < 2 ? 0 : qint16(first16Bits(bytes));
}

void SettingsFile::WriteText(int record, const QString &text) const
{
    if (validRecord(record))
        writeRecord(record, textRecord(text));
}

void SettingsFile::WriteInteger(int record, qint16 value) const
{
    if (validRecord(record))
        writeRecord(record, recordWith16Bits(quint16(value)));
}

QList<SettingsFile::Notice> SettingsFile::takeNotices()
{
    return std::exchange(notices(), {});
}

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
