// The movement window at the user's hand: the open cell at the save keys and bar buttons, a key cell
// opened and left as it was, bar codes read into a quantity, the branch that moves the warehouse,
// moving through the list with unsaved edits, what a stored document shows of its warehouses, and
// a load that fails.

#include "conteo_prueba.h"
#include "movimientos_prueba.h"
#include "support/app_prueba.h"
#include "support/main_prueba.h"
#include "support/testenv.h"

#include "articles/cat_articulos_lista.h"
#include "base/comun.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/permisos.h"
#include "comun/llenar.h"
#include "comun/mensajes.h"
#include "comun/tfimprimirreporte.h"
#include "inventory/inv_documentos.h"
#include "inventory/tfinv_movimientos.h"
#include "inventory/tflistamovimientos.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"
#include "shell/tfmain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>


namespace {

using movimientos_prueba::eligeFila;

// Texts and lists compared as text, so that a failure shows them.
std::string t(const QString& s) {
    return s.toStdString();
}
std::string t(const QStringList& l) {
    return (QLatin1Char('[') + l.join(QStringLiteral("] [")) + QLatin1Char(']')).toStdString();
}

constexpr int Matriz = 151;
constexpr int EntradaDiversa = 906;
constexpr int TraspasoSalida = 911;
const QString BarrasAjenas = QStringLiteral("7501999000126");
const QString PerderCaptura = QStringLiteral("Se perderá la captura. ¿Desea continuar?");

class TecladoMovimientos : public ::testing::Test {
protected:
    virtual QString empresa() const { return conteo_prueba::Ferre; }

    void SetUp() override {
        main_prueba::preparaEntorno(config, QStringLiteral("MovimientosTeclado"));
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m;
            return (m.flags & mb::YesNo) ? (responde ? responde(m) : int(mb::IdYes)) : int(mb::IdOk);
        });
        ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, empresa()));
        movimientos_prueba::muestraMain(*main);
        bd = std::make_unique<conteo_prueba::Sql>(erp.empresa(empresa()));
        // the print dialog never blocks: each one is recorded and closed
        vigia.setInterval(30);
        QObject::connect(&vigia, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfImprimirReporte1*>(w); d && d->isVisible()) {
                    ++impresiones;
                    d->reject();
                }
        });
        vigia.start();
    }
    void TearDown() override {
        vigia.stop();
        if (fListaMovimientos) fListaMovimientos->close();
        QCoreApplication::processEvents();
        main.reset();
        bd.reset();
        setManejadorMensajes({});
    }

    TfListaMovimientos* lista() {
        if (TfListaMovimientos* l = movimientos_prueba::abreLista(*main)) l->SetDate();
        return fListaMovimientos.data();
    }
    void cierraLista() {
        if (fListaMovimientos) fListaMovimientos->close();
        QCoreApplication::processEvents();
    }

    // The movement window, once active, to f (movimientos_prueba::enEditor).
    void enEditor(const std::function<void()>& abrir, const std::function<void(Tfinv_movimientos*)>& f) {
        movimientos_prueba::enEditor(abrir, f, true);
    }

    static QWidget* foco() { return QApplication::focusWidget(); }
    static void teclea(const QString& t) {
        for (const QChar ch : t) {
            prueba::escribe(foco(), QString(ch));
            prueba::asienta(0);
        }
    }
    static void tecla(int key, Qt::KeyboardModifiers mod = Qt::NoModifier) {
        prueba::tecla(foco(), key, QString(), mod);
        prueba::asienta();
    }
    // A key scanned into the grid: its characters and Enter.
    static void escanea(const QString& clave) {
        teclea(clave);
        tecla(Qt::Key_Return);
    }
    // A cell clicked, as the mouse does.
    static void clicCelda(Tfinv_movimientos* ed, int row, int columna) {
        const QModelIndex i = ed->Modelo->indexOfRow(row, columna);
        ASSERT_TRUE(i.isValid());
        QTest::mouseClick(ed->Grid->viewport(), Qt::LeftButton, {}, ed->Grid->visualRect(i).center());
        prueba::asienta();
    }
    static void dobleClicCelda(Tfinv_movimientos* ed, int row, int columna) {
        const QModelIndex i = ed->Modelo->indexOfRow(row, columna);
        ASSERT_TRUE(i.isValid());
        const QPoint p = ed->Grid->visualRect(i).center();
        QTest::mouseClick(ed->Grid->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(ed->Grid->viewport(), Qt::LeftButton, {}, p);
        prueba::asienta();
    }
    // A new document's header chosen in its boxes.
    static void encabezado(Tfinv_movimientos* ed, int movimiento, int concepto, int almacen) {
        ed->CbMov->setCurrentIndex(movimiento);
        ASSERT_TRUE(PonValorCombo(ed->vConceptos, concepto)) << concepto;
        // the branch first: with branches in use it lists the warehouses
        ASSERT_TRUE(PonValorCombo(ed->vSucursal, Matriz));
        ASSERT_TRUE(PonValorCombo(ed->vAlmacenes, almacen)) << almacen;
        ed->Grid->setFocus();
        prueba::asienta(0);
    }
    static int fila(Tfinv_movimientos* ed, const QString& clave) {
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->text(r, Tfinv_movimientos::fClave) == clave) return r;
        return -1;
    }
    // "clave=cantidad" of every line with an article.
    static QStringList lineas(Tfinv_movimientos* ed) {
        QStringList l;
        for (const LineaInventario& x : ed->Documento().lineas)
            l << x.clave + QLatin1Char('=') + QString::number(x.cantidad);
        return l;
    }
    static QString celdaActual(Tfinv_movimientos* ed) {
        const QModelIndex i = ed->Grid->currentIndex();
        const int r = ed->Modelo->tableRow(i);
        if (r < 0) return QStringLiteral("-");
        const QString clave = ed->mDetalle->integer(r, Tfinv_movimientos::fID_Articulo) > 0
                                  ? ed->mDetalle->text(r, Tfinv_movimientos::fClave)
                                  : QStringLiteral("(blank)");
        const char* columnas[] = {"key", "name", "unit", "quantity", "cost", "stock"};
        return clave + QLatin1Char(' ') + QLatin1String(columnas[i.column()]);
    }
    qint64 documentos() { return bd->entero(QStringLiteral("select count(*) from doctos_in")); }
    qint64 ultimoDocumento() { return bd->entero(QStringLiteral("select max(docto_in_id) from doctos_in")); }
    // "clave|unidades|costo" of a stored document's lines.
    QStringList guardadas(qint64 id) {
        QStringList r;
        for (const QString& f :
             bd->filas(QStringLiteral("select clave_articulo, unidades, costo_unitario from doctos_in_det where "
                                      "docto_in_id = :id order by docto_in_det_id"),
                       {{"id", id}}))
            r << f.section(u'|', 0, 0) + u'|' + QString::number(f.section(u'|', 1, 1).toDouble()) + u'|' +
                     QString::number(f.section(u'|', 2, 2).toDouble());
        return r;
    }
    int articulo(const QString& clave) { return bd->articulo(clave); }
    // A stored document, as another session of the program leaves it.
    int guardado(int concepto, int almacen, const QStringList& claves, int destino = 0, int sucursal = Matriz) {
        AlmacenRegistro reg(main->c);
        InvDocumentos docs(main->c, reg);
        DocumentoInventario d;
        d.almacenId = almacen;
        d.conceptoId = concepto;
        d.naturaleza = concepto == TraspasoSalida ? QLatin1Char('S') : QLatin1Char('E');
        d.almacenDestinoId = destino;
        d.fecha = QDate::currentDate();
        d.sucursalId = sucursal;
        d.sucursalFolio = sucursal;
        for (const QString& k : claves)
            d.lineas << LineaInventario{articulo(k), k, 2, Currency::fromUnits(10)};
        const ResultadoInventario r = docs.GuardarInventario(d);
        EXPECT_TRUE(r.ok) << r.texto.toStdString();
        return d.id;
    }
    // The document's place in the list; -1 when not listed.
    static int posicion(TfListaMovimientos* l, int id) {
        for (int p = 0; p < l->Modelo->rowCount(); ++p)
            if (l->mInventarios->integer(l->Modelo->tableRow(p), TfListaMovimientos::fID) == id) return p;
        return -1;
    }
    QStringList textos() const {
        QStringList r;
        for (const MensajeMostrado& m : mensajes)
            r << m.texto;
        return r;
    }

    testenv::TempDir config;
    testenv::ErpCopy erp;
    std::unique_ptr<TfMain> main;
    std::unique_ptr<conteo_prueba::Sql> bd;
    QList<MensajeMostrado> mensajes;
    std::function<int(const MensajeMostrado&)> responde;
    QTimer vigia;
    int impresiones = 0;
};

// What is typed into the open cell (a quantity, a cost under "CostoManual", a key in the blank
// line) is stored when a save key or a bar button is pressed with the cell still open; a value the
// window refuses on the way stops the save, under its message, and the window stays to correct it.
TEST_F(TecladoMovimientos, TheOpenCellIsPostedBeforeASaveAndARefusedValueStopsIt) {
    struct Caso {
        const char* nombre;
        bool costoManual;
        const char* celda; // "quantity", "cost" of TOR0001, or "key" of the blank line
        const char* tecleado;
        std::function<void(Tfinv_movimientos*)> guarda;
        QString mensaje;    // empty: stored
        QStringList quedan; // stored "clave|unidades|costo" (% TOR0001's average, * any), or the window's
                            // "clave=cantidad"
    };
    auto teclaDe = [](int key, Qt::KeyboardModifiers mod = Qt::NoModifier) {
        return [key, mod](Tfinv_movimientos*) { tecla(key, mod); };
    };
    auto boton = [](QToolButton* Tfinv_movimientos::*b) {
        return [b](Tfinv_movimientos* ed) {
            ASSERT_TRUE(prueba::clicEnSuLugar(ed->*b));
            prueba::asienta();
        };
    };
    const QString costoInvalido = QStringLiteral("El costo especificado no es válido");
    const QList<Caso> casos{
        {"quantity, F11", false, "quantity", "10", teclaDe(Qt::Key_F11), {}, {"TOR0001|10|%"}},
        {"quantity, Ctrl+G", false, "quantity", "11", teclaDe(Qt::Key_G, Qt::ControlModifier), {}, {"TOR0001|11|%"}},
        {"quantity, F12", false, "quantity", "12", teclaDe(Qt::Key_F12), {}, {"TOR0001|12|%"}},
        {"quantity, Guardar y cerrar", false, "quantity", "13", boton(&Tfinv_movimientos::bGuardarCerrar), {},
         {"TOR0001|13|%"}},
        {"quantity, Guardar y nuevo", false, "quantity", "14", boton(&Tfinv_movimientos::bGuardarNuevo), {},
         {"TOR0001|14|%"}},
        {"quantity, print", false, "quantity", "15", boton(&Tfinv_movimientos::bImprimir), {}, {"TOR0001|15|%"}},
        {"cost, F11", true, "cost", "12.5", teclaDe(Qt::Key_F11), {}, {"TOR0001|1|12.5"}},
        {"key, F11", false, "key", "TOR0002", teclaDe(Qt::Key_F11), {}, {"TOR0001|1|%", "TOR0002|1|*"}},
        {"quantity 0, F11", false, "quantity", "0", teclaDe(Qt::Key_F11), TextoCantidadInvalida,
         {"TOR0001=1"}},
        {"cost with thousands, Ctrl+G", true, "cost", "1,250.00", teclaDe(Qt::Key_G, Qt::ControlModifier),
         costoInvalido, {"TOR0001=1"}},
        {"cost with a sign, F12", true, "cost", "$12", teclaDe(Qt::Key_F12), costoInvalido, {"TOR0001=1"}},
        {"unknown key, print", false, "key", "NOEXISTE", boton(&Tfinv_movimientos::bImprimir),
         QStringLiteral("El artículo con clave: 'NOEXISTE' no existe, favor de verificar"), {"TOR0001=1"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ajustes::Guarda(*main->registro, ajustes::CostoManual, c.costoManual);
        TfListaMovimientos* l = lista();
        ASSERT_NE(l, nullptr);
        const qint64 antes = documentos();
        mensajes.clear();
        impresiones = 0;
        QStringList mostradas;
        QString titulo;
        bool abierto = false;
        QString costoPromedio;
        enEditor([&] { l->Nuevo(); },
                 [&](Tfinv_movimientos* ed) {
                     encabezado(ed, 0, EntradaDiversa, 161);
                     escanea(QStringLiteral("TOR0001"));
                     ASSERT_EQ(t(celdaActual(ed)), t(QStringLiteral("TOR0001 quantity")));
                     const int r = fila(ed, QStringLiteral("TOR0001"));
                     costoPromedio =
                         QString::number(ed->mDetalle->money(r, Tfinv_movimientos::fCosto).toString(4).toDouble());
                     const QByteArray celda(c.celda);
                     if (celda == "key") {
                         tecla(Qt::Key_Return); // on to a blank line
                         ASSERT_EQ(t(celdaActual(ed)), t(QStringLiteral("(blank) key")));
                         teclea(QString::fromLatin1(c.tecleado));
                     } else {
                         clicCelda(ed, r, celda == "cost" ? Tfinv_movimientos::cCosto : Tfinv_movimientos::cCantidad);
                         tecla(Qt::Key_F2);
                         teclea(QString::fromLatin1(c.tecleado));
                     }
                     ASSERT_NE(foco(), nullptr);
                     ASSERT_EQ(foco()->parentWidget(), ed->Grid->viewport()); // the cell is open
                     mensajes.clear();
                     c.guarda(ed);
                     abierto = ed->isVisible() && ed->enEdicion();
                     mostradas = lineas(ed);
                     titulo = mensajes.isEmpty() ? QString() : mensajes[0].titulo;
                 });
        if (c.mensaje.isEmpty()) {
            EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
            EXPECT_EQ(documentos(), antes + 1);
            QStringList esperadas, vistas = guardadas(int(ultimoDocumento()));
            for (int i = 0; i < c.quedan.size(); ++i) {
                esperadas << QString(c.quedan[i]).replace(QLatin1Char('%'), costoPromedio);
                if (c.quedan[i].endsWith(QLatin1Char('*')) && i < vistas.size())
                    vistas[i] = vistas[i].section(u'|', 0, 1) + QStringLiteral("|*");
            }
            EXPECT_EQ(t(vistas), t(esperadas));
        } else {
            EXPECT_EQ(t(textos()), t(QStringList{c.mensaje}));
            EXPECT_EQ(t(titulo), t(TituloAviso));
            EXPECT_TRUE(abierto);
            EXPECT_EQ(t(mostradas), t(c.quedan));
            EXPECT_EQ(documentos(), antes);
            EXPECT_EQ(impresiones, 0);
        }
        cierraLista();
    }
}

// A key cell opened (a double click, F2) and left as it was (a click elsewhere, Enter) adds no
// line; the same article scanned over the key cell the cursor rests on still counts.
TEST_F(TecladoMovimientos, AKeyCellOpenedAndLeftAsItWasAddsNoLine) {
    struct Caso {
        const char* nombre;
        std::function<void(Tfinv_movimientos*, int)> abreYDeja;
        QStringList quedan;
    };
    const QList<Caso> casos{
        {"double click, click on Descripción",
         [](Tfinv_movimientos* ed, int r) {
             dobleClicCelda(ed, r, Tfinv_movimientos::cClave);
             QTest::mouseClick(ed->vObs->viewport(), Qt::LeftButton);
             prueba::asienta();
         },
         {QStringLiteral("TOR0001=5")}},
        {"F2, Enter",
         [](Tfinv_movimientos* ed, int r) {
             clicCelda(ed, r, Tfinv_movimientos::cClave);
             tecla(Qt::Key_F2);
             tecla(Qt::Key_Return);
         },
         {QStringLiteral("TOR0001=5")}},
        {"the same article scanned over it",
         [](Tfinv_movimientos* ed, int r) {
             clicCelda(ed, r, Tfinv_movimientos::cClave);
             escanea(QStringLiteral("TOR0001"));
         },
         {QStringLiteral("TOR0001=5"), QStringLiteral("TOR0001=1")}},
    };
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);
    QStringList vistos, esperados;
    enEditor([&] { l->Nuevo(); },
             [&](Tfinv_movimientos* ed) {
                 encabezado(ed, 0, EntradaDiversa, 161);
                 escanea(QStringLiteral("TOR0001"));
                 tecla(Qt::Key_F2);
                 teclea(QStringLiteral("5"));
                 tecla(Qt::Key_Return);
                 const int r = fila(ed, QStringLiteral("TOR0001"));
                 ASSERT_GE(r, 0);
                 for (const Caso& c : casos) {
                     while (lineas(ed).size() > 1) { // back to the one line of 5
                         clicCelda(ed, ed->mDetalle->rowCount() - 1, Tfinv_movimientos::cNombre);
                         tecla(Qt::Key_Delete, Qt::ControlModifier);
                     }
                     c.abreYDeja(ed, fila(ed, QStringLiteral("TOR0001")));
                     vistos << QString::fromLatin1(c.nombre) + QLatin1String(": ") + lineas(ed).join(u',') + u' ' +
                                   ed->lbUnidades->text();
                     double suma = 0;
                     for (const QString& x : c.quedan)
                         suma += x.section(u'=', 1).toDouble();
                     esperados << QString::fromLatin1(c.nombre) + QLatin1String(": ") + c.quedan.join(u',') +
                                      QStringLiteral(" Unidades: ") + QString::number(suma);
                 }
             });
    EXPECT_EQ(t(vistos), t(esperados));
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
}

// A bar code read into the quantity cell (the next article scanned before the quantity's Enter) is
// refused: the line keeps its quantity, the cursor stays on the cell, the article is not captured;
// the store refuses such a quantity from the desktop, naming the line, and writes nothing.
TEST_F(TecladoMovimientos, ABarCodeScannedIntoTheQuantityIsRefused) {
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);
    const qint64 antes = documentos();
    QStringList trasEscaneo;
    QString celda;
    enEditor([&] { l->Nuevo(); },
             [&](Tfinv_movimientos* ed) {
                 encabezado(ed, 0, EntradaDiversa, 161);
                 escanea(QStringLiteral("TOR0001"));
                 ASSERT_EQ(t(celdaActual(ed)), t(QStringLiteral("TOR0001 quantity")));
                 escanea(BarrasAjenas);
                 trasEscaneo = lineas(ed);
                 celda = celdaActual(ed);
             });
    EXPECT_EQ(t(textos()), t(QStringList{TextoCantidadInvalida}));
    EXPECT_EQ(t(trasEscaneo), t(QStringList{QStringLiteral("TOR0001=1")}));
    EXPECT_EQ(t(celda), t(QStringLiteral("TOR0001 quantity")));
    EXPECT_EQ(documentos(), antes);

    AlmacenRegistro reg(main->c);
    InvDocumentos docs(main->c, reg);
    DocumentoInventario d;
    d.almacenId = 161;
    d.conceptoId = EntradaDiversa;
    d.naturaleza = QLatin1Char('E');
    d.fecha = QDate::currentDate();
    d.sucursalId = Matriz;
    d.lineas << LineaInventario{articulo(QStringLiteral("TOR0001")), QStringLiteral("TOR0001"), 1, Currency()}
             << LineaInventario{articulo(QStringLiteral("TOR0002")), QStringLiteral("TOR0002"), 7501999000126.0,
                                Currency()};
    const ResultadoInventario r = docs.GuardarInventario(d);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(t(r.texto), t(TextoCantidadInvalida + QStringLiteral("\rArtículo: TOR0002")));
    EXPECT_EQ(documentos(), antes);
}

// Ctrl+Del and Ctrl+B delete the grid's current line from the grid (or its open cell) only.
TEST_F(TecladoMovimientos, CtrlDelDeletesALineOnlyFromTheGrid) {
    struct Caso {
        const char* nombre;
        std::function<QWidget*(Tfinv_movimientos*)> donde;
        int key;
        bool borra;
    };
    const QList<Caso> casos{
        {"Descripción, Ctrl+Del", [](Tfinv_movimientos* ed) -> QWidget* { return ed->vObs; }, Qt::Key_Delete, false},
        {"Descripción, Ctrl+B", [](Tfinv_movimientos* ed) -> QWidget* { return ed->vObs; }, Qt::Key_B, false},
        {"search box, Ctrl+Del", [](Tfinv_movimientos* ed) -> QWidget* { return ed->vBusca; }, Qt::Key_Delete, false},
        {"grid, Ctrl+Del", [](Tfinv_movimientos* ed) -> QWidget* { return ed->Grid; }, Qt::Key_Delete, true},
    };
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);
    QStringList vistos, esperados;
    enEditor([&] { l->Nuevo(); },
             [&](Tfinv_movimientos* ed) {
                 encabezado(ed, 0, EntradaDiversa, 161);
                 escanea(QStringLiteral("TOR0001"));
                 tecla(Qt::Key_Return);
                 escanea(QStringLiteral("TOR0002"));
                 tecla(Qt::Key_Return);
                 for (const Caso& c : casos) {
                     const QStringList antes = lineas(ed);
                     clicCelda(ed, fila(ed, QStringLiteral("TOR0001")), Tfinv_movimientos::cNombre);
                     c.donde(ed)->setFocus(Qt::MouseFocusReason);
                     prueba::asienta();
                     tecla(c.key, Qt::ControlModifier);
                     vistos << QString::fromLatin1(c.nombre) + QLatin1String(": ") + lineas(ed).join(u',');
                     QStringList quedan = antes;
                     if (c.borra) quedan.removeAll(QStringLiteral("TOR0001=1"));
                     esperados << QString::fromLatin1(c.nombre) + QLatin1String(": ") + quedan.join(u',');
                 }
             });
    EXPECT_EQ(t(vistos), t(esperados));
}

// "Arriba" and "Abajo" with "Modificar" released ask the closing question while edits are not
// stored; a document loaded so is unedited: closing it asks nothing.
TEST_F(TecladoMovimientos, ArribaAndAbajoAskBeforeDroppingEditsAndALoadedDocumentIsUnedited) {
    const int a = guardado(EntradaDiversa, 161, {QStringLiteral("TOR0001")});
    const int b = guardado(EntradaDiversa, 161, {QStringLiteral("TOR0004")});
    const QStringList guardadasA = guardadas(a);
    const QString pregunta = EditorDocumento::TextoCancelarEdicion;
    struct Caso {
        const char* nombre;
        int respuesta;
        bool mueve;
    };
    const QList<Caso> casos{{"No", mb::IdNo, false}, {"Yes", mb::IdYes, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TfListaMovimientos* l = lista();
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(eligeFila(l, a));
        const int delta = posicion(l, b) - posicion(l, a);
        ASSERT_EQ(std::abs(delta), 1);
        responde = [&](const MensajeMostrado& m) { return m.texto == pregunta ? c.respuesta : int(mb::IdYes); };
        mensajes.clear();
        QStringList preguntas, mostradas, alCerrar;
        int mostrado = 0;
        enEditor([&] { l->Abrir(); },
                 [&](Tfinv_movimientos* ed) {
                     ed->bModificar->click();
                     ed->Grid->setFocus();
                     clicCelda(ed, 0, Tfinv_movimientos::cCantidad);
                     tecla(Qt::Key_F2);
                     teclea(QStringLiteral("9"));
                     tecla(Qt::Key_Return);
                     ed->bModificar->click(); // released
                     (delta > 0 ? ed->bAbajo : ed->bArriba)->click();
                     prueba::asienta();
                     preguntas = textos();
                     mostrado = ed->ID_Elegido;
                     mostradas = lineas(ed);
                     if (!c.mueve) return;
                     mensajes.clear();
                     ed->close();
                     prueba::asienta();
                     alCerrar = textos();
                 });
        responde = nullptr;
        EXPECT_EQ(t(preguntas), t(QStringList{pregunta}));
        EXPECT_EQ(mostrado, c.mueve ? b : a);
        EXPECT_EQ(t(mostradas), t(c.mueve ? QStringList{QStringLiteral("TOR0004=2")} : QStringList{QStringLiteral("TOR0001=9")}));
        EXPECT_TRUE(alCerrar.isEmpty()) << alCerrar.join(u'|').toStdString();
        EXPECT_EQ(t(guardadas(a)), t(guardadasA));
        cierraLista();
    }
}

// A failed read of the lines leaves the window on the document it showed, and the list on it too:
// nothing of the unread document can be rewritten from an empty grid.
TEST_F(TecladoMovimientos, ADocumentWhoseLinesCannotBeReadIsNotShown) {
    const int a = guardado(EntradaDiversa, 161, {QStringLiteral("TOR0001")});
    const int b = guardado(EntradaDiversa, 161, {QStringLiteral("TOR0004")});
    // the stock of b's article overflows its sum: reading b's lines fails
    for (const char* folio : {"ZZ0000001", "ZZ0000002"})
        bd->movimiento(161, 'E', QString::fromLatin1(folio), QStringLiteral("TOR0004"), 90000000000000.0,
                       QDateTime::currentDateTime().addDays(-1));
    const QStringList guardadasB = guardadas(b);
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(eligeFila(l, a));
    const int delta = posicion(l, b) - posicion(l, a);
    ASSERT_EQ(std::abs(delta), 1);
    int mostrado = 0, enLista = 0;
    QStringList mostradas;
    QString error;
    enEditor([&] { l->Abrir(); },
             [&](Tfinv_movimientos* ed) {
                 ASSERT_EQ(ed->ID_Elegido, a);
                 mensajes.clear();
                 (delta > 0 ? ed->bAbajo : ed->bArriba)->click();
                 prueba::asienta();
                 error = mensajes.isEmpty() ? QString() : mensajes[0].titulo;
                 mostrado = ed->ID_Elegido;
                 mostradas = lineas(ed);
                 const std::optional<FilaMovimiento> f = l->filaActual();
                 enLista = f ? f->id : 0;
                 // what a user does next: edit and save what is shown
                 ed->bModificar->click();
                 ed->Grid->setFocus();
                 prueba::asienta();
                 tecla(Qt::Key_F11);
             });
    EXPECT_EQ(t(error), t(QStringLiteral("Error")));
    EXPECT_EQ(mostrado, a);
    EXPECT_EQ(t(mostradas), t(QStringList{QStringLiteral("TOR0001=2")}));
    EXPECT_EQ(enLista, a);
    EXPECT_EQ(t(guardadas(b)), t(guardadasB));
}

// The movement windows on MATERIALESALAMO with branches in use: branch 151 lists warehouses 161 and
// 162, branch 152 warehouse 163.
class TecladoMovimientosSucursales : public TecladoMovimientos {
protected:
    QString empresa() const override { return conteo_prueba::Materiales; }
    void SetUp() override {
        TecladoMovimientos::SetUp();
        ajustes::Guarda(*main->registro, ajustes::UsarSucursales, QStringLiteral("S"));
    }
};

// Choosing another branch for a document with lines is a warehouse change and asks first; "No"
// brings back the branch, its warehouses and the warehouse, and the save stores the document where
// it was captured. "No" to a direct warehouse change brings the previous warehouse back; a stored
// document in edit mode asks the same.
TEST_F(TecladoMovimientosSucursales, ABranchOrWarehouseChangeAsksBeforeMovingTheLines) {
    const int guardadoId = guardado(EntradaDiversa, 161, {QStringLiteral("TOR0001")});
    struct Caso {
        const char* nombre;
        bool nuevo;
        bool porSucursal;
        int respuesta;
        QString sucursal;
        int almacen; // shown afterwards
        int almacenes;
        bool conLineas;
    };
    const QList<Caso> casos{
        {"new, branch, No", true, true, mb::IdNo, "Matriz", 161, 2, true},
        {"new, branch, Yes", true, true, mb::IdYes, "Sucursal Centro", 163, 1, false},
        {"new, warehouse, No", true, false, mb::IdNo, "Matriz", 161, 2, true},
        {"stored, warehouse, No", false, false, mb::IdNo, "Matriz", 161, 2, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TfListaMovimientos* l = lista();
        ASSERT_NE(l, nullptr);
        if (!c.nuevo) {
            ASSERT_TRUE(eligeFila(l, guardadoId));
        }
        responde = [&](const MensajeMostrado& m) { return m.texto == PerderCaptura ? c.respuesta : int(mb::IdYes); };
        mensajes.clear();
        const qint64 antes = documentos();
        QStringList preguntas, quedan;
        QString sucursal;
        int almacen = 0, almacenes = 0;
        enEditor([&] { c.nuevo ? l->Nuevo() : l->Abrir(); },
                 [&](Tfinv_movimientos* ed) {
                     if (c.nuevo) {
                         encabezado(ed, 0, EntradaDiversa, 161);
                     } else {
                         ed->bModificar->click();
                         ed->Grid->setFocus();
                         prueba::asienta();
                     }
                     escanea(QStringLiteral("TOR0003"));
                     tecla(Qt::Key_Return);
                     QComboBox* combo = c.porSucursal ? ed->vSucursal : ed->vAlmacenes;
                     combo->setFocus(Qt::TabFocusReason);
                     prueba::asienta();
                     tecla(Qt::Key_Down); // the next entry, as the arrow key chooses it
                     preguntas = textos();
                     sucursal = ed->vSucursal->currentText();
                     almacen = ValorCombo(ed->vAlmacenes).toInt();
                     almacenes = ed->vAlmacenes->count();
                     quedan = lineas(ed);
                     if (c.conLineas) {
                         ed->Grid->setFocus();
                         prueba::asienta();
                         mensajes.clear();
                         tecla(Qt::Key_F11);
                     }
                 });
        responde = nullptr;
        EXPECT_EQ(t(preguntas), t(QStringList{PerderCaptura}));
        EXPECT_EQ(t(sucursal), t(c.sucursal));
        EXPECT_EQ(almacen, c.almacen);
        EXPECT_EQ(almacenes, c.almacenes);
        EXPECT_EQ(quedan.isEmpty(), !c.conLineas);
        if (c.conLineas) {
            EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
            EXPECT_EQ(documentos(), antes + (c.nuevo ? 1 : 0));
            // the document written last: the new one, or the stored one rewritten
            EXPECT_EQ(t(bd->valor(QStringLiteral("select first 1 almacen_id || '|' || sucursal_id from doctos_in "
                                               "order by docto_in_id desc"))), t(QStringLiteral("161|151")));
        }
        cierraLista();
    }
}

// A stored document shows its own branch, warehouse and destination: a transfer to another branch
// opens with that branch and its warehouse as the destination, a warehouse its branch no longer
// lists is shown all the same, and a rewrite keeps all three.
TEST_F(TecladoMovimientosSucursales, AStoredDocumentShowsAndKeepsItsBranchWarehouseAndDestination) {
    // this user's own branch is the other one
    ajustes::Guarda(*main->registro, ajustes::Sucursal, QStringLiteral("152"));
    bd->ajustaExistencia(articulo(QStringLiteral("TOR0001")), 161, 0, 100); // for the exit's check
    const int traspaso = guardado(TraspasoSalida, 161, {QStringLiteral("TOR0001")}, 163);
    const int fuera = guardado(EntradaDiversa, 162, {QStringLiteral("TOR0002")});
    bd->exec(QStringLiteral("delete from sucursales_catalogos_det where sucursal_catalogo_id = 171 and elemento_id = 162"));
    struct Caso {
        const char* nombre;
        int id;
        QString vista;   // branch | warehouse | destination branch | destination
        QString guardado; // almacen | sucursal, and the destination's line warehouse when a transfer
    };
    const QList<Caso> casos{
        {"transfer to another branch", traspaso,
         QString::fromUtf8("Matriz|Almacén Matriz|Sucursal Centro|Almacén Sucursal Centro"), "161|151|163"},
        {"warehouse no longer listed", fuera, QStringLiteral("Matriz|Bodega Matriz|-|-"), "162|151|"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TfListaMovimientos* l = lista();
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(eligeFila(l, c.id));
        mensajes.clear();
        QString vista;
        enEditor([&] { l->Abrir(); },
                 [&](Tfinv_movimientos* ed) {
                     auto texto = [](QComboBox* cb) { return cb->currentIndex() < 0 ? QStringLiteral("-") : cb->currentText(); };
                     const bool traspaso = ed->vDestino->isVisibleTo(ed);
                     vista = texto(ed->vSucursal) + u'|' + texto(ed->vAlmacenes) + u'|' +
                             (traspaso ? texto(ed->vSucursalDest) + u'|' + texto(ed->vDestino) : QStringLiteral("-|-"));
                     ed->bModificar->click();
                     ed->Grid->setFocus();
                     prueba::asienta();
                     tecla(Qt::Key_F11);
                 });
        EXPECT_EQ(t(vista), t(c.vista));
        EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
        // the document of its concept written last: the rewrite
        const QString stored = bd->valor(
            QStringLiteral("select first 1 almacen_id || '|' || coalesce(sucursal_id, '') || '|' || "
                           "coalesce(almacen_destino_id, '') from doctos_in where concepto_in_id = :c order by "
                           "docto_in_id desc"),
            {{"c", qint64(c.id == traspaso ? TraspasoSalida : EntradaDiversa)}});
        EXPECT_EQ(t(stored), t(c.guardado));
        cierraLista();
    }
}

} // namespace
