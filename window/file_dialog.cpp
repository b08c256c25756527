#include "file_dialog.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QVersionNumber>
#include <QWidget>
#include <QWindow>

#include <chrono>

#include "desktop_dialog.h"
#include "open_dialog.h"
#include "platform.h"

namespace {

// How long the window waits to be active again once the portal's dialog has gone.
constexpr auto activation_bound = std::chrono::milliseconds(500);

// The window system gives the window the keyboard back as the portal's dialog goes, which Qt,
// the window still waiting for the portal's answer then, hands to the dialog it waits in, and
// so to no one: the window is made active again, and what the user did meanwhile waits until it
// is, for a moment at most.
void waitForTheKeyboard(QWidget& window) {
    if (window.isActiveWindow()) {
        return;
    }
    QEventLoop loop;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &loop, [&](QWindow* focused) {
        if (focused == window.windowHandle()) loop.quit();
    });
    QTimer::singleShot(activation_bound, &loop, &QEventLoop::quit);
    window.activateWindow();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

FileDialog::FileDialog(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("dlg"));
}

QString FileDialog::title() { return QFileDialog::tr("Open"); }

void FileDialog::makeDialog() {
    // Where the theme's dialog would come loose from the window, and could hide behind it while
    // the window takes no input, or would hold the window while it looks at a file, Qt's own is
    // shown. Qt makes the theme's as soon as a file dialog is made, and KDE's reads files then.
    const PlatformTheme theme = platformTheme();
    if (!desktopDialogShown(QGuiApplication::platformName(),
                            QVersionNumber::fromString(QLatin1String(qVersion())), theme,
                            compositorExportsWindows)) {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }
    // A child of the window, so that it is modal to it.
    dialog_ = new OpenDialog(window_);
    // Qt gives only its own dialog a title: GTK's would have an empty title bar. Qt's own words,
    // so that it reads as Qt's dialog does in every language Qt has.
    dialog_->setWindowTitle(title());
    portals_ = !dialog_->isQtOwn() && theme == PlatformTheme::Portal;
}

std::optional<QString> FileDialog::openFile(const QList<FileType>& types) {
    if (const SystemOpenDialog system = systemOpenDialog()) {
        return system(*window_, types);
    }
    if (!dialog_) {
        makeDialog();
    }
    // GTK's dialog and the portal's match letter case; Qt's own does not.
    dialog_->setNameFilters(qtNameFilters(types, !dialog_->isQtOwn()));
    std::optional<QString> missed;
    const auto watch =
        dialog_->isQtOwn()
            ? nullptr
            : endOnMissedPortalAnswer(*dialog_, [&](const QString& file) { missed = file; });
    // Shown, and waited for, here rather than by exec(), which would wait inside a desktop's
    // dialog that nothing else can end.
    bool finished = false;
    QEventLoop loop;
    connect(dialog_, &QDialog::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    dialog_->open();
    // The portal's answer can come a moment after its dialog has gone, and the window, waiting
    // for it, would drop a key that the user presses once the dialog has gone: what the user does
    // to the window waits for the answer instead, and then counts.
    if (!finished) {
        loop.exec(portals_ ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    }
    if (portals_) {
        waitForTheKeyboard(*window_);
    }
    // Once the application is quitting, the loop returns at once without the user.
    if (!finished || dialog_->result() != QDialog::Accepted) {
        return std::nullopt;
    }
    if (missed) {
        return missed;  // Qt's side of the dialog has not got it
    }
    if (dialog_->isQtOwn()) {
        return dialog_->chosen();
    }
    const QStringList files = dialog_->selectedFiles();
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files.first();
}
