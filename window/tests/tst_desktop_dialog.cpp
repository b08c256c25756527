#include <QtTest>

#include "desktop_dialog.h"

namespace {

// What the fake compositor answers, and how often it was asked.
bool exports = false;
int asked = 0;

bool compositorExportsWindows() {
    ++asked;
    return exports;
}

}  // namespace

class DesktopDialogTest : public QObject {
    Q_OBJECT

private slots:
    void stays_over_data();
    void stays_over();
};

void DesktopDialogTest::stays_over_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QVersionNumber>("qt");
    QTest::addColumn<bool>("compositor_exports");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("compositor_asked");

    const QVersionNumber qt64(6, 4, 2), qt681(6, 8, 1), qt682(6, 8, 2), qt610(6, 10, 0);
    QTest::newRow("X11, Qt 6.4") << "xcb" << qt64 << false << true << false;
    QTest::newRow("Windows") << "windows" << qt682 << false << true << false;
    QTest::newRow("Wayland, Qt 6.4, exporting compositor")
        << "wayland" << qt64 << true << false << false;
    QTest::newRow("Wayland EGL, Qt 6.4") << "wayland-egl" << qt64 << true << false << false;
    QTest::newRow("Wayland, Qt 6.8.1") << "wayland" << qt681 << true << false << false;
    QTest::newRow("Wayland, Qt 6.8.2, exporting compositor")
        << "wayland" << qt682 << true << true << true;
    QTest::newRow("Wayland, Qt 6.8.2, compositor without the export")
        << "wayland" << qt682 << false << false << true;
    QTest::newRow("Wayland, Qt 6.10, exporting compositor")
        << "wayland" << qt610 << true << true << true;
}

void DesktopDialogTest::stays_over() {
    QFETCH(QString, platform);
    QFETCH(QVersionNumber, qt);
    QFETCH(bool, compositor_exports);
    QFETCH(bool, expected);
    QFETCH(bool, compositor_asked);

    exports = compositor_exports;
    asked = 0;
    QCOMPARE(desktopDialogStaysOver(platform, qt, compositorExportsWindows), expected);
    QCOMPARE(asked, compositor_asked ? 1 : 0);
}

QTEST_GUILESS_MAIN(DesktopDialogTest)
#include "tst_desktop_dialog.moc"
