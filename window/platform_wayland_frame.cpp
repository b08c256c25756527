#include <QCoreApplication>
#include <QFile>
#include <QtGlobal>

#include <filesystem>
#include <system_error>

#include "platform.h"

void preparePlatform() {
    // The program's own plugins lie where it was installed with them, whatever the prefix; Qt's
    // Wayland platform looks there for window decorations, and nothing else loads them.
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto plugins = program.parent_path() / GLYPHWRIGHT_PLUGINS_FROM_PROGRAM;
        QCoreApplication::addLibraryPath(QFile::decodeName(plugins.lexically_normal().c_str()));
    }
    // Unless told otherwise, Qt takes the first decoration it finds, which is its own. A user's
    // own choice stands.
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_DECORATION")) {
        qputenv("QT_WAYLAND_DECORATION", "glyphwright");  // the key in wayland/decoration.json
    }
}
