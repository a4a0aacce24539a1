/*
 * Drives the real main window on a copy of the ERP double, with small module windows defined here,
 * and starts the program itself once to check its single instance lock. The fixture connects the
 * three databases without a login, updates the schema, grants access and registers a factory for
 * each module number, in that order, before the window is shown. Tests then open modules with
 * Navega by number or with NavegaMod by action, and read the result from CurrentForm, winList and
 * the filter box. Closing a module is completed in the event loop, so tests wait after a close
 * before they look.
 */
#include "support/app_prueba.h"
#include "support/testenv.h"

#include "base/actualizacion.h"
#include "base/configuracion.h"
#include "base/permisos.h"
#include "comun/mensajes.h"
#include "comun/tmform.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "shell/tfmain.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace testenv;

namespace {

// Module windows of the tests' own, one class per module number used.
class VentanaA : public TMForm {
    Q_OBJECT
public:
    explicit VentanaA(QWidget* p = nullptr) : TMForm(p) { setWindowTitle(QStringLiteral("Ventana A")); }
};
class VentanaB : public TMForm {
    Q_OBJECT
public:
    explicit VentanaB(QWidget* p = nullptr) : TMForm(p) {
        setWindowTitle(QStringLiteral("Ventana B"));
        Filtro = {QStringLiteral("Todos"), QStringLiteral("Pendientes")};
        FiltroIndex = 1;
    }
    void DoFiltroChange(int i) override { ultimoFiltro = i; }
    // No entry has the index -1, so this value means that DoFiltroChange has not run, which a 0
    // could not tell.
    int ultimoFiltro = -1;
};
// Carries tagged buttons and date pickers for what TMForm does by tag: function keys click
// buttons, and inicializaFechas sets dates. The buttons record their own clicks in order.
class VentanaC : public TMForm {
    Q_OBJECT
public:
    explicit VentanaC(QWidget* p = nullptr) : TMForm(p) {
        setWindowTitle(QStringLiteral("Ventana C"));
        // The tag is the negative number of the function key: -9 answers to F9 and -10 to F10. Two
        // buttons share -9 so that one of them can be disabled below.
        for (int tag : {-9, -9, -10}) {
            auto* b = new QPushButton(QStringLiteral("b"), this);
            b->setProperty("tag", tag);
            connect(b, &QPushButton::clicked, this, [this, b] { clics << b; });
            botones << b;
        }
        botones[1]->setEnabled(false);
        for (int tag : {1, 2, 0}) {
            auto* d = new QDateEdit(this);
            d->setProperty("tag", tag);
            fechas << d;
        }
    }
    QList<QPushButton*> botones;
    QList<QPushButton*> clics;
    QList<QDateEdit*> fechas;
};

// Collects messages for as long as it lives and answers each with OK. The handler points to this
// object, so the destructor has to remove it. A test without one of these leaves the normal
// message handling in place.
struct Mensajes {
    Mensajes() {
        setManejadorMensajes([this](const MensajeMostrado& m) {
            vistos << m;
            return mb::IdOk;
        });
    }
    ~Mensajes() { setManejadorMensajes({}); }
    QList<MensajeMostrado> vistos;
};

// The main window connected straight to a copy of the ERP with the own schema, as
// after a login of the administrator.
class TfMainTest : public ::testing::Test {
protected:
    // The schema update works through the connections held by main, so it comes after all three
    // are open. Access words are set and modules registered before the window is shown.
    void SetUp() override {
        appPrueba();
        qputenv("KVO_SIN_PRESENTACION", "1");
        main = std::make_unique<TfMain>();
        main->FirstTime = false; // no login: the test connects
        auto conecta = [&](fb::Database& db, const QString& ruta) {
            db.setParams(Conexiones::parametros(ruta, QStringLiteral("SYSDBA"), sysdbaPassword()));
            ASSERT_TRUE(main->c.Conectar(db).ok);
        };
        conecta(main->c.fbConfig, erp.config());
        conecta(main->c.fbMetadatos, erp.metadatos());
        conecta(main->c.fbDatabase, erp.empresa(QStringLiteral("FERREALAMO")));
        ActualizaDB up(main->c);
        ASSERT_TRUE(up.Ejecuta().versionEscrita);
        // Gives every module the same word with its twenty lowest bits set, which the first test
        // finds again in the window's Acceso.
        FijaAccesos(0xFFFFF);
        Accesos[0] = 1;
        registraModulo(131, QStringLiteral("VentanaA"), [](QWidget* p) { return new VentanaA(p); });
        registraModulo(133, QStringLiteral("VentanaB"), [](QWidget* p) { return new VentanaB(p); });
        registraModulo(132, QStringLiteral("VentanaC"), [](QWidget* p) { return new VentanaC(p); });
        // The same class serves several modules under different names, because the list of open
        // windows is kept by name and two modules must not look like one.
        registraModulo(129, QStringLiteral("VentanaA2"), [](QWidget* p) { return new VentanaA(p); });
        registraModulo(90, QStringLiteral("VentanaA3"), [](QWidget* p) { return new VentanaA(p); });
        registraModulo(128, QStringLiteral("VentanaA4"), [](QWidget* p) { return new VentanaA(p); });
        main->resize(900, 600);
        main->show();
    }
    // The window and its connections go before the ERP copy they are attached to.
    void TearDown() override { main.reset(); }

    void guarda(const ajustes::Ajuste& a, const QString& v) { ajustes::Guarda(*main->registro, a, v); }
    void espera(int ms) { QTest::qWait(ms); }

    ErpCopy erp;
    std::unique_ptr<TfMain> main;
};

// Covers the list of open windows from the first opening to the last close: asking for an open
// module raises it, and closing the current one picks a successor by how long ago each was raised.
TEST_F(TfMainTest, OneWindowPerModuleAndTheNextComesForwardAfterAClose) {
    main->Navega(131);
    main->Navega(133);
    main->Navega(131); // shown again, not created again
    ASSERT_EQ(main->winList().size(), 2);
    EXPECT_EQ(main->openWin(), (QStringList{QStringLiteral("VentanaA"), QStringLiteral("VentanaB")}));
    EXPECT_EQ(main->CurrentForm->windowTitle(), QStringLiteral("Ventana A"));
    EXPECT_EQ(main->Modulo->text(), QStringLiteral("Ventana A"));
    EXPECT_EQ(main->CurrentForm->Tag, 131);
    EXPECT_EQ(main->CurrentForm->Acceso, 0xFFFFFu);

    // Module 129 needs a warehouse before it opens.
    guarda(ajustes::almacen, QStringLiteral("161"));
    // The windows were raised in the order A, B, A and now this one, so B has waited longest and
    // is the successor, not the A raised just before.
    main->Navega(129); // a third window, opened last
    ASSERT_EQ(main->winList().size(), 3);
    // close the current one: the least recently raised (B) becomes current
    main->CurrentForm->close();
    espera(120);
    ASSERT_NE(main->CurrentForm, nullptr);
    EXPECT_EQ(main->CurrentForm->windowTitle(), QStringLiteral("Ventana B"));
    EXPECT_TRUE(main->vFiltro->isVisible());
    EXPECT_EQ(main->vFiltro->currentIndex(), 1); // its own entry
    EXPECT_EQ(main->winList().size(), 2);

    // the filter box talks to the current window
    main->vFiltro->setCurrentIndex(0);
    // The cast relies on the title checked above, which shows that the current window is a
    // VentanaB.
    EXPECT_EQ(static_cast<VentanaB*>(main->CurrentForm)->ultimoFiltro, 0);

    // closing everything empties the strip
    main->CurrentForm->close();
    espera(120);
    main->CurrentForm->close();
    espera(120);
    EXPECT_EQ(main->CurrentForm, nullptr);
    EXPECT_FALSE(main->bClose->isVisible());
    EXPECT_TRUE(main->Modulo->text().isEmpty());
}

// The window that comes forward after a close shows its own filter entry, without running its
// filter change: its own filter and the choice it stored stay as they were.
TEST_F(TfMainTest, TheWindowBroughtForwardKeepsItsOwnFilter) {
    // B is opened first and then covered by A, so closing A leaves B as the one window that can
    // come forward.
    main->Navega(133);
    auto* b = static_cast<VentanaB*>(main->CurrentForm);
    ASSERT_NE(b, nullptr);
    main->Navega(131);
    ASSERT_EQ(main->CurrentForm->windowTitle(), QStringLiteral("Ventana A"));
    main->CurrentForm->close();
    espera(120);
    ASSERT_EQ(main->CurrentForm, b);
    EXPECT_EQ(main->vFiltro->currentIndex(), 1);
    // The box was filled and set to entry 1 for this window, and -1 shows that none of this was
    // passed on as a choice of the user.
    EXPECT_EQ(b->ultimoFiltro, -1);
    // a choice of the user still reaches it
    main->vFiltro->setCurrentIndex(0);
    EXPECT_EQ(b->ultimoFiltro, 0);
}

TEST_F(TfMainTest, FunctionKeysClickEnabledButtonsAndDatePickersFollowTheirTags) {
    guarda(ajustes::FolioInventario, QStringLiteral("1"));
    guarda(ajustes::PrecioArticulosColectora, QStringLiteral("42"));
    // NavegaMod works this flag out from the database. This test calls Navega directly and so sets
    // it by hand.
    main->FolioAutomatico = true;
    main->Navega(132);
    auto* w = qobject_cast<VentanaC*>(main->CurrentForm);
    ASSERT_NE(w, nullptr);
    // straight key releases: the offscreen platform's key mapper breaks shortcut lookup
    auto suelta = [w](int key) {
        // The event is delivered at once, so the clicks can be checked on the next line without
        // waiting.
        QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    suelta(Qt::Key_F9);
    EXPECT_EQ(w->clics, (QList<QPushButton*>{w->botones[0]})); // the disabled twin is not clicked
    // No button carries -4, so the key must do nothing and the count stays at one.
    suelta(Qt::Key_F4);
    EXPECT_EQ(w->clics.size(), 1);
    suelta(Qt::Key_F10);
    EXPECT_EQ(w->clics.size(), 2);

    // For 15 February 2024 the tag 1 gives the first of the month, the tag 2 its last day, the
    // 29th as the year is a leap year, and the tag 0 the date itself.
    w->inicializaFechas(QDate(2024, 2, 15));
    EXPECT_EQ(w->fechas[0]->date(), QDate(2024, 2, 1));
    EXPECT_EQ(w->fechas[1]->date(), QDate(2024, 2, 29));
    EXPECT_EQ(w->fechas[2]->date(), QDate(2024, 2, 15));
}

TEST_F(TfMainTest, GuardsOfEachModuleInOrder) {
    Mensajes m;
    struct Paso {
        int modulo;
        std::function<void()> antes;
        const char* mensaje; // nullptr: the window opens
    };
    // Commits in a transaction of its own, so the main window's next read sees the new value.
    auto folioAutomatico = [&](const char* valor) {
        fb::Transaction tr(main->c.fbDatabase);
        fb::Statement q(main->c.fbDatabase, &tr);
        q.setSql(QStringLiteral("update REGISTRY set VALOR = :v where NOMBRE = 'FOLIO_AUTOM_INVFIS'"));
        q.setParam(QStringLiteral("v"), QString::fromLatin1(valor));
        q.exec();
        tr.commit();
    };
    // Set to N at the start so that the third guard of module 132 has something to refuse once the
    // first two are met.
    folioAutomatico("N");
    // The steps build on each other: each one supplies what the step before was refused for, so
    // the next message shows which guard comes next. Module 132 asks for folio, price list and
    // automatic folio in that order, and module 90 for role and warehouse. Module 128 has a list
    // setting of its own, so the one stored for 132 does not let it through.
    const QList<Paso> pasos = {
        {132, [] {}, "Configure el folio en el apartado de configuración."},
        {132, [&] { guarda(ajustes::FolioInventario, QStringLiteral("00001")); },
         "Seleccione una lista de precios en configuración."},
        {132, [&] { guarda(ajustes::PrecioArticulosColectora, QStringLiteral("42")); },
         "Active la opción de folio automático en la sección de inventarios físicos de su sistema Microsip. "},
        {132, [&] { folioAutomatico("S"); }, nullptr},
        {90, [] {}, "Seleccione un rol para la clave de las etiquetas."},
        {90, [&] { guarda(ajustes::Rol_clave_etiquetas, QStringLiteral("17")); }, "Seleccione almacén para etiquetas."},
        {90, [&] { guarda(ajustes::AlmacenLocalizacion, QStringLiteral("161")); }, nullptr},
        {128, [] {}, "Seleccione una lista de precios en configuración."},
        {128, [&] { guarda(ajustes::PrecioArticulosUnitech, QStringLiteral("42")); }, nullptr},
        {129, [] {}, "Seleccione un Almacén para compras."},
        // what the configuration dialog stores when no warehouse is chosen, and other non-ids
        {129, [&] { guarda(ajustes::almacen, QStringLiteral("-1")); }, "Seleccione un Almacén para compras."},
        {129, [&] { guarda(ajustes::almacen, QStringLiteral("0")); }, "Seleccione un Almacén para compras."},
        {129, [&] { guarda(ajustes::almacen, QStringLiteral("N")); }, "Seleccione un Almacén para compras."},
        {129, [&] { guarda(ajustes::almacen, QStringLiteral("161")); }, nullptr},
    };
    for (const Paso& p : pasos) {
        p.antes();
        m.vistos.clear();
        // Windows opened by earlier steps stay open, so the count is compared with the one just
        // before the call and not with a fixed number.
        const auto antes = main->winList().size();
        main->NavegaMod(main->accion(p.modulo));
        SCOPED_TRACE(p.modulo);
        if (p.mensaje) {
            ASSERT_EQ(m.vistos.size(), 1);
            EXPECT_EQ(m.vistos[0].texto, QString::fromUtf8(p.mensaje));
            EXPECT_EQ(m.vistos[0].titulo, QStringLiteral("Aviso del sistema"));
            EXPECT_EQ(main->winList().size(), antes);
        } else {
            EXPECT_TRUE(m.vistos.isEmpty());
            EXPECT_EQ(main->winList().size(), antes + 1);
        }
    }
}

TEST_F(TfMainTest, AutomaticFolioFromTheRegistryOrTheBranchColumn) {
    // The folio and the price list meet the first two guards, so the automatic folio alone decides
    // each of the openings below.
    guarda(ajustes::FolioInventario, QStringLiteral("00001"));
    guarda(ajustes::PrecioArticulosColectora, QStringLiteral("42"));
    Mensajes m;
    // FERREALAMO: no branch column, the registry says "S"
    main->NavegaMod(main->accion(132));
    EXPECT_TRUE(main->FolioAutomatico);
    EXPECT_TRUE(m.vistos.isEmpty());
    ASSERT_EQ(main->winList().size(), 1);
    // Closed so that the next call has to open the module afresh instead of raising the window.
    main->CurrentForm->close();
    espera(120);
    {
        fb::Transaction tr(main->c.fbDatabase);
        fb::Statement q(main->c.fbDatabase, &tr);
        q.execSql(QStringLiteral("update REGISTRY set VALOR = 'N' where NOMBRE = 'FOLIO_AUTOM_INVFIS'"));
        tr.commit();
    }
    main->NavegaMod(main->accion(132));
    EXPECT_FALSE(main->FolioAutomatico);
    ASSERT_EQ(m.vistos.size(), 1);
    EXPECT_TRUE(m.vistos[0].texto.startsWith(QStringLiteral("Active la opción")));
    // with the branch column the flag is on whatever the registry says
    {
        fb::Transaction tr(main->c.fbDatabase);
        fb::Statement q(main->c.fbDatabase, &tr);
        q.setSql(QStringLiteral("alter table DOCTOS_PV add SUCURSAL_ID integer"), true);
        q.exec();
        tr.commit();
    }
    main->objetosBase = std::make_unique<ObjetosBase>(main->c); // a fresh cache, as a new run has
    main->NavegaMod(main->accion(132));
    // The registry still says N from the step above, so the flag can come from the new column
    // alone.
    EXPECT_TRUE(main->FolioAutomatico);
}

TEST_F(TfMainTest, RibbonFollowsTheWordsAndTheModulesThisReleaseHas) {
    FijaAccesos(0);
    Accesos[132] = 1;
    // The value 6 lacks the lowest bit and the module is enabled all the same: a word other than
    // zero is enough for the ribbon, whatever bits it has.
    Accesos[129] = 6;
    Accesos[0] = 1;
    // Changing the words does not touch the actions by itself. This call carries them over.
    main->aplicaAccesos();
    QList<int> habilitados;
    for (int m : {0, 2, 10, 90, 128, 129, 131, 132, 133})
        if (main->accion(m) && main->accion(m)->isEnabled())
            habilitados << m;
    EXPECT_EQ(habilitados, (QList<int>{0, 129, 132}));
}

TEST_F(TfMainTest, RemoteFailureTextShowsLaterAlsoUnderAModalDialog) {
    Mensajes m;
    QDialog modal(main.get());
    // Both timers run inside the dialog's own event loop. The text is handed over at once and the
    // dialog closes after 600 ms, so the message has to be shown while the dialog still blocks the
    // main window.
    QTimer::singleShot(0, [&] { main->entregaMensajeError(QStringLiteral("Falló la llamada")); });
    QTimer::singleShot(600, &modal, &QDialog::accept);
    modal.exec();
    ASSERT_EQ(m.vistos.size(), 1);
    EXPECT_TRUE(m.vistos[0].plano);
    EXPECT_EQ(m.vistos[0].texto, QStringLiteral("Falló la llamada"));
}

TEST_F(TfMainTest, ClosingWithModulesOpenLeavesNoAttachment) {
    main->Navega(131);
    main->Navega(133);
    const QString empresa = erp.empresa(QStringLiteral("FERREALAMO"));
    // This pointer becomes null when the form is deleted, so it can be checked after the main
    // window is gone without touching freed memory.
    QPointer<TMForm> a = main->winList()[0];
    main->close();
    main.reset();
    EXPECT_TRUE(a.isNull());
    fb::Database db;
    db.setParams(server(empresa));
    db.connect();
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    // Counts the attachments other than this query's own, and leaves out those of the database
    // engine itself. One left open by a module or by the main window would make the count higher
    // than 0.
    q.execSql(QStringLiteral("select count(*) from mon$attachments where mon$attachment_id <> current_connection "
                             "and mon$system_flag = 0"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 0);
}

TEST(Programa, ASecondStartEndsAtOnce) {
    const QString bin = qEnvironmentVariable("KVO_ALMACEN");
    ASSERT_FALSE(bin.isEmpty());
    // the first instance's lock, in a temporary folder of this test's own
    TempDir tmp;
    // The name must match the one the program builds for the current user. Otherwise the program
    // would find no lock and keep running.
    QLockFile lock(tmp.path() + QStringLiteral("/Pravolen-%1.lock").arg(getuid()));
    // With zero the lock does not go stale by age, so the program cannot take it over as a
    // leftover.
    lock.setStaleLockTime(0);
    ASSERT_TRUE(lock.tryLock(0));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends the program to the same temporary folder for its lock, and keeps the test apart from
    // an instance the user may have running.
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    p.setProcessEnvironment(env);
    p.start(bin, {});
    // The wait tells the two outcomes apart: a program that met the lock ends within the five
    // seconds, and one that did not would still be showing its window.
    ASSERT_TRUE(p.waitForFinished(5000)) << "the second instance kept running";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().isEmpty());
}

} // namespace

#include "test_tfmain.moc"
