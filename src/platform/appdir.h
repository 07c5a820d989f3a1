#pragma once

#include <QString>

// The folder that holds the executable, where the settings file lives.
QString appDirPath();
