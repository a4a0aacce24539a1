// What others stored survives the purchase editor: "Modificar" refuses a document another user
// saved, or the ERP received, since the editor loaded it (nothing written, view mode, lock
// released; reopened it edits; the editor's own saves never count as another's), and a re-save
// keeps the charges, withholdings, prompt-payment discount and accounting mark the ERP stored on
// the header, while a new document starts them.

#include "editor_compras_prueba.h"
#include "sesion_compras.h"

#include <QTableView>
#include <QTest>

using namespace compras_prueba;

namespace {

class CambiosAjenos : public EditorConSelector {
protected:
    void SetUp() override {
        // the second user is made before the program attaches the databases
        usuario = testenv::usuarioOrdinario(erp);
        EditorConSelector::SetUp();
        ajustes::Guarda(*main->registro, ajustes::serieOC, QStringLiteral("OC"));
    }
    void TearDown() override {
        otro.reset();
        EditorConSelector::TearDown();
    }
    // Another user's own attachment and store.
    compras::Sesion& otraSesion() {
        if (!otro) otro = std::make_unique<compras::Sesion>(erp, usuario);
        return *otro;
    }
    // The stored header and lines, as text.
    QStringList estado(int id) {
        QStringList r = bd->filas(QStringLiteral("SELECT ESTATUS, FECHA_HORA_ULT_MODIF, IMPORTE_NETO, USUARIO_ULT_MODIF "
                                                 "FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                                  {{"id", qint64(id)}});
        r += bd->filas(QStringLiteral("SELECT DOCTO_CM_DET_ID, UNIDADES, UNIDADES_REC_DEV, PRECIO_UNITARIO FROM "
                                      "DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id ORDER BY DOCTO_CM_DET_ID"),
                       {{"id", qint64(id)}});
        return r;
    }

    testenv::Usuario usuario;
    std::unique_ptr<compras::Sesion> otro;
};

// A and B show the same document; B (or the ERP) changes it; A presses "Modificar", types a price
// and F11, as a user who was not told would.
TEST_F(CambiosAjenos, ModificarRechazaUnDocumentoQueOtroCambio) {
    struct Caso {
        const char* nombre;
        QChar tipo;
        std::function<void(const DocumentoCompra&)> cambia;
        QString alReabrir; // what "Modificar" says once reopened (nothing: it edits)
    } casos[] = {
        {"otro usuario lo guardó", QLatin1Char('C'),
         [this](const DocumentoCompra& d) {
             compras::Sesion& s = otraSesion();
             std::optional<DocumentoCompra> b = s.store->CargaId(d.id);
             ASSERT_TRUE(b);
             b->lineas[0].cantidad = fb::Decimal{500000, 5};
             const ResultadoCompra r = s.store->GuardarCompra(*b);
             ASSERT_TRUE(r.ok) << r.texto.toStdString();
             s.c.TCommit();
         },
         {}},
        {"el ERP la recibió", QLatin1Char('O'),
         [this](const DocumentoCompra& d) {
             bd->exec(QStringLiteral("UPDATE DOCTOS_CM_DET SET UNIDADES_REC_DEV = UNIDADES WHERE DOCTO_CM_ID = :id"),
                      {{"id", qint64(d.id)}});
             bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = 'R' WHERE DOCTO_CM_ID = :id"),
                      {{"id", qint64(d.id)}});
         },
         QStringLiteral("No es posible modificar una orden de compra recibida.")},
        {"el ERP recibió una parte", QLatin1Char('O'),
         [this](const DocumentoCompra& d) {
             bd->exec(QStringLiteral("UPDATE DOCTOS_CM_DET SET UNIDADES_REC_DEV = 1 WHERE DOCTO_CM_ID = :id"),
                      {{"id", qint64(d.id)}});
         },
         {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        DocumentoCompra d = guardada(c.tipo);
        if (c.tipo == QLatin1Char('O'))
            bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = 'P' WHERE DOCTO_CM_ID = :id"), {{"id", qint64(d.id)}});
        QStringList antes;
        ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
            c.cambia(d);
            antes = estado(d.id);
            mensajes.clear();
            ed->bEditar->click();
            ASSERT_EQ(mensajes.size(), 1);
            EXPECT_EQ(mensajes[0].texto, CmpDocumentos::MsgModificadoOtro);
            EXPECT_EQ(mensajes[0].texto,
                      QStringLiteral("El documento fue modificado por otro usuario. Ciérrelo y vuelva a abrirlo."));
            EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Aviso del sistema"));
            EXPECT_FALSE(ed->bEditar->isChecked());
            EXPECT_FALSE(ed->enEdicion());
            EXPECT_FALSE(ed->conBloqueo());
            EXPECT_TRUE(otroPuedeBloquear(d.folio));
            respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
            teclea(ed, 0, Tfcmp_detalle::cPrecio, QStringLiteral("99.5"));
            QTest::keyClick(ed->Grid, Qt::Key_F11);
            prueba::asienta();
            respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk; };
        }));
        EXPECT_EQ(estado(d.id), antes);
        // reopened, it edits (a received order is refused by its status); what the other stored stays
        ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
            mensajes.clear();
            ed->bEditar->click();
            if (c.alReabrir.isEmpty()) {
                EXPECT_TRUE(textos().isEmpty()) << textos().join(QStringLiteral(" | ")).toStdString();
                EXPECT_TRUE(ed->enEdicion());
                EXPECT_TRUE(ed->conBloqueo());
                ed->bEditar->click();
            } else {
                EXPECT_EQ(textos(), QStringList{c.alReabrir});
            }
        }));
        EXPECT_EQ(estado(d.id), antes);
    }
}

// The editor's own saves are no other user's: a save through "Imprimir" in edit mode, then
// "Modificar" again edits, and its save is stored.
TEST_F(CambiosAjenos, LaPropiaGuardadaNoBloqueaLaSiguienteEdicion) {
    const DocumentoCompra d = guardada();
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        ed->bEditar->click();
        ASSERT_TRUE(ed->enEdicion());
        teclea(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("4"));
        ed->bImprimir->click();
        prueba::asienta();
        ASSERT_FALSE(ed->bEditar->isChecked());
        mensajes.clear();
        ed->bEditar->click();
        EXPECT_TRUE(textos().isEmpty()) << textos().join(QStringLiteral(" | ")).toStdString();
        ASSERT_TRUE(ed->enEdicion());
        teclea(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("6"));
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
    }));
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT UNIDADES FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id"), {{"id", qint64(d.id)}}),
              QStringList{QStringLiteral("6.00000")});
}

// Freight and the other header amounts the ERP keeps: a quantity corrected here leaves them, and the
// ERP's total still counts them; a new document writes its own starting values.
TEST_F(CambiosAjenos, UnaNuevaGuardadaConservaLosCargosDelErp) {
    const QString cargos = QStringLiteral(
        "SELECT FLETES, OTROS_CARGOS, TOTAL_RETENCIONES, GASTOS_ADUANALES, OTROS_GASTOS, PCTJE_DSCTO_PPAG, "
        "CONTABILIZADO, FECHA_DSCTO_PPAG FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id");
    const DocumentoCompra d = guardada();
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET FLETES = 150, OTROS_CARGOS = 20.5, TOTAL_RETENCIONES = 12.25, "
                            "GASTOS_ADUANALES = 7, OTROS_GASTOS = 3.5, PCTJE_DSCTO_PPAG = 2, CONTABILIZADO = 'S', "
                            "FECHA_DSCTO_PPAG = DATE '2026-12-31' WHERE DOCTO_CM_ID = :id"),
             {{"id", qint64(d.id)}});
    const QStringList guardados = bd->filas(cargos, {{"id", qint64(d.id)}});
    ASSERT_EQ(guardados, QStringList{QStringLiteral("150.00|20.50|12.25|7.00|3.50|2.000000|S|2026-12-31")});
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        QTest::keyClick(ed->Grid, Qt::Key_M, Qt::ControlModifier);
        ASSERT_TRUE(ed->enEdicion());
        teclea(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("4"));
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
    }));
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT UNIDADES FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id"), {{"id", qint64(d.id)}}),
              QStringList{QStringLiteral("4.00000")});
    EXPECT_EQ(bd->filas(cargos, {{"id", qint64(d.id)}}), guardados);
    // the ERP's total: net amount and taxes, plus charges, less withholdings
    const QStringList t = bd->valor(QStringLiteral("SELECT IMPORTE_NETO, TOTAL_IMPUESTOS, FLETES, TOTAL, TOTAL_RETENCIONES "
                                                   "FROM CALC_TOTALES_DOCTO_CM(:id, 'S')"),
                                    {{"id", qint64(d.id)}})
                              .split(QLatin1Char('|'));
    ASSERT_EQ(t.size(), 5);
    EXPECT_EQ(t[2], QStringLiteral("150.00"));
    EXPECT_DOUBLE_EQ(t[3].toDouble(), t[0].toDouble() + t[1].toDouble() + 150 + 20.5 + 7 + 3.5 - 12.25);

    // a new purchase through the window
    const int art = articulos(1).value(0);
    const QString clave = bd->valor(QStringLiteral("SELECT CLAVE_ARTICULO FROM CLAVES_ARTICULOS WHERE ARTICULO_ID = :a "
                                                   "AND ROL_CLAVE_ART_ID = 401"),
                                    {{"a", qint64(art)}});
    int nuevo = 0;
    ASSERT_TRUE(abreNuevo([&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        ed->vFactura->setText(QStringLiteral("CG-1"));
        teclea(ed, 0, Tfcmp_detalle::cClave, clave);
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
        nuevo = ed->Id_Doc;
    }));
    ASSERT_GT(nuevo, 0);
    EXPECT_EQ(bd->filas(cargos, {{"id", qint64(nuevo)}}),
              QStringList{QStringLiteral("0.00|0.00|0.00|0.00|0.00|0.000000|N|<null>")});
}

} // namespace
