// Lines tracked by batches or serial numbers keep their units and their rows together in the
// purchase editor: a units change opens the line's dialog and the rows' units go back to the cell
// (a cancelled dialog included); a line whose article changes loses its rows; at save a line whose
// rows do not make its units is asked again (quick capture's +1 included); quick capture adds to
// the tracked line itself; the batch dialog refuses negative units.

#include "editor_compras_prueba.h"

#include "purchasing/tfinv_lotes.h"
#include "purchasing/tfinv_numseries.h"

#include <QTableView>
#include <QTest>

using namespace compras_prueba;

namespace {

struct Art {
    int id = 0;
    QString clave;
};

class LineasRastreadas : public EditorConSelector {
protected:
    // n untracked articles made tracked by that letter ('N' leaves them untracked)
    QList<Art> rastreados(int n, QChar seguimiento) {
        QList<Art> r;
        for (int id : articulos(n)) {
            if (seguimiento != QLatin1Char('N'))
                bd->exec(QStringLiteral("UPDATE ARTICULOS SET SEGUIMIENTO = :s WHERE ARTICULO_ID = :id"),
                         {{"s", QString(seguimiento)}, {"id", qint64(id)}});
            r << Art{id, bd->valor(QStringLiteral("SELECT CLAVE_ARTICULO FROM CLAVES_ARTICULOS WHERE ARTICULO_ID = :a "
                                                  "AND ROL_CLAVE_ART_ID = 401"),
                                   {{"a", qint64(id)}})};
        }
        return r;
    }
    static int filaDe(Tfcmp_detalle* ed, int articulo) {
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->integer(r, Tfcmp_detalle::fID) == articulo) return r;
        return -1;
    }
    // The dialog's row to type a new key in.
    static int renglonLibre(Tfinv_lotes* d) {
        for (int r = 0; r < d->mDetalle->rowCount(); ++r)
            if (d->mDetalle->text(r, Tfinv_lotes::fClave).isEmpty()) return r;
        return d->mDetalle->append();
    }
    static double unidades(Tfcmp_detalle* ed, int articulo) {
        const int r = filaDe(ed, articulo);
        return r < 0 ? -1 : ed->mDetalle->decimal(r, Tfcmp_detalle::fCantidad).toDouble();
    }
    // The batches' keys and units a dialog shows.
    static QStringList vistos(const QList<cmp::RenglonDiscreto>& rs) {
        QStringList r;
        for (const cmp::RenglonDiscreto& x : rs)
            if (!x.clave.isEmpty()) r << QStringLiteral("%1 %2").arg(x.clave).arg(x.unidades.toDouble());
        return r;
    }
    // The stored lines of the document with that folio: "article units | breakdown units".
    QStringList guardadas(QChar tipo, const QString& folio) {
        return bd->filas(QStringLiteral("SELECT L.ARTICULO_ID, CAST(L.UNIDADES AS NUMERIC(18,2)), (SELECT "
                                        "CAST(SUM(G.UNIDADES) AS NUMERIC(18,2)) FROM DESGLOSE_EN_DISCRETOS_CM G WHERE "
                                        "G.DOCTO_CM_DET_ID = L.DOCTO_CM_DET_ID) FROM DOCTOS_CM D JOIN DOCTOS_CM_DET L ON "
                                        "L.DOCTO_CM_ID = D.DOCTO_CM_ID WHERE D.FOLIO = :f AND D.TIPO_DOCTO = :t "
                                        "ORDER BY L.POSICION"),
                         {{"f", FolioCompleto(folio, 9)}, {"t", QString(tipo)}});
    }
};

// Batch units follow the batches: 3 + 2.5 typed to 10 opens the dialog, whose cancel puts 5.5
// back; quick capture's +1 is asked again at save; what is stored agrees.
TEST_F(LineasRastreadas, LasUnidadesDeUnaLineaConLotesSonLasDeSusLotes) {
    const QList<Art> b = rastreados(1, QLatin1Char('L'));
    QString folio;
    ASSERT_TRUE(abreNuevoDe(QLatin1Char('R'), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        alAbrir<Tfinv_lotes>([&](Tfinv_lotes* d) {
            d->ClaveEscrita(0, QStringLiteral("LOTE-A"));
            d->UnidadesEscritas(0, QStringLiteral("3"));
            d->ClaveEscrita(1, QStringLiteral("LOTE-B"));
            d->UnidadesEscritas(1, QStringLiteral("2.5"));
            d->bAceptarClick();
        });
        teclea(ed, 0, Tfcmp_detalle::cClave, b[0].clave);
        ASSERT_EQ(unidades(ed, b[0].id), 5.5);
        // typed units: the dialog shows the batches; cancelled, their units come back
        QStringList mostrados;
        alAbrir<Tfinv_lotes>([&](Tfinv_lotes* d) {
            mostrados = vistos(d->renglones());
            d->reject();
        });
        teclea(ed, filaDe(ed, b[0].id), Tfcmp_detalle::cCantidad, QStringLiteral("10"));
        EXPECT_EQ(mostrados, (QStringList{QStringLiteral("LOTE-A 3"), QStringLiteral("LOTE-B 2.5")}));
        EXPECT_EQ(unidades(ed, b[0].id), 5.5);
        // accepted with another batch: the cell takes the new sum
        alAbrir<Tfinv_lotes>([&](Tfinv_lotes* d) {
            const int r = renglonLibre(d);
            d->ClaveEscrita(r, QStringLiteral("LOTE-C"));
            d->UnidadesEscritas(r, QStringLiteral("1.5"));
            d->bAceptarClick();
        });
        teclea(ed, filaDe(ed, b[0].id), Tfcmp_detalle::cCantidad, QStringLiteral("10"));
        EXPECT_EQ(unidades(ed, b[0].id), 7.0);
        // quick capture adds one without a dialog; the save asks for the line again
        ed->aCapRap->trigger();
        ASSERT_TRUE(ed->CapRap);
        teclea(ed, ed->mDetalle->append(), Tfcmp_detalle::cClave, b[0].clave);
        EXPECT_EQ(unidades(ed, b[0].id), 8.0);
        int pedidos = 0;
        alAbrir<Tfinv_lotes>([&](Tfinv_lotes* d) {
            ++pedidos;
            const int r = renglonLibre(d);
            d->ClaveEscrita(r, QStringLiteral("LOTE-D"));
            d->UnidadesEscritas(r, QStringLiteral("1"));
            d->bAceptarClick();
        });
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_EQ(pedidos, 1);
        EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
        folio = ed->vFolio->text();
    }));
    ASSERT_FALSE(folio.isEmpty());
    EXPECT_EQ(guardadas(QLatin1Char('R'), folio), QStringList{QStringLiteral("%1|8.00|8.00").arg(b[0].id)});
}

// Serial units follow the serial numbers: two typed to 5 open the dialog, whose cancel puts 2 back.
TEST_F(LineasRastreadas, LasUnidadesDeUnaLineaConSeriesSonSusSeries) {
    bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = 'S' WHERE NOMBRE = 'INTEG_IN_CM'"));
    const QList<Art> s = rastreados(1, QLatin1Char('S'));
    QString folio;
    ASSERT_TRUE(abreNuevoDe(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        ed->vFactura->setText(QStringLiteral("SR-8"));
        alAbrir<Tfinv_numseries>([&](Tfinv_numseries* d) {
            d->ClaveEscrita(0, QStringLiteral("SN-8-1"));
            if (d->mDetalle->rowCount() < 2) d->mDetalle->append();
            d->ClaveEscrita(1, QStringLiteral("SN-8-2"));
            d->bAceptarClick();
        });
        teclea(ed, 0, Tfcmp_detalle::cClave, s[0].clave);
        ASSERT_EQ(unidades(ed, s[0].id), 2.0);
        int abiertos = 0;
        alAbrir<Tfinv_numseries>([&](Tfinv_numseries* d) {
            ++abiertos;
            d->reject();
        });
        teclea(ed, filaDe(ed, s[0].id), Tfcmp_detalle::cCantidad, QStringLiteral("5"));
        EXPECT_EQ(abiertos, 1);
        EXPECT_EQ(unidades(ed, s[0].id), 2.0);
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
        folio = ed->vFolio->text();
    }));
    ASSERT_FALSE(folio.isEmpty());
    EXPECT_EQ(guardadas(QLatin1Char('C'), folio), QStringList{QStringLiteral("%1|2.00|2.00").arg(s[0].id)});
}

// A batch line whose key is typed again as another batch article's starts without batches: the
// dialog shows none of the first article's, and the save stores only the second's.
TEST_F(LineasRastreadas, OtroArticuloEnLaLineaPierdeSusLotes) {
    const QList<Art> b = rastreados(2, QLatin1Char('L'));
    ASSERT_EQ(b.size(), 2);
    QString folio;
    ASSERT_TRUE(abreNuevoDe(QLatin1Char('R'), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        alAbrir<Tfinv_lotes>([&](Tfinv_lotes* d) {
            d->ClaveEscrita(0, QStringLiteral("LOTE-B1"));
            d->UnidadesEscritas(0, QStringLiteral("4"));
            d->bAceptarClick();
        });
        teclea(ed, 0, Tfcmp_detalle::cClave, b[0].clave);
        ASSERT_EQ(unidades(ed, b[0].id), 4.0);
        QStringList mostrados{QStringLiteral("<sin abrir>")};
        alAbrir<Tfinv_lotes>([&](Tfinv_lotes* d) {
            mostrados = vistos(d->renglones());
            d->ClaveEscrita(0, QStringLiteral("LOTE-B2"));
            d->UnidadesEscritas(0, QStringLiteral("2"));
            d->bAceptarClick();
        });
        teclea(ed, 0, Tfcmp_detalle::cClave, b[1].clave);
        EXPECT_EQ(mostrados, QStringList());
        EXPECT_EQ(filaDe(ed, b[0].id), -1);
        EXPECT_EQ(unidades(ed, b[1].id), 2.0);
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
        folio = ed->vFolio->text();
    }));
    ASSERT_FALSE(folio.isEmpty());
    EXPECT_EQ(guardadas(QLatin1Char('R'), folio), QStringList{QStringLiteral("%1|2.00|2.00").arg(b[1].id)});
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT A.CLAVE, A.ARTICULO_ID FROM DESGLOSE_EN_DISCRETOS_CM G JOIN "
                                       "ARTICULOS_DISCRETOS A ON A.ART_DISCRETO_ID = G.ART_DISCRETO_ID JOIN DOCTOS_CM_DET L "
                                       "ON L.DOCTO_CM_DET_ID = G.DOCTO_CM_DET_ID JOIN DOCTOS_CM D ON D.DOCTO_CM_ID = "
                                       "L.DOCTO_CM_ID WHERE D.FOLIO = :f AND D.TIPO_DOCTO = 'R'"),
                        {{"f", FolioCompleto(folio, 9)}}),
              QStringList{QStringLiteral("LOTE-B2|%1").arg(b[1].id)});
}

// Lines X, B (tracked), Y; line 1's key typed again as B's: line 1 goes and the unit goes to B, with
// quick capture as +1, without it as the focus on B's units.
TEST_F(LineasRastreadas, LaClaveDeUnRastreadoVaASuPropiaLinea) {
    const QList<Art> t = rastreados(3, QLatin1Char('N'));
    ASSERT_EQ(t.size(), 3);
    const QList<Art> xy = {t[0], t[1]};
    const QList<Art> b = {t[2]};
    bd->exec(QStringLiteral("UPDATE ARTICULOS SET SEGUIMIENTO = 'L' WHERE ARTICULO_ID = :id"), {{"id", qint64(b[0].id)}});
    for (bool rapida : {true, false}) {
        SCOPED_TRACE(rapida ? "captura rápida" : "sin captura rápida");
        // an order asks for no batches
        ASSERT_TRUE(abreNuevoDe(QLatin1Char('O'), [&](Tfcmp_detalle* ed) {
            ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
            teclea(ed, 0, Tfcmp_detalle::cClave, xy[0].clave);
            teclea(ed, ed->mDetalle->append(), Tfcmp_detalle::cClave, b[0].clave);
            teclea(ed, ed->mDetalle->append(), Tfcmp_detalle::cClave, xy[1].clave);
            if (rapida) ed->aCapRap->trigger();
            ASSERT_EQ(ed->CapRap, rapida);
            teclea(ed, 0, Tfcmp_detalle::cClave, b[0].clave);
            EXPECT_EQ(filaDe(ed, xy[0].id), -1);
            EXPECT_EQ(unidades(ed, b[0].id), rapida ? 2.0 : 1.0);
            EXPECT_EQ(unidades(ed, xy[1].id), 1.0);
            if (!rapida) {
                EXPECT_EQ(ed->Grid->currentIndex().row(), ed->Modelo->indexOfRow(filaDe(ed, b[0].id), 0).row());
                EXPECT_EQ(ed->Grid->currentIndex().column(), int(Tfcmp_detalle::cCantidad));
            }
        }));
    }
}

// The batch dialog keeps negative units out.
TEST_F(LineasRastreadas, ElDialogoDeLotesRechazaUnidadesNegativas) {
    const QList<Art> b = rastreados(1, QLatin1Char('L'));
    ASSERT_TRUE(abreNuevoDe(QLatin1Char('R'), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        QStringList avisos;
        QStringList quedan;
        alAbrir<Tfinv_lotes>([&](Tfinv_lotes* d) {
            d->ClaveEscrita(0, QStringLiteral("LOTE-N"));
            mensajes.clear();
            d->modelo->setData(d->modelo->index(0, Tfinv_lotes::cUnidades), QStringLiteral("-2"), Qt::EditRole);
            avisos = textos();
            d->modelo->setData(d->modelo->index(0, Tfinv_lotes::cUnidades), QStringLiteral("3"), Qt::EditRole);
            quedan = vistos(d->renglones());
            d->bAceptarClick();
        });
        teclea(ed, 0, Tfcmp_detalle::cClave, b[0].clave);
        EXPECT_EQ(avisos, QStringList{QStringLiteral("La cantidad especificada no es válida")});
        EXPECT_EQ(quedan, QStringList{QStringLiteral("LOTE-N 3")});
        EXPECT_EQ(unidades(ed, b[0].id), 3.0);
    }));
}

} // namespace
