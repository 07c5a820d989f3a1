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

// A test command line split into QTest's options (with their values) and the test functions
// named ("title", "redirects:another port").
struct TestArguments {
    std::vector<char *> options; // argv[0] first
    std::vector<char *> named;

    TestArguments(int argc, char **argv)
        : options {argv[0]}
    {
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
    }

    static bool hasFunction(const QMetaObject &meta, QByteArrayView name)
    {
        const qsizetype colon = name.indexOf(':');
        const QByteArrayView function = colon < 0 ? name : name.first(colon);
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            if (meta.method(i).name() == function)
                return true;
        }
        return false;
    }

    static int unknown(const char *name)
    {
        std::fprintf(stderr, "Unknown test function: %s\n", name);
        return 1;
    }

private:
    static bool takesValue(QByteArrayView option)
    {
        for (const char *o :
             {"-o", "-eventdelay", "-keydelay", "-mousedelay", "-maxwarnings", "-platform"}) {
            if (option == o)
                return true;
        }
        return false;
    }
};

using TestGroupFactory = std::function<std::unique_ptr<QObject>()>;

// Runs the test groups of one executable as one: test functions named on the command line go
// to the group that has them, and only those groups run; with none named, every group runs. A
// name no group has fails, instead of running nothing.
inline int runTestGroups(int argc, char **argv, std::initializer_list<TestGroupFactory> groups)
{
    const TestArguments parsed(argc, argv);
    int failed = 0;
    std::vector<bool> found(parsed.named.size(), false);
    for (const TestGroupFactory &make : groups) {
        const std::unique_ptr<QObject> test = make();
        std::vector<char *> args = parsed.options;
        for (std::size_t n = 0; n < parsed.named.size(); ++n) {
            if (TestArguments::hasFunction(*test->metaObject(), parsed.named[n])) {
                args.push_back(parsed.named[n]);
                found[n] = true;
            }
        }
        if (parsed.named.empty() || args.size() > parsed.options.size())
            failed += QTest::qExec(test.get(), int(args.size()), args.data());
    }
    for (std::size_t n = 0; n < parsed.named.size(); ++n) {
        if (!found[n])
            failed += TestArguments::unknown(parsed.named[n]);
    }
    return failed;
}
