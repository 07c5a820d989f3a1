#pragma once

#include <QString>

// What the remote tells the user, once a run, when this computer lets it send no ping at all:
// why the status cannot change, and how an administrator allows pings here.
namespace pinghelp {

// For the running program.
QString text();
// For the program at that path; a plain program name when the path is empty.
QString text(QString program);

// This system's way of allowing pings; "%1" stands for the program's path.
QString howToAllowPings();

} // namespace pinghelp
