/*
 * Presents a Table's current view to Qt item views, translating between model rows, which are view
 * positions, and the table rows that the cell accessors take. The constructor turns the table's
 * paired before/after signals into the matching begin/end calls of the Qt model, so both halves of
 * a pair must arrive in order. Reads go through tableRow() for the row and m_fieldOf for the
 * column; edits go to the table, whose signals then notify the views. While m_resetting is set,
 * the model reports no rows.
 */
#include "tablemodel.h"

namespace mt {

namespace {

bool isNumber(Type t) {
    return t == Type::Integer || t == Type::Int64 || t == Type::Double || t == Type::Money ||
           t == Type::Decimal;
}

// "12.500000" becomes "12.5" and "3.000000" becomes "3". Text without a point is returned as it
// came, or "100" would shrink to "1".
QString trimZeros(QString s) {
    if (!s.contains(QLatin1Char('.'))) return s;
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
}

} // namespace

TableModel::TableModel(Table* table, QObject* parent) : QAbstractTableModel(parent), m_table(table) {
    Q_ASSERT(table);
    // From here until viewReset, m_resetting makes rowCount() give 0 and tableRow() give -1, so no
    // cell is read from a view that is being rebuilt.
    connect(table, &Table::viewAboutToBeReset, this, [this] {
        beginResetModel();
        m_resetting = true;
    });
    connect(table, &Table::viewReset, this, [this] {
        // Views read the model again inside endResetModel(), so the field mapping and the flag
        // must be right before it runs.
        resolveFields();
        m_resetting = false;
        endResetModel();
    });
    connect(table, &Table::viewLayoutAboutToBeChanged, this, [this] {
        Q_EMIT layoutAboutToBeChanged();
        // Read after the signal, because views may create persistent indexes in answer to it.
        // Table rows are remembered while the positions still mean the old order, since a position
        // says nothing once the table has reordered.
        m_layoutIndexes = persistentIndexList();
        m_layoutRows.clear();
        for (const QModelIndex& i : std::as_const(m_layoutIndexes))
            m_layoutRows.push_back(tableRow(i.row()));
    });
    connect(table, &Table::viewLayoutChanged, this, [this] {
        QModelIndexList to;
        to.reserve(m_layoutIndexes.size());
        for (qsizetype i = 0; i < m_layoutIndexes.size(); ++i) {
            const int row = m_layoutRows[size_t(i)];
            // A row that is filtered out has no position, and its persistent index becomes
            // invalid. The range check guards visiblePos() from a remembered -1.
            const int pos = row >= 0 && row < m_table->rowCount() ? m_table->visiblePos(row) : -1;
            to << (pos >= 0 ? index(pos, m_layoutIndexes[i].column()) : QModelIndex());
        }
        changePersistentIndexList(m_layoutIndexes, to);
        m_layoutIndexes.clear();
        m_layoutRows.clear();
        Q_EMIT layoutChanged();
    });
    connect(table, &Table::rowsAboutToBeInserted, this,
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(table, &Table::rowsInserted, this, [this] { endInsertRows(); });
    connect(table, &Table::rowsAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); });
    connect(table, &Table::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(table, &Table::rowAboutToBeMoved, this, [this](int from, int to) {
        // Qt takes the destination as the row to insert before, counted with the moved row still
        // in place: moving 2 to 5 passes 6, while moving 5 to 2 passes 2.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    });
    connect(table, &Table::rowMoved, this, [this] { endMoveRows(); });
    connect(table, &Table::rowChanged, this, [this](int pos) {
        if (!m_columns.empty()) Q_EMIT dataChanged(index(pos, 0), index(pos, int(m_columns.size()) - 1));
    });
    // QObject has already cleared the QPointer when it emits destroyed, so rowCount() gives 0 to
    // views that ask during this reset.
    connect(table, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_resetting = false;
        endResetModel();
    });
}

// Keeps m_fieldOf parallel to m_columns, which fieldOf() relies on as it indexes without a check.
// -1 marks a column with no field, or with no table left to look in.
void TableModel::resolveFields() {
    m_fieldOf.clear();
    for (const Column& c : m_columns)
        m_fieldOf.push_back(c.field.isEmpty() || !m_table ? -1 : m_table->indexOf(c.field));
}

void TableModel::setColumns(std::vector<Column> columns) {
    if (!m_table) throw Error(QStringLiteral("El modelo ya no tiene tabla"));
    for (const Column& c : columns)
        if (!c.field.isEmpty()) m_table->fieldIndex(c.field); // throws for an unknown field
    // The field checks come before this line, so an unknown name throws with the old columns still
    // in place and no reset left open.
    beginResetModel();
    m_columns = std::move(columns);
    resolveFields();
    endResetModel();
}

int TableModel::addColumn(Column c) {
    if (!m_table) throw Error(QStringLiteral("El modelo ya no tiene tabla"));
    if (!c.field.isEmpty()) m_table->fieldIndex(c.field);
    const int n = int(m_columns.size());
    beginInsertColumns(QModelIndex(), n, n);
    m_columns.push_back(std::move(c));
    // Must run before endInsertColumns(), as views may ask for the new column's data at once.
    resolveFields();
    endInsertColumns();
    return n;
}

int TableModel::columnOf(QStringView field) const {
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (QStringView(m_columns[i].field).compare(field, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// View position to table row; indexOfRow() goes the other way. Callers use the -1 as their single
// test for a missing table, a reset in progress or a stale position.
int TableModel::tableRow(int modelRow) const {
    if (!m_table || m_resetting || modelRow < 0 || modelRow >= m_table->visibleCount()) return -1;
    return m_table->visibleRow(modelRow);
}

QModelIndex TableModel::indexOfRow(int row, int column) const {
    if (!m_table || m_resetting || row < 0 || row >= m_table->rowCount()) return {};
    const int pos = m_table->visiblePos(row);
    return pos >= 0 ? index(pos, column) : QModelIndex();
}

void TableModel::refreshAll() {
    const int rows = rowCount();
    if (rows > 0 && !m_columns.empty())
        Q_EMIT dataChanged(index(0, 0), index(rows - 1, int(m_columns.size()) - 1));
}

int TableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_table || m_resetting) return 0;
    return m_table->visibleCount();
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Takes a table row, not a model row, and a valid field index. A Double is written with six
// decimals and then trimmed: 1234.5 goes through "1234.500000" to "1234.5".
QString TableModel::defaultText(int row, int f) const {
    if (m_table->isNull(row, f)) return QString();
    switch (m_table->field(f).type) {
    case Type::Money:
        return m_table->money(row, f).format(2);
    case Type::Double:
        return trimZeros(QString::number(m_table->real(row, f), 'f', 6));
    case Type::DateTime:
        return m_table->dateTime(row, f).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    // Neither type has a text of its own here; data() shows a Bool through its check state.
    case Type::Bool:
    case Type::Bytes:
        return QString();
    default:
        return m_table->text(row, f);
    }
}

QString TableModel::displayText(int modelRow, int column) const {
    const int row = tableRow(modelRow);
    if (row < 0 || column < 0 || column >= int(m_columns.size())) return QString();
    const Column& c = m_columns[size_t(column)];
    if (c.display) return c.display(RowRef(*m_table, row));
    const int f = fieldOf(column);
    return f >= 0 && !c.checkable ? defaultText(row, f) : QString();
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    const int row = tableRow(index);
    if (row < 0 || index.column() >= int(m_columns.size())) return {};
    const int col = index.column();
    // An invalid QVariant from the hook means "no opinion", so a hook cannot use one to blank a
    // cell's default.
    if (m_dataHook) {
        const QVariant v = m_dataHook(RowRef(*m_table, row), col, role);
        if (v.isValid()) return v;
    }
    const Column& c = m_columns[size_t(col)];
    const int f = fieldOf(col);
    const Type type = f >= 0 ? m_table->field(f).type : Type::Text;
    switch (role) {
    case Qt::DisplayRole:
        if (!c.display && f >= 0 && (c.checkable || type == Type::Bool)) return {}; // the check box says it
        return displayText(index.row(), col);
    case Qt::EditRole:
        if (f < 0) return displayText(index.row(), col);
        if (type == Type::Money || type == Type::Decimal)
            return m_table->text(row, f); // exact, as the editor shows and gives back
        return m_table->value(row, f);
    case Qt::CheckStateRole:
        // A Bool field shows its box even when the column is not checkable; flags() decides
        // whether the user may tick it.
        if (f >= 0 && (c.checkable || type == Type::Bool))
            return m_table->boolean(row, f) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (c.alignment) return int(c.alignment);
        if (f >= 0 && (c.checkable || type == Type::Bool)) return int(Qt::AlignCenter);
        if (f >= 0 && isNumber(type)) return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers fall through to Qt's default, which numbers them from 1.
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_columns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    const Column& c = m_columns[size_t(section)];
    if (role == Qt::DisplayRole) return c.caption.isEmpty() ? c.field : c.caption;
    return {};
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.column() >= int(m_columns.size())) return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    const Column& c = m_columns[size_t(index.column())];
    const bool hasField = fieldOf(index.column()) >= 0;
    if (c.checkable && hasField) fl |= Qt::ItemIsUserCheckable;
    if (c.editable && hasField) fl |= Qt::ItemIsEditable;
    return fl;
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const int row = tableRow(index);
    if (row < 0 || index.column() >= int(m_columns.size())) return false;
    const Column& c = m_columns[size_t(index.column())];
    const int f = fieldOf(index.column());
    if (f < 0) return false;
    if (role == Qt::CheckStateRole) {
        if (!c.checkable) return false;
        if (m_editHook && m_editHook(row, index.column(), value, role)) return true;
        // A partially checked state is stored as false, since it differs from Qt::Checked.
        m_table->set(row, f, Qt::CheckState(value.toInt()) == Qt::Checked);
        return true;
    }
    if (role == Qt::EditRole) {
        if (!c.editable) return false;
        // The hook runs after the editable test, so it is not asked about read-only columns. When
        // it returns true the view takes the edit as accepted, even if the hook refused it.
        if (m_editHook && m_editHook(row, index.column(), value, role)) return true;
        try {
            m_table->setValue(row, f, value);
        } catch (const Error&) {
            return false; // a value the field cannot take leaves the cell as it was
        }
        return true;
    }
    return false;
}

void TableModel::sort(int column, Qt::SortOrder order) {
    // Views pass -1 for "no sort column"; the table then keeps the order it has.
    if (!m_table || column < 0 || column >= int(m_columns.size())) return;
    const int f = fieldOf(column);
    if (f < 0) return;
    m_table->setOrder({SortKey{f, order == Qt::DescendingOrder, false}});
}

} // namespace mt
