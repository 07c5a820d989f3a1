/*
 * Builds the message shown when no echo can be sent: the reason, this system's instructions with
 * the program's path filled in, and how to retry.
 */
#include "pinghelp.h"

#include <QCoreApplication>
#include <QDir>

namespace pinghelp {

QString text()
{
    // applicationFilePath() needs an application object; without one the empty path selects the
    // plain program name.
    return text(QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString());
}

QString text(QString program)
{
    if (program.isEmpty())
        program = QStringLiteral("tavisk-remote");
    program = QDir::toNativeSeparators(program);
    // Pasted into a shell or a search box whole.
    if (program.contains(u' '))
        program = u'"' + program + u'"';
    return QStringLiteral(
               "This computer does not allow Tavisk Remote to send a ping (an ICMP echo), so it "
               "cannot find out whether the Xbox answers, and the status stays \"Not "
               "Connected\".\n\n")
        + howToAllowPings().arg(program) + QStringLiteral("\n\nThen click Connect again.");
}

} // namespace pinghelp
