/*
 * Derives both answers from paths and the environment; nothing is created or written here.
 */
#include "appdir.h"

#include <QDir>
#include <QFileInfo>

bool isInstalledCopy(const QString &programDir)
{
    return QFileInfo::exists(programDir
                             + QStringLiteral("/../share/applications/tavisk-remote.desktop"));
}

QString userSettingsDirPath()
{
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        // An unset, empty or relative variable leads here; a home of /home/u then gives
        // /home/u/.config/tavisk-remote.
        const QString home = QDir::homePath();
        if (home.isEmpty() || QDir::isRelativePath(home))
            return {};
        base = home + QStringLiteral("/.config");
    }
    return QDir::cleanPath(base + QStringLiteral("/tavisk-remote"));
}
