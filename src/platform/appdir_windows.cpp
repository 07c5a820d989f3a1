#include "appdir.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <shlobj.h>

// The installer puts the program into the user's own folder, which the user may write; its
// uninstaller beside the program tells that copy from an unpacked zip.
bool isInstalledCopy(const QString &programDir)
{
    return QFileInfo::exists(programDir + QStringLiteral("/Uninstall.exe"));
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
