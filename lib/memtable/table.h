#pragma once

#include "fb/currency.h"
#include "fb/decimal.h"
#include "result.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace fb {
struct Timestamp;
}

namespace mt {

class Sql;
class Table;

class Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

enum class Type : quint8 {
    Integer, // 32-bit range, shown as int
    Int64,
    Double,
    Money,   // Currency: an exact count of 1/10000
    Decimal, // fb::Decimal at the field's scale (exact)
    Text,
    Date,
    DateTime, // to 1/10000 s (the database server's precision); QDateTime carries milliseconds
    Bool,
    Bytes,
};

struct Field {
    QString name;
    Type type = Type::Text;
    int size = 0;               // Text: most characters kept, longer values are cut; 0 = no limit
    int scale = 0;              // Decimal: decimals kept (0..18)
    bool autoIncrement = false; // Integer/Int64: 1, 2, 3... on append when left NULL
};

using RowId = qint64;

// One level of an order. Text compares upper-cased unless caseSensitive; NULL sorts first.
struct SortKey {
    int field = -1;
    bool descending = false;
    bool caseSensitive = false;
};

enum LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)

// A row as filters and display hooks see it. Valid while the table is not changed.
class RowRef {
public:
    RowRef(const Table& t, int row) : m_t(&t), m_row(row) {}
    const Table& table() const { return *m_t; }
    int row() const { return m_row; }

    inline bool isNull(int f) const;
    QVariant value(int f) const;
    inline qint64 int64(int f) const;
    int integer(int f) const { return int(int64(f)); }
    double real(int f) const;
    Currency money(int f) const;
    fb::Decimal decimal(int f) const;
    QString text(int f) const;
    // text(f) upper-cased, kept per field by the table: cheap in a filter over many rows
    inline const QString& upper(int f) const;
    QDate date(int f) const;
    QDateTime dateTime(int f) const;
    bool boolean(int f) const;
    QByteArray bytes(int f) const;

private:
    const Table* m_t;
    int m_row;
};

using RowFilter = std::function<bool(const RowRef&)>;

// An in-memory table: typed columns in insertion order ("rows", 0..rowCount()-1, renumbered
// when a row is removed; rowId() stays), and a view of them ("positions", 0..visibleCount()-1)
// in the current order with the filter applied. SQL runs over a copy kept in SQLite that is
// brought up to date before each statement.
//
// Signals speak of view positions, so that an item model can follow every change.
// Outside beginUpdate()/endUpdate() each change moves the view at once. Inside, the view
// keeps the rows as they were (or, once rows came or went, is announced as being reset)
// and is rebuilt once at the end: a reset when rows came or went, else a layout change.
class Table : public QObject {
    Q_OBJECT
public:
    explicit Table(QObject* parent = nullptr);
    explicit Table(std::vector<Field> fields, QObject* parent = nullptr);
    ~Table() override;

    // --- fields
    // Drops the rows, indexes, order and filter.
    void setFields(std::vector<Field> fields);
    // Adds a field at the end; present rows get NULL there.
    int addField(const Field& f);
    int fieldCount() const { return int(m_fields.size()); }
    const Field& field(int f) const;
    const std::vector<Field>& fields() const { return m_fields; }
    int indexOf(QStringView name) const;    // case-insensitive; -1 when missing
    int fieldIndex(QStringView name) const; // the same, throws Error when missing

    // --- rows
    int rowCount() const { return m_rows; }
    bool isEmpty() const { return m_rows == 0; }
    RowId rowId(int row) const;
    int rowOfId(RowId id) const; // -1 when gone
    void reserve(int rows);
    int append();                           // a row of NULLs; returns its row
    int append(const QVariantList& values); // in field order; missing values are NULL
    void remove(int row);
    void clear(); // all rows; fields, indexes, order and filter stay

    // Changes between these give the view one rebuild and one signal at the end (nestable).
    void beginUpdate();
    void endUpdate();
    bool updating() const { return m_updating > 0; }

    // --- values (row and field are checked; Error when out of range or not convertible).
    // NULL reads as 0, empty text, an invalid date or false.
    bool isNull(int row, int f) const;
    QVariant value(int row, int f) const; // NULL gives an invalid QVariant; Money a Currency
    QVariant value(int row, QStringView field) const { return value(row, fieldIndex(field)); }
    qint64 int64(int row, int f) const; // Money and Decimal rounded to units
    int integer(int row, int f) const { return int(int64(row, f)); }
    double real(int row, int f) const;
    Currency money(int row, int f) const;
    fb::Decimal decimal(int row, int f) const;
    QString text(int row, int f) const; // any type as text
    const QString& upper(int row, int f) const;
    QDate date(int row, int f) const;
    QDateTime dateTime(int row, int f) const;
    // A DateTime cell to 1/10000 s; a QVariant holding an fb::Timestamp stores it as exactly.
    fb::Timestamp timestamp(int row, int f) const;
    bool boolean(int row, int f) const;
    QByteArray bytes(int row, int f) const;

    void setNull(int row, int f);
    void setValue(int row, int f, const QVariant& v); // invalid or null QVariant stores NULL
    void setValue(int row, QStringView field, const QVariant& v) { setValue(row, fieldIndex(field), v); }
    void set(int row, int f, const QVariant& v) { setValue(row, f, v); }
    void set(int row, int f, int v) { set(row, f, qint64(v)); }
    void set(int row, int f, qint64 v);
    void set(int row, int f, double v);
    void set(int row, int f, bool v);
    void set(int row, int f, const QString& v);
    void set(int row, int f, QLatin1StringView v) { set(row, f, QString(v)); }
    void set(int row, int f, Currency v);
    void set(int row, int f, const fb::Decimal& v);
    void set(int row, int f, QDate v);
    void set(int row, int f, const QDateTime& v);
    void set(int row, int f, const QByteArray& v);
    // a string literal would silently become a bool
    template <class T> void set(int, int, const T*) = delete;

    // --- order and indexes
    // Empty keys: insertion order.
    void setOrder(std::vector<SortKey> keys);
    // Field names joined by ';', like "FECHA;FOLIO"; empty: insertion order.
    void setOrderByNames(const QString& fieldNames, bool descending = false);
    const std::vector<SortKey>& order() const { return m_order; }
    std::vector<SortKey> sortKeys(const QString& fieldNames, bool descending = false) const;
    // A named order whose sorted rows are kept while the table does not change, so
    // that switching back to it costs nothing.
    void addIndex(const QString& name, std::vector<SortKey> keys);
    void addIndexByNames(const QString& name, const QString& fieldNames, bool descending = false) {
        addIndex(name, sortKeys(fieldNames, descending));
    }
    void removeIndex(const QString& name);
    QStringList indexNames() const;
    void setIndex(const QString& name); // orders by it; Error when unknown
    QString indexName() const;          // the index giving the current order, or empty

    // --- filter
    // The rows shown while filtered() are those the filter accepts. It must not throw.
    void setFilter(RowFilter filter);
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    // Runs the filter again over every row (after its inputs changed).
    void refilter();

    // --- view: the rows in order, filtered
    int visibleCount() const {
        ensureView();
        return int(m_visible.size());
    }
    int visibleRow(int pos) const; // the row at a position
    int visiblePos(int row) const; // -1 when filtered out
    // The first position, in the current order, whose leading key fields are not below
    // `keys`; the last position when every row is below; -1 on an empty view.
    // Text keys of a case-insensitive order compare upper-cased. Error without an order.
    int findNearest(const QVariantList& keys) const;
    int findNearest(const QVariant& key) const { return findNearest(QVariantList{key}); }
    // The first position (view) or row (insertion order) whose field equals v; -1 when none.
    int locate(int f, const QVariant& v, LocateOptions opts = {}) const;
    int find(int f, const QVariant& v, LocateOptions opts = {}) const;

    // --- SQL over this table under the name "tabla" (see Sql)
    Result query(const QString& sql, const QVariantList& params = {});
    Result query(const QString& sql, const QVariantMap& params);
    Sql& sql();

Q_SIGNALS:
    // positions are view positions
    void viewAboutToBeReset();
    void viewReset();
    void viewLayoutAboutToBeChanged();
    void viewLayoutChanged();
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    void rowAboutToBeMoved(int from, int to); // `to` is the final position
    void rowMoved(int from, int to);
    void rowChanged(int pos);

private:
    friend class RowRef;
    friend class Sql;

    struct Column {
        Type type = Type::Text;
        // Integer/Int64/Money (raw)/Decimal (raw at the field's scale)/Date (julian day)/
        // DateTime (1/10000 s since the epoch)/Bool
        std::vector<qint64> ints;
        std::vector<double> reals;
        std::vector<QString> texts;
        std::vector<QByteArray> blobs;
        std::vector<quint8> nulls;
        mutable std::vector<QString> folded; // upper-cased text, built on demand
        mutable bool foldedValid = false;
    };
    struct Index {
        QString name;
        std::vector<SortKey> keys;
        std::vector<int> rows;
        quint64 builtAt = 0; // m_version when rows were right; 0 = never
    };
    struct Cell { // a value converted to a field's storage
        bool null = true;
        qint64 i = 0;
        double d = 0;
        QString s;
        QByteArray b;
    };

    void checkRow(int row) const;
    void checkField(int f) const;
    void checkCell(int row, int f) const {
        checkRow(row);
        checkField(f);
    }
    Column makeColumn(const Field& f) const;
    static Cell toCell(const Field& fd, const QVariant& v);
    void appendRaw(RowId id);
    int appendWithId(RowId id, std::vector<Cell>&& cells);
    void replaceRow(int row, std::vector<Cell>&& cells);
    void storeCell(int row, int f, Cell&& cell);
    void storeNull(int row, int f);
    void storeInt(int row, int f, qint64 v);
    void storeReal(int row, int f, double v);
    void storeText(int row, int f, QString v);
    void storeBytes(int row, int f, QByteArray v);
    void beforeSet(int row, int f);
    void afterSet(int row, int f);
    QString textOf(int row, int f) const;
    QVariant valueOf(int row, int f) const;
    const QString& foldedOf(int row, int f) const;
    void buildFolded(int f) const;
    void ensureFoldedFor(const std::vector<SortKey>& keys) const;
    Cell cellFor(int f, const QVariant& v, bool upperText) const;
    int compareCell(int row, int f, const Cell& c, bool caseSensitive) const;
    bool matches(int row, int f, const Cell& c, LocateOptions opts) const;

    // view upkeep
    bool less(int a, int b) const;
    int compareRows(int a, int b, const std::vector<SortKey>& keys) const;
    bool accepts(int row) const { return !m_filtered || !m_filter || m_filter(RowRef(*this, row)); }
    bool orderUses(int f) const;
    void ensureView() const {
        if (!m_viewValid || !m_permValid) rebuildView();
    }
    void rebuildView() const;
    void sortRows(std::vector<int>& rows, const std::vector<SortKey>& keys) const;
    void ensurePosOf() const;
    void invalidateView();
    void viewInsert(int row);
    void viewUpdate(int row, int f);
    void relayout(const std::function<void()>& change);
    void applyOrder(std::vector<SortKey> keys, int index);
    void beginStructural();
    int indexNamed(const QString& name) const;
    void keepCurrentIndex();
    void logReset();

    std::vector<Field> m_fields;
    std::vector<Column> m_cols;
    std::vector<std::pair<QString, int>> m_names; // upper-cased name -> field
    std::vector<RowId> m_ids;
    std::vector<quint64> m_rowVersion; // m_version of the row's last change
    int m_rows = 0;
    RowId m_nextId = 1;
    std::vector<qint64> m_autoNext; // per field: next auto-increment value

    // change tracking for SQL copies
    quint64 m_version = 1;
    quint64 m_resetVersion = 1; // copies older than this are rebuilt
    quint64 m_schemaVersion = 1;
    std::vector<std::pair<quint64, RowId>> m_removed; // (version, id) since m_resetVersion

    // view
    std::vector<SortKey> m_order;
    int m_orderIndex = -1; // index the order came from
    mutable std::vector<Index> m_indexes;
    RowFilter m_filter;
    bool m_filtered = false;
    mutable std::vector<int> m_perm;    // every row in order
    mutable std::vector<int> m_visible; // m_perm filtered
    mutable std::vector<int> m_posOf;   // row -> position or -1
    mutable bool m_permValid = false;
    mutable bool m_viewValid = false;
    mutable bool m_posOfValid = false;
    bool m_stale = false; // inside an update: the view still shows the rows as they were at its start

    int m_updating = 0;
    bool m_resetPending = false;
    bool m_relayoutPending = false;

    std::unique_ptr<Sql> m_sql;
};

// beginUpdate()/endUpdate() for a scope.
class UpdateGuard {
public:
    explicit UpdateGuard(Table& t) : m_t(t) { m_t.beginUpdate(); }
    ~UpdateGuard() { m_t.endUpdate(); }
    UpdateGuard(const UpdateGuard&) = delete;
    UpdateGuard& operator=(const UpdateGuard&) = delete;

private:
    Table& m_t;
};

inline bool RowRef::isNull(int f) const {
    return m_t->m_cols[size_t(f)].nulls[size_t(m_row)] != 0;
}
inline qint64 RowRef::int64(int f) const {
    const Table::Column& c = m_t->m_cols[size_t(f)];
    if (c.type == Type::Integer || c.type == Type::Int64)
        return c.nulls[size_t(m_row)] ? 0 : c.ints[size_t(m_row)];
    return m_t->int64(m_row, f);
}
inline const QString& RowRef::upper(int f) const {
    const Table::Column& c = m_t->m_cols[size_t(f)];
    if (!c.foldedValid) m_t->buildFolded(f);
    return c.folded[size_t(m_row)];
}

} // namespace mt

Q_DECLARE_OPERATORS_FOR_FLAGS(mt::LocateOptions)
