#pragma once

#include <QFont>
#include <QPalette>
#include <QVariant>

#include <optional>

// The desktop's choice of light or dark, as the desktop portal's "color-scheme" gives it.
enum class ColorScheme { NoPreference, PreferDark, PreferLight };

// The desktop's choices read from their settings; none from an absent or malformed one.
[[nodiscard]] std::optional<ColorScheme> colorSchemeSetting(const QVariant& value);
[[nodiscard]] std::optional<qreal> textScaleSetting(const QVariant& value);

// Qt's own light or dark colours, those of its Fusion style.
[[nodiscard]] QPalette qtPalette(bool dark);

// Which of Qt's own colours the application takes, dark (true) or light (false), so that it is
// as the desktop chose where its platform theme's palette is of the other kind; none where the
// theme's palette is right. With no preference, a theme's colours stay, except the dark of Qt's
// own colours in a theme that took it from the desktop as it started: as it starts again, it
// makes Qt's light ones. `themeTookChoiceAtStart` is whether the theme did.
[[nodiscard]] std::optional<bool> qtColorsFor(const QPalette& theme, ColorScheme scheme,
                                              bool themeTookChoiceAtStart);

// Gives the application the desktop's light or dark choice and text size. Made once the
// application is, before it takes a font of its own.
class DesktopAppearance {
public:
    explicit DesktopAppearance(bool themeTookChoiceAtStart);

    void setColorScheme(ColorScheme scheme);
    void setTextScale(qreal scale);

private:
    QFont themeFont_;
    bool themeTookChoiceAtStart_;
    bool ownPalette_ = false;
    bool ownFont_ = false;
};
