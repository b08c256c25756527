#pragma once

class QDialog;

// What the program needs of the desktop it runs on, in one file for each kind of system.

// Sets up what the desktop needs before the application starts.
void preparePlatform();

// Whether the Wayland compositor lets Qt export a window, so that a dialog drawn by another
// connection (GTK's) or another program (the portal's) can be tied to it (xdg-foreign).
[[nodiscard]] bool compositorExportsWindows();

// Ends `dialog`, while it is open, as Cancel does once the desktop's portal has answered it and Qt
// has not taken the answer: Qt's portal theme listens for the answer only after its request has
// returned, and misses one sent at once, as when no backend of the portal offers a file chooser;
// its dialog would then wait for ever, and the window take no input.
void endOnMissedPortalAnswer(QDialog& dialog);
