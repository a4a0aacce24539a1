// The movement list (module 131) and the movement window in the main window, on a copy of the ERP
// double's company FERREALAMO: the list's filters, the window's save buttons and their checks,
// cancelling, printing with the shared bookmark table, and a capture by keys and picker.

#include "conteo_prueba.h"
#include "movimientos_prueba.h"
#include "support/app_prueba.h"
#include "support/main_prueba.h"
#include "support/testenv.h"

#include "articles/cat_articulos_lista.h"
#include "base/actualizacion.h"
#include "base/comun.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/permisos.h"
#include "comun/llenar.h"
#include "comun/mensajes.h"
#include "comun/tfimprimirreporte.h"
#include "fb/statement.h"
#include "inventory/inv_documentos.h"
#include "inventory/tfinv_movimientos.h"
#include "inventory/tflistamovimientos.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"
#include "shell/tfmain.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace testenv;

// Failures show texts as text.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using movimientos_prueba::eligeFila;

// These numbers are ids of rows in the FERREALAMO copy: warehouses, a branch and movement
// concepts. The tests choose them in the combos and compare them with the columns of doctos_in, so
// they must agree with that database.
constexpr int AlmGeneral = 161;
constexpr int AlmMostrador = 163;
constexpr int Matriz = 151;
constexpr int AjusteEntrada = 903;
constexpr int InvFisEntrada = 904;
constexpr int EntradaDiversa = 906;
constexpr int ConsumoInterno = 914;
constexpr int TraspasoSalida = 911;
constexpr int AjusteSalida = 912;

// An id of 0 stands for an article that was not found; the tests that pick one from the stock
// assert that it is above 0 before they use it.
struct Art {
    int id = 0;
    QString clave;
    QString nombre;
};

// Each test works on its own copy of the company and its own settings folder. The usual path is
// lista() to open the list, enEditor to run checks while the movement window is up, and `bd` to
// read what was really stored, apart from what the window shows.
class MovimientosTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_prueba::preparaEntorno(config, QStringLiteral("MovimientosPrueba"));
        // Every message goes into `mensajes` instead of waiting for a user. A Yes/No question gets
        // `respuesta`, anything else gets Ok. The handler is installed before the main window
        // opens, so that messages from the opening are caught as well.
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m;
            return (m.flags & mb::YesNo) ? respuesta : mb::IdOk;
        });
        // Stops SetUp when the main window could not be opened, because the next line dereferences
        // `main`.
        ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, conteo_prueba::Ferre));
        movimientos_prueba::muestraMain(*main);
        bd = std::make_unique<conteo_prueba::Sql>(erp.empresa(conteo_prueba::Ferre));
    }
    void TearDown() override {
        // The windows go first, while the handler can still take a message from their closing. The
        // handler must be removed at the end because it captures the fixture, which dies after the
        // test.
        main.reset();
        bd.reset();
        setManejadorMensajes({});
    }

    TfListaMovimientos* lista() { return movimientos_prueba::abreLista(*main); }
    // Closes the list and opens it again, so that it reads its stored filters anew.
    TfListaMovimientos* reabre() {
        // The pointer is empty when no list is open. The short wait lets the closing finish, so
        // that lista() builds a new window and does not meet the old one.
        if (TfListaMovimientos* w = fListaMovimientos.data()) {
            w->close();
            QTest::qWait(80);
        }
        return lista();
    }

    // The movement window to f as soon as the list shows it (movimientos_prueba::enEditor).
    void enEditor(const std::function<void()>& abrir, const std::function<void(Tfinv_movimientos*)>& f) {
        movimientos_prueba::enEditor(abrir, f, false);
    }

    // Answers the print dialog once it shows: the template "Movimientos" to `pdf`; `antes` looks
    // at the dialog first.
    void alImprimir(QTimer& sondeo, const QString& pdf, const std::function<void(TfImprimirReporte1*)>& antes,
                    bool* visto) {
        // The print dialog is modal and holds up the code that opened it, so the answer has to
        // come from a timer that fires inside the dialog's own event loop.
        sondeo.setInterval(20);
        // The lambda keeps a reference to the timer and the pointer `visto`, so both must outlive
        // the polling; the callers declare them in the test body.
        QObject::connect(&sondeo, &QTimer::timeout, [&sondeo, pdf, antes, visto] {
            auto* d = qobject_cast<TfImprimirReporte1*>(QApplication::activeModalWidget());
            if (!d || *visto) return;
            *visto = true;
            // Stopped before `antes` and the click, since either may run events and a further tick
            // must not answer the dialog again.
            sondeo.stop();
            if (antes) antes(d);
            d->PageControl->setCurrentWidget(d->tsForma);
            const int fila = d->mForma.locate(0, QStringLiteral("Movimientos"));
            d->lvFormas->setCurrentIndex(d->lvFormas->model()->index(fila, 0));
            d->ArchivoSalida = pdf;
            d->bImprimir->click();
        });
        sondeo.start();
    }

    // A new document's header as a user chooses it.
    static void encabezado(Tfinv_movimientos* ed, int movimiento, int concepto, int almacen,
                           std::optional<int> sucursal = Matriz) {
        ed->CbMov->setCurrentIndex(movimiento); // 0 Entrada, 1 Salida
        ASSERT_TRUE(PonValorCombo(ed->vConceptos, concepto)) << concepto;
        ASSERT_TRUE(PonValorCombo(ed->vAlmacenes, almacen)) << almacen;
        if (sucursal)
            ASSERT_TRUE(PonValorCombo(ed->vSucursal, *sucursal));
        else
            ed->vSucursal->setCurrentIndex(-1);
    }
    // The quantity typed into a line's cell (the grid's editor hands the text to the model).
    static bool cantidad(Tfinv_movimientos* ed, int fila, const QString& texto) {
        return ed->Modelo->setData(ed->Modelo->indexOfRow(fila, Tfinv_movimientos::cCantidad), texto);
    }
    // Leaves out the blank line waiting for input, which has article 0. The rows returned are
    // table rows, ready for mDetalle and for cantidad.
    static QList<int> filasConArticulo(Tfinv_movimientos* ed) {
        QList<int> r;
        for (int i = 0; i < ed->mDetalle->rowCount(); ++i)
            if (ed->mDetalle->integer(i, Tfinv_movimientos::fID_Articulo) > 0) r << i;
        return r;
    }

    // `filas` joins the columns of a row with "|", so "12|MARTILLO" gives id 12 and the name
    // MARTILLO. An unknown key gives an empty row and thus id 0. The key may have any role, as the
    // query does not restrict it.
    Art articulo(const QString& clave) {
        const QStringList f = bd->filas(
            QStringLiteral("select a.articulo_id, a.nombre from articulos a join claves_articulos k on "
                           "k.articulo_id = a.articulo_id where k.clave_articulo = :c"),
            {{"c", clave}});
        const QStringList p = f.value(0).split(QLatin1Char('|'));
        return Art{p.value(0).toInt(), clave, p.value(1)};
    }
    // A storable, active article that never moved in the warehouse, with `unidades` brought in.
    Art conExistencia(int almacen, double unidades) {
        // Asking for an article with no detail line in this warehouse makes the stock there
        // exactly what the test brings in. The order by id makes the choice the same on each run
        // over the same data.
        const QStringList f = bd->filas(
            QStringLiteral(
                "select first 1 k.clave_articulo from articulos a join claves_articulos k on "
                "k.articulo_id = a.articulo_id and k.rol_clave_art_id = 401 where a.es_almacenable = 'S' "
                "and a.estatus = 'A' and not exists (select 1 from doctos_in_det d where d.articulo_id = "
                "a.articulo_id and d.almacen_id = :alm) order by a.articulo_id desc"),
            {{"alm", qint64(almacen)}});
        const Art a = articulo(f.value(0));
        // Brings the stock in through the database before a window opens, so the window finds it
        // as existing stock.
        bd->ajustaExistencia(a.id, almacen, 0, unidades);
        return a;
    }
    // Takes the stock from the database procedure and not from the window, so the checks are
    // independent of the figures the window works out for itself.
    double existencia(int art, int alm) {
        return bd
            ->valor(QStringLiteral("select existencia from calc_exis_artalm(:a, :alm, null)"),
                    {{"a", qint64(art)}, {"alm", qint64(alm)}})
            .toDouble();
    }
    qint64 documentos() { return bd->entero(QStringLiteral("select count(*) from doctos_in")); }
    // Takes the highest id for the latest document. This holds right after a save that writes one
    // document; a transfer writes a second one beside it, so its test filters by concept instead.
    qint64 ultimoDocumento() { return bd->entero(QStringLiteral("select max(docto_in_id) from doctos_in")); }

    // A stored document through the store, as another session of the program would leave it.
    int guardado(QChar nat, int concepto, int almacen, const QList<std::pair<Art, double>>& lineas) {
        // Goes straight to the store over the main window's connection, without any window, so
        // none of the window's own checks or questions take part.
        AlmacenRegistro reg(main->c);
        InvDocumentos docs(main->c, reg);
        DocumentoInventario d;
        d.almacenId = almacen;
        d.conceptoId = concepto;
        d.naturaleza = nat;
        d.fecha = QDate::currentDate();
        d.sucursalId = Matriz;
        for (const auto& [a, c] : lineas)
            d.lineas << LineaInventario{a.id, a.clave, c, Currency::fromUnits(10)};
        // `d.id` is read after the call, so the store has to put the new id into the document it
        // is given. A failed save is reported here, but the function still returns.
        const ResultadoInventario r = docs.GuardarInventario(d);
        EXPECT_TRUE(r.ok) << r.texto.toStdString();
        return d.id;
    }
    // Walks the rows the list shows now, after its filters, and maps each shown row to its table
    // row. Being a set, the result says nothing about the order.
    static QSet<int> ids(TfListaMovimientos* l) {
        QSet<int> r;
        for (int p = 0; p < l->Modelo->rowCount(); ++p)
            r.insert(l->mInventarios->integer(l->Modelo->tableRow(p), TfListaMovimientos::fID));
        return r;
    }
    QStringList textos() const {
        QStringList r;
        for (const MensajeMostrado& m : mensajes)
            r << m.texto;
        return r;
    }
    static QString textoPdf(const QString& pdf) {
        QProcess p;
        // Needs the pdftotext tool. "-layout" keeps the columns side by side and the last "-"
        // sends the text to standard output. When the tool cannot start, the text is empty and the
        // checks for article keys fail.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // With KVO_CAPTURAS: the widget's own picture and, on a real display, the whole screen.
    static void captura(const QString& nombre, QWidget* w) {
        const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
        if (carpeta.isEmpty()) return;
        // Gives the window time to paint before its picture is taken; without the environment
        // variable the function has already returned and costs nothing.
        QTest::qWait(300);
        w->grab().save(carpeta + QLatin1Char('/') + nombre + QStringLiteral(".png"));
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"),
                               carpeta + QLatin1Char('/') + nombre + QStringLiteral("-pantalla.png")});
    }

    TempDir config;
    TempDir dir;
    ErpCopy erp;
    std::unique_ptr<TfMain> main;
    std::unique_ptr<conteo_prueba::Sql> bd;
    QList<MensajeMostrado> mensajes;
    // The answer to Yes/No questions. A test that needs "No" sets it and puts IdYes back before
    // the window has to close.
    int respuesta = mb::IdYes;
};

// ---- Saving ----

TEST_F(MovimientosTest, GuardarYCerrarSumsAnExitsLinesAgainstStockGuardarYNuevoStoresIt) {
    Accesos[131] &= ~quint32(Tfinv_movimientos::OpImprimir); // no print after the save
    const Art x = conExistencia(AlmMostrador, 4);
    ASSERT_GT(x.id, 0);
    ASSERT_DOUBLE_EQ(existencia(x.id, AlmMostrador), 4.0);
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);
    const qint64 antes = documentos();

    enEditor([&] { l->Nuevo(); },
             [&](Tfinv_movimientos* ed) {
                 EXPECT_EQ(ed->windowTitle(), QStringLiteral("Movimientos de inventario"));
                 EXPECT_TRUE(ed->Nuevo);
                 EXPECT_TRUE(ed->enEdicion());
                 encabezado(ed, 1, ConsumoInterno, AlmMostrador);
                 // every addition is a line of 1 at the average cost, never merged, never asked about
                 ASSERT_TRUE(
                     ed->AgregaArt(x.id, 7, QStringLiteral("ignorada"), QStringLiteral("1/1/25 10:00")));
                 ASSERT_TRUE(ed->AgregaArt(x.id, 1, QString(), QString()));
                 const QList<int> filas = filasConArticulo(ed);
                 ASSERT_EQ(filas.size(), 2);
                 for (int f : filas) {
                     EXPECT_EQ(ed->mDetalle->real(f, Tfinv_movimientos::fCantidad), 1.0);
                     EXPECT_EQ(ed->mDetalle->real(f, Tfinv_movimientos::fExistencia), 4.0);
                     EXPECT_EQ(ed->mDetalle->text(f, Tfinv_movimientos::fClave), x.clave);
                 }
                 EXPECT_TRUE(mensajes.isEmpty()) << textos().join(QLatin1Char('\n')).toStdString();
                 // Each line of 3 would fit the 4 on hand by itself; just the sum of 6 does not. A
                 // check that looked at one line at a time would let this document through.
                 ASSERT_TRUE(cantidad(ed, filas[0], QStringLiteral("3")));
                 ASSERT_TRUE(cantidad(ed, filas[1], QStringLiteral("3")));
                 EXPECT_EQ(ed->lbPartidas->text(), QStringLiteral("Partidas: 2"));
                 EXPECT_EQ(ed->lbUnidades->text(), QStringLiteral("Unidades: 6"));

                 // 3 + 3 of the same article against 4 on hand: refused, nothing stored
                 ed->GuardarCerrar();
                 ASSERT_EQ(mensajes.size(), 1);
                 EXPECT_EQ(mensajes[0].texto, QStringLiteral("El artículo ") + x.nombre +
                                                  QStringLiteral(" no tiene sufiente existencia."));
                 EXPECT_EQ(mensajes[0].titulo, TituloAviso);
                 EXPECT_TRUE(ed->isVisible());
                 EXPECT_TRUE(ed->enEdicion());
                 EXPECT_EQ(documentos(), antes);

                 // the same document through "Guardar y nuevo": stored; the window starts a new one
                 mensajes.clear();
                 ed->GuardarNuevo();
                 EXPECT_TRUE(mensajes.isEmpty()) << textos().join(QLatin1Char('\n')).toStdString();
                 EXPECT_EQ(documentos(), antes + 1);
                 // After the save the window must be as good as freshly opened: no id, no lines,
                 // no folio, no movement type, today's date, and still in edit mode. An id left
                 // over would make the next save touch the stored document.
                 EXPECT_TRUE(ed->Nuevo);
                 EXPECT_EQ(ed->ID_Elegido, 0);
                 EXPECT_EQ(ed->Partidas(), 0);
                 EXPECT_EQ(ed->lbPartidas->text(), QStringLiteral("Partidas:0"));
                 EXPECT_TRUE(ed->edtFolio->text().isEmpty());
                 EXPECT_EQ(ed->CbMov->currentIndex(), -1);
                 EXPECT_EQ(ed->vFecha->date(), QDate::currentDate());
                 EXPECT_TRUE(ed->enEdicion());
                 EXPECT_TRUE(ed->bModificar->isChecked());
                 // an edited, unsaved window asks before it closes; "No" keeps it open
                 mensajes.clear();
                 respuesta = mb::IdNo;
                 // Set by hand, because nothing was typed since the window started its new
                 // document and it would have nothing to ask about.
                 ed->Editado = true;
                 ed->close();
                 ASSERT_EQ(mensajes.size(), 1);
                 EXPECT_EQ(mensajes[0].texto, QStringLiteral("¿Desea cancelar la edición del documento?"));
                 EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Salir"));
                 // The second button, "No", is the default, so a stray Enter keeps the document.
                 EXPECT_TRUE(mensajes[0].flags & mb::DefButton2);
                 EXPECT_TRUE(ed->isVisible());
                 respuesta = mb::IdYes;
                 ed->close();
                 EXPECT_FALSE(ed->isVisible());
             });
    const qint64 id = ultimoDocumento();
    EXPECT_EQ(bd->filas(QStringLiteral(
                            "select naturaleza_concepto, concepto_in_id, almacen_id, aplicado, cancelado "
                            "from doctos_in where docto_in_id = :id"),
                        {{"id", id}}),
              QStringList{QStringLiteral("S|914|163|S|N")});
    // The two additions stay two detail lines of 3 each; storing them does not merge lines of the
    // same article.
    EXPECT_EQ(
        bd->filas(QStringLiteral("select articulo_id, unidades from doctos_in_det where docto_in_id = :id "
                                 "order by docto_in_det_id"),
                  {{"id", id}}),
        (QStringList{QStringLiteral("%1|3.00000").arg(x.id), QStringLiteral("%1|3.00000").arg(x.id)}));
    // 4 brought in less 3 + 3 taken out.
    EXPECT_DOUBLE_EQ(existencia(x.id, AlmMostrador), -2.0);
    // the list shows the stored document after the window closed
    EXPECT_TRUE(ids(l).contains(int(id)));
}

// Each case keeps every fault of the cases after it, so that the message shown proves which check
// comes first.
TEST_F(MovimientosTest, GuardarYCerrarRefusesInTheOrderOfItsChecksAndWritesNothing) {
    // Nothing in this test answers a print dialog, so the save that succeeds at the end must not
    // open one.
    Accesos[131] &= ~quint32(Tfinv_movimientos::OpImprimir);
    const Art x = conExistencia(AlmMostrador, 4);
    ASSERT_GT(x.id, 0);
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);
    const qint64 antes = documentos();
    // Any method other than "C", the average cost, makes the store refuse adjustments; this sets
    // up the fault that the fourth case has to meet.
    bd->exec(
        QStringLiteral("update registry set valor = 'U' where padre_id = 276 and nombre = 'METODO_COSTEO'"));
    auto costeo = [&](const char* valor) {
        bd->exec(QStringLiteral("update registry set valor = :v where padre_id = 276 and nombre = 'METODO_COSTEO'"),
                 {{"v", QString::fromLatin1(valor)}});
    };

    enEditor(
        [&] { l->Nuevo(); },
        [&](Tfinv_movimientos* ed) {
            // no lines, no movement type, an adjustment without the average cost, no branch
            ASSERT_TRUE(PonValorCombo(ed->vAlmacenes, AlmMostrador));
            ed->CbMov->setCurrentIndex(-1);
            ed->vSucursal->setCurrentIndex(-1);
            struct Caso {
                const char* nombre;
                std::function<void()> prepara; // mends the fault of the case before
                QString texto;
                QString titulo;
                bool plano;
            };
            // The order under test is: lines, movement type, stock, costing rule. The second case
            // brings 5 units against 4 on hand, so the stock message can show in the third; the
            // fourth lowers them to 3, and then only the costing and the branch are still wrong.
            const Caso casos[] = {
                {"sin artículos", [] {}, QStringLiteral("Error: El inventario no tiene artículos"),
                 QStringLiteral("Error"), false},
                {"sin movimiento",
                 [&] {
                     ASSERT_TRUE(ed->AgregaArt(x.id, 1, QString(), QString()));
                     ASSERT_TRUE(cantidad(ed, filasConArticulo(ed).value(0), QStringLiteral("5")));
                 },
                 QStringLiteral("Seleccione el tipo de movimiento. "), TituloAviso, false},
                {"sin existencia",
                 [&] {
                     // The warehouse is chosen and the branch emptied again after the movement and
                     // the concept, so that the case does not depend on what those two choices do
                     // to the other combos.
                     ed->CbMov->setCurrentIndex(1);
                     ASSERT_TRUE(PonValorCombo(ed->vConceptos, AjusteSalida));
                     ASSERT_TRUE(PonValorCombo(ed->vAlmacenes, AlmMostrador));
                     ed->vSucursal->setCurrentIndex(-1);
                 },
                 QStringLiteral("El artículo ") + x.nombre + QStringLiteral(" no tiene sufiente existencia."),
                 TituloAviso, false},
                {"ajuste sin costo promedio",
                 [&] { ASSERT_TRUE(cantidad(ed, filasConArticulo(ed).value(0), QStringLiteral("3"))); },
                 QStringLiteral("Error: ") + InvDocumentos::MsgAjusteSinPromedio, QStringLiteral("Error"), false},
            };
            for (const Caso& c : casos) {
                SCOPED_TRACE(c.nombre);
                c.prepara();
                // Cleared after `prepara`, so that the single message expected below comes from
                // the save.
                mensajes.clear();
                ed->GuardarCerrar();
                ASSERT_EQ(mensajes.size(), 1) << textos().join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(mensajes[0].texto, c.texto);
                EXPECT_EQ(mensajes[0].plano, c.plano);
                EXPECT_EQ(mensajes[0].titulo, c.titulo);
                EXPECT_TRUE(ed->isVisible());
                EXPECT_EQ(documentos(), antes);
            }
            // "Guardar y nuevo" keeps the adjustment rule
            mensajes.clear();
            // The refusal comes from the store and not from a check of GuardarCerrar alone, so the
            // other button must give the same text and write nothing.
            ed->GuardarNuevo();
            EXPECT_EQ(textos(), QStringList{QStringLiteral("Error: ") + InvDocumentos::MsgAjusteSinPromedio});
            EXPECT_EQ(documentos(), antes);
            // with the average cost, the branch is the last check
            costeo("C");
            mensajes.clear();
            ed->GuardarCerrar();
            ASSERT_EQ(mensajes.size(), 1) << textos().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(mensajes[0].texto, QStringLiteral("Seleccione una sucursal"));
            EXPECT_TRUE(mensajes[0].plano);
            EXPECT_EQ(documentos(), antes);
            // with the branch the adjustment is stored and the window closes
            ASSERT_TRUE(PonValorCombo(ed->vSucursal, Matriz));
            mensajes.clear();
            ed->GuardarCerrar();
            EXPECT_TRUE(mensajes.isEmpty()) << textos().join(QLatin1Char('\n')).toStdString();
            EXPECT_FALSE(ed->isVisible());
        });
    EXPECT_EQ(documentos(), antes + 1);
    EXPECT_EQ(bd->valor(QStringLiteral("select concepto_in_id from doctos_in where docto_in_id = :id"),
                        {{"id", ultimoDocumento()}}),
              QStringLiteral("912"));
}

// A transfer out is never stored without the warehouse it goes to, whichever button stores it.
TEST_F(MovimientosTest, ATransferOutWithoutADestinationIsRefusedByEverySave) {
    const Art x = conExistencia(AlmMostrador, 4);
    ASSERT_GT(x.id, 0);
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);
    const qint64 antes = documentos();
    // The store writes another document beside the transfer, so the count and the highest id do
    // not identify it. Remembering the last id before the save lets the query at the end find the
    // transfer itself.
    const qint64 ultimoAntes = ultimoDocumento();
    enEditor([&] { l->Nuevo(); },
             [&](Tfinv_movimientos* ed) {
                 ASSERT_TRUE(prueba::esperaActiva(ed));
                 encabezado(ed, 1, TraspasoSalida, AlmMostrador);
                 // The destination combo must show for this concept; otherwise the refusals below
                 // would ask for something the user cannot choose.
                 ASSERT_TRUE(ed->vDestino->isVisibleTo(ed));
                 ASSERT_TRUE(ed->AgregaArt(x.id, 1, QString(), QString()));
                 ed->vDestino->setCurrentIndex(-1);
                 // Printing is among the buttons because an unsaved document is stored before it
                 // prints, so it has to pass the same check.
                 const struct {
                     const char* nombre;
                     std::function<void()> pulsa;
                 } botones[] = {
                     {"Guardar y cerrar", [&] { ed->GuardarCerrar(); }},
                     {"Guardar y nuevo", [&] { ed->GuardarNuevo(); }},
                     {"imprimir", [&] { ed->Imprimir(); }},
                 };
                 for (const auto& b : botones) {
                     SCOPED_TRACE(b.nombre);
                     // The focus is moved to the notes first. Finding it on the destination
                     // afterwards proves that this refusal put it there, and not the one of the
                     // button before.
                     ed->vObs->setFocus();
                     prueba::asienta(0);
                     mensajes.clear();
                     b.pulsa();
                     prueba::asienta(0);
                     ASSERT_EQ(mensajes.size(), 1) << textos().join(QLatin1Char('\n')).toStdString();
                     EXPECT_EQ(mensajes[0].texto, QString::fromUtf8("Debe seleccionar un almacén destino"));
                     EXPECT_EQ(mensajes[0].titulo, TituloAviso);
                     EXPECT_TRUE(ed->vDestino->hasFocus());
                     EXPECT_TRUE(ed->isVisible());
                     EXPECT_TRUE(ed->enEdicion());
                     EXPECT_EQ(documentos(), antes);
                 }
                 // with a destination it is stored, the destination with it
                 ASSERT_TRUE(PonValorCombo(ed->vDestino, AlmGeneral));
                 mensajes.clear();
                 ed->GuardarNuevo();
                 EXPECT_TRUE(mensajes.isEmpty()) << textos().join(QLatin1Char('\n')).toStdString();
             });
    // the ERP writes the destination's entry beside the transfer
    EXPECT_EQ(bd->filas(QStringLiteral("select concepto_in_id, almacen_id, almacen_destino_id from doctos_in "
                                       "where concepto_in_id = 911 and docto_in_id > :ultimo"),
                        {{"ultimo", ultimoAntes}}),
              QStringList{QStringLiteral("911|%1|%2").arg(AlmMostrador).arg(AlmGeneral)});
}

// The window asks before it closes away lines never stored: a trip to the picker counts only while
// the picker is open for it, and what a print stored only until edit mode is entered again.
TEST_F(MovimientosTest, EscAsksBeforeDroppingLinesAfterAPickerTripAndAfterAPrintStoredThem) {
    const Art a = articulo(QStringLiteral("TOR0001"));
    const Art b = articulo(QStringLiteral("TOR0002"));
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);
    const qint64 antes = documentos();
    // The results of the two Escapes are kept here and compared after the window is done with, so
    // a wrong first answer does not stop the second half from running.
    QStringList trasSelector, trasImpresion;
    bool abiertaTrasSelector = false, abiertaTrasImpresion = false, impreso = false;
    enEditor([&] { l->Nuevo(); },
             [&](Tfinv_movimientos* ed) {
                 encabezado(ed, 0, EntradaDiversa, AlmGeneral);
                 ASSERT_TRUE(ed->AgregaArt(a.id, 1, QString(), QString()));
                 ed->bArticulos->click();
                 Tfcat_articulos_lista* picker = farts_trans.data();
                 ASSERT_NE(picker, nullptr);
                 // Waits for the signal only while the articles are still loading. When they have
                 // arrived already the signal has passed, and waiting for it would run into the
                 // timeout.
                 if (picker->cargando() || picker->mArt->rowCount() == 0) {
                     QSignalSpy spy(picker, &Tfcat_articulos_lista::cargado);
                     ASSERT_TRUE(spy.wait(60000));
                 }
                 picker->close();
                 prueba::asienta();
                 ASSERT_TRUE(ed->isVisible());
                 // The flag of the picker trip is still set after the picker has closed. It must
                 // not be taken as "the picker is open", or Escape would drop the line without
                 // asking.
                 ASSERT_TRUE(ed->banderaArt);
                 // "No" keeps the window open, which the rest of the test needs, and tells a
                 // question that was asked and refused from a window that just closed.
                 respuesta = mb::IdNo;
                 mensajes.clear();
                 prueba::tecla(ed->Grid, Qt::Key_Escape);
                 prueba::asienta();
                 trasSelector = textos();
                 abiertaTrasSelector = ed->isVisible();

                 // the print stores the document; then edit mode again and one more line
                 QTimer sondeo;
                 // Rejects the print dialog as soon as it appears. The document has been stored by
                 // then, so the count rises by one although nothing is printed.
                 sondeo.setInterval(20);
                 QObject::connect(&sondeo, &QTimer::timeout, [&] {
                     if (auto* d = qobject_cast<TfImprimirReporte1*>(QApplication::activeModalWidget())) {
                         impreso = true;
                         d->reject();
                     }
                 });
                 sondeo.start();
                 mensajes.clear();
                 ed->bImprimir->click();
                 sondeo.stop();
                 ASSERT_EQ(documentos(), antes + 1) << textos().join(QLatin1Char('\n')).toStdString();
                 // Entering edit mode again ends the state "stored by the print": the line added
                 // next exists only in the window, so Escape has to ask once more.
                 ed->bModificar->click();
                 ASSERT_TRUE(ed->enEdicion());
                 ASSERT_TRUE(ed->AgregaArt(b.id, 1, QString(), QString()));
                 mensajes.clear();
                 prueba::tecla(ed->Grid, Qt::Key_Escape);
                 prueba::asienta();
                 trasImpresion = textos();
                 abiertaTrasImpresion = ed->isVisible();
                 // Back to "Yes", so that a later closing of the window is not refused.
                 respuesta = mb::IdYes;
             });
    EXPECT_EQ(trasSelector, QStringList{QString::fromUtf8("¿Desea cancelar la edición del documento?")});
    EXPECT_TRUE(abiertaTrasSelector);
    EXPECT_TRUE(impreso);
    EXPECT_EQ(trasImpresion, QStringList{QString::fromUtf8("¿Desea cancelar la edición del documento?")});
    EXPECT_TRUE(abiertaTrasImpresion);
}

// ---- The list ----

TEST_F(MovimientosTest, StatusFilterAplicadosListsPendingDocumentsAndForeignCountStatusesShowAll) {
    // a document the ERP left unapplied, and one cancelled
    const int pendiente = int(bd->exec(QStringLiteral(
        "insert into doctos_in (docto_in_id, almacen_id, concepto_in_id, folio, naturaleza_concepto, "
        "fecha, cancelado, aplicado) values (-1, 161, 906, 'PEN000001', 'E', current_date, 'N', 'N') "
        "returning docto_in_id")));
    const int cancelado = int(bd->exec(QStringLiteral(
        "insert into doctos_in (docto_in_id, almacen_id, concepto_in_id, folio, naturaleza_concepto, "
        "fecha, cancelado, aplicado) values (-1, 162, 914, 'CAN000001', 'S', current_date, 'S', 'S') "
        "returning docto_in_id")));
    // Counts with the joins to warehouse and concept, so a document lacking either is not expected
    // in the list.
    const qint64 todos = bd->entero(QStringLiteral("select count(*) from doctos_in d join almacenes a on "
                                                   "a.almacen_id = d.almacen_id join conceptos_in c "
                                                   "on c.concepto_in_id = d.concepto_in_id"));
    const qint64 cancelados =
        bd->entero(QStringLiteral("select count(*) from doctos_in where cancelado = 'S'"));

    struct Caso {
        const char* guardado; // "FiltroEstatusFis" as the count list or this list left it
        const char* boton;
        QString letra;
        qint64 filas;
        bool conPendiente, conCancelado;
    };
    // "Aplicados" really means "not cancelled": its expected count is all less the cancelled ones,
    // and the unapplied document is among them. With 10 documents and 3 cancelled it would show 7.
    const Caso casos[] = {{"4", "Aplicados", QStringLiteral("N"), todos - cancelados, true, false},
                          {"3", "Cancelados", QStringLiteral("S"), cancelados, false, true},
                          {"0", "Todos", QStringLiteral("O"), todos, true, true},
                          {"1", "Todos", QStringLiteral("O"), todos, true, true}, // the count list's pending
                          {"2", "Todos", QStringLiteral("O"), todos, true, true}, // the count list's sent
                          {"", "Todos", QStringLiteral("O"), todos, true, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.guardado);
        ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(QStringLiteral("SYSDBA")),
                        QString::fromLatin1(c.guardado));
        // The list must be closed and opened again in each round, since the stored status is read
        // on opening.
        TfListaMovimientos* l = reabre();
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->bEstatus->text(), QString::fromLatin1(c.boton));
        EXPECT_EQ(l->cEstatus, c.letra);
        EXPECT_EQ(l->Modelo->rowCount(), c.filas);
        const QSet<int> vistos = ids(l);
        EXPECT_EQ(vistos.contains(pendiente), c.conPendiente);
        EXPECT_EQ(vistos.contains(cancelado), c.conCancelado);
    }
    // what the rows say of each status
    TfListaMovimientos* l = lista();
    ASSERT_TRUE(eligeFila(l, pendiente));
    EXPECT_EQ(l->filaActual()->estatus, QStringLiteral("Pendiente"));
    // The list shows the folio without its padding: PEN000001 is read as PEN1.
    EXPECT_EQ(l->filaActual()->folio, QStringLiteral("PEN1"));
    ASSERT_TRUE(eligeFila(l, cancelado));
    EXPECT_EQ(l->filaActual()->estatus, QStringLiteral("Cancelado"));
    EXPECT_EQ(l->filaActual()->naturaleza, QStringLiteral("Salida"));

    // choosing a status stores it for the count list too
    l->aCancelados->trigger();
    EXPECT_EQ(ajustes::Lee(*main->registro, ajustes::FiltroEstatusFis.deUsuario(QStringLiteral("SYSDBA"))),
              QStringLiteral("3"));
    EXPECT_EQ(l->Modelo->rowCount(), cancelados);
    // Back to all documents, so that the nature and the warehouse are each tested as the only
    // filter in force. For the same reason each combo returns to index 0 afterwards.
    l->aTodos->trigger();

    // nature and warehouse
    l->vConcepto->setCurrentIndex(2);
    EXPECT_EQ(l->Modelo->rowCount(),
              bd->entero(QStringLiteral("select count(*) from doctos_in where naturaleza_concepto = 'S'")));
    for (int p = 0; p < l->Modelo->rowCount(); ++p)
        EXPECT_EQ(l->mInventarios->text(l->Modelo->tableRow(p), TfListaMovimientos::fConcepto),
                  QStringLiteral("Salida"));
    l->vConcepto->setCurrentIndex(0);
    l->vAlmacen->setCurrentIndex(l->vAlmacen->findText(QStringLiteral("Bodega norte")));
    EXPECT_EQ(l->Modelo->rowCount(),
              bd->entero(QStringLiteral("select count(*) from doctos_in where almacen_id = 162")));
    l->vAlmacen->setCurrentIndex(0);

    // the folio search, and a reload clears it
    prueba::escribe(l->Busca, QStringLiteral("pen"));
    EXPECT_EQ(l->Busca->text(), QStringLiteral("PEN"));
    EXPECT_EQ(ids(l), QSet<int>{pendiente});
    // SetDate loads the list again and empties the search box; a filter surviving the reload would
    // hide documents with nothing on screen to explain it.
    l->SetDate();
    EXPECT_TRUE(l->Busca->text().isEmpty());
    EXPECT_EQ(l->Modelo->rowCount(), todos);
}

TEST_F(MovimientosTest, TheSignsThatStartASearchFromTheGridAreTheCountListsOnes) {
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);
    // The first pair fixes the element type for the rest. A letter and three signs start the
    // search; a digit and two other signs leave the box empty. The key code is unknown, so the
    // text alone decides.
    for (const auto& [signo, inicia] : {std::pair{"b", true}, {"@", true}, {"_", true}, {"!", true},
                                        {"1", false}, {"$", false}, {"*", false}}) {
        SCOPED_TRACE(signo);
        l->Busca->clear();
        prueba::tecla(l->Grid, Qt::Key_unknown, QString::fromLatin1(signo));
        EXPECT_EQ(l->Busca->text(), inicia ? QString::fromLatin1(signo).toUpper() : QString());
    }
    prueba::tecla(l->Grid, Qt::Key_Escape);
    EXPECT_EQ(l->Busca->text(), QString());
}

TEST_F(MovimientosTest, ThePeriodIsTheOneTheCountListStored) {
    // One document dated today is added, so the period "today" has at least one row to show.
    const int hoy = int(bd->exec(QStringLiteral(
        "insert into doctos_in (docto_in_id, almacen_id, concepto_in_id, folio, naturaleza_concepto, fecha, "
        "cancelado, "
        "aplicado) values (-1, 161, 906, 'HOY000001', 'E', current_date, 'N', 'S') returning docto_in_id")));
    // the count list stores "today" under the shared viewer
    Periodo p;
    p.cPeriodo = periodo::Hoy;
    // Stored under the user, group and viewer names that the list reads its period from, and
    // before the list opens, because it takes the period at that time.
    ASSERT_TRUE(GuardaPeriodo(main->c, QStringLiteral("SYSDBA"), QStringLiteral("Inventarios"),
                              QStringLiteral("VisorENTRADAS"), p));
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->periodo().cPeriodo, periodo::Hoy);
    EXPECT_EQ(l->lbPeriodo->text(), QStringLiteral("Hoy: ") + Date2Str(QDate::currentDate()));
    EXPECT_TRUE(ids(l).contains(hoy));
    EXPECT_EQ(l->Modelo->rowCount(),
              bd->entero(QStringLiteral("select count(*) from doctos_in where fecha = current_date")));
}

// ---- Concepts that cannot be edited or cancelled, and cancelling ----

TEST_F(MovimientosTest, PhysicalInventoryMovementsRefuseEditAndCancelOthersAreCancelled) {
    const Art a = articulo(QStringLiteral("TOR0001"));
    struct Caso {
        int concepto;
        bool cancelable;
    };
    for (const Caso c : {Caso{InvFisEntrada, false}, Caso{EntradaDiversa, true}}) {
        SCOPED_TRACE(c.concepto);
        const int id = guardado(QLatin1Char('E'), c.concepto, AlmGeneral, {{a, 2}});
        TfListaMovimientos* l = lista();
        // In the second round the list is still open from the first, so it has to be loaded again
        // before the new document can be picked.
        l->SetDate();
        ASSERT_TRUE(eligeFila(l, id));
        enEditor(
            [&] { l->Abrir(); },
            [&](Tfinv_movimientos* ed) {
                EXPECT_FALSE(ed->Nuevo);
                EXPECT_EQ(ed->ID_Elegido, id);
                EXPECT_EQ(ed->Partidas(), 1);
                EXPECT_TRUE(ed->imgAplicado->isVisibleTo(ed));
                EXPECT_FALSE(ed->enEdicion());
                mensajes.clear();
                // The button toggles edit mode. On a refusal it must come up again by itself, or
                // it would show a mode the window is not in.
                ed->bModificar->click();
                if (c.cancelable) {
                    EXPECT_TRUE(mensajes.isEmpty());
                    EXPECT_TRUE(ed->enEdicion());
                    ed->bModificar->click(); // up again
                } else {
                    EXPECT_EQ(textos(), QStringList{QStringLiteral(
                                            "No es posible editar un movimiento de inventario físico.")});
                    EXPECT_FALSE(ed->bModificar->isChecked());
                    EXPECT_FALSE(ed->enEdicion());
                }
                mensajes.clear();
                // `respuesta` is still "Yes" here, so the question is confirmed and the document
                // is cancelled at once.
                ed->bCancelar->click();
                if (c.cancelable) {
                    ASSERT_EQ(mensajes.size(), 1);
                    EXPECT_EQ(mensajes[0].texto, QStringLiteral("¿Desea cancelar el inventario?"));
                    EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Cancelar"));
                    EXPECT_TRUE(mensajes[0].flags & mb::DefButton2);
                    // The window shows the cancellation right away, with the mark visible and the
                    // grid disabled, without the document being opened again.
                    EXPECT_TRUE(ed->imgCancelado->isVisibleTo(ed));
                    EXPECT_FALSE(ed->Grid->isEnabled());
                    // a second time
                    mensajes.clear();
                    ed->bCancelar->click();
                    ASSERT_EQ(mensajes.size(), 1);
                    EXPECT_EQ(mensajes[0].texto, QStringLiteral("El documento ya está cancelado."));
                    EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Aviso"));
                    // nor is a cancelled one edited
                    mensajes.clear();
                    ed->bModificar->click();
                    EXPECT_EQ(textos(),
                              QStringList{QStringLiteral("No es posible editar un inventario cancelado")});
                    EXPECT_FALSE(ed->enEdicion());
                } else {
                    EXPECT_EQ(textos(),
                              QStringList{QStringLiteral("No es posible cancelar un movimiento de entrada o "
                                                         "salida de inventario físico.")});
                }
                ed->close();
            });
        // The coalesce is needed because joining a null with || gives null in SQL; a document
        // never cancelled then reads "N|" and not an empty value.
        EXPECT_EQ(
            bd->valor(QStringLiteral("select cancelado || '|' || coalesce(usuario_cancelacion, '') from "
                                     "doctos_in where docto_in_id = :id"),
                      {{"id", qint64(id)}}),
            c.cancelable ? QStringLiteral("S|SYSDBA") : QStringLiteral("N|"));
        // Cancelling marks the document and leaves its lines alone, so the 2 units are still there
        // in both cases.
        EXPECT_EQ(bd->valor(QStringLiteral("select sum(unidades) from doctos_in_det where docto_in_id = :id"),
                            {{"id", qint64(id)}}),
                  QStringLiteral("2.00000"));
    }
}

// ---- Printing and the shared bookmark table ----

TEST_F(MovimientosTest, OtherUsersBookmarkRowsSurviveASaveAndAPrintAndThePrintShowsTheLines) {
    const Art a = articulo(QStringLiteral("TOR0001"));
    const Art b = articulo(QStringLiteral("TOR0002"));
    // Reads the whole table in a fixed order, so that comparing two snapshots finds an added, a
    // removed and a changed row alike.
    auto marcas = [&] {
        return bd->filas(
            QStringLiteral("select reporte_id, objeto_id, orden_seleccion from bookmarks_reportes "
                           "order by reporte_id, objeto_id, orden_seleccion"));
    };
    bd->exec(QStringLiteral("insert into bookmarks_reportes values (1, 777, current_date, 1)"));
    bd->exec(QStringLiteral("insert into bookmarks_reportes values (5, 12, current_date, 2)"));
    const QStringList ajenas = marcas();
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);

    // " Guardar y cerrar" with option 6 prints the new document
    const QString pdf1 = dir.file(QStringLiteral("guardado.pdf"));
    QTimer sondeo1;
    bool visto1 = false;
    // Starts at -1, so a query that never ran is told apart from one that counted 0 rows.
    qint64 propiasDurante = -1;
    bool transaccionDurante = false;
    int id = 0;
    alImprimir(
        sondeo1, pdf1,
        [&](TfImprimirReporte1* d) {
            id = int(d->ID);
            EXPECT_EQ(d->Ventana, QStringLiteral("Inventarios"));
            EXPECT_EQ(d->Documento, QStringLiteral("Inventarios"));
            EXPECT_EQ(d->FolderID,
                      CarpetaReportes(main->c, {QStringLiteral("Inventarios"), QStringLiteral("Formas")}));
            // this print's row, in the transaction the template reads in
            transaccionDurante = main->c.fbUpdateTrans.active();
            fb::Statement q(main->c.fbDatabase, &main->c.fbUpdateTrans);
            q.setSql(QStringLiteral("select count(*) from bookmarks_reportes where objeto_id = :id"));
            q.setParam(QStringLiteral("id"), qint64(d->ID));
            q.exec();
            if (q.next()) propiasDurante = q.field(0).asInt64();
        },
        &visto1);
    enEditor([&] { l->Nuevo(); },
             [&](Tfinv_movimientos* ed) {
                 encabezado(ed, 0, EntradaDiversa, AlmGeneral);
                 // Goes in by key, as the grid does when a key is captured. Each key must give a
                 // line of its own, or the printed text could not show both articles.
                 ed->ClaveCapturada(a.clave);
                 ed->ClaveCapturada(b.clave);
                 ASSERT_EQ(ed->Partidas(), 2) << textos().join(QLatin1Char('\n')).toStdString();
                 ed->GuardarCerrar();
             });
    EXPECT_TRUE(visto1);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(transaccionDurante);
    EXPECT_EQ(propiasDurante, 1);
    // The rows are compared after the dialog has gone: the print's own row must have disappeared
    // and its transaction must be closed, while the two rows of other users remain.
    EXPECT_EQ(marcas(), ajenas);
    EXPECT_FALSE(main->c.fbUpdateTrans.active());
    const QString texto1 = textoPdf(pdf1);
    EXPECT_TRUE(texto1.contains(a.clave)) << texto1.toStdString();
    EXPECT_TRUE(texto1.contains(b.clave));
    // Looks for the first 20 characters only, as a long name may be cut or wrapped in the printed
    // column.
    EXPECT_TRUE(texto1.contains(b.nombre.left(20)));
    EXPECT_TRUE(texto1.contains(bd->valor(
        QStringLiteral("select folio from doctos_in where docto_in_id = :id"), {{"id", qint64(id)}})));

    // the print button on the stored document, while another user has a row for the same document
    bd->exec(QStringLiteral("insert into bookmarks_reportes values (1, :id, current_date, 1)"),
             {{"id", qint64(id)}});
    const QStringList ajenas2 = marcas();
    l->SetDate();
    ASSERT_TRUE(eligeFila(l, id));
    const QString pdf2 = dir.file(QStringLiteral("boton.pdf"));
    QTimer sondeo2;
    bool visto2 = false;
    alImprimir(
        sondeo2, pdf2,
        [&](TfImprimirReporte1* d) {
            // The button asks for the template under other names than the print after a save does:
            // "Formas" and "Movimientos" here, "Inventarios" for both there.
            EXPECT_EQ(d->Ventana, QStringLiteral("Formas"));
            EXPECT_EQ(d->Documento, QStringLiteral("Movimientos"));
            EXPECT_EQ(d->ID, id);
        },
        &visto2);
    enEditor([&] { l->Abrir(); },
             [&](Tfinv_movimientos* ed) {
                 ASSERT_FALSE(ed->enEdicion());
                 ed->bImprimir->click();
                 EXPECT_EQ(ed->ID_Elegido, id); // printed as stored, not stored again
                 ed->close();
             });
    EXPECT_TRUE(visto2);
    EXPECT_EQ(marcas(), ajenas2);
    const QString texto2 = textoPdf(pdf2);
    EXPECT_TRUE(texto2.contains(a.clave)) << texto2.toStdString();
    EXPECT_TRUE(texto2.contains(b.clave));
}

// ---- A user at the keyboard ----

TEST_F(MovimientosTest, AnExitCapturedByKeysAndThroughThePickerIsSaved) {
    Accesos[131] &= ~quint32(Tfinv_movimientos::OpImprimir);
    const Art a = articulo(QStringLiteral("TOR0001"));
    const Art b = articulo(QStringLiteral("TOR0002"));
    const double exisA = existencia(a.id, AlmGeneral);
    const double exisB = existencia(b.id, AlmGeneral);
    // The exit takes 3 of the first article and 1 of the second, so less stock than this would
    // make the save refuse it.
    ASSERT_GE(exisA, 3.0);
    ASSERT_GE(exisB, 1.0);
    // a bar code of the article: the line shows its principal key
    const QString barras = bd->valor(
        QStringLiteral("select first 1 clave_articulo from claves_articulos where articulo_id = :a and "
                       "rol_clave_art_id = 402"),
        {{"a", qint64(a.id)}});
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);
    const qint64 antes = documentos();

    enEditor([&] { l->Nuevo(); },
             [&](Tfinv_movimientos* ed) {
                 ASSERT_TRUE(prueba::esperaActiva(ed));
                 encabezado(ed, 1, ConsumoInterno, AlmGeneral);
                 auto foco = [] { return QApplication::focusWidget(); };
                 // Sends one character at a time to whatever has the focus at that moment. The
                 // first key opens the cell's editor and moves the focus into it, so sending the
                 // whole text to the grid would miss the editor.
                 auto teclea = [&](const QString& t) {
                     for (const QChar ch : t) {
                         prueba::escribe(foco(), QString(ch));
                         prueba::asienta(0);
                     }
                 };
                 // an unknown key first
                 ed->Grid->setFocus();
                 prueba::asienta(0);
                 ASSERT_EQ(foco(), ed->Grid);
                 teclea(QStringLiteral("NOEXISTE9"));
                 prueba::tecla(foco(), Qt::Key_Return);
                 prueba::asienta(0);
                 // An unknown key gives one message and adds no line; the same cell then takes the
                 // next key.
                 EXPECT_EQ(textos(),
                           QStringList{QStringLiteral(
                               "El artículo con clave: 'NOEXISTE9' no existe, favor de verificar")});
                 EXPECT_EQ(ed->Partidas(), 0);
                 // the bar code, then 3 in the quantity cell and Enter to a new line
                 mensajes.clear();
                 teclea(barras.isEmpty() ? a.clave : barras);
                 prueba::tecla(foco(), Qt::Key_Return);
                 prueba::asienta(0);
                 ASSERT_EQ(ed->Partidas(), 1) << textos().join(QLatin1Char('\n')).toStdString();
                 // After a key is found the cursor goes to the quantity, so the "3" that follows
                 // is a quantity and not the start of another key.
                 EXPECT_EQ(ed->Grid->currentIndex().column(), int(Tfinv_movimientos::cCantidad));
                 teclea(QStringLiteral("3"));
                 prueba::tecla(foco(), Qt::Key_Return);
                 prueba::asienta(50);
                 const int fa = filasConArticulo(ed).value(0);
                 // The bar code was typed, but the line holds the principal key, and that is also
                 // what the detail row stores.
                 EXPECT_EQ(ed->mDetalle->text(fa, Tfinv_movimientos::fClave), a.clave);
                 EXPECT_EQ(ed->mDetalle->real(fa, Tfinv_movimientos::fCantidad), 3.0);
                 EXPECT_EQ(ed->Grid->currentIndex().column(), int(Tfinv_movimientos::cClave));
                 EXPECT_EQ(ed->mDetalle->integer(ed->Modelo->tableRow(ed->Grid->currentIndex()),
                                                 Tfinv_movimientos::fID_Articulo),
                           0); // a blank line to go on
                 EXPECT_TRUE(mensajes.isEmpty()) << textos().join(QLatin1Char('\n')).toStdString();

                 // F4: the picker, in place of the hidden window
                 prueba::tecla(foco(), Qt::Key_F4);
                 EXPECT_FALSE(ed->isVisible());
                 EXPECT_TRUE(ed->banderaArt);
                 Tfcat_articulos_lista* picker = farts_trans.data();
                 ASSERT_NE(picker, nullptr);
                 // Waits only when the articles are not there yet; a signal already sent would
                 // never reach a spy created now.
                 if (picker->cargando() || picker->mArt->rowCount() == 0) {
                     QSignalSpy spy(picker, &Tfcat_articulos_lista::cargado);
                     ASSERT_TRUE(spy.wait(60000));
                 }
                 EXPECT_TRUE(ed->isVisible()); // shown again after the load
                 // Hidden by hand, so that showing it again after the picker closes is a step the
                 // test can see.
                 ed->hide();
                 picker->SeleccionaBusqueda(articulos::Busqueda::Clave);
                 prueba::escribe(picker->Busca, b.clave);
                 // Return in the search box takes the article found by its key; closing the picker
                 // then brings the movement window back with one line more.
                 prueba::tecla(picker->Busca, Qt::Key_Return);
                 captura(QStringLiteral("movimientos-picker"), main.get());
                 picker->close();
                 prueba::asienta(0);
                 EXPECT_TRUE(ed->isVisible());
                 ASSERT_EQ(ed->Partidas(), 2);
                 // 3 typed for the first article and 1 for the one that came from the picker.
                 EXPECT_EQ(ed->lbUnidades->text(), QStringLiteral("Unidades: 4"));
                 captura(QStringLiteral("movimientos-ventana"), ed);

                 // Ctrl+G saves and closes

                 prueba::tecla(ed->Grid, Qt::Key_G, QString(), Qt::ControlModifier);
                 EXPECT_TRUE(mensajes.isEmpty()) << textos().join(QLatin1Char('\n')).toStdString();
                 EXPECT_FALSE(ed->isVisible());
             });
    EXPECT_EQ(documentos(), antes + 1);
    const qint64 id = ultimoDocumento();
    EXPECT_EQ(
        bd->filas(QStringLiteral("select clave_articulo, unidades from doctos_in_det where docto_in_id = :id "
                                 "order by docto_in_det_id"),
                  {{"id", id}}),
        (QStringList{a.clave + QStringLiteral("|3.00000"), b.clave + QStringLiteral("|1.00000")}));
    // The stock falls by exactly what the lines say, measured against the stock read before the
    // window opened.
    EXPECT_DOUBLE_EQ(existencia(a.id, AlmGeneral), exisA - 3);
    EXPECT_DOUBLE_EQ(existencia(b.id, AlmGeneral), exisB - 1);
    captura(QStringLiteral("movimientos-lista"), main.get());
}

// Another window taking the focus drops what was typed into a line never stored (and the blank
// line being begun), while a stored line keeps the typed quantity as the grid posts it; a modal
// dialog over the window is the window's own step and drops nothing.
TEST_F(MovimientosTest, LosingTheFocusDropsTheEditOfALineNeverStoredAndPostsAStoredLinesOne) {
    const Art a = articulo(QStringLiteral("TOR0001"));
    const Art b = articulo(QStringLiteral("TOR0002"));
    const int guardadoId = guardado(QLatin1Char('E'), EntradaDiversa, AlmGeneral, {{a, 2}});
    struct Caso {
        const char* nombre;
        bool nuevo;
        bool modal;     // the other window is a modal dialog
        double antes;   // the line's quantity before the typing
        double despues; // once the other window has the focus
        int lineas;     // at the end, after a key typed into a blank line
    };
    // In the first case the 7 is dropped and the line stays at 1; in the second the stored line
    // goes from 2 to 7; under a modal dialog even a new line keeps the 7. The last number counts
    // the lines after a key was typed into a blank line: the key survives only in the modal case.
    const QList<Caso> casos{{"new line", true, false, 1, 1, 1},
                            {"stored line", false, false, 2, 7, 1},
                            {"new line under a modal dialog", true, true, 1, 7, 2}};
    auto foco = [] { return QApplication::focusWidget(); };
    // An open cell editor is a child of the grid's viewport, so the parent of the focus widget
    // tells whether one is open. It gives null when the focus is anywhere else.
    auto editorAbierto = [](Tfinv_movimientos* ed) {
        QWidget* f = QApplication::focusWidget();
        return f && f->parentWidget() == ed->Grid->viewport() ? f : nullptr;
    };
    // another window takes the focus and goes, and the movement window gets it back
    auto otraActiva = [&](Tfinv_movimientos* ed, bool modal) {
        QWidget otra;
        otra.setWindowTitle(QStringLiteral("otra"));
        otra.resize(200, 100);
        // Set before show, because a change of modality has no effect on a window already visible.
        if (modal) otra.setWindowModality(Qt::ApplicationModal);
        otra.show();
        // as a click on it would: a window manager may refuse a program's own activation request
        otra.activateWindow();
        QApplication::setActiveWindow(&otra);
        ASSERT_TRUE(prueba::esperaActiva(&otra));
        prueba::asienta();
        EXPECT_FALSE(ed->isActiveWindow());
        // The other window must go before the movement window is activated: while a modal window
        // is up, it blocks input to the rest of the program.
        otra.hide();
        ed->activateWindow();
        QApplication::setActiveWindow(ed);
        ASSERT_TRUE(prueba::esperaActiva(ed));
        prueba::asienta();
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TfListaMovimientos* l = lista();
        ASSERT_NE(l, nullptr);
        l->SetDate();
        mensajes.clear();
        enEditor(
            [&] {
                if (c.nuevo) {
                    l->Nuevo();
                } else {
                    ASSERT_TRUE(eligeFila(l, guardadoId));
                    l->Abrir();
                }
            },
            [&](Tfinv_movimientos* ed) {
                ASSERT_TRUE(prueba::esperaActiva(ed));
                prueba::asienta(300); // a loaded document goes to its first line after a while
                if (c.nuevo) {
                    encabezado(ed, 0, EntradaDiversa, AlmGeneral);
                    ASSERT_TRUE(ed->AgregaArt(a.id, 1, QString(), QString()));
                } else {
                    ed->bModificar->click();
                    ASSERT_TRUE(ed->enEdicion());
                }
                const QList<int> filas = filasConArticulo(ed);
                ASSERT_EQ(filas.size(), 1);
                const int r = filas[0];
                // A line that was stored has an id above 0 and a new one has none yet; this is the
                // difference the two outcomes rest on.
                EXPECT_EQ(ed->mDetalle->integer(r, Tfinv_movimientos::fID) > 0, !c.nuevo);
                EXPECT_EQ(ed->mDetalle->real(r, Tfinv_movimientos::fCantidad), c.antes);

                // 7 typed into the quantity cell, no Enter
                ed->Grid->setFocus();
                ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(r, Tfinv_movimientos::cCantidad));
                prueba::asienta(0);
                prueba::escribe(foco(), QStringLiteral("7"));
                prueba::asienta(0);
                // Without an open editor there would be no pending text, and the checks after the
                // change of window would hold for the wrong reason.
                ASSERT_NE(editorAbierto(ed), nullptr);
                ASSERT_NO_FATAL_FAILURE(otraActiva(ed, c.modal));
                EXPECT_EQ(editorAbierto(ed), nullptr);
                EXPECT_EQ(ed->mDetalle->real(r, Tfinv_movimientos::fCantidad), c.despues);
                // With a single line the total equals its quantity, so this shows that the total
                // follows the dropped or the posted edit.
                EXPECT_EQ(ed->lbUnidades->text(), QStringLiteral("Unidades: ") + QString::number(c.despues));

                // Enter begins a blank line; a key typed into it and not posted goes with the line
                // (under a modal dialog the grid posts it and the article is added)
                ed->Grid->setFocus();
                ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(r, Tfinv_movimientos::cCantidad));
                prueba::asienta(0);
                prueba::tecla(foco(), Qt::Key_Return);
                prueba::asienta(0);
                ASSERT_EQ(ed->mDetalle->rowCount(), 2);
                // The blank line is taken from the cursor, and it must differ from the first line,
                // or the key below would be typed over the stored article.
                const int blanca = ed->Modelo->tableRow(ed->Grid->currentIndex());
                ASSERT_NE(blanca, r);
                EXPECT_EQ(ed->mDetalle->integer(blanca, Tfinv_movimientos::fID_Articulo), 0);
                ed->Grid->setFocus();
                prueba::asienta(0);
                for (const QChar ch : b.clave) {
                    prueba::escribe(foco(), QString(ch));
                    prueba::asienta(0);
                }
                ASSERT_NE(editorAbierto(ed), nullptr);
                ASSERT_NO_FATAL_FAILURE(otraActiva(ed, c.modal));
                // The blank line was never stored, so it goes together with its key even in the
                // stored document. Under the modal dialog the key is posted, the article is found,
                // and 2 lines remain.
                EXPECT_EQ(ed->mDetalle->rowCount(), c.lineas);
                EXPECT_EQ(ed->Partidas(), c.lineas); // whether the key was looked up
                EXPECT_EQ(ed->mDetalle->real(r, Tfinv_movimientos::fCantidad), c.despues);
                EXPECT_TRUE(mensajes.isEmpty()) << textos().join(QLatin1Char('\n')).toStdString();
            });
    }
}

} // namespace

namespace {

// ---- Moving through the list ----

// "Arriba" and "Abajo" move the list's current row and load that row's document with its lines;
// in edit mode they do nothing.
TEST_F(MovimientosTest, ArribaAndAbajoLoadTheListsNeighbourDocuments) {
    const Art a = articulo(QStringLiteral("TOR0001"));
    const Art b = articulo(QStringLiteral("TOR0002"));
    const Art c = articulo(QStringLiteral("TOR0003"));
    // one, two and three lines: each document tells itself by its line count
    const QList<int> nuevos{guardado(QLatin1Char('E'), EntradaDiversa, AlmGeneral, {{a, 1}}),
                            guardado(QLatin1Char('E'), EntradaDiversa, AlmGeneral, {{a, 1}, {b, 1}}),
                            guardado(QLatin1Char('E'), EntradaDiversa, AlmGeneral, {{a, 1}, {b, 1}, {c, 1}})};
    TfListaMovimientos* l = lista();
    ASSERT_NE(l, nullptr);
    l->SetDate();
    // The order is read from the list itself, so the test does not depend on how the list sorts
    // documents of the same day.
    QList<int> orden;
    for (int p = 0; p < l->Modelo->rowCount(); ++p)
        orden << l->mInventarios->integer(l->Modelo->tableRow(p), TfListaMovimientos::fID);
    // the new documents side by side in the list, the middle one opened
    int medio = -1;
    // Looks for a row whose neighbours on both sides are new documents too. The bounds keep p - 1
    // and p + 1 inside the list, and with three documents at most one row fits; if none does,
    // `medio` stays at -1 and the assertion stops the test.
    for (int p = 1; p + 1 < orden.size(); ++p)
        if (nuevos.contains(orden[p - 1]) && nuevos.contains(orden[p]) && nuevos.contains(orden[p + 1]))
            medio = p;
    ASSERT_GE(medio, 1);
    ASSERT_TRUE(eligeFila(l, orden[medio]));
    struct Paso {
        const char* boton;
        bool editando;
        int desplazamiento; // from the opened row, afterwards
    };
    // The offsets count from the row first opened: down gives +1, up returns to 0, up again gives
    // -1. The last step presses down in edit mode and must stay at -1.
    const QList<Paso> pasos{
        {"Abajo", false, 1}, {"Arriba", false, 0}, {"Arriba", false, -1}, {"Abajo", true, -1}};
    QStringList vistos, esperados;
    enEditor([&] { l->Abrir(); },
             [&](Tfinv_movimientos* ed) {
                 for (const Paso& p : pasos) {
                     // Clicks the edit button only when the mode differs from what the step needs,
                     // since a click on it toggles.
                     if (p.editando != ed->enEdicion()) ed->bModificar->click();
                     (QByteArray(p.boton) == "Abajo" ? ed->bAbajo : ed->bArriba)->click();
                     // The row, the document and its lines go into one text, so a failure shows
                     // the whole walk, including a list row that moved without its document.
                     vistos << QStringLiteral("%1 row %2 document %3 lines %4")
                                   .arg(QString::fromLatin1(p.boton))
                                   .arg(l->Grid->currentIndex().row())
                                   .arg(ed->ID_Elegido)
                                   .arg(ed->Partidas());
                     const int fila = medio + p.desplazamiento;
                     // The expected line count follows from the position in `nuevos`: the document
                     // at index 2 was stored with 3 lines.
                     esperados << QStringLiteral("%1 row %2 document %3 lines %4")
                                      .arg(QString::fromLatin1(p.boton))
                                      .arg(fila)
                                      .arg(orden[fila])
                                      .arg(nuevos.indexOf(orden[fila]) + 1);
                 }
                 if (ed->enEdicion()) ed->bModificar->click();
             });
    EXPECT_EQ(vistos, esperados);
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
}

} // namespace
