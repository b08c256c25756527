#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <QVersionNumber>

// The platform themes Qt takes on Linux, as far as the program tells them apart.
enum class PlatformTheme {
    Plain,   // Qt's own or GTK's: no colours or fonts of their own
    Portal,  // the desktop portal's, whose dialogs another program shows: none of its own either
    Kde,     // KDE's, where plasma-integration gives it: KDE's colours and fonts, and its dialogs
    Other,   // another desktop's, or one the user names: colours and fonts of its own
};

// The theme Qt takes: the one `named` names (QT_QPA_PLATFORMTHEME), or where that names none, the
// desktop's own, which `desktops` (XDG_CURRENT_DESKTOP) names.
[[nodiscard]] PlatformTheme platformTheme(QByteArrayView named, QByteArrayView desktops);
// The theme Qt takes, as the environment names it.
[[nodiscard]] PlatformTheme platformTheme();

// Whether the Open dialog that Qt's platform theme gives (GTK's, the portal's), where it gives
// one, is shown rather than Qt's own, on the platform Qt runs on (QGuiApplication::platformName())
// with the Qt release that runs: where it stays over the window that opens it, and where it does
// not look at files on the program's user-interface thread. `compositorExportsWindows` is asked
// only where the answer depends on it.
[[nodiscard]] bool desktopDialogShown(QStringView platform, const QVersionNumber& qt,
                                      PlatformTheme theme, bool (*compositorExportsWindows)());
