#pragma once

// The echo tests that need a network namespace of their own: Linux only
// (echonamespace_linux.cpp); elsewhere they skip with the reason (echonamespace_windows.cpp).
namespace echonamespace {

// Whether this process was started again inside the namespace, to run the tests there.
bool runsInside(int argc, char *argv[]);
int runInside(int argc, char *argv[]);
// Runs this program again inside a new namespace and checks that its tests there pass.
void testFromOutside();

} // namespace echonamespace
