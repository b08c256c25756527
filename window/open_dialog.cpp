#include "open_dialog.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <system_error>
#include <thread>
#include <utility>

#include "native_path.h"

QIcon IconsByName::icon(const QFileInfo& info) const {
    if (info.isDir()) {
        return QFileIconProvider::icon(Folder);
    }
    return QIcon::fromTheme(byName(info).iconName(), QFileIconProvider::icon(File));
}

QString IconsByName::type(const QFileInfo& info) const {
    if (!info.isFile()) {
        return QFileIconProvider::type(info);  // reads a folder's name alone
    }
    const QMimeType type = byName(info);
    return type.comment().isEmpty() ? type.name() : type.comment();
}

QMimeType IconsByName::byName(const QFileInfo& info) const {
    return mimeTypes_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
}

namespace {

// What kind of file `path` names, its links followed; none where the file system cannot tell.
std::filesystem::file_type typeOf(const QString& path) noexcept {
    try {
        std::error_code error;
        return std::filesystem::status(native_path(path), error).type();
    } catch (...) {
        return std::filesystem::file_type::none;
    }
}

// A name from the home folder on, as Qt's dialog reads "~" and "~/...".
QString withHome(const QString& name) {
    if (name == u"~" || name.startsWith(u"~/")) {
        return QDir::homePath() + name.mid(1);
    }
    return name;
}

}  // namespace

OpenDialog::OpenDialog(QWidget* parent) : QFileDialog(parent) {
    setFileMode(QFileDialog::ExistingFile);
    // Qt's own dialog has these; the theme's dialog is drawn by the desktop instead.
    name_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    open_ = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (!name_ || !open_) {
        name_ = nullptr;
        return;
    }
    setIconProvider(&icons);
    // Qt's own answers to the name as it is typed, which look it up.
    disconnect(name_, &QLineEdit::textChanged, this, nullptr);
    connect(name_, &QLineEdit::textChanged, this,
            [this] { open_->setEnabled(!choice().isEmpty()); });
}

QString OpenDialog::choice() const {
    if (!name_->text().isEmpty()) {
        return name_->text();
    }
    // With no name typed, Qt's dialog gives the files chosen in its list without looking them up.
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void OpenDialog::accept() {
    if (!isQtOwn()) {
        QFileDialog::accept();  // the theme's dialog has looked the name up itself
        return;
    }
    const QString choice = this->choice();
    if (choice.isEmpty()) {
        return;
    }
    const QString path = QDir(directory().absolutePath()).absoluteFilePath(withHome(choice));
    const int lookUp = ++lookUps_;
    setCursor(Qt::BusyCursor);
    try {
        // Never joined: a look-up that a stalled medium holds must hold up no one, the exit
        // included. Its answer is dropped if the dialog has gone by then.
        std::thread([self = QPointer<OpenDialog>(this), lookUp, path]() mutable {
            const auto type = typeOf(path);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self = std::move(self), lookUp, path, type] {
                    if (self) self->answered(lookUp, path, type);
                },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        answered(lookUp, path, typeOf(path));  // no thread to be had: looked up here
    }
}

void OpenDialog::answered(int lookUp, const QString& path, std::filesystem::file_type type) {
    if (lookUp != lookUps_ || !isVisible()) {
        return;
    }
    unsetCursor();
    switch (type) {
        case std::filesystem::file_type::directory:
            // Cleared first, so that Qt's dialog has no name to look up in the new folder.
            name_->clear();
            setDirectory(path);
            break;
        case std::filesystem::file_type::none:
        case std::filesystem::file_type::not_found:
            // Qt's own words, in the user's language.
            QMessageBox::warning(this, windowTitle(),
                                 QFileDialog::tr("%1\nFile not found.\nPlease verify the "
                                                 "correct file name was given.")
                                     .arg(QFileInfo(path).fileName()));
            break;
        default:
            chosen_ = path;
            done(QDialog::Accepted);
            break;
    }
}

void OpenDialog::done(int result) {
    ++lookUps_;
    unsetCursor();
    // Qt's completer shows its list again as a folder it waited for comes in, even once the
    // dialog has gone, and the application would then give the keyboard to that list alone. The
    // name's entry takes it back as it gets the keyboard again.
    if (QCompleter* completer = name_ ? name_->completer() : nullptr) {
        completer->setWidget(nullptr);
    }
    if (result != QDialog::Accepted) {
        chosen_.reset();
    }
    QFileDialog::done(result);
}
