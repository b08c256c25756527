#include <QtTest>

#include "answer_cases.h"
#include "glyph_answer.h"

using answer_cases::ask_again;
using answer_cases::mismatch;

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
    const auto locale = [&](answer_cases::Locale which) {
        switch (which) {
            case answer_cases::Locale::english:
                return QLocale(QLocale::English, QLocale::UnitedStates);
            case answer_cases::Locale::german:
                return QLocale(QLocale::German, QLocale::Germany);
            case answer_cases::Locale::c:
                break;
        }
        return c;
    };
    for (const auto& [name, text, in, expected] : answer_cases::cases) {
        QTest::newRow(name) << QString::fromUtf16(text.data(), qsizetype(text.size())) << locale(in)
                            << expected;
    }
    // Answers too long for a seed: the rule holds at any length.
    const qsizetype mib = qsizetype(1) << 20;
    QTest::newRow("1 MiB of digits is beyond a double") << QString(mib, u'9') << c << mismatch;
    QTest::newRow("1 MiB of letters") << QString(mib, u'x') << c << mismatch;
    QTest::newRow("1 with a fraction of 1 MiB of zeros") << "1." + QString(mib, u'0') << c << 1;
    QTest::newRow("65 inside 1 MiB of blanks")
        << QString(mib / 2, u' ') + "65" + QString(mib / 2, u' ') << c << 65;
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
