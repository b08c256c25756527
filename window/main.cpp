#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "frm_main.h"
#include "platform.h"
#include "qt_translations.h"

#if defined(GLYPHWRIGHT_ASAN)
#include <sanitizer/lsan_interface.h>

// Qt's font database gives fontconfig's patterns back at the teardown that endProcess skips, and
// fontconfig keeps them where the leak check does not look. GTK's Open dialog, where Qt's GTK
// theme shows it, keeps fonts of its own the same way; the check's fast unwinder stops in glib,
// which has no frame pointers, before it reaches fontconfig's frames. On Debian 13 that dialog's
// GDK asks Mesa's GLX for the screen's visuals, which Mesa holds until it is unloaded. And
// libwayland-client keeps a destroyed surface's proxy for ever when an event that arrives later
// names it (the keyboard's leave of the closed window): it clears the argument but keeps its hold.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libGLX_mesa.so\n"
           "leak:libwayland-client.so\n";
}
#endif

namespace {

// Ends the process once the window has closed, without tearing the application down: the
// teardown of Qt 6.4's Wayland plugin can wait for ever for its event thread. The program keeps
// no settings and has written everything it writes.
[[noreturn]] void endProcess(int status) {
#if defined(GLYPHWRIGHT_ASAN)
    // The sanitizer checks for leaks at a normal exit, which this skips: check here, where what
    // the application still holds is reachable and everything the window owned is gone.
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char* argv[]) {
    preparePlatform();
    QApplication app(argc, argv);
    installQtTranslations(app);
    // Lets the shell match the window to its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(GLYPHWRIGHT_APP_ID));
    int status = 0;
    {
        FrmMain window;
        window.show();
        status = QApplication::exec();
    }
    endProcess(status);
}
