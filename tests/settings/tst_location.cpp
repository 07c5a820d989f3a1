// Where the settings file goes, against real folders and permissions. Root writes wherever it
// likes, so as root the test starts again as the user nobody.

#include "caughtnotices.h"
#include "platform/appdir.h"
#include "settings/credentialstore.h"
#include "settings/settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One record as the file holds it: the text's length in two bytes, low byte first, then the text,
// then zeros up to the record length. "172" gives 3, 0, the three digits and 123 zeros. The high
// byte is fixed at 0 and the text has to fit the record, so at most 126 bytes may be passed.
QByteArray textRecord(const QByteArray &text)
{
    QByteArray r;
    r.append(char(text.size())).append('\0').append(text);
    return r + QByteArray(SettingsFile::kRecordLength - r.size(), '\0');
}

QByteArray records(const QList<QByteArray> &texts)
{
    QByteArray bytes;
    for (const QByteArray &t : texts)
        bytes += textRecord(t);
    return bytes;
}

// Records 1 to 6 and a skin, as an old installation left them.
const QByteArray kOld = records({"192", "168", "0", "10", "user", {}}) + QByteArray("\x01\x00", 2)
    + QByteArray(126, '\0');
// What kOld becomes when the test saves "172" as record 1: the first 128 bytes change, the other
// six records do not.
const QByteArray kOldSaved = textRecord("172") + kOld.sliced(128);
// Six records and no seventh, so the skin reads as 0 from this file; kOld's skin is 1.
const QByteArray kUsers = records({"10", "0", "0", "1", "me", {}});
const QByteArray kUsersSaved = textRecord("172") + kUsers.sliced(128);
const QByteArray kFresh = textRecord("172");
// Tells a file that cannot be opened from an empty one; the table rows use it for "make no such
// file" as well.
const QByteArray kNone = "<none>";

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : kNone;
}

bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Without write access no file can be made in the folder, yet those already there can still be
// opened, and rewritten if their own permissions allow.
constexpr QFileDevice::Permissions kReadOnlyFolder = QFileDevice::ReadOwner | QFileDevice::ExeOwner;

} // namespace

// Each test function, and each row of a table, gets a new folder tree from init() and loses it in
// cleanup(), so permissions taken away in one row cannot reach the next. SettingsFile::locate()
// chooses between two places in that tree, m_program and m_user. The permissions bind only an
// ordinary user, which main() sees to.
class TestLocation : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_program = m_dir->filePath(u"program"_s);
        m_config = m_dir->filePath(u"config"_s);
        // Neither m_config nor m_user is made here: the rows decide about the first, and a save
        // has to make the second itself.
        m_user = m_config + u"/tavisk-remote"_s;
        QVERIFY(QDir().mkpath(m_program));
    }
    void cleanup()
    {
        // Give write access back, or the temporary folder could not be removed.
        for (const QString &folder : {m_program, m_config})
            QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_dir.reset();
    }

    // Thirteen values a row: the seven on the first line set the scene, the six on the second say
    // what must come of it. Whether an old file can be saved to depends on its own permission, not
    // on the folder's.
    void theFileInUse_data()
    {
        QTest::addColumn<QByteArray>("old"); // ip.dat beside the executable, or kNone
        QTest::addColumn<bool>("oldWritable");
        QTest::addColumn<bool>("programWritable");
        QTest::addColumn<bool>("installed"); // the desktop entry installed beside the program
        QTest::addColumn<QByteArray>("users"); // ip.dat in the user's folder, or kNone
        QTest::addColumn<bool>("configExists");
        QTest::addColumn<bool>("configWritable");
        QTest::addColumn<bool>("besideInUse");
        QTest::addColumn<QString>("firstOctet"); // as read before the save
        QTest::addColumn<int>("skin");
        QTest::addColumn<QByteArray>("oldAfter");
        QTest::addColumn<QByteArray>("usersAfter");
        QTest::addColumn<int>("messages");

        QTest::newRow("writable program folder")
            << kNone << true << true << false << kNone << true << true //
            << true << QString() << 0 << kFresh << kNone << 0;
        QTest::newRow("writable program folder, old file")
            << kOld << true << true << false << kNone << true << true //
            << true << u"192"_s << 1 << kOldSaved << kNone << 0;
        QTest::newRow("read-only program folder")
            << kNone << true << false << false << kNone << true << true //
            << false << QString() << 0 << kNone << kFresh << 0;
        // The values are read from the old file, skin included, but saved in the user's folder as
        // a full copy with record 1 changed; the old file keeps its bytes.
        QTest::newRow("read-only program folder and old file: its values move over")
            << kOld << false << false << false << kNone << true << true //
            << false << u"192"_s << 1 << kOld << kOldSaved << 0;
        QTest::newRow("read-only old file in a writable folder")
            << kOld << false << true << false << kNone << true << true //
            << false << u"192"_s << 1 << kOld << kOldSaved << 0;
        // Saving must work without making a second file in the folder, which would be refused.
        QTest::newRow("writable old file in a read-only folder")
            << kOld << true << false << false << kNone << true << true //
            << true << u"192"_s << 1 << kOldSaved << kNone << 0;
        // The skin of 0 shows that the two files are not mixed: kUsers has no skin record, and the
        // 1 in the old file is not used in its place.
        QTest::newRow("the user's file wins over an old one")
            << kOld << false << false << false << kUsers << true << true //
            << false << u"10"_s << 0 << kOld << kUsersSaved << 0;
        QTest::newRow("user folder missing")
            << kNone << true << false << false << kNone << false << true //
            << false << QString() << 0 << kNone << kFresh << 0;
        QTest::newRow("an installed copy, whose folder root may write")
            << kNone << true << true << true << kNone << true << true //
            << false << QString() << 0 << kNone << kFresh << 0;
        // The desktop entry turns away only a new file; an old one that can be written stays in
        // use.
        QTest::newRow("an installed copy with a writable old file")
            << kOld << true << true << true << kNone << true << true //
            << true << u"192"_s << 1 << kOldSaved << kNone << 0;
        QTest::newRow("neither writable, old file")
            << kOld << false << false << false << kNone << true << false //
            << true << u"192"_s << 1 << kOld << kNone << 1;
        QTest::newRow("neither writable, no file")
            << kNone << true << false << false << kNone << true << false //
            << false << QString() << 0 << kNone << kNone << 1;
    }
    void theFileInUse()
    {
        QFETCH(QByteArray, old);
        QFETCH(bool, oldWritable);
        QFETCH(bool, programWritable);
        QFETCH(bool, installed);
        QFETCH(QByteArray, users);
        QFETCH(bool, configExists);
        QFETCH(bool, configWritable);
        QFETCH(bool, besideInUse);
        QFETCH(QString, firstOctet);
        QFETCH(int, skin);
        QFETCH(QByteArray, oldAfter);
        QFETCH(QByteArray, usersAfter);
        QFETCH(int, messages);

        const QString beside = m_program + u"/ip.dat"_s;
        const QString own = m_user + u"/ip.dat"_s;
        if (old != kNone) {
            QVERIFY(put(beside, old));
            if (!oldWritable)
                QVERIFY(QFile::setPermissions(beside, QFileDevice::ReadOwner));
        }
        if (users != kNone) {
            QVERIFY(QDir().mkpath(m_user));
            QVERIFY(put(own, users));
        }
        if (installed) {
            const QString applications = m_dir->filePath(u"share/applications"_s);
            QVERIFY(QDir().mkpath(applications));
            QVERIFY(put(applications + u"/tavisk-remote.desktop"_s, "[Desktop Entry]\n"));
        }
        if (configExists)
            QVERIFY(QDir().mkpath(m_config));
        // The permissions are taken away last, once all files are in place; nothing could be made
        // in these folders afterwards.
        if (!configWritable)
            QVERIFY(QFile::setPermissions(m_config, kReadOnlyFolder));
        if (!programWritable)
            QVERIFY(QFile::setPermissions(m_program, kReadOnlyFolder));

        CaughtNotices notices;
        const QString path = SettingsFile::locate(m_program, m_user);
        QCOMPARE(path, besideInUse ? beside : own);
        const SettingsFile file(path);
        QCOMPARE(file.ReadText(1), firstOctet);
        QCOMPARE(file.ReadInteger(7), skin);
        file.WriteText(1, u"172"_s);
        // A new object on the same path reads the new text even in the two rows where nothing can
        // be written, so it must be remembered outside the first object.
        QCOMPARE(SettingsFile(path).ReadText(1), u"172"_s);

        QCOMPARE(contents(beside), oldAfter);
        QCOMPARE(contents(own), usersAfter);
        QCOMPARE(notices.size(), messages);
        if (messages) {
            QCOMPARE(notices[0].kind, CaughtNotices::Kind::FileUnwritable);
            QCOMPARE(notices[0].path, QDir::toNativeSeparators(path));
            // Not "No such file or directory": which folder is missing, and why.
            if (path.startsWith(m_user))
                QCOMPARE(notices[0].reason,
                         u"the folder %1 cannot be made: Permission denied"_s.arg(m_user));
        }
    }

    // A link to nothing beside the program is no file there: the user's folder takes over, and
    // the link is left as it is.
    void brokenLinkBesideTheProgram_data()
    {
        QTest::addColumn<QString>("target"); // relative to the program folder
        QTest::newRow("into a missing folder") << u"gone/ip.dat"_s;
        QTest::newRow("a missing file") << u"gone.dat"_s;
    }
    void brokenLinkBesideTheProgram()
    {
        QFETCH(QString, target);
        const QString beside = m_program + u"/ip.dat"_s;
        QVERIFY(QFile::link(target, beside));
        CaughtNotices notices;
        const QString path = SettingsFile::locate(m_program, m_user);
        // The program folder is writable here and would have been chosen without the link, as in
        // the first row of theFileInUse().
        QCOMPARE(path, m_user + u"/ip.dat"_s);
        const SettingsFile file(path);
        QCOMPARE(file.ReadText(1), QString());
        file.WriteText(1, u"172"_s);
        QCOMPARE(contents(path), kFresh);
        QVERIFY(notices.isEmpty());
        QCOMPARE(QFileInfo(beside).symLinkTarget(),
                 QFileInfo(m_program + u'/' + target).filePath());
        // Writing through the link would make its target, which for gone.dat the writable folder
        // allows.
        QVERIFY(!QFileInfo::exists(m_program + u'/' + target));
    }

    // An old installation's entry, made under its file's path, is found from the user's file
    // that inherits that file, and moves to the console's key: nothing stays under a path.
    void theOldFilesEntryMovesToTheConsolesKey()
    {
        const QString beside = m_program + u"/ip.dat"_s;
        QVERIFY(put(beside, kOld));
        // Taken after the file is made: canonicalFilePath() returns an empty string for a file
        // that does not exist.
        const QString oldKey = QFileInfo(beside).canonicalFilePath();
        QCOMPARE(credentialstore::writePassword(oldKey, u"old pw"_s).status,
                 credentialstore::Status::Ok);
        // A failing check leaves the function early, so the guard clears the entry from the store;
        // after a full run it is already gone and the result is ignored.
        const auto forget = qScopeGuard([&] { credentialstore::removePassword(oldKey); });
        QVERIFY(QFile::setPermissions(beside, QFileDevice::ReadOwner));
        QVERIFY(QFile::setPermissions(m_program, kReadOnlyFolder));

        CaughtNotices notices;
        const QString path = SettingsFile::locate(m_program, m_user);
        QCOMPARE(path, m_user + u"/ip.dat"_s);
        const SettingsFile file(path);
        // The dialog's load, then its save.
        QStringList boxes;
        for (int record = 1; record <= 5; ++record)
            boxes << file.ReadText(record);
        const QString password = file.ReadPassword();
        QCOMPARE(password, u"old pw"_s);
        for (int record = 1; record <= 5; ++record)
            file.WriteText(record, boxes[record - 1]);
        // The password comes after the records because its key is made of them: record 5, then
        // records 1 to 4 as the address.
        file.WritePassword(password);

        const QString newKey = file.credentialKey();
        QCOMPARE(newKey, u"user@192.168.0.10"_s);
        QCOMPARE(credentialstore::readPassword(newKey).password, u"old pw"_s);
        QCOMPARE(SettingsFile(path).ReadPassword(), u"old pw"_s);
        // All of kOld is now in the user's file, skin included, although only records 1 to 5 were
        // saved; the password appears nowhere in it.
        QCOMPARE(contents(path), kOld);
        QVERIFY(notices.isEmpty());
        // Moved, not copied: neither the old file's path nor the user's file's path may still lead
        // to an entry.
        QCOMPARE(credentialstore::readPassword(oldKey).status, credentialstore::Status::NotFound);
        QCOMPARE(credentialstore::readPassword(SettingsFile::formerCredentialKey(path)).status,
                 credentialstore::Status::NotFound);
        QCOMPARE(credentialstore::removePassword(newKey).status, credentialstore::Status::Ok);
    }

    void theUsersFolder_data()
    {
        QTest::addColumn<QString>("xdgConfigHome"); // "-" leaves it unset
        QTest::addColumn<QString>("expected"); // "~" stands for HOME

        QTest::newRow("XDG_CONFIG_HOME") << u"/srv/conf"_s << u"/srv/conf/tavisk-remote"_s;
        QTest::newRow("unset") << u"-"_s << u"~/.config/tavisk-remote"_s;
        QTest::newRow("empty") << QString() << u"~/.config/tavisk-remote"_s;
        QTest::newRow("relative, so ignored") << u"conf"_s << u"~/.config/tavisk-remote"_s;
        QTest::newRow("untidy") << u"/srv//conf/"_s << u"/srv/conf/tavisk-remote"_s;
    }
    void theUsersFolder()
    {
        QFETCH(QString, xdgConfigHome);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        // qgetenv() returns an empty array for an unset variable and for an empty one, so wasSet
        // is needed to restore the right state.
        const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        if (xdgConfigHome == u"-"_s)
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdgConfigHome.toUtf8());
        const QString found = userSettingsDirPath();
        // Restored before the comparison, which returns on failure and would leave the changed
        // value to later tests.
        if (wasSet)
            qputenv("XDG_CONFIG_HOME", saved);
        else
            qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(found, expected.replace(u"~"_s, QDir::homePath()));
    }

private:
    std::optional<QTemporaryDir> m_dir;
    QString m_program;
    QString m_config;
    QString m_user;
};

namespace {

// As nobody, who may not enter the folders above a checkout under /root: the program and the
// keyring script go into a folder of their own that nobody may read, and run from there.
int runAsNobody(int argc, char *argv[])
{
    // The parent stays to wait for the child, so this object deletes the folder when the run is
    // over. Such a folder starts out closed to everyone but its owner, hence the wider permissions
    // below.
    QTemporaryDir scratch(QDir::tempPath() + u"/tst_location-nobody-XXXXXX"_s);
    const QString program = scratch.filePath(u"tst_location"_s);
    const QString keyring = scratch.filePath(u"with-keyring.sh"_s);
    const auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::ExeOther;
    if (!scratch.isValid() || !QFile::setPermissions(scratch.path(), executable)
        || !QFile::copy(u"/proc/self/exe"_s, program) || !QFile::setPermissions(program, executable)
        || !QFile::copy(QString::fromLocal8Bit(TAVISK_WITH_KEYRING), keyring)
        || !QFile::setPermissions(keyring, executable)) {
        std::fputs("tst_location: cannot copy itself and tools/with-keyring.sh for nobody\n",
                   stderr);
        return 1;
    }
    // Named variables, as args keeps only pointers into these arrays until execvp() has used them.
    const QByteArray programPath = program.toLocal8Bit();
    const QByteArray keyringPath = keyring.toLocal8Bit();
    const QByteArray folder = scratch.path().toLocal8Bit();
    std::vector<const char *> args {
        "setpriv", "--reuid=nobody",        "--regid=nogroup",      "--clear-groups",
        "--",      keyringPath.constData(), programPath.constData()};
    args.insert(args.end(), argv + 1, argv + argc);
    args.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Its own working folder: the one it was started in may be closed to it as well.
        if (chdir(folder.constData()) != 0)
            _exit(1);
        // execvp() returns only when it fails. The child then leaves by _exit(), since a return
        // would run scratch's destructor and remove the folder the parent still owns.
        execvp(args[0], const_cast<char *const *>(args.data()));
        std::perror(args[0]);
        _exit(1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return 1;
    // The number of failed tests passes through as the exit code; a child killed by a signal
    // counts as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

// A first run does no testing: it marks the environment and starts the program again, which finds
// the mark and goes on to the tests.
int main(int argc, char *argv[])
{
    // As root, again as nobody; and always inside a Secret Service of its own.
    if (!qEnvironmentVariableIsSet("TAVISK_LOCATION_CHILD")) {
        // Set before either restart, as both hand the environment on; without it each run would
        // start another.
        qputenv("TAVISK_LOCATION_CHILD", "1");
        if (geteuid() == 0)
            return runAsNobody(argc, argv);
        std::vector<const char *> args {TAVISK_WITH_KEYRING};
        args.insert(args.end(), argv, argv + argc);
        args.push_back(nullptr);
        execvp(args[0], const_cast<char *const *>(args.data()));
        std::perror(args[0]);
        return 1;
    }
    if (geteuid() == 0) {
        std::fputs("tst_location must not run as root: permissions would stop nothing\n", stderr);
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestLocation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_location.moc"
