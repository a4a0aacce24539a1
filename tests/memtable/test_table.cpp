/*
 * Exercises the in-memory table from storing typed values to keeping a filtered and sorted view of
 * its rows. Every test builds its own table, so no state passes between them. Two kinds of number
 * run through the checks: a row number, which says where a row is stored, and a view position,
 * which says where it is shown under the current filter and order. The helpers above the tests set
 * up a small article list and turn the view back into ids. The later tests replay random changes
 * against a plain recomputation, and run timestamps under several local time zones.
 */
#include "memtable/table.h"

#include "fb/statement.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>

using namespace mt;

namespace {

// The tests address these columns by number: 0 ID, 1 CLAVE, 2 NOMBRE, 3 PRECIO. Changing their
// order here would make those numbers point at other fields.
void articles(Table& t) {
    t.setFields({{QStringLiteral("ID"), Type::Integer},
                 {QStringLiteral("CLAVE"), Type::Text, 20},
                 {QStringLiteral("NOMBRE"), Type::Text, 100},
                 {QStringLiteral("PRECIO"), Type::Money}});
}

// Gives three values for four fields, so PRECIO is left without one.
void add(Table& t, int id, const QString& clave, const QString& nombre) {
    t.append({id, clave, nombre});
}

// Goes by view position and maps each to its row number before reading, so the result reflects
// filter and order together. It reads field 0 and therefore needs an integer id there.
std::vector<int> visibleIds(const Table& t) {
    std::vector<int> ids;
    for (int p = 0; p < t.visibleCount(); ++p)
        ids.push_back(t.integer(t.visibleRow(p), 0));
    return ids;
}

} // namespace

TEST(MemTable, EveryTypeReadsBackWhatWasStored) {
    Table t({{QStringLiteral("i"), Type::Integer},
             {QStringLiteral("i64"), Type::Int64},
             {QStringLiteral("d"), Type::Double},
             {QStringLiteral("m"), Type::Money},
             {QStringLiteral("q"), Type::Decimal, 0, 5},
             {QStringLiteral("s"), Type::Text},
             {QStringLiteral("f"), Type::Date},
             {QStringLiteral("fh"), Type::DateTime},
             {QStringLiteral("b"), Type::Bool},
             {QStringLiteral("raw"), Type::Bytes}});
    // The raw value is 9223372036854775807 at four decimals, the top of a signed 64-bit integer. A
    // detour through a double would not bring it back exactly.
    const Currency big = *Currency::fromString(u"922337203685477.5807"); // the largest raw value
    const QDateTime when(QDate(2026, 1, 31), QTime(23, 59, 58, 999));
    const QString text = QStringLiteral("Ñandú € ‚ƒ„ 日本 😀 “x”");
    // The length is given because the first byte is zero; without it the array would end before it
    // began.
    const QByteArray bytes("\x00\xff\x80 z", 5);

    const int r = t.append();
    // Written as a subtraction because 2147483648 does not fit an int: negating that literal would
    // give a wider type, and another overload could be taken.
    t.set(r, 0, -2147483647 - 1);
    t.set(r, 1, qint64(9007199254740993)); // not representable as a double
    t.set(r, 2, 0.1);
    t.set(r, 3, big);
    t.set(r, 4, fb::Decimal{-123456789, 5});
    t.set(r, 5, text);
    // A date long before 1970 must still count as a stored value; the null check over all the
    // fields below covers it.
    t.set(r, 6, QDate(1899, 12, 30));
    t.set(r, 7, when);
    t.set(r, 8, true);
    t.set(r, 9, bytes);

    EXPECT_EQ(t.integer(r, 0), -2147483647 - 1);
    EXPECT_EQ(t.int64(r, 1), qint64(9007199254740993));
    EXPECT_EQ(t.real(r, 2), 0.1);
    EXPECT_EQ(t.money(r, 3), big);
    EXPECT_EQ(t.value(r, 3).value<Currency>(), big);
    EXPECT_EQ(t.decimal(r, 4), (fb::Decimal{-123456789, 5}));
    EXPECT_EQ(t.text(r, 4), QStringLiteral("-1234.56789"));
    EXPECT_EQ(t.text(r, 5), text);
    EXPECT_EQ(t.upper(r, 5), text.toUpper());
    EXPECT_EQ(t.date(r, 6), QDate(1899, 12, 30));
    EXPECT_EQ(t.dateTime(r, 7), when);
    EXPECT_TRUE(t.boolean(r, 8));
    EXPECT_EQ(t.bytes(r, 9), bytes);
    for (int f = 0; f < t.fieldCount(); ++f)
        EXPECT_FALSE(t.isNull(r, f)) << f;

    // NULL in every type, and back
    const int n = t.append();
    // A row appended without values starts with NULL in all ten fields, and value() shows that as
    // an invalid QVariant.
    for (int f = 0; f < t.fieldCount(); ++f) {
        EXPECT_TRUE(t.isNull(n, f)) << f;
        EXPECT_FALSE(t.value(n, f).isValid()) << f;
    }
    // The typed getters answer NULL with an empty or zero value, so only isNull() tells a NULL
    // from a stored empty text or a zero.
    EXPECT_EQ(t.text(n, 5), QString());
    EXPECT_EQ(t.money(n, 3), Currency());
    t.set(n, 5, QString()); // an empty text is not NULL
    EXPECT_FALSE(t.isNull(n, 5));
    t.set(n, 6, QDate()); // an empty date is
    EXPECT_TRUE(t.isNull(n, 6));
    t.setNull(r, 3);
    EXPECT_TRUE(t.isNull(r, 3));
}

// setValue() takes a QVariant and converts it to the field's own type; reading it back as text
// shows the value after rounding, trimming or parsing.
TEST(MemTable, ConversionsKeepMoneyExactAndRefuseWhatDoesNotFit) {
    Table t({{QStringLiteral("m"), Type::Money},
             {QStringLiteral("q"), Type::Decimal, 0, 2},
             {QStringLiteral("i"), Type::Integer},
             {QStringLiteral("s"), Type::Text, 5},
             {QStringLiteral("f"), Type::Date},
             {QStringLiteral("b"), Type::Bool}});
    const int r = t.append();
    // Used for both lists below; the refused cases leave asText empty because it is not looked at.
    struct Case {
        int field;
        QVariant in;
        QString asText;
    };
    // Two roundings differ. Text -10.00005 lies halfway between -10.0000 and -10.0001 and goes to
    // the even one, shown without trailing zeros as -10. The decimal 1005 at scale 3 is 1.005, and
    // in a field of two decimals it becomes 1.01. The integer field takes 2.5 up to 3.
    const Case cases[] = {
        {0, QStringLiteral("0.1"), QStringLiteral("0.1")},
        {0, QStringLiteral("-10.00005"), QStringLiteral("-10")}, // fifth decimal: ties to even
        {0, QVariant::fromValue(fb::Decimal{123456, 5}), QStringLiteral("1.2346")},
        {0, 7, QStringLiteral("7")},
        {1, QVariant::fromValue(fb::Decimal{1005, 3}),
         QStringLiteral("1.01")}, // narrowing: half away from zero
        {1, QStringLiteral("2.5"), QStringLiteral("2.5")},
        {2, QStringLiteral(" 42 "), QStringLiteral("42")},
        {2, 2.5, QStringLiteral("3")},
        {3, QStringLiteral("ABCDEFG"), QStringLiteral("ABCDE")}, // the field's size
        {4, QStringLiteral("2026-02-28"), QStringLiteral("28/02/2026")},
        {4, QStringLiteral("01/03/2026"), QStringLiteral("01/03/2026")},
        {5, QStringLiteral("S"), QStringLiteral("True")},
        {5, QStringLiteral("n"), QStringLiteral("False")},
    };
    for (const Case& c : cases) {
        t.setValue(r, c.field, c.in);
        EXPECT_EQ(t.text(r, c.field), c.asText) << c.in.toString().toStdString();
    }

    // Puts a known amount in the money field, so that the check after the refusals can tell
    // whether one of them overwrote it.
    t.set(r, 0, QStringLiteral("1.5"));
    const Case refused[] = {
        {0, 0.5, {}}, // money never through a double
        {0, QStringLiteral("1,5"), {}},
        {2, QStringLiteral("12a"), {}},
        {2, qlonglong(3000000000), {}}, // beyond a 32-bit integer
        {4, QStringLiteral("31/02/2026"), {}},
        {5, QStringLiteral("quizá"), {}},
    };
    for (const Case& c : refused)
        EXPECT_THROW(t.setValue(r, c.field, c.in), Error) << c.in.toString().toStdString();
    EXPECT_EQ(t.money(r, 0), *Currency::fromString(u"1.5")); // a refused value changes nothing

    // a bad value in a row refuses the whole row
    EXPECT_THROW(t.append({QVariant::fromValue(Currency::fromUnits(1)), {}, QStringLiteral("x")}), Error);
    // The value that fails is the third one, after a good amount and an empty value, so those must
    // not leave a half-filled row behind.
    EXPECT_EQ(t.rowCount(), 1);
    EXPECT_THROW(t.append({1, 2, 3, 4, 5, 6, 7}), Error); // more values than fields
    // Row 1 and field 6 are each one past the end: the table holds one row of six fields.
    EXPECT_THROW(t.value(1, 0), Error);
    EXPECT_THROW(t.value(0, 6), Error);
    EXPECT_THROW(t.fieldIndex(u"nada"), Error);
    EXPECT_EQ(t.fieldIndex(u"M"), 0); // names in any case
}

TEST(MemTable, UpdateGivesOneResetForManyRowsAndRowIdsStayPut) {
    Table t;
    articles(t);
    // The spies are connected before the guard opens, so they also count what is emitted on
    // entering it.
    QSignalSpy aboutReset(&t, &Table::viewAboutToBeReset);
    QSignalSpy reset(&t, &Table::viewReset);
    QSignalSpy inserted(&t, &Table::rowsInserted);
    {
        // While the guard lives, the appends send no signal per row; the closing reset comes when
        // it goes out of scope, so the block's braces matter to the counts that follow.
        UpdateGuard g(t);
        for (int i = 0; i < 50000; ++i)
            add(t, i, QStringLiteral("K%1").arg(i), QStringLiteral("Artículo %1").arg(i));
        EXPECT_EQ(aboutReset.count(), 1); // before the first row changed
    }
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    ASSERT_EQ(t.rowCount(), 50000);
    ASSERT_EQ(t.visibleCount(), 50000);
    EXPECT_EQ(t.text(49999, 2), QStringLiteral("Artículo 49999"));

    // An id belongs to the row, while its number shifts: removing row 10 moves row 30000 to 29999,
    // and the id taken before still finds it.
    const RowId id = t.rowId(30000);
    t.remove(10);
    EXPECT_EQ(t.rowCount(), 49999);
    EXPECT_EQ(t.rowOfId(id), 29999);
    EXPECT_EQ(t.integer(29999, 0), 30000);
    // Ids rise by one per append here, so the first row's id plus 10 is the id that row 10 had.
    EXPECT_EQ(t.rowOfId(t.rowId(0) + 10), -1); // the removed row's id is gone

    t.clear();
    EXPECT_EQ(t.rowCount(), 0);
    EXPECT_EQ(t.visibleCount(), 0);
    EXPECT_EQ(t.fieldCount(), 4); // fields stay
}

TEST(MemTable, AutoIncrementNumbersNewRows) {
    // The last member of the first field, true, turns on the automatic numbering.
    Table t({{QStringLiteral("Cons"), Type::Integer, 0, 0, true}, {QStringLiteral("Clave"), Type::Text}});
    t.append();
    // An empty value in the numbered field counts as not given, so this row gets 2.
    t.append({{}, QStringLiteral("b")});
    t.append({10, QStringLiteral("c")}); // an explicit value moves the counter on
    t.append();
    EXPECT_EQ(t.integer(0, 0), 1);
    EXPECT_EQ(t.integer(1, 0), 2);
    EXPECT_EQ(t.integer(2, 0), 10);
    EXPECT_EQ(t.integer(3, 0), 11);
    // Clearing also restarts the counter: the next row is 1 again and not 12.
    t.clear();
    EXPECT_EQ(t.integer(t.append(), 0), 1);
}

TEST(MemTable, FilterShowsAcceptedRowsAndClearingItShowsAll) {
    Table t;
    articles(t);
    add(t, 1, QStringLiteral("T-1"), QStringLiteral("Tornillo 1/2 x 3"));
    add(t, 2, QStringLiteral("T-2"), QStringLiteral("Tornillo 3/4"));
    add(t, 3, QStringLiteral("R-1"), QStringLiteral("Rondana"));
    add(t, 4, QStringLiteral("T-3"), QStringLiteral("1/2 tornillo"));
    QStringList words;
    // The filter holds a reference to the word list, so the list must outlive its use by the
    // table. A row passes when its upper-cased name contains all the words, in any order; with no
    // words, all rows pass.
    t.setFilter([&words](const RowRef& r) {
        for (const QString& w : words)
            if (!r.upper(2).contains(w)) return false;
        return true;
    });
    EXPECT_EQ(t.visibleCount(), 4); // a filter does nothing until the table is filtered
    t.setFiltered(true);
    words = {QStringLiteral("TORN"), QStringLiteral("1/2")};
    // The table cannot see that the captured list changed; without this call the view would still
    // show the result for the empty list.
    t.refilter();
    EXPECT_EQ(visibleIds(t), (std::vector<int>{1, 4}));
    // Takes a row number, not an id: row 1 holds id 2, which is hidden, and row 3 holds id 4, the
    // second one shown.
    EXPECT_EQ(t.visiblePos(1), -1);
    EXPECT_EQ(t.visiblePos(3), 1);

    // changes while filtered: a new row that fails stays hidden, one edited to pass shows
    add(t, 5, QStringLiteral("X"), QStringLiteral("Clavo"));
    EXPECT_EQ(visibleIds(t), (std::vector<int>{1, 4}));
    // Row 4 is the hidden id 5. The edit alone brings it into the view, with no refilter().
    t.set(4, 2, QStringLiteral("Tornillo 1/2 especial"));
    EXPECT_EQ(visibleIds(t), (std::vector<int>{1, 4, 5}));
    t.set(0, 2, QStringLiteral("Taquete"));
    EXPECT_EQ(visibleIds(t), (std::vector<int>{4, 5}));

    // search limits locate (the view) but not find (every row)
    EXPECT_EQ(t.locate(0, 2), -1);
    EXPECT_EQ(t.find(0, 2), 1);

    t.setFiltered(false);
    EXPECT_EQ(visibleIds(t), (std::vector<int>{1, 2, 3, 4, 5}));
    // Filtering switched on with no filter function hides nothing.
    t.setFilter(nullptr);
    t.setFiltered(true);
    EXPECT_EQ(t.visibleCount(), 5);
}

TEST(MemTable, OrdersByFieldsWithNullsFirstAndTiesInInsertionOrder) {
    Table t;
    articles(t);
    add(t, 1, QStringLiteral("b"), QStringLiteral("pera"));
    add(t, 2, QStringLiteral("B"), QStringLiteral("Manzana"));
    add(t, 3, QStringLiteral("a"), QStringLiteral("pera"));
    t.append({4});
    add(t, 5, QStringLiteral("Á"), QStringLiteral("uva"));
    add(t, 6, QStringLiteral("b"), QStringLiteral("Pera"));

    struct Case {
        std::vector<SortKey> keys;
        std::vector<int> ids;
    };
    // A key is field, descending, case-sensitive. For the first case the upper-cased CLAVE values
    // are B, B, A, NULL, Á, B for ids 1 to 6, which gives 4, 3, then 1, 2, 6, then 5. Descending
    // reverses the values, and so puts NULL last, but leaves the tie 1, 2, 6 as it was.
    const Case cases[] = {
        {{{1}}, {4, 3, 1, 2, 6, 5}},              // upper-cased: "Á" after "B"; b/B/b tie
        {{{1, true}}, {5, 1, 2, 6, 3, 4}},        // descending; ties keep insertion order
        {{{1, false, true}}, {4, 2, 3, 1, 6, 5}}, // case-sensitive: "B" before "a"
        {{{2}, {1}}, {4, 2, 3, 1, 6, 5}},         // two levels
        {{{2}, {0, true}}, {4, 2, 6, 3, 1, 5}},
        {{}, {1, 2, 3, 4, 5, 6}}, // back to insertion order
    };
    // The orders are applied in turn to one table, so a tie must fall back to insertion order and
    // not to whatever the previous order left.
    for (const Case& c : cases) {
        t.setOrder(c.keys);
        EXPECT_EQ(visibleIds(t), c.ids);
    }
    // The flag makes both levels descending: uva is 5, the three pera rows go 6, 3, 1, then
    // Manzana is 2, and the row without a name comes last.
    t.setOrderByNames(QStringLiteral("nombre;ID"), true);
    EXPECT_EQ(visibleIds(t), (std::vector<int>{5, 6, 3, 1, 2, 4}));
    EXPECT_THROW(t.setOrderByNames(QStringLiteral("NOMBRE;NADA")), Error);
}

TEST(MemTable, SingleEditsKeepTheSortedViewInOrder) {
    Table t;
    articles(t);
    // Names run against the ids: id 0 gets N9 and id 9 gets N0, so sorting by name reverses the
    // rows and row 0 starts at position 9.
    for (int i = 0; i < 10; ++i)
        add(t, i, QStringLiteral("K%1").arg(i), QStringLiteral("N%1").arg(9 - i));
    t.setOrderByNames(QStringLiteral("NOMBRE"));
    QSignalSpy moved(&t, &Table::rowMoved);
    QSignalSpy changed(&t, &Table::rowChanged);
    t.set(0, 2, QStringLiteral("N45")); // "N9" -> between N4 and N5
    ASSERT_EQ(moved.count(), 1);
    // The signal carries the old position and then the new one. N0 to N4 fill positions 0 to 4, so
    // N45 lands on 5.
    EXPECT_EQ(moved[0][0].toInt(), 9);
    EXPECT_EQ(moved[0][1].toInt(), 5);
    EXPECT_EQ(t.visiblePos(0), 5);
    t.set(0, 1, QStringLiteral("Z")); // not an order field: no move
    EXPECT_EQ(moved.count(), 1);
    // The change is reported by view position: row 0 now stands at 5.
    EXPECT_EQ(changed.last()[0].toInt(), 5);
    const int r = t.append({20, QStringLiteral("K20"), QStringLiteral("A")});
    EXPECT_EQ(t.visiblePos(r), 0);
    t.remove(r);
    // With the added row gone, position 0 goes back to row 9, the one named N0.
    EXPECT_EQ(t.visibleRow(0), 9);
}

TEST(MemTable, IndexesSwitchAndFollowChanges) {
    Table t;
    articles(t);
    add(t, 1, QStringLiteral("C"), QStringLiteral("alfa"));
    add(t, 2, QStringLiteral("A"), QStringLiteral("gama"));
    add(t, 3, QStringLiteral("B"), QStringLiteral("beta"));
    // Adding an index does not make it current; setIndex() below does that.
    t.addIndexByNames(QStringLiteral("iClave"), QStringLiteral("CLAVE"));
    t.addIndexByNames(QStringLiteral("iNombre"), QStringLiteral("NOMBRE"));
    t.setIndex(QStringLiteral("iClave"));
    EXPECT_EQ(t.indexName(), QStringLiteral("iClave"));
    EXPECT_EQ(visibleIds(t), (std::vector<int>{2, 3, 1}));
    t.setIndex(QStringLiteral("iNombre"));
    EXPECT_EQ(visibleIds(t), (std::vector<int>{1, 3, 2}));
    // a change while another index is current must show when going back to the first
    t.set(0, 1, QStringLiteral("0"));
    t.setIndex(QStringLiteral("iClave"));
    EXPECT_EQ(visibleIds(t), (std::vector<int>{1, 2, 3}));
    // Added under iClave, the row must also enter iNombre: delta falls between beta and gama
    // there, and AA between A and B here.
    add(t, 4, QStringLiteral("AA"), QStringLiteral("delta"));
    t.setIndex(QStringLiteral("iNombre"));
    EXPECT_EQ(visibleIds(t), (std::vector<int>{1, 3, 4, 2}));
    t.setIndex(QStringLiteral("iClave"));
    EXPECT_EQ(visibleIds(t), (std::vector<int>{1, 2, 4, 3}));
    t.setOrderByNames(QStringLiteral("clave")); // the same keys as an index: it is used
    EXPECT_EQ(t.indexName(), QStringLiteral("iClave"));
    // Removing the current index takes away its name but leaves the rows in the order they had.
    t.removeIndex(QStringLiteral("iClave"));
    EXPECT_EQ(t.indexName(), QString());
    EXPECT_EQ(visibleIds(t), (std::vector<int>{1, 2, 4, 3}));
    EXPECT_THROW(t.setIndex(QStringLiteral("iClave")), Error);
}

TEST(MemTable, FindNearestGoesToTheFirstRowNotBelowTheKey) {
    Table t;
    articles(t);
    const char* names[] = {"abeja", "Abrazo", "casa", "Cosa", "mesa"};
    int id = 0;
    for (const char* n : names)
        add(t, ++id, QString(), QString::fromUtf8(n));
    // A nearest key has meaning only in a sorted view, so without an order the call is refused.
    EXPECT_THROW(t.findNearest(QStringLiteral("c")), Error); // no order
    t.setOrderByNames(QStringLiteral("NOMBRE"));
    struct Case {
        const char* key;
        int pos;
    };
    // Compared upper-cased, the names stand as ABEJA, ABRAZO, CASA, COSA, MESA. For "abr", ABEJA
    // is below ABR and ABRAZO is not, so the answer is 1; "CZ" passes COSA and stops at MESA, 4.
    const Case cases[] = {{"", 0},    {"AB", 0}, {"abr", 1}, {"b", 2},
                          {"co", 3},  {"CZ", 4}, {"zzz", 4}, // beyond the last: the last
                          {"MESA", 4}};
    for (const Case& c : cases)
        EXPECT_EQ(t.findNearest(QString::fromUtf8(c.key)), c.pos) << c.key;

    // The order is now Abrazo, Cosa, abeja, casa, mesa, so "a" passes both capitals and stops at
    // position 2.
    t.setOrder({{2, false, true}}); // case-sensitive: upper case first
    EXPECT_EQ(t.findNearest(QStringLiteral("a")), 2);
    t.setOrder({{0, true}}); // descending ids: 5 4 3 2 1
    EXPECT_EQ(t.findNearest(3), 2);
    // In a descending order "beyond the last" means below the smallest id, and the last position
    // is given again.
    EXPECT_EQ(t.findNearest(0), 4);

    // on a filtered view: among the rows shown
    t.setOrderByNames(QStringLiteral("NOMBRE"));
    t.setFilter([](const RowRef& r) { return r.integer(0) % 2 == 1; }); // abeja casa mesa
    t.setFiltered(true);
    EXPECT_EQ(t.findNearest(QStringLiteral("b")), 1);
    // With no rows there is no last one to fall back on, so the result is -1.
    t.clear();
    EXPECT_EQ(t.findNearest(QStringLiteral("b")), -1);
}

TEST(MemTable, LocateByKeyWithOptions) {
    Table t;
    articles(t);
    add(t, 7, QStringLiteral("ABC-1"), QStringLiteral("Ñandú"));
    add(t, 8, QStringLiteral("abc-2"), QStringLiteral("Pato"));
    t.append({9});
    EXPECT_EQ(t.locate(0, 8), 1);
    EXPECT_EQ(t.locate(0, QStringLiteral("9")), 2); // the key converts to the field's type
    // Without options the comparison is exact in case and length.
    EXPECT_EQ(t.locate(1, QStringLiteral("abc-1")), -1);
    EXPECT_EQ(t.locate(1, QStringLiteral("abc-1"), CaseInsensitive), 0);
    // PartialKey alone still respects case, so ABC-1 in the first row does not match and the
    // second does.
    EXPECT_EQ(t.locate(1, QStringLiteral("abc"), PartialKey), 1);
    EXPECT_EQ(t.locate(1, QStringLiteral("ABC-"), CaseInsensitive | PartialKey), 0);
    EXPECT_EQ(t.locate(2, QStringLiteral("ñANDÚ"), CaseInsensitive), 0);
    EXPECT_EQ(t.locate(1, QVariant()), 2); // NULL finds NULL
    EXPECT_EQ(t.locate(0, 10), -1);
}

// Random changes, each checked against a view worked out from scratch: catches rows lost,
// repeated or out of place by the incremental upkeep.
TEST(MemTable, ViewMatchesARecomputationAfterRandomChanges) {
    Table t;
    articles(t);
    // A fixed seed repeats the same run, so a failing step can be reproduced.
    QRandomGenerator rng(7);
    bool filtered = false;
    int nextId = 0;
    // The table and the check share this one rule, so they can differ only in how the view is kept
    // up. Names are a capital followed by a, b or c, so the ones hidden are those starting with X
    // and the NULL ones.
    const auto pass = [](const RowRef& r) { return !r.isNull(2) && !r.upper(2).contains(QLatin1Char('X')); };
    t.setFilter(pass);
    std::vector<SortKey> order;
    for (int step = 0; step < 3000; ++step) {
        const int op = int(rng.bounded(100));
        const int rows = t.rowCount();
        // Only 78 names are possible, so ties are frequent and the insertion-order rule is put to
        // the test.
        const QString name = QString(QChar(u'A' + rng.bounded(26))) + QChar(u'a' + rng.bounded(3));
        // An empty table takes this branch whatever was drawn, since the edits and removals below
        // need a row to pick.
        if (op < 35 || rows == 0) {
            t.append({nextId++, QStringLiteral("K%1").arg(rng.bounded(50)),
                      rng.bounded(10) ? QVariant(name) : QVariant()});
        } else if (op < 70) {
            t.set(int(rng.bounded(rows)), 2, name);
        } else if (op < 80) {
            t.set(int(rng.bounded(rows)), 1, QStringLiteral("K%1").arg(rng.bounded(50)));
        } else if (op < 92) {
            t.remove(int(rng.bounded(rows)));
        } else if (op < 96) {
            filtered = !filtered;
            t.setFiltered(filtered);
        } else if (op < 98) {
            // Builds zero, one or two levels: a text field in two draws of three, then the id in
            // one of two. With none, the view must return to insertion order.
            order.clear();
            if (rng.bounded(3)) order.push_back(SortKey{int(1 + rng.bounded(2)), rng.bounded(2) == 1, false});
            if (rng.bounded(2)) order.push_back(SortKey{0, rng.bounded(2) == 1, false});
            t.setOrder(order);
        } else {
            // Takes the batch path, where the view is rebuilt at the end. The guard closes with
            // this branch, before the view is compared.
            UpdateGuard g(t);
            for (int i = 0; i < 5 && t.rowCount() > 0; ++i)
                t.set(int(rng.bounded(t.rowCount())), 2, name);
        }

        std::vector<int> expect;
        for (int r = 0; r < t.rowCount(); ++r)
            if (!filtered || pass(RowRef(t, r))) expect.push_back(r);
        // Stable, so rows equal on all keys keep their row numbers' order, which is the insertion
        // order the table promises.
        std::stable_sort(expect.begin(), expect.end(), [&](int a, int b) {
            for (const SortKey& k : order) {
                const QVariant va = t.value(a, k.field), vb = t.value(b, k.field);
                if (!va.isValid() || !vb.isValid()) {
                    // One side is NULL: it goes first when ascending and last when descending. Two
                    // NULLs are equal, and the next key decides.
                    if (va.isValid() != vb.isValid()) return k.descending ? va.isValid() : !va.isValid();
                    continue;
                }
                // Ids are compared as numbers, since as text 10 would come before 9; the other
                // fields are compared upper-cased, as the table does for keys that are not
                // case-sensitive.
                const int c = k.field == 0
                                  ? (va.toInt() < vb.toInt() ? -1 : va.toInt() > vb.toInt())
                                  : QString::compare(va.toString().toUpper(), vb.toString().toUpper());
                if (c) return k.descending ? c > 0 : c < 0;
            }
            return false;
        });
        std::vector<int> got;
        for (int p = 0; p < t.visibleCount(); ++p)
            got.push_back(t.visibleRow(p));
        // Stops at the first step that differs, because later steps would only carry the same
        // error on.
        ASSERT_EQ(got, expect) << "after step " << step << " (op " << op << ")";
        // visiblePos() must be the exact inverse of visibleRow() for the rows shown.
        for (size_t p = 0; p < got.size(); ++p)
            ASSERT_EQ(t.visiblePos(got[p]), int(p));
    }
}

namespace {

// Runs `f` with the process's local zone set to `zona`, then puts the previous one back.
void enZona(const char* zona, const std::function<void()>& f) {
    const QByteArray antes = qgetenv("TZ");
    // Asked separately because qgetenv() gives an empty array both for a variable that is unset
    // and for one set to nothing, and the two must be restored differently.
    const bool habia = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zona);
    // Makes the C library read TZ again; changing the variable alone may leave the previous zone
    // in use.
    tzset();
    f();
    if (habia)
        qputenv("TZ", antes);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace

// A database timestamp has no zone: one that falls in the hour a clock change skips, or in the hour it
// repeats, reads back as stored, to the ten-thousandth of a second, also through SQL over the table.
TEST(MemTable, DateTimesKeepTheWallClockAcrossClockChanges) {
    // The table and its values are created inside the zone under test, so storing and reading both
    // happen with that zone's rules in force.
    const struct {
        const char* zona;
        QDate dia;
        QTime hora;
    } casos[] = {
        {"America/Mexico_City", QDate(2020, 4, 5), QTime(2, 30, 0, 123)},   // skipped
        {"America/Mexico_City", QDate(2020, 10, 25), QTime(1, 30, 0, 456)}, // repeated
        {"America/Sao_Paulo", QDate(2018, 11, 4), QTime(0, 0)},            // midnight skipped
        {"Europe/Madrid", QDate(1965, 6, 1), QTime(12, 0, 0, 1)},           // before 1970
    };
    for (const auto& c : casos) {
        enZona(c.zona, [&] {
            Table t({{QStringLiteral("fh"), Type::DateTime}});
            const int r = t.append();
            fb::Timestamp ts;
            ts.date = c.dia;
            // Ticks are ten-thousandths of a second: 02:30:00.123 is 9000123 ms, giving 90001230,
            // plus 7. That last digit is finer than a millisecond, so a value passed through a
            // QTime would come back without it.
            ts.ticks = quint32(c.hora.msecsSinceStartOfDay()) * 10u + 7u;
            t.setValue(r, 0, QVariant::fromValue(ts));
            const fb::Timestamp leido = t.timestamp(r, 0);
            EXPECT_EQ(leido.date, ts.date) << c.zona;
            EXPECT_EQ(leido.ticks, ts.ticks) << c.zona << " " << c.dia.toString().toStdString();
            EXPECT_EQ(t.date(r, 0), c.dia) << c.zona;
            // The text form stops at whole seconds, so the first case reads 05/04/2020 02:30:00
            // although the fraction is still stored.
            EXPECT_EQ(t.text(r, 0),
                      c.dia.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') +
                          c.hora.toString(QStringLiteral("HH:mm:ss")))
                << c.zona;
        });
    }
}
