#pragma once

// Installs the system's own message boxes: on Windows the system's MessageBoxW, owned by the
// window the user is in; elsewhere application-modal Qt boxes (qtmsgbox.h).
void installSystemMessageBoxes();
