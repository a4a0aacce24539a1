// Documents elaborated from others on the ERP double: the pending lines a reception takes from a
// partly received order, the links the save writes, what "Documentos Relacionados" lists, and
// the links a cancel takes away.

#include "purchasing/sesion_compras.h"
#include "support/sql_prueba.h"

#include "base/avisos.h"
#include "base/configuracion.h"
#include "purchasing/cmp_ligas.h"

#include <gtest/gtest.h>

using namespace testenv;

namespace {

class LigasTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Usuario u = usuarioOrdinario(erp);
        compras::actualiza(erp);
        bd = std::make_unique<Sql>(erp.empresa(compras::Ferre));
        s = std::make_unique<compras::Sesion>(erp, u);
        ajustes::Guarda(*s->registro, ajustes::serie, QStringLiteral("FC"));
        ajustes::Guarda(*s->registro, ajustes::serieR, QStringLiteral("RE"));
        ajustes::Guarda(*s->registro, ajustes::serieOC, QStringLiteral("OC"));
        // no application triggers in the double: nothing generated to check at a re-save
        bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = 'N' WHERE NOMBRE IN ('INTEG_IN_CM', 'INTEG_CP_CM')"));
    }
    void TearDown() override {
        s.reset();
        bd.reset();
    }
    int articulo(const char* clave) {
        return int(bd->entero(QStringLiteral("SELECT ARTICULO_ID FROM CLAVES_ARTICULOS WHERE CLAVE_ARTICULO = :c"),
                              {{"c", QString::fromLatin1(clave)}}));
    }
    LineaCompra linea(const char* clave, int unidades) {
        const std::optional<ArticuloCompra> a = s->store->Articulo(articulo(clave));
        EXPECT_TRUE(a.has_value()) << clave;
        LineaCompra l;
        l.articuloId = a->id;
        l.clave = a->clave;
        l.articulo = a->nombre;
        l.unidad = a->unidad;
        l.porcImpuesto = a->porcImpuesto;
        l.almacenable = a->almacenable;
        l.cantidad = fb::Decimal{qint64(unidades) * 100000, cmp::EscalaCantidad};
        l.precio = Currency::fromUnits(10);
        l.monedaId = 1;
        return l;
    }
    int guarda(DocumentoCompra& d) {
        const ResultadoCompra r = s->store->GuardarCompra(d);
        EXPECT_TRUE(r.ok) << r.texto.toStdString();
        s->c.TCommit();
        return d.id;
    }
    void recibido(int docto, int posicion, int unidades) {
        bd->exec(QStringLiteral("UPDATE DOCTOS_CM_DET SET UNIDADES_REC_DEV = :u WHERE DOCTO_CM_ID = :d AND POSICION = :p"),
                 {{"u", qint64(unidades)}, {"d", qint64(docto)}, {"p", qint64(posicion)}});
    }
    // The line links of the document as "source position/article -> destination position".
    QStringList ligasDet(int destino) {
        return bd->filas(QStringLiteral(
            "SELECT F.POSICION || '/' || F.ARTICULO_ID || '->' || D.POSICION FROM DOCTOS_CM_LIGAS G "
            "JOIN DOCTOS_CM_LIGAS_DET L ON L.DOCTO_CM_LIGA_ID = G.DOCTO_CM_LIGA_ID "
            "JOIN DOCTOS_CM_DET F ON F.DOCTO_CM_DET_ID = L.DOCTO_CM_DET_FTE_ID "
            "JOIN DOCTOS_CM_DET D ON D.DOCTO_CM_DET_ID = L.DOCTO_CM_DET_DEST_ID "
            "WHERE G.DOCTO_CM_DEST_ID = :d ORDER BY 1"),
                         {{"d", qint64(destino)}});
    }
    qint64 ligas(const char* donde, int id) {
        return bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM_LIGAS WHERE ") + QLatin1String(donde),
                          {{"id", qint64(id)}});
    }
    QStringList relacion(int id, QChar tipo) {
        QStringList r;
        for (const cmp::Relacion& x : cmp::DocRelacion(s->c, id, tipo))
            r << QStringLiteral("%1 %2 %3").arg(x.documento(), x.folio, x.ligaId ? QStringLiteral("liga") : QStringLiteral("-"));
        return r;
    }

    ErpCopy erp;
    std::unique_ptr<Sql> bd;
    std::unique_ptr<compras::Sesion> s;
};

TEST_F(LigasTest, RecepcionesDeUnaOrdenYCompraDeUnaRecepcion) {
    DocumentoCompra o;
    o.tipo = QLatin1Char('O');
    o.proveedorId = 831;
    o.claveProv = QStringLiteral("PRV001");
    o.plazoProv = 803;
    o.almacenId = 161;
    o.monedaId = 1;
    o.fecha = QDate::currentDate();
    o.estatus = QStringLiteral("P");
    o.AgregaLinea(linea("TOR0001", 10));
    o.AgregaLinea(linea("TOR0002", 5));
    o.AgregaLinea(linea("TOR0001", 2));
    const int orden = guarda(o);
    const int art1 = articulo("TOR0001");
    recibido(orden, 1, 4);
    recibido(orden, 2, 5);

    // the pending units of each line still pending, nothing received, the source's line ids
    std::optional<DocumentoCompra> r1 = s->store->CargaId(orden);
    ASSERT_TRUE(r1.has_value());
    const int idLinea1 = r1->lineas[0].idDet;
    ASSERT_TRUE(cmp::Elabora(*r1, QLatin1Char('R')).ok);
    EXPECT_EQ(r1->tipo, QLatin1Char('R'));
    EXPECT_TRUE(r1->nuevo);
    EXPECT_EQ(r1->idAnterior, orden);
    EXPECT_EQ(r1->estatus, "P");
    EXPECT_TRUE(r1->folio.isEmpty());
    ASSERT_EQ(r1->lineas.size(), 2);
    EXPECT_EQ(r1->lineas[0].cantidad, (fb::Decimal{6, 0}));
    EXPECT_EQ(r1->lineas[0].recibido, (fb::Decimal{0, 0}));
    EXPECT_EQ(r1->lineas[0].partida, 1);
    EXPECT_EQ(r1->lineas[0].idDet, idLinea1);
    EXPECT_EQ(r1->lineas[0].neto, Currency::fromUnits(60));
    EXPECT_EQ(r1->lineas[1].partida, 3);
    // a line deleted before saving gets no line link
    r1->lineas.removeLast();
    const int recepcion1 = guarda(*r1);
    EXPECT_EQ(ligas("DOCTO_CM_FTE_ID = :id", orden), 1);
    EXPECT_EQ(ligasDet(recepcion1), QStringList{QStringLiteral("1/%1->1").arg(art1)});

    // a second reception takes what is still pending
    recibido(orden, 1, 10);
    std::optional<DocumentoCompra> r2 = s->store->CargaId(orden);
    ASSERT_TRUE(cmp::Elabora(*r2, QLatin1Char('R')).ok);
    ASSERT_EQ(r2->lineas.size(), 1);
    EXPECT_EQ(r2->lineas[0].cantidad, (fb::Decimal{2, 0}));
    const int recepcion2 = guarda(*r2);
    EXPECT_EQ(ligasDet(recepcion2), QStringList{QStringLiteral("3/%1->3").arg(art1)});
    const QStringList deLaOrden = relacion(orden, QLatin1Char('O'));
    ASSERT_EQ(deLaOrden.size(), 2);
    EXPECT_TRUE(deLaOrden[0].startsWith("Recepción ")) << deLaOrden[0].toStdString();
    EXPECT_TRUE(deLaOrden[1].startsWith("Recepción "));

    // all received: no line left to save
    recibido(orden, 3, 2);
    std::optional<DocumentoCompra> nada = s->store->CargaId(orden);
    ASSERT_TRUE(cmp::Elabora(*nada, QLatin1Char('R')).ok);
    EXPECT_TRUE(nada->lineas.isEmpty());

    // a reception from a reception or a purchase is refused before its lines are filtered
    std::optional<DocumentoCompra> otra = s->store->CargaId(recepcion1);
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM_DET SET UNIDADES_REC_DEV = UNIDADES WHERE DOCTO_CM_ID = :d"),
             {{"d", qint64(recepcion1)}});
    std::optional<DocumentoCompra> recibida = s->store->CargaId(recepcion1);
    const ResultadoCompra no = cmp::Elabora(*recibida, QLatin1Char('R'));
    EXPECT_FALSE(no.ok);
    EXPECT_EQ(no.texto, "Este documento ya es una recepción");
    EXPECT_EQ(no.titulo, "Aviso");
    EXPECT_EQ(no.flags, mb::IconInformation);
    EXPECT_EQ(recibida->lineas.size(), 1);
    EXPECT_EQ(recibida->tipo, QLatin1Char('R'));

    // a purchase from the first reception: its lines, supplier, currency; linked to it
    ASSERT_TRUE(cmp::Elabora(*otra, QLatin1Char('C')).ok);
    EXPECT_FALSE(otra->tieneLigas);
    EXPECT_EQ(otra->estatus, "N");
    otra->folioProv = QStringLiteral("FAC-77");
    ASSERT_EQ(otra->lineas.size(), 1);
    const int compra = guarda(*otra);
    EXPECT_EQ(ligasDet(compra), QStringList{QStringLiteral("1/%1->1").arg(art1)});
    const QStringList deLaCompra = relacion(compra, QLatin1Char('C'));
    ASSERT_EQ(deLaCompra.size(), 1);
    EXPECT_TRUE(deLaCompra[0].startsWith("Recepción ")) << deLaCompra[0].toStdString();
    // the reception lists its purchase, then the order it was made from (no link of its own)
    const QStringList deLaRecepcion = relacion(recepcion1, QLatin1Char('R'));
    ASSERT_EQ(deLaRecepcion.size(), 2);
    EXPECT_TRUE(deLaRecepcion[0].startsWith("Compra ") && deLaRecepcion[0].endsWith(" liga"));
    EXPECT_TRUE(deLaRecepcion[1].startsWith("Orden de Compra ") && deLaRecepcion[1].endsWith(" -"));
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :d"),
                         {{"d", qint64(compra)}}),
              2);

    // a re-saved order keeps its receptions' links once
    std::optional<DocumentoCompra> deNuevo = s->store->CargaId(orden);
    s->c.TStart();
    guarda(*deNuevo);
    EXPECT_EQ(ligas("DOCTO_CM_FTE_ID = :id", orden), 2);
    EXPECT_EQ(ligasDet(recepcion1).size(), 1);

    // cancel takes the document's links with it
    s->c.TStart();
    const ResultadoCompra c = s->store->Cancelar(recepcion2, QStringLiteral("P"));
    ASSERT_TRUE(c.ok) << c.texto.toStdString();
    s->c.TCommit();
    EXPECT_EQ(ligas("DOCTO_CM_DEST_ID = :id", recepcion2), 0);
    EXPECT_EQ(relacion(orden, QLatin1Char('O')).size(), 1);
}

} // namespace
