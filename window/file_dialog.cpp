#include "file_dialog.h"

#include <QFileDialog>

FileDialog::FileDialog(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("dlg"));
}

std::optional<QString> FileDialog::open_file(const QStringList& name_filters) {
    if (!dialog_) {
        // A child of the window, so that it is modal to it and goes with it.
        dialog_ = new QFileDialog(window_);
        dialog_->setFileMode(QFileDialog::ExistingFile);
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
