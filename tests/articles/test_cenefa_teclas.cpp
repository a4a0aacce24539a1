// The label window's keys and choices as a user meets them: Ctrl+Delete in the grid, the
// question of "Nuevo", F4 away from the key box, the label program's formats of a folder, and the
// entry-document picker's date box with an entry of fractional units of the ERP double.

#include "cenefa_prueba.h"
#include "support/sql_prueba.h"

#include "articles/cmp_buscacompraEti.h"
#include "comun/lista.h"
#include "memtable/tablemodel.h"

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

using namespace etiquetas;

namespace {

// A shared fixture for tests that drive an open label window by keys, clicks and choices. The
// tests store settings first where a case needs them, open the window with abre, act on it, let
// the pending events run with asienta and then compare the article list, the messages or the
// dialog's state. Its one helper moves the grid's focus, because Ctrl+Delete works on the focused
// row.
class CenefaTeclas : public prueba_cenefa::Ventana {
protected:
    // Puts the grid's focus on the row of a key.
    void enfoca(Tfcol_Cenefa* w, const QString& clave) {
        // find answers a row of the table, which indexOfRow turns into the grid's own index. A
        // missing key gives a negative row, stopped here before it reaches the grid. The assertion
        // leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        const int fila = w->core().mArt.find(fClave, clave);
        ASSERT_GE(fila, 0) << clave.toStdString();
        w->Grid->setFocus();
        w->Grid->setCurrentIndex(w->modelo->indexOfRow(fila, Tfcol_Cenefa::cArticulo));
        prueba::asienta();
    }
};

// Three rows let the test take out the middle one, then the last, then the one left. Comparing the
// whole key list shows which row went, not just that the count fell.
TEST_F(CenefaTeclas, CtrlSuprQuitaElRenglonEnfocado) {
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    for (const char* c : {"TOR0001", "TOR0002", "TOR0003"})
        w->core().AgregaArt(QString::fromLatin1(c), 0, 1);
    ASSERT_NO_FATAL_FAILURE(enfoca(w, QStringLiteral("TOR0002")));
    // Delete alone, or with another modifier, removes nothing
    for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        // The event is settled before the comparison, so a removal done later from the event queue
        // would still be seen.
        prueba::tecla(w->Grid, Qt::Key_Delete, QString(), m);
        prueba::asienta();
        EXPECT_EQ(claves(w), (QStringList{"TOR0001", "TOR0002", "TOR0003"}));
    }
    prueba::tecla(w->Grid, Qt::Key_Delete, QString(), Qt::ControlModifier);
    prueba::asienta();
    // The middle row is gone and its neighbours on both sides remain, so the key acted on the
    // focused row and not on the first or the last.
    EXPECT_EQ(claves(w), (QStringList{"TOR0001", "TOR0003"}));
    // the focused row again, then the last one
    ASSERT_NO_FATAL_FAILURE(enfoca(w, QStringLiteral("TOR0003")));
    prueba::tecla(w->Grid, Qt::Key_Delete, QString(), Qt::ControlModifier);
    prueba::asienta();
    EXPECT_EQ(claves(w), QStringList{"TOR0001"});
    ASSERT_NO_FATAL_FAILURE(enfoca(w, QStringLiteral("TOR0001")));
    prueba::tecla(w->Grid, Qt::Key_Delete, QString(), Qt::ControlModifier);
    prueba::asienta();
    EXPECT_EQ(w->core().mArt.rowCount(), 0);
    // on an empty list the key does nothing
    prueba::tecla(w->Grid, Qt::Key_Delete, QString(), Qt::ControlModifier);
    prueba::asienta();
    EXPECT_EQ(w->core().mArt.rowCount(), 0);
    // None of the removals, nor the key on the empty list, asked or reported anything.
    EXPECT_TRUE(mensajes.isEmpty()) << mensajes.join(QLatin1Char('|')).toStdString();
}

// Both modes start from two rows, so the count after "Nuevo" tells the outcomes apart: 2 means
// kept, 0 emptied, and 1 replaced by a single blank row.
TEST_F(CenefaTeclas, NuevoPreguntaSoloEnModoRegistrado) {
    struct Caso {
        const char* nombre;
        const char* modo; // "Art s/ registro"
        int respuesta;
        bool pregunta;
        int renglones; // after "Nuevo"
    } casos[] = {
        {"registered, No keeps the list", "N", mb::IdNo, true, 2},
        {"registered, Yes empties it", "N", mb::IdYes, true, 0},
        {"an empty mode is registered", "", mb::IdNo, true, 2},
        {"unregistered: no question, one empty row", "S", mb::IdNo, false, 1},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // The mode is stored before the window opens, and a new window is opened for each case, so
        // no case depends on a change of mode in an open window.
        guarda(ajustes::ArtSinRegistro, QString::fromLatin1(k.modo));
        Tfcol_Cenefa* w = abre(0x3F);
        ASSERT_NE(w, nullptr);
        // The two modes take rows through different methods: a known key with units in one, free
        // texts in the other. Asking the core for its mode keeps the setup in step with the
        // setting just stored.
        if (w->core().registrado()) {
            w->core().AgregaArt(QStringLiteral("TOR0001"), 0, 1);
            w->core().AgregaArt(QStringLiteral("TOR0002"), 0, 1);
        } else {
            w->core().AgregaArtnReg(QStringLiteral("L-1"), QStringLiteral("Uno"), QString(), QStringLiteral("1"));
            w->core().AgregaArtnReg(QStringLiteral("L-2"), QStringLiteral("Dos"), QString(), QStringLiteral("1"));
        }
        // Messages recorded while opening and filling the window are dropped, so the count below
        // covers "Nuevo" alone.
        mostrados.clear();
        respuesta = k.respuesta;
        // The click goes to the button the toolbar made for the action, which also proves that the
        // button is there and enabled.
        prueba::clic(w->barra->widgetForAction(w->aNuevo));
        prueba::asienta();
        if (k.pregunta) {
            ASSERT_EQ(mostrados.size(), 1);
            EXPECT_EQ(mostrados[0].texto, QString::fromUtf8("¿Desea limpiar la lista de artículos?"));
            EXPECT_EQ(mostrados[0].titulo, "Limpiar");
            // Masking checks that the question's buttons and icon are among the flags while
            // leaving other flags, such as a default button, free.
            EXPECT_EQ(mostrados[0].flags & (mb::YesNo | mb::IconQuestion), mb::YesNo | mb::IconQuestion);
        } else {
            EXPECT_TRUE(mostrados.isEmpty());
        }
        EXPECT_EQ(w->core().mArt.rowCount(), k.renglones);
        if (!k.pregunta) {
            // the new row waits for its key
            EXPECT_TRUE(w->core().mArt.text(0, fClave).isEmpty());
            EXPECT_EQ(w->Grid->currentIndex().column(), Tfcol_Cenefa::cClave);
        }
        w->close();
        prueba::asienta(80);
    }
}

// The cases vary three things: the access word, the mode and the focused widget. The two outcomes
// are separate flags because there is a third one: with the access bit missing, neither the list
// nor a message appears.
TEST_F(CenefaTeclas, F4FueraDeLaCajaDeClave) {
    struct Caso {
        const char* nombre;
        quint32 palabra;
        const char* modo;
        const char* donde; // "grid" or "precio"
        bool abreLista;
        bool avisa; // the unregistered-mode refusal
    } casos[] = {
        {"in the grid", 0x3F, "N", "grid", true, false},
        {"on the price-list choice", 0x3F, "N", "precio", true, false},
        {"without bit 2 nothing opens", 4 | 16 | 32, "N", "grid", false, false},
        {"unregistered mode refuses", 0x3F, "S", "grid", false, true},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        guarda(ajustes::ArtSinRegistro, QString::fromLatin1(k.modo));
        // The reduced word 4 | 16 | 32 is 52, against 63 for 0x3F, which has all six low bits set.
        Tfcol_Cenefa* w = abre(k.palabra);
        ASSERT_NE(w, nullptr);
        QWidget* foco = QString::fromLatin1(k.donde) == "grid" ? static_cast<QWidget*>(w->Grid) : static_cast<QWidget*>(w->cbPrecio);
        foco->setFocus();
        prueba::asienta();
        mensajes.clear();
        bool abrio = false;
        // The handler has to be in place before the key is sent, since it is what ticks and
        // accepts the list while the dialog is open.
        alAbrir<TFListaCh>([&abrio](TFListaCh* d) {
            abrio = true;
            mt::Table& t = d->tabla();
            // Column 2 holds the key and column 1 the tick. Ticking TOR0005 and accepting must
            // carry that article into the window's list, which is checked after the dialog closes.
            for (int r = 0; r < t.rowCount(); ++r)
                if (t.text(r, 2) == "TOR0005") t.set(r, 1, true);
            d->AceptarClick();
        });
        prueba::tecla(foco, Qt::Key_F4);
        // the watcher gives up after its own wait when nothing opens
        prueba::asienta(k.abreLista ? 30 : 2500);
        EXPECT_EQ(abrio, k.abreLista);
        // find is negative for an absent key, so this one comparison covers both directions: the
        // article arrived when the list opened, and did not otherwise.
        EXPECT_EQ(w->core().mArt.find(fClave, QStringLiteral("TOR0005")) >= 0, k.abreLista);
        EXPECT_EQ(mensajes, k.avisa ? QStringList{MsgNoRegistrados} : QStringList{});
        w->close();
        prueba::asienta(80);
    }
}

// The folder mixes two real formats with near misses: another extension, a .btw followed by .bak,
// and a folder with the right name. The expected list is the two base names without their
// extension.
TEST_F(CenefaTeclas, FormatosDeLaCarpetaDelProgramaDeEtiquetas) {
    testenv::TempDir fmt;
    for (const char* f : {"Anaquel.btw", "Gondola.btw", "notas.txt", "Gondola.btw.bak"}) {
        QFile a(fmt.file(QString::fromLatin1(f)));
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    }
    // a folder named like a format is no format
    ASSERT_TRUE(QDir(fmt.path()).mkdir(QStringLiteral("Oferta.btw")));
    // The same folder is given with and without its final separator, because the setting may hold
    // either form and both must find the formats.
    const QString conSeparador = QDir::toNativeSeparators(fmt.path() + QLatin1Char('/'));
    const QString sinSeparador = QDir::toNativeSeparators(fmt.path());
    struct Caso {
        const char* nombre;
        QString impresion, carpeta, formato;
        bool visible;
        QStringList lista;
        QString elegido;
    } casos[] = {
        {"the stored format chosen", "B", conSeparador, "Gondola", true, {"Anaquel", "Gondola"}, "Gondola"},
        {"a folder without its separator", "B", sinSeparador, "Anaquel", true, {"Anaquel", "Gondola"}, "Anaquel"},
        {"an unknown format: the first", "B", sinSeparador, "Precios", true, {"Anaquel", "Gondola"}, ""},
        {"a missing folder: no formats", "B", sinSeparador + QStringLiteral("-no"), "Gondola", true, {}, ""},
        {"templates: the choice hidden", "P", conSeparador, "Gondola", false, {"Anaquel", "Gondola"}, "Gondola"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        guarda(ajustes::Impresion, k.impresion);
        guarda(ajustes::CarpetaFormatos, k.carpeta);
        guarda(ajustes::Formato, k.formato);
        Tfcol_Cenefa* w = abre(0x3F);
        ASSERT_NE(w, nullptr);
        // Visibility and contents are checked apart: with "P" the choice is hidden, yet the box is
        // still filled and the stored format is still selected.
        EXPECT_EQ(w->aFormato->isVisible(), k.visible);
        QStringList lista;
        for (int i = 0; i < w->cbFormato->count(); ++i)
            lista << w->cbFormato->itemText(i);
        // Sorting takes the order of the folder listing out of the comparison.
        lista.sort();
        EXPECT_EQ(lista, k.lista);
        // An empty elegido stands for the box's own first item, read from the box because its
        // order may differ from the sorted list. With no formats there is no current text to
        // check.
        if (!k.lista.isEmpty())
            EXPECT_EQ(w->cbFormato->currentText(), k.elegido.isEmpty() ? w->cbFormato->itemText(0) : k.elegido);
        EXPECT_TRUE(mensajes.isEmpty()) << mensajes.join(QLatin1Char('|')).toStdString();
        w->close();
        prueba::asienta(80);
    }
}

// The expected labels are worked out from the company's own rows, then the same entry is brought
// in through the picker and the two are compared.
TEST_F(CenefaTeclas, EntradaConUnidadesFraccionariasPorFecha) {
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    testenv::Sql bd(erp.empresa(QStringLiteral("FERREALAMO")));
    // the double's entry of cut cable: its lines' keys and units
    const QStringList lineas = bd.filas(QStringLiteral(
        "SELECT D.CLAVE_ARTICULO, D.UNIDADES FROM DOCTOS_IN_DET D JOIN DOCTOS_IN I ON I.DOCTO_IN_ID = D.DOCTO_IN_ID "
        "WHERE I.DESCRIPCION = 'Sobrantes de rollos de cable' ORDER BY D.UNIDADES"));
    // The rows come ordered by units, which the fixed positions 0, 1 and 2 below rely on.
    ASSERT_EQ(lineas.size(), 3);
    QStringList esperadas;
    for (const QString& l : lineas) {
        // filas gives a row as its fields joined by a bar, so p[0] is the key and p[1] the units.
        const QStringList p = l.split(QLatin1Char('|'));
        // 0.5 gives one label, 2.7 two, 12.25 twelve
        const int n = std::max(1, int(p[1].toDouble()));
        esperadas << p[0] + QLatin1Char('x') + QString::number(n);
    }
    // The texts were built in order of units and are sorted again to match the order in which the
    // window's list is compared.
    esperadas.sort();
    const QStringList unidades = {lineas[0].section(QLatin1Char('|'), 1), lineas[1].section(QLatin1Char('|'), 1),
                                  lineas[2].section(QLatin1Char('|'), 1)};
    // The three quantities are pinned because they are the cases that matter: 0.5 truncates to 0
    // and is raised to 1, 2.7 truncates to 2 rather than rounding to 3, and 12.25 to 12.
    EXPECT_EQ(unidades[0].toDouble(), 0.5);
    EXPECT_EQ(unidades[1].toDouble(), 2.7);
    EXPECT_EQ(unidades[2].toDouble(), 12.25);
    w->core().AgregaArt(QStringLiteral("TOR0001"), 0, 1); // the document replaces the list
    alAbrir<Tfcmp_buscacompraEti>([](Tfcmp_buscacompraEti* d) {
        // Choosing the date option comes first, then the date, and Enter settles it without
        // waiting for the box's timer.
        d->rbFecha->click();
        d->dFecha->setFocus();
        d->dFecha->setDate(QDate(2025, 11, 12));
        prueba::tecla(d->dFecha, Qt::Key_Return);
        prueba::asienta();
        // that day's one entry
        EXPECT_EQ(d->documentos().visibleCount(), 1);
        EXPECT_EQ(d->lineas().rowCount(), 3);
        prueba::captura(d, QStringLiteral("entrada_fraccionaria.png"));
        // Either branch ends the dialog, so a wrong document count fails the test instead of
        // leaving InventarioClick waiting.
        if (d->documentos().visibleCount() == 1) d->AceptarClick();
        else d->reject();
    });
    w->InventarioClick();
    prueba::asienta();
    EXPECT_EQ(cuentas(w), esperadas);
}

// A date change is held back by the timer tFecha. Each way of finishing the date must give exactly
// one reload, not one per keystroke or step, and must leave nothing pending.
TEST_F(CenefaTeclas, LaFechaRecargaUnaVezAlAsentarse) {
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    enum Como { Tecleada, Flechas, Calendario, SaleDeLaCaja };
    struct Caso {
        const char* nombre;
        Como como;
        // With 60000 ms the timer cannot fire during the case, so the reload has to come from the
        // user's action. The 40 ms of the arrow case leaves it to the timer.
        int espera; // ms the box waits to settle
        bool buscaConFoco; // the focus ends in the folio search
    } casos[] = {
        {"typed day, then Enter", Tecleada, 60000, true},
        {"three arrow steps settle by themselves", Flechas, 40, false},
        {"a day picked in the calendar", Calendario, 60000, true},
        {"typed, then Tab away", SaleDeLaCaja, 60000, false},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        Tfcmp_buscacompraEti d(w->core(), w);
        d.show();
        ASSERT_TRUE(prueba::esperaActiva(&d));
        d.tFecha->setInterval(k.espera);
        d.rbFecha->click();
        d.dFecha->setDate(QDate(2025, 11, 1));
        d.dFecha->setFocus();
        // The starting date is loaded before the counter is connected, so that reload is not
        // counted.
        d.RecargaFecha(false);
        prueba::asienta();
        int recargas = 0;
        QObject::connect(&d, &Tfcmp_buscacompraEti::recargada, &d, [&recargas] { ++recargas; });
        switch (k.como) {
        case Tecleada:
        case SaleDeLaCaja:
            // With the day section selected, the digits typed next replace the day, and 01 becomes
            // 12.
            d.dFecha->setSelectedSection(QDateTimeEdit::DaySection);
            for (QChar c : QStringLiteral("12")) {
                prueba::escribe(d.dFecha, QString(c));
                prueba::asienta();
            }
            // Both digits have been typed and their events processed, yet the list has not been
            // reloaded for a half-typed day.
            EXPECT_EQ(recargas, 0);
            if (k.como == Tecleada) prueba::tecla(d.dFecha, Qt::Key_Return);
            else d.eBusca->setFocus(); // as Tab or a click elsewhere moves it
            prueba::asienta();
            break;
        case Flechas:
            d.dFecha->setCurrentSection(QDateTimeEdit::DaySection);
            // Eleven steps up take the day from 1 to 12.
            for (int i = 0; i < 11; ++i)
                prueba::tecla(d.dFecha, Qt::Key_Up);
            // Waits up to about five seconds for the first reload, then 100 ms more, over twice
            // the timer's interval, so that a second reload would show up in the count.
            for (int i = 0; i < 500 && recargas == 0; ++i)
                prueba::asienta(10);
            prueba::asienta(100);
            break;
        case Calendario:
            d.dFecha->calendarWidget()->setSelectedDate(QDate(2025, 11, 12));
            // Setting the selected date from code does not emit clicked, so the signal of a real
            // click is sent by hand.
            Q_EMIT d.dFecha->calendarWidget()->clicked(QDate(2025, 11, 12));
            prueba::asienta();
            break;
        }
        EXPECT_EQ(d.dFecha->date(), QDate(2025, 11, 12));
        EXPECT_EQ(recargas, 1);
        // the list is that day's
        ASSERT_EQ(d.documentos().rowCount(), 1);
        EXPECT_EQ(d.documentos().date(0, 2), QDate(2025, 11, 12));
        // The case that leaves the box is skipped because the test itself moved the focus there.
        if (k.como != SaleDeLaCaja) EXPECT_EQ(d.eBusca->hasFocus(), k.buscaConFoco);
        EXPECT_TRUE(d.isVisible()); // Enter never closed it
        // nothing pending is left: accepting does not reload again
        d.AceptarClick();
        EXPECT_EQ(recargas, 1);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    // "Aceptar" while a typed date still settles shows that day's documents first and stays open
    Tfcmp_buscacompraEti d(w->core(), w);
    // A new dialog, with the timer again too long to fire, so the date set below is still pending
    // when "Aceptar" is pressed.
    d.show();
    ASSERT_TRUE(prueba::esperaActiva(&d));
    d.tFecha->setInterval(60000);
    d.rbFecha->click();
    int recargas = 0;
    QObject::connect(&d, &Tfcmp_buscacompraEti::recargada, &d, [&recargas] { ++recargas; });
    d.dFecha->setDate(QDate(2025, 11, 12));
    d.AceptarClick();
    EXPECT_EQ(recargas, 1);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.documentos().visibleCount(), 1);
    // The second press finds nothing pending, so it accepts at once and the count stays at 1.
    d.AceptarClick();
    EXPECT_EQ(recargas, 1);
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

} // namespace
