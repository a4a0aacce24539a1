#pragma once

#include <QList>
#include <QString>

namespace fb {

struct ScriptStatement {
    enum Kind { Sql, Commit, Rollback };
    Kind kind = Sql;
    // Without its terminator, and without the comments and blanks before and after it.
    QString text;
    // 1-based line of the statement's first character.
    int line = 0;
};

// Splits an isql-style script at the current terminator (";" at first).
// "SET TERM <new> <current>" changes it and is not returned; quotes and comments
// never split; COMMIT [WORK] and ROLLBACK [WORK] come back as their own kinds;
// isql directives that are not SQL (SET SQL DIALECT, SET NAMES, SET AUTODDL,
// SET ECHO, SET BAIL, SET LIST, SET WARNINGS) and empty statements are dropped.
// Text after the last terminator is returned as a statement of its own.
QList<ScriptStatement> splitScript(const QString& script);

} // namespace fb
