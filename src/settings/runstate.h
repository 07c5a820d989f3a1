#pragma once

#include "settings/settingsfile.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// What the settings file's records and its password share. Internal to settings/.
namespace settings::detail {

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

RunState &runState(const QString &path);

void notify(SettingsFile::Notice::Kind kind, const QString &path, const QString &reason,
            bool clearTextKept = false);

// A whole text record, the text cut to fit.
QByteArray textRecord(const QString &text);

} // namespace settings::detail
