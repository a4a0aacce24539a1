// The collectors' article file and the launch of the collector utility, on a copy of the ERP
// double's company FERREALAMO: the bytes of ART.TXT, the log, the price procedure's arguments,
// settings that stop both actions, a failing query, and a fake utility that records its call.

#include "support/app_prueba.h"
#include "support/main_prueba.h"
#include "support/sql_prueba.h"
#include "support/testenv.h"
#include "base/registro_prueba.h"

#include "articles/col_archivo.h"
#include "articles/col_articulos.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/formatos.h"
#include "base/inifile.h"
#include "base/registro.h"
#include "comun/mensajes.h"
#include "shell/tfmain.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>
#include <limits>

using namespace testenv;

namespace {

QByteArray lee(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// The folder must exist already, since opening a file does not create it. The execute permission
// is added after closing, once the script is complete on disk.
void escribe(const QString& ruta, const QByteArray& datos, bool ejecutable = false) {
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(datos);
    f.close();
    if (ejecutable) f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// The raw amounts count ten-thousandths, so 125000 is 12.5 and 1 is 0.0001. The text keeps at most
// 15 significant digits and drops trailing zeros.
TEST(FormatoPrecio, GeneralNumberFormat) {
    struct Caso {
        qint64 raw;
        const char* texto;
    };
    // The long values sit around the digit limit: 123456789012.3450 needs just 15 digits and stays
    // exact, while 999999999999.9999 needs 16 and carries all the way up to 1000000000000.
    const Caso casos[] = {
        {125000, "12.5"},
        {100000, "10"},
        {0, "0"},
        {-10000, "0"}, // a negative price is written as 0
        {-1, "0"},
        {1, "0.0001"},
        {12345678901, "1234567.8901"},
        {1234567890123456, "123456789012.346"}, // 16 significant digits: rounded to 15
        {9999999999999999, "1000000000000"},
        {1234567890123450, "123456789012.345"},
        {1000000000, "100000"},
        {1050, "0.105"},
        {std::numeric_limits<qint64>::max(), "922337203685478"}, // the largest amount rounds up safely
    };
    for (const Caso& c : casos)
        EXPECT_EQ(FormatoPrecioArchivo(Currency::fromRaw(c.raw)), QLatin1String(c.texto)) << c.raw;
}

// A comma separates the fields and CR LF ends a line, so a name holding either would break the
// record; those characters are dropped, not replaced. Accented letters take one byte each, ñ being
// 0xF1, and a character without such a byte becomes "?".
TEST(LineaArticulo, NameCleanedAndEncoded) {
    struct Caso {
        QString clave, nombre;
        qint64 raw;
        QByteArray linea;
    };
    const Caso casos[] = {
        {QStringLiteral("T1"), QStringLiteral("Pija,cabeza, plana"), 125000, "T1,Pijacabeza plana,12.5\r\n"},
        {QStringLiteral("C2"), QStringLiteral("Cable\r\nrojo\n"), 100000, "C2,Cablerojo,10\r\n"},
        {QStringLiteral("P3"), QStringLiteral("Pañuelo ÁÉ"), 5, "P3,Pa\xf1uelo \xc1\xc9,0.0005\r\n"},
        {QStringLiteral("Q4"), QStringLiteral("Tubo ≤ 2"), 0, "Q4,Tubo ? 2,0\r\n"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(colectora::lineaArticulo(c.clave, c.nombre, Currency::fromRaw(c.raw)), c.linea)
            << c.nombre.toStdString();
}

// A company of its own with only the articles a test adds having keys, the program's own tables,
// and the machine-wide folder in a folder of the test's own.
class ColectoraTest : public ::testing::Test {
protected:
    // The order matters: the data folder is put in the environment before CheckConfig runs, and
    // the settings store is built on a connection that is already open. The SQL helper has a
    // connection of its own to the same database file.
    void SetUp() override {
        appPrueba();
        qputenv(VariableDatosPrograma, datos.path().toLocal8Bit());
        ASSERT_TRUE(CheckConfig());
        base.conecta(c);
        registro = std::make_unique<AlmacenRegistro>(c);
        sql = std::make_unique<Sql>(base.ruta());
        // With the company's own keys gone, the tests can compare the whole file byte by byte.
        sql->exec(QStringLiteral("delete from claves_articulos"));
        // Messages are recorded and answered with OK, so none of them waits for a user.
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m;
            return mb::IdOk;
        });
    }
    void TearDown() override {
        // The handler holds this fixture's pointer, so it is taken away before the fixture goes.
        setManejadorMensajes({});
        sql.reset();
        // The settings store uses the connection and is released before that connection is closed.
        registro.reset();
        c.cerrar();
    }

    // A new article with its keys and, when given, its price in list 12, answering its id.
    int articulo(const QString& nombre, const QStringList& claves, std::optional<QString> precio = {}) {
        // The row is inserted with -1 as its id and the id really used is read back through
        // RETURNING, so callers must work with the returned value.
        const int id = int(sql->exec(QStringLiteral("insert into articulos (articulo_id, nombre, estatus) "
                                                    "values (-1, :n, 'A') returning articulo_id"),
                                     {{"n", nombre}}));
        // An empty text in the list makes a key row with a blank key, which is not the same as an
        // article without key rows; the tests use both.
        for (const QString& k : claves)
            sql->exec(QStringLiteral("insert into claves_articulos (clave_articulo_id, clave_articulo, "
                                     "articulo_id, rol_clave_art_id) values (-1, :c, :a, 401)"),
                      {{"c", k}, {"a", qint64(id)}});
        // Without a price no row is written at all, which differs from a price of zero. Going
        // through Decimal keeps all the digits of a text such as 1234567.89015.
        if (precio)
            sql->exec(QStringLiteral("insert into precios_articulos (precio_articulo_id, articulo_id, "
                                     "precio_empresa_id, moneda_id, precio) values (-1, :a, 12, 1, :p)"),
                      {{"a", qint64(id)}, {"p", *fb::Decimal::fromString(*precio)}});
        return id;
    }

    // The article file lies in the Ostrevia folder under the data folder given to the program in
    // SetUp.
    QString art() const { return datos.path() + QStringLiteral("/Ostrevia/ART.TXT"); }

    // Declared first and so destroyed last: the folder outlives the database objects declared
    // after it.
    testenv::TempDir datos;
    registro_prueba::BaseRegistro base;
    Conexiones c;
    std::unique_ptr<AlmacenRegistro> registro;
    std::unique_ptr<Sql> sql;
    QList<MensajeMostrado> mensajes;
};

// The articles cover what a line depends on: several keys, a negative price, no price, a blank key
// and no key row at all.
TEST_F(ColectoraTest, FileHoldsOneLinePerDistinctKeyInKeyOrder) {
    articulo(QStringLiteral("Pija,cabeza plana"), {QStringLiteral("PIJA-1"), QStringLiteral("PIJA-2"),
                                                   QStringLiteral("7501")},
             QStringLiteral("12.5"));
    articulo(QStringLiteral("Lija negativa"), {QStringLiteral("LIJA")}, QStringLiteral("-3.25"));
    articulo(QStringLiteral("Martillo"), {QStringLiteral("MART")}, QStringLiteral("10"));
    articulo(QStringLiteral("Cable\r\nrojo"), {QStringLiteral("CABLE")}, QStringLiteral("0.12345"));
    articulo(QStringLiteral("Pañuelo de algodón"), {QStringLiteral("PAN")}, QStringLiteral("1234567.89015"));
    articulo(QStringLiteral("Sin precio"), {QStringLiteral("SP")});
    articulo(QStringLiteral("Sin clave"), {QString()}, QStringLiteral("1"));
    articulo(QStringLiteral("Sin claves"), {}, QStringLiteral("1"));
    // The changed status must make no difference: this article still has its line in the file.
    sql->exec(QStringLiteral("update articulos set estatus = 'B' where nombre = 'Martillo'"));

    QStringList log;
    const colectora::Resultado r =
        colectora::GeneraArchivo(c, 12, art(), [&log](const QString& t) { log << t; });
    // Eight lines: three keys of the first article and one each for LIJA, MART, CABLE, PAN and SP.
    // The blank key counts as the one omitted, and the article without key rows is neither written
    // nor counted.
    EXPECT_EQ(r.lineas, 8);
    EXPECT_EQ(r.omitidos, 1);
    // ties of the fifth decimal go to the even fourth: 0.12345 -> 0.1234, 1234567.89015 -> .8902
    EXPECT_EQ(lee(art()), QByteArray("7501,Pijacabeza plana,12.5\r\n"
                                     "CABLE,Cablerojo,0.1234\r\n"
                                     "LIJA,Lija negativa,0\r\n"
                                     "MART,Martillo,10\r\n"
                                     "PAN,Pa\xf1uelo de algod\xf3n,1234567.8902\r\n"
                                     "PIJA-1,Pijacabeza plana,12.5\r\n"
                                     "PIJA-2,Pijacabeza plana,12.5\r\n"
                                     "SP,Sin precio,0\r\n"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("Inicia"), QString(), QStringLiteral("Creando el archivo"),
                                QStringLiteral("  Total 8 artículos"), QString(),
                                QStringLiteral("Se omitieron 1 porque no tienen clave")}));
}

// The row count runs past two marks of 500 and stops short of a third, with one repeated key and
// one blank key added on top.
TEST_F(ColectoraTest, LogCountsEvery500KeyedRowsAndTheSameKeyGivesOneLine) {
    // two articles may share a key text once the ERP's unique index is gone
    sql->ddl(QStringLiteral("drop index claves_articulos_clave"));
    // One block adds 1199 articles with the keys K00000 to K01198, zero-padded to five digits so
    // that their text order is also their number order.
    sql->ddl(QStringLiteral(
        "execute block as declare i integer = 0; declare a integer; begin "
        "while (i < 1199) do begin "
        "  insert into articulos (articulo_id, nombre) values (-1, 'Art ' || :i) returning articulo_id into :a; "
        "  insert into claves_articulos (clave_articulo_id, clave_articulo, articulo_id, rol_clave_art_id) "
        "  values (-1, 'K' || lpad(:i, 5, '0'), :a, 401); "
        "  i = i + 1; end end"));
    articulo(QStringLiteral("Otro con K00007"), {QStringLiteral("K00007")});
    articulo(QStringLiteral("Vacía"), {QString()});

    QStringList log;
    const colectora::Resultado r =
        colectora::GeneraArchivo(c, 12, art(), [&log](const QString& t) { log << t; });
    // There are 1200 key rows with text, but K00007 is on two of them and gives a single line, so
    // 1199 remain. The blank one appears just in the omitted count.
    EXPECT_EQ(r.lineas, 1199);
    EXPECT_EQ(log, (QStringList{QStringLiteral("Inicia"), QString(), QStringLiteral("Creando el archivo"),
                                QStringLiteral("  500"), QStringLiteral("  1000"),
                                QStringLiteral("  Total 1199 artículos"), QString(),
                                QStringLiteral("Se omitieron 1 porque no tienen clave")}));
    const QList<QByteArray> lineas = lee(art()).split('\n');
    EXPECT_EQ(lineas.size(), 1200); // 1199 lines and the empty rest after the last line feed
    // counted at a line's start: the other article's name ends in the key too
    EXPECT_EQ(lee(art()).count("\nK00007,"), 1);
}

// The price procedure is replaced by one that stores its arguments and returns a fixed price, so
// the test sees exactly what the query passes to it.
TEST_F(ColectoraTest, PriceProcedureReceivesTheArguments) {
    // a procedure of the same signature that records every call
    sql->ddl(QStringLiteral("create table llamadas (articulo integer, moneda_local char(1), cliente integer, "
                            "lista integer, moneda integer, unidades numeric(18,5), dscto numeric(9,6))"));
    sql->ddl(QStringLiteral(
        "create or alter procedure precios_art (v_articulo_id integer, v_moneda_local char(1), "
        "v_cliente_id integer, v_precio_empresa_id integer, v_moneda_id integer, v_unidades numeric(18,5), "
        "v_dscto numeric(9,6)) returns (precio1 numeric(18,6), precio_con_impto numeric(18,6), "
        "moneda_id integer, precio_empresa_id integer) as begin "
        "insert into llamadas values (:v_articulo_id, :v_moneda_local, :v_cliente_id, :v_precio_empresa_id, "
        ":v_moneda_id, :v_unidades, :v_dscto); precio1 = 7.25; suspend; end"));
    const int a = articulo(QStringLiteral("Uno"), {QStringLiteral("U1")});
    // List 13 is used here, not the 12 of the other tests, to show that the procedure receives the
    // caller's list.
    colectora::GeneraArchivo(c, 13, art());
    EXPECT_EQ(lee(art()), QByteArray("U1,Uno,7.25\r\n"));
    // the calls sit in the read transaction the query ran in
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setSql(QStringLiteral("select articulo, moneda_local, cliente, lista, moneda, unidades, dscto from llamadas"));
    q.exec();
    ASSERT_TRUE(q.next());
    QStringList v;
    for (int i = 0; i < 7; ++i)
        v << q.field(i).asString();
    // The columns are joined in table order: the article's id, then the fixed arguments with the
    // caller's list 13 among them. The zeros show five and six decimals because the columns have
    // those scales.
    EXPECT_EQ(v.join(QLatin1Char('|')),
              QString::number(a) + QStringLiteral("|S|12345|13|0|0.00000|0.000000"));
    // One article with one key means one call, so there must be no second row.
    EXPECT_FALSE(q.next());
}

// The failure comes from a row and not from preparing the query: A1 gets a price, while the
// article of Z9, later in key order, divides by zero.
TEST_F(ColectoraTest, FailingQueryLeavesTheEarlierFile) {
    articulo(QStringLiteral("Uno"), {QStringLiteral("A1")}, QStringLiteral("1"));
    // The id is kept because the procedure below fails for this article alone.
    const int malo = articulo(QStringLiteral("Malo"), {QStringLiteral("Z9")}, QStringLiteral("1"));
    escribe(art(), "ANTERIOR,Archivo anterior,1\r\n");
    sql->ddl(QStringLiteral(
                 "create or alter procedure precios_art (v_articulo_id integer, v_moneda_local char(1), "
                 "v_cliente_id integer, v_precio_empresa_id integer, v_moneda_id integer, "
                 "v_unidades numeric(18,5), v_dscto numeric(9,6)) returns (precio1 numeric(18,6), "
                 "precio_con_impto numeric(18,6), moneda_id integer, precio_empresa_id integer) as begin "
                 "precio1 = 1; if (v_articulo_id = %1) then precio1 = 1 / 0; suspend; end")
                 .arg(malo));
    // The error must reach the caller instead of ending in a short file.
    EXPECT_THROW(colectora::GeneraArchivo(c, 12, art()), fb::Error);
    EXPECT_EQ(lee(art()), QByteArray("ANTERIOR,Archivo anterior,1\r\n"));
    // The folder is listed as well, so a half-written or temporary file left beside ART.TXT would
    // fail the test.
    EXPECT_EQ(QDir(datos.path() + QStringLiteral("/Ostrevia")).entryList(QDir::Files),
              QStringList{QStringLiteral("ART.TXT")});
}

// The window, built on the test's connection, with a fake collector utility that writes its
// arguments and working folder beside itself.
class VentanaColectoraTest : public ColectoraTest {
protected:
    // An assertion that fails in the base SetUp returns from that function alone, so the failure
    // is checked before a window is built on a connection that may not be open.
    void SetUp() override {
        ColectoraTest::SetUp();
        if (HasFatalFailure()) return;
        utilidad = herramientas.path() + QStringLiteral("/ptcomm/PtComm.exe");
        ASSERT_TRUE(QDir().mkpath(herramientas.path() + QStringLiteral("/ptcomm")));
        // The script writes its call to a temporary name and renames it when done, so the test
        // that waits for llamada.txt cannot read half a call.
        escribe(utilidad,
                "#!/bin/sh\n"
                "d=$(dirname \"$0\")\n"
                "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"$d/llamada.tmp\"\n"
                "mv \"$d/llamada.tmp\" \"$d/llamada.txt\"\n",
                true);
        w = std::make_unique<Tfcol_articulos>(c, *registro);
        // The window launches the program at this path, which the test points at the script.
        w->rutaUtilidad = utilidad;
        // The value 7 carries the bits of both generating and sending; the test of the gates goes
        // through the smaller values.
        w->Acceso = 7;
    }
    void TearDown() override {
        // The window was given the connection and the settings store by the fixture, so it is
        // destroyed before the base class closes them.
        w.reset();
        ColectoraTest::TearDown();
    }
    void guarda(const ajustes::Ajuste& a, const QString& v) { ajustes::Guarda(*registro, a, v); }

    // The utility's recorded call: its working folder, then one argument a line.
    QStringList llamada() {
        const QString f = herramientas.path() + QStringLiteral("/ptcomm/llamada.txt");
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(f) && t.elapsed() < 20000)
            QThread::msleep(20);
        const QString texto = QString::fromLocal8Bit(lee(f));
        QFile::remove(f);
        return texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    testenv::TempDir herramientas;
    QString utilidad;
    std::unique_ptr<Tfcol_articulos> w;
};

// The address is looked for in three places: the stored setting first, then the ini file, then
// "A". The first case has both set and the setting wins with B7, the second has the ini's C alone,
// and the third has neither.
TEST_F(VentanaColectoraTest, UtilityStartsWithTheBatchOfTheModelAndTheAddress) {
    struct Caso {
        QString modelo, direccionRegistro, direccionIni, direccion, batch;
    };
    const Caso casos[] = {
        {QStringLiteral("HT-630"), QStringLiteral("B7"), QStringLiteral("C"), QStringLiteral("B7"),
         QStringLiteral("batch_ht.txt")},
        {QStringLiteral("PT-630"), QString(), QStringLiteral("C"), QStringLiteral("C"),
         QStringLiteral("batch_pt.txt")},
        {QStringLiteral("HT-630"), QString(), QString(), QStringLiteral("A"), QStringLiteral("batch_ht.txt")},
    };
    guarda(ajustes::com, QStringLiteral("3"));
    guarda(ajustes::PrecioArticulosUnitech, QStringLiteral("12"));
    const QString ini = datos.path() + QStringLiteral("/Ostrevia/etiquetas.ini");
    for (const Caso& k : casos) {
        guarda(ajustes::pt_address, k.direccionRegistro);
        // Removing the ini file keeps the address of the previous case from reaching this one.
        QFile::remove(ini);
        if (!k.direccionIni.isEmpty())
            ArchivoIni(ini).WriteString(QStringLiteral("Inventarios"), QStringLiteral("pt_address"), k.direccionIni);
        (k.modelo == QLatin1String("HT-630") ? w->aHT : w->aPT)->trigger();
        // The first recorded line is the working folder, which must be the utility's own. The
        // order of the arguments is checked too, and the batch file is named by its full path in
        // the data folder.
        EXPECT_EQ(llamada(), (QStringList{herramientas.path() + QStringLiteral("/ptcomm"), QStringLiteral("/exit"),
                                          QStringLiteral("/comport:3"), QStringLiteral("/ptaddr:") + k.direccion,
                                          QStringLiteral("/batch:") + datos.path() + QStringLiteral("/Ostrevia/") +
                                              k.batch}))
            << k.modelo.toStdString();
    }
    EXPECT_TRUE(mensajes.isEmpty());
    EXPECT_FALSE(QFile::exists(art())); // sending never writes the file
}

// The path names a folder that does not exist, so the process cannot start. The message must be
// there by the time Sube returns, as no events are run in between.
TEST_F(VentanaColectoraTest, FailedLaunchSaysSo) {
    guarda(ajustes::com, QStringLiteral("1"));
    guarda(ajustes::PrecioArticulosUnitech, QStringLiteral("12"));
    w->rutaUtilidad = herramientas.path() + QStringLiteral("/no-existe/PtComm.exe");
    w->Sube(QStringLiteral("PT-630"));
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_EQ(mensajes[0].texto, QStringLiteral("No fue posible actualizar los artículos en la colectora"));
    EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Error"));
    EXPECT_EQ(mensajes[0].flags, mb::IconError);
}

// Both actions read both settings: a bad port also stops the file from being generated, and a bad
// price list also stops the sending. The empty text counts as no number.
TEST_F(VentanaColectoraTest, SettingThatIsNotAWholeNumberStopsBothActions) {
    struct Caso {
        QString com, lista;
    };
    const Caso casos[] = {
        {QStringLiteral("COM3"), QStringLiteral("12")},
        {QString(), QStringLiteral("12")},
        {QStringLiteral("3"), QStringLiteral("Mayoreo")},
    };
    articulo(QStringLiteral("Uno"), {QStringLiteral("A1")}, QStringLiteral("1"));
    // Known contents in the file show that a stopped generation did not touch it.
    escribe(art(), "ANTERIOR\r\n");
    for (const Caso& k : casos) {
        guarda(ajustes::com, k.com);
        guarda(ajustes::PrecioArticulosUnitech, k.lista);
        mensajes.clear();
        w->bGenerarClick();
        w->Sube(QStringLiteral("HT-630"));
        // Two messages, one from each action, so neither went ahead in silence.
        EXPECT_EQ(mensajes.size(), 2) << k.com.toStdString();
        for (const MensajeMostrado& m : mensajes)
            EXPECT_TRUE(m.texto.contains(QStringLiteral("no es un número entero"))) << m.texto.toStdString();
        EXPECT_EQ(lee(art()), QByteArray("ANTERIOR\r\n"));
        // The log is still empty because the settings are checked before its first line is
        // written, and the button is left ready for another try.
        EXPECT_TRUE(w->mLog->toPlainText().isEmpty());
        EXPECT_TRUE(w->bGenerar->isEnabled());
    }
    // A utility started by mistake would write its record a moment later, so the test gives it
    // time before checking that there is none.
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(herramientas.path() + QStringLiteral("/ptcomm/llamada.txt")));
}

// Generating needs the bit of value 2 and sending the bit of value 4: 3 is 1 + 2 and enables the
// first, 5 is 1 + 4 and enables the second.
TEST_F(VentanaColectoraTest, GatesAndGenerationFromTheWindow) {
    struct Caso {
        quint32 acceso;
        bool generar, subir;
    };
    for (const Caso& k : {Caso{1, false, false}, Caso{3, true, false}, Caso{5, false, true}, Caso{7, true, true}}) {
        // The buttons are set from Acceso when the window is shown, so it is hidden first to make
        // show() count as a new showing.
        w->hide();
        w->Acceso = k.acceso;
        w->show();
        EXPECT_EQ(w->bGenerar->isEnabled(), k.generar) << k.acceso;
        EXPECT_EQ(w->bSubir->isEnabled(), k.subir) << k.acceso;
    }
    articulo(QStringLiteral("Uno"), {QStringLiteral("A1")}, QStringLiteral("2.5"));
    guarda(ajustes::com, QStringLiteral("1"));
    guarda(ajustes::PrecioArticulosUnitech, QStringLiteral("12"));
    prueba::clic(w->bGenerar);
    prueba::asienta();
    EXPECT_EQ(lee(art()), QByteArray("A1,Uno,2.5\r\n"));
    // The log ends at the total: with no article left out, the line about omitted keys is not
    // written.
    EXPECT_EQ(w->mLog->toPlainText(),
              QStringLiteral("Inicia\n\nCreando el archivo\n  Total 1 artículos"));
    EXPECT_TRUE(w->bGenerar->isEnabled());
    // The busy cursor has been taken off again; one left behind would stay over the whole program.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(mensajes.isEmpty());
}

// The same generation through the main window and the company's real keys, with no fixture: the
// test sets up its own folders, message handler and copy of the database.
TEST(ModuloColectora, OpensFromTheRibbonAndGeneratesTheFile) {
    testenv::TempDir config, datos;
    main_prueba::preparaEntorno(config, QStringLiteral("ColectoraPrueba"));
    qputenv(VariableDatosPrograma, datos.path().toLocal8Bit());
    QList<MensajeMostrado> mensajes;
    setManejadorMensajes([&](const MensajeMostrado& m) {
        mensajes << m;
        return mb::IdOk;
    });
    ErpCopy erp;
    std::unique_ptr<TfMain> main;
    ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, QStringLiteral("FERREALAMO")));
    // The module is registered before the ribbon's action is used, since that is what lets the
    // action open it.
    registraColectora();
    main->resize(900, 600);
    main->show();
    // The first attempt is made without a price list and must end in the message alone. The same
    // action is repeated once the settings are stored.
    main->NavegaMod(main->accion(128));
    ASSERT_EQ(mensajes.size(), 1); // no price list for the collector yet
    EXPECT_EQ(mensajes[0].texto, QStringLiteral("Seleccione una lista de precios en configuración."));
    mensajes.clear();
    ajustes::Guarda(*main->registro, ajustes::PrecioArticulosUnitech, QStringLiteral("11"));
    ajustes::Guarda(*main->registro, ajustes::com, QStringLiteral("2"));
    main->NavegaMod(main->accion(128));
    prueba::asienta();
    // The cast gives null for another kind of form, so the assertion also proves that the action
    // opened this module.
    auto* w = qobject_cast<Tfcol_articulos*>(main->CurrentForm);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Archivo de artículos"));
    ASSERT_TRUE(w->bGenerar->isEnabled());
    prueba::clic(w->bGenerar);
    prueba::asienta();
    EXPECT_TRUE(mensajes.isEmpty());
    const QByteArray archivo = lee(datos.path() + QStringLiteral("/Ostrevia/ART.TXT"));
    EXPECT_TRUE(archivo.endsWith("\r\n"));
    Sql sql(erp.empresa(QStringLiteral("FERREALAMO")));
    // The expected count is taken straight from the database: distinct keys that are not blank and
    // belong to an article, the same rule the file follows.
    const qint64 claves = sql.entero(QStringLiteral(
        "select count(distinct c.clave_articulo) from claves_articulos c join articulos a on a.articulo_id = "
        "c.articulo_id where trim(c.clave_articulo) <> ''"));
    EXPECT_EQ(archivo.count("\r\n"), claves);
    EXPECT_TRUE(w->mLog->toPlainText().contains(QStringLiteral("\n  Total %1 artículos").arg(claves)))
        << w->mLog->toPlainText().toStdString();
    // The main window goes while its database copy still exists, and the handler is removed after
    // it because it refers to the local message list.
    main.reset();
    setManejadorMensajes({});
}

// Writing the file shows each log line at once (events run meanwhile): a close of the program, or of
// the window by the module strip's close button, arriving then waits until the file is written, and
// the window is destroyed only after that, with the whole log.
TEST(ModuloColectora, ClosingWhileTheFileIsWrittenWaitsForIt) {
    // The cases differ in when the close arrives and in what is closed. An empty enLaBitacora is
    // contained in any text, so that case closes at the first event run during the writing.
    struct Caso {
        const char* cuando;
        QString enLaBitacora; // the close comes once the log shows it
        bool programa;        // the program's close, else the strip's close button
    };
    for (const Caso& k : {Caso{"the program, as the writing begins", QString(), true},
                          Caso{"the program, while the rows are written", QStringLiteral("Creando el archivo"), true},
                          Caso{"the window, while the rows are written", QStringLiteral("Creando el archivo"), false}}) {
        SCOPED_TRACE(k.cuando);
        testenv::TempDir config, datos;
        main_prueba::preparaEntorno(config, QStringLiteral("ColectoraPrueba"));
        qputenv(VariableDatosPrograma, datos.path().toLocal8Bit());
        QList<MensajeMostrado> mensajes;
        setManejadorMensajes([&](const MensajeMostrado& m) {
            mensajes << m;
            return mb::IdOk;
        });
        ErpCopy erp;
        std::unique_ptr<TfMain> main;
        ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, QStringLiteral("FERREALAMO")));
        registraColectora();
        ajustes::Guarda(*main->registro, ajustes::PrecioArticulosUnitech, QStringLiteral("11"));
        ajustes::Guarda(*main->registro, ajustes::com, QStringLiteral("2"));
        main->show();
        main->NavegaMod(main->accion(128));
        prueba::asienta();
        // A guarded pointer, which turns null when the window is destroyed; the test uses that to
        // tell whether it is gone.
        QPointer<Tfcol_articulos> w = qobject_cast<Tfcol_articulos*>(main->CurrentForm);
        ASSERT_TRUE(w);
        const QString archivo = datos.path() + QStringLiteral("/Ostrevia/ART.TXT");
        bool cerrado = false, destruidoAntes = false;
        QString bitacoraAlCerrar, bitacoraAlFinal;
        // The log is copied when the window reports its close, because afterwards there is no
        // window to read it from.
        QObject::connect(w, &TMForm::cerrada, [&] { bitacoraAlFinal = w->mLog->toPlainText(); });
        // The data folder is new in each case, so the file's existence at this moment shows that
        // the writing came before the destruction.
        QObject::connect(w, &QObject::destroyed, [&] { destruidoAntes = !QFile::exists(archivo); });
        // The closer waits by queuing itself again until the log shows the wanted text. It
        // captures by reference, itself included, which works because the locals outlive the
        // events that run it.
        std::function<void()> cierra = [&] {
            if (!w || cerrado) return;
            if (!w->mLog->toPlainText().contains(k.enLaBitacora)) {
                QMetaObject::invokeMethod(main.get(), cierra, Qt::QueuedConnection);
                return;
            }
            // Set before closing, so a further run of the closer returns at once and the close is
            // asked for a single time.
            cerrado = true;
            bitacoraAlCerrar = w->mLog->toPlainText();
            if (k.programa)
                main->close();
            else
                prueba::clic(main->bClose);
        };
        // Queued before the button is clicked, so it first runs among the events that the
        // generation lets through.
        QMetaObject::invokeMethod(main.get(), cierra, Qt::QueuedConnection);
        prueba::clic(w->bGenerar); // writes the file before it returns
        prueba::asienta(100);
        EXPECT_TRUE(cerrado);
        // Without "Total" in the log at that moment, the close is known to have come before the
        // writing ended; otherwise the case would prove nothing about waiting.
        EXPECT_FALSE(bitacoraAlCerrar.contains(QStringLiteral("Total"))) << bitacoraAlCerrar.toStdString();
        EXPECT_FALSE(destruidoAntes);
        EXPECT_TRUE(w.isNull());
        // Closing the program hides the main window, while the strip's button takes away the
        // module and leaves the main window open.
        EXPECT_EQ(main->isVisible(), !k.programa);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // Override cursors are stacked across the application, so after a failed check those left
        // are removed to keep them out of the next case.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        Sql sql(erp.empresa(QStringLiteral("FERREALAMO")));
        const qint64 claves = sql.entero(QStringLiteral(
            "select count(distinct c.clave_articulo) from claves_articulos c join articulos a on a.articulo_id = "
            "c.articulo_id where trim(c.clave_articulo) <> ''"));
        // The close did not cut the file short: it has one line for each distinct key in the
        // database.
        EXPECT_EQ(lee(archivo).count("\r\n"), claves);
        if (!k.programa) {
            // The log copied at the close already has the total, so the window stayed alive until
            // the generation had written its last figures.
            EXPECT_TRUE(bitacoraAlFinal.contains(QStringLiteral("\n  Total %1 artículos").arg(claves)))
                << bitacoraAlFinal.toStdString();
            EXPECT_EQ(main->CurrentForm, nullptr);
            EXPECT_FALSE(main->bClose->isVisible());
        }
        EXPECT_TRUE(mensajes.isEmpty());
        // Destroyed before the next case makes its own folders, database copy and message list.
        main.reset();
        setManejadorMensajes({});
    }
}

} // namespace
