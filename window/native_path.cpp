#include "native_path.h"

#include <QFile>

std::filesystem::path native_path(const QString& file_name) {
#if defined(_WIN32)
    return std::filesystem::path(file_name.toStdWString());
#else
    // The bytes the file system holds, which need not be UTF-8.
    return std::filesystem::path(QFile::encodeName(file_name).toStdString());
#endif
}
