#include "name_filter.h"

QList<FileType> fileTypes(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QList<FileType> types;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        FileType type{parts[i].trimmed(), {}};
        for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            type.patterns << pattern.trimmed();
        }
        types << type;
    }
    return types;
}

QString nameFilter(const FileType& type) {
    return QStringLiteral("%1 (%2)").arg(type.description, type.patterns.join(u' '));
}

QStringList qtNameFilters(const QList<FileType>& types, bool caseVariants) {
    QStringList filters;
    for (FileType type : types) {
        if (caseVariants) {
            QStringList patterns;
            for (const QString& pattern : type.patterns) {
                patterns << pattern << pattern.toLower() << pattern.toUpper();
            }
            patterns.removeDuplicates();
            type.patterns = patterns;
        }
        filters << nameFilter(type);
    }
    return filters;
}
