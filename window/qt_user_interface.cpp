#include "qt_user_interface.h"

#include <QInputDialog>
#include <QMessageBox>

#include <stdexcept>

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
    QInputDialog dialog(&window_);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(default_text);
    bool answered = false;
    QObject::connect(&dialog, &QDialog::finished, [&answered] { answered = true; });
    const bool ok = dialog.exec() == QDialog::Accepted;
    // Once the application is quitting, exec() returns at once without the user: asking again
    // would spin for ever, since the prompt comes back after every Cancel.
    if (!answered) {
        throw std::runtime_error("the prompt could not be shown");
    }
    return ok ? dialog.textValue() : QString();
}

void QtUserInterface::show_message(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, &window_);
    box.exec();
}

void QtUserInterface::close_main_window() { window_.close(); }
