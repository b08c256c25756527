#include "platform.h"

// Windows gives the program its own dialogs and frames: nothing to set up, no compositor to ask,
// no portal.

void preparePlatform() {}

bool compositorExportsWindows() { return false; }

void endOnMissedPortalAnswer(QDialog&) {}
