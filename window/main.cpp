#include <QApplication>

#include "frm_main.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Lets the shell match the window to its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(GLYPHWRIGHT_APP_ID));
    FrmMain window;
    window.show();
    return QApplication::exec();
}
