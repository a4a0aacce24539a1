// The document editors and the article picker they share, in the main window: closing the program
// while an editor waits behind the picker, the forced end of a too-new ERP, and a second editor
// that asks for the picker while the first one holds it.

#include "ventanas_prueba.h"

#include "base/actualizacion.h"
#include "comun/llenar.h"
#include "inventory/tfinv_movimientos.h"
#include "inventory/tflistamovimientos.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace ventanas_prueba;

namespace {

// Compared whole, accents and punctuation included, with the text the program shows; one changed
// character in the program's message makes these tests fail.
const QString Pregunta = QString::fromUtf8("¿Desea cancelar la edición del documento?");
const QString EnUso =
    QString::fromUtf8("La lista de artículos está en uso por otro documento; termine esa captura primero.");
// Combo values that encabezado looks up with PonValorCombo. The database under test must offer all
// three, or its assertions stop the test.
constexpr int AlmGeneral = 161;
constexpr int Matriz = 151;
constexpr int EntradaDiversa = 906;

// Fixture for editors that run modally. Their opening call returns only when the window ends, so a
// test passes its steps as a callback, gathers results in locals and checks them after the run has
// come back.
class EditoresSelector : public VentanasConteo {
protected:
    void SetUp() override {
        // Goes first, since the lines below already use main.
        VentanasConteo::SetUp();
        registraMovimientos();
        main->aplicaAccesos();
        // Clears just the OpImprimir bit of entry 131, the one the tests open with Navega(131);
        // the other rights in that mask stay as they were.
        Accesos[131] &= ~quint32(Tfinv_movimientos::OpImprimir);
    }

    // Opens the picker from the editor's button and waits for its load; the user then works in
    // the picker, the editor waiting hidden behind it.
    static Tfcat_articulos_lista* alSelector(TMForm* ed, QAbstractButton* boton) {
        // The click is synchronous, so farts_trans is read straight after it; null means no picker
        // came up, and the caller's ASSERT_TRUE reports that.
        boton->click();
        Tfcat_articulos_lista* w = farts_trans.data();
        if (!w) return nullptr;
        // A picker with no rows counts as still loading. The spy is created before the event loop
        // runs again, so a load that ends during the wait is noticed; after 60 seconds without the
        // signal the answer is nullptr.
        if (w->cargando() || w->mArt->rowCount() == 0) {
            QSignalSpy cargado(w, &Tfcat_articulos_lista::cargado);
            if (!cargado.wait(60000)) return nullptr;
        }
        ed->hide();
        prueba::asienta();
        return w;
    }

    // Runs `accion` on the movement window once the list shows it (opened by `abre`); closes it
    // without a question if the action left it running. Answers whether it ran.
    static bool conMovimiento(const std::function<void()>& abre,
                              const std::function<void(Tfinv_movimientos*)>& accion) {
        bool corrio = false;
        QTimer sondeo;
        sondeo.setInterval(20);
        // abre() blocks while the editor runs, so the action has to come from inside that run: the
        // timer looks every 20 ms, on the editor's own event loop, for a window to work on. The
        // captured locals outlive the timer's use of them because abre() returns before this
        // function does.
        QObject::connect(&sondeo, &QTimer::timeout, [&] {
            TfListaMovimientos* l = fListaMovimientos.data();
            Tfinv_movimientos* ed = l ? l->editor() : nullptr;
            // The editor can exist before it is on screen, so being visible is part of the
            // condition. If it never shows, corrio stays false and the caller sees that the action
            // did not run.
            if (corrio || !ed || !ed->isVisible()) return;
            // Set, and the timer stopped, before the action: the action processes events itself,
            // and another tick would otherwise start it a second time on the same window.
            corrio = true;
            sondeo.stop();
            // The action may end and destroy the editor, as closing the program does, so a raw
            // pointer could not be tested afterwards.
            QPointer<Tfinv_movimientos> vivo(ed);
            accion(ed);
            if (vivo && vivo->enModal()) {
                // Marked as saved before Termina, so that ending the run raises no question that
                // would add to mensajes.
                vivo->Guardado = true;
                vivo->Termina(0);
            }
        });
        sondeo.start();
        abre();
        return corrio;
    }

    static void encabezado(Tfinv_movimientos* ed) {
        ed->CbMov->setCurrentIndex(0);
        ASSERT_TRUE(PonValorCombo(ed->vConceptos, EntradaDiversa));
        ASSERT_TRUE(PonValorCombo(ed->vAlmacenes, AlmGeneral));
        ASSERT_TRUE(PonValorCombo(ed->vSucursal, Matriz));
    }

    // With KVO_CAPTURAS: the screen (the whole of it on a display) with the message as the
    // program shows it over the windows.
    static void capturaMensaje(const MensajeMostrado& m, const QString& nombre, QWidget* sobre) {
        // Without the variable nothing is drawn, and no check depends on the picture.
        const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
        if (carpeta.isEmpty()) return;
        // the buttons MsgBox gives it
        QMessageBox box(m.flags & mb::IconQuestion ? QMessageBox::Question : QMessageBox::Information, m.titulo,
                        m.texto, QMessageBox::NoButton, sobre);
        // Only the low four bits are compared with YesNo, so flags in higher bits, such as those
        // tested for the icon and the default button, do not disturb the choice.
        if ((m.flags & 0x0F) == mb::YesNo) {
            QPushButton* si = box.addButton(QString::fromUtf8("&Sí"), QMessageBox::YesRole);
            QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
            box.setDefaultButton((m.flags & mb::DefButton2) ? no : si);
        } else {
            box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
        }
        // show() rather than exec(), which would block here until somebody pressed a button. The
        // waits let the box be painted and raised before the grab.
        box.show();
        QTest::qWait(200);
        box.raise();
        box.activateWindow();
        QTest::qWait(400);
        // Window 0 stands for the whole screen under xcb; on other platforms only the box itself
        // is grabbed.
        QPixmap p = QGuiApplication::platformName() == QLatin1String("xcb")
                        ? QGuiApplication::primaryScreen()->grabWindow(0)
                        : box.grab();
        p.save(carpeta + QLatin1Char('/') + nombre + QStringLiteral(".png"));
        box.close();
    }

    // Both counts are taken before and after a run; equal numbers show that no document was left
    // stored.
    qint64 conteos() { return sql->entero(QStringLiteral("select count(*) from kvo_inventario_fisico")); }
    qint64 documentos() { return sql->entero(QStringLiteral("select count(*) from doctos_in")); }
};

// One editor run goes through two attempts to close the program, first answered "No" and then
// "Yes". The guarded pointers live outside the run so that they can tell afterwards whether the
// windows were destroyed or merely hidden.
TEST_F(EditoresSelector, ClosingTheProgramAsksTheEditorWaitingBehindThePickerFirst) {
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    const qint64 antes = conteos();
    QPointer<Tfinv_mov> editor;
    QPointer<Tfcat_articulos_lista> selector;
    QStringList trasNo, trasSi;
    bool ocultoConSelector = false, editorTrasNo = false, mainTrasNo = false, listaTrasNo = false;
    const bool corrio = conEditor([&] { l->Nuevo(); },
                                  [&](Tfinv_mov* ed) {
                                      editor = ed;
                                      ASSERT_TRUE(ed->AgregaArt(sql->articulo(QStringLiteral("TOR0001")), 1,
                                                                QString(), QString()));
                                      selector = alSelector(ed, ed->bArticulos);
                                      ASSERT_TRUE(selector);
                                      ocultoConSelector = !ed->isVisible();

                                      // "No": the program stays open, the editor shown with its line
                                      respuesta = [&](const MensajeMostrado& m) {
                                          if (m.texto == Pregunta)
                                              capturaMensaje(m, QStringLiteral("salir-editor-tras-selector"), ed);
                                          return mb::IdNo;
                                      };
                                      // Emptied before each close, so textos() holds only what
                                      // that close raised.
                                      mensajes.clear();
                                      main->close();
                                      prueba::asienta(60);
                                      trasNo = textos();
                                      editorTrasNo = ed->isVisible() && ed->enModal();
                                      mainTrasNo = main->isVisible();
                                      listaTrasNo = !fListaInventarios.isNull();

                                      // back behind the picker; "Yes" this time
                                      ed->hide();
                                      respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
                                      mensajes.clear();
                                      main->close();
                                      trasSi = textos();
                                  });
    ASSERT_TRUE(corrio);
    EXPECT_TRUE(ocultoConSelector);
    // The whole list is compared: no question, a repeated one or any extra message would fail.
    EXPECT_EQ(trasNo, QStringList{Pregunta});
    EXPECT_TRUE(editorTrasNo);
    EXPECT_TRUE(mainTrasNo);
    EXPECT_TRUE(listaTrasNo);
    EXPECT_EQ(trasSi, QStringList{Pregunta});
    // the windows went once the editor's run had come back
    prueba::asienta(100);
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(editor.isNull());
    EXPECT_TRUE(selector.isNull());
    EXPECT_TRUE(fListaInventarios.isNull());
    EXPECT_TRUE(main->winList().isEmpty());
    EXPECT_EQ(conteos(), antes);
}

// The ERP moved on while an editor waited behind the picker: the program ends (the status of its
// run is 0) without asking the editor anything and without storing its document.
TEST_F(EditoresSelector, ATooNewErpEndsTheProgramWithoutAskingTheEditorBehindThePicker) {
    const qint64 antes = documentos();
    bool corrio = false, oculto = false;
    // Runs once exec() below has started, because QCoreApplication::exit has no effect before
    // there is a loop to end. The exit status tells the endings apart: 2 when the list did not
    // open, 3 when time ran out, 0 for the program's own end.
    QTimer::singleShot(0, [&] {
        main->Navega(131);
        TfListaMovimientos* l = fListaMovimientos.data();
        if (!l) {
            QCoreApplication::exit(2);
            return;
        }
        corrio = conMovimiento([&] { l->Nuevo(); },
                               [&](Tfinv_movimientos* ed) {
                                   // An ASSERT inside encabezado returns only from encabezado;
                                   // this wrapper stops the action too.
                                   ASSERT_NO_FATAL_FAILURE(encabezado(ed));
                                   ASSERT_TRUE(ed->AgregaArt(sql->articulo(QStringLiteral("TOR0001")), 1,
                                                             QString(), QString()));
                                   ASSERT_TRUE(alSelector(ed, ed->bArticulos));
                                   oculto = !ed->isVisible();
                                   // The newer version is stored only now, with the editor already
                                   // open and hidden, so the list and the document were opened
                                   // before it existed. The 72301 written here is the 7.23.1
                                   // expected in the message.
                                   conteo_prueba::Sql meta(erp.metadatos());
                                   meta.exec(QStringLiteral(
                                                 "insert into versiones_sis (version_sis_id, sistema_id, version_sis) "
                                                 "select -1, sistema_id, '72301' from sistemas where nombre = :n"),
                                             {{"n", QString::fromUtf8("Microsip - Administración")}});
                                   mensajes.clear();
                                   main->accion(132)->trigger();
                               });
    });
    QTimer seguro; // a run that never ends fails instead of hanging
    seguro.setSingleShot(true);
    QObject::connect(&seguro, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    seguro.start(180000);
    const int estado = QCoreApplication::exec();
    seguro.stop();
    EXPECT_EQ(estado, 0);
    EXPECT_TRUE(corrio);
    EXPECT_TRUE(oculto);
    EXPECT_EQ(textos(), QStringList{Compatibilidad::mensajeMicrosip(QStringLiteral("7.23.1"))});
    EXPECT_EQ(documentos(), antes);
    // The list may be gone or still there; in either case no editor may remain.
    EXPECT_TRUE(fListaMovimientos.isNull() || !fListaMovimientos->editor());
}

// Two runs are nested: the movement editor opens and ends inside the first editor's action, while
// the picker stays with the first.
TEST_F(EditoresSelector, ASecondEditorIsRefusedThePickerWhileTheFirstWaitsBehindIt) {
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    const int tor1 = sql->articulo(QStringLiteral("TOR0001"));
    const int tor2 = sql->articulo(QStringLiteral("TOR0002"));
    QList<MensajeMostrado> rechazos;
    bool segundoCorrio = false, segundoVisible = false, sirveAlPrimero = false, primeroVisible = false;
    QStringList lineasPrimero;
    const bool corrio = conEditor(
        [&] { l->Nuevo(); },
        [&](Tfinv_mov* ed) {
            ASSERT_TRUE(ed->AgregaArt(tor1, 1, QString(), QString()));
            Tfcat_articulos_lista* w = alSelector(ed, ed->bArticulos);
            ASSERT_TRUE(w);

            // the ribbon opens the movement list and its editor meanwhile
            main->Navega(131);
            TfListaMovimientos* lm = fListaMovimientos.data();
            ASSERT_TRUE(lm);
            respuesta = [&](const MensajeMostrado& m) {
                if (m.texto == EnUso)
                    capturaMensaje(m, QStringLiteral("segundo-editor-rechazado"), lm->editor());
                return mb::IdOk;
            };
            segundoCorrio = conMovimiento([&] { lm->Nuevo(); },
                                          [&](Tfinv_movimientos* mv) {
                                              ASSERT_NO_FATAL_FAILURE(encabezado(mv));
                                              // Cleared after the header is filled in, so only the
                                              // two requests for the picker are counted.
                                              mensajes.clear();
                                              mv->bArticulos->click();
                                              prueba::asienta();
                                              // F4 is the second way to ask for the picker, and
                                              // the key is sent to the grid, so the grid takes the
                                              // focus first.
                                              mv->Grid->setFocus();
                                              prueba::tecla(mv->Grid, Qt::Key_F4);
                                              prueba::asienta();
                                              rechazos = mensajes;
                                              segundoVisible = mv->isVisible() && !mv->banderaArt;
                                              // The same picker must still be there and still have
                                              // the first editor as its Forma; a replaced picker
                                              // or a changed Forma would both fail.
                                              sirveAlPrimero = farts_trans == w && w->Forma == ed;
                                          });
            // the picker still adds to the first editor, and shows it when it closes
            if (!farts_trans) return;
            // p is a row of the displayed model, and tableRow turns it into the row of mArt that
            // holds the article id. The selection needs the displayed row, so the two must not be
            // swapped.
            for (int p = 0; p < w->Modelo->rowCount(); ++p)
                if (w->mArt->integer(w->Modelo->tableRow(p), articulos::fARTICULO_ID) == tor2)
                    w->Grid->setCurrentIndex(w->Modelo->index(p, 0));
            w->Agrega();
            w->close();
            prueba::asienta();
            primeroVisible = ed->isVisible();
            // Read while the editor is still running, since it may not outlive conEditor.
            for (const LineaConteo& x : ed->conteoActual().lineas)
                lineasPrimero << x.clave;
        });
    ASSERT_TRUE(corrio);
    EXPECT_TRUE(segundoCorrio);
    ASSERT_EQ(rechazos.size(), 2); // the button, then F4
    for (const MensajeMostrado& m : rechazos) {
        EXPECT_EQ(m.texto, EnUso);
        EXPECT_EQ(m.titulo, QStringLiteral("Aviso del sistema"));
    }
    EXPECT_TRUE(segundoVisible);
    EXPECT_TRUE(sirveAlPrimero);
    EXPECT_TRUE(primeroVisible);
    // Order matters here: the line added before the picker opened, then the one the picker added.
    EXPECT_EQ(lineasPrimero, (QStringList{QStringLiteral("TOR0001"), QStringLiteral("TOR0002")}));
}

} // namespace
