#include "platform.h"

// Windows gives the program its own dialogs and frames: nothing to set up, no compositor to ask,
// no portal.

void preparePlatform() {}

bool compositorExportsWindows() { return false; }

std::unique_ptr<QObject> endOnMissedPortalAnswer(QDialog&, std::function<void(const QString&)>) {
    return nullptr;
}
