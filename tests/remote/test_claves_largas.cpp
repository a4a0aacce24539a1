// Texts longer than the column a look-up compares them with: "not found", never a failure.

#include "servicio_prueba.h"

namespace {

using namespace servicio_prueba;

// Keys around the 20-character column: Clave19 has 19 characters, Clave20 puts an X in front to
// fill the column exactly, Clave21 adds a Z and is one too long, and Clave200 is far beyond it.
// Clave20 contains Clave19, and the search cases below depend on that.
const QString Clave19 = QStringLiteral("TORNILLO-MADERA-001");
const QString Clave20 = QStringLiteral("X") + Clave19;
const QString Clave21 = Clave20 + QStringLiteral("Z");
const QString Clave200 = QString(200, QLatin1Char('7'));

class ClavesLargasTest : public ServicioTest {
protected:
    // Two articles whose principal keys fill the 20-character column, or nearly.
    void clavesLargas() {
        conecta();
        // The two renamed articles make the 19- and 20-character keys findable, so a failed
        // look-up of those lengths means the length limit was drawn one character too low.
        ejecuta({QStringLiteral("update claves_articulos set clave_articulo = '%1' where clave_articulo = 'TOR0001'")
                     .arg(Clave20),
                 QStringLiteral("update claves_articulos set clave_articulo = '%1' where clave_articulo = 'TOR0002'")
                     .arg(Clave19)});
    }
};

TEST_F(ClavesLargasTest, ArticuloAndVerExistenciaAnswerNotFoundForKeysTheColumnCannotHold) {
    clavesLargas();
    Cliente h(puerto());
    struct Caso {
        QString clave;
        bool existe;
    };
    for (const Caso& k : std::vector<Caso>{{Clave19, true}, {Clave20, true}, {Clave21, false}, {Clave200, false}}) {
        SCOPED_TRACE(k.clave.size());
        const QJsonValue a = h.resultado("Articulo", QJsonArray{k.clave, 161});
        // A key that is not found still answers one row. The Mensaje cell, not the row count,
        // tells the two outcomes apart.
        ASSERT_EQ(filas(a).size(), 1);
        if (k.existe) {
            EXPECT_TRUE(celda(a, 0, "Mensaje").isNull());
            EXPECT_EQ(celda(a, 0, "Clave").toString(), k.clave);
        } else {
            EXPECT_EQ(celda(a, 0, "Mensaje").toString(),
                      QStringLiteral("No se encontró ninguna Artículo con esa clave."));
            EXPECT_TRUE(celda(a, 0, "ID_Articulo").isNull());
        }
        // every warehouse, with the article's quantity or, for no article, none
        const QJsonValue e = h.resultado("VerExistencia", QJsonArray{k.clave});
        ASSERT_EQ(filas(e).size(), 3);
        // The expected quantities come straight from the database, in warehouse order, because the
        // loop compares them with the service's rows by index. For a key that is too long the
        // query takes the short text "no existe", which matches no article: the inner select gives
        // null and coalesce turns it into 0 for each warehouse.
        const QStringList directos = directo(
            QStringLiteral("select coalesce((select first 1 e.existencia from get_exis_art_sucursal(a.almacen_id, "
                           "(select ca.articulo_id from claves_articulos ca where ca.clave_articulo = '%1')) e), 0) "
                           "from almacenes a order by a.almacen_id")
                .arg(k.existe ? k.clave : QStringLiteral("no existe")));
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(celda(e, i, "Existencia").toDouble(), directos.value(i).toDouble()) << i;
    }
    // The wait gives a late notice time to arrive, so the empty list means none was raised.
    espera(400);
    EXPECT_TRUE(mensajes.vistos.isEmpty()); // no notice per scan
}

TEST_F(ClavesLargasTest, BuscarArticulosByALongTextFindsTheKeysThatContainIt) {
    clavesLargas();
    Cliente h(puerto());
    // The keys are sorted so that the service's row order does not matter. The expected lists
    // below must therefore be in sorted order too, T before X.
    const auto claves = [&](const QJsonValue& t) {
        QStringList r;
        for (int i = 0; i < filas(t).size(); ++i)
            r << celda(t, i, "Clave").toString();
        r.sort();
        return r;
    };
    struct Caso {
        QString texto;
        QStringList encontradas;
    };
    // The lower-case text must find upper-case keys, so case is ignored. The last text is far
    // longer than the column yet matches both keys, because its percent signs act as wildcards and
    // only -MADERA- has to be present. Refusing a text by its length alone would break that case.
    const std::vector<Caso> casos = {
        {Clave19.toLower(), {Clave19, Clave20}},
        {Clave20, {Clave20}},
        {Clave21, {}},
        {Clave200, {}},
        {QStringLiteral("%%%%%%%%%%%%%%%%%%%%%%%%%-MADERA-%%%%%%%%%%%%%%%"), {Clave19, Clave20}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.texto.toStdString());
        const QJsonValue r = h.resultado("BuscarArticulos", QJsonArray{k.texto, ""});
        // An empty table is still a JSON object, so this check separates "nothing found" from a
        // call that failed.
        ASSERT_TRUE(r.isObject());
        EXPECT_EQ(claves(r), k.encontradas);
    }
    // by name: a text as long as the 200-character column, and longer
    const QJsonValue n200 = h.resultado("BuscarArticulos", QJsonArray{"", QString(199, QLatin1Char('Q'))});
    ASSERT_TRUE(n200.isObject());
    EXPECT_TRUE(filas(n200).isEmpty());
    const QJsonValue n201 = h.resultado("BuscarArticulos", QJsonArray{"", QString(201, QLatin1Char('Q'))});
    ASSERT_TRUE(n201.isObject());
    EXPECT_TRUE(filas(n201).isEmpty());
    espera(400);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

TEST_F(ClavesLargasTest, OtherLookUpsByAClientsTextAnswerNothingFoundForALongOne) {
    conecta();
    // Stored so that the short look-up of "Corto" at the end has a value to find.
    main->registro->Guarda(QString(), QString(), QStringLiteral("Inventarios"), QStringLiteral("Corto"),
                           QStringLiteral("valor"));
    Cliente h(puerto());
    const QString largo(300, QLatin1Char('A'));
    struct Caso {
        const char* metodo;
        QJsonArray params;
        QJsonValue esperado; // undefined: an empty table
    };
    // Each row has one text that is too long and ordinary values elsewhere, so a failure points at
    // that parameter. In the two Movimientos_Inventario rows it is just two letters, SS or EE,
    // where the other position gets one.
    const std::vector<Caso> casos = {
        {"SucursalesPermitidas", {largo}, QJsonValue::Undefined},
        {"Movimientos_Inventario", {"2025-01-01", "2025-12-31", true, "SS", "T", 163}, QJsonValue::Undefined},
        {"Movimientos_Inventario", {"2025-01-01", "2025-12-31", true, "T", "EE", 163}, QJsonValue::Undefined},
        {"Traspasos_Sucursales", {"2025-01-01", "2025-12-31", true, largo, 161, 151, 152}, QJsonValue::Undefined},
        {"RevisarRegistro", {largo}, QJsonValue(QString())},
        {"ExisteCampo", {largo, "NOMBRE"}, QJsonValue(false)},
        {"ExisteCampo", {"ARTICULOS", largo}, QJsonValue(false)},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.metodo);
        const QJsonValue r = h.resultado(k.metodo, k.params);
        if (k.esperado.isUndefined()) {
            ASSERT_TRUE(r.isObject());
            EXPECT_TRUE(filas(r).isEmpty());
        } else {
            EXPECT_EQ(r, k.esperado);
        }
    }
    // the short forms still find what they look for
    EXPECT_EQ(h.resultado("RevisarRegistro", QJsonArray{"Corto"}), QJsonValue("valor"));
    EXPECT_EQ(h.resultado("ExisteCampo", QJsonArray{"ARTICULOS", "NOMBRE"}), QJsonValue(true));
    espera(400);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

} // namespace
