#include "glyph_answer.h"

#include <cmath>

std::optional<lookup::glyph_number> glyph_number_from_answer(const QString& answer,
                                                             const QLocale& locale) {
    if (answer.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = locale.toDouble(answer, &ok);
    // QLocale reads "nan" and "inf" as numbers; the prompt does not.
    if (!ok || !std::isfinite(value)) {
        throw type_mismatch("the answer is not a number");
    }
    if (value < 1 || value > 255) {
        return std::nullopt;
    }
    // The default rounding mode, which the program never changes, sends halves to even.
    return static_cast<lookup::glyph_number>(std::nearbyint(value));
}
