#include <QtTest>

#include "glyph_answer.h"

namespace {

constexpr int ask_again = 0;
constexpr int mismatch = -1;

}  // namespace

class GlyphAnswerTest : public QObject {
    Q_OBJECT

private slots:
    void answer_data();
    void answer();
};

void GlyphAnswerTest::answer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("expected");  // a glyph number, ask_again or mismatch

    const QLocale c(QLocale::C);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const auto row = [](const char* name, const QString& text, const QLocale& locale,
                        int expected) { QTest::newRow(name) << text << locale << expected; };

    row("empty counts as 0", "", c, ask_again);
    row("0", "0", c, ask_again);
    row("-0", "-0", c, ask_again);
    row("negative", "-5", c, ask_again);
    row("0.5 rounds into range but is below 1", "0.5", c, ask_again);
    row("0.9", "0.9", c, ask_again);
    row("1", "1", c, 1);
    row("1.5 to even", "1.5", c, 2);
    row("2.5 to even", "2.5", c, 2);
    row("2.51", "2.51", c, 3);
    row("65", "65", c, 65);
    row("blanks around", "  65\t", c, 65);
    row("plus sign", "+65", c, 65);
    row("exponent", "6.5e1", c, 65);
    row("254.5 to even", "254.5", c, 254);
    row("255", "255", c, 255);
    row("255.1 is above 255", "255.1", c, ask_again);
    row("256", "256", c, ask_again);
    row("huge", "1e300", c, ask_again);
    row("letters", "abc", c, mismatch);
    row("number then letters", "65abc", c, mismatch);
    row("blanks only", "   ", c, mismatch);
    row("nan", "nan", c, mismatch);
    row("inf", "inf", c, mismatch);
    row("beyond double", "1e400", c, mismatch);
    row("hexadecimal", "0x41", c, mismatch);
    row("two numbers", "6 5", c, mismatch);
    row("embedded NUL", QString::fromUtf16(u"65\0", 3), c, mismatch);
    row("English group separator", "1,000", english, ask_again);
    row("English misplaced separator", "6,5", english, mismatch);
    row("German decimal comma", "1,5", german, 2);
    row("German 254,5", "254,5", german, 254);
    row("German group separator", "1.000", german, ask_again);
    row("German decimal point is a misplaced separator", "1.5", german, mismatch);
}

void GlyphAnswerTest::answer() {
    QFETCH(QString, text);
    QFETCH(QLocale, locale);
    QFETCH(int, expected);

    if (expected == mismatch) {
        QVERIFY_THROWS_EXCEPTION(type_mismatch, (void)glyph_number_from_answer(text, locale));
        return;
    }
    const auto n = glyph_number_from_answer(text, locale);
    QCOMPARE(n.value_or(ask_again), expected);
}

QTEST_GUILESS_MAIN(GlyphAnswerTest)
#include "tst_glyph_answer.moc"
