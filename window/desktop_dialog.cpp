#include "desktop_dialog.h"

#include <QByteArray>
#include <QList>

PlatformTheme platformTheme(QByteArrayView named, QByteArrayView desktops) {
    if (!named.isEmpty()) {
        if (named == "kde") return PlatformTheme::Kde;
        if (named == "generic" || named == "gnome" || named == "gtk3") return PlatformTheme::Plain;
        // Also under the names Flatpak and Snap give it.
        if (named == "xdgdesktopportal" || named == "flatpak" || named == "snap") {
            return PlatformTheme::Portal;
        }
        return PlatformTheme::Other;
    }
    // Qt takes the desktop's own theme where it has one: KDE's, LXQt's; elsewhere GTK's or its own.
    const QList<QByteArray> names = desktops.toByteArray().toUpper().split(':');
    if (names.contains("KDE")) return PlatformTheme::Kde;
    if (names.contains("LXQT")) return PlatformTheme::Other;
    return PlatformTheme::Plain;
}

PlatformTheme platformTheme() {
    return platformTheme(qgetenv("QT_QPA_PLATFORMTHEME"), qgetenv("XDG_CURRENT_DESKTOP"));
}

bool desktopDialogShown(QStringView platform, const QVersionNumber& qt, PlatformTheme theme,
                        bool (*compositorExportsWindows)()) {
    // KDE's dialog names the icons of its recent files by reading them as it is made, and a file
    // on a medium that has stalled since holds the window for as long as the medium is stalled.
    if (theme == PlatformTheme::Kde) {
        return false;
    }
    // On X11, Qt names the dialog's owner to the window system, whoever draws it.
    if (!platform.startsWith(u"wayland")) {
        return true;
    }
    // On Wayland, GTK's dialog and the portal's are surfaces of another connection, which only
    // xdg-foreign ties to the program's window, and only once Qt exports the window and hands the
    // export to them. Qt 6.4 does neither; 6.8.2 is the oldest release seen doing both.
    return qt >= QVersionNumber(6, 8, 2) && compositorExportsWindows();
}
