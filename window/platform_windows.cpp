#include "platform.h"

// Windows gives the program its own dialogs and frames: nothing to set up, no compositor to ask,
// no portal. Qt's styles there follow Windows' light or dark choice themselves, where they draw
// it, and its text size.

void preparePlatform() {}

void followDesktopAppearance() {}

bool compositorExportsWindows() { return false; }

std::unique_ptr<QObject> endOnMissedPortalAnswer(QDialog&, std::function<void(const QString&)>) {
    return nullptr;
}
