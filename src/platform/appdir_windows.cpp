#include "appdir.h"

#include <QDir>

#include <windows.h>

#include <shlobj.h>

// Program Files is closed to users by its access list already.
bool isInstalledCopy(const QString &)
{
    return false;
}

QString userSettingsDirPath()
{
    // The roaming folder (%APPDATA%), so the settings follow the user as other programs' do.
    PWSTR folder = nullptr;
    QString path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
        path = QString::fromWCharArray(folder);
    CoTaskMemFree(folder);
    if (path.isEmpty())
        return {};
    return QDir::cleanPath(QDir::fromNativeSeparators(path) + QStringLiteral("/Tavisk Remote"));
}
