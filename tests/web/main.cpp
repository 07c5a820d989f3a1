#include <QApplication>
#include <QTest>

// The area's three groups of tests in one executable: page reading, fetching, the view.
int runHtmlPageTests(int argc, char **argv);
int runEmbeddedBrowserTests(int argc, char **argv);
int runBrowserViewTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failed = 0;
    failed += runHtmlPageTests(argc, argv);
    failed += runEmbeddedBrowserTests(argc, argv);
    failed += runBrowserViewTests(argc, argv);
    return failed;
}
