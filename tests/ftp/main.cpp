// One executable for the FTP client: units, a scripted server, real servers.
#include "tst_scripted.h"
#include "tst_servers.h"
#include "tst_units.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        UnitTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        ScriptedTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        ServersTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}
