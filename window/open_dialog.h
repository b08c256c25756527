#pragma once

#include <QFileDialog>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QString>

#include <filesystem>
#include <optional>

class QLineEdit;
class QPushButton;

// Names and draws the files that Qt's own dialog lists from their names alone. Qt's own provider
// reads a file whose name does not give its type, as a font's does not, and a file on a stalled
// medium would hold the dialog, and the window, for as long as the medium is stalled.
class IconsByName final : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    QMimeType byName(const QFileInfo& info) const;

    QMimeDatabase mimeTypes_;
};

// Made before the dialog, so that it goes after it: the dialog's own thread draws with it.
struct WithIconsByName {
    IconsByName icons;
};

// The Open dialog for one existing file: the one Qt's platform theme gives where it gives one
// (GTK's, the portal's), else Qt's own. Qt's own looks the typed name up on the user-interface
// thread as it is typed and as it is opened, so that a name on a medium that has stopped
// answering would hold the window until the medium answers; here typing looks nothing up, and
// Open (or Enter) looks the name up on a thread of its own, then opens the file it names, goes
// into the folder it names, or says, as Qt's dialog says, that there is none. Meanwhile the
// dialog answers the user, and Cancel ends it.
//
// Without a meta-object of its own, so that Qt still offers the theme's dialog.
class OpenDialog final : private WithIconsByName, public QFileDialog {
public:
    explicit OpenDialog(QWidget* parent);

    [[nodiscard]] bool isQtOwn() const { return name_ != nullptr; }
    // The file chosen in Qt's own dialog, once it has been accepted.
    [[nodiscard]] const std::optional<QString>& chosen() const { return chosen_; }

    void accept() override;
    void done(int result) override;

private:
    // The name typed, or else the file chosen in the list.
    [[nodiscard]] QString choice() const;
    void answered(int lookUp, const QString& path, std::filesystem::file_type type);

    QLineEdit* name_ = nullptr;
    QPushButton* open_ = nullptr;
    std::optional<QString> chosen_;
    // The latest look-up: the answer to an earlier one, or one that comes once the dialog has
    // ended, is dropped.
    int lookUps_ = 0;
};
