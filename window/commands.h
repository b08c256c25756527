#pragma once

#include <QString>

#include "font_image.h"
#include "font_reader.h"
#include "user_interface.h"

// The commands behind the menu. Each runs to its end and never lets a failure escape: what the
// user sees of a failure is that the command ends. One runs at a time: Open or Pick Glyph asked
// for while a command runs, which the window's modal dialogs do not hold back where it comes
// through the accessibility bus, or while a read waits, is not started. Quit always ends the
// program, as a close request does.
class Commands {
public:
    Commands(UserInterface& ui, FontReader& reader, lookup::font_image& image)
        : ui_(ui), reader_(reader), image_(image) {}

    // The files Open offers, as the Open dialog is handed them: "description | patterns".
    static QString fileFilter();

    // Asks for a font file, reads it whole and runs Pick Glyph on it.
    void open();
    // Asks for a glyph number until it is one from 1 to 255 and shows the glyph's position.
    void pick_glyph();
    void quit();

private:
    void ask_and_show_position();

    UserInterface& ui_;
    FontReader& reader_;
    lookup::font_image& image_;
    bool running_ = false;
};
