#include "fuzzcheck.h"

#include "platform/ansicodepage.h"
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr int kRecords = SettingsFile::kRecordCount;

QString filePath()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        // A folder in memory where there is one: the file is rewritten on every run.
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        return std::make_unique<QTemporaryDir>(base + QStringLiteral("/tavisk-fuzz-XXXXXX"));
    }();
    FUZZ_CHECK(dir->isValid());
    return dir->filePath(QStringLiteral("ip.dat"));
}

void writeFile(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes.data(), bytes.size()) == bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Texts cut to fit are warned about; thousands of times a second here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

// The input: one byte that picks the record to write and how, the text or value to write (its
// length in the next byte), then the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int record = data[0] % kRecords + 1;
    const bool asInteger = data[0] & 0x80;
    const size_t valueLength = std::min<size_t>(data[1], size - 2);
    const QByteArrayView value(reinterpret_cast<const char *>(data + 2), qsizetype(valueLength));
    const QByteArrayView fileBytes(value.data() + value.size(), qsizetype(size - 2 - valueLength));

    const QString path = filePath();
    writeFile(path, fileBytes);
    const SettingsFile file(path);

    std::array<QString, kRecords + 1> texts;
    std::array<qint16, kRecords + 1> integers {};
    for (int r = 1; r <= kRecords; ++r) {
        texts[r] = file.ReadText(r);
        integers[r] = file.ReadInteger(r);
        FUZZ_CHECK(ansi::fromUnicode(texts[r]).size() <= SettingsFile::kMaxTextBytes);
    }

    const QString text = ansi::toUnicode(value);
    qint16 number = 0;
    if (asInteger) {
        number = qint16(value.size() >= 2 ? quint8(value[0]) | quint8(value[1]) << 8 : 0);
        file.WriteInteger(record, number);
    } else {
        file.WriteText(record, text);
    }

    // The record reads back as written (a text cut to fit, from its start), and no other record
    // reads otherwise. Only its own bytes changed, and a gap up to it became zeros: so did the
    // record the file ended in, where zeros after its cut-off text would have made it readable.
    if (asInteger) {
        FUZZ_CHECK(file.ReadInteger(record) == number);
    } else {
        const QString back = file.ReadText(record);
        FUZZ_CHECK(text.startsWith(back));
        FUZZ_CHECK(back.size() == std::min<qsizetype>(text.size(), SettingsFile::kMaxTextBytes));
    }
    for (int r = 1; r <= kRecords; ++r) {
        if (r == record)
            continue;
        FUZZ_CHECK(file.ReadText(r) == texts[r]);
        if (r == kRecords)
            FUZZ_CHECK(file.ReadInteger(r) == integers[r]);
    }
    const QByteArray after = readFile(path);
    const qsizetype length = SettingsFile::kRecordLength;
    const qsizetype begin = qsizetype(record - 1) * length;
    const qsizetype end = begin + length;
    const qsizetype kept
        = fileBytes.size() < begin ? fileBytes.size() - fileBytes.size() % length : begin;
    FUZZ_CHECK(after.size() == std::max(fileBytes.size(), end));
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (i >= begin && i < end)
            continue;
        const char was = i < fileBytes.size() ? fileBytes[i] : '\0';
        FUZZ_CHECK(after[i] == was || (i >= kept && i < begin && after[i] == '\0'));
    }
    return 0;
}
