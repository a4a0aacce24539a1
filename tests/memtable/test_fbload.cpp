/*
 * Checks that appendRows copies the rows of a Firebird select into an in-memory table, pairing
 * columns with fields by name. A fresh embedded database gets 100 rows computed from their number,
 * so an expected cell can be worked out from its row. Creating, inserting and selecting use
 * separate transactions, and the cells are read from the table after the last commit.
 */
#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "memtable/fbload.h"
#include "memtable/table.h"
#include "support/testenv.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace mt;

// Rows of a real select, with the ERP's single-byte text, fixed-point money and NULLs.
TEST(MemTableLoad, AppendsTheRowsOfASelectByColumnName) {
    testenv::TempDir dir;
    const QString file = testenv::createEmptyDatabase(dir);
    fb::Database db;
    db.setParams(testenv::embedded(file));
    db.connect();
    {
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.execSql(QStringLiteral("create table ARTS (ARTICULO_ID integer, NOMBRE varchar(100) character set "
                                 "ISO8859_1, PRECIO numeric(18,4), ALTA date, MOVIDO timestamp, "
                                 "ES_ALMACENABLE char(1), SOBRA integer)"));
        // Firebird lets later statements use the new table only once the transaction that created
        // it has committed.
        tr.commit();
    }
    {
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.setSql(QStringLiteral("insert into ARTS values (:id, :nombre, :precio, :alta, :movido, :alm, 0)"));
        for (int i = 1; i <= 100; ++i) {
            q.setParam(QStringLiteral("id"), qint64(i));
            // Row 7 gets a NULL name. The curly quotes lie outside ISO 8859-1 proper, yet must
            // come back unchanged below.
            q.setParam(QStringLiteral("nombre"), i == 7
                                                     ? fb::ParamValue(std::monostate{})
                                                     : fb::ParamValue(QStringLiteral("Piñón ‘%1’ €").arg(i)));
            q.setParam(QStringLiteral("precio"), Currency::fromRaw(qint64(i) * 12345679));
            q.setParam(QStringLiteral("alta"), QDate(2026, 1, 1).addDays(i));
            q.setParam(QStringLiteral("movido"),
                       QDateTime(QDate(2026, 1, 1), QTime(10, 0, 0, 500)).addSecs(i));
            q.setParam(QStringLiteral("alm"), QString(i % 2 ? QStringLiteral("S") : QStringLiteral("N")));
            q.exec();
        }
        tr.commit();
    }

    // Names may differ from the select in case, and neither side covers the other: SOBRA has no
    // field here, and SOLO_AQUI has no column there and stays NULL.
    Table t({{QStringLiteral("Articulo_Id"), Type::Integer},
             {QStringLiteral("NOMBRE"), Type::Text, 10},
             {QStringLiteral("PRECIO"), Type::Money},
             {QStringLiteral("ALTA"), Type::Date},
             {QStringLiteral("MOVIDO"), Type::DateTime},
             {QStringLiteral("ES_ALMACENABLE"), Type::Bool},
             {QStringLiteral("SOLO_AQUI"), Type::Text}});
    QSignalSpy reset(&t, &Table::viewReset);
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setSql(QStringLiteral("select * from ARTS order by ARTICULO_ID"));
    q.exec();
    std::vector<int> progress;
    EXPECT_EQ(appendRows(
                  t, q, [&](int n) { progress.push_back(n); }, 35),
              100);
    tr.commit();

    ASSERT_EQ(t.rowCount(), 100);
    EXPECT_EQ(reset.count(), 1);
    // Progress comes after each full 35 rows, with no last call at 100.
    EXPECT_EQ(progress, (std::vector<int>{35, 70}));
    EXPECT_EQ(t.integer(41, 0), 42);
    // The full text has 11 characters, so the limit of 10 drops just the euro sign; row 100 also
    // loses the closing quote and the space.
    EXPECT_EQ(t.text(0, 1), QStringLiteral("Piñón ‘1’ ")); // cut to the field's size
    EXPECT_EQ(t.text(99, 1), QStringLiteral("Piñón ‘100"));
    EXPECT_TRUE(t.isNull(6, 1));
    EXPECT_EQ(t.money(99, 2), Currency::fromRaw(1234567900));
    EXPECT_EQ(t.date(0, 3), QDate(2026, 1, 2));
    EXPECT_EQ(t.dateTime(0, 4), QDateTime(QDate(2026, 1, 1), QTime(10, 0, 1, 500)));
    EXPECT_TRUE(t.boolean(0, 5));
    EXPECT_FALSE(t.boolean(1, 5));
    EXPECT_TRUE(t.isNull(0, 6)); // no such column in the select
    // 1 to 100 add up to 5050, and the raw total of 62,345,678,950 needs more than 32 bits, hence
    // the LL.
    EXPECT_EQ(t.query(QStringLiteral("select sum(precio) from tabla")).money(0, 0),
              Currency::fromRaw(12345679LL * 5050));
}
