#include "leak_check.h"

#include <qpa/qplatformnativeinterface.h>
#include <sanitizer/lsan_interface.h>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace {

// Marks each window's surface as it comes on the screen, while Qt still holds it: Qt may make a new
// one each time a window is shown.
class SurfaceMarks final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Expose && object->isWindowType()) {
            auto* window = static_cast<QWindow*>(object);
            if (void* surface = QGuiApplication::platformNativeInterface()->nativeResourceForWindow(
                    "surface", window)) {
                __lsan_ignore_object(surface);
            }
        }
        return false;
    }
};

}  // namespace

// Qt's font database gives fontconfig's patterns back at the teardown that the program skips, and
// fontconfig keeps them where the leak check does not look. GTK's Open dialog, where Qt's GTK
// theme shows it, keeps fonts of its own the same way; the check's fast unwinder stops in glib,
// which has no frame pointers, before it reaches fontconfig's frames. On Debian 13 that dialog's
// GDK asks Mesa's GLX for the screen's visuals, which Mesa holds until it is unloaded.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libGLX_mesa.so\n";
}

void keepWaylandSurfacesFromLeakCheck() {
    // Not by a suppression: the unwinder stops in libwayland-client too, so one that matched the
    // surface's allocation would match every Wayland object, the program's own as well.
    if (QGuiApplication::platformName().startsWith(u"wayland")) {
        qApp->installEventFilter(new SurfaceMarks(qApp));
    }
}
