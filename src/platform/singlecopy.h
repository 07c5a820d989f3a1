#pragma once

#include <QString>

#include <functional>

// One running copy of the program per user and settings file. The first copy to claim a
// settings file keeps it for its whole run; a later copy that claims the same one only calls
// the first and should then end.
namespace singlecopy {

// True for the first copy: `called` then runs in its event loop each time a later copy starts.
// False once the running copy has been called. When no claim can be made at all (a folder
// that cannot hold the lock), it gives true: a second copy beats none.
bool claim(const QString &settingsPath, std::function<void()> called);

} // namespace singlecopy
