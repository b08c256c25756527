#pragma once

#include <QString>
#include <QStringList>

// Turns a filter of "description | pattern" pairs into Qt's name filters. Each pattern is given in
// lower and upper case too, as some platform dialogs match letter case and font files come in both.
[[nodiscard]] QStringList qt_name_filters(const QString& filter);
