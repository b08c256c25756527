#include <QApplication>

#include "frm_main.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    FrmMain window;
    window.show();
    return QApplication::exec();
}
