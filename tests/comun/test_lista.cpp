/*
 * Drives the lookup list dialogs through real widgets and checks what a user and a caller would
 * see. A typical test builds an in-memory table, gives it to a TFLista or TFListaCh, calls Prepara
 * with the column lines, then show, and types or clicks. The outcome is read from the table's
 * visible rows, the dialog's current row or the globals CurrentKey and CurrentName. A filtered
 * table hides rows that lack the typed words; an unfiltered one keeps them and moves the current
 * row. ShowSLista and ShowCLista read their columns from the global SLista and block, so their
 * input is queued first.
 */
#include "comun/lista.h"

#include "support/app_prueba.h"

#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

namespace {

using mt::Field;
using mt::Type;

// clave, nombre: one row per name, keys K1, K2...
std::unique_ptr<mt::Table> articulos(const QStringList& nombres, bool filtrada) {
    auto t = std::make_unique<mt::Table>(std::vector<Field>{Field{QStringLiteral("clave"), Type::Text, 20},
                                                            Field{QStringLiteral("nombre"), Type::Text, 100}});
    for (qsizetype i = 0; i < nombres.size(); ++i)
        t->append({QStringLiteral("K%1").arg(i + 1), nombres[i]});
    // This flag decides which search the dialog performs on the table: word filtering when true, a
    // jump to the nearest row when false.
    t->setFiltered(filtrada);
    return t;
}

// Reads field f, the name by default, in display order: each visible position is first turned into
// a table row, because sorting and filtering make the two numbers differ.
QStringList visibles(const mt::Table& t, int f = 1) {
    QStringList r;
    for (int pos = 0; pos < t.visibleCount(); ++pos)
        r << t.text(t.visibleRow(pos), f);
    return r;
}

// filaActual gives a row of the table, not a position on screen, and is negative when there is no
// current row; that case yields a null string.
QString nombreActual(const TFLista& d, int f = 1) {
    const int fila = d.filaActual();
    return fila < 0 ? QString() : d.tabla().text(fila, f);
}

// A column line is "field,search field,title,width". A blank second part searches by the column's
// own field, "-" leaves the column without a search choice, and the "&" in the title becomes the
// shortcut of its radio button.
const QStringList claveNombre{QStringLiteral("clave,,&Clave,100"), QStringLiteral("nombre,,&Nombre,500")};

// The dialogs report through globals, so each test starts from known values. "antes" is a marker:
// finding it afterwards proves that nothing was written to CurrentKey or CurrentName.
class ListaTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first test in the suite and so before any widget is built.
    static void SetUpTestSuite() { appPrueba(); }
    void SetUp() override {
        CurrentKey = QStringLiteral("antes");
        CurrentName = QStringLiteral("antes");
        SLista.clear();
    }
};

// ---- Layout: width, search choice, visibility ----

TEST_F(ListaTest, AnchoYBusquedaSegunLasColumnas) {
    // The screen width is both the upper limit of the dialog's width and the base for centring it.
    const int pantalla = QGuiApplication::primaryScreen()->geometry().width();
    // The expected width is the sum of each column's width plus 1, plus 45, held between 360 and
    // the screen width. For 100 and 500 that is 101 + 501 + 45 = 647; for 80 and 200 the sum is
    // 327, so the dialog takes 360. With SelIndex at -1 or out of range, the last of the two
    // search choices is selected.
    struct Caso {
        QStringList lineas;
        int SelIndex;
        int ancho;
        QString opcion; // caption of the chosen search; empty: none
        QString campo;  // the field searched
    } casos[] = {
        {claveNombre, -1, 647, QStringLiteral("&Nombre"), QStringLiteral("nombre")},
        {claveNombre, 0, 647, QStringLiteral("&Clave"), QStringLiteral("clave")},
        {claveNombre, 7, 647, QStringLiteral("&Nombre"), QStringLiteral("nombre")}, // no such choice
        {{QStringLiteral("nombre,,&Nombre,400")}, -1, 446, QStringLiteral("&Nombre"), QStringLiteral("nombre")},
        {{QStringLiteral("clave,,,")}, -1, 360, QStringLiteral("clave"), QStringLiteral("clave")}, // defaults
        {{QStringLiteral("clave,-,Clave,40")}, -1, 360, QString(), QString()},
        // the search field named apart from the column; a column without search in front
        {{QStringLiteral("clave,-,Clave,80"), QStringLiteral("nombre,clave,&Nombre,200")}, -1, 360,
         QStringLiteral("&Nombre"), QStringLiteral("clave")},
        {{QStringLiteral("clave,,&Clave,100"), QStringLiteral("nombre,,&Nombre,5000")}, -1, pantalla,
         QStringLiteral("&Nombre"), QStringLiteral("nombre")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.lineas.join(QLatin1Char('|')).toStdString());
        auto t = articulos({QStringLiteral("Uno"), QStringLiteral("Dos")}, true);
        // The table must outlive the dialog, which keeps working on it and takes its filter off at
        // the end. Declaring the table first ensures this, since locals are destroyed in reverse
        // order.
        TFLista d(*t);
        ASSERT_TRUE(d.Prepara(c.lineas, c.SelIndex));
        d.show();
        EXPECT_EQ(d.width(), c.ancho);
        // Centred with integer division: on a screen 800 wide, a list of 360 starts at x = 220.
        // The list as wide as the screen starts at 0.
        EXPECT_EQ(d.x(), (pantalla - c.ancho) / 2);
        const bool hayBusqueda = !c.opcion.isEmpty();
        EXPECT_EQ(!d.Busca->isHidden(), hayBusqueda);
        EXPECT_EQ(!d.Busqueda->isHidden(), hayBusqueda);
        EXPECT_EQ(d.Busca->isEnabled(), hayBusqueda);
        if (hayBusqueda) {
            ASSERT_NE(d.grupoBusqueda->checkedButton(), nullptr);
            EXPECT_EQ(d.grupoBusqueda->checkedButton()->text(), c.opcion);
            EXPECT_EQ(d.CurrentField, c.campo);
        } else {
            EXPECT_EQ(d.grupoBusqueda->checkedButton(), nullptr);
            EXPECT_TRUE(d.grupoBusqueda->buttons().isEmpty());
        }
        // the titles lose their "&"; rows still show and can be accepted
        EXPECT_EQ(d.Source1->headerData(0, Qt::Horizontal).toString().contains(QLatin1Char('&')), false);
        EXPECT_TRUE(d.Aceptar->isEnabled());
        d.reject();
    }
}

// Switching the search field has to drop the typed text and its words along with the old order;
// words meant for names would otherwise go on filtering the keys.
TEST_F(ListaTest, CambiarLaBusquedaVaciaElTextoYOrdenaPorElCampo) {
    auto t = articulos({QStringLiteral("Zeta"), QStringLiteral("Alfa"), QStringLiteral("Media")}, true);
    TFLista d(*t);
    d.Prepara(claveNombre);
    d.show();
    // The rows were added as Zeta, Alfa, Media, so this order comes from the preselected search by
    // name.
    EXPECT_EQ(visibles(*t), (QStringList{QStringLiteral("Alfa"), QStringLiteral("Media"), QStringLiteral("Zeta")}));
    QTest::keyClicks(d.Busca, QStringLiteral("al"));
    EXPECT_EQ(visibles(*t), QStringList{QStringLiteral("Alfa")});
    // Button ids follow the search choices from 0, so this is the key. The three rows return in
    // key order, and "k2" then finds Alfa, the second row added, whatever the letter case.
    d.grupoBusqueda->button(0)->click(); // "&Clave"
    EXPECT_TRUE(d.Busca->text().isEmpty());
    EXPECT_TRUE(d.ListaP.isEmpty());
    EXPECT_EQ(d.CurrentField, QStringLiteral("clave"));
    EXPECT_EQ(visibles(*t, 0), (QStringList{QStringLiteral("K1"), QStringLiteral("K2"), QStringLiteral("K3")}));
    QTest::keyClicks(d.Busca, QStringLiteral("k2"));
    EXPECT_EQ(visibles(*t), QStringList{QStringLiteral("Alfa")});
}

// Both places that can name a field are covered: the column itself and its search field. The
// second case uses a fresh dialog so that its exception cannot come from a Prepara that was cut
// short.
TEST_F(ListaTest, UnaColumnaConCampoInexistenteEsFallaDelLlamador) {
    auto t = articulos({QStringLiteral("Uno")}, true);
    TFLista d(*t);
    EXPECT_THROW(d.Prepara({QStringLiteral("precio,,&Precio,80")}), mt::Error);
    TFLista d2(*t);
    EXPECT_THROW(d2.Prepara({QStringLiteral("nombre,precio,&Nombre,80")}), mt::Error);
}

// ---- Word search on a filtered table ----

TEST_F(ListaTest, PalabrasFiltranEnCualquierOrden) {
    const QStringList nombres{QStringLiteral("Tornillo 1/2 x 3"), QStringLiteral("1/2 tornillo"),
                              QStringLiteral("Tornillo 3/4"),     QStringLiteral("Banana"),
                              QStringLiteral("Nave"),             QStringLiteral("Xilófono")};
    // The text is split at spaces and put in upper case, and a row stays when it holds every word,
    // in any order. Repeated words need separate occurrences: "na na" keeps Banana, which has NA
    // twice, and drops Nave, which has it once.
    struct Caso {
        QString texto;
        QStringList quedan;
        QStringList palabras;
    } casos[] = {
        {QStringLiteral("torn 1/2"),
         {QStringLiteral("1/2 tornillo"), QStringLiteral("Tornillo 1/2 x 3")},
         {QStringLiteral("TORN"), QStringLiteral("1/2")}},
        {QStringLiteral("na na"), {QStringLiteral("Banana")}, {QStringLiteral("NA"), QStringLiteral("NA")}},
        {QStringLiteral("  x"), {QStringLiteral("Tornillo 1/2 x 3"), QStringLiteral("Xilófono")}, {QStringLiteral("X")}},
        {QStringLiteral("x  "), {QStringLiteral("Tornillo 1/2 x 3"), QStringLiteral("Xilófono")}, {QStringLiteral("X")}},
        {QStringLiteral("xiló"), {QStringLiteral("Xilófono")}, {QStringLiteral("XILÓ")}},
        {QStringLiteral("3/4 1/2"), {}, {QStringLiteral("3/4"), QStringLiteral("1/2")}},
        {QString(), nombres, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        auto t = articulos(nombres, true);
        TFLista d(*t);
        d.Prepara(claveNombre);
        d.show();
        prueba::escribe(d.Busca, c.texto); // QTest's key clicks take ASCII only
        EXPECT_EQ(d.Busca->text(), c.texto);
        EXPECT_EQ(d.ListaP, c.palabras);
        // Both lists are sorted before comparing because this test is about which rows remain, not
        // their order.
        QStringList quedan = visibles(*t);
        QStringList esperadas = c.quedan;
        quedan.sort();
        esperadas.sort();
        EXPECT_EQ(quedan, esperadas);
        EXPECT_EQ(d.Aceptar->isEnabled(), !c.quedan.isEmpty());
        if (!c.quedan.isEmpty()) {
            EXPECT_GE(d.posicionActual(), 0); // a row to accept
        }
    }
}

// Accepting needs a current row. The button follows the row count as the text changes, and the
// empty table checks that the handler itself also refuses.
TEST_F(ListaTest, AceptarSoloConFilas) {
    auto t = articulos({QStringLiteral("Martillo"), QStringLiteral("Pinza")}, true);
    TFLista d(*t);
    d.Prepara(claveNombre);
    d.show();
    EXPECT_TRUE(d.Aceptar->isEnabled());
    QTest::keyClicks(d.Busca, QStringLiteral("zz"));
    EXPECT_FALSE(d.Aceptar->isEnabled());
    QTest::keyClick(d.Busca, Qt::Key_Return); // the default button, disabled, does nothing
    EXPECT_TRUE(d.isVisible());
    d.Busca->clear();
    EXPECT_TRUE(d.Aceptar->isEnabled());

    auto vacia = articulos({}, false);
    TFLista e(*vacia);
    e.Prepara(claveNombre);
    e.show();
    EXPECT_FALSE(e.Aceptar->isEnabled());
    // Called directly, since a disabled button would swallow a click. With no row to take, the
    // handler must leave the globals alone.
    e.AceptarClick();
    EXPECT_EQ(CurrentKey, QStringLiteral("antes"));
}

// The filter is set on the caller's table, which lives on after the dialog, so the hidden rows
// have to come back however the dialog ends.
TEST_F(ListaTest, AlCerrarLaTablaPierdeElFiltro) {
    auto t = articulos({QStringLiteral("Martillo"), QStringLiteral("Pinza"), QStringLiteral("Pala")}, true);
    {
        TFLista d(*t);
        d.Prepara(claveNombre);
        d.show();
        QTest::keyClicks(d.Busca, QStringLiteral("pinza"));
        ASSERT_EQ(t->visibleCount(), 1);
        d.AceptarClick();
        EXPECT_EQ(d.result(), int(QDialog::Accepted));
        EXPECT_EQ(CurrentKey, QStringLiteral("K2"));
        EXPECT_EQ(CurrentName, QStringLiteral("Pinza"));
    }
    EXPECT_EQ(t->visibleCount(), 3);
    // a list destroyed without closing leaves no filter behind that looks at it
    {
        TFLista d(*t);
        d.Prepara(claveNombre);
        d.show();
        QTest::keyClicks(d.Busca, QStringLiteral("pa"));
        ASSERT_EQ(t->visibleCount(), 1);
        // Hiding goes through neither accept nor reject, which leaves the destructor as the last
        // chance to remove the filter.
        d.hide();
    }
    // Runs again whatever filter the table still holds. One left by the dialog would now read a
    // destroyed object, or keep Martillo and Pinza hidden.
    t->refilter();
    EXPECT_EQ(t->visibleCount(), 3);
}

// ---- Nearest row on a table that is not filtered ----

TEST_F(ListaTest, SinFiltroSeMueveAlMasCercano) {
    // Sorted by name these are Abanico, Abrazadera, Aceite, Broca, Zapapico. The search goes to
    // the first name that does not sort before the text, ignoring case, or to the last row when
    // there is none: "ad" falls after Aceite and lands on Broca, "zzz" passes the end and stays on
    // Zapapico.
    auto t = articulos({QStringLiteral("Broca"), QStringLiteral("Abrazadera"), QStringLiteral("Aceite"),
                        QStringLiteral("Abanico"), QStringLiteral("Zapapico")},
                       false);
    TFLista d(*t);
    d.Prepara(claveNombre);
    d.show();
    EXPECT_EQ(nombreActual(d), QStringLiteral("Abanico")); // ordered by the search field, on the first
    struct Caso {
        QString texto;
        QString fila;
    } casos[] = {
        {QStringLiteral("ab"), QStringLiteral("Abanico")},  {QStringLiteral("abr"), QStringLiteral("Abrazadera")},
        {QStringLiteral("ad"), QStringLiteral("Broca")},    {QStringLiteral("zzz"), QStringLiteral("Zapapico")},
        {QStringLiteral("ACE"), QStringLiteral("Aceite")},  {QString(), QStringLiteral("Abanico")},
    };
    // One dialog serves the whole list, so each search starts from the row the previous one left.
    // The final empty text shows that the list can go back to the first row.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        d.Busca->setText(c.texto);
        EXPECT_EQ(nombreActual(d), c.fila);
        EXPECT_EQ(t->visibleCount(), 5);
        EXPECT_TRUE(d.ListaP.isEmpty()); // nothing painted yellow
    }
}

TEST_F(ListaTest, BusquedaPorCampoNumericoSinFiltro) {
    mt::Table t(std::vector<Field>{Field{QStringLiteral("id"), Type::Integer}, Field{QStringLiteral("nombre"), Type::Text}});
    // Added out of order on purpose. By id the rows run 10, 20, 30, so 15 lands on 20, the first
    // id not below it.
    for (int id : {30, 10, 20})
        t.append({id, QStringLiteral("N%1").arg(id)});
    TFLista d(t);
    d.Prepara({QStringLiteral("id,,&Id,60"), QStringLiteral("nombre,-,Nombre,200")});
    d.show();
    d.Busca->setText(QStringLiteral("15"));
    EXPECT_EQ(nombreActual(d), QStringLiteral("N20"));
    d.Busca->setText(QStringLiteral("15a")); // not a number: the row stays
    EXPECT_EQ(nombreActual(d), QStringLiteral("N20"));
}

// ---- Keys of the search box ----

TEST_F(ListaTest, TeclasDelBuscadorMuevenLaFilaYSeConsumen) {
    // The numbers are padded to two digits so that alphabetical order matches numeric order and
    // position n shows "Fila n+1".
    QStringList nombres;
    for (int i = 1; i <= 40; ++i)
        nombres << QStringLiteral("Fila %1").arg(i, 2, 10, QLatin1Char('0'));
    auto t = articulos(nombres, true);
    TFLista d(*t);
    d.Prepara(claveNombre);
    d.show();
    QTest::keyClicks(d.Busca, QStringLiteral("fila"));
    ASSERT_EQ(d.posicionActual(), 0);
    // Steps are cumulative, each starting where the last one ended. A page is 14 rows and movement
    // stops at the ends: 28 + 14 = 42 becomes 39, the last position, and 11 - 14 becomes 0.
    struct Paso {
        Qt::Key tecla;
        int pos;
    } pasos[] = {
        {Qt::Key_PageDown, 14}, {Qt::Key_PageDown, 28}, {Qt::Key_PageDown, 39}, {Qt::Key_PageUp, 25},
        {Qt::Key_Up, 24},       {Qt::Key_Down, 25},     {Qt::Key_Home, 0},      {Qt::Key_Up, 0},
        {Qt::Key_End, 39},      {Qt::Key_Down, 39},     {Qt::Key_PageUp, 25},   {Qt::Key_PageUp, 11},
        {Qt::Key_PageUp, 0},
    };
    for (const Paso& p : pasos) {
        QTest::keyClick(d.Busca, p.tecla);
        EXPECT_EQ(d.posicionActual(), p.pos) << "key " << p.tecla;
        // Typing "fila" left the cursor after its fourth letter. It must stay there, as the list
        // takes these keys before the edit can act on them.
        EXPECT_EQ(d.Busca->cursorPosition(), 4); // Home and End did not reach the edit
        EXPECT_EQ(d.Busca->text(), QStringLiteral("fila"));
    }
}

// ---- Accepting ----

TEST_F(ListaTest, LaClaveEsElPrimerCampoDeLaTablaNoDeLaLista) {
    // as the suppliers' list: the id first, columns for key, name and RFC
    mt::Table t(std::vector<Field>{Field{QStringLiteral("proveedor_id"), Type::Integer},
                                   Field{QStringLiteral("clave"), Type::Text},
                                   Field{QStringLiteral("nombre"), Type::Text},
                                   Field{QStringLiteral("RFC"), Type::Text}});
    t.append({501, QStringLiteral("P-01"), QStringLiteral("Aceros del Norte"), QStringLiteral("ANO010101AAA")});
    t.append({502, QStringLiteral("P-02"), QStringLiteral("Bisagras y Más"), QStringLiteral("BYM020202BBB")});
    t.setFiltered(true);
    TFLista d(t);
    d.Prepara({QStringLiteral("clave,,&Clave,100"), QStringLiteral("nombre,,&Nombre,500"),
               QStringLiteral("RFC,,&RFC,100")});
    d.show();
    QTest::keyClicks(d.Busca, QStringLiteral("bisagras"));
    d.AceptarClick();
    // Accepting takes field 0 of the table as the key and field 1 as the name, converted to text.
    // The columns on show play no part: the id is not among them, and "P-02" is returned although
    // the list also has a "nombre" column.
    EXPECT_EQ(CurrentKey, QStringLiteral("502"));
    EXPECT_EQ(CurrentName, QStringLiteral("P-02"));
}

// The name is taken from the second field of the table. Here there is none, so CurrentName must
// keep its marker while the key is still delivered.
TEST_F(ListaTest, TablaDeUnaColumnaDejaElNombreComoEstaba) {
    mt::Table t(std::vector<Field>{Field{QStringLiteral("nombre"), Type::Text}});
    t.append({QStringLiteral("ANA")});
    t.append({QStringLiteral("LUIS")});
    TFLista d(t);
    d.Prepara({QStringLiteral("nombre,,&Nombre,400")});
    d.show();
    d.Busca->setText(QStringLiteral("lu"));
    d.AceptarClick();
    EXPECT_EQ(CurrentKey, QStringLiteral("LUIS"));
    EXPECT_EQ(CurrentName, QStringLiteral("antes"));
}

// ---- The modal entry points, driven as a person would ----

// Runs `mano` on the lookup list once it is the modal window.
void conLaLista(std::function<void(TFLista*)> mano) {
    // Call this before the function that opens the list: that call blocks, and its event loop is
    // what fires the timer. `mano` is captured by value because this function has returned by
    // then; what `mano` itself captures by reference stays alive, as the test is still waiting
    // inside the modal call.
    QTimer::singleShot(0, [mano] {
        auto* d = qobject_cast<TFLista*>(QApplication::activeModalWidget());
        if (!d) {
            ADD_FAILURE() << "no modal list";
            // A modal window of another kind is closed too, otherwise the test would wait on it
            // forever.
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
            return;
        }
        // a hand that failed to close the list must not hang the run
        QTimer::singleShot(3000, d, [d] {
            ADD_FAILURE() << "the list stayed open";
            d->reject();
        });
        mano(d);
    });
}

// As the window system delivers it: press, release, double click, release.
void dobleClic(QWidget* w, const QPoint& p) {
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
    QTest::mouseDClick(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
}

TEST_F(ListaTest, ShowSListaEscribirYEnter) {
    auto t = articulos({QStringLiteral("Martillo"), QStringLiteral("Pinza"), QStringLiteral("Pala")}, true);
    // The column lines reach ShowSLista through this global, not as an argument, so it must be
    // filled before the call.
    SLista = claveNombre;
    QString titulo;
    conLaLista([&](TFLista* d) {
        // Copied while the list is open and compared after the call returns.
        titulo = d->windowTitle();
        EXPECT_TRUE(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QTest::keyClicks(d->Busca, QStringLiteral("pa"));
        QTest::keyClick(d->Busca, Qt::Key_Return); // "&Aceptar" is the default button
    });
    EXPECT_EQ(ShowSLista(*t, QStringLiteral("Lista de usuarios"), QString(), false, -1), int(QDialog::Accepted));
    EXPECT_EQ(titulo, QStringLiteral("Lista de usuarios"));
    EXPECT_EQ(CurrentKey, QStringLiteral("K3"));
    EXPECT_EQ(CurrentName, QStringLiteral("Pala"));
    // The "pa" filter left one row; after the modal call the caller's table shows its three rows
    // again.
    EXPECT_EQ(t->visibleCount(), 3);
}

TEST_F(ListaTest, ShowSListaDobleClicYEscape) {
    auto t = articulos({QStringLiteral("Martillo"), QStringLiteral("Pinza")}, false);
    SLista = claveNombre;
    conLaLista([](TFLista* d) {
        d->Busca->setText(QStringLiteral("pi"));
        // On this unfiltered table "pi" has moved the current row to Pinza. visualRect answers in
        // viewport coordinates, which is why the clicks go to the viewport and not to the view.
        const QRect celda = d->Lista->visualRect(d->Lista->currentIndex());
        dobleClic(d->Lista->viewport(), celda.center());
    });
    EXPECT_EQ(ShowSLista(*t, QStringLiteral("Lista")), int(QDialog::Accepted));
    EXPECT_EQ(CurrentKey, QStringLiteral("K2"));

    // The first half wrote K2 here; the marker is put back so that Escape can be seen to change
    // nothing.
    CurrentKey = QStringLiteral("antes");
    conLaLista([](TFLista* d) { QTest::keyClick(d->Busca, Qt::Key_Escape); });
    EXPECT_EQ(ShowSLista(*t, QStringLiteral("Lista")), int(QDialog::Rejected));
    EXPECT_EQ(CurrentKey, QStringLiteral("antes"));
}

TEST_F(ListaTest, SinColumnasCancelaSinMostrarNada) {
    auto t = articulos({QStringLiteral("Martillo")}, true);
    SLista.clear();
    bool mostro = false;
    // A zero-interval timer fires whenever an event loop is idle. If either call did open a
    // window, this notes it and closes it, so the test fails instead of hanging.
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            mostro = true;
            w->close();
        }
    });
    vigia.start(0);
    EXPECT_EQ(ShowSLista(*t, QStringLiteral("Lista")), int(QDialog::Rejected));
    EXPECT_EQ(ShowCLista(*t, QStringLiteral("Lista"), QString(), false, -1, true), int(QDialog::Rejected));
    // Gives the timer a turn even when no modal loop ran, in case a window was left open without
    // blocking.
    QCoreApplication::processEvents();
    EXPECT_FALSE(mostro);
    EXPECT_EQ(CurrentKey, QStringLiteral("antes"));
    TFLista d(*t);
    EXPECT_FALSE(d.Prepara({}));
}

// ---- The check list ----

// id, Activo, Clave, Nombre as the labels' article search fills it.
std::unique_ptr<mt::Table> marcables(const QStringList& nombres) {
    // The tick is stored in the table itself as the Bool field 1. The keys are added in lower case
    // so that the upper case shown by the list can be told from the stored text.
    auto t = std::make_unique<mt::Table>(std::vector<Field>{
        Field{QStringLiteral("id"), Type::Integer}, Field{QStringLiteral("Activo"), Type::Bool},
        Field{QStringLiteral("Clave"), Type::Text, 20}, Field{QStringLiteral("Nombre"), Type::Text, 100}});
    for (qsizetype i = 0; i < nombres.size(); ++i)
        t->append({int(i + 1), false, QStringLiteral("c-%1").arg(i + 1), nombres[i]});
    t->addIndexByNames(QStringLiteral("Clave"), QStringLiteral("Clave"));
    t->addIndexByNames(QStringLiteral("Nombre"), QStringLiteral("Nombre"));
    t->setFiltered(true);
    return t;
}

// The first line is the check column. Its second part is blank like the others, yet it gets no
// search choice in the check list.
const QStringList lineasCheck{QStringLiteral("Activo,,Activo,50"), QStringLiteral("Clave,,Clave,100"),
                              QStringLiteral("Nombre,,Nombre,450")};

// Walks the table's rows rather than the visible ones, so the ticks of rows hidden by a search are
// checked as well.
std::vector<bool> marcas(const mt::Table& t) {
    std::vector<bool> r;
    for (int fila = 0; fila < t.rowCount(); ++fila)
        r.push_back(t.boolean(fila, 1));
    return r;
}

TEST_F(ListaTest, ListaDeMarcasColumnasYAncho) {
    auto t = marcables({QStringLiteral("clavo"), QStringLiteral("tuerca")});
    TFListaCh d(*t);
    d.Prepara(lineasCheck);
    d.show();
    // Same sum as the plain list, 597 here. Counting the check column's 50 would add 51 more.
    EXPECT_EQ(d.width(), 101 + 451 + 45); // the check column is not counted
    ASSERT_EQ(d.grupoBusqueda->buttons().size(), 2);
    EXPECT_EQ(d.grupoBusqueda->checkedButton()->text(), QStringLiteral("Nombre"));
    EXPECT_EQ(d.campoCheck, QStringLiteral("Activo"));
    EXPECT_EQ(d.Source1->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Activo"));
    EXPECT_EQ(d.Source1->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Clave"));
    EXPECT_EQ(d.Source1->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Nombre"));
    // cells in upper case, the tick as a check box
    EXPECT_EQ(d.Source1->data(d.Source1->index(0, 2)).toString(), QStringLiteral("CLAVO"));
    EXPECT_EQ(d.Source1->data(d.Source1->index(0, 1)).toString(), QStringLiteral("C-1"));
    EXPECT_EQ(d.Source1->data(d.Source1->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_TRUE(d.Source1->flags(d.Source1->index(0, 0)) & Qt::ItemIsUserCheckable);
    QStringList menu;
    // With the ActionsContextMenu policy Qt builds the context menu from the widget's own actions,
    // so this list is the menu, in order.
    for (QAction* a : d.Lista->actions())
        menu << a->text();
    EXPECT_EQ(menu, (QStringList{QStringLiteral("Seleccionar todo"), QStringLiteral("Invertir selección"),
                                 QStringLiteral("Borrar selección")}));
    EXPECT_EQ(d.Lista->contextMenuPolicy(), Qt::ActionsContextMenu);
}

TEST_F(ListaTest, InvertirSeleccionConservaLaFilaActual) {
    // The names are added in alphabetical order, so a position on screen and a row of the table
    // are the same number in this test.
    auto t = marcables({QStringLiteral("ancla"), QStringLiteral("broca"), QStringLiteral("cincel")});
    t->set(1, 1, true);
    TFListaCh d(*t);
    d.Prepara(lineasCheck);
    d.show();
    EXPECT_EQ(d.posicionActual(), 0); // the check list starts on the first row
    // Moves off the first row, where the list starts; otherwise a command that reset the current
    // row would go unnoticed.
    d.irA(2);
    d.aInvertirSeleccion->trigger();
    // Only broca was ticked, so inverting false, true, false gives true, false, true.
    EXPECT_EQ(marcas(*t), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(d.filaActual(), 2);
    d.aSeleccionarTodo->trigger();
    EXPECT_EQ(marcas(*t), (std::vector<bool>{true, true, true}));
    d.aBorrarSeleccion->trigger();
    EXPECT_EQ(marcas(*t), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(d.filaActual(), 2);
}

// The bulk commands work on the visible rows. "torn" hides "tuerca 1/2", so its tick stays off
// while rows 0 and 2 are set.
TEST_F(ListaTest, MarcarTodoConBusquedaMarcaSoloLoQueSeVe) {
    auto t = marcables({QStringLiteral("tornillo 1/2"), QStringLiteral("tuerca 1/2"), QStringLiteral("tornillo 3/4")});
    TFListaCh d(*t);
    d.Prepara(lineasCheck);
    d.show();
    QTest::keyClicks(d.Busca, QStringLiteral("torn"));
    ASSERT_EQ(t->visibleCount(), 2);
    d.aSeleccionarTodo->trigger();
    EXPECT_EQ(marcas(*t), (std::vector<bool>{true, false, true}));
    d.reject();
    EXPECT_EQ(t->visibleCount(), 3);
}

TEST_F(ListaTest, ShowCListaDevuelveLasMarcasEnLaTabla) {
    auto t = marcables({QStringLiteral("ancla"), QStringLiteral("broca")});
    SLista = lineasCheck;
    conLaLista([](TFLista* d) {
        auto* ch = qobject_cast<TFListaCh*>(d);
        // A failed assertion leaves just this lambda, with the list still open; the three-second
        // guard in conLaLista then closes it.
        ASSERT_NE(ch, nullptr);
        // a click on the second row's tick, where the style puts the box
        const QModelIndex i = ch->Source1->index(1, 0);
        // The position of the box depends on the style, so the style is asked for it, given the
        // cell's rectangle, a check indicator and centred alignment. A click elsewhere in the cell
        // need not change the tick.
        QStyleOptionViewItem opt;
        opt.initFrom(ch->Lista->viewport());
        opt.rect = ch->Lista->visualRect(i);
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        opt.displayAlignment = Qt::AlignCenter;
        opt.widget = ch->Lista;
        const QRect caja = ch->Lista->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, ch->Lista);
        QTest::mouseClick(ch->Lista->viewport(), Qt::LeftButton, {}, caja.center());
        QTest::mouseClick(ch->Aceptar, Qt::LeftButton);
    });
    EXPECT_EQ(ShowCLista(*t, QStringLiteral("Lista de artículos"), QString(), false, -1, true),
              int(QDialog::Accepted));
    // The tick made by the mouse is in the caller's own table once the call returns; nothing else
    // carries the result.
    EXPECT_EQ(marcas(*t), (std::vector<bool>{false, true}));
}

// ---- The yellow highlight, as painted ----

int pixelesAmarillos(const QImage& img, const QRect& zona) {
    int n = 0;
    // QRect's right and bottom are inclusive, hence <=. The colour must match exactly, so pixels
    // blended with the edges of the letters are not counted.
    for (int y = zona.top(); y <= zona.bottom(); ++y)
        for (int x = zona.left(); x <= zona.right(); ++x)
            if (img.pixelColor(x, y) == ResaltadoDelegate::ColorResaltado)
                ++n;
    return n;
}

TEST_F(ListaTest, ResaltadoAmarilloEnLaColumnaDeBusqueda) {
    auto t = articulos({QStringLiteral("Tornillo 1/2 x 3"), QStringLiteral("1/2 Tornillo"),
                        QStringLiteral("Tornillo 3/4"), QStringLiteral("Tuerca 1/2"), QStringLiteral("Rondana 1/2"),
                        QStringLiteral("Tornillo hexagonal 1/2 x 1"), QStringLiteral("Taquete 1/4")},
                       true);
    TFLista d(*t);
    d.Prepara(claveNombre);
    d.setWindowTitle(QStringLiteral("Lista de artículos"));
    d.show();
    QTest::keyClicks(d.Busca, QStringLiteral("torn 1/2"));
    // Three names hold both TORN and 1/2. "Tornillo 3/4" lacks the second word and "Tuerca 1/2"
    // the first.
    ASSERT_EQ(t->visibleCount(), 3);
    // Makes the middle row current, so the count below also covers the yellow on a selected row.
    d.irA(1);
    const QImage img = d.grab().toImage();
    // The image is saved when this variable names a folder; without it the test writes no file.
    const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
    if (!carpeta.isEmpty())
        img.save(carpeta + QStringLiteral("/lista.png"));

    // Cell rectangles are relative to the viewport while the image covers the whole dialog, so
    // they are shifted by the viewport's origin. They are then multiplied by the pixel ratio: at
    // 2, a cell of 30 by 20 covers 60 by 40 pixels of the image.
    const QPoint origen = d.Lista->viewport()->mapTo(&d, QPoint(0, 0));
    const int dpr = int(img.devicePixelRatio());
    auto zona = [&](int fila, int col) {
        const QRect r = d.Lista->visualRect(d.Source1->index(fila, col)).translated(origen);
        return QRect(r.topLeft() * dpr, r.size() * dpr);
    };
    for (int fila = 0; fila < 3; ++fila) {
        EXPECT_GT(pixelesAmarillos(img, zona(fila, 1)), 50) << "row " << fila; // both words painted
        EXPECT_EQ(pixelesAmarillos(img, zona(fila, 0)), 0);                    // not the key column
    }
    // "1/2 Tornillo": "1/2" first, then "TORN"; the yellow starts at the cell's text
    const QRect c = zona(0, 1);
    int primero = -1;
    // Scans column by column, so the first hit is the leftmost yellow. The break leaves just the
    // inner loop; the test on `primero` ends the outer one.
    for (int x = c.left(); x <= c.right() && primero < 0; ++x)
        for (int y = c.top(); y <= c.bottom(); ++y)
            if (img.pixelColor(x, y) == ResaltadoDelegate::ColorResaltado) {
                primero = x;
                break;
            }
    EXPECT_EQ(d.tabla().text(d.Source1->tableRow(0), 1), QStringLiteral("1/2 Tornillo"));
    // The yellow must begin 2 to 3 logical pixels inside the cell, where its text starts. If none
    // was found, `primero` is still -1 and this check fails.
    EXPECT_GE(primero - c.left(), 2 * dpr);
    EXPECT_LE(primero - c.left(), 3 * dpr);

    // no words, no yellow
    d.Busca->clear();
    const QImage limpia = d.grab().toImage();
    // The whole dialog is searched, not just the name column, so yellow left anywhere would show.
    EXPECT_EQ(pixelesAmarillos(limpia, QRect(QPoint(0, 0), limpia.size())), 0);
}

} // namespace
