#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLibrary>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QtGlobal>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "compositor.h"
#include "desktop_appearance.h"
#include "desktop_dialog.h"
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

// Ends a dialog on an answer of the portal's to the program's own request that Qt has missed.
class PortalAnswers : public QObject {
    Q_OBJECT

public:
    PortalAnswers(QDialog& dialog, std::function<void(const QString&)> chosen)
        : dialog_(&dialog), chosen_(std::move(chosen)) {}

public slots:
    // The answer to a request: 0 where the user chose, 1 where they cancelled, 2 where the request
    // ended in another way.
    void answered(uint response, const QVariantMap& results, const QDBusMessage& message) {
        if (!message.path().startsWith(ownRequests())) {
            return;  // another part of the program's, GTK's say
        }
        // An end without a choice ends the dialog as Cancel does, at once, whether Qt has taken
        // the answer too or not: the window takes input again before any key that follows.
        if (response != 0) {
            endIfOpen(QString());
            return;
        }
        // A choice Qt takes while it is delivered, before this looks again.
        const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
        const QString file = uris.isEmpty() ? QString() : QUrl(uris.first()).toLocalFile();
        QTimer::singleShot(0, this, [this, file] { endIfOpen(file); });
    }

private:
    // Where the portal puts the requests that Qt makes on the program's connection: under the
    // connection's unique name, without its colon and with its dots as underscores, and named
    // by a token that Qt begins with "qt".
    static QString ownRequests() {
        QString sender = QDBusConnection::sessionBus().baseService().mid(1);
        sender.replace(u'.', u'_');
        return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/qt").arg(sender);
    }

    void endIfOpen(const QString& file) {
        if (!dialog_ || !dialog_->isVisible()) {
            return;
        }
        if (file.isEmpty()) {
            dialog_->reject();
            return;
        }
        chosen_(file);
        // Not accept(), which asks Qt's side of the dialog for the file, which it has not got.
        dialog_->done(QDialog::Accepted);
    }

    QPointer<QDialog> dialog_;
    std::function<void(const QString&)> chosen_;
};

const auto portal_service = QStringLiteral("org.freedesktop.portal.Desktop");
const auto portal_path = QStringLiteral("/org/freedesktop/portal/desktop");
const auto settings_interface = QStringLiteral("org.freedesktop.portal.Settings");
const auto appearance_group = QStringLiteral("org.freedesktop.appearance");
const auto color_scheme_key = QStringLiteral("color-scheme");
const auto gnome_group = QStringLiteral("org.gnome.desktop.interface");
const auto text_scale_key = QStringLiteral("text-scaling-factor");

// The portal's Read wraps a setting's value in a variant of its own as well.
QVariant unwrapped(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

// The desktop's choices as the desktop portal's settings give them, read without waiting, and
// followed as they change.
class PortalSettings : public QObject {
    Q_OBJECT

public:
    PortalSettings(QObject* parent, bool themeTookChoiceAtStart, bool followsColors,
                   bool scalesText)
        : QObject(parent),
          appearance_(themeTookChoiceAtStart),
          followsColors_(followsColors),
          scalesText_(scalesText) {
        // Listening first, so that no change between a read and its answer is missed.
        QDBusConnection::sessionBus().connect(portal_service, portal_path, settings_interface,
                                              QStringLiteral("SettingChanged"), this,
                                              SLOT(changed(QDBusMessage)));
        if (followsColors_) {
            read(appearance_group, color_scheme_key);
        }
        if (scalesText_) {
            read(gnome_group, text_scale_key);
        }
    }

public slots:
    // Taken as the message: Qt's D-Bus finds a slot's types by their names, and knows none by
    // "QDBusVariant" until that type is registered.
    void changed(const QDBusMessage& message) {
        const QVariantList arguments = message.arguments();
        if (arguments.size() == 3) {
            take(arguments[0].toString(), arguments[1].toString(), arguments[2]);
        }
    }

private:
    void read(const QString& group, const QString& key) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            portal_service, portal_path, settings_interface, QStringLiteral("Read"));
        message << group << key;
        auto* answer =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
        connect(answer, &QDBusPendingCallWatcher::finished, this,
                [this, group, key](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    // A setting the portal lacks comes back as an error: Qt's default stays.
                    const QDBusPendingReply<QDBusVariant> reply = *finished;
                    if (reply.isValid()) {
                        take(group, key, reply.value().variant());
                    }
                });
    }

    void take(const QString& group, const QString& key, const QVariant& value) {
        // A malformed value changes nothing.
        if (followsColors_ && group == appearance_group && key == color_scheme_key) {
            if (const auto scheme = colorSchemeSetting(unwrapped(value))) {
                appearance_.setColorScheme(*scheme);
            }
        } else if (scalesText_ && group == gnome_group && key == text_scale_key) {
            if (const auto scale = textScaleSetting(unwrapped(value))) {
                appearance_.setTextScale(*scale);
            }
        }
    }

    DesktopAppearance appearance_;
    bool followsColors_;
    bool scalesText_;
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

void followDesktopAppearance() {
    const QString platform = QGuiApplication::platformName();
    const bool wayland = platform.startsWith(u"wayland");
    // A theme the user names, or the desktop's own, is theirs, and rules: Qt's own, GTK's and the
    // portal's carry no colours or fonts of the user's or the desktop's choosing.
    const PlatformTheme theme = platformTheme();
    if ((platform != u"xcb" && !wayland) ||
        (theme != PlatformTheme::Plain && theme != PlatformTheme::Portal) ||
        !QDBusConnection::sessionBus().isConnected()) {
        return;
    }
    // A style the user names draws in its own colours.
    const bool followsColors = qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE");
    // On X11, Qt takes the text's size from the X server's Xft.dpi, which GNOME sets from it.
    if (followsColors || wayland) {
        // Qt 6.4's portal theme reads the desktop's choice as it starts, and keeps it.
        new PortalSettings(qApp, theme == PlatformTheme::Portal, followsColors, wayland);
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

std::unique_ptr<QObject> endOnMissedPortalAnswer(QDialog& dialog,
                                                 std::function<void(const QString&)> chosen) {
    // A desktop's portal answers on the session bus of an X11 or Wayland session.
    const QString platform = QGuiApplication::platformName();
    if (platform != u"xcb" && !platform.startsWith(u"wayland")) {
        return nullptr;
    }
    auto answers = std::make_unique<PortalAnswers>(dialog, std::move(chosen));
    // The path of a request is known only once Qt has made it: every answer comes here, and the
    // watcher keeps the program's own. The connection goes with the watcher.
    QDBusConnection::sessionBus().connect(
        QStringLiteral("org.freedesktop.portal.Desktop"), QString(),
        QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), answers.get(),
        SLOT(answered(uint, QVariantMap, QDBusMessage)));
    return answers;
}

// GTK's dialog, the portal's and Qt's own are all Qt's file dialogs.
SystemOpenDialog systemOpenDialog() { return {}; }

#include "platform_linux.moc"
