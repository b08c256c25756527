#include "name_filter.h"

QStringList qt_name_filters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList name_filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString trimmed = pattern.trimmed();
            patterns << trimmed << trimmed.toLower() << trimmed.toUpper();
        }
        patterns.removeDuplicates();
        name_filters << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.join(u' '));
    }
    return name_filters;
}
