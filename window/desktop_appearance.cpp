/*
 * Turns two desktop settings, a light or dark choice and a text scale, into the application's
 * palette and font. The parsers reject a value of the wrong type or range by returning none, so a
 * caller can tell a bad setting from a real one. The scheme setter then compares the theme's
 * palette with the choice and installs a built palette only where they disagree. The two setters
 * are independent, and each keeps a flag recording that it has replaced the theme's value.
 */
#include "desktop_appearance.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

#include <cmath>

namespace {

// GNOME's own bounds for the factor.
constexpr qreal smallest_text_scale = 0.5;
constexpr qreal largest_text_scale = 3.0;

// Judged by contrast rather than by a fixed threshold: text lighter than its background means
// dark, and equal lightness counts as light.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

bool hasColorsOf(const QPalette& palette, const QPalette& other) {
    return palette.color(QPalette::Window) == other.color(QPalette::Window) &&
           palette.color(QPalette::WindowText) == other.color(QPalette::WindowText);
}

}  // namespace

std::optional<ColorScheme> colorSchemeSetting(const QVariant& value) {
    // The type must match exactly, with no conversion: a signed 1 gives none, as does an invalid
    // variant.
    if (value.typeId() != QMetaType::UInt) {
        return std::nullopt;
    }
    switch (value.toUInt()) {
        case 0:
            return ColorScheme::NoPreference;
        case 1:
            return ColorScheme::PreferDark;
        case 2:
            return ColorScheme::PreferLight;
        default:
            return std::nullopt;
    }
}

std::optional<qreal> textScaleSetting(const QVariant& value) {
    if (value.typeId() != QMetaType::Double) {
        return std::nullopt;
    }
    const qreal scale = value.toDouble();
    // NaN fails both comparisons.
    if (scale >= smallest_text_scale && scale <= largest_text_scale) {
        return scale;
    }
    return std::nullopt;
}

QPalette qtPalette(bool dark) {
    const QColor text = dark ? QColor(240, 240, 240) : QColor(Qt::black);
    const QColor window = dark ? QColor(50, 50, 50) : QColor(239, 239, 239);
    const QColor base = dark ? window.darker(140) : QColor(Qt::white);
    const QColor disabledText = dark ? QColor(130, 130, 130) : QColor(190, 190, 190);
    const QColor highlight(48, 140, 198);
    const QColor dim = window.darker(150);

    // This constructor fills the active, inactive and disabled groups alike, so the disabled
    // colours have to be set after it.
    QPalette palette(text, window, window.lighter(150), dim, window.darker(130), text, base);
    palette.setColor(QPalette::Midlight, window.darker(130).lighter(110));
    palette.setColor(QPalette::Shadow, dim.darker(135));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, dark ? text : QColor(Qt::white));
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(145, 145, 145));
    if (dark) {
        palette.setColor(QPalette::Link, highlight);  // Qt's blue is hard to read on dark
    }
    return palette;
}

std::optional<bool> qtColorsFor(const QPalette& theme, ColorScheme scheme,
                                bool themeTookChoiceAtStart) {
    switch (scheme) {
        case ColorScheme::PreferDark:
            return isDark(theme) ? std::nullopt : std::optional(true);
        case ColorScheme::PreferLight:
            return isDark(theme) ? std::optional(false) : std::nullopt;
        case ColorScheme::NoPreference:
            break;
    }
    // With no preference, only an exact match of both window colours with the dark palette built
    // here brings a switch to light.
    if (themeTookChoiceAtStart && hasColorsOf(theme, qtPalette(true))) {
        return false;
    }
    return std::nullopt;
}

DesktopAppearance::DesktopAppearance(bool themeTookChoiceAtStart)
    : themeFont_(QGuiApplication::font()), themeTookChoiceAtStart_(themeTookChoiceAtStart) {}

void DesktopAppearance::setColorScheme(ColorScheme scheme) {
    // The theme's palette again, to see which kind it is.
    if (ownPalette_) {
        // An empty palette brings the theme's back. Without this, PreferDark over a light theme
        // followed by NoPreference would leave the dark palette in place.
        QApplication::setPalette(QPalette());
        ownPalette_ = false;
    }
    if (const auto dark =
            qtColorsFor(QGuiApplication::palette(), scheme, themeTookChoiceAtStart_)) {
        QApplication::setPalette(qtPalette(*dark));
        ownPalette_ = true;
    }
}

void DesktopAppearance::setTextScale(qreal scale) {
    // Until then the application follows the theme's font, should it change.
    if (scale == 1 && !ownFont_) {
        return;
    }
    // Scaling starts from the font saved at construction, so factors don't compound: 10 points at
    // 1.5 and then 2 gives 20, not 30, and a later 1 restores 10.
    QFont font = themeFont_;
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * scale);
    } else {
        // A font sized in pixels reports no positive point size, and pixel sizes are whole: 13 at
        // 1.25 is 16.25, set as 16.
        font.setPixelSize(int(std::lround(font.pixelSize() * scale)));
    }
    QApplication::setFont(font);
    ownFont_ = true;
}
