// Documents elaborated from others through the purchase editor: a reception from a partly received
// order and a purchase from that reception, saved with their links; "Documentos Relacionados";
// "Elaborar" refused by kind, status and permission, and its items after "Arriba"/"Abajo".

#include "editor_compras_prueba.h"
#include "purchasing/sesion_compras.h"

#include "base/permisos.h"
#include "memtable/tablemodel.h"
#include "purchasing/cmp_ligas.h"
#include "purchasing/tfinv_lotes.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

using namespace compras_prueba;

namespace {

constexpr int TabRelacion = 1;

// Polls until `paso` finds what it waits for (a menu up, a dialog running its loop) and acts on it.
void cuandoAparezca(std::function<bool()> paso) {
    auto* t = new QTimer;
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, [t, paso] {
        if (!paso()) return;
        t->stop();
        t->deleteLater();
    });
    t->start();
}

class LigasEditor : public EditorConSelector {
protected:
    void SetUp() override {
        EditorConSelector::SetUp();
        ajustes::Guarda(*main->registro, ajustes::serieOC, QStringLiteral("OC"));
    }
    // A stored document of the kind with one line per (article, units), committed.
    DocumentoCompra documento(QChar tipo, const QList<std::pair<int, int>>& lineas) {
        DocumentoCompra d = documentoDePrueba(tipo);
        d.fecha = QDate::currentDate().addDays(-2);
        d.folioProv = tipo == QLatin1Char('O') ? QString() : QStringLiteral("L-%1").arg(++factura);
        d.estatus = tipo == QLatin1Char('C') ? QStringLiteral("N") : QStringLiteral("P");
        for (const auto& [art, unidades] : lineas) {
            std::optional<LineaCompra> l = lineaDe(art);
            EXPECT_TRUE(l.has_value());
            l->cantidad = fb::Decimal{qint64(unidades) * 100000, cmp::EscalaCantidad};
            l->precio = Currency::fromUnits(10);
            d.AgregaLinea(*l);
        }
        guardaYConfirma(d);
        return d;
    }
    // A reception elaborated from the stored document through the store, committed; its id.
    int recepcionDe(int fuente) {
        CmpDocumentos store(main->c, *main->registro);
        std::optional<DocumentoCompra> d = store.CargaId(fuente);
        EXPECT_TRUE(d && cmp::Elabora(*d, QLatin1Char('R')).ok);
        d->folioProv = QStringLiteral("L-%1").arg(++factura);
        const ResultadoCompra r = store.GuardarCompra(*d);
        EXPECT_TRUE(r.ok) << r.texto.toStdString();
        main->c.TCommit();
        return d->id;
    }
    void recibido(int docto, int posicion, int unidades) {
        bd->exec(QStringLiteral("UPDATE DOCTOS_CM_DET SET UNIDADES_REC_DEV = :u WHERE DOCTO_CM_ID = :d AND POSICION = :p"),
                 {{"u", qint64(unidades)}, {"d", qint64(docto)}, {"p", qint64(posicion)}});
    }
    // "position:units:received" of the stored lines.
    QStringList lineas(int docto) {
        return bd->filas(QStringLiteral("SELECT POSICION || ':' || CAST(UNIDADES AS INTEGER) || ':' || "
                                        "CAST(UNIDADES_REC_DEV AS INTEGER) FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :d "
                                        "ORDER BY POSICION"),
                         {{"d", qint64(docto)}});
    }
    // "source position/article->destination position" of the line links into the document.
    QStringList ligasDet(int destino) {
        return bd->filas(QStringLiteral(
                             "SELECT F.POSICION || '/' || F.ARTICULO_ID || '->' || D.POSICION FROM DOCTOS_CM_LIGAS G "
                             "JOIN DOCTOS_CM_LIGAS_DET L ON L.DOCTO_CM_LIGA_ID = G.DOCTO_CM_LIGA_ID "
                             "JOIN DOCTOS_CM_DET F ON F.DOCTO_CM_DET_ID = L.DOCTO_CM_DET_FTE_ID "
                             "JOIN DOCTOS_CM_DET D ON D.DOCTO_CM_DET_ID = L.DOCTO_CM_DET_DEST_ID "
                             "WHERE G.DOCTO_CM_DEST_ID = :d ORDER BY 1"),
                         {{"d", qint64(destino)}});
    }
    QList<int> destinos(int fuente) {
        QList<int> r;
        for (const QString& f : bd->filas(QStringLiteral("SELECT DOCTO_CM_DEST_ID FROM DOCTOS_CM_LIGAS WHERE "
                                                         "DOCTO_CM_FTE_ID = :f ORDER BY DOCTO_CM_LIGA_ID"),
                                          {{"f", qint64(fuente)}}))
            r << f.toInt();
        return r;
    }
    QString folio(int id) {
        return FolioCorto(bd->valor(QStringLiteral("SELECT FOLIO FROM DOCTOS_CM WHERE DOCTO_CM_ID = :d"), {{"d", qint64(id)}}));
    }
    // The rows of "Documentos Relacionados" as shown: "Documento Folio Fecha".
    static QStringList relacionados(Tfcmp_detalle* ed) {
        QStringList r;
        QAbstractItemModel* m = ed->gRelacion->model();
        for (int i = 0; i < m->rowCount(); ++i)
            r << QStringLiteral("%1 %2 %3").arg(m->index(i, 0).data().toString(), m->index(i, 1).data().toString(),
                                                 m->index(i, 2).data().toString());
        return r;
    }
    // "position:units:received" of the editor's lines.
    static QStringList lineasEditor(Tfcmp_detalle* ed) {
        QStringList r;
        for (int i = 0; i < ed->mDetalle->rowCount(); ++i) {
            if (ed->mDetalle->integer(i, Tfcmp_detalle::fID) <= 0) continue;
            r << QStringLiteral("%1:%2:%3")
                     .arg(ed->mDetalle->integer(i, Tfcmp_detalle::fPartida))
                     .arg(ed->mDetalle->decimal(i, Tfcmp_detalle::fCantidad).toDouble())
                     .arg(ed->mDetalle->decimal(i, Tfcmp_detalle::fRecibidas).toDouble());
        }
        return r;
    }
    static int filaDePartida(Tfcmp_detalle* ed, int partida) {
        for (int i = 0; i < ed->mDetalle->rowCount(); ++i)
            if (ed->mDetalle->integer(i, Tfcmp_detalle::fPartida) == partida) return i;
        return -1;
    }
    // Types a value into a cell of the line at that position, as the grid's editor posts it.
    static void teclea(Tfcmp_detalle* ed, int partida, int columna, const QString& valor) {
        ed->Modelo->setData(ed->Modelo->indexOfRow(filaDePartida(ed, partida), columna), valor, Qt::EditRole);
        prueba::asienta();
    }
    static QString hoy(int dias = 0) { return QDate::currentDate().addDays(dias).toString(QStringLiteral("dd/MM/yyyy")); }
};

// A reception elaborated from a partly received order, edited and saved; then a purchase made from
// that reception, whose lines are fixed, saved and no longer editable.
TEST_F(LigasEditor, RecepcionDeUnaOrdenYCompraDeLaRecepcion) {
    const QList<int> a = articulos(2);
    ASSERT_EQ(a.size(), 2);
    const DocumentoCompra o = documento(QLatin1Char('O'), {{a[0], 10}, {a[1], 5}, {a[0], 2}, {a[1], 3}});
    recibido(o.id, 1, 4);
    recibido(o.id, 2, 5);

    ASSERT_TRUE(abreFolio(o.folio, [&](Tfcmp_detalle* ed) {
        EXPECT_TRUE(ed->aElaboraR->isEnabled());
        EXPECT_TRUE(ed->aElaboraC->isEnabled());
        EXPECT_TRUE(ed->bElaborar->isEnabled());
        EXPECT_TRUE(relacionados(ed).isEmpty());
        mensajes.clear();
        ed->aElaboraR->trigger();
        EXPECT_EQ(textos(), QStringList());
        // a new reception in edit mode with the pending units, nothing received
        EXPECT_EQ(ed->TipoDcto, QLatin1Char('R'));
        EXPECT_TRUE(ed->Nvo);
        EXPECT_EQ(ed->Id_Doc, 0);
        EXPECT_TRUE(ed->bModificar->isChecked());
        EXPECT_TRUE(ed->enEdicion());
        EXPECT_EQ(ed->windowTitle(), QStringLiteral("Recepción"));
        EXPECT_EQ(ed->estatus, QStringLiteral("P"));
        EXPECT_TRUE(ed->vFolio->text().isEmpty());
        EXPECT_TRUE(ed->vFolio->isReadOnly());
        EXPECT_TRUE(ed->vProv->isReadOnly());
        EXPECT_FALSE(ed->bProv->isEnabled());
        EXPECT_EQ(ed->vFecha->date(), QDate::currentDate());
        EXPECT_EQ(ed->lbFactura->text(), QStringLiteral("Remisión:"));
        EXPECT_EQ(lineasEditor(ed), (QStringList{"1:6:0", "3:2:0", "4:3:0"}));
        EXPECT_FALSE(ed->Tabs->isTabVisible(TabRelacion));
        for (QToolButton* b : {ed->bCancelar, ed->bImprimir, ed->bArriba, ed->bAbajo, ed->bNuevo, ed->bElaborar})
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        EXPECT_TRUE(ed->bGuardarCerrar->isEnabled());
        EXPECT_TRUE(ed->bArticulos->isEnabled()); // SYSDBA
        // the last line goes before saving; the first takes one unit less
        ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(filaDePartida(ed, 4), Tfcmp_detalle::cClave));
        ed->BorraLinea();
        teclea(ed, 1, Tfcmp_detalle::cCantidad, QStringLiteral("5"));
        EXPECT_EQ(lineasEditor(ed), (QStringList{"1:5:0", "3:2:0"}));
        ed->vFactura->setText(QStringLiteral("REM-1"));
        mensajes.clear();
        ed->GuardarCerrar();
        EXPECT_EQ(textos(), QStringList());
    }));
    // the order is untouched and has one link to the new reception
    EXPECT_EQ(lineas(o.id), (QStringList{"1:10:4", "2:5:5", "3:2:0", "4:3:0"}));
    const QList<int> rs = destinos(o.id);
    ASSERT_EQ(rs.size(), 1);
    const int rec = rs[0];
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT TIPO_DOCTO || ESTATUS FROM DOCTOS_CM WHERE DOCTO_CM_ID = :d"),
                        {{"d", qint64(rec)}}),
              QStringLiteral("RP"));
    EXPECT_TRUE(folio(rec).startsWith(QStringLiteral("RE"))) << folio(rec).toStdString();
    // the units typed, nothing received: the whole reception stays to be bought
    EXPECT_EQ(lineas(rec), (QStringList{"1:5:0", "3:2:0"}));
    // line links by position and article; none for the deleted line
    EXPECT_EQ(ligasDet(rec), (QStringList{QStringLiteral("1/%1->1").arg(a[0]), QStringLiteral("3/%1->3").arg(a[0])}));

    const QString folioRec = folio(rec);
    ASSERT_TRUE(abreFolio(folioRec, [&](Tfcmp_detalle* ed) {
        EXPECT_EQ(ed->TipoDcto, QLatin1Char('R'));
        EXPECT_EQ(relacionados(ed), QStringList{QStringLiteral("Orden de Compra %1 %2").arg(o.folio, hoy(-2))});
        EXPECT_TRUE(ed->Tabs->isTabVisible(TabRelacion));
        EXPECT_FALSE(ed->aElaboraR->isEnabled()); // never from a reception
        EXPECT_TRUE(ed->aElaboraC->isEnabled());
        mensajes.clear();
        ed->aElaboraC->trigger();
        EXPECT_EQ(textos(), QStringList());
        EXPECT_EQ(ed->TipoDcto, QLatin1Char('C'));
        EXPECT_EQ(ed->windowTitle(), QStringLiteral("Compra"));
        EXPECT_EQ(ed->estatus, QStringLiteral("N"));
        EXPECT_TRUE(ed->ChangeRecACom);
        EXPECT_EQ(ed->lbFactura->text(), QStringLiteral("Factura:"));
        EXPECT_TRUE(ed->vFactura->text().isEmpty());
        EXPECT_EQ(lineasEditor(ed), (QStringList{"1:5:0", "3:2:0"}));
        // fixed: no line added, changed or deleted; supplier, currency and discount locked
        EXPECT_EQ(ed->Grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_FALSE(ed->bArticulos->isEnabled());
        EXPECT_FALSE(ed->vProv->isEnabled());
        EXPECT_FALSE(ed->vMonedas->isEnabled());
        EXPECT_TRUE(ed->vDescuento->isReadOnly());
        EXPECT_FALSE(ed->vTipoDesc->isEnabled());
        mensajes.clear();
        EXPECT_FALSE(ed->AgregaArt(a[1], 1, QString(), QString()));
        teclea(ed, 1, Tfcmp_detalle::cCantidad, QStringLiteral("1"));
        teclea(ed, 3, Tfcmp_detalle::cPrecio, QStringLiteral("1"));
        teclea(ed, 3, Tfcmp_detalle::cClave, ed->mDetalle->text(filaDePartida(ed, 1), Tfcmp_detalle::fClave));
        ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(filaDePartida(ed, 3), Tfcmp_detalle::cClave));
        ed->BorraLinea();
        EXPECT_EQ(textos(), (QStringList{QStringLiteral("No es posible agregar artículos en una compra elaborada con recepciones."),
                                         QStringLiteral("No es posible modificar una compra hecha a partir de una recepción."),
                                         QStringLiteral("No es posible modificar una compra hecha a partir de una recepción."),
                                         QStringLiteral("No es posible modificar una compra hecha a partir de una recepción."),
                                         QStringLiteral("No es posible eliminar un artículo que proviene de una Recepción.")}));
        EXPECT_EQ(lineasEditor(ed), (QStringList{"1:5:0", "3:2:0"}));
        ed->vFactura->setText(QStringLiteral("FAC-1"));
        mensajes.clear();
        ed->GuardarCerrar();
        EXPECT_EQ(textos(), QStringList());
    }));
    const QList<int> cs = destinos(rec);
    ASSERT_EQ(cs.size(), 1);
    const int compra = cs[0];
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT TIPO_DOCTO || ESTATUS || FOLIO_PROV FROM DOCTOS_CM WHERE DOCTO_CM_ID = :d"),
                        {{"d", qint64(compra)}}).trimmed(),
              QStringLiteral("CN") + FolioCompleto(QStringLiteral("FAC-1"), 9));
    EXPECT_TRUE(folio(compra).startsWith(QStringLiteral("FC"))) << folio(compra).toStdString();
    EXPECT_EQ(lineas(compra), (QStringList{"1:5:0", "3:2:0"}));
    EXPECT_EQ(ligasDet(compra), (QStringList{QStringLiteral("1/%1->1").arg(a[0]), QStringLiteral("3/%1->3").arg(a[0])}));
    EXPECT_GT(bd->entero(QStringLiteral("SELECT COUNT(*) FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :d"),
                         {{"d", qint64(compra)}}),
              0);

    // the stored purchase shows its reception and refuses any edit
    ASSERT_TRUE(abreFolio(folio(compra), [&](Tfcmp_detalle* ed) {
        EXPECT_EQ(relacionados(ed), QStringList{QStringLiteral("Recepción %1 %2").arg(folioRec, hoy())});
        EXPECT_TRUE(ed->bTieneLigs);
        EXPECT_EQ(ed->sLigaTD, QStringLiteral("R"));
        EXPECT_FALSE(ed->bElaborar->isEnabled());
        mensajes.clear();
        ed->bModificar->click();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("No es posible modificar una compra elaborada de una recepción.")});
        EXPECT_FALSE(ed->bModificar->isChecked());
    }));
    // the reception lists its purchase, then the order it came from
    ASSERT_TRUE(abreFolio(folioRec, [&](Tfcmp_detalle* ed) {
        EXPECT_EQ(relacionados(ed), (QStringList{QStringLiteral("Compra %1 %2").arg(folio(compra), hoy()),
                                                 QStringLiteral("Orden de Compra %1 %2").arg(o.folio, hoy(-2))}));
    }));
}

// A purchase made from an order stays open to changes: lines added and their units changed;
// only the order's lines get line links, and the stored purchase can be edited again. The article
// list follows the word's bit 0x200000, which the administrator passes only for a reception.
TEST_F(LigasEditor, CompraDeUnaOrdenSigueAbierta) {
    const QList<int> a = articulos(3);
    ASSERT_EQ(a.size(), 3);
    const DocumentoCompra o1 = documento(QLatin1Char('O'), {{a[0], 3}, {a[1], 2}});
    const DocumentoCompra o2 = documento(QLatin1Char('O'), {{a[0], 1}});
    Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador & ~quint32(0x200000);
    ASSERT_TRUE(abreFolio(o2.folio, [&](Tfcmp_detalle* ed) {
        ed->aElaboraR->trigger();
        EXPECT_TRUE(ed->bArticulos->isEnabled());
    }));
    ASSERT_TRUE(abreFolio(o1.folio, [&](Tfcmp_detalle* ed) {
        ed->aElaboraC->trigger();
        EXPECT_EQ(ed->TipoDcto, QLatin1Char('C'));
        EXPECT_FALSE(ed->ChangeRecACom);
        EXPECT_FALSE(ed->bArticulos->isEnabled());
        EXPECT_NE(ed->Grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_TRUE(ed->vMonedas->isEnabled());
        EXPECT_FALSE(ed->vDescuento->isReadOnly());
        mensajes.clear();
        EXPECT_TRUE(ed->AgregaArt(a[2], 1, QString(), QString()));
        teclea(ed, 2, Tfcmp_detalle::cCantidad, QStringLiteral("1"));
        EXPECT_EQ(textos(), QStringList());
        EXPECT_EQ(lineasEditor(ed), (QStringList{"1:3:0", "2:1:0", "3:1:0"}));
        ed->vFactura->setText(QStringLiteral("FAC-2"));
        ed->GuardarCerrar();
        EXPECT_EQ(textos(), QStringList());
    }));
    Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador;
    const QList<int> cs = destinos(o1.id);
    ASSERT_EQ(cs.size(), 1);
    EXPECT_EQ(lineas(cs[0]), (QStringList{"1:3:0", "2:1:0", "3:1:0"}));
    EXPECT_EQ(ligasDet(cs[0]), (QStringList{QStringLiteral("1/%1->1").arg(a[0]), QStringLiteral("2/%1->2").arg(a[1])}));
    ASSERT_TRUE(abreFolio(folio(cs[0]), [&](Tfcmp_detalle* ed) {
        EXPECT_EQ(ed->sLigaTD, QStringLiteral("O"));
        mensajes.clear();
        ed->bModificar->click();
        EXPECT_EQ(textos(), QStringList());
        EXPECT_TRUE(ed->bModificar->isChecked());
        EXPECT_TRUE(ed->AgregaArt(a[1], 1, QString(), QString()));
    }));
}

// The flow as a new user goes through it: the order opened from the list, its related documents
// looked at, "Elaborar" / "Recepción" picked from the tool bar's menu, the remission typed, F11 with
// its print dialog; the order opened again lists both receptions. With KVO_CAPTURAS, pictures.
TEST_F(LigasEditor, FlujoRecepcionDesdeLaOrden) {
    const QList<int> a = articulos(2);
    const DocumentoCompra o = documento(QLatin1Char('O'), {{a[0], 10}, {a[1], 5}});
    recibido(o.id, 1, 4);
    const int r1 = recepcionDe(o.id);
    recibido(o.id, 1, 10);
    recibido(o.id, 2, 2);
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    auto abreOrden = [&](const std::function<void(Tfcmp_detalle*)>& f) {
        l->Busca->clear();
        l->Busca->setFocus();
        prueba::escribe(l->Busca, o.folio);
        prueba::asienta();
        return enEditor([l] { prueba::clic(l->bAbrir); }, f);
    };
    auto pestana = [](Tfcmp_detalle* ed, int i) {
        QTabBar* b = ed->Tabs->tabBar();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->tabRect(i).center());
        prueba::asienta();
    };
    ASSERT_TRUE(abreOrden([&](Tfcmp_detalle* ed) {
        pestana(ed, TabRelacion);
        EXPECT_EQ(ed->Tabs->currentIndex(), TabRelacion);
        EXPECT_EQ(relacionados(ed), QStringList{QStringLiteral("Recepción %1 %2").arg(folio(r1), hoy())});
        pestana(ed, 0);
        // the menu's item as a hand picks it, once the menu is up
        bool elegido = false;
        cuandoAparezca([&] {
            auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!m) return false;
            elegido = true;
            QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(ed->aElaboraR).center());
            return true;
        });
        QTest::mouseClick(ed->bElaborar, Qt::LeftButton);
        prueba::asienta();
        EXPECT_TRUE(elegido);
        ASSERT_EQ(ed->TipoDcto, QLatin1Char('R'));
        EXPECT_EQ(lineasEditor(ed), QStringList{"2:3:0"});
        prueba::clic(ed->vFactura);
        ed->vFactura->setFocus();
        prueba::escribe(ed->vFactura, QStringLiteral("rem77"));
        EXPECT_EQ(ed->vFactura->text(), QStringLiteral("REM77"));
        compras::captura(ed, "ligas-recepcion-elaborada.png");
        mensajes.clear();
        ed->Grid->setFocus();
        prueba::tecla(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_EQ(textos(), QStringList());
    }));
    const QList<int> rs = destinos(o.id);
    ASSERT_EQ(rs.size(), 2);
    EXPECT_EQ(lineas(rs[1]), QStringList{"2:3:0"});
    EXPECT_EQ(ligasDet(rs[1]), QStringList{QStringLiteral("2/%1->2").arg(a[1])});
    ASSERT_TRUE(abreOrden([&](Tfcmp_detalle* ed) {
        pestana(ed, TabRelacion);
        EXPECT_EQ(relacionados(ed), (QStringList{QStringLiteral("Recepción %1 %2").arg(folio(r1), hoy()),
                                                 QStringLiteral("Recepción %1 %2").arg(folio(rs[1]), hoy())}));
        compras::captura(ed, "ligas-documentos-relacionados.png");
    }));
}

// "Guardar y nuevo" after an elaboration stores the reception with its links, then starts an empty
// document of the new kind with the related documents' tab back and no link state left.
TEST_F(LigasEditor, GuardarYNuevoTrasElaborar) {
    const QList<int> a = articulos(2);
    const DocumentoCompra o = documento(QLatin1Char('O'), {{a[0], 2}, {a[1], 3}});
    ASSERT_TRUE(abreFolio(o.folio, [&](Tfcmp_detalle* ed) {
        ed->aElaboraR->trigger();
        ed->vFactura->setText(QStringLiteral("REM-9"));
        mensajes.clear();
        ed->GuardarNuevo();
        EXPECT_EQ(textos(), QStringList());
        EXPECT_TRUE(ed->Nvo);
        EXPECT_EQ(ed->TipoDcto, QLatin1Char('R'));
        EXPECT_EQ(ed->idAnterior, 0);
        EXPECT_FALSE(ed->Change);
        EXPECT_EQ(ed->mRelacion->rowCount(), 0);
        EXPECT_TRUE(ed->Tabs->isTabVisible(TabRelacion));
        EXPECT_EQ(ed->windowTitle(), QStringLiteral("Recepción de mercancía")); // the new document's kind
        EXPECT_EQ(lineasEditor(ed), QStringList());
        for (QToolButton* b : {ed->bArriba, ed->bAbajo, ed->bNuevo, ed->bProv})
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_FALSE(ed->bElaborar->isEnabled());
    }));
    const QList<int> rs = destinos(o.id);
    ASSERT_EQ(rs.size(), 1);
    EXPECT_EQ(lineas(rs[0]), (QStringList{"1:2:0", "2:3:0"}));
    EXPECT_EQ(ligasDet(rs[0]), (QStringList{QStringLiteral("1/%1->1").arg(a[0]), QStringLiteral("2/%1->2").arg(a[1])}));
}

// A batch-tracked line of the order asks for its batches once the reception is elaborated (its
// pending units); the batches captured are saved as the reception line's breakdown.
TEST_F(LigasEditor, LotesDeLaRecepcionElaborada) {
    const QList<int> a = articulos(2);
    bd->exec(QStringLiteral("UPDATE ARTICULOS SET SEGUIMIENTO = 'L' WHERE ARTICULO_ID = :id"), {{"id", qint64(a[1])}});
    const DocumentoCompra o = documento(QLatin1Char('O'), {{a[0], 2}, {a[1], 4}});
    recibido(o.id, 2, 1);
    QStringList pedidos;
    ASSERT_TRUE(abreFolio(o.folio, [&](Tfcmp_detalle* ed) {
        cuandoAparezca([&] {
            auto* d = qobject_cast<Tfinv_lotes*>(QApplication::activeModalWidget());
            if (!d) return false;
            prueba::asienta();
            pedidos << d->windowTitle();
            d->ClaveEscrita(0, QStringLiteral("LT-ELAB-1"));
            d->UnidadesEscritas(0, QStringLiteral("3"));
            d->bAceptarClick();
            return true;
        });
        ed->aElaboraR->trigger();
        EXPECT_EQ(pedidos, QStringList{QStringLiteral("Lotes")});
        EXPECT_EQ(lineasEditor(ed), (QStringList{"1:2:0", "2:3:0"}));
        EXPECT_EQ(ed->mNumSeries.value(2).size(), 1);
        ed->vFactura->setText(QStringLiteral("REM-5"));
        mensajes.clear();
        ed->GuardarCerrar();
        EXPECT_EQ(textos(), QStringList());
    }));
    const QList<int> rs = destinos(o.id);
    ASSERT_EQ(rs.size(), 1);
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT L.POSICION || ' ' || A.CLAVE || ' ' || CAST(G.UNIDADES AS INTEGER) FROM "
                                       "DESGLOSE_EN_DISCRETOS_CM G JOIN ARTICULOS_DISCRETOS A ON A.ART_DISCRETO_ID = "
                                       "G.ART_DISCRETO_ID JOIN DOCTOS_CM_DET L ON L.DOCTO_CM_DET_ID = G.DOCTO_CM_DET_ID "
                                       "WHERE L.DOCTO_CM_ID = :d"),
                        {{"d", qint64(rs[0])}}),
              QStringList{QStringLiteral("2 LT-ELAB-1 3")});
}

// The new document keeps the source's currency, not the supplier's that the lookup at load shows,
// and takes the units pending when "Elaborar" is pressed, not when the order was opened.
TEST_F(LigasEditor, ElaboradaConLaMonedaYLoPendienteDeLaFuente) {
    const QList<int> a = articulos(1);
    const DocumentoCompra o = documento(QLatin1Char('O'), {{a[0], 8}});
    // a supplier that buys in dollars by default; the order is in pesos
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET PROVEEDOR_ID = 836 WHERE DOCTO_CM_ID = :d"), {{"d", qint64(o.id)}});
    ASSERT_TRUE(abreFolio(o.folio, [&](Tfcmp_detalle* ed) {
        recibido(o.id, 1, 5);
        ed->aElaboraR->trigger();
        EXPECT_EQ(ed->vMonedas->currentData().toInt(), 1);
        EXPECT_EQ(lineasEditor(ed), QStringList{"1:3:0"});
        ed->vFactura->setText(QStringLiteral("REM-3"));
        mensajes.clear();
        ed->GuardarCerrar();
        EXPECT_EQ(textos(), QStringList());
    }));
    const QList<int> rs = destinos(o.id);
    ASSERT_EQ(rs.size(), 1);
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT MONEDA_ID FROM DOCTOS_CM WHERE DOCTO_CM_ID = :d"), {{"d", qint64(rs[0])}}), 1);
    EXPECT_EQ(lineas(rs[0]), QStringList{"1:3:0"});
}

// An order received in full leaves the new reception without lines: nothing is stored.
TEST_F(LigasEditor, OrdenRecibidaNoDejaNadaQueGuardar) {
    const QList<int> a = articulos(2);
    const DocumentoCompra o = documento(QLatin1Char('O'), {{a[0], 3}, {a[1], 2}});
    recibido(o.id, 1, 3);
    recibido(o.id, 2, 2);
    const qint64 antes = bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM"));
    ASSERT_TRUE(abreFolio(o.folio, [&](Tfcmp_detalle* ed) {
        ed->aElaboraR->trigger();
        EXPECT_EQ(ed->TipoDcto, QLatin1Char('R'));
        EXPECT_EQ(lineasEditor(ed), QStringList());
        mensajes.clear();
        ed->GuardarCerrar();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("No existen artículos agregados a la compra, favor de verificar.")});
        EXPECT_TRUE(ed->isVisible());
        EXPECT_TRUE(ed->bModificar->isChecked());
    }));
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM")), antes);
    EXPECT_EQ(destinos(o.id), QList<int>());
}

// An order with two receptions made from it lists both; each reception lists the order.
TEST_F(LigasEditor, OrdenConDosRecepciones) {
    const QList<int> a = articulos(2);
    const DocumentoCompra o = documento(QLatin1Char('O'), {{a[0], 10}, {a[1], 5}});
    recibido(o.id, 1, 4);
    const int r1 = recepcionDe(o.id);
    recibido(o.id, 1, 10);
    const int r2 = recepcionDe(o.id);
    ASSERT_TRUE(abreFolio(o.folio, [&](Tfcmp_detalle* ed) {
        EXPECT_EQ(relacionados(ed), (QStringList{QStringLiteral("Recepción %1 %2").arg(folio(r1), hoy()),
                                                 QStringLiteral("Recepción %1 %2").arg(folio(r2), hoy())}));
        EXPECT_TRUE(ed->bTieneLigs);
        EXPECT_EQ(ed->sLigaTD, QStringLiteral("R"));
        // links of its own do not stop an order from being edited
        ed->bModificar->click();
        EXPECT_TRUE(ed->bModificar->isChecked());
        EXPECT_FALSE(ed->bElaborar->isEnabled());
        ed->bModificar->click();
        EXPECT_TRUE(ed->bElaborar->isEnabled());
    }));
    ASSERT_TRUE(abreFolio(folio(r2), [&](Tfcmp_detalle* ed) {
        EXPECT_EQ(relacionados(ed), QStringList{QStringLiteral("Orden de Compra %1 %2").arg(o.folio, hoy(-2))});
    }));
}

// "Elaborar" by kind, status and permission: which items are offered, what a refused one says,
// and that a refusal leaves the document as it was.
TEST_F(LigasEditor, ElaborarRehusadoPorTipoEstatusYPermiso) {
    const int art = articulos(1).value(0);
    struct Caso {
        const char* nombre;
        QChar tipo;
        QString estatus;
        quint32 sinBits;
        QChar destino;
        bool compra, recepcion; // items offered
        QString texto;          // what the action says; empty: elaborated
    } casos[] = {
        {"orden pendiente", u'O', "P", 0, u'R', true, true, {}},
        {"orden pendiente a compra", u'O', "P", 0, u'C', true, true, {}},
        {"recepción", u'R', "P", 0, u'R', true, false, "Este documento ya es una recepción"},
        {"compra", u'C', "N", 0, u'R', false, false, "Este documento ya es un compra"},
        {"orden recibida", u'O', "R", 0, u'R', false, false, {}},
        {"orden cancelada", u'O', "C", 0, u'C', false, false, {}},
        {"sin permiso de recepción", u'O', "P", 0x20000, u'R', true, true,
         "No tiene permisos para elaborar una recepción\r¿Desea que otro usuario lo autorice?"},
        {"sin permiso de compra", u'O', "P", 0x10000, u'C', true, true,
         "No tiene permisos para elaborar una compra\r¿Desea que otro usuario lo autorice?"},
    };
    const qint64 ligasAntes = bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM_LIGAS"));
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const DocumentoCompra d = documento(c.tipo, {{art, 4}});
        bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = :e WHERE DOCTO_CM_ID = :d"),
                 {{"e", c.estatus}, {"d", qint64(d.id)}});
        Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador & ~c.sinBits;
        ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
            EXPECT_EQ(ed->aElaboraC->isEnabled(), c.compra);
            EXPECT_EQ(ed->aElaboraR->isEnabled(), c.recepcion);
            EXPECT_EQ(ed->bElaborar->isEnabled(), c.compra || c.recepcion);
            const bool ofrecido = c.destino == u'R' ? c.recepcion : c.compra;
            // status decides the items; kind and the word the action itself, also reached
            // where its item is not offered
            if (!ofrecido && c.texto.isEmpty()) return;
            mensajes.clear();
            c.destino == u'R' ? ed->bElaboraRClick() : ed->bElaboraCMClick();
            if (c.texto.isEmpty()) {
                EXPECT_EQ(textos(), QStringList());
                EXPECT_TRUE(ed->Nvo);
                EXPECT_EQ(ed->TipoDcto, c.destino);
                EXPECT_EQ(ed->idAnterior, d.id);
                return;
            }
            EXPECT_EQ(textos(), QStringList{c.texto});
            EXPECT_FALSE(ed->Nvo);
            EXPECT_EQ(ed->TipoDcto, c.tipo);
            EXPECT_EQ(ed->Id_Doc, d.id);
            EXPECT_FALSE(ed->bModificar->isChecked());
            EXPECT_EQ(lineasEditor(ed), QStringList{"1:4:0"});
            EXPECT_TRUE(ed->Tabs->isTabVisible(TabRelacion));
        }));
        Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador;
    }
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM_LIGAS")), ligasAntes);
}

// After "Arriba" and "Abajo" the items follow the document loaded and the user's word alone.
TEST_F(LigasEditor, ElaborarTrasArribaYAbajo) {
    const int art = articulos(1).value(0);
    const DocumentoCompra o = documento(QLatin1Char('O'), {{art, 4}});
    const DocumentoCompra r = documento(QLatin1Char('R'), {{art, 2}});
    const DocumentoCompra c = documento(QLatin1Char('C'), {{art, 1}});
    int n = 0;
    for (int id : {o.id, r.id, c.id})
        bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET FOLIO = :f WHERE DOCTO_CM_ID = :d"),
                 {{"f", FolioCompleto(QStringLiteral("ZN%1").arg(++n), 9)}, {"d", qint64(id)}});
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    l->LlenarGrid();
    l->Busca->setText(QStringLiteral("ZN"));
    ASSERT_EQ(folios(l).size(), 3);
    struct Visto {
        QChar tipo;
        bool compra, recepcion;
    };
    QList<Visto> vistos;
    ASSERT_TRUE(enEditor([l] { l->bAbrir->click(); }, [&](Tfcmp_detalle* ed) {
        // the opening offers by status alone; navigation asks the word as well
        Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador & ~quint32(0x10000);
        auto mira = [&] { vistos << Visto{ed->TipoDcto, ed->aElaboraC->isEnabled(), ed->aElaboraR->isEnabled()}; };
        for (int i = 0; i < 3; ++i) {
            ed->Abajo();
            mira();
        }
        for (int i = 0; i < 3; ++i) {
            ed->Arriba();
            mira();
        }
    }));
    Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador;
    QSet<QChar> tipos;
    for (const Visto& v : vistos) {
        SCOPED_TRACE(QString(v.tipo).toStdString());
        tipos.insert(v.tipo);
        EXPECT_FALSE(v.compra); // no word for it
        EXPECT_EQ(v.recepcion, v.tipo == u'O');
    }
    EXPECT_EQ(tipos, (QSet<QChar>{u'O', u'R', u'C'}));
}

// An order whose stored positions repeat or are missing (the load numbers them anew) elaborated
// into a reception: each line links to the source line it came from, whatever its new position.
TEST_F(LigasEditor, CadaLineaSeLigaASuLineaFuenteAunqueSeRenumere) {
    const QList<int> a = articulos(3);
    ASSERT_EQ(a.size(), 3);
    const DocumentoCompra o = documento(QLatin1Char('O'), {{a[0], 1}, {a[1], 2}, {a[2], 3}, {a[0], 4}});
    // stored positions 1, 2, 2 and none, as the ERP may leave them
    const QStringList ids = bd->filas(QStringLiteral("SELECT DOCTO_CM_DET_ID FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :d "
                                                     "ORDER BY POSICION"),
                                      {{"d", qint64(o.id)}});
    ASSERT_EQ(ids.size(), 4);
    const QList<fb::ParamValue> posiciones = {qint64(1), qint64(2), qint64(2), fb::ParamValue{}};
    for (int i = 0; i < 4; ++i)
        bd->exec(QStringLiteral("UPDATE DOCTOS_CM_DET SET POSICION = :p WHERE DOCTO_CM_DET_ID = :id"),
                 {{"p", posiciones[i]}, {"id", qint64(ids[i].toInt())}});
    ASSERT_TRUE(abreFolio(o.folio, [&](Tfcmp_detalle* ed) {
        ed->aElaboraR->trigger();
        ASSERT_EQ(ed->TipoDcto, QLatin1Char('R'));
        EXPECT_EQ(lineasEditor(ed).size(), 4);
        ed->vFactura->setText(QStringLiteral("REM-13"));
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_EQ(textos(), QStringList());
    }));
    const QList<int> rs = destinos(o.id);
    ASSERT_EQ(rs.size(), 1);
    // "source units/article -> destination units/article": every source line once, to its own line
    EXPECT_EQ(bd->filas(QStringLiteral(
                  "SELECT CAST(F.UNIDADES AS INTEGER) || '/' || F.ARTICULO_ID || '->' || CAST(D.UNIDADES AS INTEGER) || "
                  "'/' || D.ARTICULO_ID FROM DOCTOS_CM_LIGAS G JOIN DOCTOS_CM_LIGAS_DET L ON L.DOCTO_CM_LIGA_ID = "
                  "G.DOCTO_CM_LIGA_ID JOIN DOCTOS_CM_DET F ON F.DOCTO_CM_DET_ID = L.DOCTO_CM_DET_FTE_ID "
                  "JOIN DOCTOS_CM_DET D ON D.DOCTO_CM_DET_ID = L.DOCTO_CM_DET_DEST_ID WHERE G.DOCTO_CM_DEST_ID = :d "
                  "ORDER BY 1"),
                        {{"d", qint64(rs[0])}}),
              (QStringList{QStringLiteral("1/%1->1/%1").arg(a[0]), QStringLiteral("2/%1->2/%1").arg(a[1]),
                           QStringLiteral("3/%1->3/%1").arg(a[2]), QStringLiteral("4/%1->4/%1").arg(a[0])}));
}

// A purchase made from a reception in pesos whose supplier usually bills in dollars (18.68): the
// supplier looked up again converts no price; prices and total stay the reception's.
TEST_F(LigasEditor, CompraDeUnaRecepcionConservaSusPrecios) {
    const int art = articulos(1).value(0);
    DocumentoCompra r = documentoDePrueba(QLatin1Char('R'));
    r.proveedorId = 836;
    r.fecha = QDate::currentDate();
    r.folioProv = QStringLiteral("RM%1").arg(++factura);
    r.estatus = QStringLiteral("P");
    std::optional<LineaCompra> l = lineaDe(art);
    ASSERT_TRUE(l);
    l->cantidad = fb::Decimal{10000000, 5};
    l->precio = *Currency::fromString(u"123.45");
    r.AgregaLinea(*l);
    ASSERT_TRUE(guardaYConfirma(r));
    ASSERT_TRUE(abreFolio(r.folio, [&](Tfcmp_detalle* ed) {
        const QString totalRecepcion = ed->vTotal->text(); // the ERP's figure of the reception
        mensajes.clear();
        ed->aElaboraC->trigger();
        EXPECT_EQ(textos(), QStringList());
        ASSERT_TRUE(ed->ChangeRecACom);
        EXPECT_EQ(ed->vMonedas->currentData().toInt(), 1);
        EXPECT_EQ(ed->mDetalle->money(0, Tfcmp_detalle::fImporte).toString(4), QStringLiteral("123.4500"));
        EXPECT_EQ(ed->vTotal->text(), totalRecepcion);
        QTest::keyClicks(ed->vFactura, QStringLiteral("FP1"));
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_EQ(textos(), QStringList());
    }));
    const QList<int> cs = destinos(r.id);
    ASSERT_EQ(cs.size(), 1);
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT D.MONEDA_ID, L.UNIDADES, L.PRECIO_UNITARIO, D.IMPORTE_NETO FROM DOCTOS_CM D "
                                       "JOIN DOCTOS_CM_DET L ON L.DOCTO_CM_ID = D.DOCTO_CM_ID WHERE D.DOCTO_CM_ID = :d"),
                        {{"d", qint64(cs[0])}}),
              QStringList{QStringLiteral("1|100.00000|123.450000|12345.00")});
}

// A stored reception's line typed as another article is a new line: the re-save gives it a line id
// of its own and no link of the order line it replaced; the order's other line keeps its link.
TEST_F(LigasEditor, UnaLineaConOtroArticuloEsUnaLineaNueva) {
    const QList<int> a = articulos(3);
    ASSERT_EQ(a.size(), 3);
    const DocumentoCompra o = documento(QLatin1Char('O'), {{a[0], 4}, {a[1], 2}});
    const int rec = recepcionDe(o.id);
    ASSERT_EQ(ligasDet(rec), (QStringList{QStringLiteral("1/%1->1").arg(a[0]), QStringLiteral("2/%1->2").arg(a[1])}));
    // a delivery note in the number's pattern: leaving its field keeps no focus there
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET FOLIO_PROV = 'RM0000007' WHERE DOCTO_CM_ID = :d"), {{"d", qint64(rec)}});
    const QString idAntes = bd->valor(
        QStringLiteral("SELECT DOCTO_CM_DET_ID FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :d AND POSICION = 1"), {{"d", qint64(rec)}});
    ASSERT_TRUE(abreFolio(folio(rec), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(prueba::esperaActiva(ed));
        ed->bModificar->click();
        ASSERT_TRUE(ed->enEdicion());
        ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, filaDePartida(ed, 1), Tfcmp_detalle::cClave, claveDe(a[2])));
        EXPECT_EQ(ed->mDetalle->integer(filaDePartida(ed, 1), Tfcmp_detalle::fID), a[2]);
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QLatin1Char('|')).toStdString();
    }));
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT POSICION || ':' || ARTICULO_ID FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :d "
                                       "ORDER BY POSICION"),
                        {{"d", qint64(rec)}}),
              (QStringList{QStringLiteral("1:%1").arg(a[2]), QStringLiteral("2:%1").arg(a[1])}));
    EXPECT_NE(bd->valor(QStringLiteral("SELECT DOCTO_CM_DET_ID FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :d AND POSICION = 1"),
                        {{"d", qint64(rec)}}),
              idAntes);
    EXPECT_EQ(ligasDet(rec), QStringList{QStringLiteral("2/%1->2").arg(a[1])});
}

// The article of a key typed in a row lands on that row, also when a row above it has none (a key
// not found emptied it).
TEST_F(LigasEditor, LaClaveTecleadaQuedaEnSuRenglon) {
    const QList<int> a = articulos(3);
    ASSERT_EQ(a.size(), 3);
    ASSERT_TRUE(abreNuevo([&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(prueba::esperaActiva(ed));
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cClave, claveDe(a[0])));
        // Enter from the units through price and discount opens the next line
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(ed->Grid, Qt::Key_Return);
            prueba::asienta();
        }
        ASSERT_EQ(ed->mDetalle->rowCount(), 2);
        const int segunda = ed->Modelo->tableRow(ed->Grid->currentIndex());
        ASSERT_EQ(segunda, 1);
        ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, segunda, Tfcmp_detalle::cClave, claveDe(a[1])));
        ASSERT_EQ(ed->mDetalle->integer(segunda, Tfcmp_detalle::fID), a[1]);
        mensajes.clear();
        ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cClave, QStringLiteral("NOEXISTE-77")));
        EXPECT_EQ(textos().size(), 1);
        ASSERT_LE(ed->mDetalle->integer(0, Tfcmp_detalle::fID), 0);
        ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, segunda, Tfcmp_detalle::cClave, claveDe(a[2])));
        EXPECT_EQ(ed->mDetalle->integer(segunda, Tfcmp_detalle::fID), a[2]);
        EXPECT_LE(ed->mDetalle->integer(0, Tfcmp_detalle::fID), 0);
    }));
}

} // namespace

