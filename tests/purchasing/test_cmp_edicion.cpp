// The purchase editor's own document changes: edit mode refused on a purchase made from a
// reception, and the editor's "Nuevo" (its permission, its question, and line numbers that go on
// from the document shown before).

#include "editor_compras_prueba.h"

#include "base/permisos.h"

#include <QToolButton>

using namespace compras_prueba;

namespace {

class EdicionCompras : public EditorConSelector {};

TEST_F(EdicionCompras, UnaCompraDeUnaRecepcionNoSeModifica) {
    const DocumentoCompra r = guardada(QLatin1Char('R'));
    const DocumentoCompra c = guardada();
    bd->exec(QStringLiteral("INSERT INTO DOCTOS_CM_LIGAS (DOCTO_CM_LIGA_ID, DOCTO_CM_FTE_ID, DOCTO_CM_DEST_ID) "
                            "VALUES (-1, :f, :d)"),
             {{"f", qint64(r.id)}, {"d", qint64(c.id)}});
    ASSERT_TRUE(abreFolio(c.folio, [&](Tfcmp_detalle* ed) {
        mensajes.clear();
        ed->bModificar->click();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("No es posible modificar una compra elaborada de una recepción.")});
        EXPECT_FALSE(ed->bModificar->isChecked());
        EXPECT_FALSE(ed->conBloqueo());
    }));
    EXPECT_TRUE(otroPuedeBloquear(c.folio));
}

TEST_F(EdicionCompras, NuevoDelEditor) {
    const DocumentoCompra d = guardada();
    const int art = articulos(1).value(0);
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        const int siguiente = ed->Partida; // after the stored document's line
        EXPECT_GT(siguiente, 1);
        // without the bit of new purchases: refused, the document stays
        Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador & ~quint32(0x4);
        mensajes.clear();
        ed->bNuevo->click();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("No tiene permisos para hacer una compra nueva.")});
        EXPECT_EQ(ed->Id_Doc, d.id);
        Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador;
        // "No" keeps it too
        mensajes.clear();
        ed->bNuevo->click();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("¿Desea iniciar una compra nueva?")});
        EXPECT_EQ(ed->Id_Doc, d.id);
        // "Sí": an empty new purchase whose lines number on from the one shown before
        respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
        ed->bNuevo->click();
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk; };
        EXPECT_TRUE(ed->Nvo);
        EXPECT_EQ(ed->Id_Doc, 0);
        EXPECT_EQ(ed->CveProv, 0);
        EXPECT_TRUE(ed->bModificar->isChecked());
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvBajio), true));
        ASSERT_TRUE(ed->AgregaArt(art, 1, QString(), QString()));
        int partida = 0;
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->integer(r, Tfcmp_detalle::fID) > 0) partida = int(ed->mDetalle->integer(r, Tfcmp_detalle::fPartida));
        EXPECT_EQ(partida, siguiente);
    }));
    Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador;
}

} // namespace
