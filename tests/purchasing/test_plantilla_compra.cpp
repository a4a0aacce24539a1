// The purchase form of the ERP double's report store (Ostrevia/Compras/Formas "Compra"): a stored
// purchase printed to PDF shows its kind, folio, supplier, lines, totals and the amount in words the
// print flow writes first.

#include "compras_ventanas_prueba.h"

#include "base/comun.h"
#include "base/folios.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "purchasing/cmp_documentos.h"
#include "report/documento.h"
#include "report/reporte.h"

#include <QLocale>
#include <QProcess>
#include <QRegularExpression>

using namespace compras_prueba;

namespace {

// Takes one purchase through the whole print path and looks for its data in the text of the
// resulting PDF. The purchase is saved and committed, its amount in words is written and
// committed, the form's template is read from the report store in the configuration database, and
// the report runs against the company database. Expected texts come partly from fixed quantities
// and prices, partly from the rows the save wrote, so the steps depend on their order.
class PlantillaCompra : public VentanasCompras {};

TEST_F(PlantillaCompra, CompraImpresaConTotalYLetra) {
    ajustes::Guarda(*main->registro, ajustes::serie, QStringLiteral("FC"));
    bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = 'N' WHERE NOMBRE IN ('INTEG_IN_CM', 'INTEG_CP_CM')"));
    // Takes stockable articles whose SEGUIMIENTO is neither L nor S, a null counting as N. The
    // ordering keeps the choice the same from run to run. Each row comes back as one string with
    // its columns joined by a bar, which the loop below splits.
    const QStringList arts = bd->filas(QStringLiteral(
        "SELECT FIRST 2 A.ARTICULO_ID, K.CLAVE_ARTICULO, A.NOMBRE FROM ARTICULOS A JOIN CLAVES_ARTICULOS K "
        "ON K.ARTICULO_ID = A.ARTICULO_ID AND K.ROL_CLAVE_ART_ID = 401 WHERE A.ES_ALMACENABLE = 'S' AND COALESCE(A.SEGUIMIENTO, 'N') "
        "NOT IN ('L', 'S') ORDER BY A.ARTICULO_ID, K.CLAVE_ARTICULO"));
    ASSERT_EQ(arts.size(), 2);
    CmpDocumentos store(main->c, *main->registro);
    DocumentoCompra d = documentoDePrueba(QLatin1Char('C'));
    d.fecha = QDate(2026, 11, 20);
    d.folioProv = QStringLiteral("F7001");
    d.estatus = QStringLiteral("N");
    const QList<std::pair<qint64, qint64>> cantPrecio = {{300000, 1250000}, {150000, 200000}}; // 3 x 125, 1.5 x 20
    for (int i = 0; i < 2; ++i) {
        const QStringList a = arts[i].split(QLatin1Char('|'));
        LineaCompra l;
        l.articuloId = a[0].toInt();
        l.clave = a[1];
        l.articulo = a[2];
        // The raw integer carries five decimals: 300000 is 3 and 150000 is 1.5. Prices carry four,
        // so 1250000 is 125, and the tax rate six, so 16000000 is 16 percent.
        l.cantidad = fb::Decimal{cantPrecio[i].first, 5};
        l.unidad = QStringLiteral("Pieza");
        l.precio = Currency::fromRaw(cantPrecio[i].second);
        l.porcImpuesto = fb::Decimal{16000000, 6};
        l.monedaId = 1;
        d.AgregaLinea(l);
    }
    const ResultadoCompra r = store.GuardarCompra(d);
    ASSERT_TRUE(r.ok) << r.texto.toStdString();
    // The report reads in a transaction of its own, which sees only committed rows, so both the
    // purchase and its amount in words are committed before it runs.
    main->c.TCommit();
    // Needs the id of the saved purchase, so it comes after the save.
    store.SaveCantLetra(d.id);
    main->c.TCommit();

    testenv::Sql cfg(erp.config());
    fb::Transaction trc(cfg.db);
    fb::Statement q(cfg.db, &trc);
    // Matches the form by its full folder path, climbing from Formas through Compras to a top
    // folder whose parent is 0, so an item named Compra in another folder is not picked up.
    q.setSql(QStringLiteral(
        "SELECT I.TEMPLATE FROM RB_ITEM I JOIN RB_FOLDER F ON F.FOLDER_ID = I.FOLDER_ID "
        "JOIN RB_FOLDER C ON C.FOLDER_ID = F.PARENT_ID JOIN RB_FOLDER O ON O.FOLDER_ID = C.PARENT_ID "
        "WHERE I.NAME = 'Compra' AND F.NAME = 'Formas' AND C.NAME = 'Compras' AND O.NAME = 'Ostrevia' "
        "AND O.PARENT_ID = 0"));
    q.exec();
    ASSERT_TRUE(q.next()) << "the purchase form is not in the report store";
    // The template is copied out while the statement is still open; the report is then built from
    // these bytes alone.
    const QByteArray flujo = q.field(0).asBytes();
    q.close();
    trc.commit();

    rpt::Reporte rep = rpt::Reporte::desdeFlujo(flujo);
    EXPECT_TRUE(rep.omitidos.isEmpty()) << rep.omitidos.join(QStringLiteral(", ")).toStdString();
    // Ties the template to this purchase, so it must happen before ejecuta runs the report.
    rep.sustituyeParametros(d.id);
    fb::Transaction tr(main->c.fbDatabase);
    const rpt::Documento doc = rep.ejecuta(main->c.fbDatabase, tr);
    tr.commit();
    // Checked again after the run, since the list above only covers loading the template.
    EXPECT_TRUE(doc.omitidos().isEmpty());
    const QString pdf = config.file(QStringLiteral("compra.pdf"));
    doc.guardaPdf(pdf, QStringLiteral("Compra ") + d.folio);
    const QString t = textoPdf(pdf);
    const QStringList letra = bd->filas(QStringLiteral("SELECT CANTIDAD_LETRA FROM KVO_CANT_LETRA WHERE ID_DOCTO = :id"),
                                        {{"id", qint64(d.id)}});
    ASSERT_EQ(letra.size(), 1);
    // The total is read back from the stored document, so the form is compared with what was saved
    // rather than with a sum made here.
    const QStringList total = bd->filas(QStringLiteral("SELECT IMPORTE_NETO + TOTAL_IMPUESTOS FROM DOCTOS_CM "
                                                       "WHERE DOCTO_CM_ID = :id"),
                                        {{"id", qint64(d.id)}});
    ASSERT_EQ(total.size(), 1);
    // A fixed locale keeps the separators independent of the machine: 1234.5 becomes $1,234.50.
    const QString totalTexto =
        QStringLiteral("$") + QLocale(QLocale::English, QLocale::UnitedStates).toString(total[0].toDouble(), 'f', 2);
    // The line amounts are 3 x 125 = 375.00 and 1.5 x 20 = 30.00, which add up to the 405.00
    // subtotal before tax. Only presence is checked, not position, and a miss prints the whole PDF
    // text.
    for (const QString& esperado :
         {QStringLiteral("Compra"), QStringLiteral("Folio: ") + FolioCompleto(d.folio, 9), FolioCompleto(QStringLiteral("F7001"), 9),
          QStringLiteral("Distribuidora Ferretera del Bajío"), arts[0].split(QLatin1Char('|'))[1],
          arts[1].split(QLatin1Char('|'))[1], QStringLiteral("125.00"), QStringLiteral("375.00"),
          QStringLiteral("30.00"), QStringLiteral("Subtotal: $405.00"), QStringLiteral("Total: ") + totalTexto,
          letra[0]})
        EXPECT_TRUE(t.contains(esperado)) << esperado.toStdString() << "\n" << t.toStdString();
}

} // namespace
