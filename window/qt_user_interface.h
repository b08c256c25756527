#pragma once

#include "user_interface.h"

class FileDialog;
class QWidget;

// The width at which a dialog's title shows whole in its title bar; the dialogs are at least as
// wide.
[[nodiscard]] int widthForTitle(const QWidget& dialog);

// The commands' dialogs and messages as Qt shows them, modal to the main window.
class QtUserInterface final : public UserInterface {
public:
    QtUserInterface(QWidget& window, FileDialog& dlg) : window_(window), dlg_(dlg) {}

    std::optional<std::filesystem::path> choose_file_to_open(const QString& filter) override;
    QString ask_text(const QString& prompt, const QString& title,
                     const QString& default_text) override;
    void show_message(const QString& text, const QString& title) override;
    void close_main_window() override;

private:
    QWidget& window_;
    FileDialog& dlg_;
};
