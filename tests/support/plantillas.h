/*
 * Builds report templates as text by nesting: the leaf functions each return one closed object
 * block, banda() wraps such blocks, subreporte() takes the bands that hijo() prepares, and
 * reporte() puts the body and the views of vista() or vistaEnlazada() inside the outermost object.
 * Nothing is parsed or checked here, so names that refer to each other, such as a pipeline in a
 * field and in its view, have to be matched by the caller. An `extra` argument is pasted as it
 * comes and must be whole lines ending in a newline.
 */
#pragma once

// Small templates in the text form, written for one test each.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace plantillas {

// `texto` goes between the quotes unchanged, so an apostrophe in it must come already doubled. The
// later arg() calls scan the result again: a percent sign followed by a digit in `nombre` or
// `texto` would be taken for a place marker.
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
    // One arg() call inserts the three strings without looking for markers inside them; the
    // numbers then follow in marker order. DataField is quoted, DataPipeline is a bare object
    // name.
    return QStringLiteral(
               "object %1: TppDBText\n DataField = '%2'\n DataPipeline = %3\n Font.Name = 'Arial'\n"
               " Font.Size = 9\n mmLeft = %4\n mmTop = %5\n mmWidth = %6\n mmHeight = 4000\n%7end\n")
        .arg(nombre, dato, pipeline)
        .arg(izq)
        .arg(arriba)
        .arg(ancho)
        .arg(extra);
}

// The box is always 40000 wide and its text right-justified, so figures line up at izq + 40000: at
// 140000 for izq = 100000.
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

// `tipo` is written bare, as an identifier rather than a quoted string.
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
    // `extra` comes before `hijos` because an object's properties precede its nested objects in
    // the text form. Both go in with the last arg() call, so percent signs in the children's
    // captions are not taken for markers.
    return QStringLiteral("object %1: %2\n mmHeight = %3\n%4%5end\n")
        .arg(nombre, clase)
        .arg(alto)
        .arg(extra, hijos);
}

// Each SQL line becomes one quoted string with its apostrophes doubled: tipo = 'V' is written
// 'tipo = ''V'''. The names of the view, the pipeline and the SQL object all derive from
// `pipeline`.
inline QString vista(const QString& pipeline, const QStringList& sql) {
    QString lineas;
    for (const QString& l : sql)
        lineas += QStringLiteral("  '") + QString(l).replace(QLatin1Char('\''), QStringLiteral("''")) +
                  QStringLiteral("'\n");
    // Both values go in with one call, so a percent sign and digit in the SQL stay as written.
    return QStringLiteral(
               "object v%1: TdaIBXQueryDataView\n UserName = '%1'\n"
               " object %1: TppChildDBPipeline\n  UserName = '%1'\n end\n"
               " object sql%1: TdaSQL\n  DataPipelineName = '%1'\n  SQLText.Strings = (\n%2  )\n end\nend\n")
        .arg(pipeline, lineas);
}

// A view fed to a detail pipeline that names its master and the linked fields.
inline QString vistaEnlazada(const QString& pipeline, const QString& maestro,
                             const std::vector<std::pair<QString, QString>>& enlaces, const QStringList& sql,
                             const QString& orden = QStringLiteral("soAscending")) {
    QString lineas;
    for (const QString& l : sql)
        lineas += QStringLiteral("  '") + QString(l).replace(QLatin1Char('\''), QStringLiteral("''")) +
                  QStringLiteral("'\n");
    QString campos;
    // Numbers the links so that their object names differ: pipeline Detalle with two links gives
    // DetalleEnlace1 and DetalleEnlace2. They all get the same `orden`.
    int n = 0;
    for (const auto& [m, d] : enlaces)
        campos += QStringLiteral("  object %1Enlace%2: TppMasterFieldLink\n   MasterFieldName = '%3'\n"
                                 "   DetailFieldName = '%4'\n   DetailSortOrder = %5\n  end\n")
                      .arg(pipeline)
                      .arg(++n)
                      .arg(m, d, orden);
    // The link objects sit inside the pipeline object, after its properties. With no `enlaces` the
    // master's name is still written.
    return QStringLiteral(
               "object v%1: TdaIBXQueryDataView\n UserName = '%1'\n"
               " object %1: TppChildDBPipeline\n  UserName = '%1'\n  MasterDataPipelineName = '%2'\n%3 end\n"
               " object sql%1: TdaSQL\n  DataPipelineName = '%1'\n  SQLText.Strings = (\n%4  )\n end\nend\n")
        .arg(pipeline, maestro, campos, lineas);
}

// A subreport in a band; `hijo` is the body of its TppChildReport (pipeline and bands).
inline QString subreporte(const QString& nombre, const QString& modo, int izq, int arriba, int ancho, int alto,
                          const QString& hijo, const QString& extra = {}) {
    // The outer object carries position and size, the nested one the content. `hijo` is only the
    // inside of the nested object: the header and the end that enclose it are written here.
    return QStringLiteral("object %1: TppSubReport\n PrintBehavior = %2\n mmLeft = %3\n mmTop = %4\n"
                          " mmWidth = %5\n mmHeight = %6\n%7 object %1Reporte: TppChildReport\n%8 end\nend\n")
        .arg(nombre, modo)
        .arg(izq)
        .arg(arriba)
        .arg(ancho)
        .arg(alto)
        .arg(extra, hijo);
}

// The pipeline line goes first because properties must stand before the bands.
inline QString hijo(const QString& pipeline, const QString& bandas) {
    return QStringLiteral("  DataPipeline = %1\n").arg(pipeline) + bandas;
}

// Binary data as the text form writes it: hex digits in braces.
inline QString binario(const QByteArray& datos) {
    QString r = QStringLiteral("{\n");
    const QByteArray hex = datos.toHex().toUpper();
    // A byte gives two digits, so a full line holds 32 bytes and mid() cuts the last one short: 40
    // bytes give lines of 64 and 16 digits. Empty data gives just the braces.
    for (qsizetype i = 0; i < hex.size(); i += 64)
        r += QStringLiteral("  ") + QString::fromLatin1(hex.mid(i, 64)) + QLatin1Char('\n');
    return r + QStringLiteral(" }");
}

// An embedded picture: the graphic's class name as a short string, then its bytes.
inline QByteArray grafico(const QByteArray& clase, const QByteArray& bytes) {
    // The length takes a single byte, so `clase` can have 255 bytes at most; TBitmap gives a 7 and
    // then its seven letters.
    return QByteArray(1, char(clase.size())) + clase + bytes;
}

// `picture` is written byte for byte, so the class name must already be in front of the graphic,
// as grafico() puts it.
inline QString imagen(const QString& nombre, const QByteArray& picture, int izq, int arriba, int ancho, int alto,
                      const QString& extra = {}) {
    return QStringLiteral("object %1: TppImage\n Picture.Data = %2\n mmLeft = %3\n mmTop = %4\n"
                          " mmWidth = %5\n mmHeight = %6\n%7end\n")
        .arg(nombre, binario(picture))
        .arg(izq)
        .arg(arriba)
        .arg(ancho)
        .arg(alto)
        .arg(extra);
}

inline QString codigoBarras(const QString& nombre, const QString& dato, const QString& pipeline, int izq,
                            int arriba, int ancho, int alto, const QString& tipo, const QString& extra = {}) {
    // The strings are passed in marker order, not in parameter order: `tipo` fills the second
    // marker, ahead of `dato`.
    return QStringLiteral("object %1: TppDBBarCode\n BarCodeType = %2\n DataField = '%3'\n DataPipeline = %4\n"
                          " Font.Name = 'Arial'\n Font.Size = 8\n mmLeft = %5\n mmTop = %6\n mmWidth = %7\n"
                          " mmHeight = %8\n%9end\n")
        .arg(nombre, tipo, dato, pipeline)
        .arg(izq)
        .arg(arriba)
        .arg(ancho)
        .arg(alto)
        .arg(extra);
}

// A report: paper in thousandths of a millimetre, equal margins.
inline QString reporte(const QString& pipeline, const QString& cuerpo, const QString& vistas = {},
                       int ancho = 215900, int alto = 279400, int margen = 6350, const QString& extra = {}) {
    // Without a main pipeline the whole line is left out, rather than written with an empty name.
    const QString principal =
        pipeline.isEmpty() ? QString() : QStringLiteral(" DataPipeline = %1\n").arg(pipeline);
    // arg() replaces every occurrence of a marker, so one `margen` fills the four margins. With
    // the defaults, the width left between them is 215900 - 2 * 6350 = 203200. `cuerpo` and
    // `vistas` go in last and together, which keeps their percent signs untouched.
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
