#include "platform/forms.h"
#include "remote/allwindows.h"
#include "settings/connection.h"
#include "settings/settingsfile.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavisk Remote"));
    setUpWindowing();
    registerWindows();
    // The dialog's password, looked up while the dialog is being built.
    SettingsFile().ReadPasswordAhead();
    showWindow<connection>();
    return QApplication::exec();
}
