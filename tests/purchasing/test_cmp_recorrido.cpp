// A new user's first purchase order and its reception, through the real windows with the series
// set as a first configuration sets them: the supplier from the lookup list, a key and a quantity
// typed in the grid's cells, F11; then the order opened, "Elaborar" → "Recepción", F11. The
// database holds both documents with their series' folios, the series' counters advanced, and the
// links.

#include "editor_compras_prueba.h"

#include "comun/lista.h"
#include "purchasing/cmp_folios.h"

#include <QAction>
#include <QTableView>
#include <QPushButton>

using namespace compras_prueba;

namespace {

// Walks one order from capture to reception in a single test, since the reception can only be made
// from the order just saved. The fixture writes the series settings before the body runs, and the
// body reads each series' counter before any document is saved. Expected folios are built from
// those first readings, and the editor's callbacks copy the folio shown into outer variables. The
// rows read back for the order supply the ids that the reception and the final link check depend
// on.
class RecorridoCompras : public EditorConSelector {
protected:
    void SetUp() override {
        EditorConSelector::SetUp();
        ajustes::Guarda(*main->registro, ajustes::serieOC, QStringLiteral("OC"));
        ajustes::Guarda(*main->registro, ajustes::serieR, QStringLiteral("RE"));
        ajustes::Guarda(*main->registro, ajustes::serie, QStringLiteral("@"));
    }
    // The value is the next number to hand out, not the last one used: the test expects a saved
    // document to carry it and the counter to stand one higher afterwards.
    qint64 consecutivo(const char* tipo, const char* serie) {
        return bd->entero(QStringLiteral("SELECT CONSECUTIVO FROM FOLIOS_COMPRAS WHERE TIPO_DOCTO = :t AND SERIE = :s"),
                          {{"t", QString::fromLatin1(tipo)}, {"s", QString::fromLatin1(serie)}});
    }
};

TEST_F(RecorridoCompras, PrimeraOrdenYSuRecepcion) {
    const int art = articulos(1).value(0);
    const QString clave = claveDe(art);
    // Both counters are read before anything is saved. If oc is 7, the order must take folio
    // number 7 and leave 8 behind.
    const qint64 oc = consecutivo("O", "OC");
    const qint64 re = consecutivo("R", "RE");
    ASSERT_GT(oc, 0);
    ASSERT_GT(re, 0);
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);

    // the order
    QString folioOrden;
    // An ASSERT that fails inside this callback returns from the lambda alone, so folioOrden would
    // stay empty.
    ASSERT_TRUE(enEditor([l] { l->aNuevoOrden->trigger(); }, [&](Tfcmp_detalle* ed) {
        EXPECT_EQ(ed->windowTitle(), QStringLiteral("Orden de compra"));
        EXPECT_TRUE(ed->vFolio->isReadOnly());
        alAbrir<TFLista>([](TFLista* lp) {
            QTest::keyClicks(lp->Busca, QStringLiteral("TORNI"));
            prueba::asienta();
            lp->Aceptar->click();
        });
        // The handler for the lookup list is registered before this click, because the click is
        // what opens the list.
        ed->bProv->click();
        prueba::asienta();
        ASSERT_EQ(ed->CveProv, ProvTornillos);
        // the key and the units typed in their cells, as a user does
        ASSERT_TRUE(activa(ed));
        ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cClave, clave));
        ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("5")));
        // Emptied so that the failure text below shows just the messages raised by F11.
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QLatin1Char('|')).toStdString();
        folioOrden = ed->vFolio->text();
    }));
    const QString esperadoOrden = cmp::ArmaFolio(QStringLiteral("OC"), oc);
    EXPECT_EQ(FolioCompleto(folioOrden, 9), esperadoOrden);
    EXPECT_EQ(consecutivo("O", "OC"), oc + 1);
    // The join gives one row per line, so a single row proves one document with one line. Split on
    // the bar, o[0] is the document id, o[3] the line id, o[4] the article and o[5] the units.
    const QStringList orden = bd->filas(
        QStringLiteral("SELECT D.DOCTO_CM_ID, D.PROVEEDOR_ID, D.ESTATUS, L.DOCTO_CM_DET_ID, L.ARTICULO_ID, L.UNIDADES "
                       "FROM DOCTOS_CM D JOIN DOCTOS_CM_DET L ON L.DOCTO_CM_ID = D.DOCTO_CM_ID "
                       "WHERE D.TIPO_DOCTO = 'O' AND D.FOLIO = :f"),
        {{"f", esperadoOrden}});
    ASSERT_EQ(orden.size(), 1);
    const QStringList o = orden[0].split(QLatin1Char('|'));
    EXPECT_EQ(o[1], QString::number(ProvTornillos));
    EXPECT_EQ(o[2], QStringLiteral("P"));
    EXPECT_EQ(o[4], QString::number(art));
    EXPECT_EQ(o[5], QStringLiteral("5.00000"));

    // its reception
    QString folioRecepcion;
    ASSERT_TRUE(abreFolio(folioOrden, [&](Tfcmp_detalle* ed) {
        ASSERT_EQ(ed->Id_Doc, o[0].toInt());
        ASSERT_TRUE(ed->aElaboraR->isEnabled());
        // The same editor turns into the reception, so its folio is later read from the same
        // window.
        ed->aElaboraR->trigger();
        prueba::asienta();
        ASSERT_TRUE(ed->bModificar->isChecked());
        EXPECT_TRUE(ed->vFolio->isReadOnly());
        ed->vFactura->setText(QStringLiteral("R778"));
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QLatin1Char('|')).toStdString();
        folioRecepcion = ed->vFolio->text();
    }));
    const QString esperadoRecepcion = cmp::ArmaFolio(QStringLiteral("RE"), re);
    EXPECT_EQ(FolioCompleto(folioRecepcion, 9), esperadoRecepcion);
    EXPECT_EQ(consecutivo("R", "RE"), re + 1);
    // Saving the reception must not touch the order series: with oc at 7 it stays at 8.
    EXPECT_EQ(consecutivo("O", "OC"), oc + 1);
    const QStringList recepcion = bd->filas(
        QStringLiteral("SELECT D.DOCTO_CM_ID, D.PROVEEDOR_ID, L.DOCTO_CM_DET_ID, L.ARTICULO_ID, L.UNIDADES "
                       "FROM DOCTOS_CM D JOIN DOCTOS_CM_DET L ON L.DOCTO_CM_ID = D.DOCTO_CM_ID "
                       "WHERE D.TIPO_DOCTO = 'R' AND D.FOLIO = :f"),
        {{"f", esperadoRecepcion}});
    ASSERT_EQ(recepcion.size(), 1);
    // This query has no status column, so positions shift by one from the order's: r[2] is the
    // line id, r[3] the article.
    const QStringList r = recepcion[0].split(QLatin1Char('|'));
    EXPECT_EQ(r[1], QString::number(ProvTornillos));
    EXPECT_EQ(r[3], QString::number(art));
    // No quantity was typed in the reception; the 5 units come from the order.
    EXPECT_EQ(r[4], QStringLiteral("5.00000"));
    // the order's link to its reception, line to line
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT G.DOCTO_CM_FTE_ID, G.DOCTO_CM_DEST_ID, D.DOCTO_CM_DET_FTE_ID, "
                                       "D.DOCTO_CM_DET_DEST_ID FROM DOCTOS_CM_LIGAS G JOIN DOCTOS_CM_LIGAS_DET D ON "
                                       "D.DOCTO_CM_LIGA_ID = G.DOCTO_CM_LIGA_ID WHERE G.DOCTO_CM_DEST_ID = :r"),
                        {{"r", qint64(r[0].toInt())}}),
              QStringList(o[0] + QLatin1Char('|') + r[0] + QLatin1Char('|') + o[3] + QLatin1Char('|') + r[2]));
}

} // namespace
