#include "file_dialog.h"

#include <QFileDialog>
#include <QGuiApplication>

FileDialog::FileDialog(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("dlg"));
}

std::optional<QString> FileDialog::open_file(const QStringList& name_filters) {
    if (!dialog_) {
        // A child of the window, so that it is modal to it and goes with it.
        dialog_ = new QFileDialog(window_);
        dialog_->setFileMode(QFileDialog::ExistingFile);
        // Qt gives only its own dialog a title: GTK's would have an empty title bar. Qt's own
        // words, so that it reads as Qt's dialog does in every language Qt has. Windows' own
        // dialog titles itself, in Windows' language.
        if (QGuiApplication::platformName() != u"windows") {
            dialog_->setWindowTitle(QFileDialog::tr("Open"));
        }
    }
    dialog_->setNameFilters(name_filters);
    if (dialog_->exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList files = dialog_->selectedFiles();
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files.first();
}
