#include "desktop_dialog.h"

bool desktopDialogStaysOver(QStringView platform, const QVersionNumber& qt,
                            bool (*compositorExportsWindows)()) {
    // On X11 and Windows, Qt names the dialog's owner to the window system, whoever draws it.
    if (!platform.startsWith(u"wayland")) {
        return true;
    }
    // On Wayland, GTK's dialog and the portal's are surfaces of another connection, which only
    // xdg-foreign ties to the program's window, and only once Qt exports the window and hands the
    // export to them. Qt 6.4 does neither; 6.8.2 is the oldest release seen doing both.
    return qt >= QVersionNumber(6, 8, 2) && compositorExportsWindows();
}
