/*
 * Without namespaces on Windows, runsInside and hasFunction answer false, so main runs its tests
 * in place and testFromOutside skips.
 */
#include "echonamespace.h"

#include <QTest>

namespace echonamespace {

bool runsInside(int, char *[])
{
    return false;
}

int runInside(int, char *[])
{
    return 1;
}

void testFromOutside()
{
    QSKIP("network namespaces are Linux's: on Windows the echo is tested on 127.0.0.1 only");
}

bool hasFunction(const char *)
{
    return false;
}

void runOnly(const QStringList &) {}

} // namespace echonamespace
