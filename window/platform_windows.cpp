#include <QCoreApplication>
#include <QWidget>

#include <string>
#include <vector>

// clang-format off
#include <windows.h>
#include <shobjidl.h>
// clang-format on

#include "platform.h"

// Windows gives the program its own dialogs and frames: nothing to set up, no compositor to ask,
// no portal. Qt's styles there follow Windows' light or dark choice themselves, where they draw
// it, and its text size.

namespace {

// A COM object's interface, released as it goes.
template <typename Interface>
struct Held {
    Interface* object = nullptr;
    ~Held() {
        if (object) object->Release();
    }
};

// Windows' own Open dialog as Windows shows it: its own title in Windows' language, each kind of
// file listed once as "description (patterns)", since Windows matches names without regard to
// case. Shown on this thread and modal to the window, which Windows gives the keyboard back to
// as the dialog ends.
std::optional<QString> chooseInWindowsDialog(QWidget& window, const QList<FileType>& types) {
    Held<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog.object)))) {
        return std::nullopt;
    }
    std::vector<std::wstring> names, patterns;
    for (const FileType& type : types) {
        names.push_back(nameFilter(type).toStdWString());
        patterns.push_back(type.patterns.join(u';').toStdWString());
    }
    std::vector<COMDLG_FILTERSPEC> filters;
    for (std::size_t i = 0; i < names.size(); ++i) {
        filters.push_back({names[i].c_str(), patterns[i].c_str()});
    }
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog.object->SetFileTypes(static_cast<UINT>(filters.size()), filters.data())) ||
        FAILED(dialog.object->GetOptions(&options)) ||
        FAILED(dialog.object->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST))) {
        return std::nullopt;
    }
    // Cancel too ends it with a failure.
    if (FAILED(dialog.object->Show(reinterpret_cast<HWND>(window.window()->winId())))) {
        return std::nullopt;
    }
    Held<IShellItem> item;
    PWSTR path = nullptr;
    if (FAILED(dialog.object->GetResult(&item.object)) ||
        FAILED(item.object->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        return std::nullopt;
    }
    const QString file = QString::fromWCharArray(path);
    CoTaskMemFree(path);
    return file;
}

}  // namespace

void preparePlatform() {}

void followDesktopAppearance() {}

bool compositorExportsWindows() { return false; }

std::unique_ptr<QObject> endOnMissedPortalAnswer(QDialog&, std::function<void(const QString&)>) {
    return nullptr;
}

SystemOpenDialog systemOpenDialog() {
    if (QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs)) {
        return {};
    }
    return chooseInWindowsDialog;
}
