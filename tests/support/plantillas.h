#pragma once

// Small templates in the text form, written for one test each.

#include <QString>
#include <QStringList>

namespace plantillas {

inline QString etiqueta(const QString& nombre, const QString& texto, int izq, int arriba, int ancho = 60000,
                        const QString& extra = {}) {
    return QStringLiteral("object %1: TppLabel\n Caption = '%2'\n Font.Name = 'Arial'\n Font.Size = 9\n"
                          " mmLeft = %3\n mmTop = %4\n mmWidth = %5\n mmHeight = 4000\n%6end\n")
        .arg(nombre, texto)
        .arg(izq)
        .arg(arriba)
        .arg(ancho)
        .arg(extra);
}

inline QString campo(const QString& nombre, const QString& dato, const QString& pipeline, int izq, int arriba,
                     int ancho = 60000, const QString& extra = {}) {
    return QStringLiteral(
               "object %1: TppDBText\n DataField = '%2'\n DataPipeline = %3\n Font.Name = 'Arial'\n"
               " Font.Size = 9\n mmLeft = %4\n mmTop = %5\n mmWidth = %6\n mmHeight = 4000\n%7end\n")
        .arg(nombre, dato, pipeline)
        .arg(izq)
        .arg(arriba)
        .arg(ancho)
        .arg(extra);
}

inline QString calculo(const QString& nombre, const QString& dato, const QString& pipeline, int izq,
                       int arriba, const QString& extra = {}) {
    return QStringLiteral(
               "object %1: TppDBCalc\n DataField = '%2'\n DataPipeline = %3\n Font.Name = 'Arial'\n"
               " Font.Size = 9\n TextAlignment = taRightJustified\n mmLeft = %4\n mmTop = %5\n"
               " mmWidth = 40000\n mmHeight = 4000\n%6end\n")
        .arg(nombre, dato, pipeline)
        .arg(izq)
        .arg(arriba)
        .arg(extra);
}

inline QString variable(const QString& nombre, const QString& tipo, int izq, int arriba) {
    return QStringLiteral(
               "object %1: TppSystemVariable\n VarType = %2\n Font.Name = 'Arial'\n Font.Size = 8\n"
               " mmLeft = %3\n mmTop = %4\n mmWidth = 60000\n mmHeight = 4000\nend\n")
        .arg(nombre, tipo)
        .arg(izq)
        .arg(arriba);
}

inline QString banda(const QString& nombre, const QString& clase, int alto, const QString& hijos,
                     const QString& extra = {}) {
    return QStringLiteral("object %1: %2\n mmHeight = %3\n%4%5end\n")
        .arg(nombre, clase)
        .arg(alto)
        .arg(extra, hijos);
}

inline QString vista(const QString& pipeline, const QStringList& sql) {
    QString lineas;
    for (const QString& l : sql)
        lineas += QStringLiteral("  '") + QString(l).replace(QLatin1Char('\''), QStringLiteral("''")) +
                  QStringLiteral("'\n");
    return QStringLiteral(
               "object v%1: TdaIBXQueryDataView\n UserName = '%1'\n"
               " object %1: TppChildDBPipeline\n  UserName = '%1'\n end\n"
               " object sql%1: TdaSQL\n  DataPipelineName = '%1'\n  SQLText.Strings = (\n%2  )\n end\nend\n")
        .arg(pipeline, lineas);
}

// A report: paper in thousandths of a millimetre, equal margins.
inline QString reporte(const QString& pipeline, const QString& cuerpo, const QString& vistas = {},
                       int ancho = 215900, int alto = 279400, int margen = 6350, const QString& extra = {}) {
    const QString principal =
        pipeline.isEmpty() ? QString() : QStringLiteral(" DataPipeline = %1\n").arg(pipeline);
    return QStringLiteral("object ppReport1: TppReport\n%1 PrinterSetup.PaperName = 'Custom'\n"
                          " PrinterSetup.mmPaperWidth = %2\n PrinterSetup.mmPaperHeight = %3\n"
                          " PrinterSetup.mmMarginTop = %4\n PrinterSetup.mmMarginBottom = %4\n"
                          " PrinterSetup.mmMarginLeft = %4\n PrinterSetup.mmMarginRight = %4\n%5"
                          "%6object daDataModule1: TdaDataModule\n%7end\nend\n")
        .arg(principal)
        .arg(ancho)
        .arg(alto)
        .arg(margen)
        .arg(extra, cuerpo, vistas);
}

} // namespace plantillas
