// A database read that fails in a handler of the purchase editor is shown (its failure's title and
// text, the error icon) and leaves the window open with its lines: the supplier looked up again when
// a purchase is made from a reception (a column gone), and the inventory integration asked for a
// line's batches or serial numbers (the program's attachment ended by the server).

#include "editor_compras_prueba.h"

#include <QAction>
#include <QTableView>
#include <QTest>

using namespace compras_prueba;

namespace {

class FallosDeLectura : public EditorConSelector {
protected:
    // A stored reception of one line, committed.
    DocumentoCompra recepcion() {
        DocumentoCompra d = documentoDePrueba(QLatin1Char('R'));
        d.fecha = QDate::currentDate();
        d.folioProv = QStringLiteral("FL-%1").arg(++factura);
        d.estatus = QStringLiteral("P");
        std::optional<LineaCompra> l = lineaDe(articulos(1).value(0));
        EXPECT_TRUE(l);
        l->porcImpuesto = fb::Decimal{0, cmp::EscalaPorcentaje}; // no tax on this reception
        l->cantidad = fb::Decimal{700000, 5};
        l->precio = Currency::fromUnits(12);
        d.AgregaLinea(*l);
        guardaYConfirma(d);
        return d;
    }
    static QStringList lineas(Tfcmp_detalle* ed) {
        QStringList r;
        for (int i = 0; i < ed->mDetalle->rowCount(); ++i)
            if (ed->mDetalle->integer(i, Tfcmp_detalle::fID) > 0)
                r << QStringLiteral("%1 x %2")
                         .arg(ed->mDetalle->integer(i, Tfcmp_detalle::fID))
                         .arg(ed->mDetalle->decimal(i, Tfcmp_detalle::fCantidad).toDouble());
        return r;
    }
};

TEST_F(FallosDeLectura, UnaLecturaFallidaSeMuestraYLaVentanaSigue) {
    struct Caso {
        const char* nombre;
        std::function<void(Tfcmp_detalle*)> falla;  // makes the handler's read fail
        std::function<void(Tfcmp_detalle*)> accion; // what the user does
        std::function<void()> repara;
        QString titulo;
    };
    const Caso casos[] = {
        {"the supplier, Elaborar -> Compra",
         [this](Tfcmp_detalle*) {
             bd->ddl(QStringLiteral("ALTER TABLE PROVEEDORES ALTER COLUMN NOMBRE_CALLE TO NOMBRE_CALLE_X"));
         },
         [](Tfcmp_detalle* ed) { ed->aElaboraC->trigger(); },
         [this] { bd->ddl(QStringLiteral("ALTER TABLE PROVEEDORES ALTER COLUMN NOMBRE_CALLE_X TO NOMBRE_CALLE")); },
         QStringLiteral("Error de datos")},
        {"the integration, Ctrl+S on a line",
         [this](Tfcmp_detalle* ed) {
             const qint64 propia = bd->entero(QStringLiteral("SELECT MON$ATTACHMENT_ID FROM MON$ATTACHMENTS WHERE "
                                                             "MON$REMOTE_PID = :p AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                                                             "AND MON$ATTACHMENT_NAME CONTAINING 'FERREALAMO'"),
                                              {{"p", qint64(QCoreApplication::applicationPid())}});
             ASSERT_GT(propia, 0);
             bd->exec(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :a"), {{"a", propia}});
         },
         [](Tfcmp_detalle* ed) {
             ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(0, Tfcmp_detalle::cClave));
             ed->Grid->setFocus();
             QTest::keyClick(ed->Grid, Qt::Key_S, Qt::ControlModifier);
         },
         [] {}, QStringLiteral("Error de datos")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const DocumentoCompra r = recepcion();
        ASSERT_TRUE(abreFolio(r.folio, [&](Tfcmp_detalle* ed) {
            ASSERT_TRUE(prueba::esperaActiva(ed));
            const QStringList antes = lineas(ed);
            ASSERT_EQ(antes.size(), 1);
            ASSERT_NO_FATAL_FAILURE(c.falla(ed));
            mensajes.clear();
            QPointer<Tfcmp_detalle> vivo(ed);
            c.accion(ed);
            prueba::asienta();
            c.repara();
            ASSERT_FALSE(mensajes.isEmpty());
            EXPECT_EQ(mensajes[0].titulo, c.titulo) << mensajes[0].texto.toStdString();
            EXPECT_TRUE(mensajes[0].flags & mb::IconError);
            ASSERT_TRUE(vivo);
            EXPECT_TRUE(ed->isVisible());
            EXPECT_EQ(lineas(ed), antes);
        }));
    }
}

} // namespace
