#pragma once

// Shows the system's message boxes as application-modal Qt boxes with plain text.
void installQtMessageBoxes();
