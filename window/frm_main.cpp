#include "frm_main.h"

#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

#include "file_dialog.h"
#include "twips.h"

using namespace Qt::StringLiterals;

FrmMain::FrmMain()
    : dlg_(new FileDialog(this)),
      ui_(*this, *dlg_),
      reader_(*this),
      commands_(ui_, reader_, font_image_) {
    setObjectName(u"frmMain"_s);
    setWindowTitle(u"Glyphwright by Tarmelly"_s);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    // Windows keeps a resizing border on a fixed-size window without it.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    createActions();
    createSurfaces();
    // The client area is fixed, so the frame takes whatever the menu bar needs on this platform.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void FrmMain::createActions() {
    QMenu* fileMenu = menuBar()->addMenu(u"&File"_s);
    fileMenu->setObjectName(u"main_file_menu"_s);

    const auto addFileAction = [&](const QString& name, const QString& caption, Qt::Key key) {
        QAction* action = fileMenu->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(QKeySequence(Qt::CTRL | key));
        return action;
    };
    // New, Save and Save As are there to be seen and do nothing.
    addFileAction(u"file_new"_s, u"&New"_s, Qt::Key_N);
    connect(addFileAction(u"file_open"_s, u"&Open"_s, Qt::Key_O), &QAction::triggered, this,
            &FrmMain::open);
    addFileAction(u"file_save"_s, u"&Save"_s, Qt::Key_S);
    addFileAction(u"file_save_as"_s, u"Save &As"_s, Qt::Key_A);
    connect(addFileAction(u"file_quit"_s, u"&Quit"_s, Qt::Key_Q), &QAction::triggered, this,
            &FrmMain::quit);

    QAction* pickGlyph = menuBar()->addAction(u"&Pick Glyph"_s);
    pickGlyph->setObjectName(u"pick_glyph"_s);
    connect(pickGlyph, &QAction::triggered, this, &FrmMain::pickGlyph);
}

void FrmMain::createSurfaces() {
    auto* client = new QWidget(this);
    client->setFixedSize(twips_to_pixels(6495), twips_to_pixels(4830));

    const auto addSurface = [client](const QString& name, int left, int top, int side) {
        auto* surface = new QWidget(client);
        surface->setObjectName(name);
        surface->setGeometry(twips_to_pixels(left), twips_to_pixels(top), twips_to_pixels(side),
                             twips_to_pixels(side));
    };
    addSurface(u"edi"_s, 0, 0, 1600);
    addSurface(u"Picture1"_s, 1680, 0, 4800);
    setCentralWidget(client);
}

void FrmMain::open() { commands_.open(); }

void FrmMain::pickGlyph() { commands_.pick_glyph(); }

void FrmMain::quit() { commands_.quit(); }
