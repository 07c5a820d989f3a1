/*
 * Asks Qt for the folder, so the application object must exist first.
 */
#include "appdir.h"

#include <QCoreApplication>

QString appDirPath()
{
    return QCoreApplication::applicationDirPath();
}
