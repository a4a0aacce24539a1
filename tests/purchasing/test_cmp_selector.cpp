// The purchase editor waiting behind the article picker: the program's close asks it first ("No"
// keeps the program open), a forced end closes it unasked with nothing stored and its edit lock
// ended; the picker refused to a movement editor while the purchase editor holds it, and the other
// way round.

#include "editor_compras_prueba.h"

#include "base/actualizacion.h"
#include "comun/llenar.h"
#include "comun/selector_articulos.h"
#include "articles/cat_articulos_carga.h"
#include "inventory/tfinv_movimientos.h"

#include <QAction>
#include <QComboBox>
#include <QTableView>

using namespace compras_prueba;

namespace {

constexpr int EntradaDiversa = 906;
constexpr int Matriz = 151;

class SelectorCompras : public EditorConSelector {
protected:
    // Runs `accion` on a new movement editor from the movement list; closes it unasked after.
    static bool conMovimiento(const std::function<void(Tfinv_movimientos*)>& accion) {
        TfListaMovimientos* lm = fListaMovimientos.data();
        if (!lm) return false;
        bool corrio = false;
        QTimer sondeo;
        sondeo.setInterval(20);
        QObject::connect(&sondeo, &QTimer::timeout, [&] {
            Tfinv_movimientos* ed = fListaMovimientos ? fListaMovimientos->editor() : nullptr;
            if (corrio || !ed || !ed->isVisible()) return;
            corrio = true;
            sondeo.stop();
            prueba::asienta();
            QPointer<Tfinv_movimientos> vivo(ed);
            ed->CbMov->setCurrentIndex(0);
            PonValorCombo(ed->vConceptos, EntradaDiversa);
            PonValorCombo(ed->vAlmacenes, AlmGeneral);
            PonValorCombo(ed->vSucursal, Matriz);
            accion(ed);
            if (vivo && vivo->enModal()) {
                vivo->Guardado = true;
                vivo->Termina(0);
            }
        });
        sondeo.start();
        lm->Nuevo();
        return corrio;
    }

    // The picker's button, then F4 in the grid; the refusals they gave.
    QList<MensajeMostrado> pideSelector(QAbstractButton* boton, QTableView* grid) {
        mensajes.clear();
        boton->click();
        prueba::asienta();
        grid->setFocus();
        prueba::tecla(grid, Qt::Key_F4);
        prueba::asienta();
        return mensajes;
    }

    static void esRechazo(const QList<MensajeMostrado>& r) {
        ASSERT_EQ(r.size(), 2); // the button, then F4
        for (const MensajeMostrado& m : r) {
            EXPECT_EQ(m.texto, TextoSelectorEnUso);
            EXPECT_EQ(m.titulo, QStringLiteral("Aviso del sistema"));
        }
    }

    static QString pregunta(Tfcmp_detalle* ed) {
        return QStringLiteral("¿Desea cancelar la edición de la ") + ed->windowTitle() + QStringLiteral("?");
    }
};

TEST_F(SelectorCompras, CerrarElProgramaPreguntaAlEditorTrasElSelector) {
    const DocumentoCompra d = guardada();
    const int extra = articulos(2).value(1);
    QPointer<Tfcmp_detalle> editor;
    QPointer<Tfcat_articulos_lista> selector;
    QString q;
    QStringList trasNo, trasSi;
    bool ocultoConSelector = false, editorTrasNo = false, mainTrasNo = false, listaTrasNo = false,
         bloqueadoTrasNo = false;
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        editor = ed;
        q = pregunta(ed);
        ed->bModificar->click();
        ASSERT_TRUE(ed->conBloqueo());
        ASSERT_TRUE(ed->AgregaArt(extra, 1, QString(), QString()));
        selector = alSelector(ed, ed->bArticulos);
        ASSERT_TRUE(selector);
        ocultoConSelector = !ed->isVisible() && ed->pickerAbierto();

        // "No": the program stays open, the editor shown in edit mode with its lock
        respuesta = [](const MensajeMostrado&) { return mb::IdNo; };
        mensajes.clear();
        main->close();
        prueba::asienta(60);
        trasNo = textos();
        editorTrasNo = ed->isVisible() && ed->enModal() && ed->bModificar->isChecked();
        mainTrasNo = main->isVisible();
        listaTrasNo = !fcmp_maestro.isNull();
        bloqueadoTrasNo = !otroPuedeBloquear(d.folio);

        // back behind the picker; "Yes" this time
        ed->hide();
        respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
        mensajes.clear();
        main->close();
        trasSi = textos();
    }));
    EXPECT_TRUE(ocultoConSelector);
    EXPECT_EQ(trasNo, QStringList{q});
    EXPECT_TRUE(editorTrasNo);
    EXPECT_TRUE(mainTrasNo);
    EXPECT_TRUE(listaTrasNo);
    EXPECT_TRUE(bloqueadoTrasNo);
    EXPECT_EQ(trasSi, QStringList{q});
    prueba::asienta(100);
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(editor.isNull());
    EXPECT_TRUE(selector.isNull());
    EXPECT_TRUE(fcmp_maestro.isNull());
    EXPECT_EQ(lineasGuardadas(d.id), 1);
    EXPECT_TRUE(otroPuedeBloquear(d.folio));
}

// The ERP moved on while the purchase editor edited behind the picker: the program ends (status
// 0) without asking the editor, its line not stored and its lock gone.
TEST_F(SelectorCompras, UnFinForzadoCierraAlEditorSinPreguntar) {
    const DocumentoCompra d = guardada();
    const int extra = articulos(2).value(1);
    bool corrio = false, oculto = false, bloqueado = false;
    QTimer::singleShot(0, [&] {
        corrio = abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
            ed->bModificar->click();
            ASSERT_TRUE(ed->AgregaArt(extra, 1, QString(), QString()));
            ASSERT_TRUE(alSelector(ed, ed->bArticulos));
            oculto = !ed->isVisible() && ed->pickerAbierto();
            bloqueado = !otroPuedeBloquear(d.folio);
            testenv::Sql meta(erp.metadatos());
            meta.exec(QStringLiteral("insert into versiones_sis (version_sis_id, sistema_id, version_sis) "
                                     "select -1, sistema_id, '72301' from sistemas where nombre = :n"),
                      {{"n", QString::fromUtf8("Microsip - Administración")}});
            mensajes.clear();
            respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
            main->accion(Tfcmp_maestro::Modulo)->trigger();
        });
        if (!corrio) QCoreApplication::exit(2);
    });
    QTimer seguro; // a run that never ends fails instead of hanging
    seguro.setSingleShot(true);
    QObject::connect(&seguro, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    seguro.start(180000);
    const int estado = QCoreApplication::exec();
    seguro.stop();
    prueba::asienta(50);
    EXPECT_EQ(estado, 0);
    EXPECT_TRUE(corrio);
    EXPECT_TRUE(oculto);
    EXPECT_TRUE(bloqueado);
    EXPECT_EQ(textos(), QStringList{Compatibilidad::mensajeMicrosip(QStringLiteral("7.23.1"))});
    EXPECT_EQ(lineasGuardadas(d.id), 1);
    EXPECT_TRUE(otroPuedeBloquear(d.folio));
}

// The purchase editor holds the picker: a movement editor's button and F4 are refused, and the
// picker still adds to the purchase.
TEST_F(SelectorCompras, ElEditorDeComprasConElSelectorRechazaAOtro) {
    const QList<int> a = articulos(2);
    QList<MensajeMostrado> rechazos;
    bool movCorrio = false, movVisible = false, sirveACompra = false, compraVisible = false;
    int lineas = 0;
    ASSERT_TRUE(abreNuevo([&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvBajio), true));
        ASSERT_TRUE(ed->AgregaArt(a[0], 1, QString(), QString()));
        Tfcat_articulos_lista* w = alSelector(ed, ed->bArticulos);
        ASSERT_TRUE(w);
        main->Navega(131);
        movCorrio = conMovimiento([&](Tfinv_movimientos* mv) {
            rechazos = pideSelector(mv->bArticulos, mv->Grid);
            movVisible = mv->isVisible() && !mv->banderaArt;
            sirveACompra = farts_trans == w && w->Forma == ed;
        });
        if (!farts_trans) return;
        for (int p = 0; p < w->Modelo->rowCount(); ++p)
            if (w->mArt->integer(w->Modelo->tableRow(p), articulos::fARTICULO_ID) == a[1])
                w->Grid->setCurrentIndex(w->Modelo->index(p, 0));
        w->Agrega();
        w->close();
        prueba::asienta();
        compraVisible = ed->isVisible();
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->integer(r, Tfcmp_detalle::fID) > 0) ++lineas;
    }));
    EXPECT_TRUE(movCorrio);
    ASSERT_NO_FATAL_FAILURE(esRechazo(rechazos));
    EXPECT_TRUE(movVisible);
    EXPECT_TRUE(sirveACompra);
    EXPECT_TRUE(compraVisible);
    EXPECT_EQ(lineas, 2);
}

// A movement editor holds the picker: the purchase editor's button and F4 are refused.
TEST_F(SelectorCompras, OtroEditorConElSelectorRechazaALaCompra) {
    QList<MensajeMostrado> rechazos;
    bool compraCorrio = false, sirveAlMovimiento = false, compraSinSelector = false;
    main->Navega(131);
    const bool corrio = conMovimiento([&](Tfinv_movimientos* mv) {
        Tfcat_articulos_lista* w = alSelector(mv, mv->bArticulos);
        ASSERT_TRUE(w);
        compraCorrio = abreNuevo([&](Tfcmp_detalle* ed) {
            ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvBajio), true));
            rechazos = pideSelector(ed->bArticulos, ed->Grid);
            compraSinSelector = ed->isVisible() && !ed->pickerAbierto();
            sirveAlMovimiento = farts_trans == w && w->Forma == mv;
        });
        if (farts_trans) farts_trans->close();
        prueba::asienta();
    });
    EXPECT_TRUE(corrio);
    EXPECT_TRUE(compraCorrio);
    ASSERT_NO_FATAL_FAILURE(esRechazo(rechazos));
    EXPECT_TRUE(compraSinSelector);
    EXPECT_TRUE(sirveAlMovimiento);
}

} // namespace
