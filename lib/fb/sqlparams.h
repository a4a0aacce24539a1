#pragma once

#include <QString>
#include <QStringList>

namespace fb {

struct ParsedSql {
    QString sql;       // every parameter as "?"
    QStringList names; // one per "?", in order: upper-case name, empty for a plain "?"
};

// Replaces each ":name" outside quotes and comments by "?"; a name is
// [A-Za-z_][A-Za-z0-9_$]* and compares case-insensitively. A name used twice
// appears twice. A ":" not followed by a name is left as it is.
ParsedSql parseNamedParams(const QString& sql);

} // namespace fb
