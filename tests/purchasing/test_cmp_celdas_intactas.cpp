// A cell of the purchase editor opened and left as it was changes nothing: the key, units and price
// cells opened by a double click or F2 and left by a click on another field, Enter or F11, on a new
// order and on a stored order partly received. The line keeps its article, units, price and
// received units, the total stays, and the save stores what was there; a batch-tracked line's
// units cell on a reception opens no batch dialog.

#include "editor_compras_prueba.h"

#include "purchasing/tfinv_lotes.h"

#include <QLabel>
#include <QTableView>
#include <QTest>

using namespace compras_prueba;

namespace {

enum class Abre { DobleClic, F2 };
enum class Sale { Clic, Enter, F11 };

struct Caso {
    const char* nombre;
    int columna;
    Abre abre;
    Sale sale;
};

class CeldasIntactas : public EditorConSelector {
public:
    using EditorConSelector::abreCelda;

protected:
    void SetUp() override {
        EditorConSelector::SetUp();
        ajustes::Guarda(*main->registro, ajustes::serieOC, QStringLiteral("OC"));
        // a price outside the variation is asked about; the price typed below was accepted
        bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = 'S' WHERE NOMBRE = 'RECHAZAR_VAR_COSTO'"));
        bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = '10' WHERE NOMBRE = 'PCTJE_VAR_COSTO'"));
        // every batch dialog is counted and closed
        lotes.setInterval(20);
        QObject::connect(&lotes, &QTimer::timeout, [this] {
            if (auto* d = qobject_cast<Tfinv_lotes*>(QApplication::activeModalWidget())) {
                ++dialogosLotes;
                d->reject();
            }
        });
        lotes.start();
    }
    void TearDown() override {
        lotes.stop();
        EditorConSelector::TearDown();
    }

    // An order of 10 units at 21.70 with 4 received, stored and pending.
    DocumentoCompra ordenRecibidaEnParte(int art) {
        DocumentoCompra d = documentoDePrueba(QLatin1Char('O'));
        d.fecha = QDate::currentDate();
        d.estatus = QStringLiteral("P");
        std::optional<LineaCompra> l = lineaDe(art);
        EXPECT_TRUE(l);
        l->cantidad = fb::Decimal{1000000, 5};
        l->precio = *Currency::fromString(u"21.70");
        d.AgregaLinea(*l);
        guardaYConfirma(d);
        bd->exec(QStringLiteral("UPDATE DOCTOS_CM_DET SET UNIDADES_REC_DEV = 4 WHERE DOCTO_CM_ID = :id"),
                 {{"id", qint64(d.id)}});
        return d;
    }
    // What the editor shows of its lines and the total.
    static QStringList enEditor(Tfcmp_detalle* ed) {
        QStringList r;
        for (int i = 0; i < ed->mDetalle->rowCount(); ++i) {
            if (ed->mDetalle->integer(i, Tfcmp_detalle::fID) <= 0) continue;
            r << QStringLiteral("%1 %2 x %3 a %4 rec %5 id %6")
                     .arg(ed->mDetalle->integer(i, Tfcmp_detalle::fPartida))
                     .arg(ed->mDetalle->integer(i, Tfcmp_detalle::fID))
                     .arg(ed->mDetalle->decimal(i, Tfcmp_detalle::fCantidad).toDouble(), 0, 'f', 2)
                     .arg(ed->mDetalle->money(i, Tfcmp_detalle::fImporte).toString(2))
                     .arg(ed->mDetalle->decimal(i, Tfcmp_detalle::fRecibidas).toDouble(), 0, 'f', 2)
                     .arg(ed->mDetalle->integer(i, Tfcmp_detalle::fIdDet) > 0 ? QStringLiteral("guardada")
                                                                              : QStringLiteral("nueva"));
        }
        r << ed->vTotal->text();
        return r;
    }
    // The stored lines, as the editor's own description says them (the line id as stored).
    QStringList guardadas(int id) {
        return bd->filas(QStringLiteral("SELECT POSICION || ' ' || ARTICULO_ID || ' x ' || CAST(UNIDADES AS NUMERIC(18,2)) "
                                        "|| ' a ' || CAST(PRECIO_UNITARIO AS NUMERIC(18,2)) || ' rec ' || "
                                        "CAST(UNIDADES_REC_DEV AS NUMERIC(18,2)) || ' id ' || DOCTO_CM_DET_ID "
                                        "FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id ORDER BY POSICION"),
                         {{"id", qint64(id)}});
    }

    // The case's cell of the first line opened and left: nothing said, the editor showing what it
    // showed (`antes`; a picture of it named `foto`, when given), and F11 stores and closes it.
    void dejaYGuarda(Tfcmp_detalle* ed, const Caso& c, const QStringList& antes, const QString& foto);

    QTimer lotes;
    int dialogosLotes = 0;
};

// The cell opened and left with its editor untouched.
void abreYDeja(Tfcmp_detalle* ed, int row, int col, Abre abre, Sale sale) {
    QLineEdit* e = nullptr;
    if (abre == Abre::DobleClic) {
        e = CeldasIntactas::abreCelda(ed, row, col);
    } else {
        ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(row, col));
        ed->Grid->setFocus();
        QTest::keyClick(ed->Grid, Qt::Key_F2);
        prueba::asienta();
        e = qobject_cast<QLineEdit*>(ed->Delegado->editorAbierto.data());
    }
    ASSERT_TRUE(e) << "no cell editor";
    ASSERT_EQ(QApplication::focusWidget(), e);
    switch (sale) {
    case Sale::Clic: QTest::mouseClick(ed->vObs, Qt::LeftButton); break;
    case Sale::Enter: QTest::keyClick(e, Qt::Key_Return); break;
    case Sale::F11: QTest::keyClick(e, Qt::Key_F11); break;
    }
    prueba::asienta();
}

void CeldasIntactas::dejaYGuarda(Tfcmp_detalle* ed, const Caso& c, const QStringList& antes,
                                 const QString& foto) {
    mensajes.clear();
    QPointer<Tfcmp_detalle> vivo(ed);
    ASSERT_NO_FATAL_FAILURE(abreYDeja(ed, 0, c.columna, c.abre, c.sale));
    EXPECT_EQ(textos(), QStringList());
    if (c.sale != Sale::F11) {
        EXPECT_EQ(enEditor(ed), antes);
        if (!foto.isEmpty()) prueba::captura(ed, foto);
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
    }
    ASSERT_TRUE(vivo);
    EXPECT_FALSE(ed->isVisible()) << textos().join(QLatin1Char('|')).toStdString();
}

const Caso casos[] = {
    {"key, double click, click", Tfcmp_detalle::cClave, Abre::DobleClic, Sale::Clic},
    {"key, F2, Enter", Tfcmp_detalle::cClave, Abre::F2, Sale::Enter},
    {"key, double click, F11", Tfcmp_detalle::cClave, Abre::DobleClic, Sale::F11},
    {"units, double click, click", Tfcmp_detalle::cCantidad, Abre::DobleClic, Sale::Clic},
    {"units, F2, Enter", Tfcmp_detalle::cCantidad, Abre::F2, Sale::Enter},
    {"units, double click, F11", Tfcmp_detalle::cCantidad, Abre::DobleClic, Sale::F11},
    {"price, double click, click", Tfcmp_detalle::cPrecio, Abre::DobleClic, Sale::Clic},
    {"price, double click, Enter", Tfcmp_detalle::cPrecio, Abre::DobleClic, Sale::Enter},
    {"price, F2, F11", Tfcmp_detalle::cPrecio, Abre::F2, Sale::F11},
};

// A new order: the key, 25 units and a price outside the variation accepted with "Sí", typed in
// the cells; then the cell opened and left. F11 stores the line as it was.
TEST_F(CeldasIntactas, UnaCeldaAbiertaYDejadaNoCambiaLaOrdenNueva) {
    const int art = articulos(1).value(0);
    const QString clave = claveDe(art);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        QStringList antes;
        int id = 0;
        ASSERT_TRUE(abreNuevoDe(QLatin1Char('O'), [&](Tfcmp_detalle* ed) {
            ASSERT_TRUE(prueba::esperaActiva(ed));
            ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
            ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cClave, clave));
            ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("25")));
            respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
            ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cPrecio, QStringLiteral("9721.70")));
            respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk; };
            antes = enEditor(ed);
            ASSERT_EQ(antes.size(), 2);
            ASSERT_TRUE(antes[0].contains(QStringLiteral(" x 25.00 a 9721.70 "))) << antes[0].toStdString();
            const bool foto = c.columna == Tfcmp_detalle::cClave;
            ASSERT_NO_FATAL_FAILURE(
                dejaYGuarda(ed, c, antes, foto ? QStringLiteral("celda-clave-dejada.png") : QString()));
            id = ed->Id_Doc;
        }));
        ASSERT_GT(id, 0);
        EXPECT_EQ(guardadas(id).size(), 1);
        EXPECT_TRUE(guardadas(id).value(0).startsWith(QStringLiteral("1 %1 x 25.00 a 9721.70 rec 0.00 ").arg(art)))
            << guardadas(id).value(0).toStdString();
    }
}

// A stored order of 10 units with 4 received: "Modificar", the cell opened and left, F11. The stored
// line stays as it was, received units and line id included.
TEST_F(CeldasIntactas, UnaCeldaAbiertaYDejadaNoCambiaLaOrdenGuardada) {
    const int art = articulos(1).value(0);
    const DocumentoCompra d = ordenRecibidaEnParte(art);
    const QStringList guardada = guardadas(d.id);
    ASSERT_EQ(guardada.size(), 1);
    ASSERT_TRUE(guardada[0].startsWith(QStringLiteral("1 %1 x 10.00 a 21.70 rec 4.00 ").arg(art)))
        << guardada[0].toStdString();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
            ASSERT_TRUE(prueba::esperaActiva(ed));
            ed->bModificar->click();
            ASSERT_TRUE(ed->enEdicion()) << textos().join(QLatin1Char('|')).toStdString();
            const QStringList antes = enEditor(ed);
            const bool foto = c.columna == Tfcmp_detalle::cClave && c.sale == Sale::Clic;
            ASSERT_NO_FATAL_FAILURE(dejaYGuarda(
                ed, c, antes, foto ? QStringLiteral("celda-clave-dejada-guardada.png") : QString()));
        }));
        EXPECT_EQ(guardadas(d.id), guardada);
    }
}

// A reception's batch-tracked line: its units cell opened and left asks for no batches; typed, it
// does (the dialog is the units' own rule).
TEST_F(CeldasIntactas, LasUnidadesDeUnaLineaConLotesDejadasNoAbrenElDialogo) {
    const int art = articulos(1).value(0);
    bd->exec(QStringLiteral("UPDATE ARTICULOS SET SEGUIMIENTO = 'L' WHERE ARTICULO_ID = :id"), {{"id", qint64(art)}});
    const QString clave = claveDe(art);
    ASSERT_TRUE(abreNuevoDe(QLatin1Char('R'), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(prueba::esperaActiva(ed));
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cClave, clave));
        ASSERT_EQ(ed->mDetalle->integer(0, Tfcmp_detalle::fID), art);
        // the new line asked for its batches (closed unanswered)
        ASSERT_TRUE(prueba::asientaHasta([&] { return !qobject_cast<Tfinv_lotes*>(QApplication::activeModalWidget()); }));
        ASSERT_TRUE(activa(ed));
        for (Sale s : {Sale::Clic, Sale::Enter}) {
            dialogosLotes = 0;
            ASSERT_NO_FATAL_FAILURE(abreYDeja(ed, 0, Tfcmp_detalle::cCantidad, Abre::DobleClic, s));
            EXPECT_EQ(dialogosLotes, 0);
            ASSERT_TRUE(activa(ed));
        }
        dialogosLotes = 0;
        ASSERT_NO_FATAL_FAILURE(escribeEnCelda(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("3")));
        EXPECT_EQ(dialogosLotes, 1);
    }));
}

} // namespace
