/*
 * Checks the functions that copy an id column and a name column of a database table into an
 * in-memory table and a combo box, along with the helpers that read and set the chosen id. For
 * each test the fixture connects to the FERREALAMO company and creates the statement q, which
 * every fill call receives. Messages raised meanwhile land in a list instead of waiting for a
 * person, so a test can tell a silent success from a reported failure. The expected ids and names
 * rely on the rows that company already holds.
 */
#include "base/conexiones.h"
#include "base/global.h"
#include "comun/llenar.h"
#include "comun/mensajes.h"

#include "support/app_prueba.h"
#include "support/testenv.h"

#include "fb/statement.h"
#include "memtable/table.h"

#include <QComboBox>

#include <gtest/gtest.h>

using namespace testenv;

namespace {

QStringList textos(const QComboBox& c) {
    QStringList r;
    for (int i = 0; i < c.count(); ++i)
        r << c.itemText(i);
    return r;
}

// Ids travel as item data under Qt::UserRole. An item without numeric data converts to 0, so it
// shows up as a wrong value in the comparison instead of being dropped.
QList<qint64> valores(const QComboBox& c) {
    QList<qint64> r;
    for (int i = 0; i < c.count(); ++i)
        r << c.itemData(i, Qt::UserRole).toLongLong();
    return r;
}

class LlenarTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first test, because Qt cannot construct a QComboBox before a
    // QApplication exists.
    static void SetUpTestSuite() { appPrueba(); }
    void SetUp() override {
        c.fbDatabase.setParams(
            Conexiones::parametros(erp.empresa(QStringLiteral("FERREALAMO")), QStringLiteral("SYSDBA"), sysdbaPassword()));
        const ResultadoConexion r = c.Conectar(c.fbDatabase);
        // A failed connection ends SetUp here with q still null. GoogleTest then skips the test
        // body, so the tests can dereference q without checking it.
        ASSERT_TRUE(r.ok) << r.mensaje.toStdString();
        q = c.creaQuery(true, QStringLiteral("qLlenar"));
        // The handler answers OK to whatever is shown and records it. It captures this, so
        // TearDown has to replace it before the fixture goes away.
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes.push_back(m);
            return mb::IdOk;
        });
    }
    void TearDown() override {
        setManejadorMensajes({});
        // Cleared after each test, though just one test sets it, so that the global pointer does
        // not outlive c.
        setConexionesGlobales(nullptr);
    }

    // Declared before c so that it is destroyed after it: the connection goes first, then the copy
    // it was opened on.
    ErpCopy erp;
    Conexiones c;
    fb::Statement* q = nullptr;
    std::vector<MensajeMostrado> mensajes;
};

// Names and ids are compared as two lists in combo order, so position 0 must pair "Almacén
// general" with 161, and so on.
TEST_F(LlenarTest, CombosDeAlmacenesOrdenadosPorNombreConElPrimeroElegido) {
    QComboBox combo;
    mt::Table mAlmacenes;
    ASSERT_TRUE(LlenarCombobox(&combo, QStringLiteral("almacenes"), QStringLiteral("almacen_id"),
                               QStringLiteral("nombre"), mAlmacenes, *q));
    EXPECT_EQ(textos(combo), (QStringList{QStringLiteral("Almacén general"), QStringLiteral("Bodega norte"),
                                          QStringLiteral("Mostrador")}));
    EXPECT_EQ(valores(combo), (QList<qint64>{161, 162, 163}));
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(ValorCombo(&combo).toLongLong(), 161);
    // the table holds the two fields under the given names
    ASSERT_EQ(mAlmacenes.fieldCount(), 2);
    EXPECT_EQ(mAlmacenes.field(0).name, QStringLiteral("almacen_id"));
    EXPECT_EQ(mAlmacenes.field(0).type, mt::Type::Integer);
    EXPECT_EQ(mAlmacenes.field(1).name, QStringLiteral("nombre"));
    // This width of 30 is the limit that the long-name test below runs into.
    EXPECT_EQ(mAlmacenes.field(1).size, 30);
    EXPECT_EQ(mAlmacenes.rowCount(), 3);

    EXPECT_TRUE(PonValorCombo(&combo, 163));
    EXPECT_EQ(combo.currentText(), QStringLiteral("Mostrador"));
    // An id that no row has returns false and also drops the earlier choice of 163: the value read
    // afterwards is an invalid QVariant, not 0.
    EXPECT_FALSE(PonValorCombo(&combo, 999));
    EXPECT_FALSE(ValorCombo(&combo).isValid());

    // filled again (a branch chosen anew): the same rows, once, the first chosen again
    ASSERT_TRUE(LlenarCombobox(&combo, QStringLiteral("almacenes"), QStringLiteral("almacen_id"),
                               QStringLiteral("nombre"), mAlmacenes, *q));
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(ValorCombo(&combo).toLongLong(), 161);
    EXPECT_TRUE(mensajes.empty());
}

TEST_F(LlenarTest, ConceptosSoloDeLaNaturalezaYNuncaLosInternos) {
    // ids lists the expected values in combo order, so a case checks the filter and the sort
    // together. An empty movimiento expects the same list as "E", and the lower-case table name
    // must still be filtered.
    struct Caso {
        QString tabla, movimiento;
        QList<qint64> ids;
    } casos[] = {
        // ordered by NOMBRE, shown by NOMBRE_ABREV
        {QStringLiteral("CONCEPTOS_IN"), QStringLiteral("E"), {903, 905, 906, 904}},
        {QStringLiteral("CONCEPTOS_IN"), QString(), {903, 905, 906, 904}},
        {QStringLiteral("conceptos_in"), QStringLiteral("S"), {912, 914, 913, 915, 911}},
        // any other table has no condition
        {QStringLiteral("ALMACENES"), QStringLiteral("S"), {161, 162, 163}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE((k.tabla + QLatin1Char(' ') + k.movimiento).toStdString());
        QComboBox combo;
        mt::Table mem;
        // Picks the column names that suit the table. Case is ignored because one of the cases
        // spells the name in lower case.
        const bool conceptos = k.tabla.compare(QLatin1String("CONCEPTOS_IN"), Qt::CaseInsensitive) == 0;
        ASSERT_TRUE(LlenarCombobox2(&combo, k.tabla, conceptos ? QStringLiteral("CONCEPTO_IN_ID") : QStringLiteral("ALMACEN_ID"),
                                    conceptos ? QStringLiteral("NOMBRE_ABREV") : QStringLiteral("NOMBRE"),
                                    k.movimiento, mem, *q));
        EXPECT_EQ(valores(combo), k.ids);
        EXPECT_EQ(ValorCombo(&combo).toLongLong(), k.ids.first());
    }
    QComboBox combo;
    mt::Table mem;
    ASSERT_TRUE(LlenarCombobox2(&combo, QStringLiteral("CONCEPTOS_IN"), QStringLiteral("CONCEPTO_IN_ID"),
                                QStringLiteral("NOMBRE_ABREV"), QStringLiteral("S"), mem, *q));
    // The first "S" entry is id 912, shown by its NOMBRE_ABREV text.
    EXPECT_EQ(combo.itemText(0), QStringLiteral("Ajuste (salida)"));
}

TEST_F(LlenarTest, UnNombreLargoQuedaEnTreintaCaracteres) {
    const QString largo = QStringLiteral("Almacén de materiales de construcción pesada"); // 44
    // Committed before the fill so that the new row counts among those read: the three existing
    // warehouses plus 170 give the four rows expected below.
    c.TStart();
    c.Query.setSql(QStringLiteral("insert into almacenes (almacen_id, nombre) values (170, :n)"));
    c.Query.setParam(QStringLiteral("n"), largo);
    c.Query.exec();
    c.TCommit();

    mt::Table mem;
    ASSERT_TRUE(LlenarKBM2(QStringLiteral("ALMACENES"), QStringLiteral("ALMACEN_ID"), QStringLiteral("NOMBRE"), mem, *q));
    // Looks for 170 in column 0. The result is a row index, negative when nothing matches, hence
    // the check before it is used.
    const int fila = mem.find(0, 170);
    ASSERT_GE(fila, 0);
    // The limit counts characters, not UTF-8 bytes: the accented é takes one place, and the text
    // ends as "Almacén de materiales de const".
    EXPECT_EQ(mem.text(fila, 1), largo.left(30));
    EXPECT_EQ(mem.rowCount(), 4);
    EXPECT_TRUE(mensajes.empty());
}

TEST_F(LlenarTest, FallaDelComboEnElMensajePlano) {
    QComboBox combo;
    mt::Table mem;
    EXPECT_FALSE(LlenarCombobox(&combo, QStringLiteral("NO_EXISTE"), QStringLiteral("ID"), QStringLiteral("NOMBRE"),
                                mem, *q));
    // Fatal on purpose: the lines below index mensajes[0], which must exist.
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_TRUE(mensajes[0].plano);
    EXPECT_TRUE(mensajes[0].texto.contains(QStringLiteral("NO_EXISTE"))) << mensajes[0].texto.toStdString();
    EXPECT_EQ(combo.currentIndex(), -1);
}

TEST_F(LlenarTest, FallaDeLlenarKBM2DeshaceLaTransaccionDeEscritura) {
    // LlenarKBM2 receives just the table and q, so c is registered globally before the failure
    // that has to end its write transaction.
    setConexionesGlobales(&c);
    c.TStart();
    c.Query.setSql(QStringLiteral("insert into almacenes (almacen_id, nombre) values (171, 'Sin guardar')"));
    c.Query.exec();
    // Without an open transaction here, the later check that it is inactive would prove nothing.
    ASSERT_TRUE(c.fbUpdateTrans.active());

    mt::Table mem;
    // NO_HAY is well formed as a name but is no column of ALMACENES, unlike the malformed names in
    // the next test.
    EXPECT_FALSE(LlenarKBM2(QStringLiteral("ALMACENES"), QStringLiteral("ALMACEN_ID"), QStringLiteral("NO_HAY"), mem, *q));
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_FALSE(mensajes[0].plano);
    EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Error"));
    EXPECT_EQ(mensajes[0].flags, mb::IconError);
    EXPECT_TRUE(mensajes[0].texto.contains(QStringLiteral("NO_HAY"))) << mensajes[0].texto.toStdString();
    EXPECT_FALSE(c.fbUpdateTrans.active());

    // The same mem and q are used again, so a failed fill must leave both fit for another one.
    ASSERT_TRUE(LlenarKBM2(QStringLiteral("ALMACENES"), QStringLiteral("ALMACEN_ID"), QStringLiteral("NOMBRE"), mem, *q));
    EXPECT_LT(mem.find(0, 171), 0); // the insert was rolled back
}

TEST_F(LlenarTest, NombresQueNoSonIdentificadoresNoLleganALaConsulta) {
    const QString tabla = QStringLiteral("ALMACENES");
    // Each case spoils one of the three names: extra SQL after the table or the name column, an
    // expression or a quoted name as the value column, and an empty table name.
    struct Caso {
        QString tabla, valor, nombre;
    } casos[] = {
        {QStringLiteral("ALMACENES WHERE 1=0"), QStringLiteral("ALMACEN_ID"), QStringLiteral("NOMBRE")},
        {tabla, QStringLiteral("ALMACEN_ID"), QStringLiteral("NOMBRE FROM CONCEPTOS_IN --")},
        {tabla, QStringLiteral("(select count(*) from rdb$database)"), QStringLiteral("NOMBRE")},
        {tabla, QStringLiteral("\"ALMACEN_ID\""), QStringLiteral("NOMBRE")},
        {QString(), QStringLiteral("ALMACEN_ID"), QStringLiteral("NOMBRE")},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE((k.tabla + QLatin1Char('|') + k.valor + QLatin1Char('|') + k.nombre).toStdString());
        // Emptied on each pass because every case must produce exactly one message of its own.
        mensajes.clear();
        mt::Table mem;
        EXPECT_FALSE(LlenarKBM2(k.tabla, k.valor, k.nombre, mem, *q));
        EXPECT_EQ(mem.rowCount(), 0);
        EXPECT_EQ(mensajes.size(), 1u);
        QComboBox combo;
        EXPECT_FALSE(LlenarCombobox(&combo, k.tabla, k.valor, k.nombre, mem, *q));
        EXPECT_EQ(combo.count(), 0);
    }
}

} // namespace
