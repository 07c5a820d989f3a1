/*
 * Gives the Windows instructions for allowing pings, and the Linux rule for a copy run under Wine.
 */
#include "pinghelp.h"

namespace pinghelp {

QString howToAllowPings()
{
    // Only the first paragraph names the program; the sysctl rule applies to users instead.
    return QStringLiteral(
        "To allow it, an administrator can let %1 send ICMP echo requests (ping) in the "
        "firewall or security software that blocks them.\n\n"
        "Under Wine on Linux, the Linux rule applies: let every user send pings with\n"
        "    sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
        "and, to keep it after a restart, put the line\n"
        "    net.ipv4.ping_group_range = 0 2147483647\n"
        "into a file in /etc/sysctl.d/");
}

} // namespace pinghelp
