#pragma once

#include <QString>

// The folder that holds the executable, where the settings file lives when it can be written.
QString appDirPath();

// An installed copy's folder belongs to the system even where this user may write it (root):
// on Linux, the desktop entry installed beside it (../share/applications) tells.
bool isInstalledCopy(const QString &programDir);

// The user's own folder for the settings file, for a program folder no user may write (an
// installed copy): ${XDG_CONFIG_HOME:-$HOME/.config}/tavisk-remote on Linux,
// %APPDATA%\Tavisk Remote on Windows. It may not exist yet; empty when the system names none.
QString userSettingsDirPath();
