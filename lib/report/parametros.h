#pragma once

#include <QString>
#include <QStringList>

namespace rpt {

// The names of the ":name" parameters of a statement, in order of first use,
// each once (compared case-insensitively). Quoted literals, quoted identifiers
// and comments are skipped; a name is [A-Za-z_][A-Za-z0-9_$]*.
QStringList nombresParametros(const QString& sql);

// Writes `id` in decimal in place of every parameter token ":" + name whose
// name is one of `nombres` (case-insensitive). Only whole tokens are replaced,
// so ":id" never touches ":id_docto"; quoted text and comments are left alone.
// A negative id is written in parentheses, so that "-:id" cannot become a comment.
QString ParseSQL(const QString& sql, const QStringList& nombres, qint64 id);

} // namespace rpt
