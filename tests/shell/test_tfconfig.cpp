// The configuration dialog (module 10) in the main window, on a copy of the ERP double: the
// administrator's main flow, view mode, the folio box's keys, a branch chosen, and a demo company
// prepared by tools/demoajustes.

#include "support/app_prueba.h"
#include "support/main_prueba.h"
#include "support/sql_prueba.h"
#include "support/testenv.h"

#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/permisos.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"
#include "inventory/inv_conteos.h"
#include "inventory/tflistainventarios.h"
#include "shell/tfconfig.h"
#include "shell/tfmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace testenv;

namespace {

// Each test gets its own ERP copy, folders and main window, so what one test stores cannot reach
// another. Message boxes go to a handler instead of the screen, and tests check the texts
// collected in mensajes.
class TfConfigTest : public ::testing::Test {
protected:
    // Before the main window attaches (a tool that updates the schema needs the database to itself).
    virtual void antesDeAbrir() {}
    // The order matters: the environment first, then the hook while the main window has no
    // attachment yet, then the message handler, so that texts raised while the window opens are
    // already collected. The modules are registered before the first navigation because the tests
    // open them by number.
    void SetUp() override {
        main_prueba::preparaEntorno(config, QStringLiteral("ConfigPrueba"));
        antesDeAbrir();
        // A failed ASSERT inside the hook returns from the hook alone. Without this check the
        // set-up would go on and open the main window on a half prepared company.
        if (HasFatalFailure()) return;
        qputenv(VariableDatosPrograma, datos.path().toLocal8Bit());
        // Every message is answered with OK, so the code that raised it goes on at once and no
        // test blocks on a box.
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m;
            return mb::IdOk;
        });
        ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, QStringLiteral("FERREALAMO")));
        registraConfiguracion();
        registraInventarios();
        main->resize(1100, 700);
        main->show();
        prueba::asienta();
    }
    // The main window goes first, while the handler is still installed, so a message raised during
    // its destruction is collected and opens no box. The handler captures this fixture and
    // therefore has to be removed before the fixture ends.
    void TearDown() override {
        main.reset();
        setManejadorMensajes({});
    }

    // Goes to the dialog by its module number and lets pending events run before looking at it.
    // The result is null when nothing opened or when the current window is of another class, so
    // callers assert on it before use.
    TfConfig* abre() {
        main->Navega(10);
        prueba::asienta();
        return qobject_cast<TfConfig*>(main->CurrentForm);
    }
    // Reads through the main window's registry object, as the program does. Tests that must see
    // the stored row itself use their own SQL instead.
    QString lee(const ajustes::Ajuste& a) { return ajustes::Lee(*main->registro, a); }
    // A click on the check box itself, not on the empty rest of its row.
    static void marca(QCheckBox* ck) { QTest::mouseClick(ck, Qt::LeftButton, {}, QPoint(6, ck->height() / 2)); }
    // Matches the whole text, and gives null when the list has no such entry. Several calls below
    // use the result unchecked, so those names must exist in the ERP double.
    static QListWidgetItem* item(QListWidget* l, const QString& texto) {
        const auto r = l->findItems(texto, Qt::MatchExactly);
        return r.isEmpty() ? nullptr : r.first();
    }

    // The folders and the ERP copy are declared before main. Members are destroyed in reverse
    // order, so they outlast the window that uses them.
    TempDir config;
    TempDir datos;
    ErpCopy erp;
    std::unique_ptr<TfMain> main;
    QList<MensajeMostrado> mensajes;
};

// Follows one setting from the box to the registry and back: view mode, editing, saving, reading
// the stored values, opening the dialog again. It ends with module 132, whose opening depends on
// the folio and the scanner price list stored here.
TEST_F(TfConfigTest, AdministratorSetsFolioAndListsThenTheCountModuleOpens) {
    TfConfig* w = abre();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Configuración"));
    EXPECT_EQ(w->Paginas->count(), 5);
    EXPECT_EQ(w->Paginas->currentIndex(), 0);
    // View mode differs by control: the folio box is read only, while the manual cost box is
    // disabled. Both are released by "Modificar" below.
    EXPECT_TRUE(w->eFolio->isReadOnly());
    EXPECT_FALSE(w->ckCostoManual->isEnabled());
    // the list whose id_interno is "L" is ticked when none is
    ASSERT_NE(item(w->lstPrecios, QStringLiteral("Precio de lista")), nullptr);
    EXPECT_EQ(item(w->lstPrecios, QStringLiteral("Precio de lista"))->checkState(), Qt::Checked);
    EXPECT_EQ(w->cbMoneda->currentText(), QStringLiteral("Peso mexicano"));
    EXPECT_EQ(w->seCom->value(), 1);
    EXPECT_EQ(w->ePtAddress->text(), QStringLiteral("A"));

    ASSERT_TRUE(w->bModificar->isEnabled());
    prueba::clic(w->bModificar);
    prueba::asienta();
    EXPECT_TRUE(w->bModificar->isChecked());
    EXPECT_FALSE(w->eFolio->isReadOnly());
    w->eFolio->setFocus();
    prueba::escribe(w->eFolio, QStringLiteral("inv-12"));
    // The box turns letters to capitals and drops the hyphen while typing, so "inv-12" already
    // reads INV12 before any save.
    EXPECT_EQ(w->eFolio->text(), QStringLiteral("INV12"));
    marca(w->ckCostoManual);
    item(w->lstPrecios, QStringLiteral("Mayoreo"))->setCheckState(Qt::Checked);
    w->cbListaColectora->setCurrentIndex(w->cbListaColectora->findText(QStringLiteral("Precio de lista")));
    prueba::clic(w->bGuardar);
    prueba::asienta(120);
    EXPECT_TRUE(mensajes.isEmpty());
    // A closed form may be gone from the list or still be there as a null pointer, and both count
    // as closed.
    EXPECT_TRUE(main->winList().isEmpty() || main->winList().first().isNull()); // closed after saving

    // The stored folio has nine characters: INV takes three, so the number 12 is padded with zeros
    // to six digits, which gives INV000012.
    EXPECT_EQ(lee(ajustes::FolioInventario), QStringLiteral("INV000012"));
    EXPECT_EQ(lee(ajustes::CostoManual), QStringLiteral("S"));
    // Ticked lists go to numbered settings. Mayoreo (12) comes first and Precio de lista (11)
    // second, although the latter was ticked already when the dialog opened, so the numbers do not
    // follow the order of ticking.
    EXPECT_EQ(lee(ajustes::listaprecios.numero(1)), QStringLiteral("12"));
    EXPECT_EQ(lee(ajustes::listaprecios.numero(2)), QStringLiteral("11"));
    EXPECT_EQ(lee(ajustes::PrecioArticulosColectora), QStringLiteral("11"));

    w = abre(); // shows what was stored
    ASSERT_NE(w, nullptr);
    // Loading undoes the padding: INV000012 is shown as INV12, the form the user typed apart from
    // capitals and the hyphen.
    EXPECT_EQ(w->eFolio->text(), QStringLiteral("INV12"));
    EXPECT_TRUE(w->ckCostoManual->isChecked());
    EXPECT_EQ(item(w->lstPrecios, QStringLiteral("Mayoreo"))->checkState(), Qt::Checked);
    EXPECT_EQ(w->cbListaColectora->currentText(), QStringLiteral("Precio de lista"));
    w->close();
    prueba::asienta(120);

    // Module 132 answers with a message instead of a window while the folio or the price list is
    // missing. No message and a list window therefore show that the dialog stored values which the
    // rest of the program accepts.
    main->NavegaMod(main->accion(132));
    prueba::asienta();
    EXPECT_TRUE(mensajes.isEmpty());
    ASSERT_NE(main->CurrentForm, nullptr);
    EXPECT_TRUE(qobject_cast<TfListaInventarios*>(main->CurrentForm));
}

TEST_F(TfConfigTest, WithoutOption2TheDialogOnlyShows) {
    // The value 1 has just the lowest bit set, so the word grants opening the dialog but not
    // editing. It is set before abre, so the dialog already finds it when it opens.
    Accesos[10] = 1;
    TfConfig* w = abre();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->bModificar->isEnabled());
    marca(w->ckSeleccionarPrecio); // editable, but "Guardar y cerrar" only closes
    prueba::clic(w->bGuardar);
    prueba::asienta(120);
    EXPECT_TRUE(mensajes.isEmpty());
    // The box was ticked on screen when "Guardar" was clicked, so an empty setting shows that the
    // button skipped the storing altogether and did not merely find nothing to store.
    EXPECT_EQ(lee(ajustes::SeleccionarPrecio), QString());
    EXPECT_EQ(lee(ajustes::FolioInventario), QString());
}

// One window serves all the cases. Each save is made to stop, at the folio or at the missing price
// list, so the dialog stays open and in edit mode for the next round.
TEST_F(TfConfigTest, FolioBoxKeysAndRefusals) {
    TfConfig* w = abre();
    ASSERT_NE(w, nullptr);
    w->bModificar->click();
    // The fourth member may be left out of a case: it is then an empty text, and the refused cases
    // do not look at it.
    struct Caso {
        QString teclas, mostrado;
        const char* mensaje; // nullptr: stored
        QString guardado;
    };
    // The first case loses its space, dot and slash and becomes ABC12, stored with six digits as
    // ABC000012. Four letters before the number, or a number of zero, can be typed and are refused
    // on saving. Ten digits are cut to nine while typing, and nine need no padding.
    const Caso casos[] = {
        {QStringLiteral("ab c.1/2"), QStringLiteral("ABC12"), nullptr, QStringLiteral("ABC000012")},
        {QStringLiteral("ABCD1"), QStringLiteral("ABCD1"), "Indique un folio correcto"},
        {QStringLiteral("x0"), QStringLiteral("X0"), "Indique un folio correcto"},
        {QStringLiteral("1234567890"), QStringLiteral("123456789"), nullptr, QStringLiteral("123456789")}, // nine at most
    };
    for (const Caso& k : casos) {
        w->eFolio->clear();
        w->eFolio->setFocus();
        prueba::escribe(w->eFolio, k.teclas);
        EXPECT_EQ(w->eFolio->text(), k.mostrado);
        mensajes.clear();
        w->ckUsarSucursales->setChecked(false);
        // no label list: the save stops after the count settings
        for (int i = 0; i < w->lstPrecios->count(); ++i)
            w->lstPrecios->item(i)->setCheckState(Qt::Unchecked);
        // The handler is called directly, not through a mouse click, so the save has run to its
        // end when the next line counts the messages.
        w->bGuardarClick();
        // There is one message in both outcomes: either the folio is refused or the price list is
        // missing. Two would mean that a refused folio did not stop the save.
        ASSERT_EQ(mensajes.size(), 1);
        EXPECT_EQ(mensajes[0].titulo, TituloAviso);
        if (k.mensaje) {
            EXPECT_EQ(mensajes[0].texto, QString::fromUtf8(k.mensaje));
            EXPECT_EQ(w->Paginas->currentIndex(), 0);
        } else {
            // This second refusal belongs to the next page, so reaching it proves that the folio
            // was accepted. What was stored up to here stays stored: the stop does not take the
            // folio back, unlike a bad Excel column, which is found before anything is written.
            EXPECT_EQ(mensajes[0].texto, QStringLiteral("Seleccione una lista de precios"));
            EXPECT_EQ(w->Paginas->currentIndex(), 1);
            EXPECT_EQ(lee(ajustes::FolioInventario), k.guardado);
        }
        EXPECT_TRUE(w->bModificar->isChecked()); // still in edit mode
    }
}

// Saving the dialog stores what was changed in it, as typed, and keeps what others stored while it
// was open: the count folio advanced by counts saved meanwhile, the purchase import's columns.
TEST_F(TfConfigTest, SavingStoresWhatWasChangedAndKeepsWhatOthersStoredMeanwhile) {
    const QString empresa = erp.empresa(QStringLiteral("FERREALAMO"));
    Sql sql(empresa);
    // Reads the row over a separate connection, so the result cannot come from a value that one of
    // the two registry objects holds in memory. The coalesce makes a null value read as empty
    // text.
    auto guardado = [&sql](const ajustes::Ajuste& a) {
        return sql.valor(
            QStringLiteral("select coalesce(valor, '') from kvo_registro where tipo = 'V' and nombre = :n"),
            {{"n", a.nombre}});
    };
    // another desktop on its own attachment
    Conexiones otra;
    otra.fbDatabase.setParams(Conexiones::parametros(empresa, QStringLiteral("SYSDBA"), sysdbaPassword()));
    ASSERT_TRUE(otra.Conectar(otra.fbDatabase).ok);
    AlmacenRegistro registroOtra(otra);
    ServicioConteos conteos(otra, registroOtra, QStringLiteral("ANA"));
    Conteo conteo;
    conteo.almacenId = 161;
    LineaConteo linea;
    // The article's id is looked up by its key, so the test relies on TOR0001 existing in the ERP
    // double and not on a fixed number. With no such key toInt would give 0.
    linea.articuloId =
        sql.valor(QStringLiteral("select articulo_id from claves_articulos where clave_articulo = "
                                 "'TOR0001'"))
            .toInt();
    linea.clave = QStringLiteral("TOR0001");
    linea.cantidad = 1;
    conteo.lineas << linea;

    // One edit in the dialog, and the three values expected in the database once it is saved:
    // folio, key column and price choice.
    struct Caso {
        const char* nombre;
        std::function<void(TfConfig*)> cambia;
        QString folio, columna, seleccionar;
    };
    // Ctrl+A selects the old text so that the typing replaces it. Real key events are used, so the
    // box goes through the same path as with a user.
    auto teclea = [](QLineEdit* e, const QString& texto) {
        e->setFocus();
        prueba::tecla(e, Qt::Key_A, QString(), Qt::ControlModifier);
        prueba::escribe(e, texto);
    };
    // Each round starts at INV000001, column A and N. Two counts saved meanwhile take INV000001
    // and INV000002 and leave INV000003, and the other desktop stores column D. A box left alone
    // must keep those newer values although the dialog still shows INV1, and a box typed in wins:
    // INV000050 in the second case, F in the third.
    const QList<Caso> casos{
        {"a label setting ticked", [](TfConfig* w) { marca(w->ckSeleccionarPrecio); },
         QStringLiteral("INV000003"), QStringLiteral("D"), QStringLiteral("S")},
        {"the folio typed", [&](TfConfig* w) { teclea(w->eFolio, QStringLiteral("inv50")); },
         QStringLiteral("INV000050"), QStringLiteral("D"), QStringLiteral("N")},
        {"the key column typed",
         [&](TfConfig* w) {
             w->Paginas->setCurrentIndex(2);
             teclea(w->eExcelClave, QStringLiteral("f"));
         },
         QStringLiteral("INV000003"), QStringLiteral("F"), QStringLiteral("N")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The counts of the previous round are removed, details first, because the folio goes back
        // to INV000001 below and that number must be free again.
        sql.exec(QStringLiteral("delete from kvo_inventario_fisico_det"));
        sql.exec(QStringLiteral("delete from kvo_inventario_fisico"));
        ajustes::Guarda(*main->registro, ajustes::FolioInventario, QStringLiteral("INV000001"));
        ajustes::Guarda(*main->registro, ajustes::ImpExcelClaveStrC, QStringLiteral("A"));
        ajustes::Guarda(*main->registro, ajustes::SeleccionarPrecio, QStringLiteral("N"));
        mensajes.clear();
        TfConfig* w = abre();
        ASSERT_NE(w, nullptr);
        // Confirms that the dialog loaded the old folio before the others store theirs. If it
        // opened later, it would already show the new values and the case would prove nothing.
        EXPECT_EQ(w->eFolio->text(), QStringLiteral("INV1"));
        prueba::clic(w->bModificar);
        prueba::asienta();
        // meanwhile: two counts saved, and the purchase import keeps its columns
        ASSERT_TRUE(conteos.GuardarInventario(conteo));
        ASSERT_TRUE(conteos.GuardarInventario(conteo));
        // Written through the other desktop's registry object, so the dialog's own side gets no
        // notice of it.
        ajustes::Guarda(registroOtra, ajustes::ImpExcelClaveStrC, QStringLiteral("D"));
        c.cambia(w);
        prueba::clic(w->bGuardar);
        prueba::asienta(120);
        EXPECT_TRUE(mensajes.isEmpty())
            << (mensajes.isEmpty() ? std::string() : mensajes[0].texto.toStdString());
        EXPECT_EQ(guardado(ajustes::FolioInventario), c.folio);
        EXPECT_EQ(guardado(ajustes::ImpExcelClaveStrC), c.columna);
        EXPECT_EQ(guardado(ajustes::SeleccionarPrecio), c.seleccionar);
        // the next count takes the folio stored
        const ResultadoConteo siguiente = conteos.GuardarInventario(conteo);
        EXPECT_TRUE(siguiente) << siguiente.texto.toStdString();
        EXPECT_EQ(siguiente.folio, c.folio);
    }
}

// The emptying is part of choosing the branch, not of saving: both warehouse settings are read
// back before any save, and the dialog is then closed without one.
TEST_F(TfConfigTest, ChoosingABranchEmptiesTheWarehousesAtOnce) {
    ajustes::Guarda(*main->registro, ajustes::UsarSucursales, QStringLiteral("S"));
    ajustes::Guarda(*main->registro, ajustes::almacen, QStringLiteral("161"));
    ajustes::Guarda(*main->registro, ajustes::AlmacenLocalizacion, QStringLiteral("162"));
    TfConfig* w = abre();
    ASSERT_NE(w, nullptr);
    // No branch is selected although the use of branches is on. This start matters for the step
    // below, since a combo box signals a change of index and choosing the entry already current
    // would do nothing.
    EXPECT_EQ(w->cbSucursal->currentIndex(), -1);
    EXPECT_TRUE(w->ckUsarSucursales->isChecked());
    w->bModificar->click();
    w->cbSucursal->setCurrentIndex(w->cbSucursal->findText(QStringLiteral("Matriz")));
    prueba::asienta();
    EXPECT_EQ(lee(ajustes::almacen), QString());
    EXPECT_EQ(lee(ajustes::AlmacenLocalizacion), QString());
    // The box is filled again for the chosen branch but left without a selection, because the old
    // warehouse may not be one of that branch.
    EXPECT_EQ(w->cbAlmacen->count(), 3); // the branch's warehouses
    EXPECT_EQ(w->cbAlmacen->currentIndex(), -1);
    w->close(); // without saving: they stay empty
    prueba::asienta(120);
    EXPECT_EQ(lee(ajustes::almacen), QString());
    EXPECT_TRUE(mensajes.isEmpty());
}

// The Excel column boxes of "Compras" take column letters only: anything else is refused before
// anything is stored, with the focus on the box.
TEST_F(TfConfigTest, ExcelColumnBoxesTakeColumnLettersOnly) {
    // Four refusals and one success run on the same window. A refusal has to stop the save before
    // its first write, which the folio K7 reveals: it is valid, so it would be stored if the save
    // got that far.
    TfConfig* w = abre();
    ASSERT_NE(w, nullptr);
    w->bModificar->click();
    QLineEdit* const cajas[] = {w->eExcelClave, w->eExcelNombre, w->eExcelUnidades, w->eExcelCosto};
    // The member caja is an index into cajas above, so the order of the boxes there and the
    // numbers in the cases must change together.
    struct Caso {
        int caja;
        QString teclas;
        const char* mensaje; // nullptr: stored
    };
    // A digit, a space between letters and an empty box are refused, each with the text of its own
    // box. The accepted case has to stay last: it closes the window, and after that w and the
    // pointers in cajas are no longer valid.
    const Caso casos[] = {
        {0, QStringLiteral("1"), "El nombre de la columna para la clave no es válido"},
        {1, QStringLiteral("A B"), "El nombre de la columna para el nombre no es válido"},
        {2, QString(), "El nombre de la columna para las unidades no es válido"},
        {3, QStringLiteral("1"), "El nombre de la columna para el costo no es válido"},
        {3, QStringLiteral("ab"), nullptr},
    };
    const QPointer<TfConfig> abierta(w);
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.teclas.toStdString());
        ASSERT_TRUE(abierta); // a refusal leaves it open
        // All four boxes get a valid letter first, so the box under test is the one that can cause
        // the refusal.
        for (QLineEdit* e : cajas)
            e->setText(QStringLiteral("C"));
        QLineEdit* caja = cajas[k.caja];
        caja->clear();
        caja->setFocus();
        prueba::escribe(caja, k.teclas);
        w->eFolio->setText(QStringLiteral("K7"));
        // The save starts from the first page, so finding page 2 afterwards shows that the refusal
        // itself went to the page of the wrong box.
        w->Paginas->setCurrentIndex(0);
        mensajes.clear();
        prueba::clic(w->bGuardar);
        prueba::asienta(120);
        if (k.mensaje) {
            ASSERT_EQ(mensajes.size(), 1);
            EXPECT_EQ(mensajes[0].texto, QString::fromUtf8(k.mensaje));
            EXPECT_EQ(mensajes[0].titulo, TituloAviso);
            EXPECT_EQ(mensajes[0].flags, mb::IconInformation);
            EXPECT_EQ(w->Paginas->currentIndex(), 2);
            // The dialog must change the page before it moves the focus, since a box on a hidden
            // page cannot take it.
            EXPECT_EQ(QApplication::focusWidget(), caja);
            EXPECT_TRUE(w->bModificar->isChecked());
            EXPECT_EQ(lee(ajustes::FolioInventario), QString()); // nothing stored
            EXPECT_EQ(lee(ajustes::ImpExcelCostoStrC), QString());
        } else {
            EXPECT_TRUE(mensajes.isEmpty());
            // One letter leaves eight of the nine places for the number, so K7 is stored as
            // K00000007.
            EXPECT_EQ(lee(ajustes::FolioInventario), QStringLiteral("K00000007"));
            EXPECT_EQ(lee(ajustes::ImpExcelClaveStrC), QStringLiteral("C"));
            // Letters are stored as capitals: "ab" becomes AB.
            EXPECT_EQ(lee(ajustes::ImpExcelCostoStrC), QStringLiteral("AB"));
        }
    }
}

// A read at opening fails (here the first setting read, which creates its row): the window opens
// with what it could read, but stores nothing, also after it was hidden and shown again.
TEST_F(TfConfigTest, AfterALoadingErrorTheDialogOnlyShows) {
    Sql sql(erp.empresa(QStringLiteral("FERREALAMO")));
    const QString todos = QStringLiteral("select registro_id, tipo, padre_id, nombre, coalesce(valor, '<null>') "
                                         "from kvo_registro order by registro_id");
    // The snapshot holds the ids, the parents and a mark for null values, so a row added, removed
    // or merely changed from null to empty would show in the comparison at the end.
    const QStringList antes = sql.filas(todos);
    sql.ddl(QStringLiteral("create exception kvo_prueba_falla 'lectura fallida'"));
    // The trigger makes each insert into the registry fail. Reading a setting with no row yet
    // inserts one, so this turns a plain read into an error without touching the lists, which come
    // from other tables.
    sql.ddl(QStringLiteral("create trigger kvo_prueba_falla for kvo_registro before insert as "
                           "begin exception kvo_prueba_falla; end"));
    TfConfig* w = abre();
    // Dropped right after the opening, so that from here on the database would accept a write. If
    // nothing is stored later, it is because the dialog refrains from it.
    sql.ddl(QStringLiteral("drop trigger kvo_prueba_falla"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_TRUE(mensajes[0].texto.startsWith(QStringLiteral("Error: \r"))) << mensajes[0].texto.toStdString();
    EXPECT_TRUE(mensajes[0].texto.contains(QStringLiteral("lectura fallida")));
    EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Error"));
    EXPECT_EQ(mensajes[0].flags, mb::IconError);
    // the lists were read
    EXPECT_NE(item(w->lstPrecios, QStringLiteral("Precio de lista")), nullptr);
    EXPECT_GT(w->cbSerie->count(), 0);
    EXPECT_FALSE(w->bModificar->isEnabled());
    prueba::captura(w, QStringLiteral("configuracion-tras-fallo.png"));
    // Showing the window again could load it a second time, and with the trigger gone that load
    // would succeed. Editing must stay off even so, because the boxes may still hold values from
    // the failed read.
    w->hide();
    prueba::asienta();
    w->show();
    prueba::asienta();
    EXPECT_FALSE(w->bModificar->isEnabled());
    prueba::clic(w->bModificar);
    QPointer<TfConfig> ventana(w);
    prueba::clic(w->bGuardar);
    prueba::asienta(120);
    EXPECT_TRUE(ventana.isNull()); // closed
    // Still the one message from the opening: closing through "Guardar" neither tried to store nor
    // complained.
    EXPECT_EQ(mensajes.size(), 1);
    EXPECT_EQ(sql.filas(todos), antes);
}

// A demo company prepared by tools/demoajustes before the program opens it.
class DemoConfigTest : public TfConfigTest {
protected:
    // Runs the tool on the company before the main window attaches, first with a bad value and
    // then with good ones. The tests of this class therefore open a company whose settings the
    // dialog did not write.
    void antesDeAbrir() override {
        // The variable holds the path of the program, and the tool is looked for in the tools
        // folder next to the program's own folder.
        const QString herramienta = QFileInfo(qEnvironmentVariable("KVO_ALMACEN")).dir().filePath(
            QStringLiteral("../tools/demoajustes"));
        ASSERT_TRUE(QFileInfo::exists(herramienta)) << herramienta.toStdString();
        {
            // The file lives in a block of its own so that it is written out and closed before the
            // tool reads the password from it.
            QFile f(secreto.file(QStringLiteral("pw")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(sysdbaPassword().toUtf8());
        }
        // Runs the tool to its end, within two minutes, and returns the exit code with the error
        // text. The password travels in a file named by the environment, so it does not appear
        // among the arguments.
        auto corre = [&](const QStringList& ajustes) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KVO_FB_PASSWORD_FILE"), secreto.file(QStringLiteral("pw")));
            p.setProcessEnvironment(env);
            p.start(herramienta, QStringList{erp.folder(), QStringLiteral("FERREALAMO"), QStringLiteral("--server"),
                                             QStringLiteral("localhost")} +
                                     ajustes);
            p.waitForFinished(120000);
            return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
        };
        // a value the dialog would refuse is refused, and nothing is stored
        const auto [malo, texto] = corre({QStringLiteral("listaprecios1=12"), QStringLiteral("com=25")});
        EXPECT_EQ(malo, 2);
        EXPECT_TRUE(texto.contains(QStringLiteral("com=25"))) << texto.toStdString();
        Sql sql(erp.empresa(QStringLiteral("FERREALAMO")));
        for (const char* n : {"com", "listaprecios1"})
            EXPECT_EQ(sql.valor(QStringLiteral("select coalesce(valor, '') from kvo_registro where tipo = 'V' and "
                                               "nombre = :n"),
                                {{"n", QString::fromLatin1(n)}}),
                      QString())
                << n;
        const auto [ok, salida] =
            corre({QStringLiteral("Folio Inventario=INV000001"), QStringLiteral("PrecioArticulosColectora=11"),
                   QStringLiteral("listaprecios1=12"), QStringLiteral("com=3"),
                   QStringLiteral("Art s/ registro=S")}); // one the dialog does not show: stored as given
        ASSERT_EQ(ok, 0) << salida.toStdString();
    }
    TempDir secreto;
};

TEST_F(DemoConfigTest, ShowsItsValuesAndKeepsThemWhenSavedUnchanged) {
    Sql sql(erp.empresa(QStringLiteral("FERREALAMO")));
    // The row ids are part of the comparison, so a save that deleted a setting and wrote it again
    // with the same value would be noticed too.
    const QString todos = QStringLiteral("select registro_id, nombre, coalesce(valor, '') from kvo_registro "
                                         "where tipo = 'V' order by registro_id");
    const QStringList antes = sql.filas(todos);
    TfConfig* w = abre();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->eFolio->text(), QStringLiteral("INV1"));
    EXPECT_EQ(w->cbListaColectora->currentText(), QStringLiteral("Precio de lista"));
    EXPECT_EQ(item(w->lstPrecios, QStringLiteral("Mayoreo"))->checkState(), Qt::Checked);
    // Precio de lista is ticked by default when no list is stored. Here the tool stored list 12,
    // so the default must not come on top of it.
    EXPECT_EQ(item(w->lstPrecios, QStringLiteral("Precio de lista"))->checkState(), Qt::Unchecked);
    EXPECT_EQ(w->seCom->value(), 3);
    EXPECT_EQ(lee(ajustes::ArtSinRegistro), QStringLiteral("S"));
    w->bModificar->click();
    w->bGuardarClick();
    prueba::asienta(120);
    EXPECT_TRUE(mensajes.isEmpty());
    // Saving unchanged leaves the padded folio INV000001 as it was although the box shows INV1,
    // and leaves alone the setting that the dialog does not show.
    EXPECT_EQ(sql.filas(todos), antes);
}

// The demo's settings step, as scripts/demo runs it, from a checkout whose path is long: the
// machine-wide folder under the demo's own folder makes the dialog's label defaults longer than a
// setting holds, and the step stores the short label folder it is given instead. Then the plain run
// every later start makes stores nothing.
TEST(DemoAjustes, TheSettingsStepWorksFromALongCheckoutPath) {
    appPrueba();
    ErpCopy erp;
    // a demo folder of more than 150 characters inside the build folder, and a short label folder there too
    const QDir build(QFileInfo(qEnvironmentVariable("KVO_ALMACEN")).dir().filePath(QStringLiteral("..")));
    // The process id in the name keeps two test runs in the same build folder from sharing, or
    // deleting, each other's files.
    const QString raiz =
        build.absoluteFilePath(QStringLiteral("prueba-demo-%1").arg(QCoreApplication::applicationPid()));
    // The added part alone has 55 + 100 + 11 = 166 characters, so the path passes 150 wherever the
    // build folder lies.
    const QString demo = raiz + QStringLiteral("/una-carpeta-de-proyectos-con-un-nombre-bastante-largo/") +
                         QString(100, u'x') + QStringLiteral("/build/demo");
    ASSERT_GT(demo.size(), 150);
    ASSERT_TRUE(QDir().mkpath(demo));
    // Removes the whole tree when the test ends, also when a failed ASSERT returns early.
    struct Borra {
        QString ruta;
        ~Borra() { QDir(ruta).removeRecursively(); }
    } borra{raiz};
    const QString etiquetas = raiz + QStringLiteral("/Etiquetas");
    const QString pw = demo + QStringLiteral("/sysdba.password");
    {
        QFile f(pw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sysdbaPassword().toUtf8());
    }
    const QString scripts = QDir(qEnvironmentVariable("KVO_ERP_DIR")).filePath(QStringLiteral("../scripts"));
    // Both the script and the tool run with this environment. KVO_PROGRAMDATA lies under the long
    // demo folder, which is what makes the label defaults too long to store.
    auto corre = [&](const QString& programa, const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KVO_FB_PASSWORD_FILE"), pw);
        env.insert(QStringLiteral("KVO_PROGRAMDATA"), demo + QStringLiteral("/programdata"));
        p.setProcessEnvironment(env);
        p.start(programa, args);
        p.waitForFinished(180000);
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
    };
    const QString herramienta = build.absoluteFilePath(QStringLiteral("tools/demoajustes"));
    const auto [codigo, salida] =
        corre(scripts + QStringLiteral("/demo-ajustes"),
              {herramienta, erp.folder(), QStringLiteral("localhost"), etiquetas, demo});
    ASSERT_EQ(codigo, 0) << salida.toStdString();
    const QString todos = QStringLiteral("select registro_id, nombre, coalesce(valor, '') from kvo_registro "
                                         "where tipo = 'V' order by registro_id");
    // Keeps each company's rows as the settings step left them. They are what the plain run
    // further down is compared with.
    QMap<QString, QStringList> tras;
    for (const QString& empresa : {QStringLiteral("FERREALAMO"), QStringLiteral("MATERIALESALAMO")}) {
        SCOPED_TRACE(empresa.toStdString());
        Sql sql(erp.empresa(empresa));
        auto guardado = [&sql](const ajustes::Ajuste& a) {
            return sql.valor(
                QStringLiteral("select coalesce(valor, '') from kvo_registro where tipo = 'V' and "
                               "nombre = :n"),
                {{"n", a.nombre}});
        };
        // The label paths must start at the short folder that was handed to the script. A path
        // under the demo folder here would mean that the long default was used.
        EXPECT_EQ(guardado(ajustes::BarTenderText), etiquetas + QStringLiteral("/ARTS_PRECIO.TXT"));
        EXPECT_EQ(guardado(ajustes::CarpetaFormatos), etiquetas + QStringLiteral("/Formatos/"));
        EXPECT_EQ(guardado(ajustes::FolioInventario), QStringLiteral("INV000001"));
        EXPECT_EQ(guardado(ajustes::serie), QStringLiteral("@"));
        tras[empresa] = sql.filas(todos);
    }
    EXPECT_TRUE(QFileInfo(etiquetas + QStringLiteral("/Formatos")).isDir());

    // a later start's plain run: the schema again, no setting stored
    for (const QString& empresa : {QStringLiteral("FERREALAMO"), QStringLiteral("MATERIALESALAMO")}) {
        // Moves the folio on, as counts saved between two starts would. A plain run that stored
        // the settings again would put INV000001 back and be caught.
        Sql(erp.empresa(empresa))
            .exec(QStringLiteral("update kvo_registro set valor = 'INV000007' where tipo = 'V' and nombre = "
                                 "'Folio Inventario'"));
        // The tool is called directly and without any name=value argument, so it has no setting to
        // store.
        const auto [simple, texto] = corre(
            herramienta, {erp.folder(), empresa, QStringLiteral("--server"), QStringLiteral("localhost")});
        ASSERT_EQ(simple, 0) << texto.toStdString();
        QStringList esperadas = tras[empresa];
        // Rows are texts of the form id|name|value. The first two parts are kept and the value is
        // replaced, so the one difference expected is the folio changed just above.
        for (QString& f : esperadas)
            if (f.section(u'|', 1, 1) == QLatin1String("Folio Inventario"))
                f = f.section(u'|', 0, 1) + QStringLiteral("|INV000007");
        EXPECT_EQ(Sql(erp.empresa(empresa)).filas(todos), esperadas) << empresa.toStdString();
    }
}

} // namespace

namespace {

// A warehouse reload that fails while editing (a branch chosen) leaves the dialog showing only:
// "Modificar" released and disabled, and "Guardar" closes without storing the lists shown.
TEST_F(TfConfigTest, AFailedWarehouseReloadWhileEditingLeavesTheDialogShowingOnly) {
    // The use of branches is switched on before the dialog opens, since the test needs the branch
    // box to trigger the reload.
    ajustes::Guarda(*main->registro, ajustes::UsarSucursales, QStringLiteral("S"));
    TfConfig* w = abre();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->bModificar->isEnabled());
    w->bModificar->click();
    ASSERT_TRUE(w->bModificar->isChecked());
    Sql sql(erp.empresa(QStringLiteral("FERREALAMO")));
    // the warehouses of a branch can no longer be read (the trigger that uses the column goes first)
    sql.ddl(QStringLiteral("drop trigger doctos_in_au"));
    // Renaming the column breaks the query for a branch's warehouses after the dialog has loaded
    // without errors, so the failure falls in the middle of editing and not at the opening.
    sql.ddl(QStringLiteral("alter table sucursales_catalogos_det alter column elemento_id to elemento_x"));
    const QString todos = QStringLiteral("select registro_id, tipo, padre_id, nombre, coalesce(valor, '<null>') "
                                         "from kvo_registro order by registro_id");
    mensajes.clear();
    w->cbSucursal->setCurrentIndex(w->cbSucursal->findText(QStringLiteral("Matriz")));
    prueba::asienta();
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_TRUE(mensajes[0].texto.startsWith(QStringLiteral("Error al cargar los almacenes: "))) << mensajes[0].texto.toStdString();
    EXPECT_FALSE(w->bModificar->isChecked());
    EXPECT_FALSE(w->bModificar->isEnabled());
    EXPECT_FALSE(w->cbAlmacen->isEnabled());
    // Taken after the failed reload and not before, because choosing a branch already empties the
    // warehouse settings. The comparison then covers what "Guardar" does and nothing else.
    const QStringList antes = sql.filas(todos);
    QPointer<TfConfig> ventana(w);
    prueba::clic(w->bGuardar);
    prueba::asienta(120);
    EXPECT_TRUE(ventana.isNull()); // closed
    EXPECT_EQ(mensajes.size(), 1);
    EXPECT_EQ(sql.filas(todos), antes);
}

} // namespace
