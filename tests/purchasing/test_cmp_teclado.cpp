// The purchase editor's keyboard and focus flow on the real widgets, offscreen: Enter through the
// header fields into the grid (skipping the fields a kind or a setting leaves out), the grid's exit
// dropping an empty last line and its entry giving one back, a line begun and never given an article
// dropped when another window takes the activation (not under the editor's own modal dialog), and
// the grid's item "Números de Serie" (Ctrl+S, Ctrl+L, the context menu).

#include "editor_compras_prueba.h"

#include "purchasing/tfinv_lotes.h"
#include "purchasing/tfinv_numseries.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

using namespace compras_prueba;

namespace {

class TecladoCompras : public EditorConSelector {
protected:
    static QWidget* foco() { return QApplication::focusWidget(); }
    // The cell editor open in the grid, if any.
    static QWidget* editorCelda(Tfcmp_detalle* ed) {
        QWidget* f = foco();
        return f && f->parentWidget() == ed->Grid->viewport() ? f : nullptr;
    }
    static int filas(Tfcmp_detalle* ed) { return ed->mDetalle->rowCount(); }
    static int conArticulo(Tfcmp_detalle* ed) {
        int n = 0;
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->integer(r, Tfcmp_detalle::fID) > 0) ++n;
        return n;
    }
    // Enter in the focused widget.
    static void enter() {
        prueba::tecla(foco(), Qt::Key_Return);
        prueba::asienta(0);
    }
    QString claveProveedor(int id) {
        return bd->filas(QStringLiteral("SELECT CLAVE_PROV FROM CLAVES_PROVEEDORES WHERE PROVEEDOR_ID = %1").arg(id))
            .value(0);
    }
    // Another window takes the activation as a click on it would, goes, and the editor gets it back.
    static void otraActiva(Tfcmp_detalle* ed) {
        QWidget otra;
        otra.resize(200, 100);
        otra.show();
        otra.activateWindow();
        QApplication::setActiveWindow(&otra);
        ASSERT_TRUE(prueba::esperaActiva(&otra));
        prueba::asienta();
        EXPECT_FALSE(ed->isActiveWindow());
        otra.hide();
        ed->activateWindow();
        QApplication::setActiveWindow(ed);
        ASSERT_TRUE(prueba::esperaActiva(ed));
        prueba::asienta();
    }
};

// Enter from the folio walks the header: the supplier document field (absent in an order), the date
// (when the setting lets it be edited), the supplier (a key is looked up and leads on to the
// observations; the chosen supplier's name just goes on), the observations, then the grid on an
// empty line's key cell. The currency goes on to the observations too.
TEST_F(TecladoCompras, EnterRecorreElEncabezadoHastaLaRejilla) {
    const QString clave = claveProveedor(ProvTornillos);
    ASSERT_FALSE(clave.isEmpty());
    struct Caso {
        const char* nombre;
        QChar tipo;
        bool fechaEditable;
        QStringList recorrido; // focused after each Enter from the folio up to the supplier
    };
    const QList<Caso> casos{
        {"purchase, date editable", QLatin1Char('C'), true,
         {QStringLiteral("factura"), QStringLiteral("fecha"), QStringLiteral("proveedor")}},
        {"purchase, date fixed", QLatin1Char('C'), false, {QStringLiteral("factura"), QStringLiteral("proveedor")}},
        {"order, date editable", QLatin1Char('O'), true, {QStringLiteral("fecha"), QStringLiteral("proveedor")}},
        {"order, date fixed", QLatin1Char('O'), false, {QStringLiteral("proveedor")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ajustes::Guarda(*main->registro, ajustes::fecha_editable, c.fechaEditable ? QStringLiteral("Si")
                                                                                   : QStringLiteral("No"));
        Tfcmp_maestro* l = fcmp_maestro ? fcmp_maestro.data() : lista();
        ASSERT_TRUE(l);
        ASSERT_TRUE(enEditor([&] { l->Nuevo(c.tipo); }, [&](Tfcmp_detalle* ed) {
            ASSERT_TRUE(prueba::esperaActiva(ed));
            const QHash<QWidget*, QString> nombres{{ed->vFolio, QStringLiteral("folio")},
                                                   {ed->vFactura, QStringLiteral("factura")},
                                                   {ed->vFecha, QStringLiteral("fecha")},
                                                   {ed->vProv, QStringLiteral("proveedor")},
                                                   {ed->vObs, QStringLiteral("observaciones")},
                                                   {ed->vMonedas, QStringLiteral("moneda")}};
            auto donde = [&] {
                QWidget* f = foco();
                if (f && (f == ed->Grid || ed->Grid->isAncestorOf(f))) return QStringLiteral("rejilla");
                return nombres.value(f, f ? QString::fromLatin1(f->metaObject()->className()) : QStringLiteral("-"));
            };
            ed->vFolio->setFocus();
            prueba::asienta(0);
            QStringList visto;
            for (int i = 0; i < c.recorrido.size(); ++i) {
                enter();
                visto << donde();
            }
            EXPECT_EQ(visto, c.recorrido);
            // a key in the supplier field is looked up and leads to the observations
            QTest::keyClicks(ed->vProv, clave);
            enter();
            EXPECT_EQ(ed->CveProv, ProvTornillos);
            EXPECT_EQ(donde(), QStringLiteral("observaciones"));
            // the chosen supplier's name goes on with no question; so does the currency
            ed->vProv->setFocus();
            mensajes.clear();
            enter();
            EXPECT_EQ(donde(), QStringLiteral("observaciones"));
            EXPECT_TRUE(mensajes.isEmpty());
            EXPECT_EQ(ed->CveProv, ProvTornillos);
            ed->vMonedas->setFocus();
            enter();
            EXPECT_EQ(donde(), QStringLiteral("observaciones"));
            // into the grid, on an empty line's key cell
            enter();
            EXPECT_EQ(donde(), QStringLiteral("rejilla"));
            ASSERT_EQ(filas(ed), 1);
            EXPECT_EQ(ed->Grid->currentIndex(), ed->Modelo->indexOfRow(0, Tfcmp_detalle::cClave));
            EXPECT_EQ(ed->mDetalle->integer(0, Tfcmp_detalle::fID), 0);
            EXPECT_EQ(ed->lbPartidas->text(), QStringLiteral("Partidas: 1"));
        }));
    }
}

// Enter on a cell the grid shows but has not opened (after an article was added, after a dialog or
// a click) goes on as from an opened one: key, quantity, price, discount, then a new line; an empty
// key stays; in quick capture a filled key goes on to an empty line.
TEST_F(TecladoCompras, EnterSinCeldaAbiertaSigueLaLinea) {
    const QList<int> a = articulos(1);
    ASSERT_EQ(a.size(), 1);
    using C = Tfcmp_detalle::Columna;
    struct Caso {
        const char* nombre;
        bool rapida;
        int fila; // 0: the line with the article; 1: an empty line after it
        C desde;
        int filaFin;
        C hasta;
        int filas; // lines at the end
    };
    const QList<Caso> casos{
        {"key to quantity", false, 0, Tfcmp_detalle::cClave, 0, Tfcmp_detalle::cCantidad, 1},
        {"quantity to price", false, 0, Tfcmp_detalle::cCantidad, 0, Tfcmp_detalle::cPrecio, 1},
        {"price to discount", false, 0, Tfcmp_detalle::cPrecio, 0, Tfcmp_detalle::cDescuento, 1},
        {"discount to a new line", false, 0, Tfcmp_detalle::cDescuento, 1, Tfcmp_detalle::cClave, 2},
        {"quick capture: key to an empty line", true, 0, Tfcmp_detalle::cClave, 1, Tfcmp_detalle::cClave, 2},
        {"empty key stays", false, 1, Tfcmp_detalle::cClave, 1, Tfcmp_detalle::cClave, 2},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ASSERT_TRUE(abreNuevo([&](Tfcmp_detalle* ed) {
            ASSERT_TRUE(prueba::esperaActiva(ed));
            ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
            ASSERT_TRUE(ed->AgregaArt(a[0], 1, QString(), QString()));
            if (c.fila == 1) ed->mDetalle->append();
            ed->aCapRap->setChecked(c.rapida);
            ed->Grid->setFocus();
            ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(c.fila, c.desde));
            prueba::asienta(0);
            ASSERT_EQ(editorCelda(ed), nullptr);
            prueba::tecla(ed->Grid, Qt::Key_Return);
            prueba::asienta(0);
            EXPECT_EQ(ed->Grid->currentIndex(), ed->Modelo->indexOfRow(c.filaFin, c.hasta));
            EXPECT_EQ(filas(ed), c.filas);
            EXPECT_EQ(conArticulo(ed), 1);
        }));
    }
}

// A stored document keeps its supplier in edit mode: a key typed over its name and Enter look
// nothing up and go on to the observations; the lookup list does not open.
TEST_F(TecladoCompras, UnDocumentoGuardadoConservaSuProveedor) {
    const DocumentoCompra d = guardada();
    const QString otra = claveProveedor(ProvTornillos);
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(prueba::esperaActiva(ed));
        ed->bModificar->click();
        ASSERT_TRUE(ed->enEdicion());
        EXPECT_TRUE(ed->vProv->isReadOnly());
        ed->vProv->setFocus();
        ed->vProv->selectAll();
        QTest::keyClicks(ed->vProv, otra);
        mensajes.clear();
        enter();
        EXPECT_EQ(ed->CveProv, ProvBajio);
        EXPECT_EQ(foco(), static_cast<QWidget*>(ed->vObs));
        ed->bProv->click();
        prueba::asienta();
        EXPECT_TRUE(mensajes.isEmpty()) << textos().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(ed->CveProv, ProvBajio);
        EXPECT_EQ(ed->lineasConArticulo(), 1);
    }));
}

// Leaving the grid for a header field takes an empty last line away; entering it again by keyboard
// gives one back (none is added while a line waits on its key), and by Tab as by Enter. A last line
// with an article stays, and so does an empty line that is not the last.
TEST_F(TecladoCompras, SalirDeLaRejillaQuitaLaUltimaLineaVacia) {
    const QList<int> a = articulos(2);
    ASSERT_EQ(a.size(), 2);
    ASSERT_TRUE(abreNuevo([&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(prueba::esperaActiva(ed));
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        ASSERT_TRUE(ed->AgregaArt(a[0], 1, QString(), QString()));
        const int vacia = ed->mDetalle->append();
        ed->CalculaTotal();
        ed->Grid->setFocus();
        ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(vacia, Tfcmp_detalle::cClave));
        prueba::asienta(0);
        EXPECT_EQ(ed->lbPartidas->text(), QStringLiteral("Partidas: 2"));
        // to the observations with the mouse: the empty last line goes
        ed->vObs->setFocus(Qt::MouseFocusReason);
        prueba::asienta(0);
        EXPECT_EQ(filas(ed), 1);
        EXPECT_EQ(conArticulo(ed), 1);
        EXPECT_EQ(ed->lbPartidas->text(), QStringLiteral("Partidas: 1"));
        // Enter back into the grid: the first line's key cell, nothing added
        enter();
        EXPECT_EQ(ed->Grid->currentIndex(), ed->Modelo->indexOfRow(0, Tfcmp_detalle::cClave));
        EXPECT_EQ(filas(ed), 1);
        // a last line with an article stays
        ed->vObs->setFocus(Qt::MouseFocusReason);
        prueba::asienta(0);
        EXPECT_EQ(filas(ed), 1);
        // an empty line before a filled one is not the last: it stays
        ed->mDetalle->append();
        ed->mDetalle->set(ed->mDetalle->append(), Tfcmp_detalle::fID, a[1]);
        ed->Grid->setFocus();
        prueba::asienta(0);
        ed->vObs->setFocus(Qt::MouseFocusReason);
        prueba::asienta(0);
        EXPECT_EQ(filas(ed), 3);
        // every line gone: Tab into the grid gives an empty line to capture on
        while (ed->mDetalle->rowCount() > 0)
            ed->mDetalle->remove(0);
        ed->Grid->setFocus(Qt::TabFocusReason);
        prueba::asienta(0);
        ASSERT_EQ(filas(ed), 1);
        EXPECT_EQ(ed->Grid->currentIndex(), ed->Modelo->indexOfRow(0, Tfcmp_detalle::cClave));
    }));
}

// A line begun and never given an article goes when another window takes the activation, with the
// key typed into it unposted (no look-up, no message); a line with an article stays; the editor's
// own modal dialog over it drops nothing.
TEST_F(TecladoCompras, PerderLaActivacionQuitaLaLineaSinArticulo) {
    const QList<int> a = articulos(1);
    ASSERT_EQ(a.size(), 1);
    ASSERT_TRUE(abreNuevo([&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(prueba::esperaActiva(ed));
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        ASSERT_TRUE(ed->AgregaArt(a[0], 1, QString(), QString()));
        auto empieza = [&] {
            const int r = ed->mDetalle->append();
            ed->Grid->setFocus();
            ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(r, Tfcmp_detalle::cClave));
            prueba::asienta(0);
            prueba::escribe(foco(), QStringLiteral("NOEXISTE"));
            prueba::asienta(0);
            return r;
        };
        empieza();
        ASSERT_NE(editorCelda(ed), nullptr);
        mensajes.clear();
        ASSERT_NO_FATAL_FAILURE(otraActiva(ed));
        EXPECT_EQ(filas(ed), 1);
        EXPECT_EQ(conArticulo(ed), 1);
        EXPECT_TRUE(mensajes.isEmpty()) << textos().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(ed->lbPartidas->text(), QStringLiteral("Partidas: 1"));

        // the current line has an article: nothing goes
        ed->Grid->setFocus();
        ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(0, Tfcmp_detalle::cCantidad));
        prueba::asienta(0);
        ASSERT_NO_FATAL_FAILURE(otraActiva(ed));
        EXPECT_EQ(filas(ed), 1);

        // a dialog of the editor's own over it
        const int r = empieza();
        bool seguia = false;
        QTimer::singleShot(0, [&] {
            for (int i = 0; i < 200 && !QApplication::activeModalWidget(); ++i)
                prueba::asienta(10);
            prueba::asienta();
            seguia = ed->mDetalle->rowCount() == 2 && ed->mDetalle->integer(r, Tfcmp_detalle::fID) <= 0;
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
        });
        QDialog propio(ed);
        propio.exec();
        EXPECT_TRUE(seguia);
    }));
}

// "Números de Serie" (Ctrl+S, Ctrl+L, the grid's context menu) opens the current line's own dialog:
// batches or serial numbers by the article's tracking; an order, or purchases not integrated with
// inventories, are told so and open nothing.
TEST_F(TecladoCompras, NumerosDeSerieAbreElDialogoDeLaLinea) {
    const QList<int> a = articulos(2);
    ASSERT_EQ(a.size(), 2);
    bd->exec(QStringLiteral("UPDATE ARTICULOS SET SEGUIMIENTO = 'L' WHERE ARTICULO_ID = :id"), {{"id", qint64(a[0])}});
    bd->exec(QStringLiteral("UPDATE ARTICULOS SET SEGUIMIENTO = 'S' WHERE ARTICULO_ID = :id"), {{"id", qint64(a[1])}});
    const QString sinIntegracion = QStringLiteral("La configuración no tiene integración con inventarios.");
    struct Caso {
        const char* nombre;
        QChar tipo;
        bool integracion;
        int tecla; // Ctrl + this key; 0: the context menu's item
        int linea; // of the article a[linea]
        QString dialogo; // the dialog's caption, or empty when the message comes instead
    };
    const QList<Caso> casos{
        {"batch line, Ctrl+S", QLatin1Char('R'), true, Qt::Key_S, 0, QStringLiteral("Lotes")},
        {"serial line, Ctrl+L", QLatin1Char('C'), true, Qt::Key_L, 1, QStringLiteral("Números de serie")},
        {"serial line, the menu item", QLatin1Char('C'), true, 0, 1, QStringLiteral("Números de serie")},
        {"no integration", QLatin1Char('C'), false, Qt::Key_S, 0, QString()},
        {"order", QLatin1Char('O'), true, Qt::Key_S, 0, QString()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = :v WHERE NOMBRE = 'INTEG_IN_CM'"),
                 {{"v", c.integracion ? QStringLiteral("S") : QStringLiteral("N")}});
        Tfcmp_maestro* l = fcmp_maestro ? fcmp_maestro.data() : lista();
        ASSERT_TRUE(l);
        ASSERT_TRUE(enEditor([&] { l->Nuevo(c.tipo); }, [&](Tfcmp_detalle* ed) {
            ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
            // the dialog that adding asks for is cancelled
            int alAgregar = 0;
            QTimer vigila;
            vigila.setInterval(20);
            QObject::connect(&vigila, &QTimer::timeout, [&] {
                if (auto* d = qobject_cast<DialogoDiscretos*>(QApplication::activeModalWidget())) {
                    ++alAgregar;
                    d->reject();
                }
            });
            vigila.start();
            ASSERT_TRUE(ed->AgregaArt(a[c.linea], 1, QString(), QString()));
            prueba::asienta();
            vigila.stop();
            int fila = -1;
            for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
                if (ed->mDetalle->integer(r, Tfcmp_detalle::fID) == a[c.linea]) fila = r;
            ASSERT_GE(fila, 0);
            ed->Grid->setFocus();
            ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(fila, Tfcmp_detalle::cCantidad));
            prueba::asienta(0);
            QString visto;
            QString articulo;
            QTimer::singleShot(0, [&] {
                for (int i = 0; i < 200 && !QApplication::activeModalWidget(); ++i)
                    prueba::asienta(10);
                if (auto* d = qobject_cast<DialogoDiscretos*>(QApplication::activeModalWidget())) {
                    visto = d->windowTitle();
                    articulo = d->mArticulo->toPlainText();
                    d->reject();
                }
            });
            mensajes.clear();
            if (c.tecla)
                prueba::tecla(ed->Grid, c.tecla, QString(), Qt::ControlModifier);
            else
                ed->aNumSeries->trigger();
            prueba::asienta();
            EXPECT_EQ(visto, c.dialogo);
            if (c.dialogo.isEmpty()) {
                EXPECT_EQ(textos(), QStringList{sinIntegracion});
                ASSERT_EQ(mensajes.size(), 1);
                EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Aviso del sistema"));
            } else {
                EXPECT_TRUE(mensajes.isEmpty()) << textos().join(QStringLiteral(" | ")).toStdString();
                EXPECT_EQ(articulo, ed->mDetalle->text(fila, Tfcmp_detalle::fArticulo));
            }
        }));
    }
    // the item sits in the grid's context menu with its keys
    Tfcmp_maestro* l = fcmp_maestro.data();
    ASSERT_TRUE(enEditor([l] { l->Nuevo(QLatin1Char('C')); }, [](Tfcmp_detalle* ed) {
        EXPECT_TRUE(ed->Grid->actions().contains(ed->aNumSeries));
        EXPECT_EQ(ed->Grid->contextMenuPolicy(), Qt::ActionsContextMenu);
        EXPECT_EQ(ed->aNumSeries->text(), QStringLiteral("Números de Serie"));
        EXPECT_EQ(ed->aNumSeries->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    }));
}

// Escape closes the editor from a header field or the grid: at once in view mode, after the edit's
// question in edit mode ("No" keeps it open); in an open cell it only cancels that cell.
TEST_F(TecladoCompras, EscapeCierraElEditor) {
    const DocumentoCompra d = guardada();
    struct Caso {
        const char* nombre;
        bool edicion;
        bool enCelda;
        int respuesta;
        bool cierra;
        int preguntas;
    };
    const QList<Caso> casos{{"view mode", false, false, mb::IdNo, true, 0},
                            {"edit mode, No", true, false, mb::IdNo, false, 1},
                            {"edit mode, Yes", true, false, mb::IdYes, true, 1},
                            {"open cell", true, true, mb::IdYes, false, 0}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        bool cerro = false;
        int preguntas = 0;
        QString cantidad;
        ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
            ASSERT_TRUE(prueba::esperaActiva(ed));
            QPointer<Tfcmp_detalle> vivo(ed);
            if (c.edicion) ed->bModificar->click();
            ASSERT_EQ(ed->enEdicion(), c.edicion);
            respuesta = [&](const MensajeMostrado& m) {
                if (m.flags & mb::YesNo) ++preguntas;
                return (m.flags & mb::YesNo) ? c.respuesta : mb::IdOk;
            };
            if (c.enCelda) {
                ed->Grid->setFocus();
                ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(0, Tfcmp_detalle::cCantidad));
                prueba::asienta(0);
                prueba::tecla(ed->Grid, Qt::Key_9, QStringLiteral("9"));
                prueba::asienta(0);
                ASSERT_NE(editorCelda(ed), nullptr);
            } else {
                ed->vObs->setFocus();
                prueba::asienta(0);
            }
            prueba::tecla(foco(), Qt::Key_Escape);
            prueba::asienta();
            cerro = !vivo || !vivo->isVisible();
            if (vivo) cantidad = vivo->mDetalle->decimal(0, Tfcmp_detalle::fCantidad).toString();
            respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdYes : mb::IdOk; };
        }));
        EXPECT_EQ(cerro, c.cierra);
        EXPECT_EQ(preguntas, c.preguntas);
        if (c.enCelda) EXPECT_EQ(cantidad, QStringLiteral("3.00000"));
    }
}

// Serial numbers scanned one after another into "Números de serie", each ended by its Enter, each
// get a row of their own (none replaces the one before); Enter on the empty row then goes to
// "Aceptar".
TEST_F(TecladoCompras, SeriesEscaneadasUnaTrasOtra) {
    const int art = articulos(1).value(0);
    ASSERT_GT(art, 0);
    bd->exec(QStringLiteral("UPDATE ARTICULOS SET SEGUIMIENTO = 'S' WHERE ARTICULO_ID = :id"), {{"id", qint64(art)}});
    Tfinv_numseries d(main->c, art, AlmGeneral, QStringLiteral("Artículo con series"), QStringLiteral("0"),
                      QStringLiteral("Pieza"), {}, {}, true);
    d.show();
    ASSERT_TRUE(prueba::esperaActiva(&d));
    prueba::asienta(300); // Ready, and its pause over
    ASSERT_TRUE(d.Ready);
    const QStringList series{QStringLiteral("SNSCAN1"), QStringLiteral("SNSCAN2"), QStringLiteral("SNSCAN3")};
    for (const QString& sn : series) {
        d.cxGrid1->setFocus();
        prueba::asienta(0);
        // the first key opens the cell, the rest go to its editor, Enter posts it
        prueba::tecla(d.cxGrid1, sn.at(0).unicode(), sn.left(1));
        prueba::escribe(foco(), sn.mid(1));
        prueba::tecla(foco(), Qt::Key_Return);
        prueba::asienta(200);
    }
    QStringList claves;
    for (const cmp::RenglonDiscreto& r : d.renglones())
        claves << r.clave;
    EXPECT_EQ(claves, series);
    EXPECT_EQ(d.lPie->text(), QStringLiteral("3 números de serie"));
    d.cxGrid1->setFocus();
    prueba::tecla(d.cxGrid1, Qt::Key_Return);
    prueba::asienta(0);
    EXPECT_EQ(foco(), static_cast<QWidget*>(d.bAceptar));
    d.reject();
}

} // namespace
