#pragma once

#include "settings/credentialstore.h"

#include <QList>
#include <QString>

#include <functional>

// The settings file ip.dat: 128-byte random-access records.
//   1-4  the four octets of the console's address, as typed      (text)
//   5    the dashboard user name                                  (text)
//   6    empty; a legacy file may hold the password in clear here (text)
//   7    the skin number, 0 Aquatic, 1 Wooden                     (16-bit integer)
//   8    connections an FTP copy may use: 1, 2 or 4; absent, 2     (16-bit integer)
// A text record is a 2-byte little-endian length and that many bytes in the ANSI code page;
// an integer record a 2-byte little-endian value; zero filler to 128 bytes.
// The password lives in the platform's credential store, in an entry named for what it belongs
// to: the user name and the console's address (see credentialKey), so that a folder that moves,
// or another copy on the same computer, finds it.
//
// The file lives beside the executable when it can be written there (a portable copy, an old
// installation), else in the user's own settings folder (an installed copy). An old file beside
// the executable that cannot be written is still read until the first write to the user's file,
// which starts as a copy of it.
//
// Every call is one access: the file is opened (created empty when missing) and closed again
// before the call returns. Failures never stop the program; they are queued as notices for the
// windows to tell (takeNotices). A file that cannot be written is a notice once per run; a file
// that can only be read is still read; what it would not take is kept in memory for the rest of
// the run, and later reads of that path get it. A password the credential store would not take
// is kept likewise, and never written in clear.
class SettingsFile
{
public:
    struct Notice {
        enum class Kind {
            FileUnwritable, // once per run and file
            StoreUnreadable, // once per run and file
            PasswordNotStored, // at every save the store refuses
        };
        Kind kind;
        QString path; // the settings file, in the system's own spelling
        QString reason;
        bool clearTextKept = false; // PasswordNotStored: record 6 keeps its clear-text password
    };

    static constexpr int kRecordLength = 128;
    static constexpr int kMaxTextBytes = kRecordLength - 2;
    static constexpr int kRecordCount = 8;

    SettingsFile(); // the file the windows use: see defaultPath
    explicit SettingsFile(const QString &path);

    QString path() const { return m_path; }

    // A missing record reads as empty or 0; a damaged text record reads as empty.
    QString ReadText(int record) const;
    qint16 ReadInteger(int record) const;
    // Text that would not fit in kMaxTextBytes after conversion is never written whole:
    // callers keep within the limit (see encodedLength); the writer cuts it as a last defence.
    void WriteText(int record, const QString &text) const;
    void WriteInteger(int record, qint16 value) const;

    // Record 6 when it holds text (a legacy file), else the credential store's entry for the
    // user name and address the file holds; empty when there is none. An entry that an earlier
    // version made for this file's path is moved to that key on the way.
    QString ReadPassword() const;
    // Lets the store look up what ReadPassword will ask of it while the caller goes on.
    void ReadPasswordAhead() const;
    // ReadPassword without waiting for the store: done gets the password from receiver's event
    // loop, or at once when the store need not be asked; never once receiver has gone.
    void ReadPasswordLater(QObject *receiver, std::function<void(const QString &)> done) const;
    // Into the credential store, under the key of the records written so far; record 6 is
    // emptied once the store has confirmed it, so a legacy clear-text password is never lost.
    // The entry of the key that this run last read or wrote it under goes, if that differs.
    void WritePassword(const QString &password) const;

    // What went wrong since the last call, oldest first.
    static QList<Notice> takeNotices();

    // Bytes the text takes in a record, after conversion to the ANSI code page.
    static qsizetype encodedLength(const QString &text);

    // The file the windows use, chosen once per run by locate(); tests point it elsewhere.
    static QString defaultPath();
    static void setDefaultPath(const QString &path);

    // Where the settings file of a program in programDir goes, userDir being the user's own
    // settings folder (made when needed). The first of:
    //   programDir/ip.dat, when it can be written (or made; not so in an installed copy);
    //   userDir/ip.dat, when it exists;
    //   userDir/ip.dat, when it can be made; it then inherits programDir/ip.dat, if any;
    //   programDir/ip.dat if it exists, else userDir/ip.dat: nothing can be written.
    // No write happens here beyond making userDir.
    static QString locate(const QString &programDir, const QString &userDir);

    // The password's key in the credential store: "USER@ADDRESS", as records 5 and 1 to 4 hold
    // them now.
    QString credentialKey() const;
    static QString credentialKey(const QString &user, const QString &address);
    // The key earlier versions gave the file at path: its canonical absolute path.
    static QString formerCredentialKey(const QString &path);

private:
    QString takeStored(const QString &key, const credentialstore::Result &answer) const;
    // The file reads come from: an inherited file until this one exists.
    QString readPath() const;
    QByteArray readRecord(int record) const;
    void writeRecord(int record, const QByteArray &bytes) const;

    QString m_path;
};

// The console's address as every reader builds it from records 1 to 4: the octets as typed,
// joined with ".". Never stored whole.
inline QString dottedAddress(const QString &octet1, const QString &octet2, const QString &octet3,
                             const QString &octet4)
{
    return octet1 + u'.' + octet2 + u'.' + octet3 + u'.' + octet4;
}

// Records 1 to 4, the octets as typed, into the reader's own four.
inline void readOctets(const SettingsFile &settings, QString &octet1, QString &octet2,
                       QString &octet3, QString &octet4)
{
    octet1 = settings.ReadText(1);
    octet2 = settings.ReadText(2);
    octet3 = settings.ReadText(3);
    octet4 = settings.ReadText(4);
}
