#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One kind of file the Open dialog offers: its description and the patterns of its names.
struct FileType {
    QString description;
    QStringList patterns;
};

// The kinds of a filter of "description | pattern; pattern" pairs, each pair after the last.
[[nodiscard]] QList<FileType> fileTypes(const QString& filter);

// How a dialog lists a kind: "description (pattern pattern)".
[[nodiscard]] QString nameFilter(const FileType& type);

// The kinds as Qt's name filters. With `caseVariants`, each pattern is given in lower and upper
// case too, for the dialogs that match letter case, since font files come in both.
[[nodiscard]] QStringList qtNameFilters(const QList<FileType>& types, bool caseVariants);
