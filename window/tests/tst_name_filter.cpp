/*
 * Checks how a filter string of descriptions and patterns, parted by bars, becomes the name
 * filters of a Qt dialog. Each row is parsed once by fileTypes and written out twice by
 * qtNameFilters, without and with letter-case variants.
 */
#include <QtTest>

#include "name_filter.h"

class NameFilterTest : public QObject {
    Q_OBJECT

private slots:
    void filters_data();
    void filters();
};

void NameFilterTest::filters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("once");      // for dialogs that match without regard to case
    QTest::addColumn<QStringList>("variants");  // for dialogs that match letter case

    const auto row = [](const char* what, const char* filter, QStringList once,
                        QStringList variants) {
        QTest::newRow(what) << filter << once << variants;
    };
    row("the program's own", "All TI-89 Font Files | *.89y", {"All TI-89 Font Files (*.89y)"},
        {"All TI-89 Font Files (*.89y *.89Y)"});
    row("blanks around", "  Fonts  |  *.89y  ", {"Fonts (*.89y)"}, {"Fonts (*.89y *.89Y)"});
    // A variant already given is not added again.
    row("patterns given in both cases", "Fonts | *.89y; *.89Y", {"Fonts (*.89y *.89Y)"},
        {"Fonts (*.89y *.89Y)"});
    // The given spelling comes first and its other case after it: *.TXT yields *.TXT *.txt, and
    // *.md yields *.md *.MD.
    row("two kinds", "Fonts | *.89y | Texts | *.TXT;*.md", {"Fonts (*.89y)", "Texts (*.TXT *.md)"},
        {"Fonts (*.89y *.89Y)", "Texts (*.TXT *.txt *.md *.MD)"});
    // Rest has no patterns after it and is dropped.
    row("a description without patterns", "Fonts | *.89y | Rest", {"Fonts (*.89y)"},
        {"Fonts (*.89y *.89Y)"});
    row("nothing", "", {}, {});
}

void NameFilterTest::filters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, once);
    QFETCH(QStringList, variants);

    const QList<FileType> types = fileTypes(filter);
    QCOMPARE(qtNameFilters(types, false), once);
    QCOMPARE(qtNameFilters(types, true), variants);
}

QTEST_GUILESS_MAIN(NameFilterTest)
#include "tst_name_filter.moc"
