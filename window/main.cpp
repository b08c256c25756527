#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "frm_main.h"
#include "platform.h"
#include "qt_translations.h"

#if defined(GLYPHWRIGHT_ASAN)
#include <sanitizer/lsan_interface.h>

#include "leak_check.h"
#endif

namespace {

// Ends the process once the window has closed, without tearing the window or the application
// down: deleting Qt's own file dialog would wait for its thread, which a folder on a stalled medium
// can hold, and would write its history into the settings every Qt program shares; the teardown of
// Qt 6.4's Wayland plugin can wait for ever for its event thread. The program keeps no settings
// and has written everything it writes.
[[noreturn]] void endProcess(int status) {
#if defined(GLYPHWRIGHT_ASAN)
    // The sanitizer checks for leaks at a normal exit, which this skips: check here, where what
    // the window and the application still hold is reachable.
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char* argv[]) {
    preparePlatform();
    QApplication app(argc, argv);
#if defined(GLYPHWRIGHT_ASAN)
    keepWaylandSurfacesFromLeakCheck();
#endif
    installQtTranslations(app);
    followDesktopAppearance();
    // Lets the shell match the window to its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(GLYPHWRIGHT_APP_ID));
    FrmMain window;
    window.show();
    endProcess(QApplication::exec());
}
