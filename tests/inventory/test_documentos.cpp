// The inventory document store on the ERP double: what a saved, rewritten and cancelled movement
// leaves in DOCTOS_IN / DOCTOS_IN_DET, the folio counters and the quantities on hand.

#include "support/testenv.h"

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/folios.h"
#include "base/registro.h"
#include "comun/mensajes.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "inventory/inv_documentos.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

using namespace testenv;

// Failures show texts as text.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Params = std::initializer_list<std::pair<const char*, fb::ParamValue>>;

// Names of the two company databases used here. contador, siguienteFolio and several expectations
// compare m_empresa with Materiales and treat anything else as the registry case, so another
// company with its own series would need those branches changed.
const QString Ferre = QStringLiteral("FERREALAMO");           // registry folio, no branches
const QString Materiales = QStringLiteral("MATERIALESALAMO"); // FOLIOS_CONCEPTOS per concept and branch

// Ids of rows the copied databases must already hold. The SQL texts given to SinFolioTest repeat
// 906 and 151 as plain numbers, so a change to EntradaDiversa or Matriz has to be made there too.
constexpr int AlmMatriz = 161;
constexpr int AlmSegundo = 162;
constexpr int AlmTercero = 163;
constexpr int Matriz = 151;
constexpr int Centro = 152;
constexpr int EntradaDiversa = 906;
constexpr int ConsumoInterno = 914;
constexpr int TraspasoSalida = 911;
constexpr int InvFisEntrada = 904;
constexpr int InvFisSalida = 913;

// An attachment of the test's own (SYSDBA) to prepare rows and look at what the store left.
class Sql {
public:
    explicit Sql(const QString& file) : tr(db) {
        db.setParams(server(file));
        db.connect();
    }
    // Commits at once, so the store's own connection can see the change and this attachment keeps
    // no row lock that a nowait save would run into.
    void exec(const QString& sql, Params ps = {}) {
        fb::Statement q(db, &tr);
        prepara(q, sql, ps);
        q.exec();
        q.close();
        tr.commit();
    }
    // The first row's columns, each as a QVariant (null: invalid); empty when there is no row.
    QVariantList fila(const QString& sql, Params ps = {}) {
        // Like the other readers, this ends with a commit, so each query runs in its own
        // transaction and can see what the store has committed since the previous one.
        fb::Statement q(db, &tr);
        prepara(q, sql, ps);
        q.exec();
        QVariantList r;
        if (q.next())
            for (int i = 0; i < q.columnCount(); ++i)
                r << (q.field(i).isNull() ? QVariant() : q.field(i).asVariant());
        q.close();
        tr.commit();
        return r;
    }
    // Like fila, but for the whole result. Rows stay in the order the query returns them, so a
    // caller that checks positions needs an ORDER BY.
    QList<QVariantList> filas(const QString& sql, Params ps = {}) {
        fb::Statement q(db, &tr);
        prepara(q, sql, ps);
        q.exec();
        QList<QVariantList> r;
        while (q.next()) {
            QVariantList f;
            for (int i = 0; i < q.columnCount(); ++i)
                f << (q.field(i).isNull() ? QVariant() : q.field(i).asVariant());
            r << f;
        }
        q.close();
        tr.commit();
        return r;
    }
    // No row and a null first column both come back as a null QString. Trimming strips blanks at
    // both ends, so CHAR padding does not get in the way of comparisons.
    QString texto(const QString& sql, Params ps = {}) {
        const QVariantList f = fila(sql, ps);
        return f.isEmpty() || !f[0].isValid() ? QString() : f[0].toString().trimmed();
    }
    // -1 means there was no row. A null column gives 0 instead, because an invalid QVariant
    // converts to 0.
    qint64 entero(const QString& sql, Params ps = {}) {
        const QVariantList f = fila(sql, ps);
        return f.isEmpty() ? -1 : f[0].toLongLong();
    }
    // Takes the field straight as fb::Decimal instead of going through fila's QVariant, so
    // quantities and money are compared exactly. Without a row the result is a default-constructed
    // Decimal.
    fb::Decimal decimal(const QString& sql, Params ps = {}) {
        fb::Statement q(db, &tr);
        prepara(q, sql, ps);
        q.exec();
        fb::Decimal d;
        if (q.next()) d = q.field(0).asDecimal();
        q.close();
        tr.commit();
        return d;
    }
    Currency dinero(const QString& sql, Params ps = {}) { return Currency::fromDecimal(decimal(sql, ps)); }

    // Has to stay declared before tr: members are initialised in declaration order, and tr is
    // constructed from db.
    fb::Database db;
    fb::Transaction tr;

private:
    // Binds by name, and a name used twice in the SQL is passed once, as :alm is in conExistencia.
    static void prepara(fb::Statement& q, const QString& sql, Params ps) {
        q.setSql(sql);
        for (const auto& [n, v] : ps)
            q.setParam(QLatin1String(n), v);
    }
};

// Amounts are written as text so that no binary floating point value stands between the literal
// and the Currency. The result of fromString is dereferenced directly, so the text must be a valid
// amount.
Currency pesos(const char* texto) {
    return *Currency::fromString(QString::fromLatin1(texto));
}

// One user's session: connections, settings store and the document store.
struct Sesion {
    // Connects as the given ordinary user, not SYSDBA, so the store works with that user's grants
    // and its name is the one expected in the user columns.
    Sesion(const ErpCopy& erp, const QString& empresa, const QString& usuario, const QString& password) {
        c.fbDatabase.setParams(Conexiones::parametros(erp.empresa(empresa), usuario, password));
        const ResultadoConexion r = c.Conectar(c.fbDatabase);
        // Throws because gtest's ASSERT macros need a function returning void and cannot be used
        // in a constructor. gtest reports the exception as a failure of the running test.
        if (!r.ok) throw std::runtime_error(r.mensaje.toStdString());
        registro = std::make_unique<AlmacenRegistro>(c);
        store = std::make_unique<InvDocumentos>(c, *registro);
    }
    // The store was built from the registry and both from c, so they go in reverse order. The body
    // runs before any member is destroyed, which keeps this order even if the declarations are
    // rearranged.
    ~Sesion() {
        store.reset();
        registro.reset();
    }
    Conexiones c;
    std::unique_ptr<AlmacenRegistro> registro;
    std::unique_ptr<InvDocumentos> store;
};

// An id of 0 means nothing was found: value(0) on an empty conExistencia list gives it, and so
// does sinMovimientos when no article matches.
struct Articulo {
    int id = 0;
    QString clave;
    QString nombre;
};

// Fixture for all the tests below. A test calls abre first; until then bd and s are null, and
// store() and the query helpers dereference them. gtest builds a new fixture for each test, so
// each one works on its own ErpCopy.
class DocumentosTest : public ::testing::Test {
protected:
    // Prepares the databases in a fixed order: the users, then the update as SYSDBA over the
    // company, configuration and metadata databases, and last the test's attachment and the user's
    // session. The store therefore meets databases the update has already been through.
    void abre(const QString& empresa) {
        m_empresa = empresa;
        // made before anything attaches: the grants go into the files directly
        usuario = usuarioOrdinario(erp);
        otro = usuarioOrdinario(erp);
        {
            // Lives in its own block so that the three SYSDBA connections are gone before the
            // test's own sessions attach.
            Conexiones admin;
            admin.fbDatabase.setParams(
                Conexiones::parametros(erp.empresa(empresa), QStringLiteral("SYSDBA"), sysdbaPassword()));
            ASSERT_TRUE(admin.Conectar(admin.fbDatabase).ok);
            admin.fbConfig.setParams(
                Conexiones::parametros(erp.config(), QStringLiteral("SYSDBA"), sysdbaPassword()));
            ASSERT_TRUE(admin.Conectar(admin.fbConfig).ok);
            admin.fbMetadatos.setParams(
                Conexiones::parametros(erp.metadatos(), QStringLiteral("SYSDBA"), sysdbaPassword()));
            ASSERT_TRUE(admin.Conectar(admin.fbMetadatos).ok);
            // If the update does not report its version as written, its log is printed with the
            // failure, which is where to look when all the tests here fail at once.
            ActualizaDB a(admin);
            ASSERT_TRUE(a.Ejecuta().versionEscrita) << a.bitacora().join(QLatin1Char('\n')).toStdString();
        }
        bd = std::make_unique<Sql>(erp.empresa(empresa));
        s = std::make_unique<Sesion>(erp, empresa, usuario.nombre, usuario.password);
    }
    void TearDown() override {
        // Closes the session and then the checking attachment while erp still exists.
        s.reset();
        bd.reset();
    }

    InvDocumentos& store() { return *s->store; }
    // Tests switch this between saves and expect the next save to follow it: on, the line's own
    // cost is stored; off, the line's cost is ignored and the warehouse average is used.
    void costoManual(bool manual) { ajustes::Guarda(*s->registro, ajustes::CostoManual, manual); }

    // Storable, active articles with at least `minimo` units in the warehouse, by id.
    QList<Articulo> conExistencia(int almacen, int minimo, int cuantos) {
        // The query also asks for a cost above 0, so an average-cost expectation cannot pass by
        // comparing zero with zero. The list may be shorter than cuantos, so callers that index it
        // check the size first.
        QList<Articulo> r;
        const auto filas = bd->filas(
            QStringLiteral(
                "SELECT FIRST %1 A.ARTICULO_ID, K.CLAVE_ARTICULO, A.NOMBRE FROM ARTICULOS A "
                "JOIN CLAVES_ARTICULOS K ON K.ARTICULO_ID = A.ARTICULO_ID AND K.ROL_CLAVE_ART_ID = 401 "
                "WHERE A.ES_ALMACENABLE = 'S' AND A.ESTATUS = 'A' AND "
                "(SELECT EXISTENCIA FROM CALC_EXIS_ARTALM(A.ARTICULO_ID, :alm, NULL)) >= :m "
                "AND (SELECT COSTO FROM KVO_COSTO_ART_ALM(A.ARTICULO_ID, :alm)) > 0 "
                "ORDER BY A.ARTICULO_ID")
                .arg(cuantos),
            {{"alm", qint64(almacen)}, {"m", qint64(minimo)}});
        for (const auto& f : filas)
            r << Articulo{f[0].toInt(), f[1].toString().trimmed(), f[2].toString().trimmed()};
        return r;
    }
    // One without any movement in the warehouse.
    Articulo sinMovimientos(int almacen) {
        // Ordering by id makes the choice repeatable, and DESC picks from the opposite end to
        // conExistencia. The value() calls turn an empty row into an Articulo with id 0.
        const auto f = bd->fila(
            QStringLiteral(
                "SELECT FIRST 1 A.ARTICULO_ID, K.CLAVE_ARTICULO, A.NOMBRE FROM ARTICULOS A "
                "JOIN CLAVES_ARTICULOS K ON K.ARTICULO_ID = A.ARTICULO_ID AND K.ROL_CLAVE_ART_ID = 401 "
                "WHERE A.ES_ALMACENABLE = 'S' AND A.ESTATUS = 'A' AND NOT EXISTS (SELECT 1 FROM "
                "DOCTOS_IN_DET D WHERE D.ARTICULO_ID = A.ARTICULO_ID AND D.ALMACEN_ID = :alm) "
                "ORDER BY A.ARTICULO_ID DESC"),
            {{"alm", qint64(almacen)}});
        return Articulo{f.value(0).toInt(), f.value(1).toString().trimmed(), f.value(2).toString().trimmed()};
    }
    // Uses the same procedure that conExistencia filters with, so the stock an article was chosen
    // for and the stock measured later agree.
    fb::Decimal existencia(int articulo, int almacen) {
        return bd->decimal(QStringLiteral("SELECT EXISTENCIA FROM CALC_EXIS_ARTALM(:a, :alm, NULL)"),
                           {{"a", qint64(articulo)}, {"alm", qint64(almacen)}});
    }
    // The average as it stands now. Saving a document can move it, so an expected cost has to be
    // read before the save it is compared with.
    Currency promedio(int articulo, int almacen) {
        return bd->dinero(QStringLiteral("SELECT COSTO FROM KVO_COSTO_ART_ALM(:a, :alm)"),
                          {{"a", qint64(articulo)}, {"alm", qint64(almacen)}});
    }
    // Counts the whole table, so a stray row left by a refused save shows up even if it belongs to
    // no document the test knows.
    qint64 documentos() { return bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_IN")); }
    qint64 lineas() { return bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_IN_DET")); }
    // The counter the next folio comes from: FOLIOS_CONCEPTOS' number, or the registry's text.
    QString contador(int concepto, int sucursal = Matriz) {
        // Returned as text because the registry's counter is text with leading zeros. In the
        // registry case both arguments are ignored: a single counter serves all concepts and
        // branches.
        if (m_empresa == Materiales)
            return bd->texto(QStringLiteral("SELECT CONSECUTIVO FROM FOLIOS_CONCEPTOS WHERE CONCEPTO_ID = :c "
                                            "AND SUCURSAL_ID = :s"),
                             {{"c", qint64(concepto)}, {"s", qint64(sucursal)}});
        return bd->texto(QStringLiteral("SELECT VALOR FROM REGISTRY WHERE NOMBRE = 'SIG_FOLIO_INVFIS'"));
    }
    // The folio the next document of the concept gets.
    QString siguienteFolio(int concepto, int sucursal = Matriz) {
        // Must be called before the save it predicts, since the save advances the counter.
        const QString n = contador(concepto, sucursal);
        if (m_empresa != Materiales) return n;
        // Matriz is taken to have no letter and any other branch to use C, which covers Centro,
        // the one other branch the tests ask for. The whole folio is nine characters long, letter
        // included.
        return FolioCompleto((sucursal == Matriz ? QString() : QStringLiteral("C")) + n, 9);
    }

    // A header ready to save, with the id left at its default so that it counts as new. The ñ
    // makes a character set mix-up between writing and reading visible.
    DocumentoInventario documento(QChar naturaleza, int concepto, int almacen = AlmMatriz) {
        DocumentoInventario d;
        d.almacenId = almacen;
        d.conceptoId = concepto;
        d.naturaleza = naturaleza;
        d.fecha = QDate(2025, 9, 14);
        d.descripcion = QStringLiteral("Movimiento de prueba ñ");
        d.sucursalId = Matriz;
        return d;
    }
    // The cost defaults to zero, which suits average costing, where the store works the cost out
    // itself. Manual-cost tests pass one.
    static LineaInventario linea(const Articulo& a, double cantidad, Currency costo = {}) {
        return LineaInventario{a.id, a.clave, cantidad, costo};
    }

    // Declared ahead of bd and s so that it is destroyed after them and the copied files outlast
    // the connections to them.
    ErpCopy erp;
    Usuario usuario;
    Usuario otro; // a second user, for a second session
    std::unique_ptr<Sql> bd;
    std::unique_ptr<Sesion> s;
    QString m_empresa;
};

// ---- Saving entries and exits ----

struct CasoGuardar {
    const char* empresa;
    bool manual;
};
// gtest finds this through argument-dependent lookup, so it has to be in the same namespace as the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const CasoGuardar& c, std::ostream* os) {
    *os << c.empresa << (c.manual ? " manual" : " promedio");
}

// Adds the parameter to the fixture in a class of its own, so that DocumentosTest itself stays
// usable with plain TEST_F.
class GuardarTest : public DocumentosTest, public ::testing::WithParamInterface<CasoGuardar> {};

// Saves an entry and then an exit of the same two articles. After each save the header, the lines,
// the money and the counter are checked, and at the end the net effect on stock.
TEST_P(GuardarTest, EntryAndExitAreStoredAppliedAndMoveStockAndFolio) {
    const CasoGuardar caso = GetParam();
    abre(QLatin1String(caso.empresa));
    costoManual(caso.manual);
    // With at least 10 units of each, the exits of 2 and 1.25 cannot empty the warehouse, which
    // would take the average cost down to 0.
    const QList<Articulo> arts = conExistencia(AlmMatriz, 10, 2);
    ASSERT_EQ(arts.size(), 2);
    const Articulo& a = arts[0];
    const Articulo& b = arts[1];
    const fb::Decimal exisA = existencia(a.id, AlmMatriz);
    const fb::Decimal exisB = existencia(b.id, AlmMatriz);

    struct Paso {
        QChar naturaleza;
        int concepto;
        double cantA, cantB;
        const char* costoA;
        const char* costoB;
        const char* totalA; // with manual cost
        const char* totalB;
    };
    // Manual totals worked by hand: 3 x 12.5 = 37.5 and 2.5 x 10.40 = 26 for the entry; 2 x 7.3333
    // = 14.6666, rounded to 14.67, and 1.25 x 0.01 = 0.0125, rounded to 0.01, for the exit.
    const Paso pasos[] = {{QLatin1Char('E'), EntradaDiversa, 3, 2.5, "12.5", "10.40", "37.5", "26"},
                          {QLatin1Char('S'), ConsumoInterno, 2, 1.25, "7.3333", "0.01", "14.67", "0.01"}};
    for (const Paso& p : pasos) {
        SCOPED_TRACE(p.concepto);
        // What is expected is read anew in each step and before its save, because the save moves
        // the counter and the first step's entry may change the average that the second step's
        // exit is costed at.
        const QString folioEsperado = siguienteFolio(p.concepto);
        const QString contadorAntes = contador(p.concepto);
        const QString otraSucursal = contador(p.concepto, Centro);
        const Currency esperadoA = caso.manual ? pesos(p.costoA) : promedio(a.id, AlmMatriz);
        const Currency esperadoB = caso.manual ? pesos(p.costoB) : promedio(b.id, AlmMatriz);

        DocumentoInventario d = documento(p.naturaleza, p.concepto);
        d.almacenDestinoId = AlmSegundo; // not a transfer: not stored
        // The line without an article sits between two good ones, so the checks below also show
        // that skipping it neither ends the loop nor disturbs the line after it.
        d.lineas = {linea(a, p.cantA, pesos(p.costoA)), LineaInventario{0, QString(), 9, pesos("1")},
                    linea(b, p.cantB, pesos(p.costoB))};
        // A second of slack on each side of the save, so that a difference in precision between
        // the clock and the stored timestamp cannot fail the comparison.
        const QDateTime antes = QDateTime::currentDateTime().addSecs(-1);
        const ResultadoInventario r = store().GuardarInventario(d);
        ASSERT_TRUE(r.ok) << r.texto.toStdString();
        // The store must have ended its transaction before it returns. One left open would keep
        // its locks, and another session's nowait save would fail on them.
        EXPECT_FALSE(s->c.fbUpdateTrans.active());
        // The document is passed in and out: a successful save writes the new id and the folio
        // back into it.
        EXPECT_GT(d.id, 0);
        EXPECT_EQ(d.folio, folioEsperado);

        const QVariantList h = bd->fila(
            QStringLiteral(
                "SELECT ALMACEN_ID, CONCEPTO_IN_ID, FOLIO, NATURALEZA_CONCEPTO, FECHA, CANCELADO, "
                "APLICADO, DESCRIPCION, FORMA_EMITIDA, CONTABILIZADO, SISTEMA_ORIGEN, USUARIO_CREADOR, "
                "USUARIO_ULT_MODIF, ALMACEN_DESTINO_ID, SUCURSAL_ID, FECHA_HORA_CREACION "
                "FROM DOCTOS_IN WHERE DOCTO_IN_ID = :id"),
            {{"id", qint64(d.id)}});
        // Guards the indexing below, since fila returns an empty list when the header is not
        // there.
        ASSERT_EQ(h.size(), 16);
        EXPECT_EQ(h[0].toInt(), AlmMatriz);
        EXPECT_EQ(h[1].toInt(), p.concepto);
        EXPECT_EQ(h[2].toString(), folioEsperado);
        EXPECT_EQ(h[3].toString(), QString(p.naturaleza));
        EXPECT_EQ(h[4].toDate(), QDate(2025, 9, 14));
        EXPECT_EQ(h[5].toString(), QStringLiteral("N"));
        EXPECT_EQ(h[6].toString(), QStringLiteral("S"));
        EXPECT_EQ(h[7].toString(), QStringLiteral("Movimiento de prueba ñ"));
        EXPECT_EQ(h[8].toString(), QStringLiteral("N"));
        EXPECT_EQ(h[9].toString(), QStringLiteral("N"));
        EXPECT_EQ(h[10].toString(), QStringLiteral("IN"));
        EXPECT_EQ(h[11].toString(), usuario.nombre);
        EXPECT_EQ(h[12].toString(), usuario.nombre);
        // fila reports a null column as an invalid QVariant, so this shows the destination set
        // above was dropped for a concept that is not a transfer.
        EXPECT_FALSE(h[13].isValid());
        if (m_empresa == Materiales) {
            EXPECT_EQ(h[14].toInt(), Matriz);
        } else {
            EXPECT_FALSE(h[14].isValid()); // no folio branch: the column is not written
        }
        EXPECT_GE(h[15].toDateTime(), antes);
        EXPECT_LE(h[15].toDateTime(), QDateTime::currentDateTime().addSecs(1));

        // lines in order, the one without an article left out
        const auto ls = bd->filas(
            QStringLiteral("SELECT ARTICULO_ID, CLAVE_ARTICULO, ALMACEN_ID, CONCEPTO_IN_ID, TIPO_MOVTO, "
                           "METODO_COSTEO, CANCELADO, APLICADO, COSTEO_PEND, PEDIMENTO_PEND, ROL, FECHA "
                           "FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = :id ORDER BY DOCTO_IN_DET_ID"),
            {{"id", qint64(d.id)}});
        ASSERT_EQ(ls.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const Articulo& art = i == 0 ? a : b;
            EXPECT_EQ(ls[i][0].toInt(), art.id);
            EXPECT_EQ(ls[i][1].toString(), art.clave);
            EXPECT_EQ(ls[i][2].toInt(), AlmMatriz);
            EXPECT_EQ(ls[i][3].toInt(), p.concepto);
            EXPECT_EQ(ls[i][4].toString(), QString(p.naturaleza));
            EXPECT_EQ(ls[i][5].toString(), QStringLiteral("U"));
            EXPECT_EQ(ls[i][6].toString(), QStringLiteral("N"));
            EXPECT_EQ(ls[i][7].toString(), QStringLiteral("S"));
            EXPECT_EQ(ls[i][8].toString(), QStringLiteral("N"));
            EXPECT_EQ(ls[i][9].toString(), QStringLiteral("N"));
            EXPECT_EQ(ls[i][10].toString(), QStringLiteral("N"));
            // A line carries the day of the save, whereas the header keeps the document's own
            // date, checked above as 14 September 2025.
            EXPECT_EQ(ls[i][11].toDate(), QDate::currentDate());
        }
        // exact units and money
        const QString costos =
            QStringLiteral("SELECT UNIDADES, COSTO_UNITARIO, COSTO_TOTAL FROM DOCTOS_IN_DET "
                           "WHERE DOCTO_IN_ID = :id AND ARTICULO_ID = :a");
        const std::tuple<Articulo, double, Currency, const char*> esperados[] = {
            {a, p.cantA, esperadoA, p.totalA}, {b, p.cantB, esperadoB, p.totalB}};
        for (const auto& [art, cant, costo, total] : esperados) {
            // Uses its own statement because fila would turn units and costs into QVariants, while
            // asDecimal and asCurrency read them directly.
            fb::Statement q(bd->db, &bd->tr);
            q.setSql(costos);
            q.setParam(QStringLiteral("id"), qint64(d.id));
            q.setParam(QStringLiteral("a"), qint64(art.id));
            q.exec();
            ASSERT_TRUE(q.next());
            const fb::Decimal unidades = q.field(0).asDecimal();
            EXPECT_DOUBLE_EQ(unidades.toDouble(), cant);
            EXPECT_EQ(q.field(1).asCurrency(), costo);
            // Holds in both costing modes: the total is unit cost times units, rounded once at the
            // end and not from an already rounded part.
            EXPECT_EQ(q.field(2).asCurrency(), Redondea(costo * unidades));
            // The literal totals do not depend on Redondea, so a rounding mistake shared by that
            // function and the store would still be caught here. With average costing the amounts
            // depend on the data, so there is no literal to compare.
            if (caso.manual) {
                EXPECT_EQ(q.field(2).asCurrency(), pesos(total));
            }
            q.close();
            bd->tr.commit();
        }

        // the counter of this concept and branch moved on, no other
        if (m_empresa == Materiales) {
            // Compared as numbers, because this counter is kept without the series letter or the
            // padding. The second check shows that the other branch's row for the same concept
            // stayed put.
            EXPECT_EQ(contador(p.concepto).toInt(), contadorAntes.toInt() + 1);
            EXPECT_EQ(contador(p.concepto, Centro), otraSucursal);
        } else {
            // The registry holds the finished folio text, so the step is made on the text and
            // keeps its width of nine.
            EXPECT_EQ(contador(p.concepto), IncrementaFolio(contadorAntes, 9));
        }
    }
    // what the counts see: +3 -2 and +2.5 -1.25
    EXPECT_DOUBLE_EQ(existencia(a.id, AlmMatriz).toDouble(), exisA.toDouble() + 1);
    EXPECT_DOUBLE_EQ(existencia(b.id, AlmMatriz).toDouble(), exisB.toDouble() + 1.25);
}

INSTANTIATE_TEST_SUITE_P(Empresas, GuardarTest,
                         ::testing::Values(CasoGuardar{"MATERIALESALAMO", true},
                                           CasoGuardar{"MATERIALESALAMO", false},
                                           CasoGuardar{"FERREALAMO", true}, CasoGuardar{"FERREALAMO", false}),
                         [](const auto& i) {
                             // gtest test names must be unique and made of letters, digits and
                             // underscores, so the costing mode is added to the company name.
                             return std::string(i.param.empresa) + (i.param.manual ? "_Manual" : "_Promedio");
                         });

// ---- Folio sources ----

TEST_F(DocumentosTest, TheFolioBranchPicksTheSeries) {
    // Two settings choose the series, while the document carries Centro all along. sucursalId ends
    // up in the column and sucursalFolio reports which branch's series gave the number.
    abre(Materiales);
    costoManual(true);
    const Articulo a = conExistencia(AlmMatriz, 1, 1).value(0);
    struct Caso {
        const char* usar;
        const char* sucursal;
        std::optional<int> serie; // branch whose series numbers the document; none: refused
    };
    // With branches switched off, the stored 152 is ignored and Matriz numbers the document;
    // switched on, 152 selects Centro. The text Centro is not a branch number and is refused
    // instead of falling back to Matriz.
    const Caso casos[] = {{"N", "152", Matriz}, {"S", "152", Centro}, {"S", "", Matriz}, {"S", "Centro", {}}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.usar) + "/" + caso.sucursal);
        ajustes::Guarda(*s->registro, ajustes::UsarSucursales, QLatin1String(caso.usar));
        ajustes::Guarda(*s->registro, ajustes::Sucursal, QLatin1String(caso.sucursal));
        DocumentoInventario d = documento(QLatin1Char('E'), EntradaDiversa);
        // Differs from the series expected in the two Matriz cases, so numbering by the document's
        // branch instead of by the settings would show.
        d.sucursalId = Centro;
        d.lineas = {linea(a, 1, pesos("2"))};
        const qint64 antes = documentos();
        // A bad branch setting is reported as an error with its own title and text, not with the
        // missing folio message, and must add no header.
        if (!caso.serie) {
            const ResultadoInventario r = store().GuardarInventario(d);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.titulo, QStringLiteral("Error"));
            EXPECT_TRUE(r.texto.startsWith(QStringLiteral("Error: \r"))) << r.texto.toStdString();
            EXPECT_EQ(documentos(), antes);
            continue;
        }
        const QString folio = siguienteFolio(EntradaDiversa, *caso.serie);
        const ResultadoInventario r = store().GuardarInventario(d);
        ASSERT_TRUE(r.ok) << r.texto.toStdString();
        EXPECT_EQ(d.folio, folio);
        EXPECT_EQ(d.sucursalFolio, *caso.serie);
        // the column holds the document's own branch
        EXPECT_EQ(bd->entero(QStringLiteral("SELECT SUCURSAL_ID FROM DOCTOS_IN WHERE DOCTO_IN_ID = :id"),
                             {{"id", qint64(d.id)}}),
                  Centro);
    }
}

// Changes the series and number of the Matriz row and saves once for each form. The folio has nine
// characters in total, so a longer series leaves fewer digits: XY with 1234 is padded to seven
// digits and gives XY0001234.
TEST_F(DocumentosTest, SeriesAndRegistryFolioForms) {
    // "@" numbers alone, a series leads the number; the registry's text is used as stored
    abre(Materiales);
    costoManual(true);
    const Articulo a = conExistencia(AlmMatriz, 1, 1).value(0);
    struct Caso {
        const char* serie;
        int numero;
        const char* folio;
    };
    for (const Caso& caso :
         {Caso{"@", 57, "000000057"}, Caso{"A", 57, "A00000057"}, Caso{"XY", 1234, "XY0001234"}}) {
        // exec commits the new values before the save starts. The store connects separately and
        // would otherwise neither see them nor be able to lock the row.
        bd->exec(
            QStringLiteral("UPDATE FOLIOS_CONCEPTOS SET SERIE = :s, CONSECUTIVO = :n WHERE CONCEPTO_ID = :c "
                           "AND SUCURSAL_ID = :suc"),
            {{"s", QString::fromLatin1(caso.serie)},
             {"n", qint64(caso.numero)},
             {"c", qint64(EntradaDiversa)},
             {"suc", qint64(Matriz)}});
        DocumentoInventario d = documento(QLatin1Char('E'), EntradaDiversa);
        d.lineas = {linea(a, 1, pesos("2"))};
        ASSERT_TRUE(store().GuardarInventario(d).ok);
        EXPECT_EQ(d.folio, QLatin1String(caso.folio));
        // The stored counter moves by one as a plain number, for example from 57 to 58, whatever
        // the series in front of it.
        EXPECT_EQ(contador(EntradaDiversa).toInt(), caso.numero + 1);
    }
}

// The document takes the counter's text unchanged, and the save writes back the following number
// at the same width, so the leading zeros survive.
TEST_F(DocumentosTest, RegistryFolioIsUsedAsStoredAndAdvanced) {
    abre(Ferre);
    costoManual(true);
    const Articulo a = conExistencia(AlmMatriz, 1, 1).value(0);
    bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = '000000123' WHERE NOMBRE = 'SIG_FOLIO_INVFIS'"));
    DocumentoInventario d = documento(QLatin1Char('E'), EntradaDiversa);
    d.lineas = {linea(a, 1, pesos("2"))};
    ASSERT_TRUE(store().GuardarInventario(d).ok);
    EXPECT_EQ(d.folio, QStringLiteral("000000123"));
    EXPECT_EQ(contador(EntradaDiversa), QStringLiteral("000000124"));
    // No branch series took part, so the field that reports one stays 0.
    EXPECT_EQ(d.sucursalFolio, 0);
}

struct CasoSinFolio {
    const char* empresa;
    const char* preparacion; // leaves the concept without a folio source
};
void PrintTo(const CasoSinFolio& c, std::ostream* os) {
    *os << c.preparacion;
}

class SinFolioTest : public DocumentosTest, public ::testing::WithParamInterface<CasoSinFolio> {};

// A concept without a folio source is refused before anything changes. The checks cover the
// caller's document, the transaction, the header and line tables and both kinds of counter.
TEST_P(SinFolioTest, RefusesWithTheFolioMessageAndWritesNothing) {
    abre(QLatin1String(GetParam().empresa));
    costoManual(false);
    const Articulo a = conExistencia(AlmMatriz, 1, 1).value(0);
    bd->exec(QLatin1String(GetParam().preparacion));
    const qint64 docs = documentos();
    const qint64 lins = lineas();
    // LIST joins the values into one string, so a change to any registry value shows up as a
    // difference, not just a change to the folio entry.
    const QString registro = bd->texto(QStringLiteral("SELECT LIST(VALOR) FROM REGISTRY"));
    // LIST skips nulls, so COALESCE writes them as -1; otherwise a null counter would be absent
    // from the text. The table is queried for Materiales alone.
    const QString folios =
        m_empresa == Materiales
            ? bd->texto(QStringLiteral("SELECT LIST(COALESCE(CONSECUTIVO, -1)) FROM FOLIOS_CONCEPTOS"))
            : QString();

    DocumentoInventario d = documento(QLatin1Char('E'), EntradaDiversa);
    d.lineas = {linea(a, 1)};
    const ResultadoInventario r = store().GuardarInventario(d);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texto, QStringLiteral("El concepto seleccionado no tiene un folio automatico."));
    EXPECT_TRUE(r.plano);
    // The refused document still reads as unsaved, with neither an id nor a folio that could be
    // mistaken for those of a stored one.
    EXPECT_EQ(d.id, 0);
    EXPECT_TRUE(d.folio.isEmpty());
    EXPECT_FALSE(s->c.fbUpdateTrans.active()); // no lock left behind
    EXPECT_EQ(documentos(), docs);
    EXPECT_EQ(lineas(), lins);
    EXPECT_EQ(bd->texto(QStringLiteral("SELECT LIST(VALOR) FROM REGISTRY")), registro);
    if (m_empresa == Materiales) {
        EXPECT_EQ(bd->texto(QStringLiteral("SELECT LIST(COALESCE(CONSECUTIVO, -1)) FROM FOLIOS_CONCEPTOS")),
                  folios);
    }
}

// A missing row and a null value must lead to the same refusal. The second case has no branch
// condition, so it clears the concept's number in all branches.
INSTANTIATE_TEST_SUITE_P(
    Fuentes, SinFolioTest,
    ::testing::Values(
        CasoSinFolio{"MATERIALESALAMO",
                     "DELETE FROM FOLIOS_CONCEPTOS WHERE CONCEPTO_ID = 906 AND SUCURSAL_ID = 151"},
        CasoSinFolio{"MATERIALESALAMO",
                     "UPDATE FOLIOS_CONCEPTOS SET CONSECUTIVO = NULL WHERE CONCEPTO_ID = 906"},
        CasoSinFolio{"FERREALAMO", "DELETE FROM REGISTRY WHERE NOMBRE = 'SIG_FOLIO_INVFIS'"},
        CasoSinFolio{"FERREALAMO", "UPDATE REGISTRY SET VALOR = NULL WHERE NOMBRE = 'SIG_FOLIO_INVFIS'"},
        CasoSinFolio{"FERREALAMO", "UPDATE REGISTRY SET VALOR = '' WHERE NOMBRE = 'SIG_FOLIO_INVFIS'"}),
    [](const auto& i) { return std::string(i.param.empresa) + "_" + std::to_string(i.index); });

// Here the failure comes after rows have been written, so this tests the rollback: header, first
// line and counter must all return to where they were.
TEST_F(DocumentosTest, AFailureHalfwayLeavesNothing) {
    abre(Materiales);
    costoManual(false);
    const QList<Articulo> arts = conExistencia(AlmMatriz, 1, 1);
    const qint64 docs = documentos();
    const qint64 lins = lineas();
    // Read before the save and compared at the end, to show that a folio taken by a failed save is
    // given back and leaves no gap in the series.
    const QString folio = contador(EntradaDiversa);
    DocumentoInventario d = documento(QLatin1Char('E'), EntradaDiversa);
    // the second line's key is longer than the column: the header and first line are already in
    d.lineas = {linea(arts[0], 2), LineaInventario{arts[0].id, QString(25, QLatin1Char('K')), 1, {}}};
    const ResultadoInventario r = store().GuardarInventario(d);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.titulo, QStringLiteral("Error de datos"));
    EXPECT_EQ(r.flags, mb::IconError);
    // Firebird's engine error codes commonly start with these digits, so the check accepts an
    // engine error without tying the test to one particular code.
    EXPECT_TRUE(r.texto.startsWith(QStringLiteral("Error 335544"))) << r.texto.toStdString();
    // A failed save must not leave an id behind, or a later rewrite would take the document for a
    // stored one.
    EXPECT_EQ(d.id, 0);
    EXPECT_FALSE(s->c.fbUpdateTrans.active());
    EXPECT_EQ(documentos(), docs);
    EXPECT_EQ(lineas(), lins);
    EXPECT_EQ(contador(EntradaDiversa), folio);
}

// ---- Handheld uploads ----

TEST_F(DocumentosTest, AnUploadNumbersPerConceptAndBranchAndWritesItsOwnUser) {
    // An article new to the warehouse is brought in as a single unit, so its average cost is known
    // exactly. A handheld document then takes out two lines of it and is later replaced.
    abre(Materiales);
    // one unit on hand at 25
    costoManual(true);
    const Articulo a = sinMovimientos(AlmTercero);
    ASSERT_GT(a.id, 0);
    DocumentoInventario uno = documento(QLatin1Char('E'), EntradaDiversa, AlmTercero);
    uno.lineas = {linea(a, 1, pesos("25"))};
    ASSERT_TRUE(store().GuardarInventario(uno).ok);
    // From here on the store works out the costs itself, so the 99 given in the uploaded lines
    // must not be stored.
    costoManual(false);
    const Currency costo = pesos("25");
    ASSERT_EQ(promedio(a.id, AlmTercero), costo);
    DocumentoInventario d = documento(QLatin1Char('S'), ConsumoInterno, AlmTercero);
    // For this origin the document's own user is written instead of the session's, and its
    // destination is kept. GuardarTest shows the ordinary case, where the session's user is stored
    // and the destination is dropped.
    d.origen = DocumentoInventario::Origen::Colectora;
    d.usuario = QStringLiteral("CAPTURISTA");
    d.sucursalId = Centro;
    d.almacenDestinoId = AlmMatriz; // kept whatever the concept
    d.lineas = {linea(a, 1, pesos("99")), linea(a, 1, pesos("99"))};
    // No branch setting has been stored in this test, so the series can come from nothing but the
    // document's sucursalId, which is Centro.
    const QString folio = siguienteFolio(ConsumoInterno, Centro);
    ASSERT_TRUE(store().GuardarInventario(d).ok);
    EXPECT_EQ(d.folio, folio);
    EXPECT_TRUE(d.folio.startsWith(QLatin1Char('C')));
    const QVariantList h =
        bd->fila(QStringLiteral("SELECT USUARIO_CREADOR, USUARIO_ULT_MODIF, SUCURSAL_ID, "
                                "ALMACEN_DESTINO_ID FROM DOCTOS_IN WHERE DOCTO_IN_ID = :id"),
                 {{"id", qint64(d.id)}});
    EXPECT_EQ(h.value(0).toString(), QStringLiteral("CAPTURISTA"));
    EXPECT_EQ(h.value(1).toString(), QStringLiteral("CAPTURISTA"));
    EXPECT_EQ(h.value(2).toInt(), Centro);
    EXPECT_EQ(h.value(3).toInt(), AlmMatriz);
    // the same article twice: two lines, each at the average taken before either went in (the
    // first line alone would leave nothing on hand, and an average of 0 for the second)
    const auto ls =
        bd->filas(QStringLiteral("SELECT COSTO_UNITARIO FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = :id"),
                  {{"id", qint64(d.id)}});
    ASSERT_EQ(ls.size(), 2);
    // The cost is compared inside the query with an exact Currency parameter, and the count must
    // be 2, so both lines have to carry 25.
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = :id AND "
                                        "COSTO_UNITARIO = :c"),
                         {{"id", qint64(d.id)}, {"c", costo}}),
              2);

    // replacing it: the old one goes, the new one takes the next folio
    const int anterior = d.id;
    const QString siguiente = siguienteFolio(ConsumoInterno, Centro);
    d.lineas = {linea(a, 2)};
    // Given an earlier id, GuardarInventario replaces that document and numbers the new one from
    // the counter. ActualizarInventario also writes under a new id, but keeps the folio. The id is
    // saved beforehand because this call overwrites d.id.
    ASSERT_TRUE(store().GuardarInventario(d, anterior).ok);
    EXPECT_NE(d.id, anterior);
    EXPECT_EQ(d.folio, siguiente);
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_IN WHERE DOCTO_IN_ID = :id"),
                         {{"id", qint64(anterior)}}),
              0);

    // a branch without a series is refused, not numbered from the registry
    DocumentoInventario sinSerie = d;
    // The copy differs from the document just saved in its branch alone, so the refusal can be put
    // down to the branch.
    sinSerie.sucursalId = 999;
    const ResultadoInventario r = store().GuardarInventario(sinSerie);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texto, InvDocumentos::MsgSinFolio);
}

// ---- Two sessions at once ----

class ConcurrenciaTest : public DocumentosTest, public ::testing::WithParamInterface<const char*> {};

// Interleaves two saves in one thread, without timing: the hook in A's save runs B's whole save
// while A has the counter and has not committed.
TEST_P(ConcurrenciaTest, TwoSessionsNeverGetTheSameFolio) {
    abre(QLatin1String(GetParam()));
    costoManual(true);
    const Articulo a = conExistencia(AlmMatriz, 1, 1).value(0);
    Sesion b(erp, m_empresa, otro.nombre, otro.password);
    // Read before either save. A must get exactly this number, even though B tries to take it
    // while A's save is under way.
    const QString primero = siguienteFolio(EntradaDiversa);
    const qint64 docs = documentos();

    DocumentoInventario da = documento(QLatin1Char('E'), EntradaDiversa);
    da.lineas = {linea(a, 1, pesos("3"))};
    DocumentoInventario db = da;
    std::optional<ResultadoInventario> deB;
    // B asks for a folio while A holds one and has not committed
    store().alTomarFolio = [&] {
        // Keeps B's first attempt. If the hook were called again during A's save, B would not save
        // a second time and overwrite the result under test.
        if (!deB) deB = b.store->GuardarInventario(db);
    };
    const ResultadoInventario deA = store().GuardarInventario(da);
    // The lambda captures locals of this test by reference, so it is taken out as soon as A's save
    // is over.
    store().alTomarFolio = nullptr;
    ASSERT_TRUE(deA.ok) << deA.texto.toStdString();
    ASSERT_TRUE(deB.has_value());
    EXPECT_EQ(da.folio, primero);
    // B waited for nothing and wrote nothing: the transactions are nowait
    EXPECT_FALSE(deB->ok);
    EXPECT_EQ(deB->titulo, QStringLiteral("Error de datos"));
    EXPECT_TRUE(deB->texto.endsWith(QStringLiteral("vuelva a guardar en un momento")))
        << deB->texto.toStdString();
    // One more header in total, which is A's; B's refused attempt added none.
    EXPECT_EQ(documentos(), docs + 1);

    // saving again after A's commit gives B the next folio
    const ResultadoInventario otraVez = b.store->GuardarInventario(db);
    ASSERT_TRUE(otraVez.ok) << otraVez.texto.toStdString();
    EXPECT_NE(db.folio, da.folio);
    // B reads the counter anew on its second try and gets the number right after A's, so its
    // failed attempt used up none.
    EXPECT_EQ(db.folio, IncrementaFolio(da.folio, 9));
    // Repeats the comparison on the stored rows, since the folios in the two structs could differ
    // while the column held the same value twice.
    EXPECT_EQ(bd->entero(
                  QStringLiteral("SELECT COUNT(DISTINCT FOLIO) FROM DOCTOS_IN WHERE DOCTO_IN_ID IN (:a, :b)"),
                  {{"a", qint64(da.id)}, {"b", qint64(db.id)}}),
              2);
}

INSTANTIATE_TEST_SUITE_P(Empresas, ConcurrenciaTest, ::testing::Values("MATERIALESALAMO", "FERREALAMO"),
                         [](const auto& i) { return std::string(i.param); });

// ---- Stock check of "Guardar y cerrar" ----

TEST_F(DocumentosTest, StockIsCheckedPerArticleOverAllLines) {
    // One entry of 4 units is all the stock the article has in this warehouse, so the limits in
    // the cases below are exact.
    abre(Materiales);
    costoManual(true);
    const Articulo x = sinMovimientos(AlmTercero);
    ASSERT_GT(x.id, 0);
    DocumentoInventario entrada = documento(QLatin1Char('E'), EntradaDiversa, AlmTercero);
    entrada.lineas = {linea(x, 4, pesos("10"))};
    ASSERT_TRUE(store().GuardarInventario(entrada).ok);
    ASSERT_EQ(existencia(x.id, AlmTercero).toDouble(), 4.0);

    const QString falta =
        QStringLiteral("El artículo ") + x.nombre + QStringLiteral(" no tiene sufiente existencia.");
    // An article with enough stock leads each case's document, so the check has to go past it and
    // name the one that falls short.
    const Articulo otro = conExistencia(AlmTercero, 1, 1).value(0);
    struct Caso {
        const char* nombre;
        QList<double> cantidades; // of x
        bool pasa;
    };
    // 3+3 is 6 and fails although each line alone would fit, so the quantities are added per
    // article. 2.5+1.5 is exactly 4 and passes, so the limit is inclusive, and 4.001 fails, so
    // nothing is rounded down to whole units.
    const Caso casos[] = {{"3+3 of 4", {3, 3}, false},
                          {"3 of 4", {3}, true},
                          {"4 of 4", {4}, true},
                          {"2.5+1.5 of 4", {2.5, 1.5}, true},
                          {"4.001 of 4", {4.001}, false}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        DocumentoInventario d = documento(QLatin1Char('S'), ConsumoInterno, AlmTercero);
        d.lineas = {linea(otro, 1)};
        for (double c : caso.cantidades)
            d.lineas << linea(x, c);
        // An empty text means the exit may go ahead; otherwise the text names the article that is
        // short.
        EXPECT_EQ(store().ChecaExistencias(d), caso.pasa ? QString() : falta);
    }
    // an entry is never checked
    DocumentoInventario e = documento(QLatin1Char('E'), EntradaDiversa, AlmTercero);
    e.lineas = {linea(x, 3), linea(x, 3)};
    EXPECT_EQ(store().ChecaExistencias(e), QString());

    // refused by the check, the save itself ("Guardar y nuevo") still stores it
    DocumentoInventario salida = documento(QLatin1Char('S'), ConsumoInterno, AlmTercero);
    salida.lineas = {linea(x, 3), linea(x, 3)};
    EXPECT_EQ(store().ChecaExistencias(salida), falta);
    // Changed through another attachment while the session stays open, so the next check has to
    // look the setting up again for the result to change.
    bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = 'S' WHERE NOMBRE = 'ACEPTAR_SIN_EXIS'"));
    EXPECT_EQ(store().ChecaExistencias(salida), QString());
    // Put back to N because the refusals at the end of this test depend on it.
    bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = 'N' WHERE NOMBRE = 'ACEPTAR_SIN_EXIS'"));

    // a rewrite counts what the stored exit took out: 4 on hand before it, 1 after
    salida.lineas = {linea(x, 3)};
    ASSERT_TRUE(store().GuardarInventario(salida).ok);
    ASSERT_EQ(existencia(x.id, AlmTercero).toDouble(), 1.0);
    // With the stored exit's id, its 3 units are added back to the 1 on hand, giving 4. 2+2 fits,
    // while 2+2.5 is 4.5 and does not.
    salida.lineas = {linea(x, 2), linea(x, 2)};
    EXPECT_EQ(store().ChecaExistencias(salida, salida.id), QString());
    salida.lineas = {linea(x, 2), linea(x, 2.5)};
    EXPECT_EQ(store().ChecaExistencias(salida, salida.id), falta);
    // Without the id the same lines are measured as a new exit, against the single unit really on
    // hand.
    EXPECT_EQ(store().ChecaExistencias(salida), falta);
}

// ---- Transfers ----

TEST_F(DocumentosTest, TransferOutStoresItsDestinationAndTheErpEntry) {
    // The store writes the exit. The matching entry in the destination warehouse comes from the
    // ERP and is found through its origin id, so it has to be followed through save, rewrite and
    // cancellation.
    abre(Materiales);
    costoManual(false);
    const QList<Articulo> arts = conExistencia(AlmMatriz, 5, 2);
    ASSERT_EQ(arts.size(), 2);
    const fb::Decimal destinoAntes = existencia(arts[0].id, AlmTercero);
    DocumentoInventario d = documento(QLatin1Char('S'), TraspasoSalida);
    d.almacenDestinoId = AlmTercero;
    d.lineas = {linea(arts[0], 2), linea(arts[1], 1)};
    ASSERT_TRUE(store().GuardarInventario(d).ok);
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT ALMACEN_DESTINO_ID FROM DOCTOS_IN WHERE DOCTO_IN_ID = :id"),
                         {{"id", qint64(d.id)}}),
              AlmTercero);
    // Finds the entry that belongs to an exit, with its line count in the last column. The list is
    // empty when no header names that exit as its origin.
    auto entrada = [&](int origen) {
        return bd->fila(
            QStringLiteral("SELECT DOCTO_IN_ID, FOLIO, ALMACEN_ID, NATURALEZA_CONCEPTO, CANCELADO, "
                           "(SELECT COUNT(*) FROM DOCTOS_IN_DET L WHERE L.DOCTO_IN_ID = H.DOCTO_IN_ID) "
                           "FROM DOCTOS_IN H WHERE DOCTO_IN_ORIGEN_ID = :id"),
            {{"id", qint64(origen)}});
    };
    QVariantList e = entrada(d.id);
    ASSERT_EQ(e.size(), 6);
    // The entry shares the exit's folio but stands in the destination warehouse with the opposite
    // nature.
    EXPECT_EQ(e[1].toString(), d.folio);
    EXPECT_EQ(e[2].toInt(), AlmTercero);
    EXPECT_EQ(e[3].toString(), QStringLiteral("E"));
    EXPECT_EQ(e[5].toInt(), 2);
    EXPECT_DOUBLE_EQ(existencia(arts[0].id, AlmTercero).toDouble(), destinoAntes.toDouble() + 2);

    // rewritten: the destination stays, the ERP's entry follows the new exit
    const int anterior = d.id;
    // One unit replaces the earlier 2, so the destination must end 1 above its starting stock. 3
    // would mean that the first entry was still being counted.
    d.lineas = {linea(arts[0], 1)};
    ASSERT_TRUE(store().ActualizarInventario(d).ok);
    EXPECT_NE(d.id, anterior);
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT ALMACEN_DESTINO_ID FROM DOCTOS_IN WHERE DOCTO_IN_ID = :id"),
                         {{"id", qint64(d.id)}}),
              AlmTercero);
    // Nothing may still point at the old exit, or its entry would go on adding stock in the
    // destination.
    EXPECT_TRUE(entrada(anterior).isEmpty());
    e = entrada(d.id);
    ASSERT_EQ(e.size(), 6);
    EXPECT_EQ(e[5].toInt(), 1);
    EXPECT_DOUBLE_EQ(existencia(arts[0].id, AlmTercero).toDouble(), destinoAntes.toDouble() + 1);

    // cancelled: the entry is cancelled with it
    ASSERT_TRUE(store().CancelarInventario(d.id, QStringLiteral("ANA")).ok);
    EXPECT_EQ(entrada(d.id).value(4).toString(), QStringLiteral("S"));
    // Cancelling takes the remaining unit out again, so the stock is compared exactly with the
    // value read before the first save.
    EXPECT_EQ(existencia(arts[0].id, AlmTercero), destinoAntes);
}

// ---- Rewrite ----

TEST_F(DocumentosTest, ARewriteKeepsTheFolioUnderANewIdCreatorAndCosts) {
    // A rewrite deletes the document and inserts it again, so this test follows what survives,
    // namely the folio, and what is made anew: the id, the user and the costs.
    abre(Materiales);
    costoManual(false);
    const Articulo a = conExistencia(AlmMatriz, 5, 1).value(0);
    const Articulo nuevo = sinMovimientos(AlmSegundo);
    DocumentoInventario d = documento(QLatin1Char('E'), EntradaDiversa, AlmSegundo);
    d.lineas = {linea(nuevo, 2), linea(a, 1)};
    // first cost of an article new to the warehouse: 0
    ASSERT_TRUE(store().GuardarInventario(d).ok);
    const int anterior = d.id;
    const QString folio = d.folio;
    EXPECT_EQ(
        bd->dinero(QStringLiteral("SELECT MAX(COSTO_UNITARIO) FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = :id "
                                  "AND ARTICULO_ID = :a"),
                   {{"id", qint64(d.id)}, {"a", qint64(nuevo.id)}}),
        Currency());

    // meanwhile 8 units at 25 come in through a manual-cost entry
    costoManual(true);
    // The entry being rewritten has put in 2 units at cost 0. Leaving those out, the average is
    // that of these 8 alone, which is 25.
    DocumentoInventario compra = documento(QLatin1Char('E'), EntradaDiversa, AlmSegundo);
    compra.lineas = {linea(nuevo, 8, pesos("25"))};
    ASSERT_TRUE(store().GuardarInventario(compra).ok);
    costoManual(false);
    // Read after the purchase, which advanced the counter itself, so that any further change can
    // come from the rewrite alone.
    const QString contadorAntes = contador(EntradaDiversa);

    // another user edits it, with the folio shown short
    Sesion b(erp, m_empresa, otro.nombre, otro.password);
    // The caller hands in the shortened folio, yet the stored one must come back in full, so the
    // rewrite cannot simply write what it is given.
    d.folio = FolioCorto(folio);
    d.descripcion = QStringLiteral("Corregido");
    d.lineas = {linea(nuevo, 3)};
    const ResultadoInventario r = b.store->ActualizarInventario(d);
    ASSERT_TRUE(r.ok) << r.texto.toStdString();
    EXPECT_NE(d.id, anterior);
    EXPECT_EQ(d.folio, folio);
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_IN WHERE DOCTO_IN_ID = :id"),
                         {{"id", qint64(anterior)}}),
              0);
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = :id"),
                         {{"id", qint64(anterior)}}),
              0);
    const QVariantList h =
        bd->fila(QStringLiteral("SELECT FOLIO, USUARIO_CREADOR, DESCRIPCION, APLICADO, CANCELADO "
                                "FROM DOCTOS_IN WHERE DOCTO_IN_ID = :id"),
                 {{"id", qint64(d.id)}});
    ASSERT_EQ(h.size(), 5);
    EXPECT_EQ(h[0].toString(), folio);
    // The new header names the user who did the rewrite as its creator, not the one who first
    // saved the document.
    EXPECT_EQ(h[1].toString(), otro.nombre);
    EXPECT_EQ(h[2].toString(), QStringLiteral("Corregido"));
    EXPECT_EQ(h[3].toString(), QStringLiteral("S"));
    EXPECT_EQ(h[4].toString(), QStringLiteral("N"));
    // the cost worked out again: the average of the 8 at 25 (the old lines are gone first)
    const auto ls = bd->filas(QStringLiteral("SELECT ARTICULO_ID, UNIDADES, COSTO_UNITARIO, COSTO_TOTAL "
                                             "FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = :id"),
                              {{"id", qint64(d.id)}});
    ASSERT_EQ(ls.size(), 1);
    EXPECT_EQ(bd->dinero(QStringLiteral("SELECT COSTO_UNITARIO FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = :id"),
                         {{"id", qint64(d.id)}}),
              pesos("25"));
    // 3 units at the recalculated 25 give 75. Had the old lines still counted, their 2 units at
    // cost 0 would have pulled the average below 25.
    EXPECT_EQ(bd->dinero(QStringLiteral("SELECT COSTO_TOTAL FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = :id"),
                         {{"id", qint64(d.id)}}),
              pesos("75"));
    // 8 from the purchase and 3 from the rewritten entry make 11. The 2 units of the first version
    // are gone.
    EXPECT_DOUBLE_EQ(existencia(nuevo.id, AlmSegundo).toDouble(), 11.0);
    // the counter is neither read nor advanced
    EXPECT_EQ(contador(EntradaDiversa), contadorAntes);
}

// Covers two states that can arise between showing a document and saving it: it was cancelled, or
// its row no longer exists. Each has its own message, and neither may write anything.
TEST_F(DocumentosTest, RewriteRefusesCancelledAndVanishedDocuments) {
    abre(Ferre);
    costoManual(true);
    const Articulo a = conExistencia(AlmMatriz, 5, 1).value(0);
    DocumentoInventario d = documento(QLatin1Char('E'), EntradaDiversa);
    d.lineas = {linea(a, 1, pesos("4"))};
    ASSERT_TRUE(store().GuardarInventario(d).ok);
    ASSERT_TRUE(store().CancelarInventario(d.id, QStringLiteral("ANA")).ok);
    const qint64 docs = documentos();

    DocumentoInventario editado = d;
    editado.lineas = {linea(a, 7, pesos("4"))};
    ResultadoInventario r = store().ActualizarInventario(editado);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texto, QStringLiteral("No es posible guardar un inventario cancelado"));
    // The refused rewrite leaves the id alone, so the caller's document still points at the stored
    // row.
    EXPECT_EQ(editado.id, d.id);

    // removed by someone else since it was shown: rewriting it would make a second document of the folio
    bd->exec(QStringLiteral("DELETE FROM DOCTOS_IN WHERE DOCTO_IN_ID = :id"), {{"id", qint64(d.id)}});
    r = store().ActualizarInventario(editado);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texto, InvDocumentos::MsgNoExiste);
    // The one header missing is the one deleted directly above; the refused rewrite put nothing in
    // its place.
    EXPECT_EQ(documentos(), docs - 1);
    EXPECT_FALSE(s->c.fbUpdateTrans.active());
}

// ---- Cancel ----

TEST_F(DocumentosTest, CancelMarksTheHeaderWithUserAndMinute) {
    // Cancels a stored exit, then tries to cancel it again and to cancel an id that does not
    // exist, and checks that each outcome is told apart.
    abre(Ferre);
    costoManual(false);
    const Articulo a = conExistencia(AlmMatriz, 5, 1).value(0);
    const fb::Decimal antes = existencia(a.id, AlmMatriz);
    DocumentoInventario d = documento(QLatin1Char('S'), ConsumoInterno);
    d.lineas = {linea(a, 2)};
    ASSERT_TRUE(store().GuardarInventario(d).ok);
    ASSERT_DOUBLE_EQ(existencia(a.id, AlmMatriz).toDouble(), antes.toDouble() - 2);

    // The call is bracketed by two clock readings, since the moment it runs is not known
    // beforehand.
    const QDateTime desde = QDateTime::currentDateTime();
    const ResultadoInventario r = store().CancelarInventario(d.id, QStringLiteral("ANA"));
    const QDateTime hasta = QDateTime::currentDateTime();
    ASSERT_TRUE(r.ok) << r.texto.toStdString();
    const QVariantList h =
        bd->fila(QStringLiteral("SELECT CANCELADO, USUARIO_CANCELACION, FECHA_HORA_CANCELACION "
                                "FROM DOCTOS_IN WHERE DOCTO_IN_ID = :id"),
                 {{"id", qint64(d.id)}});
    EXPECT_EQ(h.value(0).toString(), QStringLiteral("S"));
    EXPECT_EQ(h.value(1).toString(), QStringLiteral("ANA"));
    const QDateTime t = h.value(2).toDateTime();
    // the minute the call ran in, seconds and fractions cut off
    auto minuto = [](const QDateTime& x) {
        return QDateTime(x.date(), QTime(x.time().hour(), x.time().minute()));
    };
    // Both limits are cut to the minute as well. A cancellation at 10:41:37 is stored as 10:41:00,
    // which lies before desde itself.
    EXPECT_GE(t, minuto(desde));
    EXPECT_LE(t, minuto(hasta));
    // Cutting the stored value again must change nothing, which shows it had no seconds or
    // fractions.
    EXPECT_EQ(t, minuto(t));
    // the ERP's lines follow; the stock comes back
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_IN_DET WHERE DOCTO_IN_ID = :id AND "
                                        "CANCELADO = 'S'"),
                         {{"id", qint64(d.id)}}),
              1);
    EXPECT_EQ(existencia(a.id, AlmMatriz), antes);

    // twice: refused, the first mark kept
    const ResultadoInventario otra = store().CancelarInventario(d.id, QStringLiteral("OTRO"));
    // The second call uses another user name, so an overwritten mark would show in the column read
    // below.
    EXPECT_FALSE(otra.ok);
    EXPECT_EQ(otra.texto, QStringLiteral("El documento ya está cancelado."));
    EXPECT_EQ(otra.titulo, QStringLiteral("Aviso"));
    EXPECT_EQ(bd->texto(QStringLiteral("SELECT USUARIO_CANCELACION FROM DOCTOS_IN WHERE DOCTO_IN_ID = :id"),
                        {{"id", qint64(d.id)}}),
              QStringLiteral("ANA"));
    // a document that is not there is not reported as cancelled
    const ResultadoInventario nada = store().CancelarInventario(-5, QStringLiteral("ANA"));
    // An id that matches no row gets a text and title of its own, so the caller can tell it from a
    // document that was already cancelled.
    EXPECT_FALSE(nada.ok);
    EXPECT_TRUE(nada.texto.startsWith(QStringLiteral("No se pudo cancelar el inventario correctamente ")));
    EXPECT_EQ(nada.titulo, QStringLiteral("Aviso del sistema"));
}

// These movements can be saved but are then closed to both rewriting and cancelling. Entry and
// exit concepts are both tried, as the rule has to cover each.
TEST_F(DocumentosTest, PhysicalInventoryMovementsAreNeitherEditedNorCancelled) {
    abre(Materiales);
    costoManual(true);
    const Articulo a = conExistencia(AlmMatriz, 5, 1).value(0);
    for (const auto& [concepto, nat] :
         {std::pair{InvFisEntrada, QLatin1Char('E')}, std::pair{InvFisSalida, QLatin1Char('S')}}) {
        SCOPED_TRACE(concepto);
        DocumentoInventario d = documento(nat, concepto);
        d.lineas = {linea(a, 1, pesos("3"))};
        ASSERT_TRUE(store().GuardarInventario(d).ok); // writing one is allowed
        const int id = d.id;
        // 9 differs from the stored 1, so a rewrite that went through despite the refusal would
        // show in the sum of units read below.
        d.lineas = {linea(a, 9, pesos("3"))};
        ResultadoInventario r = store().ActualizarInventario(d);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto, QStringLiteral("No es posible editar un movimiento de inventario físico."));
        EXPECT_EQ(d.id, id);
        r = store().CancelarInventario(id, QStringLiteral("ANA"));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto,
                  QStringLiteral("No es posible cancelar un movimiento de entrada o salida de inventario "
                                 "físico."));
        const QVariantList h =
            bd->fila(QStringLiteral("SELECT CANCELADO, (SELECT SUM(UNIDADES) FROM DOCTOS_IN_DET L "
                                    "WHERE L.DOCTO_IN_ID = H.DOCTO_IN_ID) FROM DOCTOS_IN H "
                                    "WHERE DOCTO_IN_ID = :id"),
                     {{"id", qint64(id)}});
        EXPECT_EQ(h.value(0).toString(), QStringLiteral("N"));
        EXPECT_DOUBLE_EQ(h.value(1).toDouble(), 1.0);
    }
    // This helper works on the concept's name, not on an id, so it depends on how the names are
    // worded.
    EXPECT_TRUE(conceptos_in::EsInvFisico(QStringLiteral("Inv. físico (entrada)")));
    EXPECT_FALSE(conceptos_in::EsInvFisico(QStringLiteral("Ajuste (entrada)")));
}

TEST_F(DocumentosTest, AdjustmentsNeedAverageCosting) {
    abre(Ferre);
    EXPECT_TRUE(store().CosteoPromedio());
    // Written through the other attachment with the session left open, so the second call has to
    // read the costing method again instead of repeating its first answer.
    bd->exec(
        QStringLiteral("UPDATE REGISTRY SET VALOR = 'U' WHERE PADRE_ID = 276 AND NOMBRE = 'METODO_COSTEO'"));
    EXPECT_FALSE(store().CosteoPromedio());
    // Adjustments are also recognised by the concept's name; a loss such as Merma does not count
    // as one.
    EXPECT_TRUE(conceptos_in::EsAjuste(QStringLiteral("Ajuste (salida)")));
    EXPECT_FALSE(conceptos_in::EsAjuste(QStringLiteral("Merma")));
}

} // namespace
