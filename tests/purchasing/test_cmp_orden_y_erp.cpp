// The purchase editor's reads that depend on settings and on the ERP's procedures: with
// "OrdenarArticulosAlf" the lines of a stored document show by article name, keeping their
// positions through a re-save; the ERP's discount of a new line is the first column its procedure
// gives, whatever that column is called.

#include "editor_compras_prueba.h"

#include <QComboBox>
#include <QTableView>
#include <QTest>

using namespace compras_prueba;

namespace {

class OrdenYErp : public EditorConSelector {};

TEST_F(OrdenYErp, OrdenarPorNombreMuestraLasLineasPorArticuloYConservaSusPosiciones) {
    // three articles stored at positions against their names' order
    QList<int> ids = articulos(3);
    ASSERT_EQ(ids.size(), 3);
    QStringList porNombre; // "id" in name order, as the database sorts
    for (const QString& f : bd->filas(QStringLiteral("SELECT ARTICULO_ID FROM ARTICULOS WHERE ARTICULO_ID IN (:a, :b, :c) "
                                                     "ORDER BY NOMBRE"),
                                      {{"a", qint64(ids[0])}, {"b", qint64(ids[1])}, {"c", qint64(ids[2])}}))
        porNombre << f;
    ASSERT_EQ(porNombre.size(), 3);
    CmpDocumentos store(main->c, *main->registro);
    DocumentoCompra d = documentoDePrueba(QLatin1Char('C'));
    d.fecha = QDate::currentDate();
    d.folioProv = QStringLiteral("ALF-1");
    d.estatus = QStringLiteral("N");
    for (int i = 2; i >= 0; --i) { // positions 1, 2, 3 hold the names from last to first
        const std::optional<ArticuloCompra> a = store.Articulo(porNombre[i].toInt());
        ASSERT_TRUE(a);
        LineaCompra l;
        l.articuloId = a->id;
        l.clave = a->clave;
        l.articulo = a->nombre;
        l.cantidad = fb::Decimal{(3 - i) * 100000, 5};
        l.precio = Currency::fromUnits(5);
        l.monedaId = 1;
        d.AgregaLinea(l);
    }
    ASSERT_TRUE(store.GuardarCompra(d).ok);
    main->c.TCommit();
    // "article:position" as the grid shows them, and as stored
    auto enRejilla = [](Tfcmp_detalle* ed) {
        QStringList r;
        for (int v = 0; v < ed->Modelo->rowCount(); ++v) {
            const int t = ed->Modelo->tableRow(v);
            if (ed->mDetalle->integer(t, Tfcmp_detalle::fID) > 0)
                r << QStringLiteral("%1:%2").arg(ed->mDetalle->integer(t, Tfcmp_detalle::fID))
                         .arg(ed->mDetalle->integer(t, Tfcmp_detalle::fPartida));
        }
        return r;
    };
    const QStringList guardadas = {porNombre[2] + QStringLiteral(":1"), porNombre[1] + QStringLiteral(":2"),
                                   porNombre[0] + QStringLiteral(":3")};
    auto enBase = [&] {
        return bd->filas(QStringLiteral("SELECT ARTICULO_ID || ':' || POSICION FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :d "
                                        "ORDER BY POSICION"),
                         {{"d", qint64(d.id)}});
    };
    struct Caso {
        QString ajuste;
        QStringList vistas;
    } casos[] = {
        {QStringLiteral("N"), guardadas},
        {QStringLiteral("S"), {porNombre[0] + QStringLiteral(":3"), porNombre[1] + QStringLiteral(":2"),
                               porNombre[2] + QStringLiteral(":1")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ajuste.toStdString());
        ajustes::Guarda(*main->registro, ajustes::OrdenarArticulosAlf, c.ajuste);
        ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
            EXPECT_EQ(enRejilla(ed), c.vistas);
            // a quantity corrected on the first line shown, saved
            QTest::keyClick(ed->Grid, Qt::Key_M, Qt::ControlModifier);
            ASSERT_TRUE(ed->enEdicion());
            teclea(ed, ed->Modelo->tableRow(0), Tfcmp_detalle::cCantidad, QStringLiteral("9"));
            QTest::keyClick(ed->Grid, Qt::Key_F11);
            prueba::asienta();
            EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
        }));
        EXPECT_EQ(enBase(), guardadas);
        EXPECT_EQ(bd->entero(QStringLiteral("SELECT CAST(UNIDADES AS INTEGER) FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :d "
                                            "AND ARTICULO_ID = :a"),
                             {{"d", qint64(d.id)}, {"a", qint64(c.vistas[0].section(QLatin1Char(':'), 0, 0).toInt())}}),
                  9);
    }
}

// The ERP's discount procedure answers under a name of its own: the new line's discount is its
// first column.
TEST_F(OrdenYErp, ElDescuentoDelErpEsLaPrimeraColumnaDeSuProcedimiento) {
    bd->ddl(QStringLiteral("CREATE OR ALTER PROCEDURE GET_DSCTO_ART_CM (V_PROVEEDOR_ID INTEGER, V_ARTICULO_ID INTEGER, "
                           "V_FECHA DATE, V_UNIDADES NUMERIC(18,5)) RETURNS (DESCUENTO NUMERIC(9,6), OTRO NUMERIC(9,6)) "
                           "AS BEGIN DESCUENTO = 7.5; OTRO = 1; SUSPEND; END"));
    const int art = articulos(1).value(0);
    const QString clave = claveDe(art);
    ASSERT_TRUE(abreNuevo([&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        mensajes.clear();
        teclea(ed, 0, Tfcmp_detalle::cClave, clave);
        EXPECT_TRUE(textos().isEmpty()) << textos().join(QStringLiteral(" | ")).toStdString();
        ASSERT_EQ(ed->mDetalle->integer(0, Tfcmp_detalle::fID), art);
        EXPECT_EQ(ed->mDetalle->decimal(0, Tfcmp_detalle::fDescuento).toDouble(), 7.5);
    }));
}

// The ERP's price conversion answers the converted price in its first column: the lines take it
// when the document's currency changes.
TEST_F(OrdenYErp, LaConversionDelErpEsLaPrimeraColumnaDeSuProcedimiento) {
    const qint64 otra = bd->entero(QStringLiteral("SELECT FIRST 1 MONEDA_ID FROM MONEDAS WHERE MONEDA_ID <> 1 "
                                                  "ORDER BY MONEDA_ID"));
    ASSERT_GT(otra, 0);
    // the column the other procedures read stays; a first one comes before it
    bd->ddl(QStringLiteral("CREATE OR ALTER PROCEDURE CONVIERTE_PRECIO_UNIT (V_PRECIO NUMERIC(18,6), V_MONEDA_ORIGEN "
                           "INTEGER, V_FECHA DATE, V_MONEDA_DESTINO INTEGER, V_REDONDEAR CHAR(1)) RETURNS (PRECIO "
                           "NUMERIC(18,6), PRECIO_CONVERTIDO NUMERIC(18,6)) AS BEGIN PRECIO = V_PRECIO * 2; "
                           "PRECIO_CONVERTIDO = 0; SUSPEND; END"));
    const int art = articulos(1).value(0);
    const QString clave = claveDe(art);
    ASSERT_TRUE(abreNuevo([&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        teclea(ed, 0, Tfcmp_detalle::cClave, clave);
        ASSERT_EQ(ed->mDetalle->integer(0, Tfcmp_detalle::fID), art);
        respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
        teclea(ed, 0, Tfcmp_detalle::cPrecio, QStringLiteral("12.5"));
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk; };
        mensajes.clear();
        ed->vMonedas->setCurrentIndex(ed->vMonedas->findData(int(otra)));
        prueba::asienta();
        EXPECT_TRUE(textos().isEmpty()) << textos().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(ed->mDetalle->money(0, Tfcmp_detalle::fImporte), Currency::fromString(QStringLiteral("25")).value());
    }));
}

} // namespace
