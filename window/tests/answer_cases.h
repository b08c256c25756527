#pragma once

// The rule by which the prompt's answer is read, case by case: a text, the locale it is read in,
// and what it gives. The rule's own test checks every case, and the fuzz targets start from every
// text. Plain C++, so that the seed writer needs no Qt.

#include <string_view>

namespace answer_cases {

enum class Locale { c, english, german };

inline constexpr int ask_again = 0;
inline constexpr int mismatch = -1;

struct Case {
    const char* name;
    std::u16string_view text;
    Locale locale;
    int expected;  // a glyph number, ask_again or mismatch
};

using namespace std::string_view_literals;
using enum Locale;

inline constexpr Case cases[] = {
    // Range, and rounding half to even.
    {"empty counts as 0", u""sv, c, ask_again},
    {"0", u"0"sv, c, ask_again},
    {"-0", u"-0"sv, c, ask_again},
    {"negative", u"-5"sv, c, ask_again},
    {"0.5 rounds into range but is below 1", u"0.5"sv, c, ask_again},
    {"0.9", u"0.9"sv, c, ask_again},
    {"1", u"1"sv, c, 1},
    {"1.5 to even", u"1.5"sv, c, 2},
    {"2.5 to even", u"2.5"sv, c, 2},
    {"2.51", u"2.51"sv, c, 3},
    {"65", u"65"sv, c, 65},
    {"254.5 to even", u"254.5"sv, c, 254},
    {"255", u"255"sv, c, 255},
    {"255.1 is above 255", u"255.1"sv, c, ask_again},
    {"255.4 is above 255", u"255.4"sv, c, ask_again},
    {"256", u"256"sv, c, ask_again},
    {"huge", u"1e300"sv, c, ask_again},
    // How a number may be written.
    {"blanks around", u"  65\t"sv, c, 65},
    {"blanks and a line break around", u" \t65\n "sv, c, 65},
    {"plus sign", u"+65"sv, c, 65},
    {"exponent", u"6.5e1"sv, c, 65},
    // Text that is no number.
    {"letters", u"abc"sv, c, mismatch},
    {"number then letters", u"65abc"sv, c, mismatch},
    {"blanks only", u" \t "sv, c, mismatch},
    {"nan", u"nan"sv, c, mismatch},
    {"inf", u"inf"sv, c, mismatch},
    {"-inf", u"-inf"sv, c, mismatch},
    {"beyond a double", u"1e400"sv, c, mismatch},
    {"below the least double", u"1e-400"sv, c, mismatch},
    {"hexadecimal", u"0x41"sv, c, mismatch},
    {"two numbers", u"6 5"sv, c, mismatch},
    {"embedded NUL",
     u"6\0"
     u"5"sv,
     c, mismatch},
    {"NUL after the number", u"65\0"sv, c, mismatch},
    {"a character no UTF-8 decoder could read", u"6\uFFFD5"sv, c, mismatch},
    {"lone surrogate",
     u"\xD800"
     u"65"sv,
     c, mismatch},
    {"right-to-left mark before the digits", u"\u200F65"sv, c, mismatch},
    {"right-to-left override", u"\u202E56"sv, c, mismatch},
    {"Arabic-Indic digits", u"\u0666\u0665"sv, c, mismatch},
    {"Hebrew letters", u"\u05D0\u05D1"sv, c, mismatch},
    {"combining accent on a digit", u"6\u03015"sv, c, mismatch},
    {"combining accent after the number", u"65\u0301"sv, c, mismatch},
    // The user's locale: its decimal and group separators.
    {"English group separator", u"1,000"sv, english, ask_again},
    {"English misplaced separator", u"6,5"sv, english, mismatch},
    {"German decimal comma", u"1,5"sv, german, 2},
    {"German 254,5", u"254,5"sv, german, 254},
    {"German exponent", u"6,5e1"sv, german, 65},
    {"German group separator", u"1.000"sv, german, ask_again},
    {"German decimal point is a misplaced separator", u"1.5"sv, german, mismatch},
};

}  // namespace answer_cases
