/*
 * Pairs five FormId values with lambdas that create the matching window class, so that code
 * elsewhere can open a window by its id without including its header.
 */
#include "allwindows.h"

#include "connection/connection.h"
#include "ftp/xbox_ftp.h"
#include "log/xbox_status.h"
#include "remote/tavisk_remote.h"
#include "skins/skin.h"

void registerWindows()
{
    setFormFactory(FormId::connection, [] { return new connection; });
    setFormFactory(FormId::tavisk_remote, [] { return new tavisk_remote; });
    setFormFactory(FormId::xbox_ftp, [] { return new xbox_ftp; });
    setFormFactory(FormId::xbox_status, [] { return new xbox_status; });
    setFormFactory(FormId::Skin, [] { return new Skin; });
}
