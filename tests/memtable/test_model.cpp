/*
 * Drives a TableModel over an in-memory Table and checks what a Qt view would see: displayed text,
 * edits, sorting, filtering, resets and the current row. Changes go in from both ends, through the
 * model's setData and sort or straight into the table, and the other end must follow. Qt's own
 * model tester watches at the same time; its complaints land in a shared list that each test
 * expects to find empty at its end. Model columns and table fields are numbered differently, so
 * the two kinds of index must not be mixed up.
 */
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace mt;

namespace {

// Qt's model checker reports through warnings; a test fails on any.
QStringList g_warnings;
// Keeps warnings and anything worse; debug and info messages are dropped, and nothing is passed on
// to the previous handler.
void collect(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type != QtDebugMsg && type != QtInfoMsg) g_warnings << msg;
}

// Routes Qt's messages to collect for the life of the object and then puts the earlier handler
// back. Each test declares it first, so it is in place before the tester starts and is destroyed
// last. Clearing the list keeps one test's messages from failing the next.
struct Checked {
    QtMessageHandler old;
    Checked() : old(qInstallMessageHandler(collect)) { g_warnings.clear(); }
    ~Checked() { qInstallMessageHandler(old); }
};

// Three rows whose insertion, name and key orders all differ: by Nombre the table rows run 2, 1, 0
// and by Clave 1, 0, 2. Row 1 has a NULL date and row 2 a NULL price, for the empty-cell checks.
void fill(Table& t) {
    t.setFields({{QStringLiteral("id"), Type::Integer},
                 {QStringLiteral("Activo"), Type::Bool},
                 {QStringLiteral("Clave"), Type::Text},
                 {QStringLiteral("Nombre"), Type::Text},
                 {QStringLiteral("Precio"), Type::Money},
                 {QStringLiteral("Fecha"), Type::Date}});
    t.append({1, false, QStringLiteral("B-2"), QStringLiteral("Tuerca"),
              QVariant::fromValue(*Currency::fromString(u"1234.5")), QDate(2026, 1, 2)});
    t.append({2, true, QStringLiteral("A-1"), QStringLiteral("Tornillo"),
              QVariant::fromValue(Currency::fromUnits(3)), QDate()});
    t.append({3, false, QStringLiteral("C-3"), QStringLiteral("Arandela"), QVariant(), QDate(2025, 12, 31)});
}

// Up to column 4 a model column is one less than its field, because field 0 (id) is not shown;
// column 5 has no field and builds its text from fields 2 and 3. The two trailing flags mark a
// check column (Activo) and an editable one (Nombre); Clave sets neither and refuses edits.
std::vector<Column> columns() {
    return {{QStringLiteral("Activo"), QString(), 22, {}, {}, true},
            {QStringLiteral("Clave"), QStringLiteral("Clave"), 100},
            {QStringLiteral("Nombre"), QStringLiteral("Artículo"), 300, {}, {}, false, true},
            {QStringLiteral("Precio"), QStringLiteral("Precio")},
            {QStringLiteral("Fecha")},
            {QString(), QStringLiteral("Clave y nombre"), 200, Qt::AlignCenter,
             [](const RowRef& r) { return r.text(2) + QLatin1Char(' ') + r.upper(3); }}};
}

} // namespace

TEST(MemTableModel, ShowsColumnsWithCaptionsFormatsAndAlignment) {
    Checked c;
    Table t;
    fill(t);
    TableModel m(&t);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Warning);
    m.setColumns(columns());
    ASSERT_EQ(m.rowCount(), 3);
    ASSERT_EQ(m.columnCount(), 6);
    EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Artículo"));
    EXPECT_EQ(m.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Fecha")); // no caption: the field
    EXPECT_EQ(m.column(2).width, 300);
    // The lookup by field name ignores case: the field is spelled Nombre.
    EXPECT_EQ(m.columnOf(u"nombre"), 2);

    struct Case {
        int row, col;
        QVariant display;
        int align;
    };
    // No order or filter is set, so model rows equal table rows here. A NULL cell displays as
    // empty text and keeps the alignment of its type, while the check column has no display value
    // at all.
    const Case cases[] = {
        {0, 3, QStringLiteral("1,234.50"), int(Qt::AlignRight | Qt::AlignVCenter)},
        {0, 4, QStringLiteral("02/01/2026"), int(Qt::AlignLeft | Qt::AlignVCenter)},
        {1, 4, QString(), int(Qt::AlignLeft | Qt::AlignVCenter)},  // NULL date
        {2, 3, QString(), int(Qt::AlignRight | Qt::AlignVCenter)}, // NULL money
        {1, 5, QStringLiteral("A-1 TORNILLO"), int(Qt::AlignCenter)},
        {0, 0, QVariant(), int(Qt::AlignCenter)}, // a check column shows no text
    };
    for (const Case& k : cases) {
        const QModelIndex i = m.index(k.row, k.col);
        EXPECT_EQ(m.data(i, Qt::DisplayRole), k.display) << k.row << "," << k.col;
        EXPECT_EQ(m.data(i, Qt::TextAlignmentRole).toInt(), k.align) << k.row << "," << k.col;
    }
    EXPECT_EQ(m.data(m.index(1, 0), Qt::CheckStateRole), QVariant(Qt::Checked));
    EXPECT_EQ(m.data(m.index(0, 3), Qt::EditRole), QVariant(QStringLiteral("1234.5"))); // exact text to edit
    EXPECT_EQ(m.displayText(0, 3), QStringLiteral("1,234.50"));
    // A column naming a field the table lacks is refused with an exception.
    EXPECT_THROW(m.setColumns({{QStringLiteral("NoExiste")}}), Error);

    // a model outliving its table shows nothing
    auto gone = std::make_unique<Table>();
    fill(*gone);
    TableModel orphan(gone.get());
    orphan.setColumns(columns());
    EXPECT_EQ(orphan.rowCount(), 3);
    // The model is not told beforehand. From here on it must report zero rows and an invalid
    // value, even for a cell it could show a moment ago.
    gone.reset();
    EXPECT_EQ(orphan.rowCount(), 0);
    EXPECT_FALSE(orphan.data(orphan.index(0, 1)).isValid());
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('\n')).toStdString();
}

TEST(MemTableModel, CheckAndEditColumnsWriteToTheTable) {
    Checked c;
    Table t;
    fill(t);
    TableModel m(&t);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Warning);
    m.setColumns(columns());
    EXPECT_TRUE(m.flags(m.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m.flags(m.index(0, 2)) & Qt::ItemIsEditable);

    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    // Model column 0 is field 1, so the tick lands in Activo and is announced by exactly one
    // dataChanged.
    EXPECT_TRUE(m.setData(m.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(t.boolean(0, 1));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(m.setData(m.index(0, 1), QStringLiteral("X"), Qt::EditRole)); // read-only column
    EXPECT_TRUE(m.setData(m.index(0, 2), QStringLiteral("Tuerca 1/2"), Qt::EditRole));
    EXPECT_EQ(t.text(0, 3), QStringLiteral("Tuerca 1/2"));

    // the edit hook sees edits first and may take them over
    std::vector<QVariant> seen;
    // Returning true means the hook has dealt with the edit, and setData reports success; false
    // lets the normal write go on. Here an empty name is replaced by a fixed text written straight
    // to field 3. The lambda refers to seen and t, so both must outlive its use.
    m.setEditHook([&](int row, int col, const QVariant& v, int role) {
        seen.push_back(v);
        if (role == Qt::EditRole && col == 2 && v.toString().isEmpty()) {
            t.set(row, 3, QStringLiteral("(sin nombre)"));
            return true;
        }
        return false;
    });
    EXPECT_TRUE(m.setData(m.index(1, 2), QString(), Qt::EditRole));
    EXPECT_EQ(t.text(1, 3), QStringLiteral("(sin nombre)"));
    // The earlier edits came before the hook was set, so it has seen just one value.
    EXPECT_EQ(seen.size(), 1u);

    // a value the field cannot take is refused and the cell keeps its value
    m.setColumns({{QStringLiteral("Precio"), QString(), 100, {}, {}, false, true}});
    // The hook is still installed but lets these edits through: Precio is now column 0, and the
    // hook acts only on column 2.
    EXPECT_FALSE(m.setData(m.index(0, 0), QStringLiteral("mil"), Qt::EditRole));
    EXPECT_EQ(t.money(0, 4), *Currency::fromString(u"1234.5"));
    // Money has four decimals, so 0.0001 is the smallest step, raw value 1.
    EXPECT_TRUE(m.setData(m.index(0, 0), QStringLiteral("0.0001"), Qt::EditRole));
    EXPECT_EQ(t.money(0, 4), Currency::fromRaw(1));
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('\n')).toStdString();
}

// The current index is tied to its record, not to a position. Tornillo is table row 1 throughout,
// while its position is 1 after the first sort, 2 after the second and 1 again once the filter is
// on.
TEST(MemTableModel, SortAndFilterKeepTheCurrentRow) {
    Checked c;
    Table t;
    fill(t);
    TableModel m(&t);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Warning);
    m.setColumns(columns());
    QItemSelectionModel sel(&m);
    sel.setCurrentIndex(m.index(1, 2), QItemSelectionModel::ClearAndSelect); // "Tornillo", id 2
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);

    m.sort(2, Qt::AscendingOrder); // by Nombre: Arandela, Tornillo, Tuerca
    EXPECT_EQ(m.data(m.index(0, 2)).toString(), QStringLiteral("Arandela"));
    EXPECT_EQ(sel.currentIndex().row(), 1);
    m.sort(1, Qt::DescendingOrder); // by Clave descending: C-3, B-2, A-1
    // Sorting through the model changes the order of the table itself.
    EXPECT_EQ(t.order().front().descending, true);
    EXPECT_EQ(sel.currentIndex().row(), 2);
    EXPECT_EQ(m.tableRow(sel.currentIndex()), 1);
    EXPECT_EQ(m.indexOfRow(1, 2), sel.currentIndex());

    // Setting the condition hides nothing yet; setFiltered puts it in force. With Clave still
    // descending, B-2 Tuerca comes at 0 and A-1 Tornillo at 1.
    t.setFilter([](const RowRef& r) { return r.upper(3).startsWith(QLatin1Char('T')); });
    t.setFiltered(true);
    ASSERT_EQ(m.rowCount(), 2);
    EXPECT_EQ(sel.currentIndex().row(), 1); // still on Tornillo
    EXPECT_EQ(m.data(sel.currentIndex()).toString(), QStringLiteral("Tornillo"));
    // Clavo does not start with T, and set alone takes the row out of the view, with no call to
    // filter again. The row still exists in the table but has no model index.
    t.set(1, 3, QStringLiteral("Clavo")); // the current row leaves the view
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_FALSE(m.indexOfRow(1).isValid());
    EXPECT_EQ(resets.count(), 0); // none of this needed a reset
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('\n')).toStdString();
}

TEST(MemTableModel, DataHookSuppliesRolesAndResetsComeOncePerUpdate) {
    Checked c;
    Table t;
    fill(t);
    TableModel m(&t);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Warning);
    m.setColumns(columns());
    QString word = QStringLiteral("TUER");
    // The hook holds word by reference, so a new search word takes effect without setting the hook
    // again. An invalid QVariant leaves the role to the model, which then gives its usual answer.
    m.setDataHook([&word](const RowRef& r, int col, int role) -> QVariant {
        if (role == Qt::BackgroundRole && col == 2 && !word.isEmpty() && r.upper(3).contains(word))
            return QColor(246, 253, 153);
        return {};
    });
    EXPECT_EQ(m.data(m.index(0, 2), Qt::BackgroundRole).value<QColor>(), QColor(246, 253, 153));
    EXPECT_FALSE(m.data(m.index(1, 2), Qt::BackgroundRole).isValid());
    EXPECT_EQ(m.data(m.index(0, 2)).toString(), QStringLiteral("Tuerca")); // other roles as before
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    word = QStringLiteral("TORN");
    // Changing word sends no signal, so views must be told to ask again. One dataChanged covers
    // the whole grid: with 3 rows and 6 columns its bottom right is (2, 5).
    m.refreshAll();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex(), m.index(2, 5));

    QSignalSpy aboutReset(&m, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    int rowsDuring = -1;
    // The clear and the hundred appends must reach views as a single reset, with no rowsInserted.
    // The model counts zero rows until endUpdate and 100 after it.
    t.beginUpdate();
    t.clear();
    for (int i = 0; i < 100; ++i)
        t.append({i, false, QStringLiteral("K%1").arg(i), QStringLiteral("N%1").arg(i)});
    rowsDuring = m.rowCount(); // a repaint in the middle sees no half-made rows
    t.endUpdate();
    EXPECT_EQ(rowsDuring, 0);
    EXPECT_EQ(aboutReset.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(m.rowCount(), 100);

    // values only: a layout change, rows stay current
    QItemSelectionModel sel(&m);
    sel.setCurrentIndex(m.index(50, 0), QItemSelectionModel::NoUpdate);
    t.setOrderByNames(QStringLiteral("Nombre"), true);
    // Activo plays no part in the order by Nombre, so writing it in every row must leave the
    // current record where it was.
    const int before = sel.currentIndex().row();
    {
        UpdateGuard g(t);
        for (int r = 0; r < t.rowCount(); ++r)
            t.set(r, 1, true); // "Seleccionar todo"
    }
    // This is still the one reset of the reload above; the update of values added none.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(sel.currentIndex().row(), before);
    EXPECT_EQ(m.data(m.index(0, 0), Qt::CheckStateRole), QVariant(Qt::Checked));
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('\n')).toStdString();
}

// Values, order and filter all change inside one update and must reach the model as one consistent
// step. Tuerca becomes active and drops out, Tornillo becomes inactive and stays, and sorting by
// Nombre puts Arandela at 0 and Tornillo at 1.
TEST(MemTableModel, OrderAndFilterChangedInsideAnUpdateKeepTheCurrentRow) {
    Checked c;
    Table t;
    fill(t);
    TableModel m(&t);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Warning);
    m.setColumns(columns());
    QItemSelectionModel sel(&m);
    sel.setCurrentIndex(m.index(1, 2), QItemSelectionModel::ClearAndSelect); // Tornillo
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    // Not in force until setFiltered, so Tornillo, which is active at this point, remains visible.
    t.setFilter([](const RowRef& r) { return !r.boolean(1); });
    {
        // The guard ends the update when the block closes, so checks inside the block see the old
        // view and those after it the new one.
        UpdateGuard g(t);
        t.set(0, 1, true);  // Tuerca: filtered out at the end
        t.set(1, 1, false); // Tornillo: stays
        t.setOrderByNames(QStringLiteral("Nombre"));
        t.setFiltered(true);
        // a repaint in the middle still sees the rows as they were
        EXPECT_EQ(m.rowCount(), 3);
        EXPECT_EQ(m.data(m.index(1, 2)).toString(), QStringLiteral("Tornillo"));
    }
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(m.rowCount(), 2); // Arandela, Tornillo
    EXPECT_EQ(sel.currentIndex().row(), 1);
    EXPECT_EQ(m.data(sel.currentIndex()).toString(), QStringLiteral("Tornillo"));
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('\n')).toStdString();
}

// Random changes under Qt's model checker, comparing every cell of the model with the table.
TEST(MemTableModel, FollowsRandomChangesConsistently) {
    // The fixed seed repeats the same draws on each run, so a failing step can be reached again.
    // The filter hides ids divisible by 3, so appends and edits of field 0 can both change what is
    // visible.
    Checked c;
    Table t;
    fill(t);
    TableModel m(&t);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Warning);
    m.setColumns(columns());
    QItemSelectionModel sel(&m);
    QRandomGenerator rng(11);
    t.setFilter([](const RowRef& r) { return r.integer(0) % 3 != 0; });
    int id = 10;
    for (int step = 0; step < 600; ++step) {
        const int op = int(rng.bounded(10));
        const int rows = t.rowCount();
        if (m.rowCount() > 0)
            sel.setCurrentIndex(m.index(int(rng.bounded(m.rowCount())), 2),
                                QItemSelectionModel::ClearAndSelect);
        // Noted before the change as a RowId, which stays with the record while row numbers shift;
        // -1 stands for no current record.
        const int current = m.tableRow(sel.currentIndex());
        const RowId currentId = current >= 0 ? t.rowId(current) : -1;
        // Out of ten draws, three append, three edit, two remove, one switches the filter and one
        // sorts. An empty table always gets an append, because editing and removing need a row to
        // pick. Keys and names come from just forty values, so ties in the sort order can arise.
        if (op < 3 || rows == 0)
            t.append({id++, false, QStringLiteral("K%1").arg(rng.bounded(40)),
                      QStringLiteral("N%1").arg(rng.bounded(40))});
        else if (op < 6)
            t.set(int(rng.bounded(rows)), int(rng.bounded(2)) ? 2 : 0,
                  QStringLiteral("%1").arg(rng.bounded(40)));
        else if (op < 8)
            t.remove(int(rng.bounded(rows)));
        else if (op < 9)
            t.setFiltered(!t.filtered());
        else
            m.sort(int(1 + rng.bounded(2)), rng.bounded(2) ? Qt::AscendingOrder : Qt::DescendingOrder);

        ASSERT_EQ(m.rowCount(), t.visibleCount());
        for (int p = 0; p < m.rowCount(); ++p) {
            // p is a position in the view and r the table row behind it. Model columns 1 and 2
            // show fields 2 and 3.
            const int r = t.visibleRow(p);
            ASSERT_EQ(m.data(m.index(p, 1)).toString(), t.text(r, 2)) << "step " << step;
            ASSERT_EQ(m.data(m.index(p, 2)).toString(), t.text(r, 3)) << "step " << step;
        }
        // the current row stays on its record while that record is shown
        const int now = currentId >= 0 ? t.rowOfId(currentId) : -1;
        // A removed record has no row and a filtered-out one has no position, both given as
        // negative numbers. The current index has then lost its record, so there is nothing to
        // compare.
        if (now >= 0 && t.visiblePos(now) >= 0) {
            ASSERT_EQ(m.tableRow(sel.currentIndex()), now) << "step " << step;
        }
    }
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('\n')).toStdString();
}
