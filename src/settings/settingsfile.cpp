#include "settingsfile.h"

#include "runstate.h"

#include "platform/ansicodepage.h"
#include "platform/appdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <utility>

using settings::detail::notify;
using settings::detail::runState;
using settings::detail::RunState;
using settings::detail::textRecord;

namespace {

constexpr qsizetype kMaxTextBytes = SettingsFile::kMaxTextBytes;

QString &pathOverride()
{
    static QString path;
    return path;
}

QList<SettingsFile::Notice> &notices()
{
    static QList<SettingsFile::Notice> queued;
    return queued;
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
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

} // namespace

namespace settings::detail {

RunState &runState(const QString &path)
{
    static QHash<QString, RunState> states;
    return states[QDir::cleanPath(QFileInfo(path).absoluteFilePath())];
}

void notify(SettingsFile::Notice::Kind kind, const QString &path, const QString &reason,
            bool clearTextKept)
{
    notices().append({kind, nativePath(path), reason, clearTextKept});
}

QByteArray textRecord(const QString &text)
{
    const QByteArray bytes = fittingBytes(text);
    QByteArray record = recordWith16Bits(quint16(bytes.size()));
    record.replace(2, bytes.size(), bytes);
    return record;
}

} // namespace settings::detail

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
