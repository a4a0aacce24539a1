/*
 * Pins down how fb::splitScript cuts a script into ScriptStatement entries, each with a kind, its
 * text and the line it begins on. Every test but the last hands the result to expectStatements(),
 * which compares it in order with a literal list. Expected texts lack the terminator and any
 * comments or blank space around the statement, while whatever stands inside it is kept as
 * written. Lines count from 1, so editing a script means recounting the lines after the edit.
 */
#include "fb/sqlscript.h"

#include <gtest/gtest.h>

namespace {

using fb::ScriptStatement;

struct Expected {
    ScriptStatement::Kind kind;
    const char* text;
    int line;
};

void expectStatements(const QList<ScriptStatement>& got, std::initializer_list<Expected> want) {
    // Keeps got[i] below from running past the end. ASSERT_EQ returns from this helper only, so
    // the calling test carries on after a mismatch.
    ASSERT_EQ(got.size(), qsizetype(want.size()));
    qsizetype i = 0;
    for (const Expected& e : want) {
        EXPECT_EQ(got[i].kind, e.kind) << "statement " << i;
        EXPECT_EQ(got[i].text.toStdString(), std::string(e.text)) << "statement " << i;
        EXPECT_EQ(got[i].line, e.line) << "statement " << i;
        ++i;
    }
}

const char* const kSchemaScript = R"(/* Program tables; this comment; is not a statement */
SET SQL DIALECT 3;
SET NAMES NONE;

CREATE TABLE KVO_PRUEBA (
  ID INTEGER NOT NULL,
  NOMBRE VARCHAR(100) DEFAULT 'a;b' -- default holding ;
);

COMMIT WORK;

SET TERM ^ ;

CREATE PROCEDURE KVO_PRUEBA_P (P INTEGER)
RETURNS (R VARCHAR(20))
AS
DECLARE VARIABLE X INTEGER; -- a comment; with ^ inside
BEGIN
  /* block ^ comment ; */
  X = :P;
  R = 'x^y;z';
  IF (X > 0) THEN
    R = R || 'it''s ^';
  SUSPEND;
END^

SET TERM ; ^

INSERT INTO KVO_PRUEBA (ID, NOMBRE) VALUES (1, 'Año; ^');
commit;
SET AUTODDL ON;
;;
SELECT "Col;Name" FROM KVO_PRUEBA;
-- trailing comment ;
)";

TEST(SplitScript, RealisticSchemaScript) {
    const auto got = fb::splitScript(QString::fromUtf8(kSchemaScript));
    // Six entries remain: the SET lines, the empty ;; and the leading and trailing comments yield
    // none.
    expectStatements(
        got, {
                 {ScriptStatement::Sql,
                  "CREATE TABLE KVO_PRUEBA (\n  ID INTEGER NOT NULL,\n"
                  "  NOMBRE VARCHAR(100) DEFAULT 'a;b' -- default holding ;\n)",
                  5},
                 {ScriptStatement::Commit, "COMMIT WORK", 10},
                 {ScriptStatement::Sql,
                  "CREATE PROCEDURE KVO_PRUEBA_P (P INTEGER)\nRETURNS (R VARCHAR(20))\nAS\n"
                  "DECLARE VARIABLE X INTEGER; -- a comment; with ^ inside\nBEGIN\n"
                  "  /* block ^ comment ; */\n  X = :P;\n  R = 'x^y;z';\n  IF (X > 0) THEN\n"
                  "    R = R || 'it''s ^';\n  SUSPEND;\nEND",
                  14},
                 {ScriptStatement::Sql, "INSERT INTO KVO_PRUEBA (ID, NOMBRE) VALUES (1, 'Año; ^')", 29},
                 {ScriptStatement::Commit, "commit", 30},
                 {ScriptStatement::Sql, "SELECT \"Col;Name\" FROM KVO_PRUEBA", 33},
             });
}

// SET TERM names the new terminator first and is itself ended by the current one. From there only
// !! splits, so the ; after EXIT stays in the text.
TEST(SplitScript, SetTermIsCaseInsensitiveAndTakesLongTerminators) {
    const QString script = QStringLiteral("set term !! ;\n"
                                          "EXECUTE BLOCK AS BEGIN IF (1 = 1) THEN EXIT; END!!\n"
                                          "Set Term ; !!\n"
                                          "SELECT 1 FROM RDB$DATABASE;");
    expectStatements(fb::splitScript(script),
                     {
                         {ScriptStatement::Sql, "EXECUTE BLOCK AS BEGIN IF (1 = 1) THEN EXIT; END", 2},
                         {ScriptStatement::Sql, "SELECT 1 FROM RDB$DATABASE", 4},
                     });
}

TEST(SplitScript, OldTerminatorNoLongerSplitsAfterSetTerm) {
    // Under "^" a ";" is plain text, and after switching back "^" is.
    const QString script = QStringLiteral("SET TERM ^ ;\nA; B^\nSET TERM ; ^\nC ^ D;\n");
    expectStatements(fb::splitScript(script), {
                                                  {ScriptStatement::Sql, "A; B", 2},
                                                  {ScriptStatement::Sql, "C ^ D", 4},
                                              });
}

// COMMIT and ROLLBACK get their own kind only when bare or followed by WORK, even with a comment
// in between. RETAIN or TO SAVEPOINT makes them ordinary Sql, and COMMITTED shows that whole words
// are compared.
TEST(SplitScript, CommitAndRollbackKinds) {
    const QString script = QStringLiteral("COMMIT;\ncommit work;\nROLLBACK;\nRollback Work;\n"
                                          "COMMIT /* done */ WORK;\n"
                                          "COMMIT RETAIN;\nROLLBACK TO SAVEPOINT S1;\nCOMMITTED;\n");
    expectStatements(fb::splitScript(script), {
                                                  {ScriptStatement::Commit, "COMMIT", 1},
                                                  {ScriptStatement::Commit, "commit work", 2},
                                                  {ScriptStatement::Rollback, "ROLLBACK", 3},
                                                  {ScriptStatement::Rollback, "Rollback Work", 4},
                                                  {ScriptStatement::Commit, "COMMIT /* done */ WORK", 5},
                                                  {ScriptStatement::Sql, "COMMIT RETAIN", 6},
                                                  {ScriptStatement::Sql, "ROLLBACK TO SAVEPOINT S1", 7},
                                                  {ScriptStatement::Sql, "COMMITTED", 8},
                                              });
}

TEST(SplitScript, DropsIsqlDirectivesButKeepsSqlSetStatements) {
    const QString script = QStringLiteral("SET SQL DIALECT 3;\nset names WIN1252;\nSET AUTODDL OFF;\n"
                                          "SET ECHO ON;\nSET BAIL ON;\nSET LIST ON;\nSET WARNINGS OFF;\n"
                                          "SET GENERATOR GEN_ID_KVO TO 10;\n"
                                          "SET STATISTICS INDEX IX_KVO;\n"
                                          "SET TRANSACTION READ COMMITTED;\n");
    expectStatements(fb::splitScript(script),
                     {
                         {ScriptStatement::Sql, "SET GENERATOR GEN_ID_KVO TO 10", 8},
                         {ScriptStatement::Sql, "SET STATISTICS INDEX IX_KVO", 9},
                         {ScriptStatement::Sql, "SET TRANSACTION READ COMMITTED", 10},
                     });
}

TEST(SplitScript, QuotesAndCommentsNeverSplit) {
    const QString script = QStringLiteral("-- it's a comment; with a quote\n"
                                          "SELECT 'a--b;c' || '/*' FROM T; /* 'open ; */ SELECT 2 FROM T;\n"
                                          "SELECT \"A\"\";B\" FROM T /* ; */ WHERE X = '' ;\n");
    expectStatements(fb::splitScript(script),
                     {
                         {ScriptStatement::Sql, "SELECT 'a--b;c' || '/*' FROM T", 2},
                         {ScriptStatement::Sql, "SELECT 2 FROM T", 2},
                         {ScriptStatement::Sql, "SELECT \"A\"\";B\" FROM T /* ; */ WHERE X = ''", 3},
                     });
}

TEST(SplitScript, LastStatementWithoutTerminatorAndLineEndings) {
    const QString script = QStringLiteral("\r\n\r\nSELECT 1 FROM T;\r\n\r\n  SELECT 2\r\n  FROM T\r\n");
    expectStatements(fb::splitScript(script), {
                                                  {ScriptStatement::Sql, "SELECT 1 FROM T", 3},
                                                  {ScriptStatement::Sql, "SELECT 2\r\n  FROM T", 5},
                                              });
}

// Terminators with only blank space or comments between them must not produce empty statements.
TEST(SplitScript, NothingButCommentsAndTerminators) {
    EXPECT_TRUE(fb::splitScript(QString()).isEmpty());
    EXPECT_TRUE(fb::splitScript(QStringLiteral(" ;\n;; -- x;\n/* y; */ ;\n")).isEmpty());
}

} // namespace
