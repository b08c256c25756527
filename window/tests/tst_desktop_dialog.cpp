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

Q_DECLARE_METATYPE(PlatformTheme)

class DesktopDialogTest : public QObject {
    Q_OBJECT

private slots:
    void theme_data();
    void theme();
    void shown_data();
    void shown();
};

void DesktopDialogTest::theme_data() {
    QTest::addColumn<QByteArray>("named");
    QTest::addColumn<QByteArray>("desktops");
    QTest::addColumn<PlatformTheme>("expected");

    const auto row = [](const char* what, const char* named, const char* desktops,
                        PlatformTheme theme) {
        QTest::newRow(what) << QByteArray(named) << QByteArray(desktops) << theme;
    };
    row("no desktop", "", "", PlatformTheme::Plain);
    row("GNOME", "", "GNOME", PlatformTheme::Plain);
    row("Ubuntu's GNOME", "", "ubuntu:GNOME", PlatformTheme::Plain);
    row("KDE", "", "KDE", PlatformTheme::Kde);
    row("KDE among others, any case", "", "foo:kde", PlatformTheme::Kde);
    row("LXQt", "", "LXQt", PlatformTheme::Other);
    row("a desktop Qt has no theme for", "", "sway", PlatformTheme::Plain);
    row("GTK's, named on KDE", "gtk3", "KDE", PlatformTheme::Plain);
    row("the portal's, named on KDE", "xdgdesktopportal", "KDE", PlatformTheme::Portal);
    row("the portal's, as Flatpak names it", "flatpak", "KDE", PlatformTheme::Portal);
    row("the portal's, as Snap names it", "snap", "", PlatformTheme::Portal);
    row("Qt's generic one", "generic", "KDE", PlatformTheme::Plain);
    row("Qt's GNOME one", "gnome", "", PlatformTheme::Plain);
    row("KDE's, named on GNOME", "kde", "GNOME", PlatformTheme::Kde);
    row("one the user names", "qt6ct", "GNOME", PlatformTheme::Other);
}

void DesktopDialogTest::theme() {
    QFETCH(QByteArray, named);
    QFETCH(QByteArray, desktops);
    QFETCH(PlatformTheme, expected);

    QCOMPARE(platformTheme(named, desktops), expected);
}

void DesktopDialogTest::shown_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QVersionNumber>("qt");
    QTest::addColumn<PlatformTheme>("theme");
    QTest::addColumn<bool>("compositor_exports");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("compositor_asked");

    const QVersionNumber qt64(6, 4, 2), qt681(6, 8, 1), qt682(6, 8, 2), qt610(6, 10, 0);
    const auto plain = PlatformTheme::Plain, kde = PlatformTheme::Kde;
    QTest::newRow("X11, Qt 6.4") << "xcb" << qt64 << plain << false << true << false;
    QTest::newRow("X11, KDE's theme") << "xcb" << qt682 << kde << false << false << false;
    QTest::newRow("Wayland, Qt 6.4, exporting compositor")
        << "wayland" << qt64 << plain << true << false << false;
    QTest::newRow("Wayland EGL, Qt 6.4")
        << "wayland-egl" << qt64 << plain << true << false << false;
    QTest::newRow("Wayland, Qt 6.8.1") << "wayland" << qt681 << plain << true << false << false;
    QTest::newRow("Wayland, Qt 6.8.2, exporting compositor")
        << "wayland" << qt682 << plain << true << true << true;
    QTest::newRow("Wayland, Qt 6.8.2, compositor without the export")
        << "wayland" << qt682 << plain << false << false << true;
    QTest::newRow("Wayland, Qt 6.8.2, KDE's theme")
        << "wayland" << qt682 << kde << true << false << false;
    QTest::newRow("Wayland, Qt 6.10, exporting compositor")
        << "wayland" << qt610 << plain << true << true << true;
}

void DesktopDialogTest::shown() {
    QFETCH(QString, platform);
    QFETCH(QVersionNumber, qt);
    QFETCH(PlatformTheme, theme);
    QFETCH(bool, compositor_exports);
    QFETCH(bool, expected);
    QFETCH(bool, compositor_asked);

    exports = compositor_exports;
    asked = 0;
    QCOMPARE(desktopDialogShown(platform, qt, theme, compositorExportsWindows), expected);
    QCOMPARE(asked, compositor_asked ? 1 : 0);
}

QTEST_GUILESS_MAIN(DesktopDialogTest)
#include "tst_desktop_dialog.moc"
