#include "file_dialog.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QVersionNumber>

#include "desktop_dialog.h"
#include "platform.h"

namespace {

// Names and draws the files that Qt's own dialog lists from their names alone. Qt's own provider
// reads a file whose name does not give its type, as a font's does not, and a file on a stalled
// medium would hold the dialog, and the window, for as long as the medium is stalled.
class IconsByName final : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override {
        if (info.isDir()) {
            return QFileIconProvider::icon(Folder);
        }
        return QIcon::fromTheme(byName(info).iconName(), QFileIconProvider::icon(File));
    }

    QString type(const QFileInfo& info) const override {
        if (!info.isFile()) {
            return QFileIconProvider::type(info);  // reads a folder's name alone
        }
        const QMimeType type = byName(info);
        return type.comment().isEmpty() ? type.name() : type.comment();
    }

private:
    QMimeType byName(const QFileInfo& info) const {
        return mimeTypes_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    }

    QMimeDatabase mimeTypes_;
};

}  // namespace

FileDialog::FileDialog(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("dlg"));
}

// The dialog goes first, with the model and the thread that draw with its icons.
FileDialog::~FileDialog() { delete dialog_.data(); }

QString FileDialog::title() { return QFileDialog::tr("Open"); }

std::optional<QString> FileDialog::open_file(const QStringList& name_filters) {
    if (!dialog_) {
        // A child of the window, so that it is modal to it and goes with it.
        dialog_ = new QFileDialog(window_);
        dialog_->setFileMode(QFileDialog::ExistingFile);
        // Where the desktop's own dialog would come loose from the window, and could hide behind
        // it while the window takes no input, Qt's own is shown: it is always the window's child.
        const bool staysOver = desktopDialogStaysOver(
            QGuiApplication::platformName(), QVersionNumber::fromString(QLatin1String(qVersion())),
            compositorExportsWindows);
        dialog_->setOption(QFileDialog::DontUseNativeDialog, !staysOver);
        icons_ = std::make_unique<IconsByName>();
        dialog_->setIconProvider(icons_.get());
        // Qt gives only its own dialog a title: GTK's would have an empty title bar. Qt's own
        // words, so that it reads as Qt's dialog does in every language Qt has. Windows' own
        // dialog titles itself, in Windows' language.
        if (QGuiApplication::platformName() != u"windows") {
            dialog_->setWindowTitle(title());
        }
    }
    dialog_->setNameFilters(name_filters);
    std::optional<QString> missed;
    const auto watch =
        dialog_->testOption(QFileDialog::DontUseNativeDialog)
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
    if (!finished) {
        loop.exec();
    }
    // Once the application is quitting, the loop returns at once without the user.
    if (!finished || dialog_->result() != QDialog::Accepted) {
        return std::nullopt;
    }
    if (missed) {
        return missed;  // Qt's side of the dialog has not got it
    }
    const QStringList files = dialog_->selectedFiles();
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files.first();
}
