#include "qt_user_interface.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>
#include <stdexcept>

#include "file_dialog.h"
#include "name_filter.h"
#include "native_path.h"

namespace {

// What a title bar needs beside the title: window managers put an icon and three buttons there,
// and decorations centre the title between them.
constexpr int title_bar_room = 200;

}  // namespace

int widthForTitle(const QWidget& dialog) {
    QFont font = dialog.font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(dialog.windowTitle()) + title_bar_room;
}

std::optional<std::filesystem::path> QtUserInterface::choose_file_to_open(const QString& filter) {
    const std::optional<QString> file = dlg_.openFile(fileTypes(filter));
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
    const QSize size = dialog.sizeHint();
    dialog.resize(std::max(size.width(), widthForTitle(dialog)), size.height());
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
    // The box fixes its own size from its layout when shown, so the width goes into the layout.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(widthForTitle(box), 0), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    box.exec();
}

void QtUserInterface::close_main_window() { window_.close(); }
