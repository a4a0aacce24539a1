// A key longer than the 20-character key column, typed or scanned into a count or a movement:
// "not found", as for any other unknown key, never the database's error.

#include "conteo_prueba.h"

#include "inventory/inv_documentos.h"

#include <gtest/gtest.h>

using namespace conteo_prueba;

namespace {

// Renames two stored keys to 19 and 20 characters, then sends the same four keys through the count
// look-up and the movement look-up, which must agree on the article.
TEST(ClavesLargas, TheCountAndMovementKeyLookUpsAnswerNotFoundForKeysTheColumnCannotHold) {
    Base base;
    Sql sql{base.ruta()};
    const QString clave19 = QStringLiteral("TORNILLO-MADERA-001");
    const QString clave20 = QStringLiteral("X") + clave19;
    // The ids are read before the updates below, since afterwards neither article answers to its
    // old key.
    const int tor1 = sql.articulo(QStringLiteral("TOR0001"));
    const int tor2 = sql.articulo(QStringLiteral("TOR0002"));
    sql.exec(QStringLiteral("update claves_articulos set clave_articulo = :c where clave_articulo = 'TOR0001'"),
             {{"c", clave20}});
    sql.exec(QStringLiteral("update claves_articulos set clave_articulo = :c where clave_articulo = 'TOR0002'"),
             {{"c", clave19}});
    Sesion ana{base.ruta(), QStringLiteral("ANA")};
    InvDocumentos movimientos(ana.c, *ana.reg);
    struct Caso {
        QString clave;
        int articulo;
    };
    // Lengths 19, 20, 21 and 200; 0 means not found. The 21-character key starts with tor1's whole
    // key, so a look-up that cut it to 20 would wrongly return tor1.
    const QList<Caso> casos = {
        {clave19, tor2},
        {clave20, tor1},
        {clave20 + QStringLiteral("Z"), 0},
        {QString(200, QLatin1Char('7')), 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.clave.size());
        const ClaveCapturada c = ana->BuscaClave(k.clave);
        EXPECT_EQ(c.articuloId, k.articulo);
        // A found key leaves the text empty; otherwise the message must quote the key in full,
        // even at 200 characters.
        EXPECT_EQ(c.texto, k.articulo ? QString()
                                       : QString::fromUtf8("El artículo con clave: '") + k.clave +
                                             QStringLiteral("' no existe, favor de verificar"));
        EXPECT_EQ(movimientos.BuscaClave(k.clave), k.articulo);
    }
}

} // namespace
