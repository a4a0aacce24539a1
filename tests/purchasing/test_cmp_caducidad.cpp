// A batch's expiry date ("Caducidad") captured in the batch dialog of a reception: a new batch is
// created with it, the line keeps it so the dialog shows it again, and a stored reception shows each
// batch with its stored date. A date changed for a batch already on hand stays with the line in
// memory; the batch's own date is left as it was.

#include "editor_compras_prueba.h"

#include "purchasing/tfinv_lotes.h"

using namespace compras_prueba;

namespace {

using CaducidadCompras = EditorConSelector;

TEST_F(CaducidadCompras, LaCaducidadDeUnLoteNuevoSeGuardaYSeVuelveAMostrar) {
    const int art = articulos(1).value(0);
    ASSERT_GT(art, 0);
    bd->exec(QStringLiteral("UPDATE ARTICULOS SET SEGUIMIENTO = 'L' WHERE ARTICULO_ID = :id"), {{"id", qint64(art)}});
    const int enMano = int(bd->entero(QStringLiteral("SELECT GEN_ID(ID_CATALOGOS, 1) FROM RDB$DATABASE")));
    bd->exec(QStringLiteral("INSERT INTO ARTICULOS_DISCRETOS (ART_DISCRETO_ID, CLAVE, ARTICULO_ID, TIPO, FECHA) "
                            "VALUES (:id, 'LT-EN-MANO', :a, 'L', DATE '2026-01-31')"),
             {{"id", qint64(enMano)}, {"a", qint64(art)}});
    bd->exec(QStringLiteral("INSERT INTO EXIS_DISCRETOS (ART_DISCRETO_ID, ALMACEN_ID, EXISTENCIA) VALUES (:id, :al, 4)"),
             {{"id", qint64(enMano)}, {"al", qint64(AlmGeneral)}});
    const QDate caducidad(2027, 3, 31);
    const QDate cambiada(2026, 5, 1);
    // the rows a batch dialog shows: key and date
    auto fechas = [](Tfinv_lotes* d) {
        QStringList r;
        for (const cmp::RenglonDiscreto& x : d->renglones())
            r << x.clave + QLatin1Char(' ') + x.fecha.toString(Qt::ISODate);
        r.sort();
        return r;
    };
    auto ponFecha = [](Tfinv_lotes* d, int fila, const QDate& f) {
        // as the cell's date editor posts it
        EXPECT_TRUE(d->modelo->setData(d->modelo->indexOfRow(fila, Tfinv_lotes::cCaducidad), f, Qt::EditRole));
    };
    QStringList alReabrir, guardadas;
    QString folio;
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    ASSERT_TRUE(enEditor([l] { l->Nuevo(QLatin1Char('R')); }, [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        ed->vFactura->setText(QStringLiteral("R-881"));
        alAbrir<Tfinv_lotes>([&](Tfinv_lotes* d) {
            d->ClaveEscrita(0, QStringLiteral("LT-CAD-1"));
            ponFecha(d, 0, caducidad);
            d->UnidadesEscritas(0, QStringLiteral("2"));
            d->ClaveEscrita(1, QStringLiteral("LT-EN-MANO"));
            ponFecha(d, 1, cambiada);
            d->UnidadesEscritas(1, QStringLiteral("1"));
            d->bAceptarClick();
        });
        ASSERT_TRUE(ed->AgregaArt(art, 1, QString(), QString()));
        prueba::asienta();
        ASSERT_EQ(ed->mDetalle->decimal(0, Tfcmp_detalle::fCantidad).toDouble(), 3.0);
        // reopened before the save: the dates as captured
        alAbrir<Tfinv_lotes>([&](Tfinv_lotes* d) {
            alReabrir = fechas(d);
            d->reject();
        });
        EXPECT_TRUE(ed->NumerosDeLinea(0));
        ed->GuardarCerrar();
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible());
        folio = ed->vFolio->text();
    }));
    EXPECT_EQ(alReabrir, (QStringList{QStringLiteral("LT-CAD-1 2027-03-31"), QStringLiteral("LT-EN-MANO 2026-05-01")}));
    // the new batch was created with its expiry; the batch on hand keeps its own date
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT CLAVE, FECHA FROM ARTICULOS_DISCRETOS WHERE ARTICULO_ID = :a ORDER BY CLAVE"),
                        {{"a", qint64(art)}}),
              (QStringList{QStringLiteral("LT-CAD-1|2027-03-31"), QStringLiteral("LT-EN-MANO|2026-01-31")}));
    // the stored reception shows the batches with their stored dates
    ASSERT_FALSE(folio.isEmpty());
    ASSERT_TRUE(abreFolio(folio, [&](Tfcmp_detalle* ed) {
        alAbrir<Tfinv_lotes>([&](Tfinv_lotes* d) {
            guardadas = fechas(d);
            d->reject();
        });
        EXPECT_TRUE(ed->NumerosDeLinea(0));
    }));
    EXPECT_EQ(guardadas, (QStringList{QStringLiteral("LT-CAD-1 2027-03-31"), QStringLiteral("LT-EN-MANO 2026-01-31")}));
}

// Creating a batch with no date captured for it gives it the server's date.
TEST_F(CaducidadCompras, UnLoteNuevoSinFechaTomaLaDeHoy) {
    const int art = articulos(1).value(0);
    ASSERT_GT(art, 0);
    struct Caso {
        const char* clave;
        QDate fecha;
        QString guardada;
    };
    const QString hoy = bd->filas(QStringLiteral("SELECT CURRENT_DATE FROM RDB$DATABASE")).value(0);
    const QList<Caso> casos{{"LT-SIN-FECHA", QDate(), hoy}, {"LT-CON-FECHA", QDate(2028, 2, 29), QStringLiteral("2028-02-29")}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.clave);
        const cmp::Discreto d = cmp::AgregaLote(main->c, art, QString::fromLatin1(c.clave), c.fecha);
        ASSERT_GT(d.id, 0) << d.error.toStdString();
        EXPECT_EQ(bd->filas(QStringLiteral("SELECT FECHA FROM ARTICULOS_DISCRETOS WHERE ART_DISCRETO_ID = :id"),
                            {{"id", qint64(d.id)}}),
                  QStringList{c.guardada});
    }
}

} // namespace
