#pragma once

#include <QFont>
#include <QVariant>

#include <optional>

// The desktop's choice of light or dark, as the desktop portal's "color-scheme" gives it.
enum class ColorScheme { NoPreference, PreferDark, PreferLight };

// The desktop's choices read from their settings; none from an absent or malformed one.
[[nodiscard]] std::optional<ColorScheme> colorSchemeSetting(const QVariant& value);
[[nodiscard]] std::optional<qreal> textScaleSetting(const QVariant& value);

// Gives the application the desktop's light or dark choice where the palette its platform theme
// gives is of the other kind, and the desktop's text size. Made once the application is, before
// it takes a font of its own.
class DesktopAppearance {
public:
    DesktopAppearance();

    void setColorScheme(ColorScheme scheme);
    void setTextScale(qreal scale);

private:
    QFont themeFont_;
    bool ownPalette_ = false;
    bool ownFont_ = false;
};
