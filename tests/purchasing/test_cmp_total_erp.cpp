// The total label of a stored purchase whose ERP total differs from its lines' own: the ERP
// subtracts the withholdings it keeps on the document's header. In view mode the label shows the
// ERP's figure; in edit mode the editor's lines with the header's charges and withholdings as loaded
// (a re-save keeps them), the same figure; leaving edit mode brings the ERP's figure back.

#include "editor_compras_prueba.h"

#include <QLabel>
#include <QTableView>

using namespace compras_prueba;

namespace {

using TotalCompras = EditorConSelector;

TEST_F(TotalCompras, VistaConElTotalDelErpEdicionConElPropio) {
    // one line: 3 x 12.345 = 37.035, 37.04 to cents; 16 % tax 5.9264, 5.93: 42.97
    const DocumentoCompra d = guardada();
    const QString lineas = QStringLiteral("Total: $42.97");
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET TOTAL_RETENCIONES = 4.25 WHERE DOCTO_CM_ID = :id"),
             {{"id", qint64(d.id)}});
    const QStringList t =
        bd->filas(QStringLiteral("SELECT * FROM CALC_TOTALES_DOCTO_CM(:id, 'S')"), {{"id", qint64(d.id)}});
    ASSERT_EQ(t.size(), 1);
    const QStringList c = t[0].split(QLatin1Char('|'));
    ASSERT_EQ(c.size(), 15);
    EXPECT_EQ(c[8], QStringLiteral("4.25"));   // withholdings
    EXPECT_EQ(c[13], QStringLiteral("38.72")); // the total: 42.97 less them
    const QString delErp = QStringLiteral("Total: $38.72");

    QStringList vistos;
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        vistos << ed->vTotal->text();
        ed->bModificar->click();
        ASSERT_TRUE(ed->enEdicion());
        // the quantity typed again: the editor totals its lines and the header's withholdings
        ed->Modelo->setData(ed->Modelo->indexOfRow(0, Tfcmp_detalle::cCantidad), QStringLiteral("3"), Qt::EditRole);
        prueba::asienta();
        vistos << ed->vTotal->text();
        // leaving edit mode unsaved: the ERP's figure again
        ed->bModificar->click();
        ASSERT_FALSE(ed->enEdicion());
        vistos << ed->vTotal->text();
    }));
    EXPECT_EQ(vistos, (QStringList{delErp, delErp, delErp}));
    EXPECT_NE(lineas, delErp);
}

} // namespace
