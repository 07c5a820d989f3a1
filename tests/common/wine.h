#pragma once

#include <QLibrary>
#include <QSysInfo>

// Whether the Windows build runs under Wine, whose sockets tell a peer's close later or more
// gently than Windows does; the few checks that depend on it say so.
inline bool runsUnderWine()
{
    static const bool wine = QSysInfo::kernelType() == QLatin1String("winnt")
        && QLibrary::resolve(QStringLiteral("ntdll"), "wine_get_version") != nullptr;
    return wine;
}
