#pragma once

// A workbook of one worksheet written as an .xlsx file: cell values, bold ranges, column widths,
// number formats and frozen panes, in the terms a caller of a spreadsheet program uses (rows and
// columns numbered from 1, formats applied before or after the value). Nothing is written until
// Guarda().

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>
#include <stdexcept>
#include <utility>

namespace sheet {

// The last row and column a worksheet of the format can hold (XFD).
constexpr int MaxFilas = 1048576;
constexpr int MaxColumnas = 16384;

class Error : public std::runtime_error {
public:
    explicit Error(const QString& texto) : std::runtime_error(texto.toStdString()), m_texto(texto) {}
    const QString& texto() const { return m_texto; }

private:
    QString m_texto;
};

// Throws Error when the place is outside 1..MaxFilas, 1..MaxColumnas.
void verificaCelda(int fila, int columna);

class Libro {
public:
    static const QString FormatoTexto; // "@"

    // A new workbook to be written to `archivo`.
    explicit Libro(QString archivo);

    // A cell's value: text (QString), a number (int, qint64, double) or a date and time
    // (QDateTime, QDate). A null QVariant empties the cell.
    void Valor(int fila, int columna, const QVariant& valor);
    // The font of the cells fila, columna1..columna2 (filled or not) bold.
    void Negrita(int fila, int columna1, int columna2);
    // The width of the columns columna1..columna2, in characters.
    void Ancho(int columna1, int columna2, double ancho);
    // The number format of one cell ("@": text; "0.00", ...).
    void Formato(int fila, int columna, const QString& formato);
    // Rows above `filas` and columns left of `columnas` stay in view (0 for none).
    void Congela(int filas, int columnas);
    // The worksheet's name (at most 31 characters, none of []:*?/\); empty: the default "Sheet1".
    void NombreHoja(const QString& nombre) { m_hoja = nombre; }

    // Writes the file; throws Error when it cannot be written.
    void Guarda() const;

    const QString& archivo() const { return m_archivo; }

private:
    struct Celda {
        QVariant valor;
        bool negrita = false;
        QString formato;
    };
    Celda& celda(int fila, int columna);

    QString m_archivo;
    QMap<std::pair<int, int>, Celda> m_celdas;
    QMap<int, double> m_anchos;
    std::pair<int, int> m_congela{0, 0};
    QString m_hoja;
};

// A new empty file "<nombre>-XXXXXX.xlsx" in the user's temporary folder, created here so that
// no file already there (one the user has open) is ever written over. Throws Error when it
// cannot be made.
QString ArchivoNuevo(const QString& nombre);

// Opens the file in the desktop's default application; false when none could be started.
bool Abre(const QString& archivo);

} // namespace sheet
