#include "app/allwindows.h"
#include "connection/connection.h"
#include "platform/displayplatform.h"
#include "remote/tavisk_remote.h"
#include "settings/settingsfile.h"
#include "windowing/forms.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

int main(int argc, char *argv[])
{
    chooseDisplayPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavisk Remote"));
    // The desktop entry's name, so a desktop can match the windows to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavisk-remote"));
    // Window icons are drawn 64 pixels at most; larger ones come from the installed icon
    // theme. Each picture read as PNG by name: left to guess, the reader would load and ask
    // every image plugin first.
    QIcon icon;
    for (const int size : {16, 32, 48, 64}) {
        QImageReader reader(QStringLiteral(":/pictures/icon_%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    QApplication::setWindowIcon(icon);
    setUpWindowing();
    registerWindows();
    // The dialog's password, looked up while the dialog is built and shown.
    SettingsFile().ReadPasswordAhead();
    auto *dialog = showWindow<connection>();
    // While the dialog waits for the user, the remote that follows it gets its pictures.
    afterFirstPaint(dialog, tavisk_remote::DecodePicturesAhead);
    return QApplication::exec();
}
