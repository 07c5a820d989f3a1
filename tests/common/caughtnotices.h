/*
 * Empties the settings file's notice queue at both ends of its life and, at each look in between,
 * moves newly queued notices into its own list.
 */
#pragma once

#include "settings/settingsfile.h"

#include <QList>

// What the settings file queued for the windows to tell while this lives.
class CaughtNotices
{
public:
    using Kind = SettingsFile::Notice::Kind;

    CaughtNotices() { SettingsFile::takeNotices(); }
    ~CaughtNotices() { SettingsFile::takeNotices(); }
    CaughtNotices(const CaughtNotices &) = delete;
    CaughtNotices &operator=(const CaughtNotices &) = delete;

    qsizetype size() { return all().size(); }
    bool isEmpty() { return all().isEmpty(); }
    // The reference holds only until a later call, which may grow the list.
    const SettingsFile::Notice &operator[](qsizetype i) { return all().at(i); }

private:
    const QList<SettingsFile::Notice> &all()
    {
        m_all += SettingsFile::takeNotices();
        return m_all;
    }

    QList<SettingsFile::Notice> m_all;
};
