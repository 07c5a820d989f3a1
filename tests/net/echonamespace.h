#pragma once

#include <QStringList>

// The echo tests that need a network namespace of their own: Linux only
// (echonamespace_linux.cpp); elsewhere they skip with the reason (echonamespace_windows.cpp).
namespace echonamespace {

// Whether this process was started again inside the namespace, to run the tests there.
bool runsInside(int argc, char *argv[]);
int runInside(int argc, char *argv[]);
// Runs this program again inside a new namespace and checks that its tests there pass.
void testFromOutside();
// Whether name is a test function of the tests run inside; runOnly keeps to the names given.
bool hasFunction(const char *name);
void runOnly(const QStringList &names);

} // namespace echonamespace
