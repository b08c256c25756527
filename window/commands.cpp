#include "commands.h"

#include <QLocale>
#include <QScopedValueRollback>

#include <exception>
#include <utility>

#include "glyph_answer.h"

using namespace Qt::StringLiterals;

QString Commands::fileFilter() { return u"All TI-89 Font Files | *.89y"_s; }

void Commands::open() {
    if (running_) return;
    const QScopedValueRollback running(running_, true);
    try {
        const auto path = ui_.choose_file_to_open(fileFilter());
        if (!path) {
            return;
        }
        std::optional<lookup::font_image> read = reader_.read(*path);
        // Cancelled while it read: as Cancel in the dialog.
        if (!read) {
            return;
        }
        image_ = std::move(*read);
        ask_and_show_position();
    } catch (const std::exception&) {
        // Silent by design: the image holds what the last successful read left in it.
    }
}

void Commands::pick_glyph() {
    if (running_) return;
    const QScopedValueRollback running(running_, true);
    try {
        ask_and_show_position();
    } catch (const std::exception&) {
        // No image yet, a short image, an answer that is no number, or an overflow: the command
        // ends, as it does inside Open.
    }
}

void Commands::quit() { ui_.close_main_window(); }

void Commands::ask_and_show_position() {
    const QLocale locale = QLocale::system();
    std::optional<lookup::glyph_number> n;
    while (!n) {
        n = glyph_number_from_answer(
            ui_.ask_text(u"Enter character # (1-255):"_s, u"Pick Glyph"_s, QString()), locale);
    }
    const lookup::glyph_position position = lookup::locate_glyph(image_, *n);
    ui_.show_message(QString::number(position), u"Glyphwright"_s);
}
