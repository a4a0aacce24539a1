#pragma once

#include "fb/currency.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace mt {

class Sql;

// The rows a statement gave back. Column types follow the table fields they come from
// (Money as Currency, Date as QDate...); computed columns come as SQLite gives them:
// integer (qlonglong), real (double), text (QString), blob (QByteArray) or NULL.
class Result {
public:
    int columnCount() const { return int(m_names.size()); }
    QString columnName(int c) const { return m_names.value(c); }
    int column(QStringView name) const; // case-insensitive; -1 when missing
    int rowCount() const { return m_cols ? int(m_cells.size() / size_t(m_cols)) : 0; }
    bool isEmpty() const { return rowCount() == 0; }
    // rows changed by the last INSERT, UPDATE or DELETE
    qint64 rowsAffected() const { return m_changes; }

    QVariant value(int row, int col) const;
    QVariant value(int row, QStringView col) const;
    bool isNull(int row, int col) const { return !value(row, col).isValid(); }
    qint64 int64(int row, int col) const;
    double real(int row, int col) const;
    QString text(int row, int col) const;
    // A Money column, or a computed integer over Money columns (sum(importe)): in SQL
    // money is its raw count of 1/10000.
    Currency money(int row, int col) const;

private:
    friend class Sql;
    QStringList m_names;
    std::vector<QVariant> m_cells;
    int m_cols = 0;
    qint64 m_changes = 0;
};

} // namespace mt
