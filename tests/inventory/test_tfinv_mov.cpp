// The count editor driven as a user drives it, on a copy of FERREALAMO: scanning keys, the article
// picker, quantity edits and their refusals, saving, reopening from the list, and the print offered
// after "Guardar y cerrar".

#include "ventanas_prueba.h"

#include "articles/cat_articulos_carga.h"
#include "inventory/inv_envio.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace ventanas_prueba;

namespace {

class EditorConteo : public VentanasConteo {
protected:
    static void espera() { QTest::qWait(30); }

    static QWidget* foco(Tfinv_mov* ed) {
        QWidget* w = QApplication::focusWidget();
        return w && (w == ed || ed->isAncestorOf(w)) ? w : ed->Grid;
    }
    // Types as a keyboard or a scanner does, into whatever has the focus.
    static void escribe(Tfinv_mov* ed, const QString& texto) {
        for (const QChar ch : texto) {
            const QChar mayus = ch.toUpper();
            const int key = mayus.unicode() < 128 ? int(mayus.unicode()) : int(Qt::Key_unknown);
            prueba::tecla(foco(ed), key, QString(ch), ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
        }
    }
    static void tecla(Tfinv_mov* ed, int key, Qt::KeyboardModifiers mod = Qt::NoModifier) {
        prueba::tecla(foco(ed), key, QString(), mod);
        espera();
    }
    // A scan: the key and Enter, then Enter on the quantity it lands on.
    static void escanea(Tfinv_mov* ed, const QString& clave) {
        escribe(ed, clave);
        tecla(ed, Qt::Key_Return);
        tecla(ed, Qt::Key_Return);
    }
    // A click on a cell of a line (table row) of the grid, which has the focus already.
    static void clicCelda(Tfinv_mov* ed, int row, int columna) {
        ed->Grid->setFocus(Qt::OtherFocusReason);
        const QModelIndex i = ed->Modelo->indexOfRow(row, columna);
        const QPoint p = ed->Grid->visualRect(i).center();
        QMouseEvent presiona(QEvent::MouseButtonPress, p, ed->Grid->viewport()->mapToGlobal(p),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ed->Grid->viewport(), &presiona);
        QMouseEvent suelta(QEvent::MouseButtonRelease, p, ed->Grid->viewport()->mapToGlobal(p),
                           Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(ed->Grid->viewport(), &suelta);
        espera();
    }
    // The empty line to capture on, clicked as a user starts.
    static void alCapturar(Tfinv_mov* ed) {
        int vacia = -1;
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->isNull(r, Tfinv_mov::fID_Articulo)) vacia = r;
        ASSERT_GE(vacia, 0);
        clicCelda(ed, vacia, Tfinv_mov::cClave);
    }
    static int fila(Tfinv_mov* ed, const QString& clave) {
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->text(r, Tfinv_mov::fClave) == clave) return r;
        return -1;
    }
    // "clave=cantidad" of every line with an article, in capture order.
    static QStringList lineas(Tfinv_mov* ed) {
        QStringList l;
        for (const LineaConteo& x : ed->conteoActual().lineas)
            l << x.clave + QLatin1Char('=') + QString::number(x.cantidad);
        return l;
    }
    // "clave|cantidad" of the stored lines, in storage order.
    QStringList guardadas(qint64 id) {
        QStringList r;
        for (const QString& f : sql->filas(QStringLiteral("select articulo_clave, cantidad from "
                                                          "kvo_inventario_fisico_det where kvo_in_id = :i "
                                                          "order by kvo_ind_id"),
                                           {{"i", id}}))
            r << f.section(u'|', 0, 0) + QLatin1Char('|') + QString::number(f.section(u'|', 1).toDouble());
        return r;
    }
    qint64 ultimoConteo() {
        return sql->entero(QStringLiteral("select max(kvo_in_id) from kvo_inventario_fisico"));
    }
};

TEST_F(EditorConteo, ScanPickChangeSaveAndReopen) {
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    const int tor4 = sql->articulo(QStringLiteral("TOR0004"));
    QStringList antes, trasPicker, trasCambio, totales;
    bool ocultoConPicker = false, visibleTrasPicker = false;
    const bool corrio =
        conEditor([&] { l->Nuevo(); },
                  [&](Tfinv_mov* ed) {
                      EXPECT_TRUE(ed->Nuevo);
                      EXPECT_TRUE(ed->bEditar->isChecked());
                      EXPECT_EQ(ed->cbAlmacen->currentText(), QStringLiteral("Almacén general"));
                      alCapturar(ed);
                      for (const char* clave : {"TOR0001", "TOR0002", "TOR0003"})
                          escanea(ed, QString::fromLatin1(clave));
                      antes = lineas(ed);

                      // one article through the picker
                      ed->bArticulos->click();
                      ocultoConPicker = !ed->isVisible();
                      Tfcat_articulos_lista* w = farts_trans.data();
                      if (!w) return;
                      QSignalSpy cargado(w, &Tfcat_articulos_lista::cargado);
                      if (!cargado.wait(60000)) return;
                      for (int p = 0; p < w->Modelo->rowCount(); ++p)
                          if (w->mArt->integer(w->Modelo->tableRow(p), articulos::fARTICULO_ID) == tor4)
                              w->Grid->setCurrentIndex(w->Modelo->index(p, 0));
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
                      totales = QStringList{ed->lbPartidas->text(), ed->lbUnidades->text()};
                      ed->bGuardar->click();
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
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();

    // stored with the folio of the setting, which moved on
    const qint64 id = ultimoConteo();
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
    bool editable = true;
    ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                          [&](Tfinv_mov* ed) {
                              folio = ed->vFolio->text();
                              estatus = ed->Estatus;
                              partidas = ed->lbPartidas->text();
                              unidades = ed->lbUnidades->text();
                              reabiertas = lineas(ed);
                              editable = ed->bEditar->isChecked();
                          }));
    EXPECT_EQ(folio, QStringLiteral("INV1"));
    EXPECT_EQ(estatus, QStringLiteral("Pendiente"));
    EXPECT_EQ(partidas, QStringLiteral("Partidas: 4"));
    EXPECT_EQ(unidades, QStringLiteral("Unidades: 8"));
    EXPECT_EQ(reabiertas, trasCambio);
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
                mensajes.clear();
                clicCelda(ed, r, Tfinv_mov::cCantidad);
                escribe(ed, QString::fromLatin1(c.tecleado));
                tecla(ed, c.tecla);
                const bool rechazada =
                    mensajes.size() == 1 && mensajes[0].texto == ServicioConteos::TextoCantidadInvalida;
                resultados << QStringLiteral("%1 %2 %3")
                                  .arg(QString::fromLatin1(c.tecleado),
                                       rechazada ? QStringLiteral("rechazada") : QStringLiteral("aceptada"),
                                       QString::number(ed->mDetalle->real(r, Tfinv_mov::fCantidad)));
            }
            ed->bGuardar->click();
        }));
    QStringList esperados;
    for (const Caso& c : casos)
        esperados << QStringLiteral("%1 %2 %3")
                         .arg(QString::fromLatin1(c.tecleado),
                              c.rechazada ? QStringLiteral("rechazada") : QStringLiteral("aceptada"),
                              QString::fromLatin1(c.queda));
    EXPECT_EQ(resultados, esperados);
    EXPECT_EQ(guardadas(ultimoConteo()), QStringList{QStringLiteral("TOR0001|2.5")});
}

TEST_F(EditorConteo, GuardarYCerrarOffersThePrintOnlyWithOption6) {
    for (bool conImprimir : {false, true}) {
        SCOPED_TRACE(conImprimir);
        impresiones.clear();
        FijaAccesos(AccesoAdministrador);
        if (!conImprimir) Accesos[132] &= ~(quint32(1) << 5);
        const qint64 id = sql->conteo(QStringLiteral("P"));
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(l->seleccionaId(id));
        bool imprimirHabilitado = !conImprimir;
        bool cerrado = false;
        ASSERT_TRUE(conEditor([&] { l->Abrir(); },
                              [&](Tfinv_mov* ed) {
                                  imprimirHabilitado = ed->bImprimir->isEnabled();
                                  tecla(ed, Qt::Key_M, Qt::ControlModifier);
                                  const int r = fila(ed, QStringLiteral("TOR0001"));
                                  if (r < 0) return;
                                  clicCelda(ed, r, Tfinv_mov::cCantidad);
                                  escribe(ed, QStringLiteral("7"));
                                  tecla(ed, Qt::Key_Tab);
                                  ed->bGuardar->click();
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
        EXPECT_EQ(impresiones, conImprimir ? QList<qint64>{id} : QList<qint64>{});
        EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
        cierraLista();
    }
}

TEST_F(EditorConteo, ScannedKeysAndTheirRefusals) {
    const QString baja = sql->valor(QStringLiteral("select first 1 c.clave_articulo from claves_articulos c "
                                                   "join articulos a on a.articulo_id = c.articulo_id "
                                                   "where a.estatus = 'B' and a.es_almacenable = 'S' and "
                                                   "c.rol_clave_art_id = 401 order by a.articulo_id"));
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
    ASSERT_EQ(barras.size(), 2);
    struct Caso {
        QString tecleado;
        QString mensaje; // empty: accepted
        QString linea;   // the key the new line shows
    };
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
                escribe(ed, c.tecleado);
                tecla(ed, Qt::Key_Return);
                const QStringList despues = lineas(ed);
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
    ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                    QStringLiteral("1"));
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
    ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                          [&](Tfinv_mov* ed) {
                              cargadas = lineas(ed);
                              columnasVisibles = !ed->Grid->isColumnHidden(Tfinv_mov::cFolio) &&
                                                 !ed->Grid->isColumnHidden(Tfinv_mov::cUsuario);
                              almacenFijo =
                                  !ed->cbAlmacen->isEnabled() && ed->cbAlmacen->currentData().toInt() == 161;
                              // saving does nothing in a combining window; sending sends the combination
                              ed->bGuardar->click();
                              ed->Enviar();
                          }));
    EXPECT_EQ(cargadas.size(), 3);
    EXPECT_TRUE(columnasVisibles);
    EXPECT_TRUE(almacenFijo);
    ASSERT_EQ(mensajes.size(), 1) << textos().join(u'|').toStdString();
    EXPECT_EQ(mensajes[0].texto, EnvioConteos::TextoExito);
    const QStringList estados = sql->filas(
        QStringLiteral(
            "select estatus, docto_invfis_id from kvo_inventario_fisico where kvo_in_id in (:a, :b)"),
        {{"a", a}, {"b", b}});
    ASSERT_EQ(estados.size(), 2);
    EXPECT_EQ(estados[0], estados[1]);
    EXPECT_TRUE(estados[0].startsWith(QStringLiteral("E|")));
    // one ERP line per article: TOR0001 counted 3 + 3
    EXPECT_EQ(
        sql->filas(QStringLiteral("select clave_articulo, cast(unidades as integer) from doctos_invfis_det "
                                  "where docto_invfis_id = :d order by clave_articulo"),
                   {{"d", estados[0].section(u'|', 1).toLongLong()}}),
        (QStringList{QStringLiteral("TOR0001|6"), QStringLiteral("TOR0002|3")}));
}

} // namespace

namespace {

// Pictures of the list with its filters and of the editor during a capture, taken from the screen
// into the folder KVO_CAPTURAS names (skipped without it); run it on a real X display.
TEST_F(EditorConteo, Capturas) {
    const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
    if (carpeta.isEmpty()) GTEST_SKIP() << "KVO_CAPTURAS names no folder";
    auto captura = [&](const QString& nombre) {
        QTest::qWait(400);
        const QString archivo = carpeta + QLatin1Char('/') + nombre;
        QFile::remove(archivo);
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
    ASSERT_TRUE(l->AplicaPeriodo(p));
    l->mueveActual(1);
    captura(QStringLiteral("conteos-lista.png"));
    ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                          [&](Tfinv_mov* ed) {
                              ed->move(20, 40);
                              ed->vDescripcion->setPlainText(QStringLiteral("Pasillo 4, anaquel B"));
                              alCapturar(ed);
                              for (const char* clave : {"TOR0001", "TOR0002", "TOR0002", "HER0003"})
                                  escanea(ed, QString::fromLatin1(clave));
                              escribe(ed, QStringLiteral("TOR0005"));
                              captura(QStringLiteral("conteos-editor.png"));
                              tecla(ed, Qt::Key_Escape);
                          }));
}

} // namespace
