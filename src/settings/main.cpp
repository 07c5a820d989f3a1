#include "platform/forms.h"
#include "remote/allwindows.h"
#include "settings/connection.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavisk Remote"));
    setUpWindowing();
    registerWindows();
    showWindow<connection>();
    return QApplication::exec();
}
