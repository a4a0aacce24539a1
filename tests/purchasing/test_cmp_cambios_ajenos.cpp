// What others stored survives the purchase editor: "Modificar" refuses a document another user
// saved, or the ERP received, since the editor loaded it (nothing written, view mode, lock
// released; reopened it edits; the editor's own saves never count as another's), and a re-save
// keeps the charges, withholdings, prompt-payment discount and accounting mark the ERP stored on
// the header, while a new document starts them.

#include "editor_compras_prueba.h"
#include "sesion_compras.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTableView>
#include <QTest>

using namespace compras_prueba;

namespace {

class CambiosAjenos : public EditorConSelector {
protected:
    void SetUp() override {
        // the second user is made before the program attaches the databases
        usuario = testenv::usuarioOrdinario(erp);
        if (conFalloDeCommit) preparaFalloDeCommit();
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

    // Another user loads the document, sets the units of its first line and saves, committed.
    void otroGuarda(int id, qint64 unidades) {
        compras::Sesion& s = otraSesion();
        std::optional<DocumentoCompra> b = s.store->CargaId(id);
        ASSERT_TRUE(b);
        b->lineas[0].cantidad = fb::Decimal{unidades * 100000, 5};
        const ResultadoCompra r = s.store->GuardarCompra(*b);
        ASSERT_TRUE(r.ok) << r.texto.toStdString();
        s.c.TCommit();
    }
    QString unidades(int id) {
        return bd->valor(QStringLiteral("SELECT CAST(UNIDADES AS INTEGER) FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id"),
                         {{"id", qint64(id)}});
    }
    // A commit trigger: once armed, the next commit of a transaction that wrote a purchase header
    // fails, once. Made before any window holds the table.
    void preparaFalloDeCommit() {
        auto bd = std::make_unique<testenv::Sql>(erp.empresa(Ferre));
        bd->ddl(QStringLiteral("CREATE SEQUENCE KVO_PRUEBA_FALLA"));
        bd->ddl(QStringLiteral("CREATE EXCEPTION KVO_PRUEBA_COMMIT 'commit refused by the test'"));
        bd->ddl(QStringLiteral("CREATE TRIGGER KVO_PRUEBA_MARCA FOR DOCTOS_CM AFTER INSERT AS "
                               "DECLARE x INTEGER; BEGIN x = RDB$SET_CONTEXT('USER_TRANSACTION', 'KVO_DOC', '1'); END"));
        bd->ddl(QStringLiteral("CREATE TRIGGER KVO_PRUEBA_COMMIT ON TRANSACTION COMMIT AS DECLARE n BIGINT; BEGIN "
                               "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'KVO_DOC') IS NOT NULL AND "
                               "GEN_ID(KVO_PRUEBA_FALLA, 0) > 0) THEN BEGIN n = GEN_ID(KVO_PRUEBA_FALLA, -1); "
                               "EXCEPTION KVO_PRUEBA_COMMIT; END END"));
        // every user's commit runs it
        bd->ddl(QStringLiteral("GRANT USAGE ON SEQUENCE KVO_PRUEBA_FALLA TO PUBLIC"));
        bd->ddl(QStringLiteral("GRANT USAGE ON EXCEPTION KVO_PRUEBA_COMMIT TO PUBLIC"));
    }
    // With KVO_CAPTURAS set, the next message box is shown as the program shows it, pictured with
    // the screen under it (the window it refuses), recorded as the handler records it, and closed.
    void fotografiaLaProximaCaja(const QString& nombre) {
        const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
        if (carpeta.isEmpty()) return;
        setManejadorMensajes({});
        auto* t = new QTimer;
        t->setInterval(50);
        QObject::connect(t, &QTimer::timeout, [this, t, carpeta, nombre] {
            auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!caja) return;
            t->stop();
            t->deleteLater();
            QTest::qWait(400);
            if (QScreen* pantalla = QGuiApplication::primaryScreen())
                pantalla->grabWindow(0).save(carpeta + QLatin1Char('/') + nombre);
            mensajes << MensajeMostrado{caja->text(), caja->windowTitle(), 0, false};
            setManejadorMensajes([this](const MensajeMostrado& m) {
                mensajes << m;
                return respuesta(m);
            });
            caja->close();
        });
        t->start();
    }
    void fallaElSiguienteCommit() { bd->valor(QStringLiteral("SELECT GEN_ID(KVO_PRUEBA_FALLA, 1) FROM RDB$DATABASE")); }

    testenv::Usuario usuario;
    std::unique_ptr<compras::Sesion> otro;
    bool conFalloDeCommit = false; // the commit trigger is made before the program attaches
};

// A second attachment, a server-side failure of a commit: what a re-save meets after "Modificar".
class ReguardadoTrasModificar : public CambiosAjenos {
protected:
    ReguardadoTrasModificar() { conFalloDeCommit = true; }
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
            ed->bModificar->click();
            ASSERT_EQ(mensajes.size(), 1);
            EXPECT_EQ(mensajes[0].texto, CmpDocumentos::MsgModificadoOtro);
            EXPECT_EQ(mensajes[0].texto,
                      QStringLiteral("El documento fue modificado por otro usuario. Ciérrelo y vuelva a abrirlo."));
            EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Aviso del sistema"));
            EXPECT_FALSE(ed->bModificar->isChecked());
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
            ed->bModificar->click();
            if (c.alReabrir.isEmpty()) {
                EXPECT_TRUE(textos().isEmpty()) << textos().join(QStringLiteral(" | ")).toStdString();
                EXPECT_TRUE(ed->enEdicion());
                EXPECT_TRUE(ed->conBloqueo());
                ed->bModificar->click();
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
        ed->bModificar->click();
        ASSERT_TRUE(ed->enEdicion());
        teclea(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("4"));
        ed->bImprimir->click();
        prueba::asienta();
        ASSERT_FALSE(ed->bModificar->isChecked());
        mensajes.clear();
        ed->bModificar->click();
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

// After "Modificar" the lock may be gone (a failed commit releases it) and others may write: the
// re-save compares, under a lock of its own taken in the transaction it writes in, the stored
// document with the one the editor holds, and refuses before writing anything.
TEST_F(ReguardadoTrasModificar, ElReguardadoRehusaLoQueOtroCambioTrasModificar) {
    struct Caso {
        const char* nombre;
        bool commitFallido; // the first F11's commit fails; the other saves after it
    } casos[] = {{"the ERP received part after Modificar", false},
                 {"another user saved after a failed commit", true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const DocumentoCompra d = guardada(QLatin1Char('O'));
        bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = 'P' WHERE DOCTO_CM_ID = :id"), {{"id", qint64(d.id)}});
        QStringList tras;
        ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
            ASSERT_TRUE(prueba::esperaActiva(ed));
            ed->bModificar->click();
            ASSERT_TRUE(ed->conBloqueo());
            ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("4")));
            if (c.commitFallido) {
                fallaElSiguienteCommit();
                mensajes.clear();
                QTest::keyClick(ed->Grid, Qt::Key_F11);
                prueba::asienta();
                ASSERT_EQ(mensajes.size(), 1) << textos().join(QLatin1Char('|')).toStdString();
                EXPECT_TRUE(mensajes[0].texto.contains(QStringLiteral("commit refused by the test")))
                    << mensajes[0].texto.toStdString();
                // the edit stays, its lock is gone
                ASSERT_TRUE(ed->isVisible());
                EXPECT_TRUE(ed->bModificar->isChecked());
                EXPECT_TRUE(otroPuedeBloquear(d.folio));
                ASSERT_NO_FATAL_FAILURE(otroGuarda(d.id, 9));
            } else {
                bd->exec(QStringLiteral("UPDATE DOCTOS_CM_DET SET UNIDADES_REC_DEV = 1 WHERE DOCTO_CM_ID = :id"),
                         {{"id", qint64(d.id)}});
            }
            tras = estado(d.id);
            mensajes.clear();
            QTest::keyClick(ed->Grid, Qt::Key_F11);
            prueba::asienta();
            EXPECT_EQ(textos(), QStringList{CmpDocumentos::MsgModificadoOtro});
            EXPECT_TRUE(ed->isVisible());
        }));
        EXPECT_EQ(estado(d.id), tras);
        EXPECT_EQ(unidades(d.id), c.commitFallido ? QStringLiteral("9") : QStringLiteral("3"));
    }
}

// "Modificar", a units change, "Modificar" released, "Imprimir": the print saves what was left
// modified, as a re-save: refused when another user saved since the load, refused while another
// holds the lock, stored otherwise.
TEST_F(CambiosAjenos, ImprimirTrasSoltarModificarGuardaComoUnReguardado) {
    struct Caso {
        const char* nombre;
        int otro; // 0 nobody, 1 another user saves, 2 another holds the lock
        QString unidades;
        bool mensaje;
        int dialogos;
    } casos[] = {{"another user saved", 1, QStringLiteral("5"), true, 0},
                 {"another holds the lock", 2, QStringLiteral("3"), true, 0},
                 {"nobody else", 0, QStringLiteral("7"), false, 1}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const DocumentoCompra d = guardada();
        ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
            ASSERT_TRUE(prueba::esperaActiva(ed));
            ed->bModificar->click();
            ASSERT_TRUE(ed->enEdicion());
            ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("7")));
            ed->bModificar->click();
            ASSERT_FALSE(ed->enEdicion());
            EXPECT_FALSE(ed->conBloqueo());
            std::unique_ptr<testenv::Sql> tercero;
            std::unique_ptr<fb::Transaction> bloqueo;
            if (c.otro == 1) ASSERT_NO_FATAL_FAILURE(otroGuarda(d.id, 5));
            if (c.otro == 2) {
                tercero = std::make_unique<testenv::Sql>(erp.empresa(Ferre));
                bloqueo = std::make_unique<fb::Transaction>(tercero->db);
                bloqueo->start();
                fb::Statement s(tercero->db, bloqueo.get());
                s.setSql(QStringLiteral("SELECT DOCTO_CM_ID FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id FOR UPDATE WITH LOCK"));
                s.setParam(QStringLiteral("id"), qint64(d.id));
                s.exec();
                while (s.next()) {
                }
                s.close();
            }
            mensajes.clear();
            dialogosImpresion = 0;
            if (c.otro == 1) fotografiaLaProximaCaja(QStringLiteral("imprimir-tras-otro.png"));
            ed->bImprimir->click();
            prueba::asienta();
            if (c.otro == 1) {
                EXPECT_EQ(textos(), QStringList{CmpDocumentos::MsgModificadoOtro});
            } else {
                EXPECT_EQ(mensajes.size(), c.mensaje ? 1 : 0) << textos().join(QLatin1Char('|')).toStdString();
            }
            EXPECT_EQ(dialogosImpresion, c.dialogos);
            EXPECT_FALSE(ed->conBloqueo());
            if (bloqueo) bloqueo->rollback();
        }));
        EXPECT_EQ(unidades(d.id), c.unidades);
        EXPECT_TRUE(otroPuedeBloquear(d.folio));
    }
}

// A change left unsaved after "Modificar" was released: "Abajo" asks first, and once answered "Sí"
// the next document is shown and a print saves nothing.
TEST_F(CambiosAjenos, AbajoConCambiosSinGuardarPreguntaYNoLosImprime) {
    const DocumentoCompra a = guardada();
    const DocumentoCompra b = guardada();
    int n = 0;
    for (int id : {a.id, b.id})
        bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET FOLIO = :f WHERE DOCTO_CM_ID = :d"),
                 {{"f", FolioCompleto(QStringLiteral("ZQ%1").arg(++n), 9)}, {"d", qint64(id)}});
    auto modificados = [&] {
        return bd->filas(QStringLiteral("SELECT DOCTO_CM_ID, FECHA_HORA_ULT_MODIF FROM DOCTOS_CM WHERE DOCTO_CM_ID IN "
                                        "(:a, :b) ORDER BY 1"),
                         {{"a", qint64(a.id)}, {"b", qint64(b.id)}});
    };
    const QStringList antes = modificados();
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    l->LlenarGrid();
    l->Busca->setText(QStringLiteral("ZQ"));
    ASSERT_EQ(folios(l).size(), 2);
    // the first of the two: "Abajo" has one below it
    l->Grid->setCurrentIndex(l->Modelo->index(0, 0));
    ASSERT_TRUE(enEditor([l] { l->bAbrir->click(); }, [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(prueba::esperaActiva(ed));
        const int primero = ed->Id_Doc;
        ed->bModificar->click();
        ASSERT_TRUE(ed->enEdicion());
        ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("8")));
        ed->bModificar->click();
        ASSERT_FALSE(ed->enEdicion());
        // "No" keeps the document and its change
        mensajes.clear();
        ed->bAbajo->click();
        prueba::asienta();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("¿Desea cancelar la edición de la compra?")});
        EXPECT_EQ(ed->Id_Doc, primero);
        respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
        mensajes.clear();
        ed->bAbajo->click();
        prueba::asienta();
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk; };
        EXPECT_EQ(textos(), QStringList{QStringLiteral("¿Desea cancelar la edición de la compra?")});
        EXPECT_NE(ed->Id_Doc, primero);
        mensajes.clear();
        dialogosImpresion = 0;
        ed->bImprimir->click();
        prueba::asienta();
        EXPECT_EQ(textos(), QStringList());
        EXPECT_EQ(dialogosImpresion, 1);
    }));
    EXPECT_EQ(modificados(), antes);
    EXPECT_EQ(unidades(a.id), QStringLiteral("3"));
    EXPECT_EQ(unidades(b.id), QStringLiteral("3"));
}

// In edit mode the total shown counts the charges the ERP holds on the header, as the ERP's own
// figure shown outside edit mode does (a re-save keeps them).
TEST_F(CambiosAjenos, ElTotalEnEdicionCuentaLosCargosDelErp) {
    const DocumentoCompra d = guardada();
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET FLETES = 150, OTROS_CARGOS = 20.5, TOTAL_RETENCIONES = 12.25, "
                            "GASTOS_ADUANALES = 7, OTROS_GASTOS = 3.5 WHERE DOCTO_CM_ID = :id"),
             {{"id", qint64(d.id)}});
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(prueba::esperaActiva(ed));
        ed->bModificar->click();
        ASSERT_TRUE(ed->enEdicion());
        ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("4")));
        const QString enEdicion = ed->vTotal->text();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        ASSERT_FALSE(ed->isVisible()) << textos().join(QLatin1Char('|')).toStdString();
        // the ERP's figure of what was stored
        const QString delErp = bd->valor(QStringLiteral("SELECT TOTAL FROM CALC_TOTALES_DOCTO_CM(:id, 'S')"),
                                         {{"id", qint64(d.id)}});
        EXPECT_EQ(enEdicion, QStringLiteral("Total: $") + Currency::fromString(delErp)->format(2)) << delErp.toStdString();
    }));
}

} // namespace

