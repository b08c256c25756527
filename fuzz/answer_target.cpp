// The bytes as the text typed at the prompt, read in a locale with a decimal point and in one with
// a decimal comma. Every outcome must be a glyph number that rounds the number read, an ask-again,
// or type_mismatch. Which texts are numbers is QLocale's to say, and is taken from it here too:
// what this checks is the rule built on top, the blank and empty answers, range and rounding.

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "finding.h"
#include "glyph_answer.h"

namespace {

[[noreturn]] void broken(const char* rule, const QString& text, const QLocale& locale) {
    finding("%s, in locale %s, text of %lld characters, as UTF-8: \"%s\"", rule,
            qPrintable(locale.name()), static_cast<long long>(text.size()),
            text.toUtf8().toPercentEncoding(" ").constData());
}

void check_answer(const QString& text, const QLocale& locale) {
    const auto fail = [&](const char* rule) { broken(rule, text, locale); };

    bool ok = false;
    const double x = locale.toDouble(text, &ok);
    const bool number = ok && std::isfinite(x);

    std::optional<lookup::glyph_number> n;
    try {
        n = glyph_number_from_answer(text, locale);
    } catch (const type_mismatch&) {
        if (text.isEmpty()) fail("empty text is no type mismatch");
        if (number) fail("a number gave a type mismatch");
        return;
    } catch (const std::exception& e) {
        fail(("unexpected exception: " + std::string(e.what())).c_str());
    } catch (...) {
        fail("unexpected exception");
    }

    if (text.isEmpty()) {
        if (n) fail("empty text gave a glyph number");
        return;
    }
    if (!number) fail("text that is no number was not a type mismatch");
    if (x < 1 || x > 255) {
        if (n) fail("a number outside 1 to 255 gave a glyph number");
        return;
    }
    if (!n) fail("a number from 1 to 255 asked again");
    if (*n < 1 || *n > 255) fail("glyph number outside 1 to 255");
    if (std::fabs(x - *n) > 0.5) fail("glyph number further than a half from the number");
    if (x - std::floor(x) == 0.5 && *n % 2 != 0) fail("a half was not rounded to even");

    bool digit = false;
    for (const QChar c : text) digit = digit || c.isDigit();
    if (!digit) fail("a number read from text without a digit");
}

void check_answer(const QString& text) {
    static const QLocale point(QLocale::C);
    static const QLocale comma(QLocale::German, QLocale::Germany);
    check_answer(text, point);
    check_answer(text, comma);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* chars = reinterpret_cast<const char*>(data);
    check_answer(QString::fromUtf8(chars, static_cast<qsizetype>(size)));
    if (size % 2 == 0) {
        // Copied, since the input need not be aligned for char16_t.
        std::u16string units(size / 2, u'\0');
        if (size != 0) std::memcpy(units.data(), data, size);
        check_answer(QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())));
    }
    return 0;
}
