#include <QCoreApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLibrary>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtGlobal>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "compositor.h"
#include "platform.h"

namespace {

// The program's own plugins, where it was installed with them, whatever the prefix.
QString pluginsFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const auto plugins = program.parent_path() / GLYPHWRIGHT_PLUGINS_FROM_PROGRAM;
    return QFile::decodeName(plugins.lexically_normal().c_str());
}

// Ends a dialog on an answer of the portal's that Qt has missed.
class PortalAnswers : public QObject {
    Q_OBJECT

public:
    explicit PortalAnswers(QDialog& dialog) : QObject(&dialog), dialog_(&dialog) {}

public slots:
    // The answer to a request of the program's: 0 where the user chose, 1 where they cancelled,
    // 2 where the request ended in another way.
    void answered(uint response, const QVariantMap&) {
        // An end without a choice ends the dialog as Cancel does, at once, whether Qt has taken
        // the answer too or not: the window takes input again before any key that follows.
        if (response != 0) {
            endIfOpen();
            return;
        }
        // A choice Qt takes while it is delivered, before this looks again.
        QTimer::singleShot(0, this, &PortalAnswers::endIfOpen);
    }

private:
    void endIfOpen() {
        if (dialog_ && dialog_->isVisible()) {
            dialog_->reject();
        }
    }

    QPointer<QDialog> dialog_;
};

}  // namespace

void preparePlatform() {
    const QString plugins = GLYPHWRIGHT_DECORATION ? pluginsFolder() : QString();
    if (plugins.isEmpty()) {
        return;
    }
    // Qt's Wayland platform looks there for window decorations, and nothing else loads them.
    QCoreApplication::addLibraryPath(plugins);
    // Unless told otherwise, Qt takes the first decoration it finds, which is its own. A user's
    // own choice stands.
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_DECORATION")) {
        qputenv("QT_WAYLAND_DECORATION", "glyphwright");  // the key in wayland/decoration.json
    }
}

bool compositorExportsWindows() {
    const bool built = !std::string_view(GLYPHWRIGHT_COMPOSITOR_MODULE).empty();
    const QString plugins = built ? pluginsFolder() : QString();
    if (plugins.isEmpty()) {
        return false;
    }
    // Asked through the program's module, which links Wayland's client library: loaded here,
    // only on Wayland, so that nothing of Wayland is loaded on X11.
    QLibrary library(plugins + QStringLiteral("/" GLYPHWRIGHT_COMPOSITOR_MODULE));
    const auto offers =
        reinterpret_cast<CompositorOffers>(library.resolve("glyphwright_compositor_offers"));
    // The version of xdg-foreign that Qt exports through.
    return offers && offers("zxdg_exporter_v2");
}

void endOnMissedPortalAnswer(QDialog& dialog) {
    // A desktop's portal answers on the session bus of an X11 or Wayland session.
    const QString platform = QGuiApplication::platformName();
    if (platform != u"xcb" && !platform.startsWith(u"wayland")) {
        return;
    }
    QDBusConnection::sessionBus().connect(
        QStringLiteral("org.freedesktop.portal.Desktop"), QString(),
        QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
        new PortalAnswers(dialog), SLOT(answered(uint, QVariantMap)));
}

#include "platform_linux.moc"
