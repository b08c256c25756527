#include <QApplication>
#include <QEvent>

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

// Ends the process without tearing the application down: the teardown of Qt 6.4's Wayland plugin
// can wait for ever for its event thread. The program keeps no settings and has written
// everything it writes.
[[noreturn]] void endProcess(int status) {
#if defined(GLYPHWRIGHT_ASAN)
    // The sanitizer checks for leaks at a normal exit, which this skips: check here, where what
    // the application still holds is reachable.
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(status);
}

// Ends the process as the window is closed, before Qt hides it: as Qt 6.4 hides a window on
// Wayland it destroys the window's frame callback while its own thread may be handling that very
// callback, and the program aborts.
class EndOnClose final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            endProcess(0);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    preparePlatform();
    QApplication app(argc, argv);
#if defined(GLYPHWRIGHT_ASAN)
    keepWaylandSurfacesFromLeakCheck();
#endif
    installQtTranslations(app);
    // Lets the shell match the window to its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(GLYPHWRIGHT_APP_ID));
    FrmMain window;
    EndOnClose endOnClose;
    window.installEventFilter(&endOnClose);
    window.show();
    // Where the application is told to quit otherwise, the window is still open.
    endProcess(QApplication::exec());
}
