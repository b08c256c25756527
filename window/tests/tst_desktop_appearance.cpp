/*
 * Checks how the desktop's colour and text size settings are read, turned into a decision and
 * applied to the application. The first tests feed single values and palettes to functions; a
 * setting of the wrong type or out of range must come back empty. The last two build a
 * DesktopAppearance, send it a series of changes and look at the application's palette or font at
 * the end. Those are shared by the whole process, so each row has to set or restore them.
 */
#include <QtTest>

#include <QApplication>
#include <QFont>
#include <QPalette>

#include <cmath>
#include <limits>
#include <optional>

#include "desktop_appearance.h"

Q_DECLARE_METATYPE(std::optional<ColorScheme>)
Q_DECLARE_METATYPE(std::optional<qreal>)
Q_DECLARE_METATYPE(std::optional<bool>)

using namespace Qt::StringLiterals;

using Schemes = QList<ColorScheme>;

namespace {

// Compares the window with its text instead of using a fixed limit; equal lightness counts as
// light.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

}  // namespace

class DesktopAppearanceTest : public QObject {
    Q_OBJECT

private slots:
    void color_scheme_setting_data();
    void color_scheme_setting();
    void text_scale_setting_data();
    void text_scale_setting();
    void qt_colors_for_data();
    void qt_colors_for();
    void follows_color_scheme_data();
    void follows_color_scheme();
    void follows_text_scale_data();
    void follows_text_scale();
};

void DesktopAppearanceTest::color_scheme_setting_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<std::optional<ColorScheme>>("expected");

    QTest::newRow("absent") << QVariant() << std::optional<ColorScheme>();
    // The u matters: it makes the QVariant hold an unsigned int, the type that is accepted. The
    // signed 1 and the 1.0 further down stand for a known number too and must still be refused.
    QTest::newRow("0, no preference") << QVariant(0u) << std::optional(ColorScheme::NoPreference);
    QTest::newRow("1, prefer dark") << QVariant(1u) << std::optional(ColorScheme::PreferDark);
    QTest::newRow("2, prefer light") << QVariant(2u) << std::optional(ColorScheme::PreferLight);
    QTest::newRow("3, unknown") << QVariant(3u) << std::optional<ColorScheme>();
    QTest::newRow("the largest number")
        << QVariant(std::numeric_limits<uint>::max()) << std::optional<ColorScheme>();
    // The portal's type is an unsigned 32-bit number; any other is malformed.
    QTest::newRow("signed 1") << QVariant(1) << std::optional<ColorScheme>();
    QTest::newRow("1 as a float") << QVariant(1.0) << std::optional<ColorScheme>();
    QTest::newRow("text 'prefer-dark'")
        << QVariant(u"prefer-dark"_s) << std::optional<ColorScheme>();
}

void DesktopAppearanceTest::color_scheme_setting() {
    QFETCH(QVariant, value);
    QFETCH(std::optional<ColorScheme>, expected);
    QCOMPARE(colorSchemeSetting(value), expected);
}

void DesktopAppearanceTest::text_scale_setting_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<std::optional<qreal>>("expected");

    const std::optional<qreal> none;
    QTest::newRow("absent") << QVariant() << none;
    QTest::newRow("0") << QVariant(0.0) << none;
    QTest::newRow("1") << QVariant(1.0) << std::optional<qreal>(1.0);
    QTest::newRow("1.5") << QVariant(1.5) << std::optional<qreal>(1.5);
    // Both ends of the range are valid; 0.49 and 3.01 lie just outside.
    QTest::newRow("0.5, GNOME's smallest") << QVariant(0.5) << std::optional<qreal>(0.5);
    QTest::newRow("3, GNOME's largest") << QVariant(3.0) << std::optional<qreal>(3.0);
    QTest::newRow("0.49") << QVariant(0.49) << none;
    QTest::newRow("3.01") << QVariant(3.01) << none;
    QTest::newRow("negative") << QVariant(-1.5) << none;
    // NaN compares false with both limits, so a check written as "below 0.5 or above 3" would let
    // it through.
    QTest::newRow("not a number") << QVariant(std::nan("")) << none;
    QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << none;
    QTest::newRow("text '1.5'") << QVariant(u"1.5"_s) << none;
    QTest::newRow("nonsense text") << QVariant(u"large"_s) << none;
    // 2 lies inside the range, so this row is refused for its type alone: the setting has to be a
    // double.
    QTest::newRow("a whole number") << QVariant(2u) << none;
}

void DesktopAppearanceTest::text_scale_setting() {
    QFETCH(QVariant, value);
    QFETCH(std::optional<qreal>, expected);
    QCOMPARE(textScaleSetting(value), expected);
}

void DesktopAppearanceTest::qt_colors_for_data() {
    QTest::addColumn<QPalette>("theme");
    QTest::addColumn<ColorScheme>("scheme");
    QTest::addColumn<bool>("took_choice_at_start");
    QTest::addColumn<std::optional<bool>>("expected");

    // A theme's own colours, as GTK's Adwaita and KDE's Breeze Dark give them.
    const QPalette ownLight(QColor(46, 52, 54), QColor(246, 245, 244));
    const QPalette ownDark(QColor(252, 252, 252), QColor(49, 54, 59));
    // The expected value has three states: true asks for Qt's dark colours, false for Qt's light
    // ones, and empty leaves the theme's own palette in place.
    const std::optional<bool> dark(true), light(false), theirs;
    using enum ColorScheme;
    const struct {
        const char* name;
        QPalette theme;
        std::optional<bool> preferDark, preferLight, noPreference, noPreferenceTookAtStart;
    } cases[] = {
        {"Qt's light", qtPalette(false), dark, theirs, theirs, theirs},
        {"Qt's dark", qtPalette(true), theirs, light, theirs, light},
        {"a theme's own light", ownLight, dark, theirs, theirs, theirs},
        {"a theme's own dark", ownDark, theirs, light, theirs, theirs},
    };
    // Each case becomes four rows, and the start flag is true in the last alone. There Qt's dark
    // palette gives way to Qt's light under no preference, while a theme's own dark stays.
    for (const auto& row : cases) {
        QTest::addRow("%s, prefer dark", row.name)
            << row.theme << PreferDark << false << row.preferDark;
        QTest::addRow("%s, prefer light", row.name)
            << row.theme << PreferLight << false << row.preferLight;
        QTest::addRow("%s, no preference", row.name)
            << row.theme << NoPreference << false << row.noPreference;
        QTest::addRow("%s, no preference, the theme took the choice at start", row.name)
            << row.theme << NoPreference << true << row.noPreferenceTookAtStart;
    }
}

void DesktopAppearanceTest::qt_colors_for() {
    QFETCH(QPalette, theme);
    QFETCH(ColorScheme, scheme);
    QFETCH(bool, took_choice_at_start);
    QFETCH(std::optional<bool>, expected);
    QCOMPARE(qtColorsFor(theme, scheme, took_choice_at_start), expected);
}

void DesktopAppearanceTest::follows_color_scheme_data() {
    QTest::addColumn<Schemes>("schemes");
    QTest::addColumn<bool>("dark");

    // The offscreen platform's theme gives Qt's own light palette; each change undoes the last.
    using enum ColorScheme;
    QTest::newRow("dark") << Schemes{PreferDark} << true;
    QTest::newRow("light") << Schemes{PreferLight} << false;
    QTest::newRow("no preference") << Schemes{NoPreference} << false;
    QTest::newRow("dark, then light") << Schemes{PreferDark, PreferLight} << false;
    QTest::newRow("dark, then no preference") << Schemes{PreferDark, NoPreference} << false;
    QTest::newRow("light, then dark") << Schemes{PreferLight, PreferDark} << true;
    QTest::newRow("dark twice") << Schemes{PreferDark, PreferDark} << true;
}

void DesktopAppearanceTest::follows_color_scheme() {
    QFETCH(Schemes, schemes);
    QFETCH(bool, dark);

    // Also a check on the row before: it must have put the light palette back, or the comparisons
    // with theme below would mean nothing.
    const QPalette theme = QGuiApplication::palette();
    QVERIFY(!isDark(theme));
    QVERIFY(theme.color(QPalette::Window) == qtPalette(false).color(QPalette::Window));
    {
        // The inner block ends this object's life before the palette is reset, so it cannot answer
        // the reset with a change of its own.
        DesktopAppearance appearance(false);
        for (const ColorScheme scheme : schemes) {
            appearance.setColorScheme(scheme);
        }
        const QPalette now = QGuiApplication::palette();
        QCOMPARE(isDark(now), dark);
        // Light is the theme's own palette, not one of the program's that stops following it.
        QCOMPARE(QCoreApplication::testAttribute(Qt::AA_SetPalette), dark);
        QCOMPARE(now.color(QPalette::Window) == theme.color(QPalette::Window), !dark);
        // Text stays readable on the window, the base and a selection.
        for (const auto& [text, background] : {std::pair{QPalette::WindowText, QPalette::Window},
                                               {QPalette::Text, QPalette::Base},
                                               {QPalette::ButtonText, QPalette::Button},
                                               {QPalette::HighlightedText, QPalette::Highlight}}) {
            // Lightness runs from 0 to 255. The absolute difference serves light text on dark and
            // dark text on light alike; black on white gives 255.
            const int contrast =
                std::abs(now.color(text).lightness() - now.color(background).lightness());
            QVERIFY2(contrast > 100, qPrintable(QString::number(contrast)));
        }
    }
    // A default palette sets no colours, which makes Qt return to the theme's palette for the next
    // row.
    QApplication::setPalette(QPalette());
}

void DesktopAppearanceTest::follows_text_scale_data() {
    QTest::addColumn<QFont>("theme");
    QTest::addColumn<QList<qreal>>("scales");
    QTest::addColumn<QFont>("expected");

    QFont points(u"Sans Serif"_s, 10);
    QFont points15 = points;
    points15.setPointSizeF(15);
    QFont pixels = points;
    // Setting a pixel size unsets the point size, so this font has to be scaled through its
    // pixels, which are whole numbers.
    pixels.setPixelSize(13);
    QFont pixels20 = pixels;
    pixels20.setPixelSize(20);  // 19.5, rounded
    QTest::newRow("1.5, a font in points") << points << QList<qreal>{1.5} << points15;
    QTest::newRow("1.5, a font in pixels") << pixels << QList<qreal>{1.5} << pixels20;
    QTest::newRow("1") << points << QList<qreal>{1} << points;
    // This row and the next show that a scale applies to the theme's font, not to the current one:
    // 1 brings back 10 points, and 1.5 twice gives 15, not 22.5.
    QTest::newRow("1.5, then 1") << points << QList<qreal>{1.5, 1} << points;
    QTest::newRow("1.5 twice") << points << QList<qreal>{1.5, 1.5} << points15;
}

void DesktopAppearanceTest::follows_text_scale() {
    QFETCH(QFont, theme);
    QFETCH(QList<qreal>, scales);
    QFETCH(QFont, expected);

    // Set before the object is built, so that this is the font it takes as the theme's. Each row
    // sets its own, so nothing is restored at the end.
    QApplication::setFont(theme);
    DesktopAppearance appearance(false);
    for (const qreal scale : scales) {
        appearance.setTextScale(scale);
    }
    QCOMPARE(QApplication::font(), expected);
}

// The palette and font tests need a full application object, not just a QCoreApplication.
QTEST_MAIN(DesktopAppearanceTest)
#include "tst_desktop_appearance.moc"
