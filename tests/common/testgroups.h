#pragma once

#include <QByteArrayView>
#include <QMetaMethod>
#include <QObject>
#include <QTest>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

using TestGroupFactory = std::function<std::unique_ptr<QObject>()>;

// Runs the test groups of one executable as one: test functions named on the command line
// ("title", "redirects:another port") go to the group that has them, and only those groups run;
// with none named, every group runs. A name no group has fails, instead of running nothing.
inline int runTestGroups(int argc, char **argv, std::initializer_list<TestGroupFactory> groups)
{
    const auto takesValue = [](QByteArrayView option) {
        for (const char *o :
             {"-o", "-eventdelay", "-keydelay", "-mousedelay", "-maxwarnings", "-platform"}) {
            if (option == o)
                return true;
        }
        return false;
    };
    const auto hasFunction = [](const QObject &test, QByteArrayView name) {
        const QMetaObject *meta = test.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).name() == name)
                return true;
        }
        return false;
    };
    const auto functionOf = [](QByteArrayView arg) {
        const qsizetype colon = arg.indexOf(':');
        return colon < 0 ? arg : arg.first(colon);
    };

    std::vector<char *> options {argv[0]};
    std::vector<char *> named;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        if (arg.startsWith('-')) {
            options.push_back(argv[i]);
            if (takesValue(arg) && i + 1 < argc)
                options.push_back(argv[++i]);
        } else {
            named.push_back(argv[i]);
        }
    }

    int failed = 0;
    std::vector<bool> found(named.size(), false);
    for (const TestGroupFactory &make : groups) {
        const std::unique_ptr<QObject> test = make();
        std::vector<char *> args = options;
        for (std::size_t n = 0; n < named.size(); ++n) {
            if (hasFunction(*test, functionOf(named[n]))) {
                args.push_back(named[n]);
                found[n] = true;
            }
        }
        if (named.empty() || args.size() > options.size())
            failed += QTest::qExec(test.get(), int(args.size()), args.data());
    }
    for (std::size_t n = 0; n < named.size(); ++n) {
        if (!found[n]) {
            std::fprintf(stderr, "Unknown test function: %s\n", named[n]);
            ++failed;
        }
    }
    return failed;
}
