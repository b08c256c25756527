#pragma once

#include <QStringView>
#include <QVersionNumber>

// Whether a file dialog that the desktop draws (GTK's, the portal's, Windows' own), where Qt's
// platform theme gives one, stays over the window that opens it, on the platform Qt runs on
// (QGuiApplication::platformName()) with the Qt release that runs. `compositorExportsWindows` is
// asked only where the answer depends on it.
[[nodiscard]] bool desktopDialogStaysOver(QStringView platform, const QVersionNumber& qt,
                                          bool (*compositorExportsWindows)());
