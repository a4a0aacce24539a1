// The purchase editor's header and its ends of work, through the real window: the supplier taken
// from "Listado de proveedores" (button, F4, Enter in an empty field), folios typed by hand when
// the kind has no series, a stored document's folio fixed, the view mode a save leaves, the price
// and discount columns as the settings allow, cancelling in its order, and what the save's
// refusals and the print flow show.

#include "editor_compras_prueba.h"
#include "purchasing/sesion_compras.h"

#include "comun/lista.h"
#include "purchasing/cmp_folios.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

using namespace compras_prueba;

namespace {

const QString Tornillos = QStringLiteral("Tornillos y Sujetadores Monterrey, S.A.");
const QString PerderCaptura = QStringLiteral("Se perderá la captura. ¿Desea continuar?");
const QString SinSerieEnFolio = QStringLiteral("El folio no contiene una serie, favor de verificar.");
const QString SinMoneda = QStringLiteral("Es necesario elegir un tipo de moneda para el documento");

class VentanaCompras : public EditorConSelector {
protected:
    void SetUp() override {
        EditorConSelector::SetUp();
        ajustes::Guarda(*main->registro, ajustes::serieOC, QStringLiteral("OC"));
    }
    // Every kind in manual folio mode.
    void sinSeries() {
        for (const ajustes::Ajuste* a : {&ajustes::serie, &ajustes::serieR, &ajustes::serieOC})
            ajustes::Guarda(*main->registro, *a, QString());
    }
    void activa(Tfcmp_detalle* ed) {
        editor = ed;
        ed->activateWindow();
        QApplication::setActiveWindow(ed);
        ASSERT_TRUE(prueba::esperaActiva(ed));
        prueba::asienta();
    }
    // The editor's focused widget (the one that has the focus whenever the editor is active).
    QWidget* foco() const { return editor ? editor->focusWidget() : QApplication::focusWidget(); }
    static int lineas(Tfcmp_detalle* ed) {
        int n = 0;
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->integer(r, Tfcmp_detalle::fID) > 0) ++n;
        return n;
    }
    // A supplier, a supplier's document and one line per article, each typed as a key.
    void llena(Tfcmp_detalle* ed, const QList<int>& arts, const QString& factura = QStringLiteral("F4410")) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvBajio), true));
        if (ed->vFactura->isVisible()) ed->vFactura->setText(factura);
        for (const int art : arts) {
            int r = -1;
            for (int i = 0; i < ed->mDetalle->rowCount() && r < 0; ++i)
                if (ed->mDetalle->integer(i, Tfcmp_detalle::fID) <= 0) r = i;
            if (r < 0) r = ed->mDetalle->append();
            teclea(ed, r, Tfcmp_detalle::cClave, claveDe(art));
        }
        ASSERT_EQ(lineas(ed), arts.size());
    }
    // "TORNI" typed into the list's search, then the row taken as `acepta` says.
    enum class Acepta { Boton, Enter, DobleClic };
    void eligeEnLista(Acepta acepta, QString* titulo = nullptr) {
        alAbrir<TFLista>([acepta, titulo](TFLista* l) {
            if (titulo) *titulo = l->windowTitle();
            QTest::keyClicks(l->Busca, QStringLiteral("TORNI"));
            prueba::asienta();
            switch (acepta) {
            case Acepta::Boton: l->Aceptar->click(); break;
            case Acepta::Enter: QTest::keyClick(l->Busca, Qt::Key_Return); break;
            case Acepta::DobleClic: {
                // as a mouse gives it: a click, then the second press
                const QRect r = l->Lista->visualRect(l->Lista->currentIndex());
                QTest::mouseClick(l->Lista->viewport(), Qt::LeftButton, {}, r.center());
                QTest::mouseDClick(l->Lista->viewport(), Qt::LeftButton, {}, r.center());
                break;
            }
            }
            prueba::asienta();
            if (l->isVisible()) {
                ADD_FAILURE() << "the list stayed open";
                l->reject();
            }
        });
    }
    QString folioDe(int id) {
        return bd->valor(QStringLiteral("SELECT FOLIO FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"), {{"id", qint64(id)}});
    }
    QPointer<Tfcmp_detalle> editor; // the one activa() was given
    static void siAtodo(std::function<int(const MensajeMostrado&)>& r) {
        r = [](const MensajeMostrado&) { return mb::IdYes; };
    }
    static void noAPreguntas(std::function<int(const MensajeMostrado&)>& r) {
        r = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk; };
    }
};

// The list leaves the row's id: the supplier is taken by it, from the button, F4 and Enter in an
// empty field, whichever way the row is accepted; its name and currency shown, the key column next.
TEST_F(VentanaCompras, ElProveedorElegidoEnLaListaSeToma) {
    const qint64 moneda = bd->entero(
        QStringLiteral("SELECT COALESCE(MONEDA_ID, -1) FROM PROVEEDORES WHERE PROVEEDOR_ID = :p"), {{"p", qint64(ProvTornillos)}});
    struct Caso {
        const char* nombre;
        std::function<void(Tfcmp_detalle*)> abre;
        Acepta acepta;
    };
    const QList<Caso> casos{
        {"button, Aceptar", [](Tfcmp_detalle* ed) { ed->bProv->click(); }, Acepta::Boton},
        {"F4, Enter in the search", [](Tfcmp_detalle* ed) { QTest::keyClick(ed->vProv, Qt::Key_F4); }, Acepta::Enter},
        {"Enter in the empty field, double click",
         [](Tfcmp_detalle* ed) {
             ed->vProv->clear();
             QTest::keyClick(ed->vProv, Qt::Key_Return);
         },
         Acepta::DobleClic},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ASSERT_TRUE(abreNuevoDe(QLatin1Char('O'), [&](Tfcmp_detalle* ed) {
            activa(ed);
            ed->vProv->setFocus();
            QString titulo;
            mensajes.clear();
            eligeEnLista(c.acepta, &titulo);
            c.abre(ed);
            prueba::asienta();
            EXPECT_EQ(titulo, QStringLiteral("Listado de proveedores"));
            EXPECT_EQ(ed->CveProv, ProvTornillos);
            EXPECT_EQ(ed->vProv->text(), Tornillos);
            EXPECT_EQ(ed->vMonedas->currentData().toInt(), moneda);
            EXPECT_TRUE(mensajes.isEmpty()) << textos().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(foco(), static_cast<QWidget*>(ed->Grid));
            EXPECT_EQ(ed->Grid->currentIndex().column(), int(Tfcmp_detalle::cClave));
            if (c.acepta == Acepta::Boton) compras::captura(ed, "proveedor_de_la_lista.png");
        }));
    }
}

// Over a supplier with lines the lookup asks first: No keeps supplier and lines, Yes takes the
// chosen one and empties the lines.
TEST_F(VentanaCompras, OtroProveedorSobreLineasPreguntaAntes) {
    const QList<int> a = articulos(1);
    ASSERT_TRUE(abreNuevoDe(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        activa(ed);
        ASSERT_NO_FATAL_FAILURE(llena(ed, a));
        mensajes.clear();
        eligeEnLista(Acepta::Boton);
        ed->bProv->click();
        prueba::asienta();
        ASSERT_EQ(mensajes.size(), 1);
        EXPECT_EQ(mensajes[0].texto, PerderCaptura);
        EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Cancelar"));
        EXPECT_EQ(mensajes[0].flags, mb::YesNo | mb::IconQuestion | mb::DefButton2);
        EXPECT_EQ(ed->CveProv, ProvBajio);
        EXPECT_EQ(lineas(ed), 1);

        siAtodo(respuesta);
        mensajes.clear();
        eligeEnLista(Acepta::Boton);
        ed->bProv->click();
        prueba::asienta();
        noAPreguntas(respuesta);
        EXPECT_EQ(textos(), QStringList{PerderCaptura});
        EXPECT_EQ(ed->CveProv, ProvTornillos);
        EXPECT_EQ(ed->vProv->text(), Tornillos);
        EXPECT_EQ(lineas(ed), 0);
        EXPECT_EQ(foco(), static_cast<QWidget*>(ed->Grid));
    }));
}

// With no series a new document's folio is typed: editable and focused, the caption and the close
// question of its kind, stored padded to nine characters.
TEST_F(VentanaCompras, SinSerieElFolioSeTecleaYSeGuarda) {
    sinSeries();
    const QList<int> a = articulos(1);
    struct Caso {
        QChar tipo;
        QString titulo;
        QString tecleado;
        QString guardado;
    };
    const QList<Caso> casos{
        {QLatin1Char('C'), QStringLiteral("Compra"), QStringLiteral("ab12"), QStringLiteral("AB0000012")},
        {QLatin1Char('O'), QStringLiteral("Orden de compra"), QStringLiteral("oc7"), QStringLiteral("OC0000007")},
        {QLatin1Char('R'), QStringLiteral("Recepción de mercancía"), QStringLiteral("re3"),
         QStringLiteral("RE0000003")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.titulo.toStdString());
        ASSERT_TRUE(abreNuevoDe(c.tipo, [&](Tfcmp_detalle* ed) {
            activa(ed);
            EXPECT_EQ(ed->windowTitle(), c.titulo);
            EXPECT_EQ(ed->lbTipo->text(), c.titulo);
            EXPECT_FALSE(ed->vFolio->isReadOnly());
            EXPECT_EQ(foco(), static_cast<QWidget*>(ed->vFolio));
            if (c.tipo == QLatin1Char('C')) compras::captura(ed, "folio_manual.png");
            // closing asks in the kind's words; No keeps the window
            mensajes.clear();
            ed->close();
            prueba::asienta();
            EXPECT_EQ(textos(), QStringList{QStringLiteral("¿Desea cancelar la edición de la ") + c.titulo +
                                            QStringLiteral("?")});
            ASSERT_TRUE(ed->isVisible());
            ed->vFolio->setFocus();
            QTest::keyClicks(ed->vFolio, c.tecleado);
            EXPECT_EQ(ed->vFolio->text(), c.tecleado.toUpper());
            ASSERT_NO_FATAL_FAILURE(llena(ed, a, QStringLiteral("F12345")));
            mensajes.clear();
            QTest::keyClick(ed->Grid, Qt::Key_F11);
            prueba::asienta();
            EXPECT_FALSE(ed->isVisible()) << textos().join(QLatin1Char('|')).toStdString();
        }));
        EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM WHERE TIPO_DOCTO = :t AND FOLIO = :f"),
                             {{"t", QString(c.tipo)}, {"f", c.guardado}}),
                  1);
    }
}

// Typed folios out of pattern are refused when the field is left, the focus back; a supplier's
// document number out of pattern keeps the field silently when left, and is emptied with a
// message when a new purchase's field takes the focus holding it.
TEST_F(VentanaCompras, FolioYDocumentoDelProveedorFueraDePatron) {
    sinSeries();
    ASSERT_TRUE(abreNuevoDe(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        activa(ed);
        struct Folio {
            QString texto;
            bool pasa;
        };
        for (const Folio& f : {Folio{QStringLiteral("12"), false}, Folio{QStringLiteral("ABCD1"), false},
                               Folio{QStringLiteral("A1B2"), false}, Folio{QStringLiteral("AB12"), true}}) {
            SCOPED_TRACE(f.texto.toStdString());
            ed->vFolio->setFocus();
            ed->vFolio->clear();
            QTest::keyClicks(ed->vFolio, f.texto);
            mensajes.clear();
            ed->vObs->setFocus(Qt::TabFocusReason);
            prueba::asienta();
            if (f.pasa) {
                EXPECT_TRUE(mensajes.isEmpty());
                EXPECT_EQ(foco(), static_cast<QWidget*>(ed->vObs));
            } else {
                ASSERT_EQ(mensajes.size(), 1);
                EXPECT_EQ(mensajes[0].texto, SinSerieEnFolio);
                EXPECT_EQ(mensajes[0].titulo, TituloAviso);
                EXPECT_EQ(foco(), static_cast<QWidget*>(ed->vFolio));
            }
        }
        struct Factura {
            QString texto;
            bool pasa;
        };
        for (const Factura& f : {Factura{QStringLiteral("F12345"), true}, Factura{QStringLiteral("FACT1"), false},
                                 Factura{QStringLiteral("12-34"), false}}) {
            SCOPED_TRACE(f.texto.toStdString());
            // left holding it
            ed->vFactura->setFocus();
            ed->vFactura->clear();
            QTest::keyClicks(ed->vFactura, f.texto);
            mensajes.clear();
            ed->vObs->setFocus(Qt::TabFocusReason);
            prueba::asienta();
            EXPECT_TRUE(mensajes.isEmpty());
            EXPECT_EQ(foco(), f.pasa ? static_cast<QWidget*>(ed->vObs) : static_cast<QWidget*>(ed->vFactura));
            // entered holding it
            ed->vFactura->clear();
            ed->vObs->setFocus();
            prueba::asienta();
            ed->vFactura->setText(f.texto);
            mensajes.clear();
            ed->vFactura->setFocus(Qt::TabFocusReason);
            prueba::asienta();
            EXPECT_EQ(textos(), f.pasa ? QStringList() : QStringList{cmp::MsgFacturaMal});
            EXPECT_EQ(ed->vFactura->text(), f.pasa ? f.texto : QString());
            EXPECT_EQ(foco(), static_cast<QWidget*>(ed->vFactura));
        }
        // an empty folio at the save: the store's word, the focus on the folio
        ASSERT_NO_FATAL_FAILURE(llena(ed, articulos(1)));
        ed->vFolio->clear();
        ed->Grid->setFocus();
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_EQ(textos(), QStringList{cmp::MsgFolioVacio});
        EXPECT_TRUE(ed->isVisible());
        EXPECT_EQ(foco(), static_cast<QWidget*>(ed->vFolio));
    }));
}

// "Guardar y nuevo" in manual mode: stored with the typed folio; the new document's folio is
// typed again.
TEST_F(VentanaCompras, TrasGuardarYNuevoElFolioSeTecleaOtraVez) {
    sinSeries();
    const QList<int> a = articulos(1);
    ASSERT_TRUE(abreNuevoDe(QLatin1Char('O'), [&](Tfcmp_detalle* ed) {
        activa(ed);
        QTest::keyClicks(ed->vFolio, QStringLiteral("QA5"));
        ASSERT_NO_FATAL_FAILURE(llena(ed, a));
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F12);
        prueba::asienta();
        EXPECT_TRUE(ed->isVisible());
        EXPECT_TRUE(ed->Nvo) << textos().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(ed->vFolio->text().isEmpty());
        EXPECT_FALSE(ed->vFolio->isReadOnly());
        EXPECT_EQ(foco(), static_cast<QWidget*>(ed->vFolio));
        QTest::keyClicks(ed->vFolio, QStringLiteral("QA6"));
        EXPECT_EQ(ed->vFolio->text(), QStringLiteral("QA6"));
    }));
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM WHERE TIPO_DOCTO = 'O' AND FOLIO = 'QA0000005'")),
              1);
}

// A folio typed by hand that another document of the kind already has: refused, and the focus goes
// to the folio to type another.
TEST_F(VentanaCompras, UnFolioQueYaExisteVuelveAlFolio) {
    sinSeries();
    Docto existente;
    existente.tipo = QStringLiteral("O");
    existente.folio = QStringLiteral("QA0000007");
    existente.estatus = QStringLiteral("P");
    agrega(existente);
    const QList<int> a = articulos(1);
    ASSERT_TRUE(abreNuevoDe(QLatin1Char('O'), [&](Tfcmp_detalle* ed) {
        activa(ed);
        QTest::keyClicks(ed->vFolio, QStringLiteral("QA7"));
        ASSERT_NO_FATAL_FAILURE(llena(ed, a));
        ed->Grid->setFocus();
        prueba::asienta();
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_EQ(textos(), QStringList{CmpDocumentos::MsgFolioExiste});
        EXPECT_TRUE(ed->isVisible());
        EXPECT_EQ(foco(), static_cast<QWidget*>(ed->vFolio));
    }));
}

// "Elaborar" → "Compra" from an order, then "Guardar y nuevo": the next purchase shows its "CFD"
// tab again.
TEST_F(VentanaCompras, TrasElaborarUnaCompraYGuardarYNuevoVuelveElCfd) {
    const DocumentoCompra o = guardada(QLatin1Char('O'));
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = 'P' WHERE DOCTO_CM_ID = :id"), {{"id", qint64(o.id)}});
    ASSERT_TRUE(abreFolio(o.folio, [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->aElaboraC->isEnabled());
        ed->aElaboraC->trigger();
        prueba::asienta();
        EXPECT_FALSE(ed->Tabs->isTabVisible(2));
        ed->vFactura->setText(QStringLiteral("F778"));
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F12);
        prueba::asienta();
        ASSERT_TRUE(ed->Nvo) << textos().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(ed->TipoDcto, QLatin1Char('C'));
        EXPECT_TRUE(ed->Tabs->isTabVisible(2));
        EXPECT_EQ(ed->Tabs->tabText(2), QStringLiteral("CFD"));
    }));
}

// An elaboration's folio stays automatic: without the destination's series its save asks for the
// series, and nothing is stored.
TEST_F(VentanaCompras, UnaElaboracionSinSeriePideLaSerie) {
    const DocumentoCompra o = guardada(QLatin1Char('O'));
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = 'P' WHERE DOCTO_CM_ID = :id"), {{"id", qint64(o.id)}});
    ajustes::Guarda(*main->registro, ajustes::serieR, QString());
    const qint64 antes = bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM WHERE TIPO_DOCTO = 'R'"));
    ASSERT_TRUE(abreFolio(o.folio, [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->aElaboraR->isEnabled());
        ed->aElaboraR->trigger();
        prueba::asienta();
        ASSERT_TRUE(ed->bModificar->isChecked());
        EXPECT_TRUE(ed->vFolio->isReadOnly());
        ed->vFactura->setText(QStringLiteral("R100"));
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        ASSERT_EQ(mensajes.size(), 1);
        EXPECT_EQ(mensajes[0].texto, cmp::MsgSinSeries);
        EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Error"));
        EXPECT_TRUE(ed->isVisible());
    }));
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM WHERE TIPO_DOCTO = 'R'")), antes);
}

// A stored document's folio takes no typing, in view or edit mode; the supplier's document none in
// view mode. The lock and the re-save are those of the folio loaded.
TEST_F(VentanaCompras, ElFolioDeUnDocumentoGuardadoNoCambia) {
    const DocumentoCompra a = guardada();
    const DocumentoCompra b = guardada();
    ASSERT_TRUE(abreFolio(a.folio, [&](Tfcmp_detalle* ed) {
        activa(ed);
        EXPECT_TRUE(ed->vFolio->isReadOnly());
        EXPECT_TRUE(ed->vFactura->isReadOnly());
        ed->vFolio->setFocus();
        ed->vFolio->selectAll();
        QTest::keyClicks(ed->vFolio, b.folio);
        EXPECT_EQ(ed->vFolio->text(), a.folio);
        ed->vFactura->setFocus();
        QTest::keyClicks(ed->vFactura, QStringLiteral("9"));
        EXPECT_EQ(ed->vFactura->text(), a.folioProv);
        QTest::keyClick(ed->Grid, Qt::Key_M, Qt::ControlModifier);
        ASSERT_TRUE(ed->bModificar->isChecked());
        EXPECT_FALSE(otroPuedeBloquear(a.folio));
        EXPECT_TRUE(otroPuedeBloquear(b.folio));
        EXPECT_TRUE(ed->vFolio->isReadOnly());
        EXPECT_FALSE(ed->vFactura->isReadOnly());
        ed->vFolio->setFocus();
        ed->vFolio->selectAll();
        QTest::keyClicks(ed->vFolio, b.folio);
        EXPECT_EQ(ed->vFolio->text(), a.folio);
        teclea(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("9"));
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QLatin1Char('|')).toStdString();
    }));
    EXPECT_EQ(folioDe(a.id), FolioCompleto(a.folio, 9));
    EXPECT_EQ(folioDe(b.id), FolioCompleto(b.folio, 9));
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT DOCTO_CM_ID, UNIDADES FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID IN (:a, :b) "
                                       "ORDER BY DOCTO_CM_ID"),
                        {{"a", qint64(a.id)}, {"b", qint64(b.id)}}),
              (QStringList{QStringLiteral("%1|9.00000").arg(a.id), QStringLiteral("%1|3.00000").arg(b.id)}));
}

// "Imprimir" in edit mode saves and leaves the document in view mode; "Modificar" edits it again
// under the lock and F11 stores what was added.
TEST_F(VentanaCompras, ImprimirEnEdicionDejaElDocumentoEnVista) {
    const QList<int> a = articulos(3);
    int id = 0;
    QString folio;
    ASSERT_TRUE(abreNuevoDe(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        activa(ed);
        ASSERT_NO_FATAL_FAILURE(llena(ed, {a[0], a[1]}));
        mensajes.clear();
        ed->bImprimir->click();
        prueba::asienta();
        EXPECT_EQ(dialogosImpresion, 1) << textos().join(QLatin1Char('|')).toStdString();
        id = ed->Id_Doc;
        folio = ed->vFolio->text();
        ASSERT_GT(id, 0);
        EXPECT_FALSE(ed->Nvo);
        EXPECT_FALSE(ed->bModificar->isChecked());
        EXPECT_FALSE(ed->enEdicion());
        EXPECT_TRUE(ed->vFolio->isReadOnly());
        EXPECT_TRUE(ed->vObs->isReadOnly());
        EXPECT_TRUE(ed->vFactura->isReadOnly());
        EXPECT_EQ(ed->Grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_TRUE(otroPuedeBloquear(folio));
        // closing now asks nothing: there is nothing unsaved
        QTest::keyClick(ed->Grid, Qt::Key_M, Qt::ControlModifier);
        ASSERT_TRUE(ed->bModificar->isChecked());
        EXPECT_TRUE(ed->conBloqueo());
        EXPECT_FALSE(otroPuedeBloquear(folio));
        const int r = ed->mDetalle->append();
        teclea(ed, r, Tfcmp_detalle::cClave, claveDe(a[2]));
        teclea(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("4"));
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QLatin1Char('|')).toStdString();
    }));
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT ARTICULO_ID, UNIDADES FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id "
                                       "ORDER BY POSICION"),
                        {{"id", qint64(id)}}),
              (QStringList{QStringLiteral("%1|4.00000").arg(a[0]), QStringLiteral("%1|1.00000").arg(a[1]),
                           QStringLiteral("%1|1.00000").arg(a[2])}));
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"), {{"id", qint64(id)}}),
              1);
}

// "Costo editable" and "Descuento editable": in edit mode, new or stored, the price and the
// discount take typing only when their setting is "Si".
TEST_F(VentanaCompras, PrecioYDescuentoSegunLaConfiguracion) {
    const QList<int> a = articulos(1);
    const DocumentoCompra d = guardada();
    struct Caso {
        bool costo;
        bool descuento;
    };
    for (const Caso& c : {Caso{false, false}, Caso{true, false}, Caso{false, true}}) {
        SCOPED_TRACE(testing::Message() << "costo " << c.costo << ", descuento " << c.descuento);
        ajustes::Guarda(*main->registro, ajustes::editar_costo, c.costo ? QStringLiteral("Si") : QStringLiteral("No"));
        ajustes::Guarda(*main->registro, ajustes::editar_descuento,
                        c.descuento ? QStringLiteral("Si") : QStringLiteral("No"));
        auto revisa = [&](Tfcmp_detalle* ed) {
            const QModelIndex precio = ed->Modelo->indexOfRow(0, Tfcmp_detalle::cPrecio);
            const QModelIndex dscto = ed->Modelo->indexOfRow(0, Tfcmp_detalle::cDescuento);
            EXPECT_EQ(bool(ed->Modelo->flags(precio) & Qt::ItemIsEditable), c.costo);
            EXPECT_EQ(bool(ed->Modelo->flags(dscto) & Qt::ItemIsEditable), c.descuento);
            const Currency antes = ed->mDetalle->money(0, Tfcmp_detalle::fImporte);
            siAtodo(respuesta);
            teclea(ed, 0, Tfcmp_detalle::cPrecio, QStringLiteral("777"));
            teclea(ed, 0, Tfcmp_detalle::cDescuento, QStringLiteral("5"));
            noAPreguntas(respuesta);
            EXPECT_EQ(ed->mDetalle->money(0, Tfcmp_detalle::fImporte) == Currency::fromRaw(7770000), c.costo)
                << antes.toString(4).toStdString();
            EXPECT_EQ(ed->mDetalle->decimal(0, Tfcmp_detalle::fDescuento).toDouble() == 5.0, c.descuento);
        };
        ASSERT_TRUE(abreNuevoDe(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
            ASSERT_NO_FATAL_FAILURE(llena(ed, a));
            revisa(ed);
        }));
        ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
            ed->bModificar->click();
            ASSERT_TRUE(ed->enEdicion());
            revisa(ed);
        }));
    }
}

// Cancelling: what the status shown forbids comes first, then the permission, then the question;
// a cancel closes the editor and reloads the list.
TEST_F(VentanaCompras, CancelarEnSuOrdenYCerrar) {
    const DocumentoCompra facturada = guardada(QLatin1Char('R'));
    const DocumentoCompra recibida = guardada(QLatin1Char('O'));
    const DocumentoCompra cancelada = guardada();
    const DocumentoCompra pendiente = guardada(QLatin1Char('O'));
    const DocumentoCompra normal = guardada();
    for (const auto& [d, e] : {std::pair{facturada, "F"}, std::pair{recibida, "R"}, std::pair{cancelada, "C"},
                               std::pair{pendiente, "P"}})
        bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = :e WHERE DOCTO_CM_ID = :id"),
                 {{"e", QString::fromLatin1(e)}, {"id", qint64(d.id)}});
    const QString Pregunta = QStringLiteral("¿Desea cancelar el documento?");
    struct Caso {
        const char* nombre;
        QString folio;
        quint32 quitar; // permission bits the user lacks
        QStringList textos;
    };
    const QList<Caso> casos{
        {"invoiced reception, no permission", facturada.folio, 0x4000,
         {QStringLiteral("No es posible cancelar un documento facturado.")}},
        {"received order", recibida.folio, 0, {QStringLiteral("No es posible cancelar un documento recibido.")}},
        {"cancelled purchase", cancelada.folio, 0,
         {QStringLiteral("No es posible cancelar un documento que ya ha sido cancelado.")}},
        {"pending order, no permission", pendiente.folio, 0x200,
         {QStringLiteral("No tiene permisos para cancelar la orden de compra\r¿Desea que otro usuario lo autorice?")}},
        {"purchase, question answered No", normal.folio, 0, {Pregunta}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador & ~c.quitar;
        ASSERT_TRUE(abreFolio(c.folio, [&](Tfcmp_detalle* ed) {
            mensajes.clear();
            ed->bCancelar->click();
            prueba::asienta();
            EXPECT_EQ(textos(), c.textos);
            EXPECT_TRUE(ed->isVisible());
        }));
    }
    Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador;
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT ESTATUS FROM DOCTOS_CM WHERE DOCTO_CM_ID IN (:a, :b) ORDER BY DOCTO_CM_ID"),
                        {{"a", qint64(pendiente.id)}, {"b", qint64(normal.id)}}),
              (QStringList{QStringLiteral("P"), QStringLiteral("N")}));
    // Yes: cancelled, the editor closed, the list reloaded without its search
    bool cerrado = false;
    ASSERT_TRUE(abreFolio(pendiente.folio, [&](Tfcmp_detalle* ed) {
        siAtodo(respuesta);
        mensajes.clear();
        ed->bCancelar->click();
        prueba::asienta();
        noAPreguntas(respuesta);
        ASSERT_FALSE(mensajes.isEmpty());
        EXPECT_EQ(mensajes[0].texto, Pregunta);
        EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Cancelar"));
        EXPECT_EQ(mensajes[0].flags, mb::YesNo | mb::IconQuestion | mb::DefButton2);
        EXPECT_EQ(textos(), QStringList{Pregunta});
        cerrado = !ed->isVisible();
    }));
    EXPECT_TRUE(cerrado);
    EXPECT_TRUE(fcmp_maestro->Busca->text().isEmpty());
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT ESTATUS FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                        {{"id", qint64(pendiente.id)}}),
              QStringLiteral("C"));
}

// A save the store refuses puts the focus where it points (the line's units, the supplier's
// document, the supplier) and resets an extra discount too large.
TEST_F(VentanaCompras, UnRechazoDelGuardadoLlevaElFoco) {
    const QList<int> a = articulos(2);
    ASSERT_TRUE(abreNuevoDe(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        activa(ed);
        auto guarda = [&] {
            ed->Grid->setFocus();
            ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(0, Tfcmp_detalle::cClave));
            mensajes.clear();
            QTest::keyClick(ed->Grid, Qt::Key_F11);
            prueba::asienta();
            EXPECT_TRUE(ed->isVisible());
            EXPECT_EQ(mensajes.size(), 1) << textos().join(QLatin1Char('|')).toStdString();
        };
        // no supplier yet (a currency chosen: the save asks for one first)
        ed->vMonedas->setCurrentIndex(ed->vMonedas->findData(1));
        guarda();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("Debe seleccionar un proveedor")});
        EXPECT_EQ(foco(), static_cast<QWidget*>(ed->vProv));
        ASSERT_NO_FATAL_FAILURE(llena(ed, a));
        // the second line's units
        teclea(ed, 1, Tfcmp_detalle::cCantidad, QStringLiteral("0"));
        guarda();
        EXPECT_EQ(foco(), static_cast<QWidget*>(ed->Grid));
        EXPECT_EQ(ed->Grid->currentIndex(), ed->Modelo->indexOfRow(1, Tfcmp_detalle::cCantidad));
        teclea(ed, 1, Tfcmp_detalle::cCantidad, QStringLiteral("2"));
        // an extra discount above 100 %: reset
        ed->vTipoDesc->setCurrentIndex(0);
        ed->vDescuento->setText(QStringLiteral("150"));
        guarda();
        EXPECT_EQ(foco(), static_cast<QWidget*>(ed->vDescuento));
        EXPECT_EQ(ed->vDescuento->text(), QStringLiteral("0"));
        // no supplier's document
        ed->vFactura->clear();
        guarda();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("Indique un folio para el documento del proveedor")});
        EXPECT_EQ(foco(), static_cast<QWidget*>(ed->vFactura));
    }));
}

// Every save needs a currency: F12 and the print's save refuse as F11 does, storing nothing.
TEST_F(VentanaCompras, CadaGuardadoPideLaMoneda) {
    const QList<int> a = articulos(1);
    const qint64 antes = bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM"));
    ASSERT_TRUE(abreNuevoDe(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        ASSERT_NO_FATAL_FAILURE(llena(ed, a));
        ed->vMonedas->setCurrentIndex(0); // none
        const QList<std::pair<const char*, std::function<void()>>> acciones{
            {"F11", [&] { QTest::keyClick(ed->Grid, Qt::Key_F11); }},
            {"F12", [&] { QTest::keyClick(ed->Grid, Qt::Key_F12); }},
            {"Imprimir", [&] { ed->bImprimir->click(); }},
        };
        for (const auto& [nombre, accion] : acciones) {
            SCOPED_TRACE(nombre);
            mensajes.clear();
            accion();
            prueba::asienta();
            EXPECT_EQ(textos(), QStringList{SinMoneda});
            EXPECT_TRUE(ed->isVisible());
            EXPECT_TRUE(ed->bModificar->isChecked());
            EXPECT_EQ(lineas(ed), 1);
        }
        EXPECT_EQ(dialogosImpresion, 0);
    }));
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM")), antes);
}

// The amount in words that cannot be written: its own text under "Error", and the print dialog
// still opens.
TEST_F(VentanaCompras, SinCantidadConLetraElDialogoAbreIgual) {
    const DocumentoCompra d = guardada();
    main.reset();
    bd->ddl(QStringLiteral("CREATE EXCEPTION EX_PRUEBA_LETRA 'sin letra'"));
    bd->ddl(QStringLiteral("CREATE TRIGGER PRUEBA_LETRA FOR KVO_CANT_LETRA BEFORE INSERT OR UPDATE AS BEGIN "
                           "EXCEPTION EX_PRUEBA_LETRA; END"));
    ASSERT_NO_FATAL_FAILURE(reabreMain());
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        mensajes.clear();
        EXPECT_TRUE(ed->Imprime());
        ASSERT_EQ(mensajes.size(), 1);
        EXPECT_TRUE(mensajes[0].texto.startsWith(
            QStringLiteral("Hubo un error al insertar la cantidad con letra al reporte. ")))
            << mensajes[0].texto.toStdString();
        EXPECT_TRUE(mensajes[0].texto.contains(QStringLiteral("sin letra")));
        EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Error"));
        EXPECT_EQ(dialogosImpresion, 1);
        EXPECT_FALSE(ed->transaccion().active());
    }));
}

} // namespace
