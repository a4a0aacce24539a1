// Price-checker kiosks over real TCP clients, on connections that never call Checar_Usuario.
// MATERIALESALAMO has the price-checker and points objects; FERREALAMO has none.

#include "servicio_prueba.h"

#include <QDir>
#include <QFile>

namespace {

using namespace servicio_prueba;

const QString kConPuntos = QStringLiteral("MATERIALESALAMO");
const QString kSinPuntos = QStringLiteral("FERREALAMO");

// Types come back in column order, so an index here matches the same index in columnas(). An
// answer that is not an object gives an empty list, because toObject() then yields an empty
// object.
QStringList tipos(const QJsonValue& tabla) {
    QStringList r;
    for (const QJsonValue c : tabla.toObject().value("columns").toArray())
        r << c.toObject().value("type").toString();
    return r;
}

// isObject() keeps an empty table apart from a null answer. Both occur as failure values in the
// tests below, and they must not be taken for one another.
bool sinColumnasNiFilas(const QJsonValue& tabla) {
    return tabla.isObject() && columnas(tabla).isEmpty() && filasTexto(tabla).isEmpty();
}

// PuntosArticulo answers these columns for an article, and also, without rows, for a card's key
// when its points parameter is false. The order matters, since the lists are compared whole.
const QStringList kColumnasArticulo = {"NOMBRE_ART", "UNIDAD_VENTA", "PUNTOS", "VALOR_PUNTOS", "PRECIO",
                                       "DESCUENTO",  "PROMOCION",    "PRECIO2", "NOMPREC2"};

// A stand-in for the promotion procedure that tells what it was called with: the key in
// PROMOCION, the points switch in NOMPREC2; keys starting "TOR" answer nothing and ILU0126 fails.
const QString kProcedimientoEco = QStringLiteral(
    "create or alter procedure KVO_PUNTOS_PROMO_ART (CLAVE VARCHAR(50), CON_PUNTOS CHAR(1)) returns ("
    "NOMBRE_ART VARCHAR(100), UNIDAD_VENTA VARCHAR(20), PUNTOS INTEGER, VALOR_PUNTOS INTEGER, "
    "PRECIO NUMERIC(18,2), DESCUENTO DOUBLE PRECISION, PROMOCION VARCHAR(100), PRECIO2 NUMERIC(18,2), "
    "NOMPREC2 VARCHAR(30)) as declare variable cero integer = 0; begin "
    "if (clave starting with 'TOR') then exit; "
    "if (clave = 'ILU0126') then puntos = 1 / cero; "
    "nombre_art = 'eco'; promocion = clave; nomprec2 = con_puntos; precio2 = 12.34; suspend; end");

// Fixture for the tests below. It adds a way to tie notices to the call that raised them, because
// they are shown some time after the call has answered.
class VerificadorTest : public ServicioTest {
protected:
    // Runs `llamada` and waits for the desktop's notice timer: the notices it caused.
    QList<MensajeMostrado> avisosDe(const std::function<void()>& llamada) {
        // Counting first lets mid() below return just what came after the call. A test that has
        // already provoked notices can therefore use this again without counting them twice.
        const qsizetype antes = mensajes.vistos.size();
        llamada();
        // The wait has to come before the list is read. Without it a notice still pending would be
        // missed, and a check for no notices would pass wrongly.
        espera(400);
        return mensajes.vistos.mid(antes);
    }
};

TEST_F(VerificadorTest, ActualizaParamsAnswersTheSettingsAndRecordsTheVersionInEveryRow) {
    conecta(kConPuntos);
    Cliente k(puerto());
    const QJsonValue t = k.resultado("ActualizaParams", QJsonArray{"2.4.1"});
    EXPECT_EQ(columnas(t),
              (QStringList{"TIEMPO_ENTRE_IMAGENES", "TIEMPO_PRODUCTO_MOSTRAR", "CHECAR_ACTUALIZACIONES",
                           "COLOR_CANTIDAD",        "COLOR_LISTA_PRECIOS",     "COLOR_NOMBRE_ART",
                           "COLOR_PRECIO_ART",      "COLOR_PUNTOS_KVO",        "COLOR_VALOR_PUNTOS",
                           "COLOR_STRING_SUMA",     "COLOR_TOTAL",             "COLOR_PROMOCION",
                           "COLOR_STRING_ANTES",    "COLOR_PRECIO_ANTERIOR",   "ULTIMA_ACTUALIZACION",
                           "TAM_CANTIDAD",          "TAM_LISTA_PRECIOS",       "TAM_NOMBRE_ART",
                           "TAM_PRECIO_ART",        "TAM_PUNTOS_KVO",          "TAM_VALOR_PUNTOS",
                           "TAM_STRING_SUMA",       "TAM_TOTAL",               "TAM_PROMOCION",
                           "TAM_STRING_ANTES",      "TAM_PRECIO_ANTERIOR",     "COLOR_PRECIO_ART2",
                           "TAM_PRECIO_ART2",       "ACTIVARVOZ",              "DECIRPRECIO",
                           "DECIRPROMO",            "DECIRPUNTOS"}));
    // value() gives an empty string for an index past the end, so a shorter answer fails the
    // comparison instead of stopping the program. Index 3 is COLOR_CANTIDAD and 14 is
    // ULTIMA_ACTUALIZACION.
    const QStringList ty = tipos(t);
    EXPECT_EQ(ty.value(0), "integer");
    EXPECT_EQ(ty.value(3), "string");
    EXPECT_EQ(ty.value(14), "datetime");
    // The size is the one declared for the column, not the length of the value: "#333333" has 7
    // characters and the answer says 9.
    EXPECT_EQ(t.toObject().value("columns").toArray().at(3).toObject().value("size").toInt(), 9);
    EXPECT_EQ(filasTexto(t),
              QStringList{"8|10|15|#333333|#1F6FB2|#000000|#C62828|#2E7D32|#2E7D32|#555555|#000000|#E65100|#777777|"
                          "#9E9E9E|2025-06-02T08:30:15.1234|18|16|28|48|20|20|16|24|22|14|18|#1F6FB2|26|S|S|S|N"});
    // The version is not among the columns answered, so it has to be read back from the table.
    EXPECT_EQ(directo("select version_verif from kvo_conf_verificador"), QStringList{"2.4.1"});

    // every row gets the version; a kiosk's text is bound, quotes and all
    ejecuta({"insert into kvo_conf_verificador (tiempo_entre_imagenes) values (5)"});
    // The parameter goes by name here and by position above; both forms must reach the same
    // method. The new row left its other columns unset, and it still has to be listed and updated.
    const QJsonValue dos = k.resultado("ActualizaParams", QJsonObject{{"Version", "3.0 'beta'"}});
    EXPECT_EQ(filasTexto(dos).size(), 2);
    EXPECT_EQ(directo("select version_verif from kvo_conf_verificador"),
              (QStringList{"3.0 'beta'", "3.0 'beta'"}));
    // Notices arrive late, so the list is checked after a pause. It covers the whole test, not
    // just the last call.
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

TEST_F(VerificadorTest, ActualizaParamsRecordsTheVersionEvenWhenTheSettingsCannotBeRead) {
    conecta(kConPuntos);
    // Dropping one column that the answer needs makes reading the settings fail but leaves
    // version_verif in place. This shows that a failed read does not undo or prevent the recording
    // of the version.
    ejecuta({"alter table kvo_conf_verificador drop decirpuntos"});
    Cliente k(puerto());
    QJsonValue t;
    const auto avisos = avisosDe([&] { t = k.resultado("ActualizaParams", QJsonArray{"2.5"}); });
    EXPECT_TRUE(sinColumnasNiFilas(t));
    EXPECT_EQ(directo("select version_verif from kvo_conf_verificador"), QStringList{"2.5"});
    // An ASSERT, because the next line indexes the list and must not run when it is empty.
    ASSERT_EQ(avisos.size(), 1);
    EXPECT_TRUE(avisos[0].texto.contains("DECIRPUNTOS")) << avisos[0].texto.toStdString();
}

TEST_F(VerificadorTest, UltimaActualizaTellsWhetherTheStoredMomentDiffersToTheTenThousandth) {
    conecta(kConPuntos);
    Cliente k(puerto());
    struct Caso {
        const char* fecha;
        bool distinta;
    };
    // The stored moment is 08:30:15.1234. One ten-thousandth or one second to either side counts
    // as different, so the answer means "not equal" and not "newer". A date alone stands for
    // midnight and so differs too.
    for (const Caso& c : {Caso{"2025-06-02T08:30:15.1234", false}, Caso{"2025-06-02T08:30:15.1235", true},
                          Caso{"2025-06-02T08:30:15.1233", true}, Caso{"2025-06-02T08:30:16.1234", true},
                          Caso{"2025-06-02T08:30:14.1234", true}, Caso{"2025-06-02", true}})
        EXPECT_EQ(k.resultado("UltimaActualiza", QJsonArray{c.fecha}), QJsonValue(c.distinta)) << c.fecha;

    // a stored null is the date-time origin
    ejecuta({"update kvo_conf_verificador set ultima_actualizacion = null"});
    // The same origin is given in full and then as a bare date, which reads as midnight; both
    // equal the stored null. One ten-thousandth later already differs, so a null is compared like
    // a real moment and does not match everything.
    EXPECT_EQ(k.resultado("UltimaActualiza", QJsonArray{"1899-12-30T00:00:00.0000"}), QJsonValue(false));
    EXPECT_EQ(k.resultado("UltimaActualiza", QJsonObject{{"Fecha", "1899-12-30"}}), QJsonValue(false));
    EXPECT_EQ(k.resultado("UltimaActualiza", QJsonArray{"1899-12-30T00:00:00.0001"}), QJsonValue(true));
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

TEST_F(VerificadorTest, VersionPreciosAnswersTheStoredVersion) {
    conecta(kConPuntos);
    Cliente k(puerto());
    EXPECT_EQ(k.resultado("Version_Precios"), QJsonValue(7));
    ejecuta({"update kvo_conf_verificador2 set version_precios = 2147483647"});
    // The largest signed 32-bit integer must arrive whole. JSON numbers are compared here as
    // doubles, which hold this value exactly.
    EXPECT_EQ(k.resultado("Version_Precios"), QJsonValue(2147483647.0));
    ejecuta({"delete from kvo_conf_verificador2"});
    // With no row to read the answer is the number 0, not null, and a kiosk cannot tell it from a
    // stored 0.
    EXPECT_EQ(k.resultado("Version_Precios"), QJsonValue(0));
}

TEST_F(VerificadorTest, ArticulosVerificadorListsEveryArticleWithAKeyFromTheProcedure) {
    conecta(kConPuntos);
    Cliente k(puerto());
    const QJsonValue t = k.resultado("ArticulosVerificador");
    // These names are not those of kColumnasArticulo: ID and Clave come first and the case
    // differs. Clave is declared here, yet it is null in the rows checked below.
    EXPECT_EQ(columnas(t), (QStringList{"ID", "Clave", "Nombre", "Unidad_Venta", "Puntos", "Valor_Puntos", "Precio",
                                        "Descuento", "Promocion", "Precio2", "nomprec2"}));
    EXPECT_EQ(tipos(t), (QStringList{"integer", "string", "string", "string", "integer", "integer", "money", "float",
                                     "string", "money", "string"}));
    const QStringList filas = filasTexto(t);
    // every article with a key, whatever its status, by id; "Mercancía sin clasificar" has none
    EXPECT_EQ(QStringList{QString::number(filas.size())},
              directo("select count(*) from articulos a where exists (select 1 from claves_articulos c where "
                      "c.articulo_id = a.articulo_id)"));
    // Guards the count above. If each article had a key, that comparison would hold even for a
    // list that forgot to leave out articles without one.
    EXPECT_LT(filas.size(), directo("select count(*) from articulos").value(0).toInt());
    QStringList ids;
    for (const QString& f : filas)
        ids << f.section('|', 0, 0);
    EXPECT_EQ(ids, directo("select a.articulo_id from articulos a where exists (select 1 from claves_articulos c "
                           "where c.articulo_id = a.articulo_id) order by a.articulo_id"));
    // The ids are looked up by key, so the expected rows do not depend on how the test database
    // numbers its articles.
    const QString ilu = directo("select articulo_id from claves_articulos where clave_articulo = 'ILU0126'").value(0);
    const QString pin = directo("select articulo_id from claves_articulos where clave_articulo = 'PIN0026'").value(0);
    // a second price with cents keeps them; the promotion and the points as the procedure derives them
    EXPECT_TRUE(filas.contains(ilu + QString::fromUtf8("|<null>|Serie navideña Año Nuevo 100 luces|Pieza|2|1102|110.2|0|"
                                                       "<null>|99.18|Mayoreo")));
    // In this row and the one above, Valor_Puntos is ten times Precio (127.6 gives 1276) and
    // Precio2 is nine tenths of it (127.6 gives 114.84). Precio2 does not come from Descuento,
    // which is 0 in one row and 10 in the other.
    EXPECT_TRUE(filas.contains(pin + QString::fromUtf8("|<null>|Pintura vinílica exterior 250 ml Alfa|Pieza|2|1276|"
                                                       "127.6|10|Promoción pinturas exterior|114.84|Mayoreo")));
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

TEST_F(VerificadorTest, ArticulosVerificadorCallsTheProcedureWithTheFirstKeyAndTheCompanysSwitch) {
    conecta(kConPuntos);
    // ILU0126 is renamed because the echo procedure divides by zero for that key, and one failing
    // article turns the whole list into null, as the next test shows.
    ejecuta({kProcedimientoEco, "update claves_articulos set clave_articulo = 'XFAIL' where clave_articulo = 'ILU0126'"});
    Cliente k(puerto());
    // Finds an article's row through its id, since the Clave column is null and cannot be
    // searched. An unknown key or an unlisted article gives an empty string, which fails the
    // comparisons that follow.
    auto fila = [&](const QJsonValue& t, const QString& clave) {
        const QString id =
            directo("select articulo_id from claves_articulos where clave_articulo = '" + clave + "'").value(0);
        for (const QString& f : filasTexto(t))
            if (f.section('|', 0, 0) == id) return f;
        return QString();
    };
    // With the echo procedure in place, field 8 of a row (PROMOCION) holds the key the service
    // passed and field 10 (nomprec2) the switch. Field 0 is the id, so section('|', 1) compares
    // the rest.
    QJsonValue t = k.resultado("ArticulosVerificador");
    // KIT001 (lower id) before "kit-plomeria"; a bar code comes after the principal key
    EXPECT_EQ(fila(t, "KIT001").section('|', 1), "<null>|eco|<null>|<null>|<null>|<null>|<null>|KIT001|12.34|S");
    EXPECT_EQ(fila(t, "PIN0026").section('|', 8, 8), "PIN0026");
    // the procedure answers nothing: the article is listed with empty columns
    EXPECT_EQ(fila(t, "TOR0001").section('|', 1),
              "<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>");

    // The switch follows the presence of this table. It was "S" above, and the same connection
    // must pass "N" on its next call, so the earlier result may not be remembered.
    ejecuta({"drop table kvo_puntos"});
    t = k.resultado("ArticulosVerificador");
    EXPECT_EQ(fila(t, "KIT001").section('|', 10), "N");
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

TEST_F(VerificadorTest, AFailedArticulosVerificadorAnswersNullAndNamesTheKey) {
    conecta(kConPuntos);
    // ILU0126 keeps its key here, so the procedure fails in the middle of the list.
    ejecuta({kProcedimientoEco});
    Cliente k(puerto());
    QJsonValue t;
    const auto avisos = avisosDe([&] { t = k.resultado("ArticulosVerificador"); });
    // Null, not a shortened list: a kiosk could not tell missing articles from ones that do not
    // exist.
    EXPECT_TRUE(t.isNull());
    ASSERT_EQ(avisos.size(), 1);
    EXPECT_TRUE(avisos[0].texto.endsWith(" ILU0126")) << avisos[0].texto.toStdString();
    EXPECT_TRUE(avisos[0].texto.contains("divide by zero", Qt::CaseInsensitive)) << avisos[0].texto.toStdString();
    // The table on the server side must be empty as well, so that no half-filled list stays behind
    // for a later call.
    EXPECT_EQ(servicio->metodos(0)->mArtVer.rowCount(), 0);
}

TEST_F(VerificadorTest, ClavesVerificadorListsEveryKeyByArticleThenKey) {
    conecta(kConPuntos);
    Cliente k(puerto());
    // The expected rows are read from the database itself, so the test follows its data. Within an
    // article the order is by the key's id, not by its text.
    const QJsonValue t = k.resultado("Claves_Verificador");
    EXPECT_EQ(columnas(t), (QStringList{"Clave_Articulo", "Articulo_ID", "Rol_Clave_Art_ID", "Contenido_Empaque"}));
    // retired articles too, every role, no package content
    EXPECT_EQ(filasTexto(t), directo("select ca.clave_articulo, ca.articulo_id, ca.rol_clave_art_id, "
                                     "cast(null as integer) from claves_articulos ca order by ca.articulo_id, "
                                     "ca.clave_articulo_id"));
    // Guards the comparison above: without a key that belongs to an article of status 'B', it
    // would say nothing about retired articles.
    EXPECT_GT(directo("select count(*) from claves_articulos ca join articulos a on a.articulo_id = ca.articulo_id "
                      "where a.estatus = 'B'")
                  .value(0)
                  .toInt(),
              0);
}

TEST_F(VerificadorTest, PuntosArticuloAnswersAnArticleOrACardsBalance) {
    conecta(kConPuntos);
    Cliente k(puerto());
    // The same values that ArticulosVerificador lists for this article, without its ID and Clave
    // fields.
    const QString ilu = QString::fromUtf8("Serie navideña Año Nuevo 100 luces|Pieza|2|1102|110.2|0|<null>|99.18|Mayoreo");
    const QStringList cliente = {"NOMBRE_CLIENTE", "SUM"};
    // The columns are part of the expectation because they tell how the key was taken: as an
    // article, or as a client's card. That shows even when there are no rows.
    struct Caso {
        const char* clave;
        bool puntos;
        QStringList columnas;
        QStringList filas;
    };
    // A key that names an article gives the article whatever the parameter says. Otherwise true
    // looks for a client and false answers the article columns without rows. The bar code
    // 7501999000126 leads to the same article as ILU0126, and the key with quotes is plain data
    // that matches nothing.
    const std::vector<Caso> casos = {
        {"ILU0126", true, kColumnasArticulo, {ilu}},
        {"ILU0126", false, kColumnasArticulo, {ilu}}, // the switch is the company's, not the parameter
        {"7501999000126", true, kColumnasArticulo, {ilu}},
        // earning 150, spending 40, a cancelled 500 that does not count
        {"PTS0000702", true, cliente, {"Constructora Valle Alto, S.A. de C.V.|110"}},
        {"PTS0000702", false, kColumnasArticulo, {}},
        {"4000123412341234", true, cliente, {QString::fromUtf8("María López Hernández|37")}},
        {"PTS0000704", true, cliente, {QString::fromUtf8("Jorge Ramírez Soto|0")}}, // only "X" movements
        {"C0701", true, cliente, {QString::fromUtf8("Público en general|0")}},    // no movements at all
        {"NO-EXISTE", true, cliente, {}},
        {"x' or '1'='1", true, cliente, {}},
    };
    for (const Caso& c : casos) {
        const QJsonValue t = k.resultado("PuntosArticulo", QJsonArray{c.clave, c.puntos});
        EXPECT_EQ(columnas(t), c.columnas) << c.clave << " " << c.puntos;
        EXPECT_EQ(filasTexto(t), c.filas) << c.clave << " " << c.puntos;
    }
    // The balance is a sum and travels as int64, while the article's points are plain integers.
    const QJsonValue saldo = k.resultado("PuntosArticulo", QJsonObject{{"Clave", "PTS0000702"}, {"Puntos", true}});
    EXPECT_EQ(tipos(saldo), (QStringList{"string", "int64"}));
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty());

    EXPECT_EQ(k.resultado("ExistePuntos"), QJsonValue(true));

    // without the points table the article shows no points and a card's balance cannot be read
    ejecuta({"drop table kvo_puntos"});
    EXPECT_EQ(k.resultado("ExistePuntos"), QJsonValue(false));
    // Compared with ilu, just the two points fields change, from 2 and 1102 to 0 and 0. Prices,
    // unit and name must survive the loss of the table.
    EXPECT_EQ(filasTexto(k.resultado("PuntosArticulo", QJsonArray{"ILU0126", true})),
              QStringList{QString::fromUtf8("Serie navideña Año Nuevo 100 luces|Pieza|0|0|110.2|0|<null>|99.18|Mayoreo")});
    QJsonValue t;
    // This card had 110 points above. A balance that cannot be read gives a table without columns
    // and a notice, whereas an unknown key keeps its two columns and raises none.
    const auto avisos = avisosDe([&] { t = k.resultado("PuntosArticulo", QJsonArray{"PTS0000702", true}); });
    EXPECT_TRUE(sinColumnasNiFilas(t));
    ASSERT_EQ(avisos.size(), 1);
    EXPECT_TRUE(avisos[0].texto.contains("KVO_PUNTOS")) << avisos[0].texto.toStdString();
}

TEST_F(VerificadorTest, ALongScanAtAPriceCheckerFindsNothingWithoutANotice) {
    conecta(kConPuntos);
    Cliente k(puerto());
    const QStringList cliente = {"NOMBRE_CLIENTE", "SUM"};
    // 50 is the length of the CLAVE parameter as kProcedimientoEco declares it, 51 is one over it
    // and 200 is far beyond.
    for (const int largo : {50, 51, 200}) {
        for (const bool puntos : {true, false}) {
            // The real 13-digit bar code of ILU0126 is padded with nines, 37 of them to reach 50.
            // Matching by prefix would therefore find an article and show up as a row.
            const QString clave = QStringLiteral("7501999000126").leftJustified(largo, QLatin1Char('9'));
            QJsonValue t;
            const auto avisos = avisosDe([&] { t = k.resultado("PuntosArticulo", QJsonArray{clave, puntos}); });
            // as for a key that names nothing
            const QJsonValue nada = k.resultado("PuntosArticulo", QJsonArray{"NO-EXISTE", puntos});
            // Rows, columns and notices are all checked: a key that is too long must look like an
            // unknown one and not like a failure, which would have no columns.
            EXPECT_EQ(columnas(t), puntos ? cliente : kColumnasArticulo) << largo << " " << puntos;
            EXPECT_EQ(columnas(t), columnas(nada)) << largo << " " << puntos;
            EXPECT_TRUE(filasTexto(t).isEmpty()) << largo << " " << puntos;
            EXPECT_TRUE(avisos.isEmpty()) << largo << " " << puntos << ": " << avisos.value(0).texto.toStdString();
        }
    }
}

TEST_F(VerificadorTest, AKioskScanningOnSeesTheProcedureAsTheErpChangesIt) {
    conecta(kConPuntos);
    Cliente k(puerto());
    const QString hoja = QStringLiteral("HER0001");
    // This first call runs the database's own procedure on the connection that the later calls
    // share. Without it the replacement below would not meet a connection that has already used
    // the old one.
    QJsonValue t = k.resultado("PuntosArticulo", QJsonArray{hoja, true});
    ASSERT_EQ(filasTexto(t).size(), 1);
    EXPECT_FALSE(filasTexto(t)[0].startsWith("eco|"));
    // the ERP replaces the procedure while the kiosk stays connected
    ejecuta({kProcedimientoEco});
    t = k.resultado("PuntosArticulo", QJsonArray{hoja, true});
    EXPECT_EQ(filasTexto(t), QStringList{"eco|<null>|<null>|<null>|<null>|<null>|HER0001|12.34|S"});
    // and the points table can still be dropped
    ejecuta({"drop table kvo_puntos"});
    t = k.resultado("PuntosArticulo", QJsonArray{hoja, true});
    // Just the last field differs from the answer before, so the switch is worked out again for
    // this call.
    EXPECT_EQ(filasTexto(t), QStringList{"eco|<null>|<null>|<null>|<null>|<null>|HER0001|12.34|N"});
}

TEST_F(VerificadorTest, ClientesPuntosListsEveryPointsCardByNameThenKey) {
    conecta(kConPuntos);
    Cliente k(puerto());
    // The balance belongs to the client, not to the card: both of María's keys show 37. C0701 does
    // get a balance from PuntosArticulo, but it does not appear in this list.
    const QJsonValue t = k.resultado("Clientes_Puntos");
    EXPECT_EQ(columnas(t), (QStringList{"Nombre", "Puntos", "Clave"}));
    // cards of another role (C0701, C0702) are not points cards; María has two
    EXPECT_EQ(filasTexto(t), (QStringList{"Constructora Valle Alto, S.A. de C.V.|110|PTS0000702",
                                          QString::fromUtf8("Jorge Ramírez Soto|0|PTS0000704"),
                                          QString::fromUtf8("María López Hernández|37|4000123412341234"),
                                          QString::fromUtf8("María López Hernández|37|PTS0000703")}));
}

TEST_F(VerificadorTest, PicturesAreListedAndSentWithTheirExactBytes) {
    conecta(kConPuntos);
    TempDir dir;
    QByteArray binario;
    // Each byte value occurs once, zero and line breaks included, so a step that treats the
    // picture as text or stops at a zero byte would change the result.
    for (int i = 0; i < 256; ++i)
        binario.append(char(i));
    // The empty file must still come back as a row with no bytes, and its accented name checks
    // that the path survives the trip through the database. The contents are not real pictures;
    // they are sent as they are.
    const std::vector<std::pair<QString, QByteArray>> archivos = {
        {dir.file("uno.png"), binario}, {dir.file("vacío.png"), QByteArray()}, {dir.file("tres.jpg"), "\xff\xd8\xff"}};
    for (size_t i = 0; i < archivos.size(); ++i) {
        QFile f(archivos[i].first);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(archivos[i].second);
        // Closing writes out what QFile still holds in its buffer, so the service finds the full
        // contents when it opens the path.
        f.close();
        fb::Transaction tr(main->c.fbDatabase);
        tr.start();
        fb::Statement q(main->c.fbDatabase, &tr);
        q.setSql("update kvo_imagenes set ruta_imagen = :ruta where img_id = :id");
        q.setParam("ruta", archivos[i].first);
        // The ids 1101 to 1103 are rows that already exist. An update of an absent id would change
        // nothing and raise no error, so the two must stay in step.
        q.setParam("id", qint64(1101 + i));
        q.exec();
        // The service reads over its own work with the database, so the new path has to be
        // committed before the call is made.
        tr.commit();
    }
    Cliente k(puerto());
    const QJsonValue nombres = k.resultado("GetNombreImagen");
    EXPECT_EQ(columnas(nombres), (QStringList{"IMG_ID", "NOMBRE"}));
    EXPECT_EQ(tipos(nombres), (QStringList{"integer", "string"}));
    EXPECT_EQ(filasTexto(nombres),
              (QStringList{"1101|Ofertas de pintura", "1102|Herramienta", "1103|Programa de puntos"}));

    const QJsonValue t = k.resultado("GetDatosImagenes");
    EXPECT_EQ(columnas(t), (QStringList{"NOMBRE", "IMAGE"}));
    EXPECT_EQ(tipos(t), (QStringList{"string", "bytes"}));
    const QJsonArray filas = t.toObject().value("rows").toArray();
    // The loop below uses the row index on archivos and nombresEsperados too, so a different count
    // must stop the test here. It also relies on the rows coming in img_id order.
    ASSERT_EQ(filas.size(), 3);
    const QStringList nombresEsperados = {"Ofertas de pintura", "Herramienta", "Programa de puntos"};
    for (qsizetype i = 0; i < filas.size(); ++i) {
        EXPECT_EQ(filas[i].toArray()[0].toString(), nombresEsperados[i]);
        EXPECT_EQ(QByteArray::fromBase64(filas[i].toArray()[1].toString().toLatin1()), archivos[size_t(i)].second) << i;
    }
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

TEST_F(VerificadorTest, OneBadPictureFailsTheWholeAnswerNamingItsPath) {
    conecta(kConPuntos);
    TempDir dir;
    const QString buena = dir.file("buena.png");
    {
        // The braces end the life of QFile, which closes the file and writes out its buffer before
        // the service reads it.
        QFile f(buena);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("png");
    }
    const QString grande = dir.file("grande.png");
    {
        QFile f(grande);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit for a single picture, the smallest size that must be refused.
        ASSERT_TRUE(f.resize(TServerMethods2::ImagenMaxima + 1)); // sparse: no disk used
    }
    const QString otra = dir.file("otra.png");
    {
        QFile f(otra);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Exactly the limit for a single picture. When five of these fail, the cause has to be the
        // total and not one file.
        ASSERT_TRUE(f.resize(TServerMethods2::ImagenMaxima));
    }
    const QString subcarpeta = dir.file("carpeta.png");
    // The path exists and ends like a picture, but it is a directory. A check that the path exists
    // would not be enough to reject it.
    ASSERT_TRUE(QDir().mkdir(subcarpeta));
    Cliente k(puerto());
    // Replaces the whole table with the given paths, numbered from 1 in list order. The delete and
    // the inserts share one transaction, so a call sees either the old set or the new one.
    auto apunta = [&](const QStringList& rutas) {
        fb::Transaction tr(main->c.fbDatabase);
        tr.start();
        fb::Statement q(main->c.fbDatabase, &tr);
        q.execSql("delete from kvo_imagenes");
        for (qsizetype i = 0; i < rutas.size(); ++i) {
            q.setSql("insert into kvo_imagenes (img_id, nombre, ruta_imagen) values (:id, :nombre, :ruta)");
            q.setParam("id", qint64(i + 1));
            q.setParam("nombre", QStringLiteral("imagen %1").arg(i));
            q.setParam("ruta", rutas[i]);
            q.exec();
        }
        tr.commit();
    };
    // enAviso is the path that the notice must contain.
    struct Caso {
        QStringList rutas;
        QString enAviso;
    };
    // The bad picture stands second in two cases and first in another, so neither a good one
    // before it nor one after it may save the answer.
    const std::vector<Caso> casos = {
        {{buena, dir.file("no-hay.png")}, dir.file("no-hay.png")},
        {{buena, subcarpeta}, subcarpeta},
        {{grande, buena}, grande},
        {{otra, otra, otra, otra, otra}, otra}, // each within its limit, the answer over its own
    };
    for (const Caso& c : casos) {
        // The good call fills the table on the server side. Without it, the check for zero rows at
        // the end could pass on a table that had not been used yet.
        apunta({buena});
        ASSERT_FALSE(k.resultado("GetDatosImagenes").isNull()) << "a good call first";
        apunta(c.rutas);
        // Starts as true because a default QJsonValue is already null, and isNull() would then
        // pass without an answer.
        QJsonValue t = QJsonValue(true);
        const auto avisos = avisosDe([&] { t = k.resultado("GetDatosImagenes"); });
        EXPECT_TRUE(t.isNull()) << c.enAviso.toStdString();
        ASSERT_EQ(avisos.size(), 1) << c.enAviso.toStdString();
        EXPECT_TRUE(avisos[0].texto.contains(c.enAviso)) << avisos[0].texto.toStdString();
        EXPECT_EQ(servicio->metodos(0)->mImagenes.rowCount(), 0);
    }
}

// The ten methods before the desktop's login and on a company without the price-checker objects.
TEST_F(VerificadorTest, FailureValuesWithoutACompanyAndWithoutThePriceCheckerObjects) {
    // One expected value and one expected notice for each of the two states. They are kept apart
    // because the same answer can come with a notice in one state and without it in the other.
    struct Caso {
        const char* metodo;
        QJsonValue params;
        QJsonValue sinEmpresa; // "tabla vacía": mDatos without columns or rows
        bool avisoSinEmpresa;
        QJsonValue sinObjetos;
        bool avisoSinObjetos;
    };
    // Two markers that are not real answers: revisa recognises them and checks the shape of the
    // table instead of its value.
    const QJsonValue vacia = QJsonValue("tabla vacía");
    const QJsonValue tabla = QJsonValue("tabla");
    // Claves_Verificador is the one whose answer changes, since it needs just the articles' keys.
    // ExistePuntos gives false both times, but a missing points table is a proper answer and
    // raises no notice. UltimaActualiza also gives false when it fails, the same as for an equal
    // date, so only the notice tells them apart.
    const std::vector<Caso> casos = {
        {"ActualizaParams", QJsonArray{"1.0"}, vacia, false, vacia, true},
        {"UltimaActualiza", QJsonArray{"2025-01-01"}, false, true, false, true},
        {"Version_Precios", QJsonValue::Undefined, 0, false, 0, true},
        {"ArticulosVerificador", QJsonValue::Undefined, QJsonValue(), true, QJsonValue(), true},
        {"Claves_Verificador", QJsonValue::Undefined, QJsonValue(), false, tabla, false},
        {"PuntosArticulo", QJsonArray{"ILU0126", true}, vacia, true, vacia, true},
        {"Clientes_Puntos", QJsonValue::Undefined, QJsonValue(), false, QJsonValue(), true},
        {"ExistePuntos", QJsonValue::Undefined, false, true, false, false},
        {"GetDatosImagenes", QJsonValue::Undefined, QJsonValue(), true, QJsonValue(), true},
        {"GetNombreImagen", QJsonValue::Undefined, vacia, true, vacia, true},
    };
    // The markers are tried before the plain comparison, which would otherwise compare an answer
    // with the marker's text. A notice must also say something: one with blank text fails.
    auto revisa = [&](Cliente& k, const Caso& c, const QJsonValue& esperado, bool aviso, const char* cuando) {
        QJsonValue r;
        const auto avisos = avisosDe([&] { r = k.resultado(c.metodo, c.params); });
        if (esperado == vacia)
            EXPECT_TRUE(sinColumnasNiFilas(r)) << c.metodo << " " << cuando;
        else if (esperado == tabla)
            EXPECT_FALSE(filasTexto(r).isEmpty()) << c.metodo << " " << cuando;
        else
            EXPECT_EQ(r, esperado) << c.metodo << " " << cuando;
        EXPECT_EQ(avisos.size(), aviso ? 1 : 0) << c.metodo << " " << cuando;
        for (const MensajeMostrado& m : avisos)
            EXPECT_FALSE(m.texto.trimmed().isEmpty()) << c.metodo << " " << cuando;
    };
    {
        // This round has to run before conecta, while there is still no company. The block ends
        // this client first, so the second round starts on a new connection.
        Cliente k(puerto());
        for (const Caso& c : casos)
            revisa(k, c, c.sinEmpresa, c.avisoSinEmpresa, "sin empresa");
    }
    conecta(kSinPuntos);
    Cliente k(puerto());
    for (const Caso& c : casos)
        revisa(k, c, c.sinObjetos, c.avisoSinObjetos, "sin objetos");
}

TEST_F(VerificadorTest, EachAnswerOfTheSharedTableHasOnlyItsOwnColumnsAndRows) {
    conecta(kConPuntos);
    // Gives the Registry method a known value to answer, so "N" below shows that its own row was
    // read.
    ejecuta({"insert into registry (elemento_id, nombre, tipo, padre_id, valor) values "
             "(9001, 'PERMITIR_VALIDAR_TRASPASOS', 'V', 276, 'N')"});
    Cliente k(puerto());
    // One connection asks for answers of different widths in turn: 9 columns, 1, 2, 32, none and 1
    // again. Anything left over from the previous answer would show as extra columns or rows.
    QJsonValue t = k.resultado("PuntosArticulo", QJsonArray{"ILU0126", true});
    EXPECT_EQ(columnas(t), kColumnasArticulo);
    EXPECT_EQ(filasTexto(t).size(), 1);
    t = k.resultado("Registry");
    EXPECT_EQ(columnas(t), QStringList{"VALOR"});
    EXPECT_EQ(filasTexto(t), QStringList{"N"});
    t = k.resultado("GetNombreImagen");
    EXPECT_EQ(columnas(t), (QStringList{"IMG_ID", "NOMBRE"}));
    EXPECT_EQ(filasTexto(t).size(), 3);
    t = k.resultado("ActualizaParams", QJsonArray{"9"});
    EXPECT_EQ(columnas(t).size(), 32);
    EXPECT_EQ(filasTexto(t).size(), 1);
    // The failure comes right after the widest answer, so a table that was not cleared would still
    // carry the 32 columns of the settings.
    ejecuta({"drop table kvo_imagenes"});
    t = k.resultado("GetNombreImagen");
    EXPECT_TRUE(sinColumnasNiFilas(t));
    // A failed call must not spoil the shared table for the next one, which gets its column and
    // row as before.
    t = k.resultado("Registry");
    EXPECT_EQ(columnas(t), QStringList{"VALOR"});
    EXPECT_EQ(filasTexto(t), QStringList{"N"});
}

} // namespace
