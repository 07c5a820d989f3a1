#include "app/allwindows.h"
#include "connection/connection.h"
#include "windowing/forms.h"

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
