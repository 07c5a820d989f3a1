/*
 * Here the system's message boxes are the Qt ones.
 */
#include "systemmsgbox.h"

#include "qtmsgbox.h"

void installSystemMessageBoxes()
{
    installQtMessageBoxes();
}
