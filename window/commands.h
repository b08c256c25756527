#pragma once

#include <QString>

#include "font_image.h"
#include "font_reader.h"
#include "user_interface.h"

// The commands behind the menu. Each runs to its end and never lets a failure escape: what the
// user sees of a failure is that the command ends.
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
};
