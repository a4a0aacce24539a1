/*
 * Cell values, bold flags, number formats and column widths gather in ordered maps, and Guarda
 * turns them into a workbook through libxlsxwriter in one pass. The setters share one cell record
 * per place, so their order does not matter, and a later call replaces what an earlier one set.
 * Places stay numbered from 1 in the maps and are shifted to the library's zero-based indexes only
 * while writing. ArchivoNuevo can supply a path to write to, and Abre hands a file to the desktop.
 */
#include "libro.h"

#include <QDesktopServices>
#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <xlsxwriter.h>

#include <memory>

namespace sheet {

void verificaCelda(int fila, int columna) {
    if (fila < 1 || fila > MaxFilas || columna < 1 || columna > MaxColumnas)
        throw Error(QStringLiteral("Celda fuera de la hoja: %1, %2").arg(fila).arg(columna));
}

namespace {

// Milliseconds become a fraction of the seconds field: 30 s and 250 ms give 30.25.
lxw_datetime fechaHora(const QDateTime& t) {
    lxw_datetime d{};
    d.year = t.date().year();
    d.month = t.date().month();
    d.day = t.date().day();
    d.hour = t.time().hour();
    d.min = t.time().minute();
    d.sec = t.time().second() + t.time().msec() / 1000.0;
    return d;
}

// Frees the workbook when an exception leaves Guarda early; the result of that close is dropped,
// since the exception already carries the error.
struct Cierra {
    void operator()(lxw_workbook* w) const {
        if (w) workbook_close(w);
    }
};

} // namespace

const QString Libro::FormatoTexto = QStringLiteral("@");

Libro::Libro(QString archivo) : m_archivo(std::move(archivo)) {}

// The map inserts a default record for a new place, so Negrita or Formato on an unfilled cell
// leaves one with a null value, which Guarda writes as a blank.
Libro::Celda& Libro::celda(int fila, int columna) {
    verificaCelda(fila, columna);
    return m_celdas[{fila, columna}];
}

void Libro::Valor(int fila, int columna, const QVariant& valor) {
    celda(fila, columna).valor = valor;
}

void Libro::Negrita(int fila, int columna1, int columna2) {
    for (int c = columna1; c <= columna2; ++c)
        celda(fila, c).negrita = true;
}

// Row 1 is just a valid row here, so that only the column is really checked. A reversed range such
// as 5..3 does nothing.
void Libro::Ancho(int columna1, int columna2, double ancho) {
    for (int c = columna1; c <= columna2; ++c) {
        verificaCelda(1, c);
        m_anchos[c] = ancho;
    }
}

void Libro::Formato(int fila, int columna, const QString& formato) {
    celda(fila, columna).formato = formato;
}

void Libro::Congela(int filas, int columnas) {
    m_congela = {std::max(0, filas), std::max(0, columnas)};
}

void Libro::Guarda() const {
    // checked before the workbook exists: closing one writes its file
    static const QRegularExpression prohibidos(QStringLiteral("[\\[\\]:*?/\\\\]"));
    // The length counts UTF-16 units. An apostrophe is refused only at either end: "Juan's"
    // passes, "'Juan" does not.
    if (!m_hoja.isEmpty() && (m_hoja.size() > 31 || m_hoja.contains(prohibidos) ||
                              m_hoja.startsWith(QLatin1Char('\'')) || m_hoja.endsWith(QLatin1Char('\''))))
        throw Error(QString::fromUtf8("Nombre de hoja no válido: ") + m_hoja);
    const QByteArray nombre = m_hoja.toUtf8();
    const QByteArray ruta = QFile::encodeName(m_archivo);
    std::unique_ptr<lxw_workbook, Cierra> libro(workbook_new(ruta.constData()));
    if (!libro) throw Error(QStringLiteral("No fue posible crear el libro: ") + m_archivo);
    lxw_worksheet* hoja = workbook_add_worksheet(libro.get(), m_hoja.isEmpty() ? nullptr : nombre.constData());
    if (!hoja) throw Error(QStringLiteral("No fue posible crear la hoja del libro."));

    // one format per combination in use; the workbook owns them
    QHash<QString, lxw_format*> formatos;
    // The prefix keeps bold and plain uses of one number format apart: "b:0.00" and "n:0.00" are
    // two formats. A cell with neither gets nullptr, the library's default.
    auto formato = [&](bool negrita, const QString& numero) -> lxw_format* {
        if (!negrita && numero.isEmpty()) return nullptr;
        const QString clave = (negrita ? QStringLiteral("b:") : QStringLiteral("n:")) + numero;
        if (lxw_format* f = formatos.value(clave)) return f;
        lxw_format* f = workbook_add_format(libro.get());
        if (negrita) format_set_bold(f);
        if (!numero.isEmpty()) format_set_num_format(f, numero.toUtf8().constData());
        formatos.insert(clave, f);
        return f;
    };

    for (auto it = m_anchos.cbegin(); it != m_anchos.cend(); ++it)
        worksheet_set_column(hoja, lxw_col_t(it.key() - 1), lxw_col_t(it.key() - 1), it.value(), nullptr);

    for (auto it = m_celdas.cbegin(); it != m_celdas.cend(); ++it) {
        const lxw_row_t fila = lxw_row_t(it.key().first - 1);
        const lxw_col_t columna = lxw_col_t(it.key().second - 1);
        const Celda& c = it.value();
        lxw_error e = LXW_NO_ERROR;
        const QVariant& v = c.valor;
        switch (v.typeId()) {
        // The library ignores a blank without a format, so an emptied cell leaves nothing in the
        // sheet unless it is bold or has a number format.
        case QMetaType::UnknownType:
            e = worksheet_write_blank(hoja, fila, columna, formato(c.negrita, c.formato));
            break;
        case QMetaType::QDateTime:
        case QMetaType::QDate: {
            const QDateTime t = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
            // A date is stored as a serial number and needs a date format to read as one. The
            // cell's own format wins; otherwise 14:30 shows the time and midnight shows the date
            // alone.
            const QString numero = !c.formato.isEmpty()      ? c.formato
                                   : t.time() == QTime(0, 0) ? QStringLiteral("dd/mm/yyyy")
                                                             : QStringLiteral("dd/mm/yyyy hh:mm");
            lxw_datetime d = fechaHora(t);
            e = worksheet_write_datetime(hoja, fila, columna, &d, formato(c.negrita, numero));
            break;
        }
        // Numbers are stored as doubles, so integers beyond 2^53 may be rounded.
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            e = worksheet_write_number(hoja, fila, columna, v.toDouble(), formato(c.negrita, c.formato));
            break;
        // Anything else goes as its text, a bool as "true" or "false".
        default:
            e = worksheet_write_string(hoja, fila, columna, v.toString().toUtf8().constData(),
                                       formato(c.negrita, c.formato));
            break;
        }
        if (e != LXW_NO_ERROR)
            throw Error(QStringLiteral("No fue posible escribir la celda: ") +
                        QString::fromUtf8(lxw_strerror(e)));
    }
    // No shift by one here: the library wants the first unfrozen row and column from zero, which
    // equals the count frozen.
    if (m_congela.first > 0 || m_congela.second > 0)
        worksheet_freeze_panes(hoja, lxw_row_t(m_congela.first), lxw_col_t(m_congela.second));

    // Released first so that Cierra cannot close it a second time; this close writes the file, and
    // its result is the one reported.
    const lxw_error e = workbook_close(libro.release());
    if (e != LXW_NO_ERROR)
        throw Error(QStringLiteral("No fue posible guardar el libro ") + m_archivo + QStringLiteral(": ") +
                    QString::fromUtf8(lxw_strerror(e)));
}

QString ArchivoNuevo(const QString& nombre) {
    QString carpeta = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (carpeta.isEmpty()) carpeta = QDir::tempPath();
    QTemporaryFile f(QDir(carpeta).filePath(nombre + QStringLiteral("-XXXXXX.xlsx")));
    // The file must outlive this object, which would otherwise delete it on return.
    f.setAutoRemove(false);
    if (!f.open())
        throw Error(QStringLiteral("No fue posible crear el archivo en ") + carpeta + QStringLiteral(": ") +
                    f.errorString());
    const QString ruta = f.fileName();
    f.close();
    return ruta;
}

bool Abre(const QString& archivo) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(archivo));
}

} // namespace sheet
