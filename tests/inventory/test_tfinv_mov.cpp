// The count editor driven as a user drives it, on a copy of FERREALAMO: scanning keys, the article
// picker, quantity edits and their refusals, saving, reopening from the list, and the print offered
// after "Guardar y cerrar".

#include "ventanas_prueba.h"

#include "articles/cat_articulos_carga.h"
#include "inventory/inv_envio.h"
#include "inventory/sin_recalculo.h"
#include "inventory/tffiltro_linea.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace ventanas_prueba;

namespace {

// Drives the count editor with mouse and key events and compares what its lines, totals and
// messages showed with what the database holds afterwards. Each test opens the list, then gives
// conEditor one action that opens the editor and one callback that works inside it; the callback
// mostly copies what it sees into locals, which are checked once conEditor has returned. The tests
// share the messages shown, the scripted answer to questions and the list of prints, so loops
// clear the messages before the step they judge. Tests that open the list more than once close it
// with cierraLista before the next round.
class EditorConteo : public ConteoAMano {
protected:
    // A click on a cell of a line (table row) of the grid, which has the focus already.
    static void clicCelda(Tfinv_mov* ed, int row, int columna) {
        ed->Grid->setFocus(Qt::OtherFocusReason);
        // The line is given by its table row and turned into a view index here, so callers can
        // pass what fila and lineaVacia return without knowing where the view shows the line.
        const QModelIndex i = ed->Modelo->indexOfRow(row, columna);
        // visualRect answers in viewport coordinates, which is why both events go to the viewport
        // and not to the grid, and why the global point is mapped from the viewport too.
        const QPoint p = ed->Grid->visualRect(i).center();
        QMouseEvent presiona(QEvent::MouseButtonPress, p, ed->Grid->viewport()->mapToGlobal(p),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ed->Grid->viewport(), &presiona);
        // The last button argument is the state after the event: the press reports the left button
        // as held, the release reports none.
        QMouseEvent suelta(QEvent::MouseButtonRelease, p, ed->Grid->viewport()->mapToGlobal(p),
                           Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(ed->Grid->viewport(), &suelta);
        espera();
    }
    // The empty line to capture on, clicked as a user starts.
    static void alCapturar(Tfinv_mov* ed) {
        const int vacia = lineaVacia(ed);
        // A failed ASSERT leaves this helper and not the test that called it, so the caller goes
        // on typing without the click; the failure is still recorded.
        ASSERT_GE(vacia, 0);
        clicCelda(ed, vacia, Tfinv_mov::cClave);
    }
    // The stored status letter of a count; "-" once it is gone with its lines.
    QString guardado(qint64 id) {
        const QString e = sql->valor(
            QStringLiteral("select estatus from kvo_inventario_fisico where kvo_in_id = :i"), {{"i", id}});
        const qint64 lineas =
            sql->entero(QStringLiteral("select count(*) from kvo_inventario_fisico_det where kvo_in_id = :i"),
                        {{"i", id}});
        // Both parts must be gone to give "-". If the head row were deleted but lines stayed
        // behind, the result would be an empty string, which equals neither "-" nor a status
        // letter, so a half deletion fails the comparison.
        return e.isEmpty() && lineas == 0 ? QStringLiteral("-") : e;
    }
};

TEST_F(EditorConteo, ScanPickChangeSaveAndReopen) {
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    // The id is looked up before the editor opens, because the picker's rows are matched by
    // article id and not by key.
    const int tor4 = sql->articulo(QStringLiteral("TOR0004"));
    QStringList antes, trasPicker, trasCambio, totales;
    // Both flags start with the value that fails the checks below, so a callback that returns
    // early cannot pass by accident; the string lists work the same way by staying empty.
    bool ocultoConPicker = false, visibleTrasPicker = false;
    const bool corrio =
        conEditor([&] { l->Nuevo(); },
                  [&](Tfinv_mov* ed) {
                      EXPECT_TRUE(ed->Nuevo);
                      EXPECT_TRUE(ed->bModificar->isChecked());
                      EXPECT_EQ(ed->cbAlmacen->currentText(), QStringLiteral("Almacén general"));
                      alCapturar(ed);
                      for (const char* clave : {"TOR0001", "TOR0002", "TOR0003"})
                          escanea(ed, QString::fromLatin1(clave));
                      antes = lineas(ed);

                      // one article through the picker
                      ed->bArticulos->click();
                      // Read at this point because the picker is open now; once it closes the
                      // editor is expected back on screen, which visibleTrasPicker records.
                      ocultoConPicker = !ed->isVisible();
                      Tfcat_articulos_lista* w = farts_trans.data();
                      if (!w) return;
                      QSignalSpy cargado(w, &Tfcat_articulos_lista::cargado);
                      // The picker announces with cargado that its articles are loaded, so the
                      // rows are searched after that signal. If it does not come within 60 seconds
                      // the callback returns and trasPicker stays empty, which fails the
                      // comparison.
                      if (!cargado.wait(60000)) return;
                      // p is a position in the view, while the article table is read by table row;
                      // tableRow translates between them. The current index is set by position
                      // again, so mixing the two would pick another article when the view is
                      // sorted or filtered.
                      for (int p = 0; p < w->Modelo->rowCount(); ++p)
                          if (w->mArt->integer(w->Modelo->tableRow(p), articulos::fARTICULO_ID) == tor4)
                              w->Grid->setCurrentIndex(w->Modelo->index(p, 0));
                      // Agrega passes on the current row's article, set just before, so TOR0004
                      // must arrive in the editor as a new line with quantity 1.
                      w->Agrega();
                      w->close();
                      espera();
                      // the user clicks the editor, back on screen
                      QApplication::setActiveWindow(ed);
                      prueba::esperaActiva(ed, 2000);
                      visibleTrasPicker = ed->isVisible();
                      trasPicker = lineas(ed);

                      // the second line counted 5
                      const int r = fila(ed, QStringLiteral("TOR0002"));
                      if (r < 0) return;
                      clicCelda(ed, r, Tfinv_mov::cCantidad);
                      escribe(ed, QStringLiteral("5"));
                      tecla(ed, Qt::Key_Return);
                      trasCambio = lineas(ed);
                      // Four lines counted 1, 5, 1 and 1 give "Partidas: 4" and "Unidades: 8"; the
                      // 5 must replace the 1 scanned before and not add to it, which would give 9.
                      totales = QStringList{ed->lbPartidas->text(), ed->lbUnidades->text()};
                      ed->bGuardarCerrar->click();
                  });
    ASSERT_TRUE(corrio);
    EXPECT_EQ(antes, (QStringList{QStringLiteral("TOR0001=1"), QStringLiteral("TOR0002=1"),
                                  QStringLiteral("TOR0003=1")}));
    EXPECT_TRUE(ocultoConPicker);
    EXPECT_TRUE(visibleTrasPicker);
    EXPECT_EQ(trasPicker, (QStringList{QStringLiteral("TOR0001=1"), QStringLiteral("TOR0002=1"),
                                       QStringLiteral("TOR0003=1"), QStringLiteral("TOR0004=1")}));
    EXPECT_EQ(trasCambio, (QStringList{QStringLiteral("TOR0001=1"), QStringLiteral("TOR0002=5"),
                                       QStringLiteral("TOR0003=1"), QStringLiteral("TOR0004=1")}));
    EXPECT_EQ(totales, (QStringList{QStringLiteral("Partidas: 4"), QStringLiteral("Unidades: 8")}));
    // No message at all may have appeared, neither during the scans nor on saving.
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();

    // stored with the folio of the setting, which moved on
    const qint64 id = ultimoConteo();
    // One text checks four columns of the stored head: the folio taken from the setting, status P
    // for pending, warehouse 161 and the escritorio mark S.
    EXPECT_EQ(
        sql->valor(QStringLiteral("select folio || '|' || estatus || '|' || almacen_id || '|' || escritorio "
                                  "from kvo_inventario_fisico where kvo_in_id = :i"),
                   {{"i", id}}),
        QStringLiteral("INV000001|P|161|S"));
    EXPECT_EQ(sql->folio(), QStringLiteral("INV000002"));
    EXPECT_EQ(guardadas(id), (QStringList{QStringLiteral("TOR0001|1"), QStringLiteral("TOR0002|5"),
                                          QStringLiteral("TOR0003|1"), QStringLiteral("TOR0004|1")}));
    // with option 6 the print dialog came for the new count
    EXPECT_EQ(impresiones, QList<qint64>{id});

    // reopened from the list
    ASSERT_TRUE(l->seleccionaId(id));
    QString folio, estatus, partidas, unidades;
    QStringList reabiertas;
    // Starts as true because a reopened count is expected not to be in edit mode; a callback that
    // did not run could not satisfy the check.
    bool editable = true;
    ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                          [&](Tfinv_mov* ed) {
                              folio = ed->vFolio->text();
                              estatus = ed->Estatus;
                              partidas = ed->lbPartidas->text();
                              unidades = ed->lbUnidades->text();
                              reabiertas = lineas(ed);
                              editable = ed->bModificar->isChecked();
                          }));
    // The editor shows the folio without its padding zeros: INV000001 is stored, INV1 is shown.
    EXPECT_EQ(folio, QStringLiteral("INV1"));
    EXPECT_EQ(estatus, QStringLiteral("Pendiente"));
    EXPECT_EQ(partidas, QStringLiteral("Partidas: 4"));
    EXPECT_EQ(unidades, QStringLiteral("Unidades: 8"));
    EXPECT_EQ(reabiertas, trasCambio);
    // A stored count opens for reading, while the new one above had bModificar checked from the
    // start. Tests that edit a stored count therefore switch the mode first.
    EXPECT_FALSE(editable);
}

TEST_F(EditorConteo, QuantityEditsAcceptedAndRefusedByTheKeyThatPostsThem) {
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    struct Caso {
        const char* tecleado;
        int tecla;
        bool rechazada;
        const char* queda; // the stored quantity after the edit
    };
    // The cases run in order on one line, so each starts from the quantity the last one left. The
    // scan gives 1; -1 and abc are refused and keep 1; 0 posted with Tab is taken; 0.5 posted with
    // Enter is refused and keeps 0; 0.6 with Enter is taken; -1 is refused again and keeps 0.6;
    // 2.5 with Tab is what the save finds. Reordering them changes the expected values.
    const QList<Caso> casos{
        {"-1", Qt::Key_Tab, true, "1"},        {"abc", Qt::Key_Tab, true, "1"},
        {"0", Qt::Key_Tab, false, "0"},        {"0.5", Qt::Key_Return, true, "0"},
        {"0.6", Qt::Key_Return, false, "0.6"}, {"-1", Qt::Key_Return, true, "0.6"},
        {"2.5", Qt::Key_Tab, false, "2.5"},
    };
    QStringList resultados;
    ASSERT_TRUE(conEditor(
        [&] { l->Nuevo(); },
        [&](Tfinv_mov* ed) {
            alCapturar(ed);
            escanea(ed, QStringLiteral("TOR0001"));
            const int r = fila(ed, QStringLiteral("TOR0001"));
            if (r < 0) return;
            for (const Caso& c : casos) {
                // Cleared for each case, because the refusal below is recognised by exactly one
                // message having come from this edit.
                mensajes.clear();
                clicCelda(ed, r, Tfinv_mov::cCantidad);
                escribe(ed, QString::fromLatin1(c.tecleado));
                tecla(ed, c.tecla);
                // Another text, or two messages instead of one, counts as accepted here, so a
                // wrong refusal shows up as a mismatch against the expected word.
                const bool rechazada =
                    mensajes.size() == 1 && mensajes[0].texto == TextoCantidadInvalida;
                // The quantity is read from the line table behind the grid and not from the cell's
                // text, so it is the value a save would use. QString::number writes 0.6 and 2.5
                // just as the case table spells them.
                resultados << QStringLiteral("%1 %2 %3")
                                  .arg(QString::fromLatin1(c.tecleado),
                                       rechazada ? QStringLiteral("rechazada") : QStringLiteral("aceptada"),
                                       QString::number(ed->mDetalle->real(r, Tfinv_mov::fCantidad)));
            }
            ed->bGuardarCerrar->click();
        }));
    QStringList esperados;
    for (const Caso& c : casos)
        esperados << QStringLiteral("%1 %2 %3")
                         .arg(QString::fromLatin1(c.tecleado),
                              c.rechazada ? QStringLiteral("rechazada") : QStringLiteral("aceptada"),
                              QString::fromLatin1(c.queda));
    EXPECT_EQ(resultados, esperados);
    // The last accepted quantity is the one stored, which shows that the refused entries before it
    // left nothing behind.
    EXPECT_EQ(guardadas(ultimoConteo()), QStringList{QStringLiteral("TOR0001|2.5")});
}

TEST_F(EditorConteo, GuardarYCerrarOffersThePrintOnlyWithOption6) {
    for (bool conImprimir : {false, true}) {
        SCOPED_TRACE(conImprimir);
        impresiones.clear();
        // Full rights are set again in each round before option 6 is taken away, so the rounds do
        // not depend on each other. The round with the option comes second, and the loop ends with
        // full rights in place.
        FijaAccesos(AccesoAdministrador);
        // Options are counted from 1 and bits from 0, so option 6 is bit 5.
        if (!conImprimir) Accesos[132] &= ~(quint32(1) << 5);
        // A count made without a list of keys holds TOR0001 and TOR0002 with 3 each. The callback
        // changes the first to 7, and TOR0002 must still be 3 after the save.
        const qint64 id = sql->conteo(QStringLiteral("P"));
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(l->seleccionaId(id));
        // Starts as the opposite of what the round expects, so the value has to come from the
        // button itself.
        bool imprimirHabilitado = !conImprimir;
        bool cerrado = false;
        ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                              [&](Tfinv_mov* ed) {
                                  imprimirHabilitado = ed->bImprimir->isEnabled();
                                  // Ctrl+M switches the reopened count to edit mode; without it
                                  // the quantity cell would not take the 7.
                                  tecla(ed, Qt::Key_M, Qt::ControlModifier);
                                  const int r = fila(ed, QStringLiteral("TOR0001"));
                                  if (r < 0) return;
                                  clicCelda(ed, r, Tfinv_mov::cCantidad);
                                  escribe(ed, QStringLiteral("7"));
                                  tecla(ed, Qt::Key_Tab);
                                  ed->bGuardarCerrar->click();
                                  // The editor counts as closed when its modal loop has ended or
                                  // it is no longer on screen.
                                  cerrado = !ed->enModal() || !ed->isVisible();
                              }));
        EXPECT_EQ(imprimirHabilitado, conImprimir);
        EXPECT_TRUE(cerrado);
        // rewritten either way
        EXPECT_EQ(guardadas(id), (QStringList{QStringLiteral("TOR0001|7"), QStringLiteral("TOR0002|3")}));
        EXPECT_EQ(sql->valor(
                      QStringLiteral("select u_modificacion from kvo_inventario_fisico where kvo_in_id = :i"),
                      {{"i", id}}),
                  QStringLiteral("SYSDBA"));
        // The save is the same in both rounds; the right decides just whether the print dialog
        // follows, once and for this count.
        EXPECT_EQ(impresiones, conImprimir ? QList<qint64>{id} : QList<qint64>{});
        EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
        cierraLista();
    }
}

TEST_F(EditorConteo, ScannedKeysAndTheirRefusals) {
    // The article must be storable as well as discontinued: a key that failed both conditions
    // could be refused with the other message, and the case would not show which rule answered.
    const QString baja = sql->valor(QStringLiteral("select first 1 c.clave_articulo from claves_articulos c "
                                                   "join articulos a on a.articulo_id = c.articulo_id "
                                                   "where a.estatus = 'B' and a.es_almacenable = 'S' and "
                                                   "c.rol_clave_art_id = 401 order by a.articulo_id"));
    // Returns two keys of one article joined by a bar: first one of role 402, which is typed, then
    // the one of role 401, which the new line is expected to show.
    const QStringList barras =
        sql
            ->valor(QStringLiteral(
                "select first 1 c.clave_articulo || '|' || p.clave_articulo from claves_articulos c "
                "join claves_articulos p on p.articulo_id = c.articulo_id and p.rol_clave_art_id = 401 "
                "join articulos a on a.articulo_id = c.articulo_id "
                "where c.rol_clave_art_id = 402 and a.estatus = 'A' and a.es_almacenable = 'S' order by "
                "a.articulo_id"))
            .split(u'|');
    ASSERT_FALSE(baja.isEmpty());
    // With no such article the query's empty text splits into one empty part and not two, so this
    // also catches missing data before barras[1] is read.
    ASSERT_EQ(barras.size(), 2);
    struct Caso {
        QString tecleado;
        QString mensaje; // empty: accepted
        QString linea;   // the key the new line shows
    };
    // The three refusals come first and must leave the empty line ready for the next key. Of the
    // accepted ones, the first shows a different key from the one typed, and "TOR0005 " shows that
    // a trailing space is dropped.
    const QList<Caso> casos{
        {QStringLiteral("NOEXISTE"),
         QStringLiteral("El artículo con clave: 'NOEXISTE' no existe, favor de verificar")},
        {QStringLiteral("SERV001"), QStringLiteral("El artículo no es almacenable.")},
        {baja, QStringLiteral("El artículo está dado de baja")},
        {barras[0], QString(), barras[1]},
        {QStringLiteral("TOR0005 "), QString(), QStringLiteral("TOR0005")},
    };
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    QStringList vistos, esperados;
    ASSERT_TRUE(conEditor(
        [&] { l->Nuevo(); },
        [&](Tfinv_mov* ed) {
            alCapturar(ed);
            for (const Caso& c : casos) {
                mensajes.clear();
                const QStringList antes = lineas(ed);
                // Nothing is clicked between the cases: after a refusal the next key is typed
                // where the cursor stayed, as it would be with a scanner.
                escribe(ed, c.tecleado);
                tecla(ed, Qt::Key_Return);
                const QStringList despues = lineas(ed);
                // A new line is recognised by the list having grown by exactly one, and its key is
                // the part before the equals sign. A refusal that still added a line would put a
                // key where an empty text is expected.
                QString nueva =
                    despues.size() == antes.size() + 1 ? despues.last().section(u'=', 0, 0) : QString();
                QString mensaje = mensajes.isEmpty()
                                      ? QString()
                                      : mensajes[0].titulo + QLatin1Char('|') + mensajes[0].texto;
                vistos << c.tecleado + QLatin1String(" -> ") + mensaje + QLatin1String(" / ") + nueva;
                esperados << c.tecleado + QLatin1String(" -> ") +
                                 (c.mensaje.isEmpty() ? QString()
                                                      : QStringLiteral("Aviso del sistema|") + c.mensaje) +
                                 QLatin1String(" / ") + c.linea;
                if (c.mensaje.isEmpty()) tecla(ed, Qt::Key_Return); // on to the next line
            }
        }));
    EXPECT_EQ(vistos, esperados);
}

} // namespace

namespace {

TEST_F(EditorConteo, TwoMarkedPendingCountsAreCombinedAndSentAsOneDocument) {
    // The status filter is stored under the user's own key before the list is opened, so the list
    // starts with it.
    ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                    QStringLiteral("1"));
    // TOR0001 is in both counts and TOR0002 just in this one, each with quantity 3, so the sending
    // has one article to add up and one to pass through unchanged.
    const qint64 a = sql->conteo(QStringLiteral("P"), std::nullopt, 0, 161, QDate(2025, 5, 1),
                                 {QStringLiteral("TOR0001"), QStringLiteral("TOR0002")});
    const qint64 b = sql->conteo(QStringLiteral("P"), std::nullopt, 0, 161, QDate(2025, 5, 2),
                                 {QStringLiteral("TOR0001")});
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    marca(l, a);
    marca(l, b);
    QStringList cargadas;
    bool columnasVisibles = false, almacenFijo = false;
    // With two counts marked, Nuevo opens a window that combines them and not an empty count.
    ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                          [&](Tfinv_mov* ed) {
                              cargadas = lineas(ed);
                              columnasVisibles = !ed->Grid->isColumnHidden(Tfinv_mov::cFolio) &&
                                                 !ed->Grid->isColumnHidden(Tfinv_mov::cUsuario);
                              // The warehouse is taken from the marked counts, both of 161, and
                              // the combo is locked, since the lines already belong to that
                              // warehouse.
                              almacenFijo =
                                  !ed->cbAlmacen->isEnabled() && ed->cbAlmacen->currentData().toInt() == 161;
                              // saving does nothing in a combining window; sending sends the combination
                              ed->bGuardarCerrar->click();
                              ed->Enviar();
                          }));
    // Two lines from the first count and one from the second: TOR0001 is still listed twice here.
    // The lines are added up when the document is written, not when they are loaded.
    EXPECT_EQ(cargadas.size(), 3);
    EXPECT_TRUE(columnasVisibles);
    EXPECT_TRUE(almacenFijo);
    // A single message for both actions: the save before the sending has shown nothing, and the
    // one text is the success of the sending.
    ASSERT_EQ(mensajes.size(), 1) << textos().join(u'|').toStdString();
    EXPECT_EQ(mensajes[0].texto, EnvioConteos::TextoExito);
    const QStringList estados = sql->filas(
        QStringLiteral(
            "select estatus, docto_invfis_id from kvo_inventario_fisico where kvo_in_id in (:a, :b)"),
        {{"a", a}, {"b", b}});
    ASSERT_EQ(estados.size(), 2);
    // Each row is "status|document id", so equal rows mean that both counts were marked as sent
    // and point to the same ERP document.
    EXPECT_EQ(estados[0], estados[1]);
    EXPECT_TRUE(estados[0].startsWith(QStringLiteral("E|")));
    // one ERP line per article: TOR0001 counted 3 + 3
    EXPECT_EQ(
        sql->filas(QStringLiteral("select clave_articulo, cast(unidades as integer) from doctos_invfis_det "
                                  "where docto_invfis_id = :d order by clave_articulo"),
                   {{"d", estados[0].section(u'|', 1).toLongLong()}}),
        (QStringList{QStringLiteral("TOR0001|6"), QStringLiteral("TOR0002|3")}));
}

// With branches in use, a count whose warehouse its branch no longer lists opens, combines and
// saves under its own warehouse; a save without any warehouse is refused.
TEST_F(EditorConteo, ACountKeepsItsWarehouseWhenItsBranchNoLongerListsIt) {
    ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                    QStringLiteral("1"));
    ajustes::Guarda(*main->registro, ajustes::UsarSucursales, QStringLiteral("S"));
    // The warehouse is taken out of the branch's catalogue before any window opens, while the two
    // counts made below are still stored with warehouse 163.
    sql->exec(QStringLiteral("delete from sucursales_catalogos_det where sucursal_catalogo_id = 171 and "
                             "elemento_id = 163"));
    const QDate hoy = QDate::currentDate();
    const qint64 a = sql->conteo(QStringLiteral("P"), std::nullopt, 151, 163, hoy);
    const qint64 b = sql->conteo(QStringLiteral("P"), std::nullopt, 151, 163, hoy, {QStringLiteral("TOR0003")});
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);

    // the combination of both
    marca(l, a);
    marca(l, b);
    QString combinadoMuestra;
    int combinadoAlmacen = -1;
    // The combining window is opened just to be read and nothing is saved or sent, so both counts
    // stay pending and the first can be opened again below.
    ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                          [&](Tfinv_mov* ed) {
                              combinadoMuestra = ed->cbAlmacen->currentText();
                              combinadoAlmacen = ed->Almacen_ID;
                          }));
    EXPECT_EQ(combinadoMuestra, QStringLiteral("Mostrador"));
    EXPECT_EQ(combinadoAlmacen, 163);
    cierraLista();

    // one of them, edited and saved
    l = abreLista();
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(l->seleccionaId(a));
    QString muestra;
    int almacen = -1;
    QStringList sinAlmacen;
    bool focoEnAlmacen = false;
    ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                          [&](Tfinv_mov* ed) {
                              // let the opening's deferred focus on the first line land first
                              prueba::asienta(300);
                              muestra = ed->cbAlmacen->currentText();
                              almacen = ed->Almacen_ID;
                              tecla(ed, Qt::Key_M, Qt::ControlModifier);
                              // The added article gives the save something to write. If it is
                              // refused the callback returns, and the empty sinAlmacen fails the
                              // check on the message.
                              if (!ed->AgregaArt(sql->articulo(QStringLiteral("TOR0004")), 1, QString(), QString()))
                                  return;
                              // no warehouse at all: refused, nothing written
                              ed->cbAlmacen->setCurrentIndex(-1);
                              // Cleared after the combo was emptied, so that what sinAlmacen holds
                              // comes from the refused save.
                              mensajes.clear();
                              ed->bGuardarCerrar->click();
                              espera();
                              sinAlmacen = textos();
                              focoEnAlmacen = ed->cbAlmacen->hasFocus();
                              // findData can still find 163 because the editor lists the count's
                              // own warehouse besides those of the branch; otherwise it would give
                              // -1 and the second save would be refused like the first.
                              ed->cbAlmacen->setCurrentIndex(ed->cbAlmacen->findData(163));
                              // The expected refusal is dropped here, so the check for no messages
                              // further down speaks of the second save.
                              mensajes.clear();
                              ed->bGuardarCerrar->click();
                          }));
    EXPECT_EQ(muestra, QStringLiteral("Mostrador"));
    EXPECT_EQ(almacen, 163);
    EXPECT_EQ(sinAlmacen, QStringList{QString::fromUtf8("Debe seleccionar un almacén")});
    EXPECT_TRUE(focoEnAlmacen);
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
    EXPECT_EQ(sql->valor(QStringLiteral("select almacen_id from kvo_inventario_fisico where kvo_in_id = :i"),
                         {{"i", a}}),
              QStringLiteral("163"));
    // One distinct value over the lines proves that the line added in this session got the same
    // warehouse as the two that were there before.
    EXPECT_EQ(sql->filas(QStringLiteral("select distinct almacen_id from kvo_inventario_fisico_det "
                                        "where kvo_in_id = :i"),
                         {{"i", a}}),
              QStringList{QStringLiteral("163")});
    // TOR0004 was added with 1 and the other two keep their 3. Had the refused save written
    // anything, the added line might appear twice.
    EXPECT_EQ(guardadas(a), (QStringList{QStringLiteral("TOR0001|3"), QStringLiteral("TOR0002|3"),
                                         QStringLiteral("TOR0004|1")}));
}

} // namespace

namespace {

// Pictures of the list with its filters and of the editor during a capture, taken from the screen
// into the folder KVO_CAPTURAS names (skipped without it); run it on a real X display.
TEST_F(EditorConteo, Capturas) {
    const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
    if (carpeta.isEmpty()) GTEST_SKIP() << "KVO_CAPTURAS names no folder";
    // Saves one picture of the whole screen under the given name; the short wait lets the windows
    // finish painting first.
    auto captura = [&](const QString& nombre) {
        QTest::qWait(400);
        const QString archivo = carpeta + QLatin1Char('/') + nombre;
        // An older picture of the same name is removed first, so the existence check below cannot
        // be met by a file from an earlier run.
        QFile::remove(archivo);
        // execute gives a value other than 0 both when the import program is missing and when it
        // fails. Then Qt draws the main window itself, and that picture does not contain other
        // top-level windows.
        if (QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"), archivo}) != 0)
            main->grab().save(archivo);
        EXPECT_TRUE(QFile::exists(archivo)) << archivo.toStdString();
    };
    ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                    QStringLiteral("0"));
    sql->conteo(QStringLiteral("P"), std::nullopt, 0, 161, QDate(2025, 5, 3));
    sql->conteo(QStringLiteral("P"), std::nullopt, 0, 162, QDate(2025, 5, 9));
    sql->conteo(QStringLiteral("E"), sql->documento(161, QStringLiteral("N"), QStringLiteral("N")), 0, 161,
                QDate(2025, 5, 12));
    sql->conteo(QStringLiteral("E"), sql->documento(163, QStringLiteral("S"), QStringLiteral("N")), 0, 163,
                QDate(2025, 5, 20));
    sql->conteo(QStringLiteral("C"), std::nullopt, 0, 161, QDate(2025, 5, 28));
    main->showMaximized();
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    Periodo p;
    p.cPeriodo = periodo::Rango;
    p.cfecha1 = QDate(2025, 5, 1);
    p.cfecha2 = QDate(2025, 5, 31);
    // The period runs over the whole of May 2025, which covers the five counts stored above, dated
    // the 3rd, 9th, 12th, 20th and 28th.
    ASSERT_TRUE(l->AplicaPeriodo(p));
    l->mueveActual(1);
    captura(QStringLiteral("conteos-lista.png"));
    ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                          [&](Tfinv_mov* ed) {
                              ed->move(20, 40);
                              ed->vDescripcion->setPlainText(QStringLiteral("Pasillo 4, anaquel B"));
                              alCapturar(ed);
                              // TOR0002 is scanned twice on purpose, so the picture also shows
                              // what the editor does with a repeated key.
                              for (const char* clave : {"TOR0001", "TOR0002", "TOR0002", "HER0003"})
                                  escanea(ed, QString::fromLatin1(clave));
                              // The last key is typed but not posted, so the picture catches the
                              // cell while it is being captured. Escape then drops the text, and
                              // no line comes from it.
                              escribe(ed, QStringLiteral("TOR0005"));
                              captura(QStringLiteral("conteos-editor.png"));
                              tecla(ed, Qt::Key_Escape);
                          }));
}

} // namespace

namespace {

// "Cancelar" and "Eliminar" of a stored count: the refusal of each status, the question with its
// default, and what the answer leaves stored, on screen and in the list.
TEST_F(EditorConteo, CancelarAndEliminarRefuseByStatusAndFollowTheAnswer) {
    // The tests that need sent, applied or cancelled counts in the list store "0" here, while
    // those that work with pending counts alone store "1".
    ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                    QStringLiteral("0"));
    enum Boton { Cancela, Elimina };
    struct Caso {
        const char* estado; // P pending, E sent, A applied, C cancelled
        Boton boton;
        int respuesta;
        QString mensaje; // title|text|the question's default is No
        QString queda;   // stored status letter afterwards; "-" deleted
        bool cerrado;
    };
    const QString preguntaCancelar = QStringLiteral("Cancelar|¿Desea cancelar el inventario?|no");
    const QString preguntaEliminar = QStringLiteral("Eliminar|¿Desea eliminar el documento?|si");
    // A refused action must show its notice and nothing more, so those cases are answered with
    // Yes: if a question did come up, the action would go through and change the stored letter.
    // The applied cases expect E afterwards, because a count has no stored letter of its own for
    // that state.
    const QList<Caso> casos{
        {"P", Cancela, mb::IdNo, preguntaCancelar, QStringLiteral("P"), false},
        {"P", Cancela, mb::IdYes, preguntaCancelar, QStringLiteral("C"), false},
        {"P", Elimina, mb::IdNo, preguntaEliminar, QStringLiteral("P"), false},
        {"P", Elimina, mb::IdYes, preguntaEliminar, QStringLiteral("-"), true},
        {"C", Cancela, mb::IdYes, QStringLiteral("Aviso|El documento ya está cancelado.|"),
         QStringLiteral("C"), false},
        {"E", Cancela, mb::IdYes, QStringLiteral("Aviso|El documento ya fue enviado.|"), QStringLiteral("E"),
         false},
        {"A", Cancela, mb::IdYes, QStringLiteral("Aviso|El documento ya fue aplicado.|"), QStringLiteral("E"),
         false},
        {"C", Elimina, mb::IdYes, QStringLiteral("Aviso|El documento está cancelado, No se puede eliminar.|"),
         QStringLiteral("C"), false},
        {"E", Elimina, mb::IdYes, QStringLiteral("Aviso|El documento fue enviado, No se puede eliminar.|"),
         QStringLiteral("E"), false},
        {"A", Elimina, mb::IdYes, QStringLiteral("Aviso|El documento fue aplicado, No se puede eliminar.|"),
         QStringLiteral("E"), false},
    };
    for (const Caso& c : casos) {
        const QString estado = QString::fromLatin1(c.estado);
        SCOPED_TRACE(estado.toStdString() + (c.boton == Cancela ? " Cancelar " : " Eliminar ") +
                     (c.respuesta == mb::IdYes ? "si" : "no"));
        // An applied count is built as a sent one, E, whose ERP document is marked S in its second
        // argument; the editor has to learn of the applying from the document. The plain letters P
        // and C need no document.
        qint64 id = 0;
        if (estado == QLatin1String("E"))
            id = sql->conteo(estado, sql->documento(161, QStringLiteral("N"), QStringLiteral("N")));
        else if (estado == QLatin1String("A"))
            id = sql->conteo(QStringLiteral("E"),
                             sql->documento(161, QStringLiteral("S"), QStringLiteral("N")));
        else
            id = sql->conteo(estado);
        mensajes.clear();
        // The answer holds a reference to this round's case, so it is taken away again after the
        // editor has closed and before the case goes out of scope.
        respuesta = [&c](const MensajeMostrado&) { return c.respuesta; };
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(l->seleccionaId(id));
        bool cerrado = false, imagenCancelado = false, gridActivo = false;
        ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                              [&](Tfinv_mov* ed) {
                                  (c.boton == Cancela ? ed->bCancelar : ed->bEliminar)->click();
                                  cerrado = !ed->enModal() || !ed->isVisible();
                                  // isVisibleTo asks whether the picture would show if the editor
                                  // were shown, so the answer is still right after a deletion has
                                  // closed the window.
                                  imagenCancelado = ed->imgCancelado->isVisibleTo(ed);
                                  gridActivo = ed->Grid->isEnabled();
                              }));
        respuesta = nullptr;
        QStringList vistos;
        // Each message becomes "title|text|default". The third part is "no" when the second button
        // is the default of a Yes/No question, "si" when it is the first, and empty for a plain
        // notice. The cancel question thus defaults to No and the delete question to Yes.
        for (const MensajeMostrado& m : mensajes)
            vistos << m.titulo + u'|' + m.texto + u'|' +
                          ((m.flags & mb::YesNo)
                               ? ((m.flags & mb::DefButton2) ? QStringLiteral("no") : QStringLiteral("si"))
                               : QString());
        // Comparing with a list of one also rules out a second message, such as a notice following
        // the question.
        EXPECT_EQ(vistos, QStringList{c.mensaje});
        EXPECT_EQ(guardado(id), c.queda);
        EXPECT_EQ(cerrado, c.cerrado);
        // the cancelled picture and the disabled grid follow a stored cancel at once
        const bool cancelado = c.queda == QLatin1String("C");
        EXPECT_EQ(imagenCancelado, cancelado);
        EXPECT_EQ(gridActivo, !cancelado);
        // a deleted count leaves the list, which reloads once the editor is gone
        EXPECT_EQ(posicion(l, id) >= 0, c.queda != QLatin1String("-"));
        cierraLista();
    }
}

// "Agregar Art. NO contados" passes the filter dialog's choice on, appends at quantity 0 the
// articles not counted yet and recounts; a cancelled dialog adds nothing; a sent count refuses
// before the dialog.
TEST_F(EditorConteo, NoContadosAddsWhatTheFilterDialogChose) {
    // storable, non-kit articles of line 311 with a principal key, status A, C, V or S
    const QStringList deLaLinea = sql->filas(QStringLiteral(
        "select k.clave_articulo from articulos a join claves_articulos k on k.articulo_id = a.articulo_id "
        "join roles_claves_articulos r on r.rol_clave_art_id = k.rol_clave_art_id and r.es_ppal = 'S' "
        "where a.linea_articulo_id = 311 and a.estatus in ('A', 'C', 'V', 'S') and a.es_almacenable = 'S' "
        "and a.es_juego = 'N' and k.clave_articulo <> 'TOR0001'"));
    // With an empty expectation the accepted case would look just like the cancelled one, so the
    // test data must offer at least one article of the line.
    ASSERT_FALSE(deLaLinea.isEmpty());
    struct Caso {
        const char* nombre;
        bool acepta;
        QStringList agregadas;
    };
    // The cancelled case comes first and must leave just the scanned line, which is the state the
    // second case starts from.
    const QList<Caso> casos{{"cancelled", false, {}}, {"line 311", true, deLaLinea}};
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    QStringList resultados, esperados;
    ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                          [&](Tfinv_mov* ed) {
                              alCapturar(ed);
                              escanea(ed, QStringLiteral("TOR0001"));
                              for (const Caso& c : casos) {
                                  // conDialogo tells whether a filter dialog appeared while the
                                  // button was clicked; the result text spells this as "dialog" or
                                  // "-".
                                  const bool visto = conDialogo<Tffiltro_linea>(
                                      [&] { ed->bNoContados->click(); },
                                      [&](Tffiltro_linea* d) {
                                          if (!c.acepta) {
                                              d->bCancelar->click();
                                              return;
                                          }
                                          // The radio button is clicked before the combo is set,
                                          // so that the filter is by line when 311 is chosen.
                                          d->rbLineas->click();
                                          d->cbLineas->setCurrentIndex(d->cbLineas->findData(311));
                                          d->bAceptar->click();
                                      });
                                  QStringList agregadas;
                                  // Just the scanned line in its exact form is left out. If adding
                                  // the uncounted articles had changed its quantity, it would turn
                                  // up here as an unexpected entry.
                                  for (const QString& x : lineas(ed))
                                      if (x != QLatin1String("TOR0001=1")) agregadas << x;
                                  // Both lists are sorted, so the order in which the articles are
                                  // appended is not part of the check.
                                  agregadas.sort();
                                  QStringList esperadas;
                                  for (const QString& k : c.agregadas)
                                      esperadas << k + QStringLiteral("=0");
                                  esperadas.sort();
                                  resultados
                                      << QStringLiteral("%1 %2 %3 %4")
                                             .arg(QString::fromLatin1(c.nombre),
                                                  visto ? QStringLiteral("dialog") : QStringLiteral("-"),
                                                  agregadas.join(u','), ed->lbPartidas->text());
                                  // The expected number of lines is the scanned one plus those
                                  // added, so the label must have been recounted after the
                                  // articles were appended.
                                  esperados << QStringLiteral("%1 dialog %2 Partidas: %3")
                                                   .arg(QString::fromLatin1(c.nombre), esperadas.join(u','))
                                                   .arg(1 + esperadas.size());
                              }
                          }));
    EXPECT_EQ(resultados, esperados);
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
    cierraLista();

    // a sent count in edit mode refuses before any dialog
    ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                    QStringLiteral("0"));
    const qint64 enviado =
        sql->conteo(QStringLiteral("E"), sql->documento(161, QStringLiteral("N"), QStringLiteral("N"),
                                                        {{sql->articulo(QStringLiteral("TOR0003")), 4}}));
    l = abreLista();
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(l->seleccionaId(enviado));
    // Starts as true, so the refusal is proved by conDialogo returning false and not by the
    // callback having been skipped.
    bool dialogo = true;
    QStringList antes, despues;
    mensajes.clear();
    ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                          [&](Tfinv_mov* ed) {
                              ed->bModificar->click();
                              antes = lineas(ed);
                              // The dialog's callback is empty because none is expected; the lines
                              // before and after are compared as well, to show that the refusal
                              // added nothing.
                              dialogo = conDialogo<Tffiltro_linea>([&] { ed->bNoContados->click(); },
                                                                   [](Tffiltro_linea*) {});
                              despues = lineas(ed);
                          }));
    EXPECT_FALSE(dialogo);
    EXPECT_EQ(textos(), QStringList{QString::fromUtf8("Este inventario ya se envió")});
    EXPECT_EQ(despues, antes);
}

// "Toma Original" shows the lines stored for the shown count, not the ERP document's the editor
// lists; a pending count shows nothing.
TEST_F(EditorConteo, TomaOriginalShowsTheShownCountsStoredLines) {
    ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                    QStringLiteral("0"));
    const int tor5 = sql->articulo(QStringLiteral("TOR0005"));
    // The quantity in the ERP document, 9 here and 7 in the next count, differs from the 3 stored
    // in the count's own lines, so each number on screen tells which of the two sources it came
    // from.
    const qint64 otro = sql->conteo(
        QStringLiteral("E"), sql->documento(161, QStringLiteral("N"), QStringLiteral("N"), {{tor5, 9}}));
    // This count also has other keys than the first one, so showing the stored lines of the wrong
    // count would be noticed.
    const qint64 enviado = sql->conteo(
        QStringLiteral("E"), sql->documento(161, QStringLiteral("N"), QStringLiteral("N"), {{tor5, 7}}), 0,
        161, QDate(2025, 5, 2), {QStringLiteral("TOR0004"), QStringLiteral("TOR0002")});
    const qint64 pendiente = sql->conteo(QStringLiteral("P"));
    struct Caso {
        qint64 id;
        bool dialogo;
        QStringList filas;  // key|quantity of the view
        QStringList editor; // quantities of the editor's lines
    };
    // For the second count the editor lists one line with 7 from the ERP document, while the view
    // must list TOR0004 and TOR0002 with 3.00. The pending count has no document, so its editor
    // lists the two stored lines itself and no view is expected.
    const QList<Caso> casos{
        {enviado,
         true,
         {QStringLiteral("TOR0004|3.00"), QStringLiteral("TOR0002|3.00")},
         {QStringLiteral("7")}},
        {otro, true, {QStringLiteral("TOR0001|3.00"), QStringLiteral("TOR0002|3.00")}, {QStringLiteral("9")}},
        {pendiente, false, {}, {QStringLiteral("3"), QStringLiteral("3")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.id);
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(l->seleccionaId(c.id));
        bool visto = false;
        QStringList filas, enEditor;
        ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                              [&](Tfinv_mov* ed) {
                                  // Just the quantity after the equals sign is kept, since that is
                                  // what tells the ERP lines from the stored ones.
                                  for (const QString& x : lineas(ed))
                                      enEditor << x.section(u'=', 1);
                                  visto = conDialogo<TSinRecalculo>(
                                      [&] { ed->bTomaOriginal->click(); },
                                      [&](TSinRecalculo* v) {
                                          // Column 0 of the view holds the key and column 3 the
                                          // quantity, written with two decimals.
                                          for (int r = 0; r < v->Grid->rowCount(); ++r)
                                              filas << v->Grid->item(r, 0)->text() + u'|' +
                                                           v->Grid->item(r, 3)->text();
                                      });
                              }));
        EXPECT_EQ(enEditor, c.editor);
        EXPECT_EQ(visto, c.dialogo);
        // The case is constant, so a copy is sorted; the order of the view's rows is left open.
        QStringList esperadas = c.filas;
        filas.sort();
        esperadas.sort();
        EXPECT_EQ(filas, esperadas);
        cierraLista();
    }
    // The messages are not cleared between the rounds, so this covers the three of them: for the
    // pending count the button shows neither a view nor a notice.
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
}

// "Arriba" and "Abajo" move the list's current row and load that count into the editor; they stay
// at the ends and do nothing in edit mode.
TEST_F(EditorConteo, ArribaAndAbajoLoadTheListsNeighbourCounts) {
    // The counts have one, two and three lines, so neither the lines nor the "Partidas" label of
    // one can be taken for those of another.
    const QList<QStringList> claves{
        {QStringLiteral("TOR0001")},
        {QStringLiteral("TOR0002"), QStringLiteral("TOR0003")},
        {QStringLiteral("TOR0004"), QStringLiteral("TOR0005"), QStringLiteral("TOR0001")}};
    QHash<qint64, QStringList> lineasDe;
    for (int i = 0; i < claves.size(); ++i) {
        const qint64 id =
            sql->conteo(QStringLiteral("P"), std::nullopt, 0, 161, QDate(2025, 5, 1 + i), claves[i]);
        QStringList l;
        for (const QString& k : claves[i])
            l << k + QStringLiteral("=3");
        lineasDe.insert(id, l);
    }
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->mInventarios->visibleCount(), 3);
    // The order is read from the list and not assumed from the dates, so the steps below hold
    // whichever way the list sorts. visibleRow turns a position into the table row that int64
    // needs.
    QList<qint64> orden;
    for (int p = 0; p < 3; ++p)
        orden << l->mInventarios->int64(l->mInventarios->visibleRow(p), TfListaInventarios::fID);
    // Starting in the middle leaves a neighbour on both sides.
    ASSERT_TRUE(l->seleccionaId(orden[1]));
    struct Paso {
        const char* boton;
        bool editando;
        int posicion; // where the list and the editor are afterwards
    };
    // From position 1, Abajo goes to 2 and the second Abajo stays there; Arriba goes to 1, then 0,
    // and the next one stays at 0. The last Abajo has a row to go to but is pressed in edit mode,
    // so the position must still be 0.
    const QList<Paso> pasos{{"Abajo", false, 2},  {"Abajo", false, 2},  {"Arriba", false, 1},
                            {"Arriba", false, 0}, {"Arriba", false, 0}, {"Abajo", true, 0}};
    QStringList vistos, esperados;
    ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                          [&](Tfinv_mov* ed) {
                              for (const Paso& p : pasos) {
                                  // The mode button is a toggle and is clicked just when the step
                                  // asks for the other mode, which happens once, before the last
                                  // step.
                                  if (p.editando != ed->bModificar->isChecked()) ed->bModificar->click();
                                  (QByteArray(p.boton) == "Abajo" ? ed->bAbajo : ed->bArriba)->click();
                                  const std::optional<FilaConteo> f = l->filaActual();
                                  // The list's current row and the editor's own id are written
                                  // separately, so a list that moves without the editor following,
                                  // or the reverse, is seen. Without a current row the id is
                                  // written as 0, which matches no expected one.
                                  vistos << QStringLiteral("%1 list %2 editor %3 %4 %5 %6")
                                                .arg(QString::fromLatin1(p.boton))
                                                .arg(f ? f->id : 0)
                                                .arg(ed->ID_Elegido)
                                                .arg(ed->vFolio->text(), lineas(ed).join(u','),
                                                     ed->lbPartidas->text());
                                  const qint64 id = orden[p.posicion];
                                  // The expected folio comes from the list's row for that id, so
                                  // the editor must show it in the same form as the list.
                                  const int row = l->mInventarios->find(TfListaInventarios::fID, id);
                                  esperados
                                      << QStringLiteral("%1 list %2 editor %3 %4 %5 Partidas: %6")
                                             .arg(QString::fromLatin1(p.boton))
                                             .arg(id)
                                             .arg(id)
                                             .arg(l->mInventarios->text(row, TfListaInventarios::fFolio),
                                                  lineasDe[id].join(u','))
                                             .arg(lineasDe[id].size());
                              }
                          }));
    EXPECT_EQ(vistos, esperados);
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
}

// Choosing another warehouse for a new count with lines asks first: No keeps lines and warehouse,
// Yes clears the capture and takes the warehouse; without lines nothing is asked.
TEST_F(EditorConteo, WarehouseChangeOfANewCountWithLinesAsksFirst) {
    struct Caso {
        const char* nombre;
        bool conLineas;
        int respuesta;
        bool pregunta;
        int almacen; // chosen afterwards
        QStringList lineas;
        QString partidas;
    };
    // The last case is answered with No as well: if a question came up there, the warehouse would
    // stay at 161 and the check for 163 would fail. The label reads "Partidas:0" without a space
    // when there are no lines, and "Partidas: 1" with one.
    const QList<Caso> casos{
        {"No", true, mb::IdNo, true, 161, {QStringLiteral("TOR0001=1")}, QStringLiteral("Partidas: 1")},
        {"Yes", true, mb::IdYes, true, 163, {}, QStringLiteral("Partidas:0")},
        {"without lines", false, mb::IdNo, false, 163, {}, QStringLiteral("Partidas:0")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        mensajes.clear();
        respuesta = [&c](const MensajeMostrado&) { return c.respuesta; };
        int elegido = 0, almacenId = 0;
        QStringList quedan;
        QString partidas, unidades;
        ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                              [&](Tfinv_mov* ed) {
                                  if (c.conLineas) {
                                      alCapturar(ed);
                                      escanea(ed, QStringLiteral("TOR0001"));
                                  }
                                  // Choosing the index from code raises the same change signal as
                                  // a choice by the user, and the question comes up inside this
                                  // call when the count has lines.
                                  ed->cbAlmacen->setCurrentIndex(ed->cbAlmacen->findData(163));
                                  espera();
                                  // The combo and the editor's own Almacen_ID are read separately:
                                  // after a No the combo has already changed and must be set back,
                                  // so the two could differ.
                                  elegido = ed->cbAlmacen->currentData().toInt();
                                  almacenId = ed->Almacen_ID;
                                  quedan = lineas(ed);
                                  partidas = ed->lbPartidas->text();
                              }));
        respuesta = nullptr;
        QStringList vistos;
        // The question must have No as its default, since Yes throws the captured lines away.
        for (const MensajeMostrado& m : mensajes)
            vistos << m.titulo + u'|' + m.texto + u'|' +
                          ((m.flags & mb::DefButton2) ? QStringLiteral("no") : QStringLiteral("si"));
        EXPECT_EQ(vistos,
                  c.pregunta
                      ? QStringList{QString::fromUtf8("Cancelar|Se perderá la captura. ¿Desea continuar?|no")}
                      : QStringList{});
        EXPECT_EQ(elegido, c.almacen);
        EXPECT_EQ(almacenId, c.almacen);
        EXPECT_EQ(quedan, c.lineas);
        EXPECT_EQ(partidas, c.partidas);
        cierraLista();
    }
}

} // namespace

namespace {

// A key cell opened (F2, a double click) and left without typing captures nothing: the line keeps
// its article and its counted quantity; a key typed over it still replaces the line.
TEST_F(EditorConteo, AKeyCellLeftAsItWasKeepsItsLine) {
    struct Caso {
        const char* nombre;
        const char* tecleado; // empty: the cell is only opened
        int tecla;
        QStringList queda;
    };
    // The cases share one line, so the key that replaces it comes last. Its quantity falls back to
    // 1, as for any newly scanned key, while the two cells that were just opened must leave the 5.
    const QList<Caso> casos{
        {"opened, Enter", "", Qt::Key_Return, {QStringLiteral("TOR0001=5")}},
        {"opened, Tab", "", Qt::Key_Tab, {QStringLiteral("TOR0001=5")}},
        {"another key typed", "TOR0003", Qt::Key_Return, {QStringLiteral("TOR0003=1")}},
    };
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    QStringList vistos, esperados;
    ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                          [&](Tfinv_mov* ed) {
                              alCapturar(ed);
                              escanea(ed, QStringLiteral("TOR0001"));
                              const int r = fila(ed, QStringLiteral("TOR0001"));
                              if (r < 0) return;
                              // The quantity is raised to 5 because a fresh capture of the same
                              // key would put 1 there; with the scanned 1 left in place, such a
                              // capture would go unnoticed.
                              clicCelda(ed, r, Tfinv_mov::cCantidad);
                              escribe(ed, QStringLiteral("5"));
                              tecla(ed, Qt::Key_Return);
                              for (const Caso& c : casos) {
                                  clicCelda(ed, r, Tfinv_mov::cClave);
                                  const QString tecleado = QString::fromLatin1(c.tecleado);
                                  // F2 opens the cell with its present key, while typing replaces
                                  // it; the case with an empty text would otherwise not open the
                                  // cell at all.
                                  if (tecleado.isEmpty())
                                      tecla(ed, Qt::Key_F2);
                                  else
                                      escribe(ed, tecleado);
                                  tecla(ed, c.tecla);
                                  vistos << QString::fromLatin1(c.nombre) + QLatin1String(": ") +
                                                lineas(ed).join(u',') + u' ' + ed->lbUnidades->text();
                                  // The expected total is the quantity of the single line, taken
                                  // from the part after its equals sign, so the "Unidades" label
                                  // must follow the replacement too.
                                  esperados << QString::fromLatin1(c.nombre) + QLatin1String(": ") +
                                                   c.queda.join(u',') + u' ' + QStringLiteral("Unidades: ") +
                                                   c.queda.first().section(u'=', 1);
                              }
                          }));
    EXPECT_EQ(vistos, esperados);
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
}

// A quantity the window refuses while an action posts it stops that action: nothing is stored or
// sent with the quantity the line held before, and the window stays open to correct it.
TEST_F(EditorConteo, AQuantityRefusedOnTheWayToAnActionStopsIt) {
    struct Caso {
        const char* nombre;
        std::function<void(Tfinv_mov*)> accion;
    };
    const QList<Caso> casos{
        {"Guardar y cerrar", [](Tfinv_mov* ed) { ed->bGuardarCerrar->click(); }},
        {"Imprimir", [](Tfinv_mov* ed) { ed->bImprimir->click(); }},
        {"Enviar", [](Tfinv_mov* ed) { ed->Enviar(); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The number of stored counts and the next folio are noted before the window opens; both
        // must be unchanged afterwards, so the action neither wrote a count nor used up a folio.
        const qint64 conteos = sql->entero(QStringLiteral("select count(*) from kvo_inventario_fisico"));
        const QString folio = sql->folio();
        impresiones.clear();
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        // Both flags start with the value that fails: the window is expected to be open and the
        // cell editor to be closed.
        bool abierto = false, editorAbierto = true;
        QStringList quedan;
        ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                              [&](Tfinv_mov* ed) {
                                  alCapturar(ed);
                                  escanea(ed, QStringLiteral("TOR0001"));
                                  const int r = fila(ed, QStringLiteral("TOR0001"));
                                  if (r < 0) return;
                                  clicCelda(ed, r, Tfinv_mov::cCantidad);
                                  // The quantity is typed but neither Enter nor Tab follows, so
                                  // the cell is still being edited when the action starts, and the
                                  // action itself has to post it.
                                  escribe(ed, QStringLiteral("-2"));
                                  mensajes.clear();
                                  c.accion(ed);
                                  espera();
                                  abierto = ed->enModal() && ed->isVisible();
                                  // A null pointer means that no cell is being edited any more:
                                  // the refusal has closed the cell editor, and the line is back
                                  // at the 1 it held before.
                                  editorAbierto = ed->Delegado->editorAbierto != nullptr;
                                  quedan = lineas(ed);
                              }));
        EXPECT_EQ(textos(), QStringList{TextoCantidadInvalida});
        EXPECT_TRUE(abierto);
        EXPECT_FALSE(editorAbierto);
        EXPECT_EQ(quedan, QStringList{QStringLiteral("TOR0001=1")});
        EXPECT_EQ(sql->entero(QStringLiteral("select count(*) from kvo_inventario_fisico")), conteos);
        EXPECT_EQ(sql->folio(), folio);
        // Printing a new count stores it first, so a print here would also mean that the line had
        // been stored with its old quantity.
        EXPECT_TRUE(impresiones.isEmpty());
        cierraLista();
    }
}

// A count printed (and so stored) and then edited again asks before closing: what was captured
// after the print is not stored.
TEST_F(EditorConteo, EditingAgainAfterThePrintAsksBeforeClosing) {
    const qint64 id = sql->conteo(QStringLiteral("P"));
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(l->seleccionaId(id));
    const QString pregunta = QString::fromUtf8("¿Desea cancelar la edición del documento?");
    // Just the question about leaving the edit is answered with No, which keeps the window open;
    // anything else asked on the way gets a Yes and would show up in the list of messages.
    respuesta = [&](const MensajeMostrado& m) { return m.texto == pregunta ? mb::IdNo : mb::IdYes; };
    bool editandoTrasImprimir = true, abierto = false;
    QStringList capturadas;
    ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                          [&](Tfinv_mov* ed) {
                              tecla(ed, Qt::Key_M, Qt::ControlModifier);
                              // Printing in edit mode stores the count and ends the edit, so
                              // bModificar must be unchecked when it is read below. The second
                              // Ctrl+M then starts a new edit; had the mode stayed on, it would
                              // switch it off.
                              ed->bImprimir->click();
                              espera();
                              editandoTrasImprimir = ed->bModificar->isChecked();
                              tecla(ed, Qt::Key_M, Qt::ControlModifier);
                              ed->AgregaArt(sql->articulo(QStringLiteral("TOR0003")), 1, QString(),
                                            QString());
                              espera();
                              capturadas = lineas(ed);
                              // Closing now must ask, because a line was added after the print.
                              // The question is answered inside this call, and the No has to leave
                              // the window open and modal.
                              ed->close();
                              espera();
                              abierto = ed->enModal() && ed->isVisible();
                          }));
    respuesta = nullptr;
    EXPECT_EQ(impresiones, QList<qint64>{id});
    EXPECT_FALSE(editandoTrasImprimir);
    // The two stored lines plus TOR0003, which was added after the print.
    EXPECT_EQ(capturadas.size(), 3);
    EXPECT_EQ(textos(), QStringList{pregunta});
    EXPECT_TRUE(abierto);
    // The database still holds the two lines written by the print; the third exists just on
    // screen, which is why the question was needed.
    EXPECT_EQ(guardadas(id), (QStringList{QStringLiteral("TOR0001|3"), QStringLiteral("TOR0002|3")}));
}

} // namespace
