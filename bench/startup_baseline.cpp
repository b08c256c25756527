// The least Qt program that shows the same window as glyphwright: the yardstick for its start-up.

#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

// Builds a main window with a File menu, a separate menu entry and two plain child widgets, shows
// it and enters the event loop. The actions have shortcuts but no handlers, so the run covers
// little beyond Qt's own start and the first display.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Glyphwright by Tarmelly"));
    window.setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    window.setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&New"))->setShortcut(Qt::CTRL | Qt::Key_N);
    file->addAction(QStringLiteral("&Open"))->setShortcut(Qt::CTRL | Qt::Key_O);
    file->addAction(QStringLiteral("&Save"))->setShortcut(Qt::CTRL | Qt::Key_S);
    file->addAction(QStringLiteral("Save &As"))->setShortcut(Qt::CTRL | Qt::Key_A);
    file->addAction(QStringLiteral("&Quit"))->setShortcut(Qt::CTRL | Qt::Key_Q);
    window.menuBar()->addAction(QStringLiteral("&Pick Glyph"));
    auto* client = new QWidget;
    client->setFixedSize(433, 322);
    (new QWidget(client))->setGeometry(0, 0, 107, 107);
    (new QWidget(client))->setGeometry(112, 0, 320, 320);
    window.setCentralWidget(client);
    // The layout now holds the window at its size hint, which follows the client's fixed 433 x
    // 322, so the user cannot resize it.
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    window.show();
    return QApplication::exec();
}
