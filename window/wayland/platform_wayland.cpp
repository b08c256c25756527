#include <QtGlobal>
#include <QtPlugin>

#include "platform.h"

Q_IMPORT_PLUGIN(TitleBarDecorationPlugin)

void preparePlatform() {
    // Unless told otherwise, Qt takes the first decoration it finds, which is its own. A user's
    // own choice stands.
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_DECORATION")) {
        qputenv("QT_WAYLAND_DECORATION", "glyphwright");  // the key in decoration.json
    }
}
