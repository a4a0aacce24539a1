#pragma once

// Reads the active worksheet of a workbook (.xlsx, or .xls of Excel 97 to 2003): the sheet's used
// range and each cell with its kind and value, rows and columns numbered from 1 as a spreadsheet
// program numbers them. Nothing inside the file is ever used as a path; an .xlsx part that
// inflates beyond the limit or an XML part with a document type declaration is refused.

#include "libro.h"

#include <QList>
#include <QString>
#include <utility>

namespace sheet {

namespace detalle {
struct LectorXlsx;
}

enum class TipoCelda {
    Vacia,
    Numero,
    Texto,
    Logico,
    // A date, time or both ("YYYY-MM-DD", "HH:MM:SS", "YYYY-MM-DD HH:MM:SS"): a number shown by a
    // date or time format; in an .xlsx `numero` keeps the serial number.
    Fecha,
    Error, // an error value of a formula ("#N/A")
};

struct Celda {
    TipoCelda tipo = TipoCelda::Vacia;
    double numero = 0; // Numero and Logico (1 or 0)
    QString texto;     // the value as the file holds it: "2.5", "ABC", "1", "#N/A"

    bool esNumero() const { return tipo == TipoCelda::Numero; }
    bool vacia() const { return tipo == TipoCelda::Vacia; }
};

struct Limites {
    qint64 maxParte = 64 * 1024 * 1024; // bytes of one inflated part of an .xlsx
};

class Hoja {
public:
    QString nombre;
    // The used range: the rows and columns holding a value; all 0 on an empty sheet.
    int primeraFila = 0;
    int ultimaFila = 0;
    int primeraColumna = 0;
    int ultimaColumna = 0;

    // An empty cell outside the range or where nothing was written.
    Celda celda(int fila, int columna) const;
    int filas() const { return ultimaFila; }
    // A cell at 1..MaxFilas, 1..MaxColumnas; a later one at the same place replaces it.
    void pon(int fila, int columna, const Celda& c);
    // Once every cell is put: orders them for a quick celda(); until then celda() searches.
    void ordena();

private:
    // Kept compact, a workbook can hold millions of cells: place, kind and number, the text a
    // slice of one shared buffer.
    struct Entrada {
        qint32 fila;
        quint16 columna;
        quint8 tipo;
        quint32 inicio;
        quint32 largo;
        double numero;
    };
    friend struct detalle::LectorXlsx;
    // The text into the buffer; shared strings are put once and every cell points at them.
    std::pair<quint32, quint32> guardaTexto(QStringView t);
    void ponEntrada(const Entrada& e);
    Celda aCelda(const Entrada& e) const;

    QList<Entrada> m_celdas; // in order of row and column while m_ordenada
    QString m_textos;
    bool m_ordenada = true;
};

// The active worksheet of the workbook; the kind is told by the file's contents, not its name.
// Throws Error with a readable text when the file cannot be opened or is not a workbook.
Hoja LeeHoja(const QString& archivo, const Limites& limites = {});

} // namespace sheet
