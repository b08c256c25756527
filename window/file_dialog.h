#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include "name_filter.h"

class OpenDialog;
class QWidget;

// The window's file dialog: the system's own where the program shows it (Windows'), or else the
// Open dialog of Qt's platform theme where it stays over the window and leaves files alone, or
// else Qt's own. A Qt dialog is made the first time it is shown, which keeps start-up fast, and
// then kept for the program's life, so it comes back in the folder the user last chose from:
// deleting it would write its history into the settings every Qt program shares, and deleting
// Qt's own would wait for its thread, which a stalled folder can hold.
class FileDialog : public QObject {
    Q_OBJECT

public:
    explicit FileDialog(QWidget* window);

    // The file chosen, or nothing when the user cancels.
    std::optional<QString> openFile(const QList<FileType>& types);

    // Qt's own word for the Open dialog's title, in the user's language.
    [[nodiscard]] static QString title();

private:
    void makeDialog();

    QWidget* window_;
    OpenDialog* dialog_ = nullptr;  // the window's child
    // Whether the dialog is the portal's, which another program shows.
    bool portals_ = false;
};
