/*
 * Checks how named parameters such as :id are found in SQL text and replaced by a number. Both
 * tests run a table of cases: one compares the SQL after rpt::ParseSQL has filled it in, the other
 * the list that rpt::nombresParametros draws from it. The two functions are held to the same
 * reading of a name: case does not count, and quoted text, quoted names and comments are skipped.
 */
#include "report/parametros.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseSQL, ReemplazaSoloTokensCompletos) {
    struct Caso {
        const char* sql;
        QStringList nombres;
        // One value serves all the names, so :id and :docto both become 12 in the same statement.
        qint64 id;
        const char* esperado;
    };
    // With the short name first, a plain text replacement of :id would leave 42_docto where
    // :id_docto stood.
    const QStringList ambos{QStringLiteral("id"), QStringLiteral("id_docto")};
    // A negative value goes in parentheses because --5 would start an SQL comment.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the id must stay an integer
    // throughout. An unclosed quote runs to the end of the text, which leaves its :id alone.
    const Caso casos[] = {
        // both names get the id and neither spoils the other, in either order
        {"WHERE A = :id AND B = :id_docto", ambos, 42, "WHERE A = 42 AND B = 42"},
        {"WHERE B = :id_docto AND A = :id",
         {QStringLiteral("id_docto"), QStringLiteral("id")},
         42,
         "WHERE B = 42 AND A = 42"},
        {"WHERE A = :id AND B = :id_docto", {QStringLiteral("id")}, 7, "WHERE A = 7 AND B = :id_docto"},
        {"WHERE X = :id1 OR Y = :idx OR Z = :id$x",
         {QStringLiteral("id")},
         7,
         "WHERE X = :id1 OR Y = :idx OR Z = :id$x"},
        {"WHERE A = :ID OR A = :Id", {QStringLiteral("id")}, 3, "WHERE A = 3 OR A = 3"},
        {"WHERE A=:id)", {QStringLiteral("id")}, 3, "WHERE A=3)"},
        {"SELECT :id, :docto FROM T WHERE Z = :id",
         {QStringLiteral("id"), QStringLiteral("docto")},
         12,
         "SELECT 12, 12 FROM T WHERE Z = 12"},
        // quoted text, quoted names and comments are not parameters
        {"WHERE H = '12:id' AND A = :id", {QStringLiteral("id")}, 5, "WHERE H = '12:id' AND A = 5"},
        {"WHERE H = 'it''s :id' AND A = :id", {QStringLiteral("id")}, 5, "WHERE H = 'it''s :id' AND A = 5"},
        {"SELECT \":id\" FROM T WHERE A = :id",
         {QStringLiteral("id")},
         5,
         "SELECT \":id\" FROM T WHERE A = 5"},
        {"SELECT 1 -- :id\nFROM T WHERE A = :id",
         {QStringLiteral("id")},
         5,
         "SELECT 1 -- :id\nFROM T WHERE A = 5"},
        {"SELECT /* :id */ A FROM T WHERE A = :id",
         {QStringLiteral("id")},
         5,
         "SELECT /* :id */ A FROM T WHERE A = 5"},
        {"WHERE A = 'open :id", {QStringLiteral("id")}, 5, "WHERE A = 'open :id"},
        // values
        {"WHERE A = :id", {QStringLiteral("id")}, 0, "WHERE A = 0"},
        {"WHERE A = -:id", {QStringLiteral("id")}, -5, "WHERE A = -(-5)"},
        {"WHERE A = :id", {QStringLiteral("id")}, 9007199254740993, "WHERE A = 9007199254740993"},
        {"WHERE A = :id", {}, 5, "WHERE A = :id"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(rpt::ParseSQL(QString::fromUtf8(c.sql), c.nombres, c.id).toStdString(),
                  std::string(c.esperado))
            << c.sql;
}

TEST(ParseSQL, NombresEnOrdenYSinRepetir) {
    struct Caso {
        const char* sql;
        QStringList esperado;
    };
    // The first case gives two names, not three, because :ID repeats id. A colon followed by a
    // space starts no name.
    const Caso casos[] = {
        {"SELECT * FROM T WHERE A = :id AND B = :id_docto OR C = :ID",
         {QStringLiteral("id"), QStringLiteral("id_docto")}},
        {"SELECT ':no', \":no\" /* :no */ FROM T -- :no", {}},
        {"WHERE A = :_x9 AND B = :rdb$y", {QStringLiteral("_x9"), QStringLiteral("rdb$y")}},
        {"SELECT CAST(A AS TIME), '12:30' FROM T WHERE B = : nada", {}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(rpt::nombresParametros(QString::fromUtf8(c.sql)), c.esperado) << c.sql;
}

} // namespace
