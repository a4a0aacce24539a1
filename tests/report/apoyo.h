#pragma once

// What the report tests share: the GUI application fonts need, the template
// files of the ERP double, and reading PDF files back with poppler's tools.

#include "fb/database.h"

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace apoyo {

// One QGuiApplication for the process (fonts and paint devices need it).
void aplicacion();

// A file under erp/reportes of the source tree.
QByteArray plantilla(const QString& relativa);

// The program's own tables (AppWindows/schema/tablas.sql) in a company database.
void esquemaPropio(fb::Database& db);

// pdftotext of the whole file, or of one page (1-based), in its physical layout.
QString textoPdf(const QString& archivo, int pagina = 0);

struct InfoPdf {
    int paginas = 0;
    QSizeF puntos; // page size in points
    QString titulo;
};
InfoPdf infoPdf(const QString& archivo);
// Every page's size in points, in page order.
QList<QSizeF> tamanosPdf(const QString& archivo);

// The bar codes zbarimg reads on one page (1-based) rendered at `ppp` dots per inch.
QStringList codigosPdf(const QString& archivo, int pagina, int ppp);

// Runs of blanks made one, so that columns compare as words.
QString simplifica(const QString& texto);

} // namespace apoyo
