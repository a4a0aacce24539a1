#pragma once

#include "table.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <functional>
#include <vector>

namespace mt {

struct Column {
    QString field;           // the table field shown; empty for a column drawn only by `display`
    QString caption;         // empty: the field name
    int width = 100;         // pixels, for the window to give its view
    Qt::Alignment alignment; // empty: numbers right, check boxes centred, the rest left
    std::function<QString(const RowRef&)> display; // the text shown; empty: by type
    bool checkable = false;                        // a Bool field the user ticks (Qt::CheckStateRole)
    bool editable = false;                         // the user edits the value (Qt::EditRole)
};

// A grid's model over a Table's view: model row = view position. Follows every change of
// the table (inserted, removed and moved rows keep the view's current row and selection;
// order and filter changes are layout changes). sort() orders the table itself.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Asked first for every cell and role; an invalid answer leaves the default (e.g. a
    // background for the search highlight, or a role of the window's own delegate).
    using DataHook = std::function<QVariant(const RowRef& row, int column, int role)>;
    // Asked before an edit is stored (Qt::EditRole or Qt::CheckStateRole): true when the
    // hook dealt with it itself (stored, refused, or redirected); false stores the value.
    using EditHook = std::function<bool(int row, int column, const QVariant& value, int role)>;

    explicit TableModel(Table* table, QObject* parent = nullptr);

    Table* table() const { return m_table; }
    void setColumns(std::vector<Column> columns); // Error when a field does not exist
    int addColumn(Column c);
    const Column& column(int c) const { return m_columns.at(size_t(c)); }
    int columnOf(QStringView field) const; // first column showing the field; -1
    // Whether the user edits the column's values from now on.
    void setEditable(int c, bool on) { m_columns.at(size_t(c)).editable = on; }
    void setDataHook(DataHook hook) { m_dataHook = std::move(hook); }
    void setEditHook(EditHook hook) { m_editHook = std::move(hook); }

    int tableRow(const QModelIndex& index) const { return index.isValid() ? tableRow(index.row()) : -1; }
    int tableRow(int modelRow) const;                           // -1 when out of range
    QModelIndex indexOfRow(int tableRow, int column = 0) const; // invalid when filtered out
    // The text a cell shows without hooks' say (for a delegate that paints it itself).
    QString displayText(int modelRow, int column) const;
    // Repaints every cell, e.g. after the search words a data hook reads changed.
    void refreshAll();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void resolveFields();
    int fieldOf(int column) const { return m_fieldOf[size_t(column)]; }
    QString defaultText(int row, int f) const;

    QPointer<Table> m_table;
    std::vector<Column> m_columns;
    std::vector<int> m_fieldOf;
    DataHook m_dataHook;
    EditHook m_editHook;
    bool m_resetting = false;
    QModelIndexList m_layoutIndexes;
    std::vector<int> m_layoutRows;
};

} // namespace mt
