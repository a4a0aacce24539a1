/*
 * Table-driven checks of fb::parseNamedParams, which turns :name markers into ? and lists their
 * names in order of appearance. Each case goes through check(), which compares both the rewritten
 * SQL and the names. No database is involved, so a case may be a mere fragment of SQL.
 */
#include "fb/sqlparams.h"

#include <gtest/gtest.h>

namespace {

// names has one upper-case entry per parameter, repeats included: :a, :Bee, :Id, :a give A, BEE,
// ID, A. A ? already present in the SQL counts as a parameter with an empty name.
struct Case {
    const char* sql;
    const char* expected;
    std::vector<const char*> names;
};

void check(const Case& c) {
    const fb::ParsedSql parsed = fb::parseNamedParams(QString::fromUtf8(c.sql));
    EXPECT_EQ(parsed.sql.toStdString(), std::string(c.expected)) << c.sql;
    std::vector<std::string> names;
    for (const QString& n : parsed.names)
        names.push_back(n.toStdString());
    EXPECT_EQ(names, std::vector<std::string>(c.names.begin(), c.names.end())) << c.sql;
}

// The last row shows that a colon before ñ stays plain text, while $, digits and _ are accepted
// within a name.
TEST(ParseNamedParams, ReplacesNamesInOrder) {
    const Case cases[] = {
        {"SELECT * FROM ARTICULOS WHERE ARTICULO_ID = :id",
         "SELECT * FROM ARTICULOS WHERE ARTICULO_ID = ?",
         {"ID"}},
        {"UPDATE T SET A=:a, B = :Bee WHERE ID=:Id AND X = :a",
         "UPDATE T SET A=?, B = ? WHERE ID=? AND X = ?",
         {"A", "BEE", "ID", "A"}},
        {"EXECUTE PROCEDURE P(:uno,:dos)", "EXECUTE PROCEDURE P(?,?)", {"UNO", "DOS"}},
        {"SELECT F(:x)||:y FROM T", "SELECT F(?)||? FROM T", {"X", "Y"}},
        {"INSERT INTO T VALUES (:rdb$x, :campo_2, :_k9$)",
         "INSERT INTO T VALUES (?, ?, ?)",
         {"RDB$X", "CAMPO_2", "_K9$"}},
        {"WHERE A = :p1\nAND B = :p1", "WHERE A = ?\nAND B = ?", {"P1", "P1"}},
        {"SELECT :ñ FROM T", "SELECT :ñ FROM T", {}},
    };
    for (const auto& c : cases)
        check(c);
}

// A doubled quote does not end its literal, and an unclosed one runs to the end of the text,
// hiding :no.
TEST(ParseNamedParams, LeavesQuotesAndCommentsAlone) {
    const Case cases[] = {
        {"SELECT * FROM T WHERE HORA = '12:30' AND X = :x",
         "SELECT * FROM T WHERE HORA = '12:30' AND X = ?",
         {"X"}},
        {"SELECT \"A:B\" FROM T WHERE C = :c", "SELECT \"A:B\" FROM T WHERE C = ?", {"C"}},
        {"SELECT 'it''s :no' || :yes FROM T", "SELECT 'it''s :no' || ? FROM T", {"YES"}},
        {"SELECT \"Q\"\":no\" FROM T WHERE :yes = 1", "SELECT \"Q\"\":no\" FROM T WHERE ? = 1", {"YES"}},
        {"SELECT 1 -- :no here\nFROM T WHERE A = :a", "SELECT 1 -- :no here\nFROM T WHERE A = ?", {"A"}},
        {"SELECT /* :no, 'x */ :a FROM T", "SELECT /* :no, 'x */ ? FROM T", {"A"}},
        {"SELECT '--' || :a, '/*' || :b FROM T", "SELECT '--' || ?, '/*' || ? FROM T", {"A", "B"}},
        {"SELECT 1 FROM T -- :trailing", "SELECT 1 FROM T -- :trailing", {}},
        {"SELECT 'open :no", "SELECT 'open :no", {}},
    };
    for (const auto& c : cases)
        check(c);
}

// A colon before a digit, a space or the end of the text is left alone, so :a: becomes ?: with the
// single name A.
TEST(ParseNamedParams, PlainMarksAndBareColons) {
    const Case cases[] = {
        {"SELECT * FROM T WHERE A = ? AND B = :b AND C = ?",
         "SELECT * FROM T WHERE A = ? AND B = ? AND C = ?",
         {"", "B", ""}},
        {"SELECT '?' FROM T WHERE A = ?", "SELECT '?' FROM T WHERE A = ?", {""}},
        {"SELECT A[1:2], B FROM T WHERE X = : y", "SELECT A[1:2], B FROM T WHERE X = : y", {}},
        {"SELECT :1 FROM T WHERE A = :a:", "SELECT :1 FROM T WHERE A = ?:", {"A"}},
        {":", ":", {}},
        {"", "", {}},
    };
    for (const auto& c : cases)
        check(c);
}

} // namespace
