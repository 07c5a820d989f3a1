#pragma once

// Tells the user, one message box each, what went wrong with the settings file or the credential
// store since the last call; nothing when all went well. Windows call it after their settings
// accesses.
void showSettingsNotices();
