/*
 * Runs whole SQL scripts through fb::ScriptRunner, each test on its own embedded database, and
 * then queries the tables to see what was kept. The runner works on the caller's fb::Transaction,
 * which the first two tests expect to be inactive after run(). The same transaction object then
 * serves the verifying statement.
 */
#include "support/testenv.h"

#include "fb/scriptrunner.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <gtest/gtest.h>

using namespace testenv;

namespace {

const char* kScript = R"(
/* objects; a ";" in a comment does not split */
CREATE TABLE ART (ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40));
CREATE SEQUENCE GEN_ART;
INSERT INTO ART VALUES (100, 'uno; con punto y coma');

SET TERM ^ ;
CREATE OR ALTER TRIGGER ART_BI FOR ART BEFORE INSERT AS
BEGIN
  IF (NEW.ID = -1) THEN NEW.ID = NEXT VALUE FOR GEN_ART;
END^
CREATE OR ALTER PROCEDURE CUENTA_ART RETURNS (N INTEGER) AS
DECLARE VARIABLE X VARCHAR(10) = 'a^b;c';
BEGIN
  SELECT COUNT(*) FROM ART INTO :N;
  SUSPEND;
END^
SET TERM ; ^
COMMIT WORK;
INSERT INTO ART VALUES (-1, 'del generador');
INSERT INTO NO_EXISTE VALUES (1);
INSERT INTO ART VALUES (3, 'después del error');
)";

TEST(ScriptRunner, RunsStatementByStatementAndReportsFailures) {
    TempDir dir;
    fb::Database db;
    db.setParams(embedded(createEmptyDatabase(dir)));
    db.connect();
    fb::Transaction tr(db);
    fb::ScriptRunner runner(tr);
    runner.setContinueOnError(true);
    QList<int> failedLines;
    runner.setErrorHandler([&](const fb::ScriptStatement& s, const fb::Error& e) {
        failedLines << s.line;
        EXPECT_TRUE(e.text().contains(QStringLiteral("NO_EXISTE")));
    });
    const auto r = runner.run(QString::fromUtf8(kScript));
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(failedLines, QList<int>{21});
    EXPECT_FALSE(tr.active());

    fb::Statement q(db, &tr);
    q.execSql(QStringLiteral("select N from CUENTA_ART"));
    ASSERT_TRUE(q.next());
    // Three rows: 100, the one the trigger numbers in place of -1, and 3, which proves the script
    // went on past the failure.
    EXPECT_EQ(q.field(0).asInt(), 3);
    q.execSql(QStringLiteral("select NOMBRE from ART where ID = 100"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asString(), QStringLiteral("uno; con punto y coma"));
}

TEST(ScriptRunner, StopsAndRollsBackWithoutContinueOnError) {
    TempDir dir;
    fb::Database db;
    db.setParams(embedded(createEmptyDatabase(dir)));
    db.connect();
    fb::Transaction tr(db);
    {
        // Runs as a script of its own, so the table outlives the rollback of the failing one.
        fb::ScriptRunner setup(tr);
        setup.run(QStringLiteral("CREATE TABLE A (X INTEGER);"));
    }
    fb::ScriptRunner runner(tr);
    EXPECT_THROW(runner.run(QStringLiteral("INSERT INTO A VALUES (1); INSERT INTO B VALUES (2); INSERT INTO A VALUES (3);")),
                 fb::Error);
    EXPECT_FALSE(tr.active());
    fb::Statement q(db, &tr);
    q.execSql(QStringLiteral("select count(*) from A"));
    ASSERT_TRUE(q.next());
    // Committing the work done before the error would give 1, and carrying on past it would give
    // 2.
    EXPECT_EQ(q.field(0).asInt(), 0);
}

// Whether DDL sees objects made earlier in the same, uncommitted transaction:
// the runner commits after each DDL statement so scripts never depend on it.
TEST(ScriptRunner, LaterStatementsSeeEarlierDdlOfTheSameScript) {
    TempDir dir;
    fb::Database db;
    db.setParams(embedded(createEmptyDatabase(dir)));
    db.connect();
    fb::Transaction tr(db);
    fb::ScriptRunner runner(tr);
    // The order matters: ALTER needs the table, the index and the insert need column Y, and the
    // grant needs the view.
    const auto r = runner.run(QStringLiteral(
        "CREATE TABLE A (X INTEGER NOT NULL);\n"
        "ALTER TABLE A ADD Y VARCHAR(5);\n"
        "CREATE INDEX A_Y ON A (Y);\n"
        "INSERT INTO A (X, Y) VALUES (1, 'z');\n"
        "CREATE VIEW V_A AS SELECT X, Y FROM A;\n"
        "GRANT SELECT ON V_A TO PUBLIC;\n"));
    EXPECT_EQ(r.failed, 0);
    fb::Statement q(db, &tr);
    q.execSql(QStringLiteral("select Y from V_A"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asString(), QStringLiteral("z"));
}

} // namespace
