// One executable for the FTP client: units, a scripted server, real servers.
#include "testgroups.h"
#include "tst_scripted.h"
#include "tst_servers.h"
#include "tst_units.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runTestGroups(argc, argv,
                         {
                             [] { return std::make_unique<UnitTest>(); },
                             [] { return std::make_unique<ScriptedTest>(); },
                             [] { return std::make_unique<ServersTest>(); },
                         });
}
