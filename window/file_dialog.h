#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QAbstractFileIconProvider;
class QFileDialog;
class QWidget;

// The window's file dialog. The dialog itself is made the first time it is shown, which keeps
// start-up fast, and then kept, so it comes back in the folder the user last chose from.
class FileDialog : public QObject {
    Q_OBJECT

public:
    explicit FileDialog(QWidget* window);
    ~FileDialog() override;

    // The file chosen, or nothing when the user cancels.
    std::optional<QString> open_file(const QStringList& name_filters);

    // Qt's own word for the Open dialog's title, in the user's language.
    [[nodiscard]] static QString title();

private:
    QWidget* window_;
    QPointer<QFileDialog> dialog_;
    std::unique_ptr<QAbstractFileIconProvider> icons_;
};
