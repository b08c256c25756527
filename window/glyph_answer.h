#pragma once

#include <QLocale>
#include <QString>

#include <optional>
#include <stdexcept>

#include "font_image.h"

// The answer is neither empty nor a number.
class type_mismatch : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The glyph number that an answer to the prompt gives, or nothing when the prompt must be asked
// again. Empty text counts as 0; other text is read as a number in `locale`, blanks around it
// allowed, fractions rounded half to even. Throws type_mismatch for text that is not a number.
[[nodiscard]] std::optional<lookup::glyph_number> glyph_number_from_answer(const QString& answer,
                                                                           const QLocale& locale);
