/*
 * Gives the Linux instructions for allowing pings, with one placeholder for the program.
 */
#include "pinghelp.h"

namespace pinghelp {

QString howToAllowPings()
{
    // The caller has already quoted a path that holds a space, so %1 needs no quotes here.
    return QStringLiteral("To allow it, an administrator can do one of these:\n\n"
                          "- let every user send pings:\n"
                          "    sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
                          "  and, to keep it after a restart, put the line\n"
                          "    net.ipv4.ping_group_range = 0 2147483647\n"
                          "  into a file in /etc/sysctl.d/\n\n"
                          "- or let this program open raw sockets:\n"
                          "    sudo setcap cap_net_raw+ep %1");
}

} // namespace pinghelp
