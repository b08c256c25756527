#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "name_filter.h"

class QDialog;
class QWidget;

// What the program needs of the desktop it runs on, in one file for each kind of system.

// Sets up what the desktop needs before the application starts.
void preparePlatform();

// Follows, while the application runs, the desktop's light or dark choice and its text size where
// Qt does not follow them itself. Called once the application is made, before its windows are.
void followDesktopAppearance();

// Whether the Wayland compositor lets Qt export a window, so that a dialog drawn by another
// connection (GTK's) or another program (the portal's) can be tied to it (xdg-foreign).
[[nodiscard]] bool compositorExportsWindows();

// Watches, until the object returned goes, the desktop portal's answers to the program's own
// requests, and ends the desktop's Open dialog `dialog` with one that Qt has missed: Qt's portal
// theme listens for the answer only after its request has returned, and misses one sent at once,
// as when no backend of the portal offers a file chooser; its dialog would then wait for ever, and
// the window take no input. A file chosen in such an answer goes to `chosen`, and `dialog` is
// accepted; any other answer ends it as Cancel does. Null where there is no portal.
[[nodiscard]] std::unique_ptr<QObject> endOnMissedPortalAnswer(
    QDialog& dialog, std::function<void(const QString&)> chosen);

// The system's own Open dialog where the program shows it rather than a Qt dialog: Windows' own,
// unless the application is told to use no native dialogs. Shown modal to `window`, it gives the
// file chosen, or nothing when the user cancels. Empty where the program shows a Qt dialog.
using SystemOpenDialog =
    std::function<std::optional<QString>(QWidget& window, const QList<FileType>& types)>;
[[nodiscard]] SystemOpenDialog systemOpenDialog();
