#pragma once

// Reads back what an .xlsx file holds for the first worksheet: cell values as stored, the bold
// font and number format of each cell's style, column widths and frozen panes.

#include <QHash>
#include <QMap>
#include <QString>
#include <stdexcept>

namespace lector_xlsx {

struct Celda {
    QString valor;      // shared or inline strings resolved; numbers as written in the file
    bool texto = false; // a string cell
    bool negrita = false;
    QString formato; // number format code ("@", "dd/mm/yyyy", ...); "General" for none
};

struct Hoja {
    QHash<QString, Celda> celdas; // by reference, "A1"
    QMap<int, double> anchos;     // by column number from 1
    int filasCongeladas = 0;      // ySplit of a frozen pane
    int columnasCongeladas = 0;
    bool congelada = false;

    // The cell, or an empty one.
    Celda celda(const QString& ref) const { return celdas.value(ref); }
    QString valor(const QString& ref) const { return celdas.value(ref).valor; }
};

// Throws std::runtime_error when the file is not a workbook.
Hoja Lee(const QString& archivo);

} // namespace lector_xlsx
