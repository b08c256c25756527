#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <filesystem>

#include "font_image.h"

// The bytes of a font file of `size` bytes with the two header values set. Every other byte is
// set too, so a test sees if any of them were read.
inline QByteArray font_bytes(qsizetype size, int glyph_step, int base_adjust) {
    QByteArray bytes(size, '\xA5');
    if (size > 176) bytes[176] = char(glyph_step);
    if (size > 178) bytes[178] = char(base_adjust);
    return bytes;
}

// A test's file name as a path: the standard library spells it for the file system, UTF-16 on
// Windows and UTF-8 elsewhere, as Qt writes the fixtures' names.
inline std::filesystem::path fixture_path(const QString& file_name) {
    return std::filesystem::path(file_name.toStdU16String());
}

inline std::filesystem::path write_file(const QTemporaryDir& dir, const QString& name,
                                        const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write fixture %s", qPrintable(path));
    }
    return fixture_path(path);
}

inline QByteArray image_bytes(const lookup::font_image& image) {
    const auto bytes = image.bytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}
