#include "app/allwindows.h"
#include "connection/connection.h"
#include "platform/displayplatform.h"
#include "platform/heap.h"
#include "platform/singlecopy.h"
#include "remote/tavisk_remote.h"
#include "settings/settingsfile.h"
#include "windowing/forms.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

namespace {

// A second start of the program: the running copy comes to the user as it stands.
void calledByLaterCopy()
{
    if (auto *remote = loadedWindow<tavisk_remote>())
        remote->BringForward();
    else if (loadedWindow<connection>())
        bringWindow<connection>();
}

} // namespace

int main(int argc, char *argv[])
{
    heap::useOneArena();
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
    // Two copies on one settings file would lie as one strip on top of the other.
    if (!singlecopy::claim(SettingsFile::defaultPath(), calledByLaterCopy))
        return 0;
    setUpWindowing();
    registerWindows();
    // The dialog's password, looked up while the dialog is built and shown.
    SettingsFile().ReadPasswordAhead();
    auto *dialog = showWindow<connection>();
    // While the dialog waits for the user, the remote that follows it gets its pictures.
    afterFirstPaint(dialog, tavisk_remote::DecodePicturesAhead);
    return QApplication::exec();
}
