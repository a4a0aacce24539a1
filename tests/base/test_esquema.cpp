#include "support/sql_prueba.h"
#include "support/testenv.h"

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QLocale>
#include <QTime>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace testenv;

namespace {

using testenv::Params;

using testenv::Sql;

const QString Empresa = QStringLiteral("FERREALAMO");

// The log of a run in which nothing is missing, once the times are removed. The order matters:
// ObjectThatCannotBeMadeKeepsTheVersion expects these first six lines, then its lines about
// missing objects, and the last two lines again at the very end.
const QStringList LineasNormales = {
    QStringLiteral("Inicia"),
    QStringLiteral(" - Se crearon las tablas"),
    QStringLiteral(" - Se insertaron los datos"),
    QStringLiteral(" - Se crearon los índices"),
    QStringLiteral(" - Se crearon los procedimientos"),
    QStringLiteral(" - Se dieron permisos"),
    QString(),
    QStringLiteral("* Terminado *"),
};

// The text of a log line without its time; fails the test when the time is not there.
QString sinHora(const QString& linea) {
    // The blank line before the ending is logged without a time, so it passes through as it is.
    if (linea.isEmpty()) return linea;
    // The search is for a colon followed by a blank, because the time has colons of its own. In
    // "14:05: Inicia" the separator is found at 5, the time is the first five characters and the
    // text starts at 7.
    const qsizetype sep = linea.indexOf(QStringLiteral(": "));
    // An EXPECT, because the ASSERT macros return without a value and cannot stand in a function
    // that returns a QString. The test is marked as failed and the function carries on.
    EXPECT_GT(sep, 0) << linea.toStdString();
    const QString hora = linea.left(sep);
    // The time is read with the default locale's short format, so the log has to be written with
    // that same locale and format.
    EXPECT_TRUE(QLocale().toTime(hora, QLocale::ShortFormat).isValid()) << linea.toStdString();
    return linea.mid(sep + 2);
}

QStringList textos(const QStringList& lineas) {
    QStringList r;
    for (const QString& l : lineas)
        r << sinHora(l);
    return r;
}

// Gives each test its own ERP copy. Firebird shows no transaction the uncommitted work of another,
// so whatever a test sees through bd, config or meta has really been committed by the upgrade,
// which works through c.
class EsquemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        conecta(c.fbDatabase, erp.empresa(Empresa));
        conecta(c.fbConfig, erp.config());
        conecta(c.fbMetadatos, erp.metadatos());
        bd = std::make_unique<Sql>(server(erp.empresa(Empresa)));
        config = std::make_unique<Sql>(server(erp.config()));
        meta = std::make_unique<Sql>(server(erp.metadatos()));
    }
    // Connects the way the application does, through Conexiones::Conectar, and not through
    // fb::Database directly as the other test file does.
    void conecta(fb::Database& db, const QString& file) {
        db.setParams(Conexiones::parametros(file, QStringLiteral("SYSDBA"), sysdbaPassword()));
        const ResultadoConexion r = c.Conectar(db);
        // The fatal assertion leaves just this helper, but GoogleTest skips the test body after a
        // fatal failure during SetUp, so no test runs with a connection missing.
        ASSERT_TRUE(r.ok) << r.mensaje.toStdString();
    }
    // The whole upgrade, with the lines its callback received.
    ActualizaDB::Resultado actualiza(QStringList* lineas = nullptr) {
        // A new ActualizaDB for each run, so that its log holds the lines of this run alone.
        ActualizaDB a(c);
        QStringList recibidas;
        a.setLog([&recibidas](const QString& l) { recibidas << l; });
        const ActualizaDB::Resultado r = a.Ejecuta();
        // The lines given to the callback and the lines kept in bitacora() must be the same ones
        // in the same order. Tests may therefore look at either.
        EXPECT_EQ(recibidas, a.bitacora());
        if (lineas) *lineas = recibidas;
        return r;
    }
    // Reads the version row at the root of the settings. The table must exist already, so call
    // this after an upgrade.
    QString version() {
        return bd->valor(
            QStringLiteral("select valor from kvo_registro where padre_id = 0 and nombre = 'InvKvo_DB'"));
    }
    void fijaVersion(const QString& v) {
        bd->exec(
            QStringLiteral("update kvo_registro set valor = :v where padre_id = 0 and nombre = 'InvKvo_DB'"),
            {{"v", v}});
    }
    // Firebird stores unquoted names in upper case, so t has to be written in upper case to be
    // found. Views are listed in rdb$relations as well, so a view of that name also counts.
    bool existeTabla(const QString& t) {
        return bd->entero(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = :t"),
                          {{"t", t}}) > 0;
    }

    // Declared first so that it is destroyed last, after the readers and c, which hold connections
    // to its files.
    ErpCopy erp;
    Conexiones c;
    std::unique_ptr<Sql> bd, config, meta;
};

// Every object of the own schema, listed here apart from the scripts.
const struct {
    const char* tabla;
    // Names separated by exactly one blank. FreshUpgradeCreatesTheWholeSchema sorts them before
    // comparing, so their order here is free, but a double blank would yield an empty name and
    // fail the test. A literal that continues on the next line needs its closing blank for the
    // same reason.
    const char* columnas;
} Tablas[] = {
    {"KVO_REGISTRO", "REGISTRO_ID NOMBRE TIPO PADRE_ID VALOR"},
    {"KVO_PERMISOS", "MODULO USUARIO ACCESO"},
    {"KVO_MENUSISTEMA", "CLAVE TITULO DEPENDE"},
    {"KVO_MENUBOTONES", "CLAVE TAG TITULO SISTEMA"},
    {"KVO_MENUBOTONDEF", "TAG TITULO LUGAR"},
    {"KVO_INVENTARIO_FISICO",
     "KVO_IN_ID FOLIO ESTATUS ALMACEN_ID DESCRIPCION FECHA FECHA_CREACION FECHA_ENVIO VACIO U_CAPTURA "
     "F_ALTA U_ALTA F_MODIFICACION U_MODIFICACION F_CANCELA U_CANCELA DOCTO_INVFIS_ID ESCRITORIO SUCURSAL"},
    {"KVO_INVENTARIO_FISICO_DET",
     "KVO_IND_ID KVO_IN_ID ARTICULO_ID ALMACEN_ID ARTICULO_CLAVE CANTIDAD "
     "CANTIDAD_RECALCULADA F_CAPTURA U_CAPTURA FECHA FOLIO SERIE LOTE EXISTENCIA"},
    {"KVO_INVENTARIO_FISICO_COM", "KVO_INC_ID KVO_IN_ID ARTICULO_ID ALMACEN_ID ARTICULO_CLAVE CANTIDAD "
                                  "F_CAPTURA U_CAPTURA FECHA FOLIO SERIE LOTE"},
    {"KVO_CONFIG_COLECTORA", "ID PRECIO_EMPRESA_ID ROL_CLAVE_ID"},
    {"KVO_ETIQUETAS_COLECTORA", "CLAVE CANTIDAD"},
    {"KVO_TEMPORAL", "ID CANTIDAD DIFERENCIA EXISTENCIA PRECIO_UNITARIO TOTAL_PRECIO"},
    {"KVO_CANT_LETRA", "ID_DOCTO CANTIDAD_LETRA"},
    {"KVO_FOLIOS_CM", "TIPO_DOCTO FOLIO"},
    {"KVO_ETIQUETAS_TURNO", "ID"},
};

// Only the existence of these is checked through this list. OrdinaryUserWorksWithTheSchema calls
// each of them by hand, so a procedure added here needs a call there too.
const char* const Procedimientos[] = {"KVO_CALC_DISP_ARTALM", "KVO_COSTO_ART_ALM", "KVO_GET_DSCTO_ART",
                                      "KVO_LEE_DOCTOCM_DET",  "KVO_LEE_DOCTOCM",   "KVO_REVISA_FACTURA_PROV",
                                      "KVO_CMP_ART_UNO"};

// Upgrades a company that has none of the schema and compares the catalogue with the lists above,
// then the seed rows, the version and the report folders. The expected values are written out here
// on purpose: taken from the upgrade's own scripts they would agree with any mistake in them.
TEST_F(EsquemaTest, FreshUpgradeCreatesTheWholeSchema) {
    // Makes sure that the copy really starts without the schema; otherwise the checks below could
    // pass on tables that the upgrade never made.
    ASSERT_FALSE(existeTabla(QStringLiteral("KVO_REGISTRO")));
    QStringList lineas;
    const ActualizaDB::Resultado r = actualiza(&lineas);
    EXPECT_FALSE(r.rechazada);
    EXPECT_TRUE(r.completa);
    EXPECT_TRUE(r.carpetas);
    EXPECT_TRUE(r.versionEscrita);
    EXPECT_EQ(textos(lineas), LineasNormales);

    // tables and their columns, nothing more
    for (const auto& t : Tablas) {
        const QString tabla = QLatin1String(t.tabla);
        QStringList esperadas = QString::fromLatin1(t.columnas).split(QLatin1Char(' '));
        QStringList hay = bd->filas(QStringLiteral("select rdb$field_name from rdb$relation_fields "
                                                   "where rdb$relation_name = :t"),
                                    {{"t", tabla}});
        esperadas.sort();
        hay.sort();
        // Comparing the complete sorted lists catches an extra column as well as a missing one. A
        // table that was not created gives an empty list and fails here too.
        EXPECT_EQ(hay, esperadas) << t.tabla;
    }
    // the other products' tables are left out
    EXPECT_EQ(bd->entero(QStringLiteral(
                  "select count(*) from rdb$relations where rdb$relation_name in "
                  "('KVO_DOCTOS_PV', 'KVO_DOCTOS_PV_DET', 'KVO_OV_COTIZA', 'KVO_OV_COTIZA_DET')")),
              0);

    // primary keys
    const auto clave = [this](const char* tabla) {
        // Returns the key's columns in alphabetical order, joined by a blank. The sorting means
        // that the position of a column within the key is not compared: KVO_MENUBOTONDEF gives
        // "LUGAR TAG" whichever of the two comes first in the key.
        QStringList r = bd->filas(
            QStringLiteral("select s.rdb$field_name from rdb$relation_constraints c "
                           "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
                           "where c.rdb$relation_name = :t and c.rdb$constraint_type = 'PRIMARY KEY'"),
            {{"t", QLatin1String(tabla)}});
        r.sort();
        return r.join(QLatin1Char(' '));
    };
    EXPECT_EQ(clave("KVO_REGISTRO"), QStringLiteral("REGISTRO_ID"));
    EXPECT_EQ(clave("KVO_PERMISOS"), QStringLiteral("MODULO USUARIO"));
    EXPECT_EQ(clave("KVO_MENUSISTEMA"), QStringLiteral("CLAVE"));
    EXPECT_EQ(clave("KVO_MENUBOTONES"), QStringLiteral("CLAVE TAG"));
    EXPECT_EQ(clave("KVO_MENUBOTONDEF"), QStringLiteral("LUGAR TAG"));
    EXPECT_EQ(clave("KVO_INVENTARIO_FISICO"), QStringLiteral("KVO_IN_ID"));
    EXPECT_EQ(clave("KVO_INVENTARIO_FISICO_DET"), QStringLiteral("KVO_IND_ID"));
    EXPECT_EQ(clave("KVO_INVENTARIO_FISICO_COM"), QStringLiteral("KVO_INC_ID"));
    EXPECT_EQ(clave("KVO_CONFIG_COLECTORA"), QStringLiteral("ID"));
    EXPECT_EQ(clave("KVO_FOLIOS_CM"), QStringLiteral("FOLIO TIPO_DOCTO"));
    EXPECT_EQ(clave("KVO_ETIQUETAS_TURNO"), QStringLiteral("ID"));
    // These tables are meant to have no primary key. The query then finds no rows and the join
    // gives an empty string, which Qt treats as equal to a null QString.
    for (const char* sinClave : {"KVO_ETIQUETAS_COLECTORA", "KVO_TEMPORAL", "KVO_CANT_LETRA"})
        EXPECT_EQ(clave(sinClave), QString()) << sinClave;

    // the added constraints and the settings' unique index
    EXPECT_EQ(bd->valor(QStringLiteral("select s.rdb$field_name from rdb$relation_constraints c "
                                       "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
                                       "where c.rdb$relation_name = 'KVO_INVENTARIO_FISICO' "
                                       "and c.rdb$constraint_type = 'UNIQUE'")),
              QStringLiteral("FOLIO"));
    // Follows the foreign key from end to end: the index segment gives the column on the detail
    // side, and rdb$ref_constraints leads to the referenced key, whose relation is the header
    // table. The two are joined as "column>table".
    EXPECT_EQ(bd->valor(QStringLiteral(
                  "select trim(s.rdb$field_name) || '>' || trim(p.rdb$relation_name) from "
                  "rdb$relation_constraints c "
                  "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
                  "join rdb$ref_constraints r on r.rdb$constraint_name = c.rdb$constraint_name "
                  "join rdb$relation_constraints p on p.rdb$constraint_name = r.rdb$const_name_uq "
                  "where c.rdb$constraint_name = 'FK_KVO_INVENTARIO_FISICO_DET_1'")),
              QStringLiteral("KVO_IN_ID>KVO_INVENTARIO_FISICO"));
    // Ordered by position, so here the order of the columns does count: PADRE_ID first, then
    // NOMBRE. The unique flag is what stops two settings in one folder from sharing a name.
    EXPECT_EQ(bd->filas(QStringLiteral("select i.rdb$unique_flag, s.rdb$field_name from rdb$indices i "
                                       "join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name "
                                       "where i.rdb$index_name = 'KVO_REGISTRO_K1' and i.rdb$relation_name = "
                                       "'KVO_REGISTRO' order by s.rdb$field_position")),
              (QStringList{QStringLiteral("1|PADRE_ID"), QStringLiteral("1|NOMBRE")}));

    // types that were changed after the first release, and the host table's new column
    const auto tipo = [this](const char* tabla, const char* columna) {
        // Packs a column's type into "type:precision:scale:domain". The scale is the negated
        // number of decimals, so 16:18:-5:UNIDADES is a number of 18 digits with 5 decimals,
        // declared through the domain UNIDADES. A column declared without a domain gets one with a
        // generated name, which is why some checks below compare just the beginning.
        return bd->valor(
            QStringLiteral("select f.rdb$field_type || ':' || coalesce(f.rdb$field_precision, 0) || ':' "
                           "|| f.rdb$field_scale || ':' || trim(rf.rdb$field_source) "
                           "from rdb$relation_fields rf join rdb$fields f "
                           "on f.rdb$field_name = rf.rdb$field_source "
                           "where rf.rdb$relation_name = :t and rf.rdb$field_name = :c"),
            {{"t", QLatin1String(tabla)}, {"c", QLatin1String(columna)}});
    };
    EXPECT_EQ(tipo("KVO_INVENTARIO_FISICO_DET", "CANTIDAD"), QStringLiteral("16:18:-5:UNIDADES"));
    EXPECT_TRUE(tipo("KVO_ETIQUETAS_COLECTORA", "CANTIDAD").startsWith(QStringLiteral("16:15:-2:")));
    EXPECT_TRUE(tipo("KVO_TEMPORAL", "PRECIO_UNITARIO").startsWith(QStringLiteral("10:")));
    // Takes what follows the third colon, that is the domain alone, whatever the underlying type
    // is.
    EXPECT_EQ(tipo("LIBRES_ARTICULOS", "CAPTURA_NOTAS").section(QLatin1Char(':'), 3),
              QStringLiteral("SI_NO_N"));
    const qint64 nuevo =
        bd->entero(QStringLiteral("insert into articulos (articulo_id, nombre) values (-1, 'Nuevo') "
                                  "returning articulo_id"));
    // The new column is left out of the insert, so the N read back below can only come from its
    // default.
    bd->exec(QStringLiteral("insert into libres_articulos (articulo_id) values (:a)"), {{"a", nuevo}});
    EXPECT_EQ(bd->valor(QStringLiteral("select captura_notas from libres_articulos where articulo_id = :a"),
                        {{"a", nuevo}}),
              QStringLiteral("N"));

    // sequences, triggers (active, before insert, position 0) and procedures
    for (const char* s : {"GEN_KVO_REGISTRO", "KVO_IN_ID", "KVO_IND_ID", "KVO_INC_ID"})
        EXPECT_EQ(
            bd->entero(QStringLiteral("select count(*) from rdb$generators where rdb$generator_name = :n"),
                       {{"n", QLatin1String(s)}}),
            1)
            << s;
    // Pairs each trigger with its table. The query answers "table:type:position:inactive", and the
    // coalesce is there because a null in the inactive flag means that the trigger is active.
    for (const auto& [trig, tabla] :
         {std::pair{"TR_KVO_REGISTRO", "KVO_REGISTRO"}, std::pair{"KVO_INV_ID", "KVO_INVENTARIO_FISICO"},
          std::pair{"KVO_INVD_ID", "KVO_INVENTARIO_FISICO_DET"},
          std::pair{"KVO_INVC_ID", "KVO_INVENTARIO_FISICO_COM"}})
        EXPECT_EQ(
            bd->valor(QStringLiteral("select trim(rdb$relation_name) || ':' || rdb$trigger_type || ':' || "
                                     "rdb$trigger_sequence || ':' || coalesce(rdb$trigger_inactive, 0) "
                                     "from rdb$triggers where rdb$trigger_name = :n"),
                      {{"n", QLatin1String(trig)}}),
            QLatin1String(tabla) + QStringLiteral(":1:0:0"))
            << trig;
    for (const char* p : Procedimientos)
        EXPECT_EQ(
            bd->entero(QStringLiteral("select count(*) from rdb$procedures where rdb$procedure_name = :n"),
                       {{"n", QLatin1String(p)}}),
            1)
            << p;

    // seed rows, stored in the ERP's code page
    EXPECT_EQ(bd->filas(QStringLiteral("select clave, titulo, depende from kvo_menusistema order by clave")),
              (QStringList{QStringLiteral("2|Sistema|0"), QStringLiteral("8|Operación|0"),
                           QStringLiteral("17|Etiquetas|0"), QStringLiteral("18|Reportes|0")}));
    EXPECT_EQ(bd->filas(QStringLiteral(
                  "select clave, tag, titulo, sistema from kvo_menubotones order by clave, tag")),
              (QStringList{QStringLiteral("2|2|Permisos del sistema|INV"),
                           QStringLiteral("2|10|Configuración del sistema|INV"),
                           QStringLiteral("8|128|Subir a colectora|INV"), QStringLiteral("8|129|Compras|INV"),
                           QStringLiteral("8|131|Movimientos|INV"), QStringLiteral("8|132|Inventarios|INV"),
                           QStringLiteral("17|90|Imprimir etiquetas|INV"),
                           QStringLiteral("18|133|Reporte Diferencias|INV")}));
    // For each tag the number of rows equals the highest place. As LUGAR and TAG form the primary
    // key, places counted from 1 cannot then have a gap: tag 129 has 22 buttons in places 1 to 22.
    // A button added to the seed data changes both figures here and the total below.
    EXPECT_EQ(
        bd->filas(QStringLiteral("select tag, count(*), max(lugar) from kvo_menubotondef group by tag")),
        (QStringList{QStringLiteral("2|2|2"), QStringLiteral("10|2|2"), QStringLiteral("90|5|5"),
                     QStringLiteral("128|3|3"), QStringLiteral("129|22|22"), QStringLiteral("131|8|8"),
                     QStringLiteral("132|10|10"), QStringLiteral("133|3|3")}));
    // The sum of the counts above: 2 + 2 + 5 + 3 + 22 + 8 + 10 + 3. OrdinaryUserWorksWithTheSchema
    // expects the same total.
    EXPECT_EQ(bd->entero(QStringLiteral("select count(*) from kvo_menubotondef")), 55);
    EXPECT_EQ(bd->valor(QStringLiteral("select titulo from kvo_menubotondef where tag = 132 and lugar = 7")),
              QStringLiteral("Consultar artículos"));
    EXPECT_EQ(bd->valor(QStringLiteral("select titulo from kvo_menubotondef where tag = 90 and lugar = 3")),
              QStringLiteral("Exportar a hoja de cálculo"));
    EXPECT_EQ(bd->valor(QStringLiteral("select titulo from kvo_menubotondef where tag = 129 and lugar = 15")),
              QStringLiteral("Cancelar recepción"));
    // "Operación" has nine letters. One byte for each shows a single-byte code page; in UTF-8 the
    // accented letter would take two and the length would be 10.
    EXPECT_EQ(bd->entero(QStringLiteral("select octet_length(titulo) from kvo_menusistema where clave = 8")),
              9);

    // the version, alone at the root
    EXPECT_EQ(bd->filas(QStringLiteral("select nombre, tipo, valor from kvo_registro where padre_id = 0")),
              QStringList{QStringLiteral("InvKvo_DB|V|000015")});

    // report folders: Ostrevia / Inventarios / Formas
    const QString ostrevia = config->valor(
        QStringLiteral("select folder_id from rb_folder where name = 'Ostrevia' and parent_id = 0"));
    // Each folder is looked for under the id found in the step before, because the ids are not
    // fixed. The ids come back as text and are bound as numbers.
    const QString inventarios = config->valor(
        QStringLiteral("select folder_id from rb_folder where name = 'Inventarios' and parent_id = :p"),
        {{"p", ostrevia.toLongLong()}});
    EXPECT_EQ(config->entero(
                  QStringLiteral("select count(*) from rb_folder where name = 'Formas' and parent_id = :p"),
                  {{"p", inventarios.toLongLong()}}),
              1);
}

TEST_F(EsquemaTest, SecondRunChangesNothingButRestoresTitles) {
    ASSERT_TRUE(actualiza().versionEscrita);

    // A snapshot of the schema as a list of texts: columns with type and scale, constraints,
    // indexes, triggers and grants, the last both on KVO_ objects and to them. Each query is
    // ordered, so two snapshots can be compared directly. STARTING takes the underscore literally,
    // where LIKE would treat it as a wildcard.
    const auto metadatos = [this] {
        return bd->filas(QStringLiteral(
                   "select trim(rf.rdb$relation_name) || '.' || trim(rf.rdb$field_name) || ':' || "
                   "f.rdb$field_type "
                   "|| ':' || f.rdb$field_scale from rdb$relation_fields rf join rdb$fields f on "
                   "f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name starting 'KVO_' "
                   "order by 1")) +
               bd->filas(QStringLiteral("select rdb$constraint_name from rdb$relation_constraints "
                                        "where rdb$relation_name starting 'KVO_' order by 1")) +
               bd->filas(QStringLiteral("select rdb$index_name from rdb$indices "
                                        "where rdb$relation_name starting 'KVO_' order by 1")) +
               bd->filas(QStringLiteral(
                   "select rdb$trigger_name from rdb$triggers "
                   "where rdb$trigger_name starting 'KVO_' or rdb$trigger_name starting 'TR_KVO' "
                   "order by 1")) +
               bd->filas(QStringLiteral("select rdb$user || ':' || rdb$privilege || ':' || rdb$relation_name "
                                        "from rdb$user_privileges where rdb$relation_name starting 'KVO_' "
                                        "or rdb$user starting 'KVO_' order by 1"));
    };
    // A snapshot of the rows that the upgrade maintains, with the report folders of the
    // configuration database. kvo_permisos and the sequences are left out because this test
    // changes them itself and checks them apart.
    const auto datos = [this] {
        return bd->filas(QStringLiteral("select * from kvo_menusistema order by clave")) +
               bd->filas(QStringLiteral("select * from kvo_menubotones order by clave, tag")) +
               bd->filas(QStringLiteral("select * from kvo_menubotondef order by tag, lugar")) +
               bd->filas(QStringLiteral("select * from kvo_registro order by registro_id")) +
               config->filas(QStringLiteral("select * from rb_folder order by folder_id"));
    };
    // Both snapshots must come before the edits below, since they hold the state that the second
    // run has to lead back to.
    const QStringList antesMeta = metadatos();
    const QStringList antesDatos = datos();

    // what users did in between stays; a changed title comes back
    bd->exec(QStringLiteral("update kvo_menubotones set titulo = 'Otro' where clave = 8 and tag = 132"));
    bd->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (132, 'ANA', 5)"));
    // A value that stands for keys already handed out. If the second run recreated or reset the
    // sequence, new counts would receive keys that exist.
    bd->exec(QStringLiteral("alter sequence kvo_in_id restart with 41"));

    QStringList lineas;
    const ActualizaDB::Resultado r = actualiza(&lineas);
    EXPECT_TRUE(r.completa);
    EXPECT_TRUE(r.versionEscrita);
    EXPECT_EQ(textos(lineas), LineasNormales);

    EXPECT_EQ(metadatos(), antesMeta);
    // The first snapshot has the original title, so equality also proves that the edited one was
    // put back. It shows too that the seed rows were updated in place and not doubled.
    EXPECT_EQ(datos(), antesDatos);
    EXPECT_EQ(bd->valor(QStringLiteral("select titulo from kvo_menubotones where clave = 8 and tag = 132")),
              QStringLiteral("Inventarios"));
    EXPECT_EQ(
        bd->valor(QStringLiteral("select acceso from kvo_permisos where modulo = 132 and usuario = 'ANA'")),
        QStringLiteral("5"));
    // A step of 0 reads the sequence without moving it.
    EXPECT_EQ(bd->entero(QStringLiteral("select gen_id(kvo_in_id, 0) from rdb$database")), 41);
}

TEST_F(EsquemaTest, ReportFoldersAddOnlyWhatIsMissing) {
    // the double's own "Ostrevia" chain (with its templates) out of the way, then "Ostrevia" alone
    config->exec(QStringLiteral("update rb_folder set name = 'Ostrevia (plantillas)' where name = 'Ostrevia' "
                                "and parent_id = 0"));
    // The root folder now exists without children, so the upgrade has to find it and hang the rest
    // below it.
    config->exec(
        QStringLiteral("insert into rb_folder (folder_id, name, parent_id) values (-1, 'Ostrevia', 0)"));
    const QString ostrevia = config->valor(
        QStringLiteral("select folder_id from rb_folder where name = 'Ostrevia' and parent_id = 0"));
    const qint64 antes = config->entero(QStringLiteral("select count(*) from rb_folder"));

    ActualizaDB a(c);
    EXPECT_TRUE(a.CarpetasReporte());
    EXPECT_TRUE(a.bitacora().isEmpty());
    // Two new folders, Inventarios and Formas. A difference of three would mean that the root
    // folder had been created a second time.
    EXPECT_EQ(config->entero(QStringLiteral("select count(*) from rb_folder")), antes + 2);
    EXPECT_EQ(
        config->entero(QStringLiteral("select count(*) from rb_folder f join rb_folder p on p.folder_id = "
                                      "f.parent_id where f.name = 'Formas' and p.name = 'Inventarios' and "
                                      "p.parent_id = :o"),
                       {{"o", ostrevia.toLongLong()}}),
        1);

    // a configuration database without the folder table: logged, and the failure is reported
    c.fbConfig.disconnect();
    config->ddl(QStringLiteral("drop table rb_item"));
    config->ddl(QStringLiteral("drop table rb_folder"));
    c.fbConfig.connect();
    // A second object, so that its log starts empty and the two lines counted below belong to this
    // failure.
    ActualizaDB b(c);
    EXPECT_FALSE(b.CarpetasReporte());
    ASSERT_EQ(b.bitacora().size(), 2);
    EXPECT_EQ(sinHora(b.bitacora()[0]), QStringLiteral("Error al crear las carpetas para los reportes:"));
    EXPECT_TRUE(sinHora(b.bitacora()[1]).contains(QStringLiteral("RB_FOLDER"), Qt::CaseInsensitive))
        << b.bitacora()[1].toStdString();
    // The failed call must also have ended its transaction; one left open would stay active on the
    // connection for whatever uses it next.
    EXPECT_FALSE(c.fbConfigTrans.active());
}

// A database of an older release: its tables lack the later columns, its keys
// carry the server's own names, a column still has its first type.
TEST_F(EsquemaTest, OlderLayoutIsBroughtUpToDate) {
    // Compared with the list in Tablas, the SUCURSAL column is absent. The primary key and the
    // unique constraint are declared inline, so the server picks their names and the upgrade
    // cannot recognise them by the names it would use itself.
    bd->ddl(QStringLiteral(
        "create table kvo_inventario_fisico (kvo_in_id integer not null primary key, folio varchar(31) "
        "unique, "
        "estatus varchar(31), almacen_id integer, descripcion varchar(200), fecha date, fecha_creacion "
        "timestamp, "
        "fecha_envio timestamp, vacio char(10), u_captura varchar(31), f_alta timestamp, u_alta varchar(31), "
        "f_modificacion timestamp, u_modificacion varchar(31), f_cancela timestamp, u_cancela varchar(31), "
        "docto_invfis_id integer, escritorio char(1))"));
    // CANTIDAD starts as an integer here, while the current layout has two decimals.
    bd->ddl(QStringLiteral("create table kvo_etiquetas_colectora (clave varchar(30), cantidad integer)"));
    bd->exec(QStringLiteral("insert into kvo_etiquetas_colectora (clave, cantidad) values ('A', 3)"));
    bd->exec(QStringLiteral("insert into kvo_inventario_fisico (kvo_in_id, folio) values (7, 'F7')"));

    QStringList lineas;
    const ActualizaDB::Resultado r = actualiza(&lineas);
    EXPECT_TRUE(r.completa);
    EXPECT_TRUE(r.versionEscrita);
    EXPECT_EQ(textos(lineas), LineasNormales);
    EXPECT_EQ(version(), QStringLiteral("000015"));
    // The old row survives with its key and folio, and the added column is null in it.
    EXPECT_EQ(bd->valor(QStringLiteral("select kvo_in_id, folio, sucursal from kvo_inventario_fisico")),
              QStringLiteral("7|F7|<null>"));
    // The stored 3 reads back as 3.00: the column's type was changed and its value was kept.
    EXPECT_EQ(bd->valor(QStringLiteral("select cantidad from kvo_etiquetas_colectora")),
              QStringLiteral("3.00"));
    // still one unique constraint on the folio
    EXPECT_EQ(bd->entero(QStringLiteral("select count(*) from rdb$relation_constraints "
                                        "where rdb$relation_name = 'KVO_INVENTARIO_FISICO' "
                                        "and rdb$constraint_type = 'UNIQUE'")),
              1);
}

// An object the scripts cannot make: it is logged with the server's text, the
// version stays, and the objects that were already there are not mentioned.
TEST_F(EsquemaTest, ObjectThatCannotBeMadeKeepsTheVersion) {
    struct Falta {
        const char* linea;    // how the line starts
        const char* servidor; // part of the server's text on it
    };
    // Each case puts one obstacle in the way. Two equal folios prevent the unique constraint,
    // 'abc' cannot become a number, and a view occupies the name of a table. Without
    // comprom_articulos the procedure fails and so does the grant on it, hence two lines. An
    // integer column refuses the text INV in each of the eight seed rows of KVO_MENUBOTONES, hence
    // eight lines.
    const struct {
        const char* nombre;
        bool fresca; // on a database without the schema
        std::vector<const char*> prepara;
        std::vector<Falta> faltan; // the log's lines for missing objects
    } casos[] = {
        {"duplicate folios",
         false,
         {"alter table kvo_inventario_fisico drop constraint UNQ_KVO_INVENTARIO_FISICO_FOLIO",
          "insert into kvo_inventario_fisico (kvo_in_id, folio) values (-1, 'A1')",
          "insert into kvo_inventario_fisico (kvo_in_id, folio) values (-1, 'A1')"},
         {{"Falta la restricción UNQ_KVO_INVENTARIO_FISICO_FOLIO de KVO_INVENTARIO_FISICO: ", "UNIQUE KEY"}}},
        {"a text column in the way of a number",
         false,
         {"alter table kvo_etiquetas_colectora drop cantidad",
          "alter table kvo_etiquetas_colectora add cantidad varchar(10)",
          "insert into kvo_etiquetas_colectora (clave, cantidad) values ('X', 'abc')"},
         {{"Falta el tipo DECIMAL(15,2) de la columna CANTIDAD de KVO_ETIQUETAS_COLECTORA: ", "CANTIDAD"}}},
        {"a host table missing",
         false,
         {"drop procedure kvo_calc_disp_artalm", "drop table comprom_articulos"},
         {{"Falta el procedimiento KVO_CALC_DISP_ARTALM: ", "COMPROM_ARTICULOS"},
          {"Falta el permiso EXECUTE sobre KVO_CALC_DISP_ARTALM para USUARIO_MICROSIP: ",
           "KVO_CALC_DISP_ARTALM"}}},
        {"seed rows that no longer fit",
         false,
         {"alter table kvo_menubotones drop sistema", "alter table kvo_menubotones add sistema integer"},
         std::vector<Falta>(8, Falta{"No se aplicó UPDATE OR INSERT INTO KVO_MENUBOTONES ", "INV"})},
        {"a view where a table goes",
         true,
         {"create view kvo_cant_letra (id_docto, cantidad_letra) as select 1, 'x' from rdb$database"},
         {{"Falta la tabla KVO_CANT_LETRA: ", "KVO_CANT_LETRA already exists"}}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Each case damages a copy of its own, so one obstacle cannot show up in the log of the
        // next.
        ErpCopy otra;
        // Connects just the company and the configuration database, which is what Ejecuta() is run
        // with here. The && stops at the first connection that fails.
        const auto conecta = [&otra](Conexiones& cx) {
            cx.fbDatabase.setParams(
                Conexiones::parametros(otra.empresa(Empresa), QStringLiteral("SYSDBA"), sysdbaPassword()));
            cx.fbConfig.setParams(
                Conexiones::parametros(otra.config(), QStringLiteral("SYSDBA"), sysdbaPassword()));
            return cx.Conectar(cx.fbDatabase).ok && cx.Conectar(cx.fbConfig).ok;
        };
        if (!caso.fresca) {
            // Limited to this block, so the first upgrade's connections are gone before the
            // preparation alters and drops objects.
            Conexiones primera;
            ASSERT_TRUE(conecta(primera));
            ASSERT_TRUE(ActualizaDB(primera).Ejecuta().versionEscrita);
        }
        Sql sql(server(otra.empresa(Empresa)));
        // The first upgrade wrote 000015. Setting the row back to 000014 makes it visible at the
        // end whether the second run touched the version.
        if (!caso.fresca)
            sql.exec(QStringLiteral("update kvo_registro set valor = '000014' where padre_id = 0"));
        for (const char* s : caso.prepara) {
            const QString t = QLatin1String(s);
            // Statements beginning with a lower-case "insert" run as data changes and the rest as
            // DDL. A new preparation step has to follow that spelling, and an update or delete
            // would need a branch of its own.
            if (t.startsWith(QLatin1String("insert")))
                sql.exec(t);
            else
                sql.ddl(t);
        }
        // The preparing connection lets go of the database before the upgrade changes the same
        // tables.
        sql.db.disconnect();

        Conexiones c2;
        ASSERT_TRUE(conecta(c2));
        ActualizaDB a(c2);
        const ActualizaDB::Resultado r = a.Ejecuta();
        EXPECT_FALSE(r.completa);
        EXPECT_FALSE(r.versionEscrita);
        // The report folders live in the configuration database and are created even though the
        // company's schema stayed incomplete.
        EXPECT_TRUE(r.carpetas);

        const QStringList lineas = textos(a.bitacora());
        // the normal lines, then what is missing, then the note on the version
        ASSERT_EQ(lineas.size(), LineasNormales.size() + qsizetype(caso.faltan.size()) + 1);
        EXPECT_EQ(lineas.mid(0, 6), LineasNormales.mid(0, 6));
        for (size_t i = 0; i < caso.faltan.size(); ++i) {
            // Missing objects are expected from position 6 on, in the order in which the case
            // lists them.
            const QString l = lineas[6 + qsizetype(i)];
            // The expected start contains accented letters and is decoded as UTF-8. The fragment
            // of the server's text below is plain ASCII, so Latin-1 is enough there.
            EXPECT_TRUE(l.startsWith(QString::fromUtf8(caso.faltan[i].linea))) << l.toStdString();
            EXPECT_TRUE(l.contains(QLatin1String(caso.faltan[i].servidor), Qt::CaseInsensitive))
                << l.toStdString();
        }
        EXPECT_EQ(lineas.mid(lineas.size() - 3),
                  (QStringList{QStringLiteral("La versión de la base de datos no se actualizó"), QString(),
                               QStringLiteral("* Terminado *")}));

        Sql despues(server(otra.empresa(Empresa)));
        EXPECT_EQ(despues.valor(QStringLiteral("select valor from kvo_registro where padre_id = 0")),
                  caso.fresca ? QStringLiteral("<none>") : QStringLiteral("000014"));
    }
}

// Repeats daily work on the upgraded schema as a user who has nothing but the role. It covers the
// grants on the tables, the key triggers, the constraints and the right to execute the procedures.
TEST_F(EsquemaTest, OrdinaryUserWorksWithTheSchema) {
    ASSERT_TRUE(actualiza().versionEscrita);
    const QString usuario = QStringLiteral("ESQ_USUARIO");
    const QString clave = randomPassword();
    createUser(usuario, clave);
    bd->ddl(QStringLiteral("grant USUARIO_MICROSIP to ESQ_USUARIO"));
    // The value that the trigger should hand out next, read with step 0 so that reading does not
    // consume it. The first insert below must return exactly this number.
    const qint64 siguiente = bd->entero(QStringLiteral("select gen_id(kvo_in_id, 0) from rdb$database")) + 1;

    // The parameters carry the role along with the name and password; the upgrade's grants reach
    // the user through it.
    Sql u(Conexiones::parametros(erp.empresa(Empresa), usuario, clave));

    // count header, line and combined line with key -1 take their sequences; other keys stay
    EXPECT_EQ(
        u.entero(QStringLiteral("insert into kvo_inventario_fisico (kvo_in_id, folio, estatus, almacen_id) "
                                "values (-1, 'F1', 'P', 161) returning kvo_in_id")),
        siguiente);
    EXPECT_EQ(
        u.entero(QStringLiteral("insert into kvo_inventario_fisico (kvo_in_id, folio) values (500, 'F2') "
                                "returning kvo_in_id")),
        500);
    // Hangs from header 500, stored just above. Without that header the foreign key would refuse
    // the line, as it does with 99999 further down.
    EXPECT_GT(
        u.entero(QStringLiteral("insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, "
                                "almacen_id, cantidad) values (-1, 500, 1, 161, 2.5) returning kvo_ind_id")),
        0);
    EXPECT_GT(
        u.entero(QStringLiteral("insert into kvo_inventario_fisico_com (kvo_inc_id, kvo_in_id, articulo_id, "
                                "almacen_id) values (-1, 500, 1, 161) returning kvo_inc_id")),
        0);
    // a line of a count that does not exist is refused
    EXPECT_THROW(
        u.exec(QStringLiteral("insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, "
                              "almacen_id) values (-1, 99999, 1, 161)")),
        fb::Error);

    // settings: create a folder and a value, read them back; a second name under a folder is refused
    const qint64 carpeta = u.entero(QStringLiteral("insert into kvo_registro (nombre, tipo, padre_id) "
                                                   "values ('Inventarios', 'F', 0) returning registro_id"));
    // The value is stored under the folder whose key came back from the insert above, and the
    // checks after it use the same parent.
    u.exec(QStringLiteral(
               "insert into kvo_registro (nombre, tipo, padre_id, valor) values ('Folio', 'V', :p, '7')"),
           {{"p", carpeta}});
    EXPECT_EQ(
        u.valor(QStringLiteral("select valor from kvo_registro where padre_id = :p and nombre = 'Folio'"),
                {{"p", carpeta}}),
        QStringLiteral("7"));
    // A try block instead of EXPECT_THROW, because the text of the error matters: the refusal has
    // to name the unique index and not come from some other rule.
    try {
        u.exec(QStringLiteral("insert into kvo_registro (nombre, tipo, padre_id) values ('Folio', 'V', :p)"),
               {{"p", carpeta}});
        ADD_FAILURE() << "a second setting of the same name was stored";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("KVO_REGISTRO_K1"))) << e.text().toStdString();
    }
    // The folder and the value above were accepted with the types F and V; the type X must be
    // refused.
    EXPECT_THROW(
        u.exec(QStringLiteral("insert into kvo_registro (nombre, tipo, padre_id) values ('Z', 'X', 0)")),
        fb::Error);

    // the other tables
    u.exec(QStringLiteral("insert into kvo_etiquetas_colectora (clave, cantidad) values ('A-1', 2.5)"));
    u.exec(QStringLiteral("insert into kvo_temporal (id, cantidad) values (1, 2)"));
    u.exec(QStringLiteral("insert into kvo_cant_letra (id_docto, cantidad_letra) values (1, 'UN PESO')"));
    u.exec(QStringLiteral("update or insert into kvo_permisos (modulo, usuario, acceso) values (2, 'ANA', 1) "
                          "matching (modulo, usuario)"));
    u.exec(QStringLiteral("insert into kvo_config_colectora (id, precio_empresa_id) values (1, 1)"));
    EXPECT_EQ(u.entero(QStringLiteral("select count(*) from kvo_menubotondef")), 55);

    // every own procedure
    const QString art =
        u.valor(QStringLiteral("select first 1 articulo_id from articulos order by articulo_id"));
    // Shared by the calls that take an article. The id arrives as text and is bound as a number.
    const Params a = {{"a", art.toLongLong()}};
    // These calls prove that the user may execute the procedures and that each one runs to its
    // end. What they compute is checked by the tests of ProcedimientosTest and CompraTest.
    EXPECT_NO_THROW(u.filas(QStringLiteral("execute procedure kvo_calc_disp_artalm(:a, 161)"), a));
    EXPECT_NO_THROW(u.filas(QStringLiteral("select * from kvo_costo_art_alm(:a, 161)"), a));
    EXPECT_NO_THROW(u.filas(
        QStringLiteral("select * from kvo_get_dscto_art(701, :a, current_date, current_time, 1)"), a));
    EXPECT_NO_THROW(u.filas(QStringLiteral("select * from kvo_lee_doctocm_det(1)")));
    EXPECT_NO_THROW(u.filas(QStringLiteral("select * from kvo_lee_doctocm('000000001', 'O')")));
    EXPECT_NO_THROW(u.filas(QStringLiteral("select * from kvo_revisa_factura_prov('F1', 1, 0)")));
    EXPECT_NO_THROW(u.filas(QStringLiteral("select * from kvo_cmp_art_uno(:a, 0)"), a));
}

// ----------------------------------------------------------------------------------------
// Compatibility checks

TEST_F(EsquemaTest, VerificaDBCases) {
    Compatibilidad comp(c);

    // no settings table: the upgrade is asked for, and the check creates nothing
    for (bool paraLogin : {false, true}) {
        const Verificacion v = comp.VerificaDB(paraLogin);
        EXPECT_FALSE(v.ok);
        EXPECT_TRUE(v.requiereActualizar());
        EXPECT_FALSE(v.terminar());
        EXPECT_EQ(v.mensaje, paraLogin
                                 ? QString()
                                 : QStringLiteral("Es necesario actualizar la base de datos para continuar"));
        EXPECT_EQ(v.titulo, QStringLiteral("Aviso del sistema"));
    }
    // The check may only look: a settings table created here would hide the fact that the company
    // was never upgraded.
    EXPECT_FALSE(existeTabla(QStringLiteral("KVO_REGISTRO")));

    ASSERT_TRUE(actualiza().versionEscrita);
    const struct {
        const char* valor; // null: the value row is missing
        bool ok;
        Verificacion::Aviso aviso;
        const char* mensaje;
    } casos[] = {
        {"000015", true, Verificacion::Ninguno, ""},
        {"000014", false, Verificacion::Actualizar,
         "Es necesario actualizar la base de datos para continuar"},
        {"", false, Verificacion::Actualizar, "Es necesario actualizar la base de datos para continuar"},
        {nullptr, false, Verificacion::Actualizar, "Es necesario actualizar la base de datos para continuar"},
        {"000016", false, Verificacion::VersionNueva,
         "La base de datos no es compatible, debe actualizar el sistema Puntos Ostrevia"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.valor ? caso.valor : "(missing)");
        // Each case starts without a version row and inserts its own, so nothing is carried over
        // from the case before. Deleting by parent alone is enough, because the version is the
        // single entry at the root.
        bd->exec(QStringLiteral("delete from kvo_registro where padre_id = 0"));
        if (caso.valor)
            bd->exec(QStringLiteral("insert into kvo_registro (nombre, tipo, padre_id, valor) "
                                    "values ('InvKvo_DB', 'V', 0, :v)"),
                     {{"v", QString::fromUtf8(caso.valor)}});
        // Counted after the case has set its row, so a change in the number could only come from
        // the check.
        const qint64 filas = bd->entero(QStringLiteral("select count(*) from kvo_registro"));
        for (bool paraLogin : {false, true}) {
            const Verificacion v = comp.VerificaDB(paraLogin);
            EXPECT_EQ(v.ok, caso.ok);
            EXPECT_EQ(v.aviso, caso.aviso);
            EXPECT_EQ(v.mensaje, paraLogin ? QString() : QString::fromUtf8(caso.mensaje));
        }
        EXPECT_EQ(bd->entero(QStringLiteral("select count(*) from kvo_registro")), filas);
    }

    // the upgrade refuses a newer release's database and runs nothing
    bd->exec(QStringLiteral("update kvo_registro set valor = '000016' where padre_id = 0"));
    // A marker: a normal run would restore this title, as SecondRunChangesNothingButRestoresTitles
    // shows. Finding it still changed below proves that no script was run.
    bd->exec(QStringLiteral("update kvo_menubotones set titulo = 'Otro' where tag = 2"));
    ActualizaDB a(c);
    const ActualizaDB::Resultado r = a.Ejecuta();
    EXPECT_TRUE(r.rechazada);
    EXPECT_EQ(r.mensaje,
              QStringLiteral(
                  "La base de datos no es compatible, es necesario actualizar el sistema Puntos Ostrevia "));
    // Not even the starting line is logged; the refusal is reported through the result alone.
    EXPECT_TRUE(a.bitacora().isEmpty());
    EXPECT_EQ(bd->valor(QStringLiteral("select titulo from kvo_menubotones where tag = 2")),
              QStringLiteral("Otro"));
    EXPECT_EQ(version(), QStringLiteral("000016"));
}

// The version number did not change when these two tables were added, so comparing versions cannot
// reveal that they are absent. The check has to look for the tables as well, and this test holds
// it to that.
TEST_F(EsquemaTest, ACompanyAtThisVersionWithoutATableAddedSinceAsksForTheUpgrade) {
    for (const char* tabla : {"KVO_FOLIOS_CM", "KVO_ETIQUETAS_TURNO"}) {
        SCOPED_TRACE(tabla);
        // upgraded by a build from before the table came
        ErpCopy otra;
        // Here the metadata database is connected too, because these connections also serve the
        // compatibility check and not just the upgrade.
        const auto conecta = [&otra](Conexiones& cx) {
            cx.fbDatabase.setParams(
                Conexiones::parametros(otra.empresa(Empresa), QStringLiteral("SYSDBA"), sysdbaPassword()));
            cx.fbConfig.setParams(
                Conexiones::parametros(otra.config(), QStringLiteral("SYSDBA"), sysdbaPassword()));
            cx.fbMetadatos.setParams(
                Conexiones::parametros(otra.metadatos(), QStringLiteral("SYSDBA"), sysdbaPassword()));
            return cx.Conectar(cx.fbDatabase).ok && cx.Conectar(cx.fbConfig).ok &&
                   cx.Conectar(cx.fbMetadatos).ok;
        };
        {
            // Confined to a block, like the reader below, so that no connection from the first
            // upgrade is left when the table is dropped.
            Conexiones primera;
            ASSERT_TRUE(conecta(primera));
            ASSERT_TRUE(ActualizaDB(primera).Ejecuta().versionEscrita);
        }
        {
            Sql sql(server(otra.empresa(Empresa)));
            // The version row stays at its current value, so the absent table is the only sign
            // that an upgrade is due.
            sql.ddl(QStringLiteral("drop table ") + QLatin1String(tabla));
        }

        Conexiones c2;
        ASSERT_TRUE(conecta(c2));
        Compatibilidad comp(c2);
        for (bool paraLogin : {false, true}) {
            const Verificacion v = comp.VerificaDB(paraLogin);
            EXPECT_FALSE(v.ok);
            EXPECT_TRUE(v.requiereActualizar());
            EXPECT_EQ(v.mensaje,
                      paraLogin ? QString()
                                : QStringLiteral("Es necesario actualizar la base de datos para continuar"));
        }
        // the upgrade makes it and keeps the version
        ASSERT_TRUE(ActualizaDB(c2).Ejecuta().versionEscrita);
        // The same Compatibilidad object that had just refused the database must now accept it, so
        // it may not keep its earlier answer.
        EXPECT_TRUE(comp.VerificaDB(false).ok);
        Sql despues(server(otra.empresa(Empresa)));
        EXPECT_EQ(
            despues.entero(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = :t"),
                           {{"t", QLatin1String(tabla)}}),
            1);
        EXPECT_EQ(despues.valor(QStringLiteral("select valor from kvo_registro where padre_id = 0")),
                  QStringLiteral("000015"));
    }
}

// Reads the ERP's version, adds a higher one for the same system and expects the verdict to
// change, first in VersionMicrosip() and then in VerificaDB().
TEST_F(EsquemaTest, VersionMicrosip) {
    Compatibilidad comp(c);
    EXPECT_TRUE(comp.VersionMicrosip()); // the double's 72205 (another system's 73001 is not looked at)
    EXPECT_EQ(comp.VersionM, QStringLiteral("7.22.5"));

    // The new row takes its system id from the system's name, so it competes with the existing
    // 72205. The higher number wins, and VersionM changes from 7.22.5 to 7.23.1.
    meta->exec(QStringLiteral("insert into versiones_sis (version_sis_id, sistema_id, version_sis) "
                              "select -1, sistema_id, '72301' from sistemas where nombre = :n"),
               {{"n", QStringLiteral("Microsip - Administración")}});
    EXPECT_FALSE(comp.VersionMicrosip());
    EXPECT_EQ(comp.VersionM, QStringLiteral("7.23.1"));

    // The schema has to be current at this point; otherwise VerificaDB could answer with the
    // request to upgrade instead of the verdict on the ERP.
    ASSERT_TRUE(actualiza().versionEscrita);
    const Verificacion v = comp.VerificaDB(true);
    EXPECT_FALSE(v.ok);
    EXPECT_TRUE(v.terminar());
    // Unlike the request to upgrade, this message is filled in even when the check is made for the
    // login.
    EXPECT_EQ(v.mensaje, QStringLiteral("El Vorlanta ") + AnioSistema +
                             QStringLiteral(" no es compatible con la versión de Microsip 7.23.1"));
    EXPECT_EQ(v.titulo, QStringLiteral("Aviso del sistema"));
}

// The first digit, the next two and the last two become the three parts, and the last loses its
// leading zero: 72301 gives 7.23.1 and 71500 gives 7.15.0, while 72010 keeps its 10. No database
// is needed, so this is a plain TEST.
TEST(Compatibilidad, VersionTexto) {
    const struct {
        const char* sis;
        const char* texto;
    } casos[] = {{"72301", "7.23.1"}, {"72205", "7.22.5"}, {"72010", "7.20.10"}, {"71500", "7.15.0"}};
    for (const auto& c : casos)
        EXPECT_EQ(Compatibilidad::versionTexto(QLatin1String(c.sis)), QLatin1String(c.texto)) << c.sis;
}

// ----------------------------------------------------------------------------------------
// Own procedures, against rows of the test's own

class ProcedimientosTest : public EsquemaTest {
protected:
    // The order is fixed: the parent opens the connections, the upgrade creates the procedures,
    // and then the article is stored. Its last purchase cost of 33.5 and its two units are figures
    // that the purchase tests expect back.
    void SetUp() override {
        EsquemaTest::SetUp();
        ASSERT_TRUE(actualiza().versionEscrita);
        articulo = bd->entero(
            QStringLiteral("insert into articulos (articulo_id, nombre, unidad_venta, unidad_compra, "
                           "costo_ultima_compra) values (-1, 'Artículo de prueba', 'Pieza', "
                           "'Caja', 33.5) returning articulo_id"));
    }
    // An applied inventory document of one line for the test's article.
    void movimiento(char tipo, const char* unidades, const char* costo, const char* fecha = "2024-05-01") {
        // Anything but 'E' is booked with the outgoing concept, so pass 'E' or 'S'.
        const qint64 concepto = tipo == 'E' ? 906 : 914;
        // The folio takes a number from a sequence, so several movements in one test do not
        // collide.
        const qint64 docto = bd->entero(
            QStringLiteral("insert into doctos_in (docto_in_id, almacen_id, concepto_in_id, folio, "
                           "naturaleza_concepto, fecha, cancelado, aplicado) values (-1, 161, :c, 'T' || "
                           "gen_id(id_doctos, 1), "
                           ":t, :f, 'N', 'S') returning docto_in_id"),
            {{"c", concepto},
             {"t", QString(QLatin1Char(tipo))},
             {"f", QDate::fromString(QLatin1String(fecha), Qt::ISODate)}});
        // The unit cost is stored as 0 and the line's total carries the value, so the costs
        // expected by the tests can only come from the totals. Quantities and costs are bound as
        // text, which leaves the conversion to the server and avoids binary rounding.
        bd->exec(QStringLiteral(
                     "insert into doctos_in_det (docto_in_det_id, docto_in_id, almacen_id, concepto_in_id, "
                     "articulo_id, tipo_movto, unidades, costo_unitario, costo_total, cancelado, aplicado, "
                     "fecha) values (-1, :d, 161, :c, :a, :t, :u, 0, :k, 'N', 'S', :f)"),
                 {{"d", docto},
                  {"c", concepto},
                  {"a", articulo},
                  {"t", QString(QLatin1Char(tipo))},
                  {"u", QString::fromLatin1(unidades)},
                  {"k", QString::fromLatin1(costo)},
                  {"f", QDate::fromString(QLatin1String(fecha), Qt::ISODate)}});
    }
    qint64 articulo = 0;
};

// The cost is the value on hand divided by the quantity on hand, over the movements made so far.
TEST_F(ProcedimientosTest, CostoArtAlm) {
    const QString sql = QStringLiteral("select existencia, costo from kvo_costo_art_alm(:a, 161)");
    // An article without movements still yields one row of zeros, not an empty result.
    EXPECT_EQ(bd->filas(sql, {{"a", articulo}}), QStringList{QStringLiteral("0.00000|0.00")});

    movimiento('E', "10", "100.00");
    movimiento('E', "5", "80.00");
    // An outgoing movement takes off both quantity and value: 10 + 5 - 3 = 12 units and 100 + 80 -
    // 36 = 144, which makes 12.00 each.
    movimiento('S', "3", "36.00");
    // 12 on hand worth 144
    EXPECT_EQ(bd->filas(sql, {{"a", articulo}}), QStringList{QStringLiteral("12.00000|12.00")});

    // everything went out: no stock, no cost
    movimiento('S', "12", "144.00");
    // With nothing on hand there is nothing to divide by, and the expected cost is 0.00.
    EXPECT_EQ(bd->filas(sql, {{"a", articulo}}), QStringList{QStringLiteral("0.00000|0.00")});
}

// The four columns are the quantity on hand, the promised quantity, what is left available, and
// the value on hand.
TEST_F(ProcedimientosTest, CalcDispArtAlm) {
    const QString sql = QStringLiteral("execute procedure kvo_calc_disp_artalm(:a, 161)");
    EXPECT_EQ(bd->filas(sql, {{"a", articulo}}), QStringList{QStringLiteral("0.00000|0.00000|0.00000|0.00")});

    movimiento('E', "10", "100.00");
    movimiento('E', "2", "30.00", "2099-12-31"); // a future date still counts
    // 10 + 2 = 12 units worth 100 + 30 = 130, all of them available because nothing is promised
    // yet.
    EXPECT_EQ(bd->filas(sql, {{"a", articulo}}),
              QStringList{QStringLiteral("12.00000|0.00000|12.00000|130.00")});

    bd->exec(QStringLiteral("insert into comprom_articulos (articulo_id, almacen_id, unidades_comprom) "
                            "values (:a, 161, 4.5)"),
             {{"a", articulo}});
    // A promise lowers what is available and leaves stock and value alone: 12 - 4.5 = 7.5.
    EXPECT_EQ(bd->filas(sql, {{"a", articulo}}),
              QStringList{QStringLiteral("12.00000|4.50000|7.50000|130.00")});
    // another warehouse's promise does not count here
    bd->exec(QStringLiteral("insert into comprom_articulos (articulo_id, almacen_id, unidades_comprom) "
                            "values (:a, 162, 100)"),
             {{"a", articulo}});
    EXPECT_EQ(bd->filas(sql, {{"a", articulo}}),
              QStringList{QStringLiteral("12.00000|4.50000|7.50000|130.00")});
}

TEST_F(ProcedimientosTest, GetDsctoArt) {
    // The policies and maximums already in the copy go first, so that just the ones added below
    // decide the result.
    bd->exec(QStringLiteral("delete from politicas_dscto_art"));
    bd->exec(QStringLiteral("delete from dsctos_maximos_art"));
    // Adds one active policy for the test's article. The key is worked out as the highest one plus
    // 1, so the helper can be called several times in a test.
    const auto politica = [this](const char* tipo, const char* dscto, const char* exclusivo) {
        bd->exec(
            QStringLiteral("insert into politicas_dscto_art (politica_dscto_art_id, nombre, articulo_id, "
                           "tipo_dscto, descuento, es_exclusivo, activa) values "
                           "((select coalesce(max(politica_dscto_art_id), 0) + 1 from politicas_dscto_art), "
                           "'Prueba', :a, :t, :d, :e, 'S')"),
            {{"a", articulo},
             {"t", QString::fromLatin1(tipo)},
             {"d", QString::fromLatin1(dscto)},
             {"e", QString::fromLatin1(exclusivo)}});
    };
    const QString sql =
        QStringLiteral("select descuento, fue_topado, descuento_cli, descuento_vol, descuento_promo "
                       "from kvo_get_dscto_art(701, :a, date '2025-03-01', time '10:00:00', 1)");

    EXPECT_EQ(bd->filas(sql, {{"a", articulo}}),
              QStringList{QStringLiteral("0.000000|N|0.000000|0.000000|0.000000")});

    politica("C", "10", "N");
    politica("V", "10", "N");
    // The two discounts compound instead of adding up: 0.90 x 0.90 leaves 81 % of the price, so
    // the total is 19 and not 20. Each part is also reported in its own column, C under
    // descuento_cli and V under descuento_vol.
    EXPECT_EQ(bd->filas(sql, {{"a", articulo}}),
              QStringList{QStringLiteral("19.000000|N|10.000000|10.000000|0.000000")});

    // an exclusive 15 wins and goes to the customer part
    politica("P", "15", "S");
    // The exclusive policy replaces the others even though 15 is less than their combined 19. It
    // was stored with type P, and yet descuento_promo stays at 0.
    EXPECT_EQ(bd->filas(sql, {{"a", articulo}}),
              QStringList{QStringLiteral("15.000000|N|15.000000|0.000000|0.000000")});

    // without the exclusive one, a maximum of 12 caps the compound 19
    bd->exec(QStringLiteral("delete from politicas_dscto_art where es_exclusivo = 'S'"));
    bd->exec(QStringLiteral(
                 "insert into dsctos_maximos_art (dscto_maximo_art_id, nombre, articulo_id, dscto_maximo) "
                 "values (1, 'Tope', :a, 12)"),
             {{"a", articulo}});
    // The capped discount is reported whole in the customer column, with the volume part at 0 and
    // fue_topado set to S.
    EXPECT_EQ(bd->filas(sql, {{"a", articulo}}),
              QStringList{QStringLiteral("12.000000|S|12.000000|0.000000|0.000000")});
}

// Adds a supplier from the demo data and two keys for the article. The key with role 401 is the
// one the procedures should prefer, and it is stored second, so picking the first key stored would
// not pass.
class CompraTest : public ProcedimientosTest {
protected:
    void SetUp() override {
        ProcedimientosTest::SetUp();
        proveedor =
            bd->entero(QStringLiteral("select first 1 proveedor_id from proveedores order by proveedor_id"));
        bd->exec(
            QStringLiteral("insert into claves_articulos (clave_articulo_id, clave_articulo, articulo_id, "
                           "rol_clave_art_id) values (-1, 'PRB-BARRAS', :a, 402)"),
            {{"a", articulo}});
        bd->exec(
            QStringLiteral("insert into claves_articulos (clave_articulo_id, clave_articulo, articulo_id, "
                           "rol_clave_art_id) values (-1, 'PRB-001', :a, 401)"),
            {{"a", articulo}});
    }
    // A purchase document of the supplier with one line of the test's article.
    qint64 documento(const char* tipo, const char* folio, const char* fecha, const char* estatus,
                     const char* precio, std::optional<const char*> contenido, const char* dscto = "0") {
        // The creation time is always 9:30 on the given date, which DocumentProcedures reads back
        // as 09:30:00.000. The header's key is returned so that a test can alter or query the
        // document later.
        const qint64 d = bd->entero(
            QStringLiteral(
                "insert into doctos_cm (docto_cm_id, tipo_docto, folio, fecha, proveedor_id, moneda_id, "
                "estatus, almacen_id, fecha_hora_creacion) values (-1, :t, :f, :d, :p, 1, :e, 161, :ts) "
                "returning docto_cm_id"),
            {{"t", QString::fromLatin1(tipo)},
             {"f", QString::fromLatin1(folio)},
             {"d", QDate::fromString(QLatin1String(fecha), Qt::ISODate)},
             {"p", proveedor},
             {"e", QString::fromLatin1(estatus)},
             {"ts", QDateTime(QDate::fromString(QLatin1String(fecha), Qt::ISODate), QTime(9, 30))}});
        // The line always has 4 units. An empty contenido is stored as null, which is a different
        // case from a content of "0".
        bd->exec(QStringLiteral(
                     "insert into doctos_cm_det (docto_cm_det_id, docto_cm_id, clave_articulo, articulo_id, "
                     "unidades, precio_unitario, pctje_dscto, contenido_umed, posicion) "
                     "values (-1, :d, 'PRB-001', :a, 4, :p, :x, :c, 1)"),
                 {{"d", d},
                  {"a", articulo},
                  {"p", QString::fromLatin1(precio)},
                  {"x", QString::fromLatin1(dscto)},
                  {"c", contenido ? fb::ParamValue(QString::fromLatin1(*contenido)) : fb::ParamValue()}});
        return d;
    }
    // One row as text: key, name, cost, discount, tax, unit and the last flag. Called with 0 as
    // the supplier, it is expected to give the article's own last purchase cost.
    QString cmpArtUno(qint64 prov) {
        return bd->valor(QStringLiteral("select clave, articulo, costo, descto, impto, unidad, primera "
                                        "from kvo_cmp_art_uno(:a, :p)"),
                         {{"a", articulo}, {"p", prov}});
    }
    qint64 proveedor = 0;
};

// The documents are added with rising dates, so each new one takes over from the one before unless
// it is cancelled. Keep that order when adding a case, since the expected rows build on it.
TEST_F(CompraTest, CmpArtUno) {
    // no document: the last purchase cost; the principal key; the purchase unit
    EXPECT_EQ(cmpArtUno(proveedor),
              QStringLiteral("PRB-001|Artículo de prueba|33.500000|<null>|<null>|Caja|S"));
    EXPECT_EQ(cmpArtUno(0), QStringLiteral("PRB-001|Artículo de prueba|33.500000|<null>|<null>|Caja|S"));

    // the latest not cancelled document decides: price per unit of content, its discount
    documento("O", "O1", "2025-01-10", "P", "120", "12", "5");
    documento("C", "C1", "2025-02-10", "C", "999", "1"); // cancelled
    // The order's price of 120 for a content of 12 gives 10 per unit, with its discount of 5. The
    // purchase dated a month later is cancelled, so its 999 does not appear.
    EXPECT_EQ(cmpArtUno(proveedor),
              QStringLiteral("PRB-001|Artículo de prueba|10.000000|5.000000|<null>|Caja|S"));

    // a content of 0 counts as 1
    documento("R", "R1", "2025-03-10", "N", "48", "0");
    // 48 divided by 1. The discount is now 0 and no longer 5, as it too comes from the newer
    // document.
    EXPECT_EQ(cmpArtUno(proveedor),
              QStringLiteral("PRB-001|Artículo de prueba|48.000000|0.000000|<null>|Caja|S"));

    // no content at all: no cost from the document, so the last purchase cost
    documento("C", "C2", "2025-04-10", "N", "77", std::nullopt, "3");
    // The two values are settled separately: the cost falls back to the article's 33.5, while the
    // discount of 3 still comes from the document.
    EXPECT_EQ(cmpArtUno(proveedor),
              QStringLiteral("PRB-001|Artículo de prueba|33.500000|3.000000|<null>|Caja|S"));

    // no purchase unit: the sale unit; no principal key: any key
    bd->exec(QStringLiteral("update articulos set unidad_compra = '' where articulo_id = :a"),
             {{"a", articulo}});
    bd->exec(QStringLiteral("delete from claves_articulos where clave_articulo = 'PRB-001'"));
    // With the principal key deleted and the purchase unit empty, the other key and the sale unit
    // Pieza take their places.
    EXPECT_EQ(cmpArtUno(0), QStringLiteral("PRB-BARRAS|Artículo de prueba|33.500000|<null>|<null>|Pieza|S"));
}

TEST_F(CompraTest, DocumentProcedures) {
    const qint64 d = documento("C", "FAC77", "2025-02-10", "N", "100", "1", "10");
    // Removes whatever taxes the article has, so that the two inserted below are the ones that
    // enter the calculation.
    bd->exec(QStringLiteral("delete from impuestos_articulos where articulo_id = :a"), {{"a", articulo}});
    bd->exec(QStringLiteral("insert into impuestos_articulos (impuesto_art_id, articulo_id, impuesto_id) "
                            "values (-1, :a, 23)"),
             {{"a", articulo}});
    bd->exec(QStringLiteral("insert into impuestos_articulos (impuesto_art_id, articulo_id, impuesto_id) "
                            "values (-1, :a, 21)"),
             {{"a", articulo}});

    // 4 x 100 less 10 % = 360; taxes compound: 8 % of 360 = 28.8, then 16 % of 388.8 = 62.208
    const QStringList lineas = bd->filas(
        QStringLiteral(
            "select id, clave_articulo, nombre, cantidad, unidad, precio, dscto, importe, impuesto, "
            "contenido, partida from kvo_lee_doctocm_det(:d)"),
        {{"d", d}});
    // Fatal, because first() on an empty list is undefined.
    ASSERT_EQ(lineas.size(), 1);
    // The positions follow the select list: 0 is the article, 4 the unit, 7 the amount, 8 the tax
    // and 10 the line number. Adding a column in the middle shifts the ones after it.
    const QStringList l = lineas.first().split(QLatin1Char('|'));
    EXPECT_EQ(l[0].toLongLong(), articulo);
    EXPECT_EQ(l.mid(1, 3), (QStringList{QStringLiteral("PRB-001"), QStringLiteral("Artículo de prueba"),
                                        QStringLiteral("4")}));
    EXPECT_EQ(l[4], QStringLiteral("Caja"));
    EXPECT_DOUBLE_EQ(l[7].toDouble(), 360.0);
    // The expected tax is 91.008. It is compared with a tolerance because the sum is made in
    // binary floating point.
    EXPECT_NEAR(l[8].toDouble(), 28.8 + 62.208, 1e-9);
    EXPECT_EQ(l[10], QStringLiteral("1"));

    // a unit name longer than fifteen characters is read, not refused
    bd->exec(
        QStringLiteral("update articulos set unidad_compra = 'Caja con 24 piezas' where articulo_id = :a"),
        {{"a", articulo}});
    EXPECT_EQ(bd->valor(QStringLiteral("select unidad from kvo_lee_doctocm_det(:d)"), {{"d", d}}),
              QStringLiteral("Caja con 24 piezas"));

    EXPECT_EQ(bd->valor(QStringLiteral("select docto_cm_id, proveedor_id, estatus_cm, hora_creacion "
                                       "from kvo_lee_doctocm('FAC77', 'C')")),
              QStringLiteral("%1|%2|N|09:30:00.000").arg(d).arg(proveedor));
    EXPECT_EQ(bd->valor(QStringLiteral("select docto_cm_id, fecha from kvo_lee_doctocm('NOHAY', 'C')")),
              QStringLiteral("<null>|<null>"));

    // the supplier's invoice folio (padded) already used by another of its purchases
    const QString folioProv = QStringLiteral("update doctos_cm set folio_prov = :f where docto_cm_id = :d");
    bd->exec(folioProv, {{"f", QStringLiteral("FAC000077")}, {"d", d}});
    // The last parameter names the document being edited, which must not count as a duplicate of
    // itself.
    const QString revisa = QStringLiteral("select existe from kvo_revisa_factura_prov('FAC000077', :p, :d)");
    // The one purchase with this supplier folio is d, and d is the document left out.
    EXPECT_EQ(bd->entero(revisa, {{"p", proveedor}, {"d", d}}), 0);
    EXPECT_EQ(bd->entero(revisa, {{"p", proveedor}, {"d", qint64(0)}}), 1);
    // std::monostate binds a null, which has to behave like 0: no document is left out, so d
    // itself is found.
    EXPECT_EQ(bd->entero(revisa, {{"p", proveedor}, {"d", std::monostate{}}}), 1);
    // our own folio is not the supplier's
    EXPECT_EQ(bd->entero(QStringLiteral("select existe from kvo_revisa_factura_prov('FAC77', :p, 0)"),
                         {{"p", proveedor}}),
              0);
    // an order with that supplier folio does not count
    const qint64 orden = documento("O", "FAC77", "2025-02-11", "P", "1", "1");
    bd->exec(folioProv, {{"f", QStringLiteral("FAC000077")}, {"d", orden}});
    // d is left out and the order is not a purchase, so nothing counts although both carry the
    // same supplier folio.
    EXPECT_EQ(bd->entero(revisa, {{"p", proveedor}, {"d", d}}), 0);
    // an uploaded purchase keeps the folio unpadded: it counts by its padded form, until cancelled
    const qint64 subida = documento("C", "FAC78", "2025-02-12", "N", "1", "1");
    // FAC77 padded to nine characters is FAC000077, the folio being asked for. As d is left out
    // below, this document alone can turn the answer to 1.
    bd->exec(folioProv, {{"f", QStringLiteral("FAC77")}, {"d", subida}});
    EXPECT_EQ(bd->entero(revisa, {{"p", proveedor}, {"d", d}}), 1);
    bd->exec(QStringLiteral("update doctos_cm set estatus = 'C' where docto_cm_id = :d"), {{"d", subida}});
    // Cancelling the uploaded purchase frees the supplier's folio again.
    EXPECT_EQ(bd->entero(revisa, {{"p", proveedor}, {"d", d}}), 0);
}

} // namespace
