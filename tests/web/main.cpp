#include "testgroups.h"

#include <QApplication>

std::unique_ptr<QObject> makeHtmlPageTest();
std::unique_ptr<QObject> makeEmbeddedBrowserTest();
std::unique_ptr<QObject> makeBrowserViewTest();

// The area's three groups in one executable: page reading, fetching, the view.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runTestGroups(argc, argv,
                         {makeHtmlPageTest, makeEmbeddedBrowserTest, makeBrowserViewTest});
}
