/*
 * An empty body, so Qt picks its platform plugin by itself.
 */
#include "displayplatform.h"

void chooseDisplayPlatform() {}
