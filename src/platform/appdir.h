#pragma once

#include <QString>

// The folder that holds the executable, where the settings file lives when it can be written.
QString appDirPath();

// An installed copy's folder belongs to the installer even where this user may write it (root,
// or an install for one user): on Linux the desktop entry installed beside it
// (../share/applications) tells, on Windows the uninstaller beside the program.
bool isInstalledCopy(const QString &programDir);

// The user's own folder for the settings file, for a program folder no user may write (an
// installed copy): ${XDG_CONFIG_HOME:-$HOME/.config}/tavisk-remote on Linux,
// %APPDATA%\Tavisk Remote on Windows. It may not exist yet; empty when the system names none.
QString userSettingsDirPath();
