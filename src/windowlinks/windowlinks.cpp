/*
 * Finds forms by id and casts them to their link interfaces.
 */
#include "windowlinks.h"

RemoteLink *loadedRemote()
{
    return dynamic_cast<RemoteLink *>(loadedForm(FormId::tavisk_remote));
}

StatusLink *loadStatus()
{
    return dynamic_cast<StatusLink *>(loadForm(FormId::xbox_status));
}
