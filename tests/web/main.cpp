#include <QApplication>
#include <QTest>

#include <memory>
#include <vector>

std::unique_ptr<QObject> makeHtmlPageTest();
std::unique_ptr<QObject> makeEmbeddedBrowserTest();
std::unique_ptr<QObject> makeBrowserViewTest();

namespace {

bool takesValue(QByteArrayView option)
{
    for (const char *o :
         {"-o", "-eventdelay", "-keydelay", "-mousedelay", "-maxwarnings", "-platform"}) {
        if (option == o)
            return true;
    }
    return false;
}

bool hasFunction(const QObject &test, QByteArrayView name)
{
    const QMetaObject *meta = test.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).name() == name)
            return true;
    }
    return false;
}

} // namespace

// The area's three groups in one executable: page reading, fetching, the view. Test functions
// named on the command line ("title", "redirects:another port") go to the group that has them,
// and only those groups run.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failed = 0;
    for (auto make : {makeHtmlPageTest, makeEmbeddedBrowserTest, makeBrowserViewTest}) {
        const std::unique_ptr<QObject> test = make();
        std::vector<char *> args {argv[0]};
        bool named = false;
        bool mine = false;
        for (int i = 1; i < argc; ++i) {
            const QByteArrayView arg(argv[i]);
            if (arg.startsWith('-')) {
                args.push_back(argv[i]);
                if (takesValue(arg) && i + 1 < argc)
                    args.push_back(argv[++i]);
                continue;
            }
            named = true;
            const qsizetype colon = arg.indexOf(':');
            if (hasFunction(*test, colon < 0 ? arg : arg.first(colon))) {
                args.push_back(argv[i]);
                mine = true;
            }
        }
        if (!named || mine)
            failed += QTest::qExec(test.get(), int(args.size()), args.data());
    }
    return failed;
}
