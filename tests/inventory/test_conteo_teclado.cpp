// The count editor at the user's hand: what a typed or scanned value becomes at each key, with the
// cell still open when a save key is pressed, scans after entering edit mode, bar codes read into a
// quantity, moving through the list with unsaved edits, and the branch that moves the warehouse.

#include "ventanas_prueba.h"

#include "articles/cat_articulos_lista.h"
#include "inventory/tffiltro_linea.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>


using namespace ventanas_prueba;

namespace {

// Texts and lists compared as text, so that a failure shows them.
std::string t(const QString& s) {
    return s.toStdString();
}
std::string t(const QStringList& l) {
    return (QLatin1Char('[') + l.join(QStringLiteral("] [")) + QLatin1Char(']')).toStdString();
}

const QString BarrasAjenas = QStringLiteral("7501999000126");

class TecladoConteo : public ConteoAMano {
protected:
    static void clicCelda(Tfinv_mov* ed, int row, int columna) {
        ed->Grid->setFocus(Qt::OtherFocusReason);
        const QModelIndex i = ed->Modelo->indexOfRow(row, columna);
        const QPoint p = ed->Grid->visualRect(i).center();
        QTest::mouseClick(ed->Grid->viewport(), Qt::LeftButton, {}, p);
        espera();
    }
    static void alCapturar(Tfinv_mov* ed) {
        const int vacia = lineaVacia(ed);
        ASSERT_GE(vacia, 0);
        clicCelda(ed, vacia, Tfinv_mov::cClave);
    }
    // The key and column of the grid's current cell.
    static QString celdaActual(Tfinv_mov* ed) {
        const QModelIndex i = ed->Grid->currentIndex();
        const int r = ed->Modelo->tableRow(i);
        if (r < 0) return QStringLiteral("-");
        const QString clave = ed->mDetalle->isNull(r, Tfinv_mov::fID_Articulo)
                                  ? QStringLiteral("(blank)")
                                  : ed->mDetalle->text(r, Tfinv_mov::fClave);
        return clave + (i.column() == Tfinv_mov::cCantidad ? QStringLiteral(" quantity") : QStringLiteral(" key"));
    }
    // quantities exact to 15 digits, so that a bar code stored as one shows whole
    QStringList guardadas(qint64 id) { return VentanasConteo::guardadas(id, 15); }
    qint64 conteos() { return sql->entero(QStringLiteral("select count(*) from kvo_inventario_fisico")); }
};

// What is typed into the open cell counts when a save key is pressed with the cell still open; a
// value the window refuses on the way (a key no article has, an article refused, a quantity) stops
// the save, and the window stays open to correct it.
TEST_F(TecladoConteo, TheOpenCellIsPostedBeforeASaveAndARefusedValueStopsIt) {
    struct Caso {
        const char* nombre;
        const char* celda; // "quantity": TOR0001's quantity cell; "key": the blank line's key cell
        const char* tecleado;
        std::function<void(Tfinv_mov*)> guarda;
        QString mensaje;    // empty: stored
        QStringList quedan; // stored lines, or the window's when refused
    };
    auto f11 = [](Tfinv_mov* ed) { tecla(ed, Qt::Key_F11); };
    auto ctrlG = [](Tfinv_mov* ed) { tecla(ed, Qt::Key_G, Qt::ControlModifier); };
    auto f12 = [](Tfinv_mov* ed) { tecla(ed, Qt::Key_F12); };
    auto boton = [](Tfinv_mov* ed) {
        ASSERT_TRUE(prueba::clicEnSuLugar(ed->bGuardarCerrar));
        espera();
    };
    const QList<Caso> casos{
        {"quantity, F11", "quantity", "10", f11, {}, {QStringLiteral("TOR0001|10")}},
        {"quantity, Guardar y cerrar", "quantity", "12", boton, {}, {QStringLiteral("TOR0001|12")}},
        {"key, Ctrl+G", "key", "TOR0003", ctrlG, {}, {QStringLiteral("TOR0001|1"), QStringLiteral("TOR0003|1")}},
        {"key, F12", "key", "TOR0004", f12, {}, {QStringLiteral("TOR0001|1"), QStringLiteral("TOR0004|1")}},
        {"unknown key, F11", "key", "NOEXISTE", f11,
         QStringLiteral("El artículo con clave: 'NOEXISTE' no existe, favor de verificar"),
         {QStringLiteral("TOR0001=1")}},
        {"article refused, Guardar y cerrar", "key", "SERV001", boton,
         QStringLiteral("El artículo no es almacenable."), {QStringLiteral("TOR0001=1")}},
        {"quantity refused, Ctrl+G", "quantity", "-3", ctrlG, TextoCantidadInvalida,
         {QStringLiteral("TOR0001=1")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const qint64 antes = conteos();
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        QStringList mostradas;
        bool abierto = false;
        ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                              [&](Tfinv_mov* ed) {
                                  alCapturar(ed);
                                  escanea(ed, QStringLiteral("TOR0001"));
                                  mensajes.clear();
                                  if (QByteArray(c.celda) == "quantity") {
                                      const int r = fila(ed, QStringLiteral("TOR0001"));
                                      ASSERT_GE(r, 0);
                                      clicCelda(ed, r, Tfinv_mov::cCantidad);
                                  }
                                  escribe(ed, QString::fromLatin1(c.tecleado));
                                  ASSERT_NE(ed->Delegado->editorAbierto, nullptr);
                                  c.guarda(ed);
                                  abierto = ed->enModal() && ed->isVisible() && ed->enEdicion();
                                  mostradas = lineas(ed);
                              }));
        if (c.mensaje.isEmpty()) {
            EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
            EXPECT_EQ(conteos(), antes + 1);
            EXPECT_EQ(t(guardadas(ultimoConteo())), t(c.quedan));
        } else {
            EXPECT_EQ(t(textos()), t(QStringList{c.mensaje}));
            EXPECT_TRUE(abierto);
            EXPECT_EQ(t(mostradas), t(c.quedan));
            EXPECT_EQ(conteos(), antes);
        }
        cierraLista();
    }
}

// A bar code read into the quantity cell (the next article scanned before the quantity's Enter) is
// refused as a quantity: the line keeps its quantity, the cursor stays on the cell, the scanned
// article is not captured, and nothing of it is stored.
TEST_F(TecladoConteo, ABarCodeScannedIntoTheQuantityIsRefused) {
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    QStringList trasEscaneo;
    QString celda;
    ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                          [&](Tfinv_mov* ed) {
                              alCapturar(ed);
                              escribe(ed, QStringLiteral("TOR0001"));
                              tecla(ed, Qt::Key_Return);
                              ASSERT_EQ(t(celdaActual(ed)), t(QStringLiteral("TOR0001 quantity")));
                              escribe(ed, BarrasAjenas);
                              tecla(ed, Qt::Key_Return);
                              trasEscaneo = lineas(ed);
                              celda = celdaActual(ed);
                              tecla(ed, Qt::Key_F11);
                          }));
    EXPECT_EQ(t(textos()), t(QStringList{TextoCantidadInvalida}));
    EXPECT_EQ(t(trasEscaneo), t(QStringList{QStringLiteral("TOR0001=1")}));
    EXPECT_EQ(t(celda), t(QStringLiteral("TOR0001 quantity")));
    EXPECT_EQ(t(guardadas(ultimoConteo())), t(QStringList{QStringLiteral("TOR0001|1")}));
}

// A count a handheld uploaded with a bar code for a quantity is refused at its next desktop save,
// naming the line, and stays as stored.
TEST_F(TecladoConteo, ADesktopSaveRefusesAStoredBarCodeQuantityNamingItsLine) {
    const qint64 id = sql->conteo(QStringLiteral("P"));
    sql->exec(QStringLiteral("update kvo_inventario_fisico_det set cantidad = 7501999000126 where kvo_in_id = :i and "
                             "articulo_clave = 'TOR0002'"),
              {{"i", id}});
    conteo_prueba::Sesion ana(ruta, QStringLiteral("ANA"));
    const std::optional<Conteo> c = ana->Carga(id, false);
    ASSERT_TRUE(c);
    const ResultadoConteo r = ana->ActualizarInventario(*c);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.texto.startsWith(TextoCantidadInvalida)) << r.texto.toStdString();
    EXPECT_TRUE(r.texto.contains(QStringLiteral("Artículo: TOR0002"))) << r.texto.toStdString();
    EXPECT_EQ(r.linea, 1);
    EXPECT_EQ(t(guardadas(id)), t((QStringList{QStringLiteral("TOR0001|3"), QStringLiteral("TOR0002|7501999000126")})));
}

// Entering edit mode on a loaded count, and the steps that move the cursor (the picker's lines and
// its return, Ctrl+Del, "Agregar Art. NO contados"), leave the cursor on the blank capture line at
// the end: three scans add three lines and every line there was stays.
TEST_F(TecladoConteo, ScansAfterEnteringEditModeAddLinesAndKeepTheCapturedOnes) {
    struct Caso {
        const char* nombre;
        bool antesDeLaCarga; // edit mode entered before the load's move to the first line
        std::function<void(Tfinv_mov*)> paso; // after edit mode is on
    };
    auto nada = [](Tfinv_mov*) {};
    const QList<Caso> casos{
        {"Modificar", false, nada},
        {"Ctrl+M", false, nada},
        {"Modificar before the load's cursor move", true, nada},
        {"the picker", false,
         [](Tfinv_mov* ed) {
             tecla(ed, Qt::Key_F4);
             Tfcat_articulos_lista* picker = farts_trans.data();
             ASSERT_NE(picker, nullptr);
             if (picker->cargando() || picker->mArt->rowCount() == 0) {
                 QSignalSpy spy(picker, &Tfcat_articulos_lista::cargado);
                 ASSERT_TRUE(spy.wait(60000));
             }
             picker->SeleccionaBusqueda(articulos::Busqueda::Clave);
             ed->hide(); // shown again by the load; the picker's line is added behind it
             prueba::escribe(picker->Busca, QStringLiteral("TOR0006"));
             prueba::tecla(picker->Busca, Qt::Key_Return);
             espera();
             picker->close();
             ASSERT_TRUE(prueba::asientaHasta([ed] { return ed->isVisible(); }));
             espera();
         }},
        {"Ctrl+Del", false,
         [](Tfinv_mov* ed) {
             clicCelda(ed, fila(ed, QStringLiteral("TOR0001")), Tfinv_mov::cArticulo);
             tecla(ed, Qt::Key_Delete, Qt::ControlModifier);
         }},
        {"NO contados", false,
         [](Tfinv_mov* ed) {
             ASSERT_TRUE(conDialogo<Tffiltro_linea>([&] { ed->bNoContados->click(); },
                                                    [](Tffiltro_linea* d) {
                                                        d->rbLineas->click();
                                                        d->cbLineas->setCurrentIndex(d->cbLineas->findData(311));
                                                        d->bAceptar->click();
                                                    }));
             espera();
         }},
    };
    const QStringList escaneos{QStringLiteral("TOR0003"), QStringLiteral("TOR0004"), QStringLiteral("TOR0005")};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const qint64 id = sql->conteo(QStringLiteral("P"), std::nullopt, 0, 161, QDate(2025, 5, 1),
                                      {QStringLiteral("TOR0001"), QStringLiteral("TOR0002")},
                                      QStringLiteral("N"));
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(l->seleccionaId(id));
        mensajes.clear();
        QStringList antes, despues;
        // the editor as the list runs it, acted on at once: the load's move to the first line is
        // awaited below by its own condition
        bool corrio = false;
        QTimer::singleShot(0, [&] {
            Tfinv_mov* ed = l->editor();
            if (!ed) return;
            corrio = true;
            prueba::esperaActiva(ed, 2000);
            auto cargaMovida = [ed] { return ed->Grid->hasFocus(); };
            if (!c.antesDeLaCarga) {
                ASSERT_TRUE(prueba::asientaHasta(cargaMovida, 2000));
            }
            if (QByteArray(c.nombre) == "Ctrl+M")
                tecla(ed, Qt::Key_M, Qt::ControlModifier);
            else
                ed->bModificar->click();
            ASSERT_TRUE(prueba::asientaHasta(cargaMovida, 2000));
            espera();
            c.paso(ed);
            // back in the window, as a click on it does (the offscreen platform leaves it inactive)
            if (!ed->isActiveWindow()) {
                ed->activateWindow();
                QApplication::setActiveWindow(ed);
                ASSERT_TRUE(prueba::esperaActiva(ed));
            }
            espera();
            antes = lineas(ed);
            for (const QString& k : escaneos)
                escanea(ed, k);
            despues = lineas(ed);
            if (QByteArray(c.nombre) == "Modificar") prueba::captura(ed, QStringLiteral("conteo-tres-escaneos.png"));
            ed->Guardado = true;
            ed->Termina(0);
        });
        l->Abrir();
        ASSERT_TRUE(corrio);
        QStringList esperadas = antes;
        for (const QString& k : escaneos)
            esperadas << k + QStringLiteral("=1");
        EXPECT_GE(antes.size(), 1);
        EXPECT_EQ(t(despues), t(esperadas));
        EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
        cierraLista();
    }
}

// "Arriba" and "Abajo" with "Modificar" released ask the closing question while edits are not
// stored: "No" keeps the count and the list where they are, "Sí" loads the neighbour. A count
// loaded so is unedited: its print rewrites nothing and closing asks nothing.
TEST_F(TecladoConteo, ArribaAndAbajoAskBeforeDroppingEditsAndALoadedCountIsUnedited) {
    const qint64 a = sql->conteo(QStringLiteral("P"), std::nullopt, 0, 161, QDate(2025, 5, 1));
    const qint64 b = sql->conteo(QStringLiteral("P"), std::nullopt, 0, 161, QDate(2025, 5, 2),
                                 {QStringLiteral("TOR0004")});
    const QString pregunta = EditorDocumento::TextoCancelarEdicion;
    struct Caso {
        const char* nombre;
        int respuesta;
        bool mueve;
    };
    const QList<Caso> casos{{"No", mb::IdNo, false}, {"Yes", mb::IdYes, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(l->seleccionaId(a));
        const int desde = posicion(l, a);
        const int delta = posicion(l, b) > desde ? 1 : -1;
        respuesta = [&](const MensajeMostrado& m) { return m.texto == pregunta ? c.respuesta : mb::IdYes; };
        mensajes.clear();
        impresiones.clear();
        QStringList preguntas, mostradas, trasImprimir;
        qint64 mostrado = 0, enLista = 0;
        ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                              [&](Tfinv_mov* ed) {
                                  tecla(ed, Qt::Key_M, Qt::ControlModifier);
                                  escanea(ed, QStringLiteral("TOR0003"));
                                  ed->bModificar->click(); // released
                                  (delta > 0 ? ed->bAbajo : ed->bArriba)->click();
                                  espera();
                                  preguntas = textos();
                                  mostrado = ed->ID_Elegido;
                                  mostradas = lineas(ed);
                                  const std::optional<FilaConteo> f = l->filaActual();
                                  enLista = f ? f->id : 0;
                                  if (!c.mueve) return;
                                  mensajes.clear();
                                  ed->bImprimir->click();
                                  espera();
                                  ed->close();
                                  espera();
                                  trasImprimir = textos();
                              }));
        respuesta = nullptr;
        EXPECT_EQ(t(preguntas), t(QStringList{pregunta}));
        EXPECT_EQ(mostrado, c.mueve ? b : a);
        EXPECT_EQ(enLista, c.mueve ? b : a);
        EXPECT_EQ(t(mostradas), t(c.mueve ? QStringList{QStringLiteral("TOR0004=3")}
                                     : (QStringList{QStringLiteral("TOR0001=3"), QStringLiteral("TOR0002=3"),
                                                    QStringLiteral("TOR0003=1")})));
        if (c.mueve) {
            EXPECT_EQ(impresiones, QList<qint64>{b});
            EXPECT_TRUE(trasImprimir.isEmpty()) << trasImprimir.join(u'|').toStdString();
            EXPECT_EQ(t(sql->filas(QStringLiteral("select distinct u_captura from kvo_inventario_fisico_det "
                                                "where kvo_in_id = :i"),
                                 {{"i", b}})), t(QStringList{QStringLiteral("ANA")}));
            EXPECT_EQ(t(sql->valor(QStringLiteral("select coalesce(u_modificacion, '-') from kvo_inventario_fisico "
                                                "where kvo_in_id = :i"),
                                 {{"i", b}})), t(QStringLiteral("-")));
        }
        EXPECT_EQ(t(guardadas(a)), t((QStringList{QStringLiteral("TOR0001|3"), QStringLiteral("TOR0002|3")})));
        cierraLista();
    }
}

// Ctrl+Del and Ctrl+B delete the grid's current line from the grid (or its open cell) only: typed
// in "Descripción" or the search box they are the field's keys.
TEST_F(TecladoConteo, CtrlDelDeletesALineOnlyFromTheGrid) {
    struct Caso {
        const char* nombre;
        std::function<QWidget*(Tfinv_mov*)> donde;
        int key;
        bool borra;
    };
    const QList<Caso> casos{
        {"Descripción, Ctrl+Del", [](Tfinv_mov* ed) -> QWidget* { return ed->vDescripcion; }, Qt::Key_Delete, false},
        {"Descripción, Ctrl+B", [](Tfinv_mov* ed) -> QWidget* { return ed->vDescripcion; }, Qt::Key_B, false},
        {"search box, Ctrl+Del", [](Tfinv_mov* ed) -> QWidget* { return ed->Busca; }, Qt::Key_Delete, false},
        {"search box, Ctrl+B", [](Tfinv_mov* ed) -> QWidget* { return ed->Busca; }, Qt::Key_B, false},
        {"grid, Ctrl+B", [](Tfinv_mov* ed) -> QWidget* { return ed->Grid; }, Qt::Key_B, true},
    };
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    QStringList vistos, esperados;
    ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                          [&](Tfinv_mov* ed) {
                              alCapturar(ed);
                              escanea(ed, QStringLiteral("TOR0001"));
                              escanea(ed, QStringLiteral("TOR0002"));
                              for (const Caso& c : casos) {
                                  const QStringList antes = lineas(ed);
                                  clicCelda(ed, fila(ed, QStringLiteral("TOR0001")), Tfinv_mov::cArticulo);
                                  QWidget* w = c.donde(ed);
                                  w->setFocus(Qt::MouseFocusReason);
                                  espera();
                                  prueba::tecla(QApplication::focusWidget(), c.key, QString(), Qt::ControlModifier);
                                  espera();
                                  vistos << QString::fromLatin1(c.nombre) + QLatin1String(": ") + lineas(ed).join(u',');
                                  QStringList quedan = antes;
                                  if (c.borra) quedan.removeAll(QStringLiteral("TOR0001=1"));
                                  esperados << QString::fromLatin1(c.nombre) + QLatin1String(": ") + quedan.join(u',');
                              }
                          }));
    EXPECT_EQ(t(vistos), t(esperados));
}

// "Cancelar" refused (another session holds the count) leaves the window as it was: in edit mode,
// with what was captured.
TEST_F(TecladoConteo, ACancelRefusedKeepsEditModeAndTheCapture) {
    const qint64 id = sql->conteo(QStringLiteral("P"));
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(l->seleccionaId(id));
    fb::Transaction otra(sql->db);
    fb::Statement q(sql->db, &otra);
    bool editando = false;
    QStringList quedan;
    QStringList vistos;
    ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                          [&](Tfinv_mov* ed) {
                              tecla(ed, Qt::Key_M, Qt::ControlModifier);
                              escanea(ed, QStringLiteral("TOR0003"));
                              q.setSql(QStringLiteral("update kvo_inventario_fisico set descripcion = 'otra' "
                                                      "where kvo_in_id = :i"));
                              q.setParam(QStringLiteral("i"), id);
                              q.exec();
                              mensajes.clear();
                              ed->bCancelar->click();
                              espera();
                              vistos = textos();
                              editando = ed->enEdicion() && ed->bModificar->isChecked() && ed->bGuardarCerrar->isEnabled();
                              quedan = lineas(ed);
                          }));
    otra.rollback();
    ASSERT_EQ(vistos.size(), 2);
    EXPECT_EQ(t(vistos[0]), t(QStringLiteral("¿Desea cancelar el inventario?")));
    EXPECT_TRUE(vistos[1].startsWith(QStringLiteral("No se pudo cancelar el inventario correctamente ")))
        << vistos[1].toStdString();
    EXPECT_TRUE(editando);
    EXPECT_EQ(t(quedan), t((QStringList{QStringLiteral("TOR0001=3"), QStringLiteral("TOR0002=3"),
                                   QStringLiteral("TOR0003=1")})));
    EXPECT_EQ(t(sql->valor(QStringLiteral("select estatus from kvo_inventario_fisico where kvo_in_id = :i"), {{"i", id}})), t(QStringLiteral("P")));
}

// The count windows on MATERIALESALAMO: branch 151 lists warehouses 161 and 162, branch 152
// warehouse 163.
class TecladoConteoSucursales : public TecladoConteo {
protected:
    QString empresa() const override { return conteo_prueba::Materiales; }
    // With KVO_CAPTURAS: the screen with the question's box over the window, as the box shows it.
    static void capturaPregunta(const MensajeMostrado& m, QWidget* sobre, const char* nombre) {
        const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
        if (carpeta.isEmpty()) return;
        QMessageBox box(QMessageBox::Question, m.titulo, m.texto, QMessageBox::NoButton, sobre);
        box.addButton(QStringLiteral("&Sí"), QMessageBox::YesRole);
        box.setDefaultButton(box.addButton(QStringLiteral("&No"), QMessageBox::NoRole));
        box.show();
        QTest::qWait(400);
        QGuiApplication::primaryScreen()->grabWindow(0).save(carpeta + QLatin1Char('/') + QString::fromLatin1(nombre) +
                                                             QStringLiteral(".png"));
        box.close();
    }
};

// With branches in use, choosing another branch for a count with lines is a warehouse change and
// asks first; "No" brings back the branch, its warehouses and the warehouse, and a save stores the
// count where it was counted. A stored count in edit mode asks the same on a direct change.
TEST_F(TecladoConteoSucursales, ABranchOrWarehouseChangeAsksBeforeMovingTheLines) {
    ajustes::Guarda(*main->registro, ajustes::UsarSucursales, QStringLiteral("S"));
    const QString pregunta = QString::fromUtf8("Se perderá la captura. ¿Desea continuar?");
    const qint64 guardado = sql->conteo(QStringLiteral("P"), std::nullopt, 151, 161);
    struct Caso {
        const char* nombre;
        bool nuevo;
        bool porSucursal; // else the warehouse box
        int respuesta;
        QString sucursal, almacen; // almacen empty: the one before the change
        int almacenes;              // listed afterwards
        bool conLineas;
    };
    const QList<Caso> casos{
        {"new, branch, No", true, true, mb::IdNo, "Matriz", "", 2, true},
        {"new, branch, Yes", true, true, mb::IdYes, "Sucursal Centro", QString::fromUtf8("Almacén Sucursal Centro"), 1,
         false},
        {"stored, warehouse, No", false, false, mb::IdNo, "Matriz", "", 2, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        if (!c.nuevo) {
            ASSERT_TRUE(l->seleccionaId(guardado));
        }
        Tfinv_mov* editor = nullptr;
        respuesta = [&](const MensajeMostrado& m) {
            if (m.texto != pregunta) return int(mb::IdYes);
            // the question as the user sees it over the editor, on request
            if (editor && QByteArray(c.nombre) == "new, branch, No") capturaPregunta(m, editor, "pregunta-sucursal");
            return c.respuesta;
        };
        mensajes.clear();
        const qint64 antes = conteos();
        QStringList preguntas, quedan;
        QString sucursal, almacen, almacenAntes;
        int almacenes = 0, almacenId = 0, sucId = 0, almacenIdAntes = -1;
        ASSERT_TRUE(conEditor([&] { c.nuevo ? l->Nuevo() : l->Abrir(); },
                              [&](Tfinv_mov* ed) {
                                  editor = ed;
                                  if (c.nuevo) {
                                      alCapturar(ed);
                                  } else {
                                      tecla(ed, Qt::Key_M, Qt::ControlModifier);
                                  }
                                  escanea(ed, QStringLiteral("TOR0003"));
                                  almacenAntes = ed->cbAlmacen->currentText();
                                  almacenIdAntes = ed->Almacen_ID;
                                  QComboBox* combo = c.porSucursal ? ed->cbSucursal : ed->cbAlmacen;
                                  combo->setFocus(Qt::TabFocusReason);
                                  espera();
                                  // the next entry of the list, as the arrow key chooses it
                                  prueba::tecla(combo, Qt::Key_Down);
                                  espera();
                                  preguntas = textos();
                                  sucursal = ed->cbSucursal->currentText();
                                  almacen = ed->cbAlmacen->currentText();
                                  almacenes = ed->cbAlmacen->count();
                                  almacenId = ed->Almacen_ID;
                                  sucId = ed->suc_id;
                                  quedan = lineas(ed);
                                  if (c.conLineas) tecla(ed, Qt::Key_G, Qt::ControlModifier);
                              }));
        respuesta = nullptr;
        EXPECT_EQ(t(preguntas), t(QStringList{pregunta}));
        EXPECT_EQ(t(sucursal), t(c.sucursal));
        EXPECT_EQ(t(almacen), t(c.almacen.isEmpty() ? almacenAntes : c.almacen));
        EXPECT_EQ(almacenes, c.almacenes);
        EXPECT_EQ(almacenId, c.conLineas ? almacenIdAntes : 163);
        EXPECT_EQ(sucId, c.conLineas ? 151 : 152);
        EXPECT_EQ(quedan.isEmpty(), !c.conLineas);
        if (c.conLineas) {
            const qint64 id = c.nuevo ? ultimoConteo() : guardado;
            EXPECT_EQ(conteos(), antes + (c.nuevo ? 1 : 0));
            EXPECT_EQ(t(sql->valor(QStringLiteral("select almacen_id || '|' || sucursal from kvo_inventario_fisico "
                                                "where kvo_in_id = :i"),
                                 {{"i", id}})), t(QStringLiteral("%1|151").arg(almacenIdAntes)));
        }
        cierraLista();
    }
}

} // namespace
