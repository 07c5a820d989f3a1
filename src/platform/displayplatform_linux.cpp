#include "displayplatform.h"

#include <QByteArray>

void chooseDisplayPlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    // A list: Qt tries xcb, and takes Wayland when the X display does not answer.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb;wayland"));
}
