#pragma once

// Tells the window registry which class builds each of the program's five windows.
void registerWindows();
