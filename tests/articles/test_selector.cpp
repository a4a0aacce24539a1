// The article picker (module 9) in the main window, on a copy of the ERP double's company
// FERREALAMO: load, search, the callback, the status filter, purchases mode, reopening, failures.

#include "support/app_prueba.h"
#include "support/main_prueba.h"
#include "support/testenv.h"

#include "articles/cat_articulos_lista.h"
#include "articles/col_articulos.h"
#include "base/actualizacion.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/permisos.h"
#include "comun/mensajes.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"
#include "shell/tfmain.h"

#include <QComboBox>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <set>

using namespace testenv;
using namespace articulos;

namespace {

// The four arguments of one AddArt call, in their order. The defaulted comparison lets a test
// check a whole call, or a list of calls, in one expectation.
struct Agregado {
    int id;
    double cantidad;
    QString clave;
    QString fecha;
    bool operator==(const Agregado&) const = default;
};

// GoogleTest finds this by the argument's type and uses it in failure messages, which would
// otherwise show the raw bytes of the struct.
void PrintTo(const Agregado& a, std::ostream* os) {
    *os << "(" << a.id << ", " << a.cantidad << ", \"" << a.clave.toStdString() << "\", \""
        << a.fecha.toStdString() << "\")";
}

// Each test gets its own settings folder, copy of the company and main window. Tests store
// settings and rows first, open the picker with abre, then act on its widgets and compare with
// counts read through ejecuta.
class SelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_prueba::preparaEntorno(config, QStringLiteral("SelectorPrueba"));
        // The handler is set before the main window opens, so a message shown during the opening
        // is recorded and answered with OK instead of waiting for a user.
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m;
            return mb::IdOk;
        });
        // A fatal failure inside the helper just returns from the helper; the macro carries it up
        // so that the lines below do not use a null main.
        ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, QStringLiteral("FERREALAMO")));
        registraSelectorArticulos();
        // A fixed size gives the paging and painting tests a grid with known room for several rows
        // and columns.
        main->resize(1200, 700);
        main->show();
    }
    // The window goes first, while messages it may show on closing still reach the handler. The
    // handler captures this fixture, so it must not stay set after the test.
    void TearDown() override {
        main.reset();
        setManejadorMensajes({});
    }

    void guarda(const ajustes::Ajuste& a, const QString& v) { ajustes::Guarda(*main->registro, a, v); }

    // Opens module 9 and waits for the load that follows; `antes` runs right after the opening,
    // as a caller sets its fields.
    Tfcat_articulos_lista* abre(const std::function<void(Tfcat_articulos_lista*)>& antes = {}) {
        // Navega must return before the load ends, because the spy is created after it. That gap
        // is also what lets antes set fields such as Compras or NomCol in time for the load to use
        // them.
        main->Navega(9);
        Tfcat_articulos_lista* w = farts_trans.data();
        if (!w) return nullptr;
        QSignalSpy spy(w, &Tfcat_articulos_lista::cargado);
        if (antes) antes(w);
        // A load that does not report within 60 seconds gives nullptr, the same answer as a picker
        // that did not open, so callers check the result before using it.
        if (!spy.wait(60000)) return nullptr;
        return w;
    }

    // A committed statement on the company database, in a transaction of its own.
    qint64 ejecuta(const QString& sql, const std::vector<std::pair<QString, fb::ParamValue>>& params = {}) {
        // The transaction is separate from the window's own, and its commit makes the change
        // visible to loads that start later. The answer is the first column of the first row, or 0
        // without rows, which serves both COUNT and RETURNING.
        fb::Transaction tr(main->c.fbDatabase);
        fb::Statement q(main->c.fbDatabase, &tr);
        q.setSql(sql);
        for (const auto& [n, v] : params)
            q.setParam(n, v);
        q.exec();
        qint64 r = 0;
        if (q.next()) r = q.field(0).asInt64();
        // The statement is closed while its transaction is still active, before the commit.
        q.close();
        tr.commit();
        return r;
    }

    // A new article with its keys (principal first), answering its id.
    int nuevoArticulo(const QString& nombre, const QStringList& claves,
                      const QString& estatus = QStringLiteral("A")) {
        // The insert passes -1 and the real id comes back through RETURNING; the keys below need
        // it to point to the article.
        const int id = int(
            ejecuta(QStringLiteral("INSERT INTO ARTICULOS (ARTICULO_ID, NOMBRE, ESTATUS, LINEA_ARTICULO_ID) "
                                   "VALUES (-1, :n, :e, 311) RETURNING ARTICULO_ID"),
                    {{QStringLiteral("n"), nombre}, {QStringLiteral("e"), estatus}}));
        // The first key gets role 401 and the rest 402. For QQA and QX-100 that makes QQA the
        // principal one; an empty list leaves the article without keys.
        for (qsizetype i = 0; i < claves.size(); ++i)
            ejecuta(QStringLiteral(
                        "INSERT INTO CLAVES_ARTICULOS (CLAVE_ARTICULO_ID, CLAVE_ARTICULO, ARTICULO_ID, "
                        "ROL_CLAVE_ART_ID) VALUES (-1, :c, :a, :r)"),
                    {{QStringLiteral("c"), claves[i]},
                     {QStringLiteral("a"), qint64(id)},
                     {QStringLiteral("r"), qint64(i == 0 ? 401 : 402)}});
        return id;
    }

    // Collects the rows that pass the current filter. A set drops the order, so this suits checks
    // on which articles are listed, not on their sequence.
    static std::set<int> ids(Tfcat_articulos_lista* w) {
        std::set<int> r;
        for (int p = 0; p < w->mArt->visibleCount(); ++p)
            r.insert(w->mArt->integer(w->mArt->visibleRow(p), fARTICULO_ID));
        return r;
    }
    // Makes the article the current row of the grid.
    static bool elige(Tfcat_articulos_lista* w, int id) {
        // The position in the grid differs from the row in mArt once the list is sorted or
        // filtered, so tableRow translates it before the id is compared. An article that is
        // filtered out gives false.
        for (int p = 0; p < w->Modelo->rowCount(); ++p)
            if (w->mArt->integer(w->Modelo->tableRow(p), fARTICULO_ID) == id) {
                w->Grid->setCurrentIndex(w->Modelo->index(p, 0));
                return true;
            }
        return false;
    }
    // Reads the text the grid displays, which for the key column differs from the joined keys in
    // mArt. A missing article gives a marker text, so it cannot be mistaken for an empty cell.
    static QString celda(Tfcat_articulos_lista* w, int id, int columna) {
        for (int p = 0; p < w->Modelo->rowCount(); ++p)
            if (w->mArt->integer(w->Modelo->tableRow(p), fARTICULO_ID) == id)
                return w->Modelo->index(p, columna).data().toString();
        return QStringLiteral("<no está>");
    }
    // The picker hands each chosen article to AddArt, and here the call is kept for the checks.
    // The lambda holds this fixture, so the picker must be gone before it; TearDown sees to that.
    void recoge(Tfcat_articulos_lista* w) {
        w->AddArt = [this](int id, double cant, const QString& clave, const QString& fecha) {
            agregados.push_back({id, cant, clave, fecha});
            return true;
        };
    }

    TempDir config;
    ErpCopy erp;
    // Members are destroyed in reverse order, so even without TearDown the window would go before
    // the database copy and the settings folder it uses.
    std::unique_ptr<TfMain> main;
    QList<MensajeMostrado> mensajes;
    std::vector<Agregado> agregados;
};

TEST_F(SelectorTest, LoadsTheWholeCatalogueWithEveryKeyAndSearchesByName) {
    // With this setting at S the load brings the alternate keys too; without it just the principal
    // key comes.
    guarda(ajustes::BuscarClavesAlternas, QStringLiteral("S"));
    const int id = nuevoArticulo(QStringLiteral("Tornillo QX especial"),
                                 {QStringLiteral("QQA"), QStringLiteral("QX-100")});
    Tfcat_articulos_lista* w = abre([&](Tfcat_articulos_lista* p) { recoge(p); });
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(mensajes.isEmpty());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Lista de Artículos"));
    EXPECT_EQ(main->Modulo->text(), QStringLiteral("Lista de Artículos"));
    // The count has no condition on the status, so suspended and dropped articles must be loaded
    // as well.
    EXPECT_EQ(w->mArt->rowCount(), ejecuta(QStringLiteral("SELECT COUNT(*) FROM ARTICULOS")));
    EXPECT_FALSE(w->pAviso->isVisible());
    // every key of the article, joined
    const int r = w->mArt->find(fARTICULO_ID, id);
    ASSERT_GE(r, 0);
    // The keys are joined with ^ in an order this test does not rely on, so they are sorted before
    // comparing.
    QStringList claves = w->mArt->text(r, fCLAVE_ARTICULO).split(QLatin1Char('^'));
    claves.sort();
    EXPECT_EQ(claves, (QStringList{QStringLiteral("QQA"), QStringLiteral("QX-100")}));
    // the name search by default, typed as a user types
    EXPECT_EQ(w->busqueda(), Busqueda::Nombre);
    EXPECT_TRUE(w->rbNombre->isChecked());
    // The typed text is turned to upper case and split at the space, giving TORN and 1/2. An
    // article must contain both words in its name, as the two conditions of the count below say.
    prueba::escribe(w->Busca, QStringLiteral("torn 1/2"));
    EXPECT_EQ(w->Busca->text(), QStringLiteral("TORN 1/2"));
    EXPECT_EQ(w->ListaP(), (QStringList{QStringLiteral("TORN"), QStringLiteral("1/2")}));
    const std::set<int> vistos = ids(w);
    EXPECT_EQ(
        int(vistos.size()),
        ejecuta(QStringLiteral(
            "SELECT COUNT(*) FROM ARTICULOS WHERE UPPER(NOMBRE) LIKE '%TORN%' AND NOMBRE LIKE '%1/2%'")));
    // Two zeros would also satisfy the comparison above, so at least one match is required.
    EXPECT_GT(vistos.size(), 0u);
    // a name search hands back an empty key, even when the words are in a key too
    w->Busca->setText(QStringLiteral("qx"));
    ASSERT_EQ(ids(w), (std::set<int>{id}));
    // Enter in the search box adds the current row with quantity 1 and no date.
    prueba::tecla(w->Busca, Qt::Key_Return);
    ASSERT_EQ(agregados.size(), 1u);
    EXPECT_EQ(agregados[0], (Agregado{id, 1, QString(), QString()}));
}

TEST_F(SelectorTest, KeySearchShowsAndHandsBackTheMatchedKey) {
    guarda(ajustes::BuscarClavesAlternas, QStringLiteral("S"));
    const int id = nuevoArticulo(QStringLiteral("Artículo de prueba"),
                                 {QStringLiteral("QQA"), QStringLiteral("QX-100")});
    // This article has the searched text in its name but owns no key, so it shows whether a key
    // search looks at names.
    const int sinClave = nuevoArticulo(QStringLiteral("QX-100 sin clave"), {});
    Tfcat_articulos_lista* w = abre([&](Tfcat_articulos_lista* p) { recoge(p); });
    ASSERT_NE(w, nullptr);
    prueba::clic(w->rbClave);
    EXPECT_EQ(w->busqueda(), Busqueda::Clave);
    // Changing the search column also changes the order of the list, through the index of that
    // column.
    EXPECT_EQ(w->mArt->indexName(), QStringLiteral("iClave"));
    // without words the key cell shows the first of the joined keys
    const QString juntas = w->mArt->text(w->mArt->find(fARTICULO_ID, id), fCLAVE_ARTICULO);
    // With a single key the first part and the whole text would be equal, and the next check would
    // show nothing.
    ASSERT_TRUE(juntas.contains(u'^'));
    EXPECT_EQ(celda(w, id, 0), juntas.section(u'^', 0, 0));
    // An empty text and not the marker of celda: the keyless article is listed while no words are
    // typed.
    EXPECT_EQ(celda(w, sinClave, 0), QString());

    // Both words, QX and 100, are found in the one key QX-100, so the cell changes from the first
    // joined key to the one that matched.
    prueba::escribe(w->Busca, QStringLiteral("qx 100"));
    EXPECT_EQ(ids(w), (std::set<int>{id})); // the keyless article never passes a key search
    EXPECT_EQ(celda(w, id, 0), QStringLiteral("QX-100"));
    ASSERT_TRUE(elige(w, id));
    prueba::clic(w->bAgregar);
    // words spread over two keys do not match
    w->Busca->setText(QStringLiteral("QQA QX"));
    EXPECT_TRUE(ids(w).empty());
    w->Busca->setText(QStringLiteral("QQA"));
    ASSERT_TRUE(elige(w, id));
    prueba::tecla(w->Grid, Qt::Key_Return);
    // Both ways of adding, the button and Enter in the grid, hand back the key found by the search
    // current at that moment: QX-100 first, then QQA.
    EXPECT_EQ(agregados, (std::vector<Agregado>{{id, 1, QStringLiteral("QX-100"), QString()},
                                                {id, 1, QStringLiteral("QQA"), QString()}}));
    // "&Agregar" without rows does nothing
    w->Busca->setText(QStringLiteral("NADA QUE SE LLAME ASI"));
    prueba::clic(w->bAgregar);
    // The count stays at the two earlier calls, as an empty list has no current article to add.
    EXPECT_EQ(agregados.size(), 2u);
}

TEST_F(SelectorTest, PrincipalKeyOnlyWithoutTheSetting) {
    // the principal key stored after the others and last by its text: only the role brings it first
    const int id = nuevoArticulo(QStringLiteral("Artículo de prueba"), {});
    // The rows are inserted one by one in this order and the loop gives each its own role, which
    // nuevoArticulo could not do since it makes the first key the principal one.
    const std::pair<const char*, qint64> claves[] = {{"AAA-1", 402}, {"MMM-2", 402}, {"ZZZ-P", 401}};
    for (const auto& [clave, rol] : claves)
        ejecuta(QStringLiteral("INSERT INTO CLAVES_ARTICULOS (CLAVE_ARTICULO_ID, CLAVE_ARTICULO, ARTICULO_ID, "
                               "ROL_CLAVE_ART_ID) VALUES (-1, :c, :a, :r)"),
                {{QStringLiteral("c"), QString::fromLatin1(clave)},
                 {QStringLiteral("a"), qint64(id)},
                 {QStringLiteral("r"), rol}});
    Tfcat_articulos_lista* w = abre();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->mArt->text(w->mArt->find(fARTICULO_ID, id), fCLAVE_ARTICULO), QStringLiteral("ZZZ-P"));
}

TEST_F(SelectorTest, EachStatusFilterAndItsStoredIndex) {
    Tfcat_articulos_lista* w = abre();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(main->vFiltro->isVisible());
    EXPECT_EQ(main->vFiltro->count(), 6);
    EXPECT_EQ(main->vFiltro->currentIndex(), 0);
    // Entry i stands for letter i - 1: entry 1 filters by A and entry 5 by B. Entry 0 has no
    // letter because it filters nothing.
    const QString letras = QStringLiteral("ACVSB");
    for (int i = 1; i <= 5; ++i) {
        main->vFiltro->setCurrentIndex(i);
        const qint64 n = ejecuta(QStringLiteral("SELECT COUNT(*) FROM ARTICULOS WHERE ESTATUS = :e"),
                                 {{QStringLiteral("e"), QString(letras[i - 1])}});
        // A status without articles would let an empty list pass for a working filter.
        EXPECT_GT(n, 0) << i;
        EXPECT_EQ(w->Modelo->rowCount(), n) << i;
        for (int p = 0; p < w->mArt->visibleCount(); ++p)
            ASSERT_EQ(w->mArt->text(w->mArt->visibleRow(p), fESTATUS), QString(letras[i - 1]));
        // The index is stored at the moment of the change, under the user's name. The default of
        // -1 tells a value that was not stored from a stored 0.
        EXPECT_EQ(LeeConfig(QStringLiteral("Lista de Artículos"), QStringLiteral("SYSDBA_filtro"), -1), i);
    }
    // the status column shows the status' text
    main->vFiltro->setCurrentIndex(5);
    EXPECT_EQ(w->Modelo->index(0, 4).data().toString(), QStringLiteral("BAJA"));
    main->vFiltro->setCurrentIndex(4); // too wide for its 60 pixels: whole on hover
    EXPECT_EQ(w->Modelo->index(0, 4).data(Qt::ToolTipRole).toString(),
              QStringLiteral("SUSP. COMPRAS Y VENTAS"));
    main->vFiltro->setCurrentIndex(0);
    EXPECT_EQ(w->mArt->visibleCount(), w->mArt->rowCount());

    // a new picker starts at "Todos" again
    main->vFiltro->setCurrentIndex(5);
    w->close();
    // Closing finishes through the event loop, so it needs time to run before the pointer is
    // expected to be null.
    QTest::qWait(100);
    ASSERT_TRUE(farts_trans.isNull());
    Tfcat_articulos_lista* otra = abre();
    ASSERT_NE(otra, nullptr);
    // The stored index is 5 at this point, so the box showing 0 proves that the new picker does
    // not take it over.
    EXPECT_EQ(main->vFiltro->currentIndex(), 0);
    EXPECT_EQ(otra->mArt->visibleCount(), otra->mArt->rowCount());
}

// Another module opened over the filtered picker and closed: the box shows the picker's own entry,
// and choosing "Todos" there lists every article again.
TEST_F(SelectorTest, TheFilterBoxShowsThePickersOwnEntryAfterAnotherModuleCloses) {
    registraColectora();
    guarda(ajustes::PrecioArticulosUnitech, QStringLiteral("11"));
    Tfcat_articulos_lista* w = abre();
    ASSERT_NE(w, nullptr);
    main->vFiltro->setCurrentIndex(1); // "Solo activos"
    const qint64 activos = ejecuta(QStringLiteral("SELECT COUNT(*) FROM ARTICULOS WHERE ESTATUS = 'A'"));
    ASSERT_EQ(w->Modelo->rowCount(), activos);
    ASSERT_LT(w->mArt->visibleCount(), w->mArt->rowCount());

    main->NavegaMod(main->accion(128));
    prueba::asienta();
    // The other module must really have taken the front, otherwise the close button below would
    // act on the picker.
    ASSERT_NE(main->CurrentForm, w);
    ASSERT_TRUE(main->bClose->isVisible());
    prueba::clic(main->bClose);
    prueba::asienta(120);
    // Closing the module brings back the same picker object, with its rows and filter, and not a
    // new one.
    ASSERT_EQ(main->CurrentForm, w);
    EXPECT_TRUE(mensajes.isEmpty());
    EXPECT_EQ(main->vFiltro->currentText(), QStringLiteral("Solo activos"));
    EXPECT_EQ(w->Modelo->rowCount(), activos); // the list still follows that entry

    // The entry is looked up by its text, since the point is that the box again holds the picker's
    // entries.
    main->vFiltro->setCurrentIndex(main->vFiltro->findText(QStringLiteral("Todos")));
    prueba::asienta();
    EXPECT_EQ(w->mArt->visibleCount(), w->mArt->rowCount());
    EXPECT_EQ(LeeConfig(QStringLiteral("Lista de Artículos"), QStringLiteral("SYSDBA_filtro"), -1), 0);
}

TEST_F(SelectorTest, PurchasesModeListsTheSuppliersArticlesInUpperCase) {
    guarda(ajustes::BuscarClavesAlternas, QStringLiteral("S"));
    const qint64 precios =
        ejecuta(QStringLiteral("SELECT COUNT(*) FROM PRECIOS_COMPRA WHERE PROVEEDOR_ID = 831"));
    // The later count is compared with this number plus one, so the supplier must have articles of
    // its own for the check to cover them.
    ASSERT_GT(precios, 0);
    // a lower-case key of an article the supplier sells
    const int id = nuevoArticulo(QStringLiteral("Juego de prueba"),
                                 {QStringLiteral("QQB"), QStringLiteral("kit-prueba")});
    // This price row ties the new article to supplier 831. It adds one row to the list, hence
    // precios + 1 below.
    ejecuta(
        QStringLiteral(
            "INSERT INTO PRECIOS_COMPRA (PRECIO_COMPRA_ID, ARTICULO_ID, PROVEEDOR_ID) VALUES (-1, :a, 831)"),
        {{QStringLiteral("a"), qint64(id)}});
    Tfcat_articulos_lista* w = abre([](Tfcat_articulos_lista* p) {
        p->Compras = true;
        p->Cve_Prov = QStringLiteral("831");
    });
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(mensajes.isEmpty());
    EXPECT_EQ(w->mArt->rowCount(), precios + 1);
    // The keys were stored as QQB and kit-prueba; in purchases mode the second must come back as
    // KIT-PRUEBA.
    QStringList claves = w->mArt->text(w->mArt->find(fARTICULO_ID, id), fCLAVE_ARTICULO).split(u'^');
    claves.sort();
    EXPECT_EQ(claves, (QStringList{QStringLiteral("KIT-PRUEBA"), QStringLiteral("QQB")}));
    // the supplier changes while the picker is open: the editor presses the refresh button
    w->Cve_Prov = QStringLiteral("832");
    // The spy has to exist before the click, because the load may finish inside click().
    QSignalSpy spy(w, &Tfcat_articulos_lista::cargado);
    w->Button1->click();
    // If the signal has already come, waiting would look for a second one and time out. The count
    // is therefore tried first.
    ASSERT_TRUE(spy.count() == 1 || spy.wait(60000));
    EXPECT_EQ(w->mArt->rowCount(),
              ejecuta(QStringLiteral("SELECT COUNT(*) FROM PRECIOS_COMPRA WHERE PROVEEDOR_ID = 832")));
}

TEST_F(SelectorTest, PurchasesModeWithoutPricesHandsTheEditorBack) {
    ASSERT_EQ(ejecuta(QStringLiteral("SELECT COUNT(*) FROM PRECIOS_COMPRA WHERE PROVEEDOR_ID = 837")), 0);
    TMForm editor;
    editor.setWindowTitle(QStringLiteral("Compra"));
    // The editor lives on the stack, so closing it must not make Qt delete it.
    editor.setAttribute(Qt::WA_DeleteOnClose, false);
    int devuelto = 0;
    bool visibleAlDevolver = false;
    // The fields are set as an editor in purchases mode would set them, with the editor hidden.
    // Supplier 837 has no prices, so the load ends in a message and the picker closes itself.
    Tfcat_articulos_lista* w = abre([&](Tfcat_articulos_lista* p) {
        p->Forma = &editor;
        p->Compras = true;
        p->Cve_Prov = QStringLiteral("837");
        p->SinPrecios = [&] {
            // Visibility is noted inside the callback, because the order matters: the editor must
            // be shown again before SinPrecios is called, not just at the end.
            ++devuelto;
            visibleAlDevolver = editor.isVisible();
        };
        editor.hide();
    });
    // w serves just to tell that the load reported. The picker has closed itself by now, so the
    // pointer must not be used to reach it.
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_EQ(mensajes[0].texto, QStringLiteral("El proveedor no tiene registrado ningún precio de compra"));
    EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Aviso del sistema"));
    EXPECT_EQ(mensajes[0].flags, mb::IconInformation);
    EXPECT_EQ(devuelto, 1);
    EXPECT_TRUE(visibleAlDevolver);
    EXPECT_TRUE(farts_trans.isNull());
    QTest::qWait(100);
    // The list of open windows must lose the picker's entry as well. The entry is made of the
    // class name and the window title.
    EXPECT_FALSE(main->openWin().contains(QStringLiteral("Tfcat_articulos_listaLista de Artículos")));
}

TEST_F(SelectorTest, TheEditorIsShownAfterTheLoadAndOnCloseAndASecondOpeningDoesNotReload) {
    TMForm editor;
    editor.setWindowTitle(QStringLiteral("Inventario Físico"));
    QStringList lineas;
    // The start values are the opposite of what is expected below, so a step that does not run
    // shows up as a failure.
    bool ocultoDuranteCarga = false, visibleTrasCarga = false, visibleTrasReabrir = true,
         visibleAlCerrar = false;
    int filasAntes = 0, filasTrasReabrir = -1, filasTrasRefrescar = -1;
    // ShowModal blocks until Termina is called, so the whole scene is queued here and runs inside
    // its event loop.
    QTimer::singleShot(0, [&] {
        // the editor's way of opening the picker
        editor.hide();
        main->Navega(9);
        Tfcat_articulos_lista* w = farts_trans.data();
        if (!w) {
            // Without ending the editor ShowModal would not return. The 0 makes the check on its
            // result fail, since success ends with 1.
            editor.Termina(0);
            return;
        }
        w->Forma = &editor;
        w->AddArt = [&](int id, double, const QString&, const QString&) {
            lineas << QString::number(id);
            return true;
        };
        // Checked before the event loop runs again, while the load is still to come. The load then
        // shows the editor at its end.
        ocultoDuranteCarga = !editor.isVisible();
        QSignalSpy spy(w, &Tfcat_articulos_lista::cargado);
        if (!spy.wait(60000)) {
            editor.Termina(0);
            return;
        }
        visibleTrasCarga = editor.isVisible();
        filasAntes = w->mArt->rowCount();
        // The new article is the witness: a reopening that reads the catalogue again would show
        // one row more.
        nuevoArticulo(QStringLiteral("Llegó después"), {QStringLiteral("QQC")});
        // back to the picker: no reload
        editor.hide();
        main->Navega(9);
        EXPECT_EQ(farts_trans.data(), w);
        // A reload started by mistake would come through the event loop, so it gets time to happen
        // before the rows are counted.
        QTest::qWait(300);
        filasTrasReabrir = w->mArt->rowCount();
        // With no load there is nothing to show the editor again, so it stays hidden behind the
        // picker.
        visibleTrasReabrir = editor.isVisible();
        w->Busca->setText(QStringLiteral("TORNILLO"));
        // The button adds the current first match. Down then moves to the next row and Enter adds
        // that one, so the two ids must differ.
        prueba::clic(w->bAgregar);
        prueba::tecla(w->Busca, Qt::Key_Down);
        prueba::tecla(w->Busca, Qt::Key_Return);
        // the refresh button reads the catalogue again
        editor.hide();
        w->Button1->click(); // loads before it returns
        filasTrasRefrescar = w->mArt->rowCount();
        // The refresh has shown the editor again, so it is hidden once more to make sure that the
        // close is what brings it back.
        editor.hide();
        w->close();
        visibleAlCerrar = editor.isVisible();
        editor.Termina(1);
    });
    EXPECT_EQ(editor.ShowModal(), 1);
    EXPECT_TRUE(ocultoDuranteCarga);
    EXPECT_TRUE(visibleTrasCarga);
    EXPECT_FALSE(visibleTrasReabrir);
    EXPECT_GT(filasAntes, 1000);
    EXPECT_EQ(filasTrasReabrir, filasAntes);
    // The refresh brings in the article inserted after the first load, which the reopening did not
    // show.
    EXPECT_EQ(filasTrasRefrescar, filasAntes + 1);
    EXPECT_TRUE(visibleAlCerrar);
    ASSERT_EQ(lineas.size(), 2);
    EXPECT_NE(lineas[0], lineas[1]);
    EXPECT_TRUE(farts_trans.isNull());
}

// Runs `f` when the watched object receives a close event, before the object handles it.
class AlCerrar : public QObject {
public:
    // The function is kept by value, but what it captures by reference must live as long as the
    // filter is installed.
    explicit AlCerrar(std::function<void()> f) : m_f(std::move(f)) {}
    // Returning false passes the event on, so the watched object still handles its close as usual.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close) m_f();
        return false;
    }

private:
    std::function<void()> m_f;
};

// The picker's load lets events run (before the rows come and, on a long load, between them to show
// the count): a close of the program arriving then waits for the load, and the picker is destroyed
// only after it ended.
TEST_F(SelectorTest, ClosingTheProgramWhileThePickerLoadsWaitsForTheLoad) {
    // The progress times belong to the class and not to one picker, so the destructor puts the
    // defaults back even when an assertion leaves the test early. With 0 and 0 the load lets
    // events run after each batch.
    struct Progreso {
        Progreso() { Tfcat_articulos_lista::setProgreso(0, 0); } // the count after every batch
        ~Progreso() {
            Tfcat_articulos_lista::setProgreso(Tfcat_articulos_lista::ProgresoPrimeroMs,
                                               Tfcat_articulos_lista::ProgresoCadaMs);
        }
    } progreso;
    struct Caso {
        const char* cuando;
        bool entreRenglones; // else as the load begins
    };
    for (const Caso& k : {Caso{"as the load begins", false}, Caso{"between rows", true}}) {
        SCOPED_TRACE(k.cuando);
        // The first case ends by destroying the main window, so the second has to open a new one.
        if (!main) {
            ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, QStringLiteral("FERREALAMO")));
            main->show();
        }
        // The close destroys the picker during this test. QPointer turns null then, which the
        // lambdas and the final checks use.
        QPointer<Tfcat_articulos_lista> w = abre();
        ASSERT_TRUE(w);
        const int total = w->mArt->rowCount();
        ASSERT_GT(total, 100);
        bool cargo = false, destruidoEnCarga = false, cargandoAlCerrar = false;
        QString avisoAlCerrar; // "por favor espere" before the rows, then the count read
        bool visto = false;
        // Connected after the first load ended, so cargo reports just the refresh started below.
        QObject::connect(w, &Tfcat_articulos_lista::cargado, [&] { cargo = true; });
        // If destruction comes before the signal, cargo is still false and the flag becomes true.
        QObject::connect(w, &QObject::destroyed, [&] { destruidoEnCarga = !cargo; });
        // Just the first close event is noted. A close put off until the load ends is sent again,
        // and that later one would overwrite the state seen during the load.
        AlCerrar filtro([&] {
            if (visto || !w) return;
            visto = true;
            cargandoAlCerrar = w->cargando();
            avisoAlCerrar = w->lbEspere->text();
        });
        main->installEventFilter(&filtro);
        // the close, as the close box sends it, comes in while the load lets events run
        std::function<void()> cierra = [&] {
            if (!w || !w->cargando()) return; // the load ended without letting it in
            bool leidos = false;
            // While the label still shows its waiting text the conversion fails and leidos is
            // false. Once it shows a count such as 250, leidos is true.
            w->lbEspere->text().toInt(&leidos);
            // In the case between rows a close that comes too early queues itself again, and keeps
            // doing so until the count appears.
            if (k.entreRenglones && !leidos)
                QMetaObject::invokeMethod(main.get(), cierra, Qt::QueuedConnection);
            else
                main->close();
        };
        // Queued, not called: it is delivered when the load lets events run, which puts the close
        // in the middle of the click below.
        QMetaObject::invokeMethod(main.get(), cierra, Qt::QueuedConnection);
        w->Button1->click(); // loads before it returns
        // The close that was put off and the destruction of the picker need the event loop after
        // the load has returned.
        prueba::asienta(100);
        main->removeEventFilter(&filtro);
        EXPECT_TRUE(cargandoAlCerrar);
        if (k.entreRenglones) {
            // toInt gives 0 for text that is not a number, so above 0 means that rows had been
            // counted, and below total that some were still to come.
            EXPECT_GT(avisoAlCerrar.toInt(), 0) << avisoAlCerrar.toStdString();
            EXPECT_LT(avisoAlCerrar.toInt(), total);
        } else {
            EXPECT_EQ(avisoAlCerrar, QStringLiteral("por favor espere"));
        }
        EXPECT_TRUE(cargo);
        EXPECT_FALSE(destruidoEnCarga);
        // the close went through once the load was over
        EXPECT_TRUE(w.isNull());
        EXPECT_FALSE(main->isVisible());
        EXPECT_TRUE(main->winList().isEmpty());
        // The load's wait cursor must be gone even though a close came in during it.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // If the check above failed, the remaining cursors are removed here so that they do not
        // spoil the next case.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        main.reset();
    }
}

TEST_F(SelectorTest, KeysOfTheSearchBoxAndTheGrid) {
    Tfcat_articulos_lista* w = abre([&](Tfcat_articulos_lista* p) { recoge(p); });
    ASSERT_NE(w, nullptr);
    const int n = w->Modelo->rowCount();
    ASSERT_GT(n, 100);
    auto fila = [&] { return w->Grid->currentIndex().row(); };
    EXPECT_EQ(fila(), 0);
    // Page Down moves by the grid's height divided by 19, at least one row: a height of 400 gives
    // 21. The keys go to the search box but move the current row of the grid.
    const int pagina = std::max(1, w->Grid->height() / 19);
    prueba::tecla(w->Busca, Qt::Key_PageDown);
    EXPECT_EQ(fila(), pagina);
    prueba::tecla(w->Busca, Qt::Key_Down);
    EXPECT_EQ(fila(), pagina + 1);
    // Up undoes the Down and leaves the row at pagina; Page Up then lands exactly on 0.
    prueba::tecla(w->Busca, Qt::Key_Up);
    prueba::tecla(w->Busca, Qt::Key_PageUp);
    EXPECT_EQ(fila(), 0);
    prueba::tecla(w->Busca, Qt::Key_End);
    EXPECT_EQ(fila(), n - 1);
    prueba::tecla(w->Busca, Qt::Key_Home);
    EXPECT_EQ(fila(), 0);
    // a letter in the grid starts a search with it
    w->Grid->setFocus();
    // The letter goes to the search box in upper case with the cursor behind it, so further typing
    // continues the word.
    prueba::tecla(w->Grid, Qt::Key_T, QStringLiteral("t"));
    EXPECT_EQ(w->Busca->text(), QStringLiteral("T"));
    EXPECT_EQ(w->Busca->cursorPosition(), 1);
    EXPECT_LT(w->Modelo->rowCount(), n);
    // A second key pressed in the grid replaces the text instead of adding to it: T becomes 7, not
    // T7.
    prueba::tecla(w->Grid, Qt::Key_7, QStringLiteral("7"));
    EXPECT_EQ(w->Busca->text(), QStringLiteral("7"));
    // Escape clears the search, in the box and in the grid
    prueba::tecla(w->Busca, Qt::Key_Escape);
    EXPECT_EQ(w->Busca->text(), QString());
    EXPECT_EQ(w->Modelo->rowCount(), n);
    w->Busca->setText(QStringLiteral("X"));
    prueba::tecla(w->Grid, Qt::Key_Escape);
    EXPECT_EQ(w->Busca->text(), QString());
    // Enter in the grid adds the current article
    prueba::tecla(w->Busca, Qt::Key_Down);
    // The id is taken from the table row behind the current grid row before Enter is pressed, so
    // that the call can be compared with it.
    const int actual = w->Modelo->tableRow(w->Grid->currentIndex());
    ASSERT_GE(actual, 0);
    prueba::tecla(w->Grid, Qt::Key_Return);
    ASSERT_EQ(agregados.size(), 1u);
    // A name search is active, so the key handed back is empty.
    EXPECT_EQ(agregados[0], (Agregado{w->mArt->integer(actual, fARTICULO_ID), 1, QString(), QString()}));
}

TEST_F(SelectorTest, TheSearchColumnIsRememberedPerUser) {
    Tfcat_articulos_lista* w = abre();
    ASSERT_NE(w, nullptr);
    prueba::clic(w->rbLinea);
    // The line search has its own index, so the list is ordered by line.
    EXPECT_EQ(w->mArt->indexName(), QStringLiteral("iLin"));
    w->Busca->setText(QStringLiteral("TORN"));
    prueba::clic(w->rbClave);
    EXPECT_EQ(w->Busca->text(), QString()); // a new column clears the search
    w->close();
    QTest::qWait(100);
    // The choice is looked up under the user's name after the picker has closed, and is stored as
    // the word Clave, not as a number.
    EXPECT_EQ(ajustes::Lee(*main->registro, ajustes::Busqueda.deUsuario(QStringLiteral("SYSDBA"))),
              QStringLiteral("Clave"));
    w = abre();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->busqueda(), Busqueda::Clave);
    EXPECT_TRUE(w->rbClave->isChecked());
    // A second round with another column shows that the stored word is replaced and that its
    // accent survives.
    prueba::clic(w->rbLinea);
    w->close();
    QTest::qWait(100);
    EXPECT_EQ(ajustes::Lee(*main->registro, ajustes::Busqueda.deUsuario(QStringLiteral("SYSDBA"))),
              QStringLiteral("Línea"));
}

TEST_F(SelectorTest, AttributeColumnFromTheCatalogue) {
    guarda(ajustes::CampoBusquedaAdicional, QStringLiteral("S"));
    guarda(ajustes::CampoParticular, QStringLiteral("501")); // "Marca", column MARCA
    Tfcat_articulos_lista* w = abre();
    ASSERT_NE(w, nullptr);
    // CamPart is the name shown to the user and NomCol the column read from LIBRES_ARTICULOS; both
    // come from attribute 501.
    EXPECT_EQ(w->CamPart, QStringLiteral("Marca"));
    EXPECT_EQ(w->NomCol, QStringLiteral("MARCA"));
    // The picker has seven columns without an attribute, so the extra one is number 7 counting
    // from 0.
    ASSERT_EQ(w->Modelo->columnCount(), 8);
    EXPECT_EQ(w->Modelo->headerData(7, Qt::Horizontal).toString(), QStringLiteral("Marca"));
    EXPECT_TRUE(w->rbAtributo->isVisible());
    EXPECT_EQ(w->lbAtributo->text(), QStringLiteral("Marca"));
    // QRect::right() is the last pixel inside, so right() + 1 is the first one after the label. A
    // label from 300 with width 40 ends at 339, and with the gap of 8 the box starts at 348.
    EXPECT_EQ(w->Busca->x(), w->lbAtributo->geometry().right() + 1 + 8);
    EXPECT_EQ(w->Button1->x(), w->Busca->geometry().right() + 1 + 1);
    const qint64 conMarca =
        ejecuta(QStringLiteral("SELECT COUNT(*) FROM LIBRES_ARTICULOS WHERE UPPER(MARCA) LIKE '%'||:m||'%'"),
                {{QStringLiteral("m"), QStringLiteral("ALFA")}});
    // Some brand must contain the word, or an empty result would count as a match.
    ASSERT_GT(conMarca, 0);
    prueba::clic(w->rbAtributo);
    EXPECT_EQ(w->busqueda(), Busqueda::Atributo);
    w->Busca->setText(QStringLiteral("alfa"));
    EXPECT_EQ(w->Modelo->rowCount(), conMarca);
    // the attribute choice is remembered as a name search
    w->close();
    QTest::qWait(100);
    EXPECT_EQ(ajustes::Lee(*main->registro, ajustes::Busqueda.deUsuario(QStringLiteral("SYSDBA"))),
              QStringLiteral("Nombre"));
}

TEST_F(SelectorTest, AnAttributeColumnNameThatIsNotAPlainExistingColumnIsLeftOff) {
    guarda(ajustes::CampoBusquedaAdicional, QStringLiteral("S"));
    struct Caso {
        const char* columna;
        const char* guardada; // the stored form used, empty: left off
    };
    const Caso casos[] = {
        {"marca", "MARCA"},  {"MARCA\" FROM RDB$DATABASE --", ""}, {"MARCA,(SELECT 1 FROM X)", ""},
        {"PRECIO", ""},      // not a column of LIBRES_ARTICULOS
        {"ARTICULO_ID", ""}, // one of the list's own fields
    };
    // The cases take the ids 9101 to 9105, so the id - 3 used after the loop is 9102, the column
    // name with a quote in it.
    int id = 9100;
    for (const Caso& c : casos) {
        ++id;
        ejecuta(QStringLiteral("INSERT INTO ATRIBUTOS (ATRIBUTO_ID, CLAVE_OBJETO, NOMBRE, NOMBRE_COLUMNA) "
                               "VALUES (:id, 'ARTICULOS', 'Prueba', :col)"),
                {{QStringLiteral("id"), qint64(id)}, {QStringLiteral("col"), QString::fromUtf8(c.columna)}});
        // The name is matched without regard to case and returned in its stored form, so marca
        // gives MARCA. A name that is not accepted gives an empty NomCol.
        EXPECT_EQ(BuscaAtributo(main->c, id).NomCol, QString::fromUtf8(c.guardada)) << c.columna;
    }
    // the picker loads without the column when the setting names a bad one
    guarda(ajustes::CampoParticular, QString::number(id - 3));
    Tfcat_articulos_lista* w = abre();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(mensajes.isEmpty());
    EXPECT_EQ(w->NomCol, QString());
    // The picker falls back to its seven own columns and still loads the catalogue, with no
    // message to the user.
    EXPECT_EQ(w->Modelo->columnCount(), 7);
    EXPECT_FALSE(w->rbAtributo->isVisible());
    EXPECT_GT(w->mArt->rowCount(), 1000);
}

TEST_F(SelectorTest, ALoadFailureKeepsTheWriteTransaction) {
    // an editor behind the picker holds uncommitted work in the write transaction
    main->c.TStart();
    // The statement runs in the window's write transaction and not in one of its own as ejecuta
    // does, so its change stays uncommitted.
    fb::Statement q(main->c.fbDatabase, &main->c.fbUpdateTrans);
    q.setSql(QStringLiteral("UPDATE ARTICULOS SET NOMBRE = 'EDITADO' WHERE ARTICULO_ID = 10001"));
    q.exec();
    // NomCol is set directly, between the opening and the load, to a column that does not exist,
    // which makes the load's query fail.
    Tfcat_articulos_lista* w =
        abre([](Tfcat_articulos_lista* p) { p->NomCol = QStringLiteral("NO_EXISTE"); });
    // cargado is sent after a failed load too, otherwise abre would have returned nullptr.
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_TRUE(mensajes[0].texto.contains(QStringLiteral("NO_EXISTE"))) << mensajes[0].texto.toStdString();
    EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Aviso del sistema"));
    EXPECT_EQ(mensajes[0].flags, mb::IconInformation);
    // After the failure the waiting notice is gone and the grid can be used again.
    EXPECT_FALSE(w->pAviso->isVisible());
    EXPECT_TRUE(w->Grid->isEnabled());
    EXPECT_TRUE(main->c.fbUpdateTrans.active());
    // Read through the same transaction: had the failed load rolled it back, the old name would
    // appear here.
    q.setSql(QStringLiteral("SELECT NOMBRE FROM ARTICULOS WHERE ARTICULO_ID = 10001"));
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asString(), QStringLiteral("EDITADO"));
    q.close();
    // Ends the transaction that the test left open on purpose, without keeping the edit.
    main->c.TRollback();
}

// ---- The highlight, as painted ----

int pixelesResaltados(const QImage& img, const QRect& zona) {
    // Just pixels of exactly the highlight colour count, so letters drawn over it and blended
    // edges do not. The bounds of a QRect are inclusive, hence the <= in both loops.
    int n = 0;
    for (int y = zona.top(); y <= zona.bottom(); ++y)
        for (int x = zona.left(); x <= zona.right(); ++x)
            if (img.pixelColor(x, y) == ResaltadoDelegate::ColorResaltado) ++n;
    return n;
}

TEST_F(SelectorTest, TheSearchWordsArePaintedInTheSearchedColumn) {
    guarda(ajustes::BuscarClavesAlternas, QStringLiteral("S"));
    Tfcat_articulos_lista* w = abre();
    ASSERT_NE(w, nullptr);
    prueba::escribe(w->Busca, QStringLiteral("torn 1/2"));
    ASSERT_GT(w->Modelo->rowCount(), 1);
    // Moves the current row to the second match, so the two rows looked at below are one ordinary
    // row and the current one.
    prueba::tecla(w->Busca, Qt::Key_Down);
    // Gives the grid time to repaint before the picture is taken.
    QTest::qWait(50);
    const QImage img = main->grab().toImage();
    const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
    // The picture is saved just when the variable names a folder; the test does not depend on it.
    if (!carpeta.isEmpty()) img.save(carpeta + QStringLiteral("/picker.png"));
    // The picture covers the whole main window while visualRect counts from the grid's viewport,
    // so cell positions are shifted by this origin.
    const QPoint origen = w->Grid->viewport()->mapTo(main.get(), QPoint(0, 0));
    const qreal dpr = img.devicePixelRatio();
    // Turns a cell into a rectangle of picture pixels. At a ratio of 2 a cell at (100, 50) starts
    // at pixel (200, 100), so both position and size are multiplied.
    auto zona = [&](int fila, int col) {
        const QRect r = w->Grid->visualRect(w->Modelo->index(fila, col)).translated(origen);
        return QRect((QPointF(r.topLeft()) * dpr).toPoint(), (QSizeF(r.size()) * dpr).toSize());
    };
    // The lower limit of 50 asks for a clear patch of colour without fixing its size, which
    // depends on the font.
    for (int fila = 0; fila < 2; ++fila) {
        EXPECT_GT(pixelesResaltados(img, zona(fila, 1)), 50) << fila; // the name column: both words
        EXPECT_EQ(pixelesResaltados(img, zona(fila, 0)), 0) << fila;  // not the key column
        EXPECT_EQ(pixelesResaltados(img, zona(fila, 5)), 0) << fila;
    }
    // searching by key moves the highlight to the key column
    prueba::clic(w->rbClave);
    prueba::escribe(w->Busca, QStringLiteral("tor0"));
    QTest::qWait(50);
    const QImage img2 = main->grab().toImage();
    if (!carpeta.isEmpty()) img2.save(carpeta + QStringLiteral("/picker-clave.png"));
    // the current row stays in sight after the search changed
    const int actual = w->Grid->currentIndex().row();
    // The row is taken after the new search, since typing may have changed which one is current.
    // Its cell must lie inside the viewport, or counting its pixels would look at something else.
    ASSERT_GE(actual, 0);
    const QRect vista = w->Grid->viewport()->rect();
    EXPECT_TRUE(vista.contains(w->Grid->visualRect(w->Modelo->index(actual, 0)))) << actual;
    // The highlight has moved: the key cell has it now and the name cell has none left.
    EXPECT_GT(pixelesResaltados(img2, zona(actual, 0)), 20);
    EXPECT_EQ(pixelesResaltados(img2, zona(actual, 1)), 0);
}

} // namespace

namespace {

// New search words make the first match in the list's order current, as a load does: Enter then
// adds it, not the row that was current before the words changed.
TEST_F(SelectorTest, EnterAfterNewWordsAddsTheFirstMatch) {
    // dos comes first in the name order, so it is the row that new words must make current, while
    // uno is the one selected before them.
    const int dos = nuevoArticulo(QStringLiteral("QZ dos ZZ"), {QStringLiteral("QZD")});
    const int uno = nuevoArticulo(QStringLiteral("QZ uno ZZ"), {QStringLiteral("QZU")});
    Tfcat_articulos_lista* w = abre([&](Tfcat_articulos_lista* p) { recoge(p); });
    ASSERT_NE(w, nullptr);
    prueba::escribe(w->Busca, QStringLiteral("qz"));
    ASSERT_EQ(ids(w), (std::set<int>{dos, uno}));
    prueba::tecla(w->Busca, Qt::Key_Down);
    // The selection has to be on the second match first; if it were still on dos, the final check
    // would pass without the rule being applied.
    ASSERT_EQ(w->mArt->integer(w->Modelo->tableRow(w->Grid->currentIndex()), fARTICULO_ID), uno);
    // both still pass the longer words
    prueba::escribe(w->Busca, QStringLiteral(" zz"));
    // The text is now QZ ZZ and both articles still match, so the change of row cannot come from
    // uno having been filtered out.
    ASSERT_EQ(ids(w), (std::set<int>{dos, uno}));
    prueba::tecla(w->Busca, Qt::Key_Return);
    ASSERT_EQ(agregados.size(), 1u);
    // Enter adds dos, although uno was current before the last words were typed.
    EXPECT_EQ(agregados[0].id, dos);
}

} // namespace
