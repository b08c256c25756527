#pragma once

#include <QMainWindow>

#include "background_read.h"
#include "commands.h"
#include "font_image.h"
#include "qt_user_interface.h"

class FileDialog;

// The program's one window: a fixed-size frame with the menu and two blank drawing surfaces.
class FrmMain : public QMainWindow {
    Q_OBJECT

public:
    FrmMain();

    [[nodiscard]] const lookup::font_image& font_image() const { return font_image_; }

private slots:
    void open();
    void pickGlyph();
    void quit();

private:
    void createActions();
    void createSurfaces();

    lookup::font_image font_image_;
    FileDialog* dlg_;
    QtUserInterface ui_;
    BackgroundRead reader_;
    Commands commands_;
};
