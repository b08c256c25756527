#include "qt_user_interface.h"

#include <QInputDialog>
#include <QMessageBox>

#include "file_dialog.h"
#include "name_filter.h"
#include "native_path.h"

std::optional<std::filesystem::path> QtUserInterface::choose_file_to_open(const QString& filter) {
    const std::optional<QString> file = dlg_.open_file(qt_name_filters(filter));
    if (!file) {
        return std::nullopt;
    }
    return native_path(*file);
}

QString QtUserInterface::ask_text(const QString& prompt, const QString& title,
                                  const QString& default_text) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(&window_, title, prompt, QLineEdit::Normal, default_text, &ok);
    // The text is null after OK on an empty field too: only the result tells the buttons apart.
    return ok ? text : QString();
}

void QtUserInterface::show_message(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, &window_);
    box.exec();
}

void QtUserInterface::close_main_window() { window_.close(); }
