#pragma once

// What every window test needs: the windows registered, timers driven by hand, message boxes
// caught, and a settings file of its own in a fresh folder.

#include "app/allwindows.h"
#include "scriptedmsgbox.h"
#include "seams.h"
#include "settings/credentialstore.h"
#include "settings/settingsfile.h"
#include "windowing/forms.h"
#include "windowing/formtimer.h"
#include "windowlinks/formid.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

// A window's control by its object name, as assistive tools and GUI tests find it.
template <class T>
T *control(const QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("%s has no control named %s", window->metaObject()->className(), name);
    return found;
}

class UiFixture
{
public:
    // Once per test program.
    static void setUpProgram()
    {
        // Never the developer's own keyring: outside tools/with-keyring.sh there is no store,
        // and the windows keep a password in memory as they do without one.
        if (!qEnvironmentVariableIsSet("TAVISK_KEYRING"))
            qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        setUpWindowing();
        FormTimer::setManualForTesting(true);
    }

    // Before each test: a new settings folder, the real windows, no box open.
    void setUp()
    {
        unloadAll();
        dir = std::make_unique<QTemporaryDir>();
        SettingsFile::setDefaultPath(settingsPath());
        registerWindows();
        boxes = std::make_unique<ScriptedMessageBoxes>();
    }

    // Every window unloaded, then the seams given back.
    void tearDown()
    {
        unloadAll();
        boxes.reset();
        seams.restore();
        // A saved password lives outside the folder: in the Credential Manager on Windows.
        if (QFile::exists(settingsPath()))
            credentialstore::removePassword(SettingsFile(settingsPath()).credentialKey());
    }

    static void unloadAll()
    {
        for (FormId id : {FormId::connection, FormId::xbox_ftp, FormId::xbox_status, FormId::Skin,
                          FormId::tavisk_remote})
            unloadForm(id);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString settingsPath() const { return dir->filePath(QStringLiteral("ip.dat")); }

    QByteArray settingsBytes() const
    {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void writeAddress(const QStringList &octets, const QString &user = QStringLiteral("xbox"))
    {
        const SettingsFile s;
        for (int i = 0; i < 4; ++i)
            s.WriteText(i + 1, octets.value(i));
        s.WriteText(5, user);
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ScriptedMessageBoxes> boxes;
    Seams seams;
};
