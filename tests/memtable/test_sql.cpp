/*
 * Runs SQL text against in-memory tables and checks both directions: selects must see the table's
 * present rows, and insert, update and delete must change the table itself. A single table is
 * queried through its own query method under the name tabla, while a separate Sql engine joins
 * several tables under names given to them. Results are read by row and column with the types of
 * the fields, and money is compared exactly, down to the fourth decimal.
 */
#include "memtable/sql.h"
#include "memtable/table.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace mt;

namespace {

// lines of a document, as the editors keep them
void lines(Table& t) {
    // The tests address fields by their position in this list, such as 4 for Cantidad and 5 for
    // Precio, so a field added in the middle would shift them.
    t.setFields({{QStringLiteral("ID"), Type::Integer},
                 {QStringLiteral("ID_Articulo"), Type::Integer},
                 {QStringLiteral("Clave"), Type::Text, 20},
                 {QStringLiteral("Nombre"), Type::Text, 200},
                 {QStringLiteral("Cantidad"), Type::Double},
                 {QStringLiteral("Precio"), Type::Money},
                 {QStringLiteral("Fecha"), Type::Date},
                 {QStringLiteral("Surtido"), Type::Bool},
                 {QStringLiteral("id_det_fte"), Type::Integer}});
}

// The date and Surtido follow from the id: the day is id % 28 + 1, so id 3 falls on 4 January, and
// even ids are true. An fte of 0 is stored as NULL. The price must be readable as money, since the
// parsed result is dereferenced directly.
void line(Table& t, int id, int art, const QString& clave, double cant, const char* precio, int fte = 0) {
    t.append({id, art, clave, QStringLiteral("Artículo %1").arg(art), cant,
              QVariant::fromValue(*Currency::fromString(QString::fromLatin1(precio))),
              QDate(2026, 1, id % 28 + 1), id % 2 == 0, fte ? QVariant(fte) : QVariant()});
}

} // namespace

TEST(MemTableSql, TotalsOverTablaAreExact) {
    Table t;
    lines(t);
    Result empty = t.query(QStringLiteral("select sum(cantidad), count(*) from tabla"));
    ASSERT_EQ(empty.rowCount(), 1);
    EXPECT_TRUE(empty.isNull(0, 0)); // no lines: NULL sum, as the labels must handle
    // Unlike the sum, a count over no rows is 0 and not NULL.
    EXPECT_EQ(empty.int64(0, 1), 0);

    // 0.1 ten thousand times: a double would drift, the raw money sum does not
    {
        UpdateGuard g(t);
        for (int i = 1; i <= 10000; ++i)
            line(t, i, i % 7, QStringLiteral("K%1").arg(i % 7), 0.5, "0.1");
    }
    Result r = t.query(QStringLiteral("select sum(Precio), count(*), sum(cantidad) from Tabla"));
    EXPECT_EQ(r.money(0, 0), Currency::fromUnits(1000));
    EXPECT_EQ(r.int64(0, 1), 10000);
    // 0.5 has an exact binary form, so this total in doubles picks up no rounding error.
    EXPECT_DOUBLE_EQ(r.real(0, 2), 5000.0);
    // A select reports no changed rows.
    EXPECT_EQ(r.rowsAffected(), 0);
}

TEST(MemTableSql, GroupsAndParametersAndTypedColumns) {
    Table t;
    lines(t);
    line(t, 1, 10, QStringLiteral("A-1"), 2, "10.50");
    line(t, 2, 10, QStringLiteral("A-1"), 3, "10.50");
    line(t, 3, 20, QStringLiteral("B-1"), 1, "99.9999");
    line(t, 4, 10, QStringLiteral("A-2"), 1, "10.50");
    // Mixed case and uneven spacing must not matter. Three groups come out: 10 with A-1 (2 + 3 =
    // 5), 10 with A-2, and 20 with B-1.
    Result g = t.query(QStringLiteral("SELECT  distinct ID_Articulo, Clave ,sum(Cantidad) FROM Tabla  "
                                      "GROUP BY ID_Articulo,Clave order by 1, 2"));
    ASSERT_EQ(g.rowCount(), 3);
    ASSERT_EQ(g.columnCount(), 3);
    EXPECT_EQ(g.value(0, 0), QVariant(10));
    EXPECT_EQ(g.text(0, 1), QStringLiteral("A-1"));
    EXPECT_DOUBLE_EQ(g.real(0, 2), 5.0);
    EXPECT_EQ(g.text(2, 1), QStringLiteral("B-1"));
    EXPECT_EQ(g.column(u"clave"), 1);

    // fields come back with their types; parameters are bound by position or by name
    Result row = t.query(
        QStringLiteral("select precio, fecha, surtido, nombre, id_det_fte from tabla where id = ?"), {3});
    // Id 3 gives 4 January and, being odd, Surtido false; no fte was passed for it, so the last
    // cell is NULL.
    ASSERT_EQ(row.rowCount(), 1);
    EXPECT_EQ(row.value(0, 0).value<Currency>(), *Currency::fromString(u"99.9999"));
    EXPECT_EQ(row.value(0, u"fecha"), QVariant(QDate(2026, 1, 4)));
    EXPECT_EQ(row.value(0, 2), QVariant(false));
    EXPECT_EQ(row.value(0, 3), QVariant(QStringLiteral("Artículo 20")));
    EXPECT_TRUE(row.isNull(0, 4));

    struct Case {
        QString sql;
        QVariantMap params;
        qint64 count;
    };
    // The dates run from 2 to 5 January, so two lie on or after the 4th. 10.5 equals the stored
    // 10.50 of three lines, and ids 2 and 4 have Surtido true. The upper-case search works only if
    // upper also converts the accented í.
    const Case cases[] = {
        {QStringLiteral("select count(*) from tabla where clave = :clave"),
         {{QStringLiteral("clave"), QStringLiteral("A-1")}},
         2},
        {QStringLiteral("select count(*) from tabla where fecha >= :desde"),
         {{QStringLiteral("desde"), QDate(2026, 1, 4)}},
         2},
        {QStringLiteral("select count(*) from tabla where precio = :p"),
         {{QStringLiteral("p"), QVariant::fromValue(*Currency::fromString(u"10.5"))}},
         3},
        {QStringLiteral("select count(*) from tabla where surtido = :s"), {{QStringLiteral("s"), true}}, 2},
        {QStringLiteral("select count(*) from tabla where upper(nombre) = :n"),
         {{QStringLiteral("n"), QStringLiteral("ARTÍCULO 10")}},
         3},
        // a value that looks like SQL stays a value
        {QStringLiteral("select count(*) from tabla where clave = :c"),
         {{QStringLiteral("c"), QStringLiteral("x'; delete from tabla; --")}},
         0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.query(c.sql, c.params).int64(0, 0), c.count) << c.sql.toStdString();
    // All four lines are still there, so the delete inside the text parameter was not run.
    EXPECT_EQ(t.rowCount(), 4);

    // A parameter without a value is an error and is not quietly taken as NULL, whether it is
    // bound by position or by name.
    EXPECT_THROW(t.query(QStringLiteral("select * from tabla where id = ?")), Error); // no value
    EXPECT_THROW(t.query(QStringLiteral("select * from tabla where id = :id"), QVariantMap{}), Error);
    try {
        t.query(QStringLiteral("select nada from tabla"));
        FAIL() << "no error";
    } catch (const Error& e) {
        // The message must mention the unknown column, so that the mistake can be found in a long
        // statement.
        EXPECT_TRUE(e.text().contains(QStringLiteral("nada"))) << e.text().toStdString();
    }
}

// Each change is followed by a new query, which must not answer from an earlier state. The sums
// run 1 + 2 = 3, then 5 + 2 = 7 after the edit, then 5 + 0.0001 once a line is removed and another
// added.
TEST(MemTableSql, SqlSeesEveryChangeOfTheTable) {
    Table t;
    lines(t);
    const auto count = [&t] { return t.query(QStringLiteral("select count(*), sum(precio) from tabla")); };
    line(t, 1, 10, QStringLiteral("A"), 1, "1");
    line(t, 2, 10, QStringLiteral("B"), 1, "2");
    EXPECT_EQ(count().money(0, 1), Currency::fromUnits(3));
    t.set(0, 5, Currency::fromUnits(5)); // edit
    EXPECT_EQ(count().money(0, 1), Currency::fromUnits(7));
    t.remove(1); // delete
    line(t, 3, 10, QStringLiteral("C"), 1, "0.0001");
    EXPECT_EQ(count().int64(0, 0), 2);
    EXPECT_EQ(count().money(0, 1), *Currency::fromString(u"5.0001"));
    t.clear();
    EXPECT_EQ(count().int64(0, 0), 0);
    line(t, 4, 10, QStringLiteral("D"), 1, "4");
    EXPECT_EQ(count().money(0, 1), Currency::fromUnits(4));
    t.addField({QStringLiteral("Extra"), Type::Text}); // a new field shows in SQL
    t.set(0, t.fieldIndex(u"Extra"), QStringLiteral("x"));
    EXPECT_EQ(t.query(QStringLiteral("select extra from tabla")).text(0, 0), QStringLiteral("x"));
    // Replacing the whole field list must also replace the columns SQL sees, so select * now gives
    // just one.
    t.setFields({{QStringLiteral("solo"), Type::Integer}});
    t.append({1});
    EXPECT_EQ(t.query(QStringLiteral("select * from tabla")).columnCount(), 1);
}

TEST(MemTableSql, WritingStatementsChangeTheTable) {
    Table t;
    lines(t);
    line(t, 1, 10, QStringLiteral("A"), 1, "1", 100);
    line(t, 2, 11, QStringLiteral("B"), 2, "2", 200);
    line(t, 3, 12, QStringLiteral("C"), 3, "3", 100);
    line(t, 4, 13, QStringLiteral("D"), 4, "4");
    const RowId keep = t.rowId(1);
    QSignalSpy removed(&t, &Table::rowsRemoved);

    Result d = t.query(QStringLiteral("Delete from tabla where id_det_fte = ?"), {100});
    EXPECT_EQ(d.rowsAffected(), 2);
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(removed.count(), 2); // a grid over the table follows
    EXPECT_EQ(t.integer(0, 0), 2);
    EXPECT_EQ(t.rowId(0), keep);

    Result u =
        t.query(QStringLiteral("update tabla set cantidad = cantidad * 2, precio = precio + :p, "
                               "nombre = upper(nombre) where id = :id"),
                QVariantMap{{QStringLiteral("p"), QVariant::fromValue(*Currency::fromString(u"0.0001"))},
                            {QStringLiteral("id"), 2}});
    EXPECT_EQ(u.rowsAffected(), 1);
    EXPECT_DOUBLE_EQ(t.real(0, 4), 4.0);
    EXPECT_EQ(t.money(0, 5), *Currency::fromString(u"2.0001"));
    EXPECT_EQ(t.text(0, 3), QStringLiteral("ARTÍCULO 11"));

    t.query(QStringLiteral("insert into tabla (id, clave, precio, fecha) values (?, ?, ?, ?)"),
            {9, QStringLiteral("N"), QVariant::fromValue(Currency::fromUnits(9)), QDate(2026, 3, 1)});
    // The new line goes to the end. Cantidad is not named in the insert and so is NULL.
    ASSERT_EQ(t.rowCount(), 3);
    EXPECT_EQ(t.integer(2, 0), 9);
    EXPECT_EQ(t.money(2, 5), Currency::fromUnits(9));
    EXPECT_EQ(t.date(2, 6), QDate(2026, 3, 1));
    EXPECT_TRUE(t.isNull(2, 4));
    // ids stay unique, and the next statement sees the table as it is
    EXPECT_NE(t.rowId(2), t.rowId(0));
    EXPECT_NE(t.rowId(2), t.rowId(1));
    t.remove(0);
    EXPECT_EQ(
        t.query(QStringLiteral("select group_concat(id) from (select id from tabla order by id)")).text(0, 0),
        QStringLiteral("4,9"));

    // a statement that fails changes nothing
    EXPECT_THROW(t.query(QStringLiteral("update tabla set id = 1/0 + nada")), Error);
    // The unknown name nada makes the whole update fail, and both lines remain.
    EXPECT_EQ(t.rowCount(), 2);

    EXPECT_EQ(t.query(QStringLiteral("delete from tabla")).rowsAffected(), 2); // no WHERE: every row
    EXPECT_EQ(t.rowCount(), 0);
}

TEST(MemTableSql, AnEngineJoinsTablesUnderTheirNames) {
    Table docs, det;
    docs.setFields({{QStringLiteral("Liga_id"), Type::Integer}, {QStringLiteral("Folio"), Type::Text}});
    det.setFields({{QStringLiteral("id_docto"), Type::Integer}, {QStringLiteral("unidades"), Type::Double}});
    docs.append({1, QStringLiteral("A-1")});
    docs.append({2, QStringLiteral("A-2")});
    det.append({1, 2.0});
    det.append({1, 3.0});
    det.append({2, 7.0});
    Sql sql;
    sql.addTable(docs, QStringLiteral("Tabla"));
    sql.addTable(det, QStringLiteral("seriesdetalle"));
    // Table names match without regard to case. Folio A-1 joins two detail rows, 2 + 3 = 5, and
    // A-2 joins one of 7.
    Result r = sql.query(QStringLiteral("select t.folio, sum(s.unidades) from tabla t join seriesdetalle s "
                                        "on s.id_docto = t.liga_id group by t.folio order by t.folio"));
    ASSERT_EQ(r.rowCount(), 2);
    EXPECT_EQ(r.text(1, 0), QStringLiteral("A-2"));
    EXPECT_DOUBLE_EQ(r.real(0, 1), 5.0);
    // The delete reaches the table registered under that name, taking both rows of document 1 out
    // of det and leaving docs whole.
    sql.query(QStringLiteral("delete from seriesdetalle where id_docto = ?"), {1});
    EXPECT_EQ(det.rowCount(), 1);
    EXPECT_EQ(docs.rowCount(), 2);

    // a table gone from under the engine leaves its name
    {
        auto temp = std::make_unique<Table>();
        temp->setFields({{QStringLiteral("x"), Type::Integer}});
        sql.addTable(*temp, QStringLiteral("temporal"));
        EXPECT_EQ(sql.query(QStringLiteral("select count(*) from temporal")).int64(0, 0), 0);
    }
    // The table was destroyed at the end of the block without being removed from the engine first.
    // Its name must then be unknown, as a query would otherwise reach a dead object.
    EXPECT_THROW(sql.query(QStringLiteral("select count(*) from temporal")), Error);
    // Here det itself lives on; only its name is taken out of the engine.
    sql.removeTable(QStringLiteral("seriesdetalle"));
    EXPECT_THROW(sql.query(QStringLiteral("select count(*) from seriesdetalle")), Error);
}
