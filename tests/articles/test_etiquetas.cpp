// The label core on the ERP double: prices under each version of the tax procedure and the price
// rules, repeated articles, the settings and their INI fallback, the attribute fields, and every
// source read without a window.

#include "etiquetas_prueba.h"

#include "base/inifile.h"
#include "fb/codec.h"
#include "sheet/lector.h"
#include "sheet/libro.h"
#include "support/xls_prueba.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>

using namespace etiquetas;
using namespace prueba_etiquetas;

namespace {

Currency pesos(const char* t) {
    // The parsed result is dereferenced unchecked, so callers must pass text that reads as an
    // amount. The null entries in the case tables are sorted out before they get here.
    return *Currency::fromString(QString::fromLatin1(t));
}

// PRECIO_CON_IMPTO_SI with `n` inputs that answers the list price times two when every input
// after the price is what the label window must pass, and -1 otherwise.
QString variante(int n, const QString& esperados) {
    // The article and the price are fixed as the first two inputs; the rest are named by position,
    // so V3 answers to the first element of `esperados`. With ten parameters the list holds eight
    // values, for V3 to V10.
    QStringList params{QStringLiteral("V_ARTICULO_ID INTEGER"), QStringLiteral("V_PRECIO NUMERIC(18,6)")};
    // Splitting an empty text would give one empty element, and with it a condition V3 = ''. The
    // guard turns "nothing expected" into a truly empty list.
    const QStringList e = esperados.isEmpty() ? QStringList() : esperados.split(QLatin1Char(','));
    // The first character decides two things that must agree: the declared type of the input and
    // whether its expected value is quoted. "151" gives an INTEGER compared with 151, "S" gives a
    // CHAR(1) compared with 'S'.
    auto numero = [](const QString& t) { return !t.isEmpty() && t[0].isDigit(); };
    // Positions past the end of `esperados` still have to be declared so that the procedure has
    // exactly `n` inputs; they become CHAR(1) and no condition looks at them. With n = 8 and an
    // empty list, that is V3 to V8.
    for (int i = 3; i <= n; ++i)
        params << QStringLiteral("V%1 %2").arg(i).arg(i - 3 < e.size() && numero(e[i - 3]) ? "INTEGER" : "CHAR(1)");
    QStringList conds;
    for (int i = 0; i < e.size(); ++i)
        conds << (numero(e[i]) ? QStringLiteral("V%1 = %2") : QStringLiteral("V%1 = '%2'")).arg(i + 3).arg(e[i]);
    // The conditions are joined with AND, so one wrong input is enough for -1. With no
    // expectations the condition becomes 1 = 1 and the procedure doubles whatever price it gets.
    // Both texts go into one arg() call, which replaces the two markers together.
    return QStringLiteral("CREATE OR ALTER PROCEDURE PRECIO_CON_IMPTO_SI (%1) RETURNS (PRECIO_CON_IMPTO NUMERIC(18,6), "
                          "TOTAL_IMPUESTOS NUMERIC(18,6)) AS BEGIN "
                          "PRECIO_CON_IMPTO = IIF(%2, V_PRECIO * 2, -1); TOTAL_IMPUESTOS = 0; SUSPEND; END")
        .arg(params.join(QStringLiteral(", ")), conds.isEmpty() ? QStringLiteral("1 = 1") : conds.join(QStringLiteral(" AND ")));
}

// Adds nothing to the shared fixture except a suite name. The tests follow one order: abre() opens
// the database, guarda() and direct SQL prepare it, and core() builds `et` from what is stored at
// that moment. A setting changed later takes another core() to be seen.
class Nucleo : public Base {};

TEST_F(Nucleo, PreciosSegunLosParametrosDelProcedimiento) {
    abre(Materiales); // with branches: the head office is 151
    guarda(ajustes::listaprecios.numero(1), QStringLiteral("11"));
    const int tor = id(QStringLiteral("TOR0001"));
    // The list price is read straight from its row, past the label core, so the expected double
    // rests on the data in list 11 and currency 1 and not on a literal that a change to the test
    // database would break.
    const Currency lista = Currency::fromDecimal(*fb::Decimal::fromString(bd->valor(QStringLiteral(
        "SELECT PRECIO FROM PRECIOS_ARTICULOS WHERE ARTICULO_ID = %1 AND PRECIO_EMPRESA_ID = 11 AND MONEDA_ID = 1").arg(tor))));
    struct Caso {
        // The number of inputs is what tells the versions of the procedure apart. Counts of 10, 11
        // and 12 each have their own argument list; 8 and 13 stand for counts just outside the
        // known ones, where no price may appear. Nine inputs have a test of their own.
        int parametros;
        QString esperados; // inputs 3.. as text
        bool conPrecio;
    } casos[] = {
        {10, QStringLiteral("S,P,0,0,0,N,S,151"), true},
        {11, QStringLiteral("S,P,0,0,0,N,S,151,0"), true},
        {12, QStringLiteral("S,0,0,0,0,N,N,0,0,I"), true},
        {8, QString(), false},
        {13, QString(), false},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.parametros);
        et.reset(); // a session that ran the procedure holds it
        registro.reset();
        c.reset();
        // `bd` still works after `c` is released, so the procedure can be replaced here while the
        // core and its connection are gone.
        bd->ddl(variante(k.parametros, k.esperados));
        // The connection has to be back before core() builds a new `et`, which then counts the
        // inputs of the procedure just created. The notices are cleared so that those counted
        // below belong to this variant alone.
        conecta(Materiales);
        avisos.clear();
        core();
        EXPECT_EQ(et->parametrosPrecio(), k.parametros);
        ASSERT_TRUE(et->AgregaArt(QStringLiteral("TOR0001"), 0, 1));
        // A second article is added because the notice about an unusable procedure is due once per
        // core: a notice for each article would show as two.
        ASSERT_TRUE(et->AgregaArt(QStringLiteral("TOR0002"), 0, 1));
        if (k.conPrecio) {
            // The doubled price proves every argument at once. A single wrong one makes the
            // procedure answer -1, which the price rules turn into 0, and the comparison fails.
            EXPECT_EQ(et->mArt.money(0, et->campoPrecio(1)), lista * qint64(2));
            EXPECT_TRUE(avisos.isEmpty());
        } else {
            // no wrong price: the list stays empty, and the window says so once
            EXPECT_TRUE(et->mArt.isNull(0, et->campoPrecio(1)));
            EXPECT_TRUE(et->mArt.isNull(1, et->campoPrecioSN(1)));
            ASSERT_EQ(avisos.size(), 1);
            EXPECT_TRUE(avisos[0].contains(QStringLiteral("PRECIO_CON_IMPTO_SI")));
        }
    }
}

TEST_F(Nucleo, ElProcedimientoDelErpConNueveParametros) {
    abre();
    guarda(ajustes::listaprecios.numero(1), QStringLiteral("11"));
    guarda(ajustes::listaprecios.numero(2), QStringLiteral("12"));
    core();
    EXPECT_EQ(et->parametrosPrecio(), 9);
    ASSERT_TRUE(et->AgregaArt(QStringLiteral("TOR0001"), 0, 2));
    const int tor = id(QStringLiteral("TOR0001"));
    // Price 1 comes from list 11 and price 2 from list 12, as stored above. The same article is
    // checked in both, so mixing up the lists would show.
    for (int i = 1; i <= 2; ++i) {
        // the ERP's own answer for the list price, brought to four decimals
        const QString esperado = bd->valor(
            QStringLiteral("SELECT X.PRECIO_CON_IMPTO FROM PRECIOS_ARTICULOS P, PRECIO_CON_IMPTO_SI(P.ARTICULO_ID, "
                           "P.PRECIO, 'S', 'P', 0, 0, 0, 'N', 'S') X WHERE P.ARTICULO_ID = %1 AND "
                           "P.PRECIO_EMPRESA_ID = %2 AND P.MONEDA_ID = 1")
                .arg(tor)
                .arg(i == 1 ? 11 : 12));
        EXPECT_EQ(et->mArt.money(0, et->campoPrecio(i)), Currency::fromDecimal(*fb::Decimal::fromString(esperado)));
        // Equality means that no discount was taken from one field and not the other.
        // ReglasDelPrecio has the case where the two part, 99.99 against 89.991.
        EXPECT_EQ(et->mArt.money(0, et->campoPrecioSN(i)), et->mArt.money(0, et->campoPrecio(i)));
    }
    EXPECT_EQ(et->mArt.text(0, fClave), "TOR0001");
    EXPECT_EQ(et->mArt.integer(0, fCantidad), 2);
    EXPECT_FALSE(et->mArt.text(0, fArticulo).isEmpty());
    EXPECT_FALSE(et->mArt.text(0, fLocalizacion).isEmpty()); // located in warehouse 161
    EXPECT_TRUE(et->ConPuntos);
}

TEST_F(Nucleo, ReglasDelPrecio) {
    abre();
    // the list price comes back as it went: what the rules do is then plain to see
    bd->ddl(QStringLiteral("CREATE OR ALTER PROCEDURE PRECIO_CON_IMPTO_SI (A INTEGER, P NUMERIC(18,6), C3 CHAR(1), "
                           "C4 CHAR(1), C5 INTEGER, C6 INTEGER, C7 NUMERIC(9,6), C8 CHAR(1), C9 CHAR(1)) "
                           "RETURNS (PRECIO_CON_IMPTO NUMERIC(18,6)) AS BEGIN "
                           "PRECIO_CON_IMPTO = IIF(P = 13, -5, P); SUSPEND; END"));
    // The two articles cover different rules: this one carries the discount, so its two price
    // fields can differ, and it will have no row in list 2. The other one exists to get a negative
    // answer.
    const int pin = id(QStringLiteral("PIN0026")); // 10 % promotion
    const int tor = id(QStringLiteral("TOR0002")); // no discount
    bd->exec(QStringLiteral("UPDATE PRECIOS_ARTICULOS SET PRECIO = 99.99 WHERE ARTICULO_ID = :a AND PRECIO_EMPRESA_ID = 11"),
             {{"a", qint64(pin)}});
    // 13 is the one price the procedure above answers with -5, so this row produces the negative
    // answer in list 1. List 2 of the same article keeps its own price and shows that the other
    // list is not affected.
    bd->exec(QStringLiteral("UPDATE PRECIOS_ARTICULOS SET PRECIO = 13 WHERE ARTICULO_ID = :a AND PRECIO_EMPRESA_ID = 11"),
             {{"a", qint64(tor)}});
    // With its row gone, list 2 has no price for this article, which is a different situation from
    // a row with the price 0. Both columns for list 2 expect 0 all the same.
    bd->exec(QStringLiteral("DELETE FROM PRECIOS_ARTICULOS WHERE ARTICULO_ID = :a AND PRECIO_EMPRESA_ID = 12"),
             {{"a", qint64(pin)}});
    guarda(ajustes::listaprecios.numero(1), QStringLiteral("11"));
    guarda(ajustes::listaprecios.numero(2), QStringLiteral("12"));
    // Kept in a named variable because the case table stores raw pointers into it. A temporary
    // would be destroyed before the loop reads them.
    const QByteArray mayoreo = Currency::fromDecimal(*fb::Decimal::fromString(bd->valor(
        QStringLiteral("SELECT PRECIO FROM PRECIOS_ARTICULOS WHERE ARTICULO_ID = %1 AND PRECIO_EMPRESA_ID = 12").arg(tor))))
                                   .toString()
                                   .toLatin1();
    struct Caso {
        const char* nombre;
        const char* promo;
        const char* moneda;
        int articulo;
        const char* precio1; // null: empty
        const char* precioSN1;
        const char* precio2;
        const char* precioSN2;
    } casos[] = {
        // 99.99 - 9.999 = 89.991; no price in list 2 gives the procedure's answer for 0
        {"sin promo", "N", "1", pin, "89.991", "89.991", "0", "0"},
        {"con promo", "S", "1", pin, "99.99", "89.991", "0", "0"},
        // a negative answer prints 0 and leaves the discounted price empty
        {"negativo", "N", "1", tor, "0", nullptr, mayoreo.constData(), mayoreo.constData()},
        // no price in that currency: 0 in every list
        {"otra moneda", "N", "2", pin, "0", "0", "0", "0"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        guarda(ajustes::PrecioPromo, QString::fromLatin1(k.promo));
        guarda(ajustes::moneda1, QString::fromLatin1(k.moneda));
        // The core is built again for each case, which both reads the two settings just stored and
        // starts with an empty list, so row 0 is this case's article.
        core();
        // An empty key with an article id skips the search by key and adds the article directly.
        ASSERT_TRUE(et->AgregaArt(QString(), k.articulo, 1));
        // Empty and 0 are different results here, so a null expectation asks for an empty field
        // and text asks for an amount. Amounts are compared as Currency, by value and not by how
        // many decimals are written.
        auto cmp = [&](int campo, const char* v) {
            if (!v) {
                EXPECT_TRUE(et->mArt.isNull(0, campo)) << campo;
            } else {
                EXPECT_EQ(et->mArt.money(0, campo), pesos(v)) << campo;
            }
        };
        cmp(et->campoPrecio(1), k.precio1);
        cmp(et->campoPrecioSN(1), k.precioSN1);
        cmp(et->campoPrecio(2), k.precio2);
        cmp(et->campoPrecioSN(2), k.precioSN2);
    }
    // Checked after the loop, on the row the last case left: PIN0026 in currency 2. The discount
    // percentage is filled in even where the article has no price in that currency.
    EXPECT_DOUBLE_EQ(et->mArt.real(0, fDscto), 10.0);
}

TEST_F(Nucleo, ArticulosRepetidosYClavesDeOtroRol) {
    abre();
    guarda(ajustes::listaprecios.numero(1), QStringLiteral("11"));
    guarda(ajustes::ClaveAlterna, QStringLiteral("S"));
    guarda(ajustes::Rol_clave_alterna, QStringLiteral("402"));
    core();
    const int kit = id(QStringLiteral("KIT001"));
    // The steps run in order on one list, and each expects the state left by those before it, so
    // they cannot be reordered or run alone. `filas` and `etiquetas` are totals after the step,
    // not what it added.
    struct Paso {
        QString clave;
        int id;
        int cantidad;
        int filas;
        int etiquetas;
    } pasos[] = {
        {QStringLiteral("kit-plomeria"), 0, 0, 1, 1}, // a key of another role, count 0: one label
        {QString(), kit, 3, 1, 4},                    // the same article: its row grows
        {QStringLiteral("KIT001"), 0, -2, 1, 5},
        {QStringLiteral("NO-EXISTE"), 0, 1, 1, 5},
    };
    // The count goes 1, then 1 + 3 = 4, then 4 + 1 = 5, since -2 adds one label just as 0 does.
    // The unknown key leaves both totals as they were and gives the single notice checked below.
    for (const Paso& p : pasos) {
        et->AgregaArt(p.clave, p.id, p.cantidad);
        EXPECT_EQ(et->mArt.rowCount(), p.filas);
        EXPECT_EQ(et->mArt.integer(0, fCantidad), p.etiquetas);
    }
    EXPECT_EQ(et->mArt.text(0, fClave), "KIT001");       // the label role's key
    EXPECT_EQ(et->mArt.text(0, fClaveAlt), "kit-plomeria"); // the alternate role's
    EXPECT_EQ(avisos, QStringList{MsgNoEncontrado});
    // a row the user deleted does not take the labels of a later addition
    et->mArt.remove(0);
    // A count of 7 here would mean that the removed row was still being found and had grown from
    // 5.
    et->AgregaArt(QStringLiteral("KIT001"), 0, 2);
    ASSERT_EQ(et->mArt.rowCount(), 1);
    EXPECT_EQ(et->mArt.integer(0, fCantidad), 2);
}

TEST_F(Nucleo, ReglaDeEdicionDePrecios) {
    abre();
    guarda(ajustes::listaprecios.numero(1), QStringLiteral("11"));
    struct Caso {
        // `modifica` opens a price for editing when it is 0, and `modifP1` opens the first price
        // whatever its value. With both on, the wider rule holds.
        const char* modifica;
        const char* modifP1;
        bool conPrecio, sinPrecio; // editable with a price, with 0
    } casos[] = {
        {"N", "N", false, false},
        {"S", "N", false, true},
        {"N", "S", true, true},
        {"S", "S", true, true},
    };
    for (const Caso& k : casos) {
        // One operand has to be a std::string, because two C strings cannot be joined with +.
        SCOPED_TRACE(std::string(k.modifica) + k.modifP1);
        guarda(ajustes::ModificaPrecio, QString::fromLatin1(k.modifica));
        guarda(ajustes::ModifP1, QString::fromLatin1(k.modifP1));
        core();
        et->AgregaArt(QStringLiteral("TOR0001"), 0, 1);
        et->AgregaArt(QStringLiteral("TOR0002"), 0, 1);
        // Row 0 keeps the price from its list and row 1 is set to 0, so each combination of
        // settings is tried on both kinds of row.
        et->mArt.set(1, et->campoPrecio(1), Currency());
        EXPECT_EQ(et->precioEditable(0, 1), k.conPrecio);
        EXPECT_EQ(et->precioEditable(1, 1), k.sinPrecio);
    }
}

TEST_F(Nucleo, UltimaCompraSinElProcedimientoDelErp) {
    abre();
    // an article of an applied purchase
    const int tor = int(bd->entero(QStringLiteral(
        "SELECT FIRST 1 D.ARTICULO_ID FROM DOCTOS_IN_DET D JOIN DOCTOS_IN_DET_COMPRAS C ON C.DOCTO_IN_DET_ID = "
        "D.DOCTO_IN_DET_ID WHERE D.APLICADO = 'S' AND D.CANCELADO = 'N' AND D.TIPO_MOVTO = 'E' ORDER BY 1")));
    ASSERT_GT(tor, 0);
    // The article's own columns get a cost and a date that no purchase in the database shares. The
    // date is old on purpose: a later one in the label row can only have come from the procedure.
    bd->exec(QStringLiteral("UPDATE ARTICULOS SET COSTO_ULTIMA_COMPRA = 12.3456, FECHA_ULTIMA_COMPRA = '2019-05-06' "
                            "WHERE ARTICULO_ID = :a"),
             {{"a", qint64(tor)}});
    // with the procedure: the latest applied purchase, newer than the article's own date
    core();
    et->AgregaArt(QString(), tor, 1);
    EXPECT_GT(et->mArt.date(0, fFechaUltimaCompra), QDate(2019, 5, 6));
    // an ERP without it: the article's own columns
    et.reset();
    registro.reset();
    c.reset();
    // Firebird refuses to drop a procedure that another one still depends on, so the order of the
    // names matters and GET_ULTCOM_ART goes last. The core and its connection are released first,
    // as in the tax procedure test.
    for (const char* p : {"KVO_CMP_ART_UNO", "APLICA_DOCTO_INVFIS", "GET_ULTCOM_ART"})
        bd->ddl(QStringLiteral("DROP PROCEDURE %1").arg(QString::fromLatin1(p)));
    conecta(Ferre);
    core();
    et->AgregaArt(QString(), tor, 1);
    // All four decimals survive: a cost cut to two would give 12.35 or 12.34.
    EXPECT_EQ(et->mArt.money(0, fCostoUltimaCompra), pesos("12.3456"));
    EXPECT_EQ(et->mArt.date(0, fFechaUltimaCompra), QDate(2019, 5, 6));
}

TEST_F(Nucleo, VariasClavesDelRolDanLaMenor) {
    abre();
    const int tor = id(QStringLiteral("TOR0003"));
    bd->exec(QStringLiteral("INSERT INTO CLAVES_ARTICULOS (CLAVE_ARTICULO_ID, CLAVE_ARTICULO, ARTICULO_ID, ROL_CLAVE_ART_ID) "
                            "VALUES (-1, 'AAA-TOR3', :a, 401)"),
             {{"a", qint64(tor)}});
    core();
    // The article is found by one key and labelled with another. TOR0003 and AAA-TOR3 both belong
    // to role 401, and the label takes the lower in sort order whichever was typed.
    et->AgregaArt(QStringLiteral("TOR0003"), 0, 1);
    EXPECT_EQ(et->mArt.text(0, fClave), "AAA-TOR3");
}

TEST_F(Nucleo, AjustesConSuRespaldoEnElIni) {
    abre();
    // The INI is written before core() because the settings are read when the core is built.
    // Nothing is stored in the database for these names yet, so the fallback is what answers.
    ArchivoIni ini(dir.file(QStringLiteral("etiquetas.ini")));
    ini.WriteString(QStringLiteral("Inventarios"), QStringLiteral("com"), QStringLiteral("4"));
    ini.WriteString(QStringLiteral("Inventarios"), QStringLiteral("CarpetaFormatos"), QStringLiteral("/srv/formatos"));
    ini.WriteBool(QStringLiteral("Inventarios"), QStringLiteral("SeleccionarPrecio"), true);
    ini.WriteBool(QStringLiteral("Inventarios"), QStringLiteral("ModifP1"), true);
    // List 99 does not exist, so it is left out and list 12 moves up: the core ends with one
    // price, not with an empty first and a filled second.
    ini.WriteString(QStringLiteral("Inventarios"), QStringLiteral("listaprecios1"), QStringLiteral("99")); // deleted list
    ini.WriteString(QStringLiteral("Inventarios"), QStringLiteral("listaprecios2"), QStringLiteral("12"));
    core();
    EXPECT_EQ(et->Puerto, 4);
    // The address and the bar code parameters are in neither the database nor the INI here, so
    // these are the built-in defaults.
    EXPECT_EQ(et->Address, "A");
    EXPECT_EQ(et->BarParam, "/P /X");
    // The folder was written without a final slash and gets one, so a file name can be appended to
    // it directly.
    EXPECT_EQ(et->CarpetaFmt, "/srv/formatos/");
    EXPECT_FALSE(et->SeleccionarPrecio); // the INI's true gives "N"
    // WriteBool wrote this setting exactly as it wrote SeleccionarPrecio, yet here the INI's true
    // counts. The fallback is handled setting by setting, so the two must not be merged into one
    // rule.
    EXPECT_TRUE(et->bModifP1);
    EXPECT_FALSE(et->ModificaPrecio);
    EXPECT_EQ(et->tIDPrecio, QStringList{QStringLiteral("12")});
    EXPECT_EQ(et->tNomPrecio, QStringList{QStringLiteral("Mayoreo")});
    // a fresh database never stored the mode: registered, and now it is stored empty
    EXPECT_TRUE(et->registrado());
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT COUNT(*) FROM KVO_REGISTRO WHERE NOMBRE = 'Art s/ registro'")), "1");
    // the stored values win over the INI's
    guarda(ajustes::com, QStringLiteral("2"));
    guarda(ajustes::SeleccionarPrecio, QStringLiteral("S"));
    guarda(ajustes::CarpetaFormatos, QStringLiteral("C:\\Formatos\\"));
    // The INI still holds its values. A second core now finds stored ones for the port, the price
    // selection and the folder, and each of them wins.
    core();
    EXPECT_EQ(et->Puerto, 2);
    EXPECT_TRUE(et->SeleccionarPrecio);
    // A stored folder that already ends in a backslash is kept as it is; no second separator is
    // added.
    EXPECT_EQ(et->CarpetaFmt, "C:\\Formatos\\");
}

TEST_F(Nucleo, CamposDeAtributosPorTipo) {
    abre();
    // a column name that is not a plain identifier, and one the table lacks
    bd->exec(QStringLiteral("INSERT INTO ATRIBUTOS (ATRIBUTO_ID, CLAVE_OBJETO, NOMBRE, NOMBRE_COLUMNA, TIPO) "
                            "VALUES (590, 'ARTICULOS', 'A malo', 'MARCA\" FROM X--', 'C')"));
    bd->exec(QStringLiteral("INSERT INTO ATRIBUTOS (ATRIBUTO_ID, CLAVE_OBJETO, NOMBRE, NOMBRE_COLUMNA, TIPO) "
                            "VALUES (591, 'ARTICULOS', 'A sin columna', 'NO_EXISTE', 'C')"));
    // Five usable attributes, then the two inserted above and a "0", which stands for an unused
    // position. The last three must leave no field behind, not even an empty one.
    const char* ids[] = {"501", "503", "504", "505", "506", "590", "591", "0"};
    // The settings are numbered from 1 and the array from 0, hence k + 1.
    for (int k = 0; k < 8; ++k)
        guarda(ajustes::CampoPartEtiqueta.numero(k + 1), QString::fromLatin1(ids[k]));
    guarda(ajustes::listaprecios.numero(1), QStringLiteral("11"));
    core();
    EXPECT_TRUE(et->conCampPart);
    // The remaining fields keep the order of the settings, and each name is the table column with
    // a k in front.
    EXPECT_EQ(et->tCampPart, (QStringList{"kMARCA", "kVALOR_PUNTOS", "kCOLOR", "kFECHA_ALTA", "kIMPORTADO"}));
    // Runs parallel to tCampPart, one flag for each field. kCOLOR is the only one of the five
    // whose value comes from a list.
    EXPECT_EQ(et->campoEsLista, (QList<bool>{false, false, true, false, false}));
    struct Caso {
        const char* campo;
        mt::Type tipo;
        int largo;
    } casos[] = {
        {"kMARCA", mt::Type::Text, 50},   {"kVALOR_PUNTOS", mt::Type::Double, 0}, {"kCOLOR", mt::Type::Text, 50},
        {"kFECHA_ALTA", mt::Type::DateTime, 0}, {"kIMPORTADO", mt::Type::Text, 1},
    };
    // The list and the print table must carry the same attribute fields with the same types and
    // sizes, so one set of expectations serves both.
    for (mt::Table* t : {&et->mArt, &et->mArtImp}) {
        for (const Caso& k : casos) {
            const int f = t->indexOf(QString::fromLatin1(k.campo));
            // indexOf gives a negative number for a name that is not there, and field() must not
            // be called with it, so the test stops here in that case.
            ASSERT_GE(f, 0) << k.campo;
            EXPECT_EQ(t->field(f).type, k.tipo) << k.campo;
            EXPECT_EQ(t->field(f).size, k.largo) << k.campo;
        }
    }
    // the print table names the first price "precio"
    EXPECT_EQ(et->mArtImp.field(NumFijos).name, "precio");
    EXPECT_EQ(et->mArt.field(NumFijos).name, "Precio1");
    EXPECT_EQ(et->mArt.field(NumFijos + 1).name, "PrecioSN1");
    // Each price list brings two fields, the price and its SN partner. One list and five
    // attributes therefore add 2 + 5 to the fixed ones.
    EXPECT_EQ(et->mArt.fieldCount(), NumFijos + 2 + 5);
    // rebuilt without lists: the fixed fields and the attributes
    guarda(ajustes::listaprecios.numero(1), QStringLiteral("0"));
    core();
    EXPECT_EQ(et->mArt.fieldCount(), NumFijos + 5);
}

TEST_F(Nucleo, ArchivoDeTextoEnAmbosModos) {
    abre();
    core();
    struct Caso {
        const char* nombre;
        const char* lineas;
        // Rows are written as key, x and count, so "TOR0001x5" is five labels of TOR0001. With
        // four fields the count is the last one, with two it is the second. Five fields do not
        // give a count, so the article gets one label, as it does when the count is not a number.
        QStringList filas;
    } casos[] = {
        {"cuatro campos", "TOR0001,x,y,5", {"TOR0001x5"}},
        {"dos campos", "TOR0002,7", {"TOR0002x7"}},
        {"cinco campos", "TOR0003,a,b,4,2", {"TOR0003x1"}},
        {"sin coma", "TOR0001\nTOR0002,2", {"TOR0002x2"}},
        {"cuenta no numerica", "TOR0001,uno", {"TOR0001x1"}},
        {"clave desconocida sigue", "NO-HAY,3\nTOR0001,2", {"TOR0001x2"}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // Each load replaces the list. The same `et` runs through all the cases, and a row left
        // over from the case before would make the comparison fail.
        et->CargaTexto(LineasTexto(QByteArray(k.lineas)));
        EXPECT_EQ(claves(), k.filas);
    }
    // unregistered: key, name, count and location
    et->Artnagreg = QStringLiteral("S");
    // The result counts the lines that became rows, so the one without a comma is left out of the
    // 2.
    EXPECT_EQ(et->CargaTexto(LineasTexto("A1,Uno,3,Pasillo 1\nsin coma\nA2,Dos,2,Pasillo 2\n")), 2);
    EXPECT_EQ(claves(), (QStringList{"A1x3", "A2x2"}));
    EXPECT_EQ(et->mArt.text(0, fLocalizacion), "Pasillo 1");
    EXPECT_EQ(et->mArt.text(0, fArticulo), "Uno");
    // a line of three fields has no count, one of five "4,x": no whole number stops the source
    for (const char* lineas : {"A1,Uno,3,P1\nA2,Dos,4\nA3,Tres,1,P3\n", "A1,Uno,3,P1\nA2,Dos,4,x,P2\nA3,Tres,1,P3\n"}) {
        try {
            et->CargaTexto(LineasTexto(lineas));
            ADD_FAILURE() << lineas;
        } catch (const ErrorEtiquetas& e) {
            EXPECT_FALSE(e.texto().isEmpty());
        }
        EXPECT_EQ(claves(), QStringList{"A1x3"}); // the rows before it stay
    }
    avisos.clear();
    // A missing name is milder than an unreadable count: the line is skipped with a notice and the
    // next one still loads.
    et->CargaTexto(LineasTexto("A1,,3,P1\nA2,Dos,4,P2\n"));
    EXPECT_EQ(claves(), QStringList{"A2x4"});
    EXPECT_EQ(avisos, QStringList{QString::fromUtf8("El artículo con clave A1 no tiene nombre.")});
}

TEST_F(Nucleo, CodificacionesDelTexto) {
    // The euro sign is what separates Windows-1252 from Latin-1, where it does not exist. The
    // accented letters also take two bytes in UTF-8, so reading with the wrong encoding changes
    // the text.
    const QString nombre = QString::fromUtf8("Año ñandú €");
    QStringEncoder u16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QStringEncoder u8(QStringEncoder::Utf8, QStringEncoder::Flag::WriteBom);
    // The first line ends in CR LF and the last has no line end. Both must come out as whole lines
    // with no carriage return left on them.
    const QString texto = QStringLiteral("K1,") + nombre + QStringLiteral(",2,L\r\nK2,b,1,L");
    struct Caso {
        const char* nombre;
        QByteArray datos;
    } casos[] = {
        {"utf-8 con marca", u8.encode(texto)},
        {"utf-16 con marca", u16.encode(texto)},
        {"windows-1252", fb::toCp1252(texto)},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        const QStringList l = LineasTexto(k.datos);
        ASSERT_EQ(l.size(), 2);
        EXPECT_EQ(l[0], QStringLiteral("K1,") + nombre + QStringLiteral(",2,L"));
        EXPECT_EQ(l[1], "K2,b,1,L");
    }
}

TEST_F(Nucleo, ArchivoDeLaColectora) {
    abre();
    core();
    et->AgregaArt(QStringLiteral("TOR0005"), 0, 1); // replaced by the file
    // The 3 counts accepted lines, not rows. TOR0001 comes twice, first with 0, which counts as
    // one label, then with 2, and ends as one row of 1 + 2 = 3. The line without a comma is
    // skipped without a notice, while the unknown key gives one.
    EXPECT_EQ(et->CargaConteo(LineasTexto("TOR0001,0\nsin coma\nTOR0002,3\nNO-HAY,2\nTOR0001,2\n")), 3);
    EXPECT_EQ(claves(), (QStringList{"TOR0001x3", "TOR0002x3"}));
    EXPECT_EQ(avisos, QStringList{MsgNoEncontrado});
}

TEST_F(Nucleo, ArchivoXml) {
    abre();
    core();
    struct Caso {
        const char* nombre;
        const char* xml;
        bool valido;
        QStringList filas;
    } casos[] = {
        {"bueno",
         "<DataSetConteo><Conteo><Id>1</Id><Clave>TOR0001</Clave><N>x</N><Cantidad>4</Cantidad></Conteo>"
         "<Conteo><Id>2</Id><Clave>TOR0002</Clave><N>x</N><Cantidad>dos</Cantidad></Conteo></DataSetConteo>",
         true,
         {"TOR0001x4", "TOR0002x1"}},
        {"otra raiz", "<cfdi:Comprobante xmlns:cfdi=\"x\"><Conteo/></cfdi:Comprobante>", false, {}},
        {"mal formado", "<DataSetConteo><Conteo><Id>1</Id><Clave>TOR0001</Clave><N/><Cantidad>4</Cantidad></Conteo>", false, {}},
        {"con dtd", "<!DOCTYPE DataSetConteo [<!ENTITY e \"TOR0001\">]><DataSetConteo/>", false, {}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // A row is placed first so that the check below can tell whether the load emptied the
        // list. It does so even when the document is refused.
        et->AgregaArt(QStringLiteral("TOR0009"), 0, 1);
        // A refused document contributes nothing at all. The malformed one holds a complete, valid
        // TOR0001 entry and only lacks the closing root tag, yet no row may remain from it.
        EXPECT_EQ(et->CargaXml(QByteArray(k.xml)), k.valido);
        EXPECT_EQ(claves(), k.filas);
        // the list stays usable
        et->AgregaArt(QStringLiteral("TOR0009"), 0, 1);
        EXPECT_EQ(et->mArt.rowCount(), k.filas.size() + 1);
        // The case leaves TOR0009 in the list, so it is emptied before the next one.
        et->Limpia();
    }
}

TEST_F(Nucleo, ListaSubidaPorLaColectora) {
    abre();
    // TOR0002 is uploaded twice with fractions so that the order of adding and cutting shows: 1.5
    // + 2.7 = 4.2 gives 4 labels, while cutting each first would give 1 + 2 = 3.
    for (auto [clave, cant] : {std::pair{"TOR0002", "1.5"}, {"TOR0001", "2.7"}, {"TOR0002", "2.7"}, {"TOR0003", "0.4"}})
        bd->exec(QStringLiteral("INSERT INTO KVO_ETIQUETAS_COLECTORA (CLAVE, CANTIDAD) VALUES (:c, :n)"),
                 {{"c", QString::fromLatin1(clave)}, {"n", *fb::Decimal::fromString(QString::fromLatin1(cant))}});
    core();
    et->AgregaArt(QStringLiteral("TOR0009"), 0, 1);
    // The result counts keys and not uploaded rows: four rows, three keys. TOR0009, added just
    // before, is replaced.
    EXPECT_EQ(et->CargaColectora(), 3);
    // whole part of each key's sum, in key order; below one label counts one
    EXPECT_EQ(claves(), (QStringList{"TOR0001x2", "TOR0002x4", "TOR0003x1"}));
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT COUNT(*) FROM KVO_ETIQUETAS_COLECTORA")), "4"); // only read
}

// Adds a workbook to the shared fixture whose rows each meet a different import rule. The
// registered and the unregistered test read the same one and get different results from it, so a
// changed row must be checked against both.
class Excel : public Base {
protected:
    // Data from row 3 on (the used range does not start at row 1): key, name, units, location.
    QString libro() {
        const QString archivo = dir.file(QStringLiteral("arts.xlsx"));
        sheet::Libro l(archivo);
        // Only row 2 has a heading and row 1 stays empty, which is what makes the used range start
        // below the first row.
        l.Valor(2, 1, QStringLiteral("Clave"));
        const QVariant filas[][4] = {
            {QStringLiteral("TOR0001"), QStringLiteral("nombre que no existe"), 2.0, QStringLiteral("P1")},
            {QStringLiteral("TOR0002"), nombreDe(QStringLiteral("TOR0004")), 3.0, QVariant()}, // the name wins
            {QStringLiteral("TOR0003"), QString(), 0.0, QVariant()},                          // ignored: 0
            {QStringLiteral("TOR0005"), QStringLiteral("Algo"), QStringLiteral("dos"), QVariant()}, // ignored: text
            {QStringLiteral("NO-HAY"), QStringLiteral("Nada"), 1.0, QVariant()},              // not found
            {QStringLiteral("TOR0006"), QString(), 0.5, QVariant()},                          // one label
            {QStringLiteral("TOR0007"), QStringLiteral("Siete"), 2.5, QVariant()},
        };
        int r = 3;
        for (const auto& f : filas) {
            // An invalid or empty value is not written at all, so the sheet has a missing cell
            // there and not one with empty text. The importer has to cope with the gap.
            for (int c = 0; c < 4; ++c)
                if (f[c].isValid() && !(f[c].typeId() == QMetaType::QString && f[c].toString().isEmpty()))
                    l.Valor(r, c + 1, f[c]);
            ++r;
        }
        l.Guarda();
        return archivo;
    }
    // Fetches the name from the database, so that a row can pair the key of one article with the
    // real name of another. Written out by hand, the name could stop matching and the import would
    // quietly fall back to the key.
    QString nombreDe(const QString& clave) {
        return bd->valor(QStringLiteral("SELECT A.NOMBRE FROM ARTICULOS A JOIN CLAVES_ARTICULOS K ON "
                                        "K.ARTICULO_ID = A.ARTICULO_ID WHERE K.CLAVE_ARTICULO = :c"),
                         {{"c", clave}});
    }
};

TEST_F(Excel, RegistradosResumenYPortapapeles) {
    abre();
    core();
    et->AgregaArt(QStringLiteral("TOR0009"), 0, 1); // kept: the source adds
    const sheet::Hoja h = sheet::LeeHoja(libro());
    ColumnasExcel col;
    // primeraFila is a row of the sheet counted from 1, not an offset into the used range. 3 is
    // therefore the first data row even though the range starts at row 2. The other columns keep
    // their defaults.
    col.primeraFila = 3;
    const ResultadoExcel r = et->ImportaExcel(h, col);
    // The totals must add up: 4 imported, 2 ignored and 1 not found make the 7 rows read.
    EXPECT_EQ(r.filas, 7);
    EXPECT_EQ(r.importados, 4);
    // TOR0002 gave way to TOR0004 because its name belongs to that article. A name that matches
    // nothing falls back to the key, as for TOR0001. Fractions are cut, 2.5 to 2, but 0.5 still
    // gives one label.
    EXPECT_EQ(claves(), (QStringList{"TOR0009x1", "TOR0001x2", "TOR0004x3", "TOR0006x1", "TOR0007x2"}));
    EXPECT_EQ(r.resumen, QString::fromUtf8("Se importaron 4 partidas de 7 renglones\r\n\r\nSe ignoraron 2 artículos"
                                           "\r\n\r\nNo se encontró un artículo\r\n\r\n"
                                           "El detalle está en el portapapeles de Windows"));
    const QString raya = QStringLiteral("----------------------------------\r\n");
    // The clipboard text lists what did not load, first the ignored rows and then those not found.
    // Fields are separated by tabs, and a missing name leaves two tabs in a row, so the columns
    // stay aligned when pasted.
    EXPECT_EQ(r.portapapeles, raya + QString::fromUtf8("Artículos ignorados por cero unidades:\r\n") + raya +
                                  "TOR0003\t\t0\r\nTOR0005\tAlgo\tdos\r\n\r\n" + raya +
                                  QString::fromUtf8("Artículos no encontrados: \r\n") + raya + "NO-HAY\tNada\t1\r\n");
    // the first data row after the last: no rows, never below 0
    col.primeraFila = 20;
    const ResultadoExcel vacio = et->ImportaExcel(h, col);
    EXPECT_EQ(vacio.filas, 0);
    EXPECT_EQ(vacio.resumen, QString::fromUtf8("No se importaron artículos en 0 renglones"));
    EXPECT_TRUE(vacio.portapapeles.isEmpty());
    // The seven rows start at 3, so 9 is the last of them, TOR0007. One row and one article bring
    // out the singular wording of the summary.
    col.primeraFila = 9;
    EXPECT_EQ(et->ImportaExcel(h, col).resumen, QString::fromUtf8("Se importó un artículo de 1 renglón"));
}

TEST_F(Excel, LibroXls) {
    abre();
    core();
    const QString archivo = dir.file(QStringLiteral("arts.xls"));
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // from row 4 on: key, name, units
    f.write(xls_prueba::libro(QStringLiteral("Hoja1"), {{3, 0, QStringLiteral("TOR0001")},
                                                         {3, 2, 2.0},
                                                         {4, 0, QStringLiteral("NO-HAY")},
                                                         {4, 1, QStringLiteral("Nada")},
                                                         {4, 2, 1.0},
                                                         {5, 0, QStringLiteral("TOR0002")},
                                                         {5, 2, 0.0}}));
    // The file must be closed before LeeHoja opens it by name, or bytes still in the buffer would
    // be missing.
    f.close();
    ColumnasExcel col;
    // The cells above count rows and columns from 0, while primeraFila counts from 1. Their row 3
    // is therefore row 4 here.
    col.primeraFila = 4;
    const ResultadoExcel r = et->ImportaExcel(sheet::LeeHoja(archivo), col);
    EXPECT_EQ(claves(), QStringList{"TOR0001x2"});
    EXPECT_EQ(r.resumen, QString::fromUtf8("Se importó un artículo de 3 renglones\r\n\r\nSe ignoró un artículo\r\n\r\n"
                                           "No se encontró un artículo\r\n\r\nEl detalle está en el portapapeles de Windows"));
}

TEST_F(Excel, NoRegistrados) {
    abre();
    // With this setting the workbook is taken at its word: NO-HAY becomes a label row instead of
    // being reported as not found, and TOR0002 keeps its own key, whatever article its name
    // belongs to.
    guarda(ajustes::ArtSinRegistro, QStringLiteral("S"));
    core();
    const sheet::Hoja h = sheet::LeeHoja(libro());
    ColumnasExcel col;
    col.primeraFila = 3;
    col.localizacion = 4;
    // 2.5 units is no whole count of labels: the source stops there, the rows before it stay
    try {
        et->ImportaExcel(h, col);
        ADD_FAILURE() << "2.5 read";
    } catch (const ErrorEtiquetas&) {
    }
    // The rows with 0 and with text as units are skipped here too. TOR0006 is dropped for its
    // missing name, with a notice, before its 0.5 units could stop the import; TOR0007 with 2.5
    // then does stop it.
    EXPECT_EQ(claves(), (QStringList{"TOR0001x2", "TOR0002x3", "NO-HAYx1"}));
    EXPECT_EQ(et->mArt.text(0, fLocalizacion), "P1");
    // No article was looked up, so the row has no id. Code that reads the list must allow for that
    // in this mode.
    EXPECT_TRUE(et->mArt.isNull(0, fID));
    EXPECT_EQ(avisos, QStringList{QString::fromUtf8("El artículo con clave TOR0006 no tiene nombre.")});
}

TEST(Semanas, VariosAnios) {
    struct Caso {
        // Weeks run from Sunday to Saturday and the first starts on the first Sunday of the year.
        // 2023 opens on a Sunday, so its week 53 starts 52 x 7 = 364 days later, on December 31.
        // 2028 is a leap year and gets there from January 2. The last week may run into January.
        int anio;
        QDate primera;
        int semanas;
        const char* texto1;
        const char* ultimo;
    } casos[] = {
        {2023, QDate(2023, 1, 1), 53, "01: 01-Ene - 07-Ene", "53: 31-Dic - 06-Ene"},
        {2025, QDate(2025, 1, 5), 52, "01: 05-Ene - 11-Ene", "52: 28-Dic - 03-Ene"},
        {2028, QDate(2028, 1, 2), 53, "01: 02-Ene - 08-Ene", "53: 31-Dic - 06-Ene"},
        {2026, QDate(2026, 1, 4), 52, "01: 04-Ene - 10-Ene", "52: 27-Dic - 02-Ene"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.anio);
        const QList<Semana> s = Semanas(k.anio);
        ASSERT_EQ(s.size(), k.semanas);
        EXPECT_EQ(s.first().inicio, k.primera);
        EXPECT_EQ(s.first().texto, QString::fromLatin1(k.texto1));
        EXPECT_EQ(s.last().texto, QString::fromLatin1(k.ultimo));
        // Each week must start the day after the one before it ends, so that no day of the year
        // falls between two weeks or into both.
        for (int i = 1; i < s.size(); ++i)
            EXPECT_EQ(s[i].inicio, s[i - 1].fin.addDays(1));
    }
}

TEST_F(Nucleo, DocumentoDeEntradaConUnidadesFraccionarias) {
    abre();
    core();
    mt::Table lineas(Etiquetas::CamposLineas());
    // Values go in the order of CamposLineas, with the units last as a decimal. They are cut and
    // not rounded, 2.7 to 2, and 0.5 is raised to the minimum of one label.
    lineas.append({1, QStringLiteral("TOR0001"), id(QStringLiteral("TOR0001")), QStringLiteral("x"),
                   QVariant::fromValue(*fb::Decimal::fromString(QStringLiteral("2.70000")))});
    lineas.append({2, QStringLiteral("TOR0002"), id(QStringLiteral("TOR0002")), QStringLiteral("y"),
                   QVariant::fromValue(*fb::Decimal::fromString(QStringLiteral("0.50000")))});
    et->AgregaArt(QStringLiteral("TOR0009"), 0, 1);
    EXPECT_EQ(et->CargaDocumento(lineas), 2);
    EXPECT_EQ(claves(), (QStringList{"TOR0001x2", "TOR0002x1"}));
}

TEST_F(Nucleo, DocumentosDeEntradaDeUnPeriodo) {
    abre();
    core();
    mt::Table docs(Etiquetas::CamposDocumentos());
    et->DocumentosEntrada(docs, QDate(2025, 1, 1), QDate(2025, 12, 31));
    // The first document is used below to ask for its lines, so an empty result has to stop the
    // test here.
    ASSERT_GT(docs.rowCount(), 0);
    const qint64 esperados = bd->entero(QStringLiteral(
        "SELECT COUNT(*) FROM DOCTOS_IN WHERE NATURALEZA_CONCEPTO = 'E' AND FECHA BETWEEN '2025-01-01' AND '2025-12-31'"));
    // Both ends of the period are included, as BETWEEN does, and only documents of nature E are
    // counted.
    EXPECT_EQ(docs.rowCount(), esperados);
    mt::Table lineas(Etiquetas::CamposLineas());
    // Column 0 of the documents table holds the document id, which is what LineasDocumento
    // expects.
    et->LineasDocumento(lineas, docs.integer(0, 0));
    EXPECT_EQ(lineas.rowCount(),
              bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = %1").arg(docs.integer(0, 0))));
}

TEST_F(Nucleo, FiltroDelCatalogoPorCasilla) {
    abre();
    // two prices changed in March, one article with half a unit in a fresh warehouse
    bd->exec(QStringLiteral("UPDATE PRECIOS_ARTICULOS SET FECHA_HORA_ULT_MODIF = '2020-01-01'"));
    // The time is 18:00 on the last day of the period tested below. A filter that compared against
    // March 10 at midnight would lose both articles.
    bd->exec(QStringLiteral("UPDATE PRECIOS_ARTICULOS SET FECHA_HORA_ULT_MODIF = '2025-03-10 18:00' WHERE ARTICULO_ID IN "
                            "(SELECT ARTICULO_ID FROM CLAVES_ARTICULOS WHERE CLAVE_ARTICULO IN ('TOR0001', 'TOR0002'))"));
    core();
    auto cuenta = [&](const QString& sql) { return int(bd->entero(sql)); };
    // Counts pairs of article and key, as the catalogue adds them. The LEFT JOIN keeps an article
    // without a key of role 401, and one with two such keys counts twice.
    const int todos = cuenta(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT A.ARTICULO_ID, K.CLAVE_ARTICULO FROM "
                                            "ARTICULOS A LEFT JOIN CLAVES_ARTICULOS K ON K.ARTICULO_ID = A.ARTICULO_ID "
                                            "AND K.ROL_CLAVE_ART_ID = 401)"));
    const int linea = cuenta(QStringLiteral("SELECT COUNT(*) FROM ARTICULOS WHERE LINEA_ARTICULO_ID = 311"));
    const int clasif = cuenta(QStringLiteral("SELECT COUNT(DISTINCT E.ELEMENTO_ID) FROM ELEMENTOS_CAT_CLASIF E JOIN "
                                             "CLASIFICADORES_CAT_VALORES V ON V.VALOR_CLASIF_ID = E.VALOR_CLASIF_ID "
                                             "WHERE V.CLASIFICADOR_ID = 602"));
    // At least one whole unit is needed, so the article with half a unit is left out. The stock is
    // worked out for today in warehouse 163, the same one the filter names.
    const int conExistencia = cuenta(QStringLiteral(
        "SELECT COUNT(*) FROM ARTICULOS A WHERE (SELECT EXISTENCIA FROM EXIVAL_ART(A.ARTICULO_ID, 163, CURRENT_DATE, 'N')) >= 1"));
    // An expected count of 0 would also be met by a filter that finds nothing, so both counts must
    // be above it for the cases to mean something.
    ASSERT_GT(linea, 0);
    ASSERT_GT(clasif, 0);
    struct Caso {
        const char* nombre;
        FiltroCatalogo f;
        int agregados;
    };
    FiltroCatalogo precio;
    precio.ultimos = true;
    precio.inicio = QDate(2025, 3, 1);
    precio.fin = QDate(2025, 3, 10);
    FiltroCatalogo porLinea;
    porLinea.lineas = true;
    porLinea.linea = 311;
    FiltroCatalogo porClasif;
    porClasif.clasificadores = true;
    porClasif.clasificador = 602;
    FiltroCatalogo existencia;
    existencia.almacenes = true;
    existencia.almacen = 163;
    FiltroCatalogo lineaYPrecio = precio;
    lineaYPrecio.lineas = true;
    lineaYPrecio.linea = 312; // TOR lines are 311
    FiltroCatalogo todo = porLinea;
    todo.todos = true;
    const Caso casos[] = {
        {"precio", precio, 2},         {"linea", porLinea, linea}, {"clasificador", porClasif, clasif},
        {"existencia", existencia, conExistencia}, {"juntas", lineaYPrecio, 0},  {"todos", todo, todos},
        {"ninguna", FiltroCatalogo{}, todos},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // The list is emptied so that each count starts from nothing and no article is already
        // there from the case before.
        et->Limpia();
        EXPECT_EQ(et->GeneraArts(k.f), k.agregados);
    }
}

} // namespace

namespace {

// A stand-in for the collector utility: records its arguments and working folder, and writes
// "conteo.txt" beside the batch file it was given when asked to.
QString utilidad(const QString& carpeta, bool escribe) {
    const QString ruta = carpeta + QStringLiteral("/ptcomm.sh");
    QFile f(ruta);
    f.open(QIODevice::WriteOnly);
    // The script finds its own folder through $0, so its two records land beside it whatever
    // folder it was started in. Arguments are written one to a line, which keeps their order and
    // limits visible.
    f.write("#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
            "pwd > \"$(dirname \"$0\")/pwd.txt\"\n");
    // The script learns where to write from the /batch: argument alone, so conteo.txt appears in
    // the right folder only if the core passed the right path. The file it writes has CR LF line
    // ends and a count of 0.
    if (escribe)
        f.write("for a in \"$@\"; do case \"$a\" in /batch:*) b=\"${a#/batch:}\";; esac; done\n"
                "printf 'TOR0001,2\\r\\nTOR0002,0\\r\\n' > \"$(dirname \"$b\")/conteo.txt\"\n");
    // The script has to be complete and closed before it is started; Linux refuses to run a file
    // that is still open for writing.
    f.close();
    // Without the owner's execute permission the script could not be started as a program.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return ruta;
}

QString lee(const QString& ruta) {
    QFile f(ruta);
    // A file that cannot be opened reads as empty text, which the comparisons then show as a
    // difference.
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

} // namespace

TEST_F(Nucleo, ColectoraConSuUtilidad) {
    abre();
    testenv::TempDir datos, programa;
    // Set before CarpetaColectora() is called just below, so that the collector's files go to this
    // temporary folder. It is kept apart from the program's folder, so a mix-up between the two
    // would show.
    qputenv(VariableDatosPrograma, datos.path().toUtf8());
    guarda(ajustes::com, QStringLiteral("3"));
    guarda(ajustes::pt_address, QStringLiteral("B"));
    const QString conteo = CarpetaColectora() + QStringLiteral("conteo.txt");

    guarda(ajustes::exe_ptcomm, utilidad(programa.path(), true));
    core();
    et->AgregaArt(QStringLiteral("TOR0009"), 0, 1);
    ASSERT_TRUE(et->LeeColectora());
    // The reading replaces the row added before it. The 0 written for TOR0002 becomes one label,
    // by the same rule as in a file loaded by hand.
    EXPECT_EQ(claves(), (QStringList{"TOR0001x2", "TOR0002x1"}));
    // The port and the address come from the two settings stored above, and the batch file is
    // given with its full path.
    EXPECT_EQ(lee(programa.file(QStringLiteral("args.txt"))),
              QStringLiteral("/exit\n/comport:3\n/ptaddr:B\n/batch:%1batch_up.txt\n").arg(CarpetaColectora()));
    // The utility must be started in its own folder. The path is resolved first because a
    // temporary folder may be reached through a symbolic link, and the two texts would then differ
    // for the same place.
    EXPECT_EQ(lee(programa.file(QStringLiteral("pwd.txt"))).trimmed(), QDir(programa.path()).canonicalPath());

    // a reading whose utility writes nothing finds only the earlier reading's file: nothing changes
    ASSERT_TRUE(QFile::exists(conteo));
    // The same path now holds a script that writes no conteo.txt. The core must tell a fresh file
    // from the old one by more than its existence, otherwise the earlier counts would load a
    // second time.
    guarda(ajustes::exe_ptcomm, utilidad(programa.path(), false));
    core();
    et->AgregaArt(QStringLiteral("TOR0009"), 0, 1);
    EXPECT_FALSE(et->LeeColectora());
    EXPECT_EQ(claves(), QStringList{"TOR0009x1"});
    // a program that is not there does not start
    guarda(ajustes::exe_ptcomm, programa.file(QStringLiteral("no-existe")));
    core();
    EXPECT_FALSE(et->LeeColectora());
    // The environment belongs to the whole test process, so the variable is removed to keep it
    // from reaching later tests.
    qunsetenv(VariableDatosPrograma);
}

namespace {

// A workbook of key, name and units from row 1.
sheet::Hoja hojaDe(const QString& archivo, const std::vector<std::tuple<QString, QString, double>>& filas) {
    sheet::Libro l(archivo);
    int r = 1;
    for (const auto& [clave, nombre, unidades] : filas) {
        l.Valor(r, 1, clave);
        // A missing name leaves the cell absent, and the importer then has just the key to go by.
        if (!nombre.isEmpty()) l.Valor(r, 2, nombre);
        l.Valor(r, 3, unidades);
        ++r;
    }
    l.Guarda();
    return sheet::LeeHoja(archivo);
}

} // namespace

// A count past what a line prints (a bar code scanned into the count, a sum that overflows) is
// refused with its key where it enters the list; the other lines load, and the print table never
// holds more than 9,999 labels a line.
TEST_F(Nucleo, UnaCantidadMayorQueLaDeUnRenglonSeRechazaConSuClave) {
    abre();
    core();
    // Removes the previous upload first, because CargaColectora only reads the table and leaves
    // its rows there; they would otherwise be added to the next case.
    auto subida = [this](std::initializer_list<std::pair<const char*, const char*>> filas) {
        bd->exec(QStringLiteral("DELETE FROM KVO_ETIQUETAS_COLECTORA"));
        for (const auto& [clave, cant] : filas)
            bd->exec(QStringLiteral("INSERT INTO KVO_ETIQUETAS_COLECTORA (CLAVE, CANTIDAD) VALUES (:c, :n)"),
                     {{"c", QString::fromLatin1(clave)}, {"n", *fb::Decimal::fromString(QString::fromLatin1(cant))}});
        et->CargaColectora();
    };
    struct Caso {
        const char* nombre;
        // Each source is wrapped in a function so that it runs inside the loop, after the notices
        // are cleared, and not while the table is being built.
        std::function<void()> carga;
        QStringList filas;
        QStringList avisos;
    } casos[] = {
        {"archivo de texto", [&] { et->CargaTexto(LineasTexto("TOR0001,x,y,750123456\nTOR0002,x,y,3\n")); },
         {"TOR0002x3"}, {MsgCantidadInvalida("TOR0001", 750123456)}},
        {"archivo de la colectora", [&] { et->CargaConteo(LineasTexto("TOR0001,750123456\nTOR0002,2\n")); },
         {"TOR0002x2"}, {MsgCantidadInvalida("TOR0001", 750123456)}},
        {"mas alla de 64 bits", [&] { et->CargaConteo(LineasTexto("TOR0001,99999999999999999999\nTOR0002,2\n")); },
         {"TOR0002x2"}, {MsgCantidadInvalida("TOR0001", std::numeric_limits<qint64>::max())}},
        {"xml", [&] {
             et->CargaXml("<DataSetConteo><Conteo><Id>1</Id><Clave>TOR0001</Clave><N>x</N><Cantidad>750123456</Cantidad>"
                          "</Conteo><Conteo><Id>2</Id><Clave>TOR0002</Clave><N>x</N><Cantidad>4</Cantidad></Conteo>"
                          "</DataSetConteo>");
         },
         {"TOR0002x4"}, {MsgCantidadInvalida("TOR0001", 750123456)}},
        {"sumas que pasan el limite", [&] { et->CargaConteo(LineasTexto("TOR0001,9000\nTOR0001,1000\nTOR0001,999\nTOR0002,1\n")); },
         {"TOR0001x9999", "TOR0002x1"}, {MsgCantidadInvalida("TOR0001", 1000)}},
        {"lista subida", [&] { subida({{"TOR0001", "750123456"}, {"TOR0002", "2"}}); },
         {"TOR0002x2"}, {MsgCantidadInvalida("TOR0001", 750123456)}},
        // two rows whose sum passes a 32-bit count
        {"lista subida que desborda", [&] { subida({{"TOR0001", "2147483647"}, {"TOR0001", "2147483647"}, {"TOR0002", "1"}}); },
         {"TOR0002x1"}, {MsgCantidadInvalida("TOR0001", 4294967294LL)}},
    };
    // A refused line leaves its row as it was. In the case of the sums, 9000 + 1000 would pass
    // 9,999 and is refused, and the following 999 still fits and gives exactly 9999. The two
    // uploads of 2147483647 are reported as 4294967294, so their sum must be kept in 64 bits. A
    // number beyond 64 bits is reported as the largest that fits.
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        avisos.clear();
        k.carga();
        EXPECT_EQ(claves(), k.filas);
        EXPECT_EQ(avisos, k.avisos);
        // The print table gets one row for each label, so its size must equal the sum of the
        // counts. This is why an unchecked count of 750 million would matter here.
        et->LlenaTabla();
        qint64 etiquetas = 0;
        for (int r = 0; r < et->mArt.rowCount(); ++r) etiquetas += et->mArt.int64(r, fCantidad);
        EXPECT_EQ(et->mArtImp.rowCount(), etiquetas);
    }
    // a workbook: the refused rows named in its summary, the others imported
    et->Limpia();
    avisos.clear();
    // 9990 labels are already there, so the workbook's 10 more would make 10000, one past the
    // limit. The row must stay at 9990 and not be filled up to 9999.
    et->AgregaArt(QStringLiteral("TOR0003"), 0, 9990);
    const sheet::Hoja h = hojaDe(dir.file(QStringLiteral("cuentas.xlsx")),
                                 {{QStringLiteral("TOR0001"), QString(), 750123456.0},
                                  {QStringLiteral("TOR0002"), QString(), 5.0},
                                  {QStringLiteral("TOR0003"), QString(), 10.0}});
    ColumnasExcel col;
    col.clave = 1, col.nombre = 2, col.unidades = 3, col.primeraFila = 1;
    const ResultadoExcel r = et->ImportaExcel(h, col);
    EXPECT_EQ(claves(), (QStringList{"TOR0003x9990", "TOR0002x5"}));
    // Only TOR0002 counts as imported. Both refused rows are named in the summary and none gives a
    // notice, unlike the other sources, which report through `avisos`.
    EXPECT_EQ(r.importados, 1);
    EXPECT_TRUE(r.resumen.contains(MsgCantidadInvalida("TOR0001", 750123456))) << r.resumen.toStdString();
    EXPECT_TRUE(r.resumen.contains(MsgCantidadInvalida("TOR0003", 10))) << r.resumen.toStdString();
    EXPECT_TRUE(avisos.isEmpty()) << avisos.join(u'\n').toStdString();
}

// A key longer than the ERP's (a handheld's list holds 30 characters, the ERP's key 20) or a name
// longer than its column finds nothing: the line is named as not found and the next follows.
TEST_F(Nucleo, UnaClaveMasLargaQueLaDelErpNoSeEncuentraYSigueLaSiguiente) {
    abre();
    core();
    const QString larga = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX"); // 24
    const QByteArray l = larga.toLatin1();
    struct Caso {
        const char* nombre;
        std::function<void()> carga;
    } casos[] = {
        {"lista subida",
         [&] {
             // Emptied first, since rows already in the table would be read along with these
             // three.
             bd->exec(QStringLiteral("DELETE FROM KVO_ETIQUETAS_COLECTORA"));
             for (const QString& c : {QStringLiteral("TOR0001"), larga, QStringLiteral("TOR0002")})
                 bd->exec(QStringLiteral("INSERT INTO KVO_ETIQUETAS_COLECTORA (CLAVE, CANTIDAD) VALUES (:c, 1)"), {{"c", c}});
             et->CargaColectora();
         }},
        {"archivo de texto", [&] { et->CargaTexto(LineasTexto("TOR0001,x,y,1\n" + l + ",x,y,1\nTOR0002,x,y,1\n")); }},
        {"archivo de la colectora", [&] { et->CargaConteo(LineasTexto("TOR0001,1\n" + l + ",1\nTOR0002,1\n")); }},
        {"xml", [&] {
             QByteArray x = "<DataSetConteo>";
             for (const QByteArray& c : {QByteArray("TOR0001"), l, QByteArray("TOR0002")})
                 x += "<Conteo><Id>1</Id><Clave>" + c + "</Clave><N>x</N><Cantidad>1</Cantidad></Conteo>";
             et->CargaXml(x + "</DataSetConteo>");
         }},
        {"caja de clave", [&] {
             // Adding by key does not empty the list as the file sources do, so it is done here
             // for the same starting point.
             et->Limpia();
             for (const QString& c : {QStringLiteral("TOR0001"), larga, QStringLiteral("TOR0002")}) {
                 // Articulo answers 0 for a key it does not find, and for one that is too long as
                 // well, without an exception. The id it returns is passed on, so AgregaArt need
                 // not search again.
                 const int id = et->Articulo(c);
                 if (id != 0) et->AgregaArt(c, id, 1);
                 else avisos << MsgNoEncontrado;
             }
         }},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        avisos.clear();
        k.carga();
        EXPECT_EQ(claves(), (QStringList{"TOR0001x1", "TOR0002x1"}));
        // Exactly one notice, for the long key in the middle. TOR0002 comes after it in every
        // source, so its row shows that the load went on.
        EXPECT_EQ(avisos, QStringList{MsgNoEncontrado});
    }
    // a workbook name over the name's 100 characters: looked up by its key, the rows after it read
    et->Limpia();
    const sheet::Hoja h = hojaDe(dir.file(QStringLiteral("nombres.xlsx")),
                                 {{QStringLiteral("TOR0001"), QString(101, QLatin1Char('N')), 1.0},
                                  {larga, QStringLiteral("Nada"), 1.0},
                                  {QStringLiteral("TOR0002"), QString(), 1.0}});
    ColumnasExcel col;
    // The columns are given in the order hojaDe writes them, and the data starts in row 1 because
    // these workbooks have no heading.
    col.clave = 1, col.nombre = 2, col.unidades = 3, col.primeraFila = 1;
    const ResultadoExcel r = et->ImportaExcel(h, col);
    EXPECT_EQ(claves(), (QStringList{"TOR0001x1", "TOR0002x1"}));
    // Just the row with the long key counts as not found. The one with the name of 101 characters
    // was rescued by its key, TOR0001.
    EXPECT_EQ(r.noEncontrados, 1);
}
