#include "file_dialog.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QVersionNumber>

#include "desktop_dialog.h"
#include "platform.h"

FileDialog::FileDialog(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("dlg"));
}

QString FileDialog::title() { return QFileDialog::tr("Open"); }

std::optional<QString> FileDialog::open_file(const QStringList& name_filters) {
    if (!dialog_) {
        // A child of the window, so that it is modal to it and goes with it.
        dialog_ = new QFileDialog(window_);
        dialog_->setFileMode(QFileDialog::ExistingFile);
        // Where the desktop's own dialog would come loose from the window, and could hide behind
        // it while the window takes no input, Qt's own is shown: it is always the window's child.
        const bool staysOver = desktopDialogStaysOver(
            QGuiApplication::platformName(), QVersionNumber::fromString(QLatin1String(qVersion())),
            compositorExportsWindows);
        dialog_->setOption(QFileDialog::DontUseNativeDialog, !staysOver);
        // Qt gives only its own dialog a title: GTK's would have an empty title bar. Qt's own
        // words, so that it reads as Qt's dialog does in every language Qt has. Windows' own
        // dialog titles itself, in Windows' language.
        if (QGuiApplication::platformName() != u"windows") {
            dialog_->setWindowTitle(title());
        }
        endOnMissedPortalAnswer(*dialog_);
    }
    dialog_->setNameFilters(name_filters);
    // Shown, and waited for, here rather than by exec(), which would wait inside a desktop's
    // dialog that nothing else can end.
    bool finished = false;
    QEventLoop loop;
    connect(dialog_, &QDialog::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    dialog_->open();
    if (!finished) {
        loop.exec();
    }
    // Once the application is quitting, the loop returns at once without the user.
    if (!finished || dialog_->result() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList files = dialog_->selectedFiles();
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files.first();
}
