/*
 * Fills a database with fixed purchase orders and builds the text of the report template that
 * prints them. The two halves meet only through the tables, so the ids that datos() commits have
 * to match the ones the template's SQL selects. The template is nested: impuestos() is a subreport
 * inside lineas(), which is a subreport in the detail band of plantilla(). The links declared in
 * plantilla() tie the view plImp to plLin, and plLin to plEnc.
 */
#pragma once

// A purchase-like document on the ERP double for the report tests, the preview pictures and the
// benchmark's template: three orders in DOCTOS_CM with their lines in DOCTOS_CM_DET (the second
// runs over a page break), articles with their taxes, and a template with a header view, a lines
// view linked to it with no ":id", a subreport of each line's taxes, a picture and a Code 128
// bar code of each line's key.

#include "support/plantillas.h"

#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

namespace compra {

using namespace plantillas;

// First of three consecutive document ids. The main view's SQL in plantilla() spells out 990001 to
// 990003, so a change here has to be made there too.
inline constexpr int kPrimerDocto = 990001;
// lines per document: the second runs over a page break
inline constexpr int kLineas[] = {3, 40, 2};

// Joins the order's number, counted from 1, and the position padded to two digits: document
// 990002, position 7 gives OC2L07.
inline QString claveLinea(int docto, int posicion) {
    return QStringLiteral("OC%1L%2").arg(docto - kPrimerDocto + 1).arg(posicion, 2, 10, QLatin1Char('0'));
}

// Encodes in memory: the buffer writes into b, which holds the PNG bytes after save. A new QImage
// has undefined pixels, so fill has to come first.
inline QByteArray png(QColor color) {
    QImage i(20, 20, QImage::Format_RGB32);
    i.fill(color);
    QByteArray b;
    QBuffer f(&b);
    f.open(QIODevice::WriteOnly);
    i.save(&f, "PNG");
    return b;
}

// The orders, lines, articles and taxes, committed.
inline void datos(fb::Database& db) {
    // All inserts share this transaction, so other transactions see the whole data set or none of
    // it. The ids are fixed: a second call on the same database would insert the same ones again.
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setSql(QStringLiteral("INSERT INTO ARTICULOS (ARTICULO_ID, NOMBRE) VALUES (:id, :nombre)"));
    for (int a = 1; a <= 6; ++a) {
        q.setParam(QStringLiteral("id"), qint64(990100 + a));
        q.setParam(QStringLiteral("nombre"), QStringLiteral("Artículo de prueba %1").arg(a));
        q.exec();
    }
    // every article pays VAT; the even ones also the special tax
    q.setSql(QStringLiteral("INSERT INTO IMPUESTOS_ARTICULOS (IMPUESTO_ART_ID, ARTICULO_ID, IMPUESTO_ID) "
                            "VALUES (:id, :art, :imp)"));
    // Incremented before use, so the rows get 990201 to 990209: three odd articles with one tax,
    // three even ones with two. The taxes 21 and 23 themselves must already be in IMPUESTOS, or
    // the inner join of the plImp view drops these rows.
    int n = 990200;
    for (int a = 1; a <= 6; ++a) {
        for (int imp : {21, 23}) {
            if (imp == 23 && a % 2) continue;
            q.setParam(QStringLiteral("id"), qint64(++n));
            q.setParam(QStringLiteral("art"), qint64(990100 + a));
            q.setParam(QStringLiteral("imp"), qint64(imp));
            q.exec();
        }
    }
    q.setSql(QStringLiteral("INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, FOLIO, FECHA, PROVEEDOR_ID, "
                            "MONEDA_ID, IMPORTE_NETO) VALUES (:id, 'O', :folio, DATE '2024-05-02', 831, 1, :neto)"));
    for (int d = 0; d < 3; ++d) {
        q.setParam(QStringLiteral("id"), qint64(kPrimerDocto + d));
        q.setParam(QStringLiteral("folio"), QStringLiteral("OC-%1").arg(d + 1));
        // The raw amounts are 100025, 200050 and 300075, together 600150; encTotal and resTotal
        // both sum this column.
        q.setParam(QStringLiteral("neto"), fb::Decimal{(d + 1) * 100025, 2});
        q.exec();
    }
    // lines stored out of order: the view's ORDER BY decides
    q.setSql(QStringLiteral("INSERT INTO DOCTOS_CM_DET (DOCTO_CM_DET_ID, DOCTO_CM_ID, CLAVE_ARTICULO, "
                            "ARTICULO_ID, UNIDADES, POSICION) VALUES (:id, :docto, :clave, :art, :uds, :pos)"));
    int linea = 990300;
    for (int d = 2; d >= 0; --d) {
        for (int p = kLineas[d]; p >= 1; --p) {
            q.setParam(QStringLiteral("id"), qint64(++linea));
            q.setParam(QStringLiteral("docto"), qint64(kPrimerDocto + d));
            q.setParam(QStringLiteral("clave"), claveLinea(kPrimerDocto + d, p));
            // Positions cycle through the six articles: position 6 uses 990106 and position 7 is
            // back at 990101.
            q.setParam(QStringLiteral("art"), qint64(990100 + (p - 1) % 6 + 1));
            // Adding the document index makes the same position differ between documents: position
            // 2 has raw values 200, 201 and 202.
            q.setParam(QStringLiteral("uds"), fb::Decimal{p * 100 + d, 2});
            q.setParam(QStringLiteral("pos"), qint64(p));
            q.exec();
        }
    }
    tr.commit();
}

// Prints one row per tax of the current line's article. The last argument of a field is raw
// template text, so it brings its own leading space and line end.
inline QString impuestos() {
    return hijo(QStringLiteral("plImp"),
                banda(QStringLiteral("impDet"), QStringLiteral("TppDetailBand"), 3500,
                      campo(QStringLiteral("impNombre"), QStringLiteral("IMPUESTO"), QStringLiteral("plImp"), 0,
                            0, 30000) +
                          campo(QStringLiteral("impPct"), QStringLiteral("PCTJE_IMPUESTO"),
                                QStringLiteral("plImp"), 32000, 0, 20000,
                                QStringLiteral(" DisplayFormat = '0.00\"%\"'\n"))));
}

// The detail band needs its dynamic height: the tax subreport starts at 4500 and each tax row
// takes 3500, so an article with two taxes reaches 11500, past the band's 11000. With one tax it
// ends at 8000, and the bar code at 10500.
inline QString lineas() {
    return hijo(
        QStringLiteral("plLin"),
        banda(QStringLiteral("linDet"), QStringLiteral("TppDetailBand"), 11000,
              campo(QStringLiteral("linPos"), QStringLiteral("POSICION"), QStringLiteral("plLin"), 0, 0, 8000) +
                  campo(QStringLiteral("linClave"), QStringLiteral("CLAVE_ARTICULO"), QStringLiteral("plLin"),
                        9000, 0, 25000) +
                  campo(QStringLiteral("linNombre"), QStringLiteral("NOMBRE"), QStringLiteral("plLin"), 35000,
                        0, 60000) +
                  campo(QStringLiteral("linUds"), QStringLiteral("UNIDADES"), QStringLiteral("plLin"), 96000,
                        0, 20000, QStringLiteral(" DisplayFormat = '#,0.00'\n TextAlignment = taRightJustified\n")) +
                  codigoBarras(QStringLiteral("linBarras"), QStringLiteral("CLAVE_ARTICULO"),
                               QStringLiteral("plLin"), 125000, 500, 70000, 10000, QStringLiteral("bcCode128"),
                               QStringLiteral(" mmBarWidth = 375\n PrintHumanReadable = False\n")) +
                  subreporte(QStringLiteral("srImpuestos"), QStringLiteral("pbChild"), 20000, 4500, 90000,
                             3500, impuestos()),
              QStringLiteral(" PrintHeight = phDynamic\n")) +
            banda(QStringLiteral("linRes"), QStringLiteral("TppSummaryBand"), 5000,
                  etiqueta(QStringLiteral("linResL"), QStringLiteral("Unidades del documento:"), 35000, 0) +
                      calculo(QStringLiteral("linSuma"), QStringLiteral("UNIDADES"), QStringLiteral("plLin"),
                              76000, 0, QStringLiteral(" DisplayFormat = '#,0.00'\n"))));
}

// The text in extraEncabezado lands inside the header band, so it has to be component text like
// that of etiqueta() or campo(). encTotal needs LookAhead because it prints before the orders it
// sums are traversed; resTotal, in the summary band, comes after them.
inline QString plantilla(const QString& extraEncabezado = {}) {
    const QString cuerpo =
        banda(QStringLiteral("enc"), QStringLiteral("TppHeaderBand"), 14000,
              etiqueta(QStringLiteral("encTitulo"), QStringLiteral("Órdenes de compra"), 0, 0) +
                  etiqueta(QStringLiteral("encAnt"), QStringLiteral("Total anticipado:"), 70000, 0, 30000) +
                  calculo(QStringLiteral("encTotal"), QStringLiteral("IMPORTE_NETO"), QStringLiteral("plEnc"),
                          100000, 0, QStringLiteral(" DisplayFormat = '#,0.00'\n LookAhead = True\n")) +
                  imagen(QStringLiteral("encLogo"), grafico("TPngImage", png(Qt::red)), 180000, 0, 10000,
                         10000, QStringLiteral(" Stretch = True\n")) +
                  extraEncabezado) +
        banda(QStringLiteral("det"), QStringLiteral("TppDetailBand"), 12000,
              etiqueta(QStringLiteral("detL"), QStringLiteral("Folio:"), 0, 0, 15000) +
                  campo(QStringLiteral("detFolio"), QStringLiteral("FOLIO"), QStringLiteral("plEnc"), 16000, 0,
                        30000) +
                  subreporte(QStringLiteral("srLineas"), QStringLiteral("pbChild"), 0, 6000, 200000, 6000,
                             lineas())) +
        banda(QStringLiteral("pie"), QStringLiteral("TppFooterBand"), 8000,
              variable(QStringLiteral("piePag"), QStringLiteral("vtPageSetDesc"), 140000, 2000)) +
        banda(QStringLiteral("res"), QStringLiteral("TppSummaryBand"), 8000,
              etiqueta(QStringLiteral("resL"), QStringLiteral("Total general:"), 70000, 1000, 30000) +
                  calculo(QStringLiteral("resTotal"), QStringLiteral("IMPORTE_NETO"), QStringLiteral("plEnc"),
                          100000, 1000, QStringLiteral(" DisplayFormat = '#,0.00'\n")));
    // A linked view has to select its link column. ARTICULO_ID must therefore stay in plLin
    // although no field prints it: plImp is matched on it.
    const QString vistas =
        vista(QStringLiteral("plEnc"),
              {QStringLiteral("SELECT D.DOCTO_CM_ID, D.FOLIO, D.IMPORTE_NETO FROM DOCTOS_CM D"),
               QStringLiteral("WHERE D.DOCTO_CM_ID BETWEEN 990001 AND 990003 ORDER BY D.DOCTO_CM_ID")}) +
        vistaEnlazada(QStringLiteral("plLin"), QStringLiteral("plEnc"),
                      {{QStringLiteral("DOCTO_CM_ID"), QStringLiteral("DOCTO_CM_ID")}},
                      {QStringLiteral("SELECT L.DOCTO_CM_ID, L.POSICION, L.CLAVE_ARTICULO, L.ARTICULO_ID,"),
                       QStringLiteral(" A.NOMBRE, L.UNIDADES"),
                       QStringLiteral("FROM DOCTOS_CM_DET L JOIN ARTICULOS A ON A.ARTICULO_ID = L.ARTICULO_ID"),
                       QStringLiteral("ORDER BY L.DOCTO_CM_ID, L.POSICION")}) +
        vistaEnlazada(QStringLiteral("plImp"), QStringLiteral("plLin"),
                      {{QStringLiteral("ARTICULO_ID"), QStringLiteral("ARTICULO_ID")}},
                      {QStringLiteral("SELECT IA.ARTICULO_ID, I.NOMBRE AS IMPUESTO, I.PCTJE_IMPUESTO"),
                       QStringLiteral("FROM IMPUESTOS_ARTICULOS IA JOIN IMPUESTOS I ON I.IMPUESTO_ID = IA.IMPUESTO_ID"),
                       QStringLiteral("ORDER BY I.NOMBRE")});
    return reporte(QStringLiteral("plEnc"), cuerpo, vistas);
}


} // namespace compra
