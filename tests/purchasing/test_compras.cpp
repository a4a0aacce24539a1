// The purchase store on the ERP double: what a saved, re-saved, cancelled and uploaded purchase
// document leaves in DOCTOS_CM and its dependants, the folio series, the checks that refuse a
// save, and the caller's transaction, which the store never ends.

#include "support/sql_prueba.h"
#include "support/testenv.h"

#include "base/actualizacion.h"
#include "base/avisos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/folios.h"
#include "base/registro.h"
#include "fb/error.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "purchasing/cmp_documentos.h"
#include "purchasing/cmp_folios.h"

#include <gtest/gtest.h>

#include <QSet>
#include <functional>
#include <memory>
#include <ostream>

using namespace testenv;

// Kept in the global namespace because GoogleTest finds PrintTo by argument-dependent lookup,
// which searches the namespace of QString and not the unnamed one below. Without it a failed
// comparison would print the string as a sequence of elements instead of readable text.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString Ferre = QStringLiteral("FERREALAMO");
// These ids are fixed rows of the test company and are not looked up. 831 is also written out
// inside several SQL strings further down, so a change here has to be repeated there.
constexpr int Proveedor = 831;     // PRV001
constexpr int Condicion3060 = 803; // 30 and 60 days, 50 % each
constexpr int Almacen = 161;
// The branch an ordinary save is expected to write in SUCURSAL_ID while no branch setting has been
// stored.
constexpr int Matriz = 151;

// Dereferences the parse result without testing it, so the literal must be a valid amount. Amounts
// are passed as text to keep values such as 12.3456 exact instead of going through a double.
Currency m(const char* t) {
    return *Currency::fromString(QString::fromLatin1(t));
}
// Goes through the purchase module's own quantity parser, so test quantities are read by the same
// code as the program's. The literal must be one it accepts, because the result is dereferenced at
// once.
fb::Decimal cant(const char* t) {
    return *cmp::Cantidad(QString::fromLatin1(t));
}

// One user's working set: a company connection, the settings store over it and the purchase store
// over both. Two of these with different users stand for two people working at the same time, each
// with a separate write transaction.
struct Sesion {
    Sesion(const ErpCopy& erp, const Usuario& u) {
        c.fbDatabase.setParams(Conexiones::parametros(erp.empresa(Ferre), u.nombre, u.password));
        const ResultadoConexion r = c.Conectar(c.fbDatabase);
        // Throws because a constructor cannot use ASSERT_ macros, which return from the function.
        // The exception makes the test fail at once instead of running on with an unconnected
        // store.
        if (!r.ok) throw std::runtime_error(r.mensaje.toStdString());
        registro = std::make_unique<AlmacenRegistro>(c);
        store = std::make_unique<CmpDocumentos>(c, *registro);
    }
    // Teardown runs against the order of construction: the store first, then the settings it was
    // built with, and last the connection c, which as the first member outlives both.
    ~Sesion() {
        store.reset();
        registro.reset();
    }
    Conexiones c;
    std::unique_ptr<AlmacenRegistro> registro;
    std::unique_ptr<CmpDocumentos> store;
};

// Each test gets its own copy of the databases. The store under test works through s, while bd is
// a separate connection that prepares rows and reads results. Because bd does not see what s has
// written and not yet committed, a test must commit before it checks stored rows, and reading
// before the commit proves that the store did not commit by itself.
class ComprasTest : public ::testing::Test {
protected:
    // Order matters here: the users are created on the copy first, then the administrator brings
    // the databases up to date, and only then does the ordinary user's session open and store its
    // settings. The ASSERT_ checks stop the setup at the first connection or update that fails.
    void SetUp() override {
        usuario = usuarioOrdinario(erp);
        otroUsuario = usuarioOrdinario(erp);
        {
            // The administrator's three connections live only inside this block, so the object
            // holding them is gone before the ordinary session is opened and the tests run with
            // that user's rights.
            Conexiones admin;
            admin.fbDatabase.setParams(
                Conexiones::parametros(erp.empresa(Ferre), QStringLiteral("SYSDBA"), sysdbaPassword()));
            ASSERT_TRUE(admin.Conectar(admin.fbDatabase).ok);
            admin.fbConfig.setParams(
                Conexiones::parametros(erp.config(), QStringLiteral("SYSDBA"), sysdbaPassword()));
            ASSERT_TRUE(admin.Conectar(admin.fbConfig).ok);
            admin.fbMetadatos.setParams(
                Conexiones::parametros(erp.metadatos(), QStringLiteral("SYSDBA"), sysdbaPassword()));
            ASSERT_TRUE(admin.Conectar(admin.fbMetadatos).ok);
            ActualizaDB a(admin);
            // The update must have got as far as writing its version. If it did not, its whole log
            // is printed as the failure message, one entry per line.
            ASSERT_TRUE(a.Ejecuta().versionEscrita) << a.bitacora().join(QLatin1Char('\n')).toStdString();
        }
        bd = std::make_unique<Sql>(erp.empresa(Ferre));
        s = std::make_unique<Sesion>(erp, usuario);
        // One series for each kind of document: FC for purchases (C), RE for receptions (R) and OC
        // for orders (O). The folio a save hands out, and the FOLIOS_COMPRAS row it advances,
        // follow from these settings.
        ajustes::Guarda(*s->registro, ajustes::serie, QStringLiteral("FC"));
        ajustes::Guarda(*s->registro, ajustes::serieR, QStringLiteral("RE"));
        ajustes::Guarda(*s->registro, ajustes::serieOC, QStringLiteral("OC"));
        // the double has no application triggers: a stored purchase generates no inventory
        // document, which the integration check would hold against a re-save
        integracion("N", "N");
    }
    // Sets the two company-wide integration modes, inventory first and accounts payable second,
    // each "S" or "N". They are changed through bd, so they are already stored when the store next
    // checks a document against them.
    void integracion(const char* inventarios, const char* cxp) {
        bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = :v WHERE NOMBRE = 'INTEG_IN_CM'"),
                 {{"v", QString::fromLatin1(inventarios)}});
        bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = :v WHERE NOMBRE = 'INTEG_CP_CM'"),
                 {{"v", QString::fromLatin1(cxp)}});
    }
    // The session and the direct connection are released before erp, the first member declared and
    // so the last destroyed, takes the database copy with it.
    void TearDown() override {
        s.reset();
        bd.reset();
    }

    // Goes through s on each call instead of keeping a reference, because one test replaces the
    // session between its cases. A reference to the store or the connection held across that
    // change would dangle.
    CmpDocumentos& store() { return *s->store; }
    Conexiones& c() { return s->c; }

    int articulo(const QString& clave) {
        return int(
            bd->entero(QStringLiteral("SELECT ARTICULO_ID FROM CLAVES_ARTICULOS WHERE CLAVE_ARTICULO = :c"),
                       {{"c", clave}}));
    }
    // Takes the lowest id among the active articles with that kind of tracking, so that each run
    // works on the same article. The parameter hides the fixture's session s inside this method.
    int conSeguimiento(const char* s) {
        return int(
            bd->entero(QStringLiteral("SELECT FIRST 1 ARTICULO_ID FROM ARTICULOS WHERE SEGUIMIENTO = :s "
                                      "AND ESTATUS = 'A' ORDER BY ARTICULO_ID"),
                       {{"s", QString::fromLatin1(s)}}));
    }
    // Builds a line from what the store reads for the article, so tax rate, unit, content and
    // tracking are the database's and not invented here. The article must exist, because its data
    // is used right after the check. The currency is 1, the same as in documento().
    LineaCompra linea(int articuloId, const char* cantidad, const char* precio, const char* descuento = "0") {
        const std::optional<ArticuloCompra> a = store().Articulo(articuloId);
        EXPECT_TRUE(a.has_value()) << articuloId;
        LineaCompra l;
        l.articuloId = articuloId;
        l.clave = a->clave;
        l.articulo = a->nombre;
        l.unidad = a->unidad;
        l.porcImpuesto = a->porcImpuesto;
        l.seguimiento = a->seguimiento;
        l.almacenable = a->almacenable;
        l.juego = a->juego;
        l.contenido = a->contenido;
        l.cantidad = cant(cantidad);
        l.precio = m(precio);
        l.descuento = *cmp::Porcentaje(QString::fromLatin1(descuento));
        l.monedaId = 1;
        return l;
    }
    // A document that passes the checks of a save, not yet stored. Its two lines come to 117.28
    // (10 x 12.3456 less 5 %) and 250.00 (2.5 x 100), 367.28 in all, and the amounts expected in
    // the tests are derived from that sum. Tests change one thing in it to reach the case they
    // want.
    DocumentoCompra documento(QChar tipo) {
        DocumentoCompra d;
        d.tipo = tipo;
        d.proveedorId = Proveedor;
        d.claveProv = QStringLiteral("PRV001");
        d.plazoProv = Condicion3060;
        d.almacenId = Almacen;
        d.monedaId = 1;
        d.fecha = QDate::currentDate();
        // Each purchase or reception gets a new supplier folio, F9001, F9002 and so on, so that
        // the duplicate invoice check does not fire by accident. Orders carry none.
        d.folioProv = tipo == QLatin1Char('O') ? QString() : QStringLiteral("F%1").arg(++m_factura);
        d.descripcion = QStringLiteral("Prueba ñandú");
        // A purchase starts as N, an order or a reception as P, the state from which it can still
        // be cancelled.
        d.estatus = tipo == QLatin1Char('C') ? QStringLiteral("N") : QStringLiteral("P");
        d.AgregaLinea(linea(articulo(QStringLiteral("TOR0001")), "10", "12.3456", "5"));
        d.AgregaLinea(linea(articulo(QStringLiteral("TOR0002")), "2.5", "100"));
        return d;
    }
    // Saves and commits as the editor does.
    int guardaYConfirma(DocumentoCompra& d) {
        // The save fills in the caller's object, and the id returned below is the one it left
        // there. EXPECT_ is used because ASSERT_ cannot return from a function that gives back a
        // value.
        const ResultadoCompra r = store().GuardarCompra(d);
        EXPECT_TRUE(r.ok) << r.texto.toStdString();
        c().TCommit();
        return d.id;
    }
    // A table name cannot be a statement parameter, so it is joined into the text. Callers pass
    // fixed names.
    qint64 cuenta(const QString& tabla) {
        return bd->entero(QStringLiteral("SELECT COUNT(*) FROM ") + tabla);
    }
    // CONSECUTIVO holds the next number to hand out, not the last one used: with 15 stored, the
    // next save tries 15 and leaves 16 if that folio is free.
    qint64 consecutivo(const char* tipo, const char* serie) {
        return bd->entero(
            QStringLiteral("SELECT CONSECUTIVO FROM FOLIOS_COMPRAS WHERE TIPO_DOCTO = :t AND SERIE = :s"),
            {{"t", QString::fromLatin1(tipo)}, {"s", QString::fromLatin1(serie)}});
    }
    // Everything of the purchase tables, to prove a refusal wrote nothing.
    QStringList foto() {
        QStringList r;
        for (const char* t :
             {"DOCTOS_CM", "DOCTOS_CM_DET", "DOCTOS_CM_LIGAS", "DOCTOS_CM_LIGAS_DET",
              "VENCIMIENTOS_CARGOS_CM", "DESGLOSE_EN_DISCRETOS_CM", "CFD_RECIBIDOS", "FOLIOS_COMPRAS"})
            r << QString::fromLatin1(t) + QLatin1Char('=') + QString::number(cuenta(QString::fromLatin1(t)));
        // Row counts would not show a counter that moved, since advancing a series changes a row
        // without adding one. So the counters are also compared by value, in a fixed order.
        r << bd->filas(
            QStringLiteral("SELECT TIPO_DOCTO, SERIE, CONSECUTIVO FROM FOLIOS_COMPRAS ORDER BY 1, 2"));
        return r;
    }
    // The caller's row lock: another attachment cannot lock the row.
    bool filaBloqueada(int id) {
        // The attempt needs a connection of its own, because a transaction can lock again a row it
        // already holds and the test would then see nothing.
        fb::Database otra;
        otra.setParams(server(erp.empresa(Ferre), QStringLiteral("SYSDBA"), sysdbaPassword()));
        otra.connect();
        fb::Transaction tr(otra);
        tr.start();
        fb::Statement q(otra, &tr);
        q.setSql(QStringLiteral("SELECT DOCTO_CM_ID FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id WITH LOCK"));
        q.setParam(QStringLiteral("id"), qint64(id));
        bool bloqueada = false;
        try {
            // Firebird takes the lock of WITH LOCK when the row is fetched, so next() has to stay
            // inside the try block together with exec(). Either one may raise the conflict.
            q.exec();
            q.next();
        } catch (const fb::Error&) {
            bloqueada = true;
        }
        q.close();
        // Also gives back the lock this attempt took when the row was free, so that asking does
        // not itself block the rest of the test.
        tr.rollback();
        return bloqueada;
    }
    // The editor's edit lock on a stored document, in the company write transaction.
    void bloquea(int id) {
        // The lock is taken in fbUpdateTrans, the transaction GuardarCompra then works in. Closing
        // the query does not release it; it lasts until the test calls TCommit or TRollback.
        c().TStart();
        fb::Statement q(c().fbDatabase, &c().fbUpdateTrans);
        q.setSql(QStringLiteral("SELECT DOCTO_CM_ID FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id WITH LOCK"));
        q.setParam(QStringLiteral("id"), qint64(id));
        q.exec();
        // The fetch is what locks the row. Running the query without reading from it would leave
        // the document unlocked.
        q.next();
        q.close();
    }
    // An accounts-payable document generated by the purchase, with a credit applied to it.
    void generadoConCredito(int id) {
        // The two rows are joined by a made-up accounts payable id, 8000 + id, which must be the
        // same in DOCTO_DEST_ID and DOCTO_CP_ACR_ID. With a mismatch the store would find a
        // generated document but no credit on it.
        bd->exec(QStringLiteral("INSERT INTO DOCTOS_ENTRE_SIS (DOCTO_ENTRE_SIS_ID, CLAVE_SIS_FTE, "
                                "DOCTO_FTE_ID, CLAVE_SIS_DEST, "
                                "DOCTO_DEST_ID) VALUES (-1, 'CM', :id, 'CP', :d)"),
                 {{"id", qint64(id)}, {"d", qint64(8000 + id)}});
        bd->exec(QStringLiteral("INSERT INTO IMPORTES_DOCTOS_CP (IMPTE_DOCTO_CP_ID, DOCTO_CP_ID, "
                                "DOCTO_CP_ACR_ID, TIPO_IMPTE, "
                                "IMPORTE, CANCELADO) VALUES (-1, 1, :acr, 'R', 10, 'N')"),
                 {{"acr", qint64(8000 + id)}});
    }
    // Counts the links in which the document takes part on either side, as the source or as the
    // destination.
    qint64 ligasDe(int id) {
        return bd->entero(
            QStringLiteral(
                "SELECT COUNT(*) FROM DOCTOS_CM_LIGAS WHERE DOCTO_CM_FTE_ID = :id OR DOCTO_CM_DEST_ID = :id"),
            {{"id", qint64(id)}});
    }
    // Detail links name lines, not documents, so the document is found through the link header
    // each one belongs to.
    qint64 ligasDetDe(int id) {
        return bd->entero(
            QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM_LIGAS_DET L JOIN DOCTOS_CM_LIGAS G "
                           "ON G.DOCTO_CM_LIGA_ID = L.DOCTO_CM_LIGA_ID WHERE G.DOCTO_CM_FTE_ID = :id "
                           "OR G.DOCTO_CM_DEST_ID = :id"),
            {{"id", qint64(id)}});
    }
    // Some document already in the copy, used only for its row lock. Ordering by id makes it the
    // same one in each run.
    int unDocumentoGuardado() {
        return int(
            bd->entero(QStringLiteral("SELECT FIRST 1 DOCTO_CM_ID FROM DOCTOS_CM ORDER BY DOCTO_CM_ID")));
    }

    // Declared first so that it is destroyed last, after the connections opened on its files.
    ErpCopy erp;
    Usuario usuario;
    Usuario otroUsuario;
    std::unique_ptr<Sql> bd;
    std::unique_ptr<Sesion> s;
    int m_factura = 9000;
};

TEST_F(ComprasTest, CadaTipoSeGuardaConTodosSusValores) {
    // TOR0002 also pays IEPS 8 %: the ERP compounds its taxes, the program takes the highest rate
    bd->exec(QStringLiteral("INSERT INTO IMPUESTOS_ARTICULOS (IMPUESTO_ART_ID, ARTICULO_ID, IMPUESTO_ID) "
                            "VALUES (-1, :a, 23)"),
             {{"a", qint64(articulo(QStringLiteral("TOR0002")))}});
    // The three kinds differ in series, in starting state and in due dates, which only the
    // purchase gets: two, from its 30 and 60 day condition.
    const struct {
        QChar tipo;
        const char* serie;
        const char* estatus;
        int vencimientos;
    } casos[] = {
        {QLatin1Char('O'), "OC", "P", 0}, {QLatin1Char('R'), "RE", "P", 0}, {QLatin1Char('C'), "FC", "N", 2}};
    for (const auto& k : casos) {
        SCOPED_TRACE(QString(k.tipo).toStdString());
        // Read before the save, because this is the number the save is about to hand out. The
        // expected folio is built from it and the counter must then stand one higher.
        const qint64 antes = consecutivo(QString(k.tipo).toLatin1().constData(), k.serie);
        DocumentoCompra d = documento(k.tipo);
        d.tipoDescuento = cmp::TipoDescuento::Importe;
        d.descuentoExtra = m("10.00");
        // lines: 10 x 12.3456 less 5 % = 117.2832 -> 117.28; 2.5 x 100 = 250.00
        QStringList propias;
        // The hook runs inside the save, after the program has written its own figures and before
        // the ERP procedure replaces the taxes. It must read through the save's own transaction,
        // since no other one can see the row yet.
        store().antesDeTotales = [&](int id) {
            fb::Statement q(c().fbDatabase, &c().fbUpdateTrans);
            q.setSql(QStringLiteral(
                "SELECT IMPORTE_NETO, DSCTO_IMPORTE, DSCTO_PCTJE, TOTAL_IMPUESTOS FROM DOCTOS_CM "
                "WHERE DOCTO_CM_ID = :id"));
            q.setParam(QStringLiteral("id"), qint64(id));
            q.exec();
            q.next();
            for (int i = 0; i < 4; ++i)
                propias << q.field(i).asDecimal().toString();
        };
        const ResultadoCompra r = store().GuardarCompra(d);
        // The hook holds references to locals of this loop pass, so it is removed before anything
        // can leave the pass, including the ASSERT_ just below.
        store().antesDeTotales = nullptr;
        ASSERT_TRUE(r.ok) << r.texto.toStdString();
        // not the store's to commit
        EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                             {{"id", qint64(d.id)}}),
                  0);
        // Had the save committed or rolled back, the transaction would no longer be active here.
        ASSERT_TRUE(c().fbUpdateTrans.active());
        c().TCommit();

        // The object gets the short form of the folio and the table the full one: for number 17 of
        // series FC, FC17 and FC0000017.
        const QString folio = cmp::ArmaFolio(QString::fromLatin1(k.serie), antes);
        EXPECT_EQ(d.folio, FolioCorto(folio));
        EXPECT_EQ(consecutivo(QString(k.tipo).toLatin1().constData(), k.serie), antes + 1);
        // the program's figures: 367.28 less 10.00; DescPor 10 x 100 / 367.28 = 2.7227
        EXPECT_EQ(propias, (QStringList{QStringLiteral("357.28"), QStringLiteral("10.00"),
                                        QStringLiteral("2.722700"), QStringLiteral("0.00")}));
        // An order stores NULL as supplier folio. The other kinds store it filled with zeros up to
        // nine characters, so F9001 becomes F00009001.
        const QString folioProv =
            k.tipo == QLatin1Char('O') ? QStringLiteral("<null>") : FolioCompleto(d.folioProv, 9);
        // The row is compared as one text with its fields joined by bars, so the expected list
        // must follow the column order of the SELECT exactly. A column added to one has to be
        // added at the same place in the other.
        EXPECT_EQ(
            bd->valor(
                QStringLiteral(
                    "SELECT TIPO_DOCTO, SUBTIPO_DOCTO, FOLIO, FECHA, CLAVE_PROV, PROVEEDOR_ID, FOLIO_PROV, "
                    "ALMACEN_ID, "
                    "MONEDA_ID, TIPO_CAMBIO, TIPO_DSCTO, DSCTO_PCTJE, DSCTO_IMPORTE, ESTATUS, APLICADO, "
                    "DESCRIPCION, "
                    "IMPORTE_NETO, FLETES, OTROS_CARGOS, TOTAL_RETENCIONES, GASTOS_ADUANALES, OTROS_GASTOS, "
                    "FORMA_EMITIDA, CONTABILIZADO, ACREDITAR_CXP, SISTEMA_ORIGEN, COND_PAGO_ID, "
                    "PCTJE_DSCTO_PPAG, "
                    "CARGAR_SUN, ENVIADO, TIENE_CFD, USUARIO_CREADOR, USUARIO_ULT_MODIF, SUCURSAL_ID "
                    "FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                {{"id", qint64(d.id)}}),
            QStringList({QString(k.tipo),
                         QStringLiteral("N"),
                         folio,
                         QDate::currentDate().toString(Qt::ISODate),
                         QStringLiteral("PRV001"),
                         QString::number(Proveedor),
                         folioProv,
                         QString::number(Almacen),
                         QStringLiteral("1"),
                         QStringLiteral("1.000000"),
                         QStringLiteral("I"),
                         QStringLiteral("2.722700"),
                         QStringLiteral("10.00"),
                         QString::fromLatin1(k.estatus),
                         QStringLiteral("S"),
                         QStringLiteral("Prueba ñandú"),
                         QStringLiteral("357.28"),
                         QStringLiteral("0.00"),
                         QStringLiteral("0.00"),
                         QStringLiteral("0.00"),
                         QStringLiteral("0.00"),
                         QStringLiteral("0.00"),
                         QStringLiteral("N"),
                         QStringLiteral("N"),
                         QStringLiteral("S"),
                         QStringLiteral("CM"),
                         QString::number(Condicion3060),
                         QStringLiteral("0.000000"),
                         QStringLiteral("S"),
                         QStringLiteral("N"),
                         QStringLiteral("N"),
                         usuario.nombre,
                         usuario.nombre,
                         QString::number(Matriz)})
                .join(QLatin1Char('|')));
        // the ERP's taxes after its own computation: 16 % and (1.16 x 1.08 - 1) = 25.28 %, each on the
        // amount less its share of the discount
        EXPECT_EQ(bd->valor(QStringLiteral("SELECT TOTAL_IMPUESTOS FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                            {{"id", qint64(d.id)}}),
                  QStringLiteral("79.74"));
        // The price keeps its four decimals and only the line amount is rounded: 10 x 12.3456 =
        // 123.456, less 5 % = 117.2832, stored as 117.28. The document's extra discount is not
        // spread over the lines, which keep their own amounts.
        EXPECT_EQ(
            bd->filas(
                QStringLiteral(
                    "SELECT CLAVE_ARTICULO, UNIDADES, UNIDADES_REC_DEV, UNIDADES_A_REC, UMED, "
                    "CONTENIDO_UMED, "
                    "PRECIO_UNITARIO, PCTJE_DSCTO, PCTJE_DSCTO_PRO, PCTJE_DSCTO_VOL, PCTJE_DSCTO_PROMO, "
                    "PRECIO_TOTAL_NETO, PCTJE_ARANCEL, POSICION, NOTAS FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID "
                    "= :id "
                    "ORDER BY POSICION"),
                {{"id", qint64(d.id)}}),
            (QStringList{QStringLiteral("TOR0001|10.00000|0.00000|0.00000|Caja|100.00000|12.345600|5.000000|"
                                        "0.000000|0.000000|0.000000|117.28|0.000000|1|<null>"),
                         QStringLiteral("TOR0002|2.50000|0.00000|0.00000|Caja|100.00000|100.000000|0.000000|"
                                        "0.000000|0.000000|0.000000|250.00|0.000000|2|<null>")}));
        // Due dates count from the document's date, which is today here, with half the amount at
        // 30 days and half at 60. Orders and receptions expect an empty list.
        const QDate hoy = QDate::currentDate();
        const QStringList venc =
            k.vencimientos == 0
                ? QStringList()
                : QStringList{hoy.addDays(30).toString(Qt::ISODate) + QStringLiteral("|50.000000"),
                              hoy.addDays(60).toString(Qt::ISODate) + QStringLiteral("|50.000000")};
        EXPECT_EQ(bd->filas(QStringLiteral("SELECT FECHA_VENCIMIENTO, PCTJE_VEN FROM VENCIMIENTOS_CARGOS_CM "
                                           "WHERE DOCTO_CM_ID = :id ORDER BY FECHA_VENCIMIENTO"),
                            {{"id", qint64(d.id)}}),
                  venc);
    }
}

TEST_F(ComprasTest, LosRechazosNoEscribenNada) {
    const int tornillo = articulo(QStringLiteral("TOR0001"));
    // a stored purchase of folio 000000321, typed by hand next
    bd->exec(QStringLiteral(
        "INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, FOLIO, FECHA, PROVEEDOR_ID, MONEDA_ID, "
        "ESTATUS) VALUES (-1, 'O', 'MN0000321', CURRENT_DATE, 831, 1, 'P')"));
    // Each case spoils one thing in a document that would otherwise be saved, so the refusal can
    // only come from that change. The focus tells the editor which field to go to, and Ninguno
    // stands for the cases without one.
    const struct {
        const char* nombre;
        std::function<void(DocumentoCompra&)> cambia;
        QString texto;
        ResultadoCompra::Foco foco;
    } casos[] = {
        {"sin proveedor", [](DocumentoCompra& d) { d.proveedorId = 0; },
         QStringLiteral("Debe seleccionar un proveedor"), ResultadoCompra::Foco::Proveedor},
        {"fecha de mañana", [](DocumentoCompra& d) { d.fecha = QDate::currentDate().addDays(1); },
         QStringLiteral("La fecha de la compra es mayor a la fecha actual, favor de verificar."),
         ResultadoCompra::Foco::Fecha},
        {"sin líneas", [](DocumentoCompra& d) { d.lineas.clear(); },
         QStringLiteral("No existen artículos agregados a la compra, favor de verificar."),
         ResultadoCompra::Foco::Lineas},
        {"línea sin nombre",
         [](DocumentoCompra& d) {
             // Lines without an article name do not count as lines, so a document holding nothing
             // else is refused with the same message as an empty one.
             for (auto& l : d.lineas)
                 l.articulo.clear();
         },
         QStringLiteral("No existen artículos agregados a la compra, favor de verificar."),
         ResultadoCompra::Foco::Lineas},
        {"cantidad 0", [](DocumentoCompra& d) { d.lineas[1].cantidad = cant("0"); },
         QStringLiteral("Debe escribir una cantidad válida para el artículo: \r") + QStringLiteral("%2"),
         ResultadoCompra::Foco::Cantidad},
        {"porcentaje 100.01",
         [](DocumentoCompra& d) {
             // One hundredth above the highest percentage allowed, to test the limit closely.
             d.tipoDescuento = cmp::TipoDescuento::Porcentaje;
             d.descuentoExtra = m("100.01");
         },
         QStringLiteral("El porcentaje de descuento extra incorrecto. Es demasiado grande."),
         ResultadoCompra::Foco::Descuento},
        {"importe sobre la suma",
         [](DocumentoCompra& d) {
             // One cent above the sum of the lines, 367.28.
             d.tipoDescuento = cmp::TipoDescuento::Importe;
             d.descuentoExtra = m("367.29");
         },
         QStringLiteral("El importe de descuento extra incorrecto. Es demasiado grande."),
         ResultadoCompra::Foco::Descuento},
        {"sin factura", [](DocumentoCompra& d) { d.folioProv.clear(); },
         QStringLiteral("Indique un folio para el documento del proveedor"), ResultadoCompra::Foco::Factura},
        {"almacén -1", [](DocumentoCompra& d) { d.almacenId = -1; }, CmpDocumentos::MsgSinAlmacen,
         ResultadoCompra::Foco::Ninguno},
        {"almacén 0", [](DocumentoCompra& d) { d.almacenId = 0; }, CmpDocumentos::MsgSinAlmacen,
         ResultadoCompra::Foco::Ninguno},
    };
    const QStringList antes = foto();
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        DocumentoCompra d = documento(QLatin1Char('C'));
        k.cambia(d);
        const ResultadoCompra r = store().GuardarCompra(d);
        EXPECT_FALSE(r.ok);
        // The quantity message names the article of the second line, the one that case spoils.
        // value(1) gives an empty line instead of failing when the case has removed all the lines.
        EXPECT_EQ(r.texto, QString(k.texto).replace(QStringLiteral("%2"), d.lineas.value(1).articulo));
        EXPECT_EQ(r.foco, k.foco);
        // Commits on purpose after a refusal: a rollback would hide rows that the store had
        // written before refusing, while a commit makes them show up in foto().
        c().TCommit();
        EXPECT_EQ(foto(), antes);
    }

    // folios: too long for the column, typed and already stored, a series without its row
    const struct {
        // Each case stores a series setting, types a folio or leaves it blank, and gives the
        // expected message. An empty message means the folio-too-long text, which is built where
        // it is compared.
        const ajustes::Ajuste* ajuste;
        QString serie;
        QChar tipo;
        QString folioTecleado;
        QString texto;
    } folios[] = {
        {&ajustes::serieOC, QStringLiteral("OCX"), QLatin1Char('O'), QString(), QString()},
        {&ajustes::serieOC, QString(), QLatin1Char('O'), QStringLiteral("MN321"),
         CmpDocumentos::MsgFolioExiste},
        {&ajustes::serieOC, QString(), QLatin1Char('O'), QStringLiteral("321"), cmp::MsgFolioSinSerie},
        {&ajustes::serieR, QStringLiteral("ZZ"), QLatin1Char('R'), QString(), cmp::MsgSinSeries},
    };
    // With this counter the folio would be OCX1234567, ten characters where a folio has nine. The
    // row is inserted before the second snapshot, so the snapshot already includes it.
    bd->exec(QStringLiteral("INSERT INTO FOLIOS_COMPRAS (FOLIO_COMPRAS_ID, TIPO_DOCTO, SERIE, CONSECUTIVO) "
                            "VALUES (-1, 'O', 'OCX', 1234567)"));
    const QStringList antesFolios = foto();
    for (const auto& k : folios) {
        SCOPED_TRACE(k.serie.toStdString() + "/" + k.folioTecleado.toStdString());
        // An empty series stands for folios typed by hand. MN321 is then completed to MN0000321,
        // the stored order, and refused as existing; 321 is refused for having no series letters.
        // ZZ is a series that has no row in FOLIOS_COMPRAS.
        ajustes::Guarda(*s->registro, *k.ajuste, k.serie);
        DocumentoCompra d = documento(k.tipo);
        d.folio = k.folioTecleado;
        const ResultadoCompra r = store().GuardarCompra(d);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto, k.texto.isEmpty() ? cmp::TextoFolioLargo(QStringLiteral("OCX1234567")) : k.texto);
        c().TCommit();
        EXPECT_EQ(foto(), antesFolios);
    }
    (void)tornillo;
}

TEST_F(ComprasTest, FacturaDuplicadaDelProveedor) {
    DocumentoCompra primera = documento(QLatin1Char('C'));
    // Stored as A00000012, so the cases below check that the comparison works on the completed
    // folio and not on the text as typed.
    primera.folioProv = QStringLiteral("A12");
    guardaYConfirma(primera);
    // an upload stores the supplier's folio as captured, unpadded
    bd->exec(QStringLiteral(
        "INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, FOLIO, FECHA, PROVEEDOR_ID, MONEDA_ID, "
        "ESTATUS, FOLIO_PROV) VALUES (-1, 'C', 'X00000001', CURRENT_DATE, 831, 1, 'N', 'B7')"));
    // a cancelled one and another supplier's do not count
    bd->exec(QStringLiteral(
        "INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, FOLIO, FECHA, PROVEEDOR_ID, MONEDA_ID, "
        "ESTATUS, FOLIO_PROV) VALUES (-1, 'C', 'X00000002', CURRENT_DATE, 831, 1, 'C', 'C00000005')"));
    bd->exec(QStringLiteral(
        "INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, FOLIO, FECHA, PROVEEDOR_ID, MONEDA_ID, "
        "ESTATUS, FOLIO_PROV) VALUES (-1, 'C', 'X00000003', CURRENT_DATE, 832, 1, 'N', 'D00000009')"));
    // A12 and A0012 both complete to A00000012 and are refused. B7 is refused in both spellings
    // although the stored one is not padded. C5 meets only a cancelled purchase and D9 only one of
    // supplier 832, so both pass. A120 completes to A00000120, which is a different folio.
    const struct {
        const char* factura;
        bool rechazada;
    } casos[] = {{"A12", true}, {"A0012", true}, {"B7", true},   {"B00000007", true},
                 {"C5", false}, {"D9", false},   {"A120", false}};
    for (const auto& k : casos) {
        SCOPED_TRACE(k.factura);
        DocumentoCompra d = documento(QLatin1Char('C'));
        d.folioProv = QString::fromLatin1(k.factura);
        const qint64 antes = cuenta(QStringLiteral("DOCTOS_CM"));
        const ResultadoCompra r = store().GuardarCompra(d);
        EXPECT_EQ(r.ok, !k.rechazada) << r.texto.toStdString();
        if (k.rechazada) {
            EXPECT_EQ(r.texto, QStringLiteral("La factura ") + QString::fromLatin1(k.factura) +
                                   QStringLiteral(" ya está registrada para este proveedor"));
            EXPECT_EQ(r.titulo, QStringLiteral("Advertencia"));
            c().TCommit();
            EXPECT_EQ(cuenta(QStringLiteral("DOCTOS_CM")), antes);
        } else {
            // An accepted purchase is rolled back so that it does not become a stored invoice that
            // the later cases would run into.
            c().TRollback();
        }
    }
    // saving the stored one again is not refused by its own row
    std::optional<DocumentoCompra> otra = store().CargaId(primera.id);
    // Loaded again from the database, so it carries the padded supplier folio that its own row
    // holds. The duplicate check has to leave out the document being saved.
    ASSERT_TRUE(otra);
    const ResultadoCompra r = store().GuardarCompra(*otra);
    EXPECT_TRUE(r.ok) << r.texto.toStdString();
    c().TCommit();
}

// Failures of the database inside the save: nothing of it stays, the counter is not advanced, and
// the caller keeps its transaction with the lock it holds.
TEST_F(ComprasTest, ErroresDeLaBaseNoDejanNadaYElLlamadorConservaSuBloqueo) {
    const int bloqueado = unDocumentoGuardado();
    // Each case gives the DDL that provokes the failure and the DDL that removes it, the error
    // code and text expected, whether a second connection must hold the series row, and an
    // optional change to the document.
    const struct {
        const char* nombre;
        QStringList preparar;
        QStringList deshacer;
        qint64 codigo;
        QString texto; // "%f": the supplier's folio, "%m": the server's message
        bool otraConexion;
        std::function<void(DocumentoCompra&)> cambia;
    } casos[] = {
        {"lote inexistente",
         {},
         {},
         fb::gds::foreign_key,
         QStringLiteral("No fue posible encontrar un valor\r\r%m"),
         false,
         [this](DocumentoCompra& d) {
             // The line names batch 987654, which has no row, so inserting its breakdown breaks a
             // foreign key. By then the document and its lines have been written, which is what
             // makes it a test of undoing them.
             LineaCompra l = linea(conSeguimiento("L"), "1", "85");
             l.discretos = {{987654, cant("1"), QString(), QLatin1Char('L')}};
             d.AgregaLinea(l);
         }},
        {"inventarios duplicado",
         {QStringLiteral("CREATE TRIGGER PRUEBA_FALLA FOR DOCTOS_CM_DET ACTIVE AFTER INSERT POSITION 9 AS "
                         "BEGIN EXCEPTION EX_DOCTO_IN_DUPLICADO; END")},
         {QStringLiteral("DROP TRIGGER PRUEBA_FALLA")},
         335544517,
         QStringLiteral("El documento ya existe en inventarios, verifique el consecutivo"),
         false},
        {"cuentas por pagar",
         {QStringLiteral("CREATE EXCEPTION PRUEBA_CXP 'Cargo duplicado'"),
          QStringLiteral("GRANT USAGE ON EXCEPTION PRUEBA_CXP TO ROLE USUARIO_MICROSIP"),
          QStringLiteral("CREATE TRIGGER PRUEBA_FALLA FOR DOCTOS_CM ACTIVE AFTER UPDATE POSITION 9 AS "
                         "BEGIN IF (NEW.APLICADO = 'S') THEN EXCEPTION PRUEBA_CXP; END")},
         {QStringLiteral("DROP TRIGGER PRUEBA_FALLA"), QStringLiteral("DROP EXCEPTION PRUEBA_CXP")},
         335544517,
         QStringLiteral("El documento con folio: %f, ya existe en cuentas por pagar.\r\r%m"),
         false},
        // the engine reports the nowait conflict on the locked row as a deadlock
        {"serie bloqueada",
         {},
         {},
         fb::gds::deadlock,
         QStringLiteral("Bloqueo de datos, vuelva a guardar en un momento"),
         true},
        {"precio de última compra",
         {QStringLiteral("CREATE EXCEPTION PRUEBA_ULTCOM 'Sin costo'"),
          QStringLiteral("GRANT USAGE ON EXCEPTION PRUEBA_ULTCOM TO ROLE USUARIO_MICROSIP"),
          QStringLiteral("CREATE OR ALTER PROCEDURE AFECTA_PRECIO_ULTCOM (V_DOCTO_CM_DET_ID INTEGER) AS "
                         "BEGIN IF (V_DOCTO_CM_DET_ID > 0) THEN EXCEPTION PRUEBA_ULTCOM; END")},
         {},
         335544517,
         QStringLiteral("El documento con folio: %f, ya existe en cuentas por pagar.\r\r%m"),
         false},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        for (const QString& sql : k.preparar)
            bd->ddl(sql);
        // statements prepared before a change of triggers or procedures keep the old ones
        s.reset();
        // Opening the session again also gives a new store, so anything a test had set on the old
        // one, such as a hook, does not carry over.
        s = std::make_unique<Sesion>(erp, usuario);
        // another user holds the series row
        fb::Database otra;
        // Declared for each case but connected only when a second user is wanted. It stays in
        // scope until the end of the pass, so its lock lasts through the whole save.
        fb::Transaction otraTr(otra);
        if (k.otraConexion) {
            otra.setParams(server(erp.empresa(Ferre), QStringLiteral("SYSDBA"), sysdbaPassword()));
            otra.connect();
            otraTr.start();
            fb::Statement q(otra, &otraTr);
            // Sets the counter to the value it already has. Nothing changes, but the uncommitted
            // update keeps the row locked until the rollback below.
            q.setSql(QStringLiteral("UPDATE FOLIOS_COMPRAS SET CONSECUTIVO = CONSECUTIVO WHERE TIPO_DOCTO = "
                                    "'C' AND SERIE = 'FC'"));
            q.exec();
        }
        // Taken after the case's preparation and before the save, so that it shows what the save
        // alone leaves behind.
        const QStringList antes = foto();
        // Taken before the save, as the editor does. A failed save must undo its own work without
        // ending the transaction, or this lock would be lost and another user could change the
        // open document.
        bloquea(bloqueado);
        DocumentoCompra d = documento(QLatin1Char('C'));
        if (k.cambia) k.cambia(d);
        const ResultadoCompra r = store().GuardarCompra(d);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.codigo, k.codigo);
        EXPECT_EQ(r.titulo, QStringLiteral("Error de datos"));
        EXPECT_EQ(r.flags, mb::IconError);
        QString esperado = k.texto;
        esperado.replace(QStringLiteral("%f"), d.folioProv);
        if (esperado.contains(QStringLiteral("%m"))) {
            // The server's own text depends on the error, so only the part before %m is compared
            // exactly. The rest is checked for the name of the object that failed.
            EXPECT_TRUE(r.texto.startsWith(esperado.left(esperado.indexOf(QStringLiteral("%m")))))
                << r.texto.toStdString();
            // In the cases that quote the server, a failure raised by a trigger or procedure names
            // an exception beginning with PRUEBA_, while the one with the unknown batch names the
            // foreign key.
            const QString propio =
                k.codigo == 335544517 ? QStringLiteral("PRUEBA_") : QStringLiteral("FK_DESGLOSE_CM_DISCRETO");
            EXPECT_TRUE(r.texto.contains(propio)) << r.texto.toStdString();
        } else {
            EXPECT_EQ(r.texto, esperado);
        }
        // the caller's transaction and lock are still there
        EXPECT_TRUE(c().fbUpdateTrans.active());
        // An active transaction alone would not prove enough: it could have been rolled back and
        // started again, which would have dropped the lock.
        EXPECT_TRUE(filaBloqueada(bloqueado));
        // As with the refusals, the caller's commit comes before the snapshot is compared, so
        // leftovers of the failed save would become visible.
        c().TCommit();
        if (k.otraConexion) otraTr.rollback();
        EXPECT_EQ(foto(), antes);
        // The last case has nothing to undo, and its altered procedure stays in place until the
        // copy is discarded. A case added after it would run with that procedure raising its
        // exception, so new cases belong before it.
        for (const QString& sql : k.deshacer)
            bd->ddl(sql);
    }
}

TEST_F(ComprasTest, BitacoraDeLlamadasEnLaTransaccionDelLlamador) {
    // Switches on the log in which the double's procedures note their name and arguments, so the
    // test can check which ones the save calls and in what order.
    bd->exec(QStringLiteral("INSERT INTO LLAMADAS_PROCS_ACTIVAS (ACTIVA) VALUES ('S')"));
    DocumentoCompra d = documento(QLatin1Char('C'));
    // A fixed date in the past makes the argument of GET_TIPO_CAMBIO a known text and passes the
    // check that refuses future dates.
    d.fecha = QDate(2025, 6, 30);
    const int id = guardaYConfirma(d);
    const QStringList lineas = bd->filas(
        QStringLiteral("SELECT DOCTO_CM_DET_ID FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id ORDER BY POSICION"),
        {{"id", qint64(id)}});
    // The calls expected are the exchange rate first, then the last purchase price once for each
    // line in line order, and the totals at the end, when the lines they add up are in place.
    ASSERT_EQ(lineas.size(), 2);
    EXPECT_EQ(
        bd->filas(QStringLiteral("SELECT PROCEDIMIENTO, ARGUMENTOS FROM LLAMADAS_PROCS ORDER BY LLAMADA_ID")),
        (QStringList{QStringLiteral("GET_TIPO_CAMBIO|1,2025-06-30"),
                     QStringLiteral("AFECTA_PRECIO_ULTCOM|") + lineas[0],
                     QStringLiteral("AFECTA_PRECIO_ULTCOM|") + lineas[1],
                     QStringLiteral("CALC_TOTALES_DOCTO_CM|") + QString::number(id) + QStringLiteral(",N")}));

    // a refused save leaves no call behind: they were made in the save's savepoint
    bd->exec(QStringLiteral("DELETE FROM LLAMADAS_PROCS"));
    // Fires on the update that sets APLICADO to S, so the failure comes after the document has
    // been inserted and not at the start of the save.
    bd->ddl(QStringLiteral("CREATE TRIGGER PRUEBA_FALLA FOR DOCTOS_CM ACTIVE AFTER UPDATE POSITION 9 AS "
                           "BEGIN IF (NEW.APLICADO = 'S') THEN EXCEPTION EX_DOCTO_IN_DUPLICADO; END"));
    DocumentoCompra otra = documento(QLatin1Char('C'));
    EXPECT_FALSE(store().GuardarCompra(otra).ok);
    // If the calls had been logged outside the part of the save that is undone, this commit would
    // keep them and the count below would not be 0.
    c().TCommit();
    EXPECT_EQ(cuenta(QStringLiteral("LLAMADAS_PROCS")), 0);
}

// A reception made from an order and turned into a purchase, with a CFDI and two lines of one
// batch-tracked article, saved again twice after one line is removed: everything the delete
// would lose comes back once, under its ids.
TEST_F(ComprasTest, ReguardarConservaLigasCfdLotesYDatosDeCreacion) {
    const int a = articulo(QStringLiteral("TOR0001"));
    const int b = articulo(QStringLiteral("TOR0002"));
    const int p = conSeguimiento("L");
    // The test needs an active batch-tracked article; without one the batches below would have no
    // owner.
    ASSERT_GT(p, 0);
    QList<int> lotes;
    // Rows are inserted with id -1 and the id they really get is read back through RETURNING,
    // because the later comparisons need it.
    for (const char* clave : {"LT-1", "LT-2", "LT-3"})
        lotes << int(bd->exec(
            QStringLiteral("INSERT INTO ARTICULOS_DISCRETOS (ART_DISCRETO_ID, CLAVE, ARTICULO_ID, TIPO) "
                           "VALUES (-1, :c, :a, 'L') RETURNING ART_DISCRETO_ID"),
            {{"c", QString::fromLatin1(clave)}, {"a", qint64(p)}}));

    DocumentoCompra o = documento(QLatin1Char('O'));
    // Article p appears on two lines with different quantities, 4 and 6. Links and batches
    // therefore have to be matched by line: matching them by article would mix the two.
    o.lineas.clear();
    o.AgregaLinea(linea(a, "5", "10"));
    o.AgregaLinea(linea(p, "4", "85"));
    o.AgregaLinea(linea(p, "6", "85"));
    o.AgregaLinea(linea(b, "3", "20"));
    guardaYConfirma(o);

    // Makes a new document out of a stored one: loads it, changes its kind, marks it as new, names
    // the source in idAnterior and clears the folio so that the series hands out another. The
    // lines stay as loaded from the source.
    auto elabora = [&](int fuente, QChar tipo) {
        std::optional<DocumentoCompra> f = store().CargaId(fuente);
        EXPECT_TRUE(f);
        DocumentoCompra d = *f;
        d.tipo = tipo;
        d.nuevo = true;
        d.idAnterior = fuente;
        d.folio.clear();
        d.estatus = tipo == QLatin1Char('C') ? QStringLiteral("N") : QStringLiteral("P");
        d.folioProv = QStringLiteral("R%1").arg(++m_factura);
        // The flag decides about due dates. Cleared, the purchase gets them, as cpra does at the
        // end of this test; left set, it gets none, as c2 shows in VencimientosUnaSolaVez.
        d.tieneLigas = tipo != QLatin1Char('C'); // a purchase made from a reception clears it
        return d;
    };
    DocumentoCompra r = elabora(o.id, QLatin1Char('R'));
    // The batches of a line add up to its quantity: 4 on the first line of p, and 2 + 4 = 6 on the
    // second, which is split over two batches.
    r.lineas[1].discretos = {{lotes[0], cant("4"), QString(), QLatin1Char('L')}};
    r.lineas[2].discretos = {{lotes[1], cant("2"), QString(), QLatin1Char('L')},
                             {lotes[2], cant("4"), QString(), QLatin1Char('L')}};
    // Contains a two-byte UTF-8 character and a closing CR LF, so any change of encoding or line
    // ends on the way to the database and back would show in the comparison.
    const QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante "
                         "Total=\"1.00\">\xc3\xa9</cfdi:Comprobante>\r\n");
    r.cfdXml = xml;
    guardaYConfirma(r);
    DocumentoCompra cpra = elabora(r.id, QLatin1Char('C'));
    guardaYConfirma(cpra);

    // The condition on the source id leaves out links of documents that were in the copy before,
    // since the order is the oldest document this test creates. Here and in the next query the
    // link id is part of the row, so a link rebuilt under another id would be noticed.
    auto ligas = [&] {
        return bd->filas(
            QStringLiteral("SELECT DOCTO_CM_LIGA_ID, DOCTO_CM_FTE_ID, DOCTO_CM_DEST_ID FROM DOCTOS_CM_LIGAS "
                           "WHERE DOCTO_CM_FTE_ID >= :o ORDER BY DOCTO_CM_LIGA_ID"),
            {{"o", qint64(o.id)}});
    };
    auto ligasDet = [&] {
        return bd->filas(
            QStringLiteral(
                "SELECT L.DOCTO_CM_LIGA_ID, L.DOCTO_CM_DET_FTE_ID, L.DOCTO_CM_DET_DEST_ID FROM "
                "DOCTOS_CM_LIGAS_DET L JOIN DOCTOS_CM_LIGAS G ON G.DOCTO_CM_LIGA_ID = L.DOCTO_CM_LIGA_ID "
                "WHERE G.DOCTO_CM_FTE_ID >= :o ORDER BY L.DOCTO_CM_LIGA_ID, L.DOCTO_CM_DET_FTE_ID"),
            {{"o", qint64(o.id)}});
    };
    auto lineasDe = [&](int id) {
        return bd->filas(
            QStringLiteral("SELECT DOCTO_CM_DET_ID, POSICION, ARTICULO_ID, UNIDADES FROM DOCTOS_CM_DET "
                           "WHERE DOCTO_CM_ID = :id ORDER BY POSICION"),
            {{"id", qint64(id)}});
    };
    // Goes by line position instead of line id, so the expected values can be written out and
    // still show to which of the two lines of p a batch belongs.
    auto desglose = [&](int id) {
        return bd->filas(
            QStringLiteral("SELECT D.POSICION, G.ART_DISCRETO_ID, G.UNIDADES FROM DESGLOSE_EN_DISCRETOS_CM G "
                           "JOIN DOCTOS_CM_DET D ON D.DOCTO_CM_DET_ID = G.DOCTO_CM_DET_ID "
                           "WHERE D.DOCTO_CM_ID = :id ORDER BY D.POSICION, G.ART_DISCRETO_ID"),
            {{"id", qint64(id)}});
    };
    // The values a second save must leave as they were, joined in one text: creator, creation
    // time, warehouse, branch, CFDI mark, folio and state.
    auto creacion = [&](int id) {
        return bd->valor(
            QStringLiteral("SELECT USUARIO_CREADOR, FECHA_HORA_CREACION, ALMACEN_ID, SUCURSAL_ID, TIENE_CFD, "
                           "FOLIO, ESTATUS FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
            {{"id", qint64(id)}});
    };
    // Uses its own statement because the XML has to be compared as raw bytes, while the other
    // helpers give text. The commit at the end closes the read, so the next call starts in a new
    // transaction.
    auto cfd = [&](int id) {
        fb::Statement q(bd->db, &bd->tr);
        q.setSql(QStringLiteral(
            "SELECT CFD_RECIBIDO_ID, XML FROM CFD_RECIBIDOS WHERE CLAVE_SISTEMA = 'CM' AND DOCTO_ID = :id"));
        q.setParam(QStringLiteral("id"), qint64(id));
        q.exec();
        QList<std::pair<int, QByteArray>> r;
        while (q.next())
            r.append({q.field(0).asInt(), q.field(1).asBytes()});
        q.close();
        bd->tr.commit();
        return r;
    };

    // Two links, order to reception and reception to purchase, each with one detail for each of
    // the four lines, which gives the eight checked below.
    const QStringList ligasAntes = ligas();
    ASSERT_EQ(ligasAntes.size(), 2);
    const QStringList detAntes = ligasDet();
    ASSERT_EQ(detAntes.size(), 8);
    const QStringList lineasAntes = lineasDe(r.id);
    ASSERT_EQ(lineasAntes.size(), 4);
    const QString creacionAntes = creacion(r.id);
    const auto cfdAntes = cfd(r.id);
    ASSERT_EQ(cfdAntes.size(), 1);
    EXPECT_EQ(cfdAntes[0].second, xml);
    const int ligaOR = ligasAntes[0].section(QLatin1Char('|'), 0, 0).toInt();
    const int ligaRC = ligasAntes[1].section(QLatin1Char('|'), 0, 0).toInt();
    // The id of the reception's fourth line, the first field of its row. It is the line removed
    // before saving again, so the detail links that touch it must go too.
    const int quitada = lineasAntes[3].section(QLatin1Char('|'), 0, 0).toInt();

    // the settings now name another branch and the editor another warehouse: a re-save keeps the stored ones
    ajustes::Guarda(*s->registro, ajustes::UsarSucursales, true);
    ajustes::Guarda(*s->registro, ajustes::Sucursal, QStringLiteral("999"));
    // Loaded after the purchase was made, so the reception being saved again has links on both
    // sides: as destination of the order and as source of the purchase.
    std::optional<DocumentoCompra> editada = store().CargaId(r.id);
    ASSERT_TRUE(editada);
    EXPECT_EQ(editada->lineas.size(), 4);
    EXPECT_EQ(editada->lineas[2].discretos.size(), 2);
    // This must have no effect. creacion() includes the warehouse and is compared with its value
    // from before the edit.
    editada->almacenId = 162;
    editada->lineas.removeLast();
    // The second pass saves the same object again without loading it, so the first save must leave
    // it with the ids of what is now stored. Links, batches or XML added twice would show in this
    // pass.
    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE(vez);
        bloquea(r.id);
        const ResultadoCompra res = store().GuardarCompra(*editada);
        ASSERT_TRUE(res.ok) << res.texto.toStdString();
        c().TCommit();
        EXPECT_EQ(editada->id, r.id);
        EXPECT_EQ(creacion(r.id), creacionAntes);
        // The three remaining lines keep their ids as well as their positions. The purchase's
        // links point to those ids, so new ones would cut it off from the reception.
        EXPECT_EQ(lineasDe(r.id), lineasAntes.mid(0, 3));
        EXPECT_EQ(ligas(), ligasAntes);
        QStringList detEsperado;
        // The removed line was the destination in one detail link and the source in another, so of
        // the eight two go and six stay.
        for (const QString& f : detAntes)
            if (!f.contains(QLatin1Char('|') + QString::number(quitada))) detEsperado << f;
        EXPECT_EQ(detEsperado.size(), 6);
        EXPECT_EQ(ligasDet(), detEsperado);
        EXPECT_EQ(cfd(r.id), cfdAntes);
        // The positions are 4 and 5, not 2 and 3. documento() had already given 1 and 2 to the
        // lines that were cleared, and the numbering went on from 3 for the order's four lines.
        // The loaded copies kept those numbers.
        EXPECT_EQ(desglose(r.id), (QStringList{QStringLiteral("4|%1|4.00000").arg(lotes[0]),
                                               QStringLiteral("5|%1|2.00000").arg(lotes[1]),
                                               QStringLiteral("5|%1|4.00000").arg(lotes[2])}));
        EXPECT_EQ(
            bd->entero(QStringLiteral("SELECT COUNT(*) FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :id"),
                       {{"id", qint64(r.id)}}),
            0);
    }
    (void)ligaOR;
    (void)ligaRC;
    // the purchase made from the reception got its due dates, once
    EXPECT_EQ(
        bd->entero(QStringLiteral("SELECT COUNT(*) FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :id"),
                   {{"id", qint64(cpra.id)}}),
        2);

    // the CFDI deleted in the edit goes; one imported replaces the stored bytes
    editada->cfd = DocumentoCompra::Cfd::Borrado;
    ASSERT_TRUE(store().GuardarCompra(*editada).ok);
    c().TCommit();
    EXPECT_TRUE(cfd(r.id).isEmpty());
    // TIENE_CFD is the fifth of seven fields, so its value stands between two bars. The state is
    // the last field and has no bar after it, so it cannot satisfy this check.
    EXPECT_TRUE(creacion(r.id).contains(QStringLiteral("|N|")));
    editada->cfd = DocumentoCompra::Cfd::Importado;
    editada->cfdXml = QByteArray("<otro/>\n");
    ASSERT_TRUE(store().GuardarCompra(*editada).ok);
    c().TCommit();
    // Exactly one row: importing a CFDI replaces what the document had instead of adding another.
    ASSERT_EQ(cfd(r.id).size(), 1);
    EXPECT_EQ(cfd(r.id)[0].second, QByteArray("<otro/>\n"));
}

TEST_F(ComprasTest, VencimientosUnaSolaVez) {
    // Ten days back, so that due dates counted from the document's date can be told apart from
    // dates counted from today: the first falls 20 days from now, not 30.
    const QDate fecha = QDate::currentDate().addDays(-10);
    auto vencimientos = [&](int id) {
        return bd->filas(
            QStringLiteral(
                "SELECT FECHA_VENCIMIENTO, PCTJE_VEN FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :id "
                "ORDER BY FECHA_VENCIMIENTO"),
            {{"id", qint64(id)}});
    };
    const QStringList dos{fecha.addDays(30).toString(Qt::ISODate) + QStringLiteral("|50.000000"),
                          fecha.addDays(60).toString(Qt::ISODate) + QStringLiteral("|50.000000")};
    DocumentoCompra d = documento(QLatin1Char('C'));
    d.fecha = fecha;
    guardaYConfirma(d);
    EXPECT_EQ(vencimientos(d.id), dos);
    // Saves the same object twice more. Due dates added to the existing ones would make four rows
    // instead of two.
    for (int vez = 0; vez < 2; ++vez) {
        ASSERT_TRUE(store().GuardarCompra(d).ok);
        c().TCommit();
        EXPECT_EQ(vencimientos(d.id), dos);
    }

    // a purchase made from an order that had links: none, then or at a re-save
    DocumentoCompra o = documento(QLatin1Char('O'));
    guardaYConfirma(o);
    std::optional<DocumentoCompra> f = store().CargaId(o.id);
    ASSERT_TRUE(f);
    DocumentoCompra c2 = *f;
    c2.tipo = QLatin1Char('C');
    c2.nuevo = true;
    c2.idAnterior = o.id;
    c2.folio.clear();
    c2.estatus = QStringLiteral("N");
    c2.folioProv = QStringLiteral("G1");
    // Left set, unlike in elabora() above, so this purchase made from an order gets its links but
    // no due dates of its own.
    c2.tieneLigas = true;
    guardaYConfirma(c2);
    EXPECT_TRUE(vencimientos(c2.id).isEmpty());
    EXPECT_EQ(bd->entero(
                  QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM_LIGAS_DET L JOIN DOCTOS_CM_LIGAS G "
                                 "ON G.DOCTO_CM_LIGA_ID = L.DOCTO_CM_LIGA_ID WHERE G.DOCTO_CM_DEST_ID = :id"),
                  {{"id", qint64(c2.id)}}),
              2);
    // Saving it again must reach the same decision from what is stored, and still write no due
    // dates.
    ASSERT_TRUE(store().GuardarCompra(c2).ok);
    c().TCommit();
    EXPECT_TRUE(vencimientos(c2.id).isEmpty());
    // its lines all gone and new ones typed: no links left, so its due dates come
    c2.lineas.clear();
    // A line with no source behind it. Once the last linked line is gone the link header goes too,
    // and from then on the document is treated as an ordinary purchase.
    c2.AgregaLinea(linea(articulo(QStringLiteral("TOR0003")), "1", "7"));
    ASSERT_TRUE(store().GuardarCompra(c2).ok);
    c().TCommit();
    EXPECT_EQ(vencimientos(c2.id).size(), 2);
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM_LIGAS WHERE DOCTO_CM_DEST_ID = :id"),
                         {{"id", qint64(c2.id)}}),
              0);
}

TEST_F(ComprasTest, IntegracionYCreditos) {
    // A service is not storable, so a purchase made only of services generates no inventory
    // document and is exempt from the inventory mode check.
    const int servicio = articulo(QStringLiteral("SERV001"));
    DocumentoCompra almacenable = documento(QLatin1Char('C'));
    guardaYConfirma(almacenable);
    DocumentoCompra servicios = documento(QLatin1Char('C'));
    servicios.lineas.clear();
    servicios.AgregaLinea(linea(servicio, "1", "500"));
    guardaYConfirma(servicios);
    // a storable line before a service: not exempt (the last line does not decide)
    DocumentoCompra mixta = documento(QLatin1Char('C'));
    mixta.lineas.removeLast();
    mixta.AgregaLinea(linea(servicio, "1", "500"));
    guardaYConfirma(mixta);

    const QString modoIn =
        QStringLiteral("No es posible modificar una compra que fue creada en modo de Integración con "
                       "Inventarios diferente al modo que está vigente.");
    const QString modoCp =
        QStringLiteral("No es posible modificar una compra que fue creada en modo de Integración con "
                       "Cuentas por Pagar diferente al modo que está vigente.");
    // Records that the purchase generated a document in the given system, IN or CP. The store
    // compares this row with the current mode: it must be there when the mode is on and absent
    // when it is off.
    auto generado = [&](int id, const char* sistema) {
        bd->exec(QStringLiteral("INSERT INTO DOCTOS_ENTRE_SIS (DOCTO_ENTRE_SIS_ID, CLAVE_SIS_FTE, "
                                "DOCTO_FTE_ID, CLAVE_SIS_DEST, "
                                "DOCTO_DEST_ID) VALUES (-1, 'CM', :id, :s, :d)"),
                 {{"id", qint64(id)}, {"s", QString::fromLatin1(sistema)}, {"d", qint64(7000 + id)}});
    };
    // Gives just the text of the check; an empty text means that the document may be changed.
    auto revisa = [&](const DocumentoCompra& d) { return store().ValidarIntegracion(d).texto; };

    // The three purchases were saved with both modes off and have no generated document. Turning
    // inventory on therefore makes the two with a storable line differ from the current mode.
    integracion("S", "N");
    EXPECT_EQ(revisa(almacenable), modoIn);
    EXPECT_EQ(revisa(mixta), modoIn);
    EXPECT_EQ(revisa(servicios), QString());
    // the save refuses it the same way and writes nothing
    const QStringList antes = foto();
    // Saves a copy because GuardarCompra works on the caller's object, and almacenable is needed
    // unchanged in the checks that follow.
    DocumentoCompra copia = almacenable;
    const ResultadoCompra r = store().GuardarCompra(copia);
    EXPECT_EQ(r.texto, modoIn);
    EXPECT_EQ(r.titulo, TituloAviso);
    EXPECT_EQ(r.flags, mb::IconInformation);
    c().TCommit();
    EXPECT_EQ(foto(), antes);

    // With its inventory document recorded, the purchase agrees with mode S and is accepted, and
    // by the same rule it is refused when the mode goes back to N. With both modes on the
    // inventory side agrees, so the message is now about accounts payable until a CP document is
    // recorded too.
    generado(almacenable.id, "IN");
    EXPECT_EQ(revisa(almacenable), QString());
    integracion("N", "N");
    EXPECT_EQ(revisa(almacenable), modoIn);
    integracion("S", "S");
    EXPECT_EQ(revisa(almacenable), modoCp);
    generado(almacenable.id, "CP");
    EXPECT_EQ(revisa(almacenable), QString());

    // credits applied to its accounts-payable document, cancelled ones too, refuse any kind
    for (const char* cancelado : {"N", "S"}) {
        // Removes the credit of the previous pass, so that each pass is decided by the one row it
        // inserts.
        bd->exec(QStringLiteral("DELETE FROM IMPORTES_DOCTOS_CP"));
        bd->exec(QStringLiteral("INSERT INTO IMPORTES_DOCTOS_CP (IMPTE_DOCTO_CP_ID, DOCTO_CP_ID, "
                                "DOCTO_CP_ACR_ID, TIPO_IMPTE, "
                                "IMPORTE, CANCELADO) VALUES (-1, 1, :acr, 'R', 10, :c)"),
                 {{"acr", qint64(7000 + almacenable.id)}, {"c", QString::fromLatin1(cancelado)}});
        const ResultadoCompra k = store().ValidarIntegracion(almacenable);
        EXPECT_EQ(k.texto, CmpDocumentos::MsgCreditos) << cancelado;
        EXPECT_TRUE(k.credApl);
        EXPECT_TRUE(store().RevisarCreditos(almacenable.id));
    }
    // Same document and same amount, but of type C instead of R, which is not counted as a credit
    // applied.
    bd->exec(QStringLiteral("UPDATE IMPORTES_DOCTOS_CP SET TIPO_IMPTE = 'C'"));
    EXPECT_FALSE(store().RevisarCreditos(almacenable.id));
}

TEST_F(ComprasTest, CancelarSoloElDocumentoDadoYEnSuEstado) {
    DocumentoCompra o = documento(QLatin1Char('O'));
    guardaYConfirma(o);
    std::optional<DocumentoCompra> f = store().CargaId(o.id);
    DocumentoCompra r = *f;
    r.tipo = QLatin1Char('R');
    r.nuevo = true;
    r.idAnterior = o.id;
    r.folio.clear();
    r.folioProv = QStringLiteral("RM1");
    guardaYConfirma(r);
    // The starting point for the cancel: one link from the order to the reception, with one detail
    // for each of the two lines.
    ASSERT_EQ(ligasDe(o.id), 1);
    ASSERT_EQ(ligasDetDe(o.id), 2);
    auto estatus = [&](int id) {
        return bd->valor(QStringLiteral("SELECT ESTATUS FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                         {{"id", qint64(id)}});
    };

    // Pairs the state the user had on screen with the one stored now. The first three are refused
    // by the state shown, although the stored one would allow it. In the fourth the stored state
    // gives the message, and in the fifth it is neither the one shown nor one with a message of
    // its own, so the text says that someone else changed the document.
    const struct {
        const char* mostrado;
        const char* guardado;
        QString texto;
    } rechazos[] = {
        {"C", "P", QStringLiteral("No es posible cancelar un documento que ya ha sido cancelado.")},
        {"F", "P", QStringLiteral("No es posible cancelar un documento facturado.")},
        {"R", "P", QStringLiteral("No es posible cancelar un documento recibido.")},
        // shown pending, received meanwhile
        {"P", "R", QStringLiteral("No es posible cancelar un documento recibido.")},
        {"P", "N", CmpDocumentos::MsgModificadoOtro},
    };
    for (const auto& k : rechazos) {
        SCOPED_TRACE(std::string(k.mostrado) + "/" + k.guardado);
        bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = :e WHERE DOCTO_CM_ID = :id"),
                 {{"e", QString::fromLatin1(k.guardado)}, {"id", qint64(o.id)}});
        const ResultadoCompra res = store().Cancelar(o.id, QString::fromLatin1(k.mostrado));
        EXPECT_FALSE(res.ok);
        EXPECT_EQ(res.texto, k.texto);
        c().TCommit();
        EXPECT_EQ(estatus(o.id), QString::fromLatin1(k.guardado));
        EXPECT_EQ(ligasDe(o.id), 1);
    }
    // Puts the order back to pending, because the last refused case left it as N.
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = 'P' WHERE DOCTO_CM_ID = :id"),
             {{"id", qint64(o.id)}});
    // An id without a document gets the same answer as one changed by someone else, since no row
    // in the state shown was found.
    EXPECT_EQ(store().Cancelar(999999, QStringLiteral("P")).texto, CmpDocumentos::MsgModificadoOtro);

    const ResultadoCompra ok = store().Cancelar(o.id, QStringLiteral("P"));
    ASSERT_TRUE(ok.ok) << ok.texto.toStdString();
    // the caller commits
    EXPECT_EQ(estatus(o.id), QStringLiteral("P"));
    c().TCommit();
    EXPECT_EQ(estatus(o.id), QStringLiteral("C"));
    // Cancelling the order leaves the reception made from it pending. What goes is the link
    // between them, while the order's own lines remain, as the checks below show.
    EXPECT_EQ(estatus(r.id), QStringLiteral("P"));
    EXPECT_EQ(ligasDe(o.id), 0);
    EXPECT_EQ(ligasDetDe(o.id), 0);
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id"),
                         {{"id", qint64(o.id)}}),
              2);

    // a re-save of a document cancelled meanwhile writes nothing
    std::optional<DocumentoCompra> cancelado = store().CargaId(o.id);
    // Makes the object look as if it had been loaded before the cancel. The save has to compare it
    // with the stored state, or it would bring a cancelled document back to life.
    cancelado->estatus = QStringLiteral("P");
    const QStringList antes = foto();
    const ResultadoCompra res = store().GuardarCompra(*cancelado);
    EXPECT_EQ(res.texto, CmpDocumentos::MsgModificadoOtro);
    EXPECT_EQ(res.titulo, TituloAviso);
    c().TCommit();
    EXPECT_EQ(foto(), antes);

    // credits applied refuse the cancel
    generadoConCredito(r.id);
    // The reception is pending and shown as pending, so nothing but the credit on its generated
    // document can refuse this cancel.
    const ResultadoCompra cred = store().Cancelar(r.id, QStringLiteral("P"));
    EXPECT_EQ(cred.texto, CmpDocumentos::MsgCreditos);
    c().TCommit();
    EXPECT_EQ(estatus(r.id), QStringLiteral("P"));
}

TEST_F(ComprasTest, FoliosDeLaSerie) {
    // The counter says 15, but purchases 15 and 16 already exist. The save must skip both, take 17
    // and leave the counter at 18.
    bd->exec(
        QStringLiteral("UPDATE FOLIOS_COMPRAS SET CONSECUTIVO = 15 WHERE TIPO_DOCTO = 'C' AND SERIE = 'FC'"));
    for (const char* f : {"FC0000015", "FC0000016"})
        bd->exec(QStringLiteral(
                     "INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, FOLIO, FECHA, PROVEEDOR_ID, MONEDA_ID, "
                     "ESTATUS) VALUES (-1, 'C', :f, CURRENT_DATE, 831, 1, 'N')"),
                 {{"f", QString::fromLatin1(f)}});
    // a stored order of that folio does not count against a purchase
    bd->exec(QStringLiteral(
        "INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, FOLIO, FECHA, PROVEEDOR_ID, MONEDA_ID, "
        "ESTATUS) VALUES (-1, 'O', 'FC0000017', CURRENT_DATE, 831, 1, 'P')"));
    DocumentoCompra d = documento(QLatin1Char('C'));
    guardaYConfirma(d);
    EXPECT_EQ(d.folio, QStringLiteral("FC17"));
    EXPECT_EQ(consecutivo("C", "FC"), 18);

    // The series @ stands for folios without letters: number 7 is stored as nine digits,
    // 000000007, and the counter is kept in the row whose series is @.
    ajustes::Guarda(*s->registro, ajustes::serie, QStringLiteral("@"));
    bd->exec(
        QStringLiteral("UPDATE FOLIOS_COMPRAS SET CONSECUTIVO = 7 WHERE TIPO_DOCTO = 'C' AND SERIE = '@'"));
    DocumentoCompra arroba = documento(QLatin1Char('C'));
    guardaYConfirma(arroba);
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT FOLIO FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                        {{"id", qint64(arroba.id)}}),
              QStringLiteral("000000007"));
    EXPECT_EQ(consecutivo("C", "@"), 8);

    // typed by hand: padded, counters untouched
    ajustes::Guarda(*s->registro, ajustes::serie, QString());
    // With an empty series the typed folio is used. The letters stay in front and the number is
    // filled with zeros to nine characters in all, so AB12 becomes AB0000012.
    DocumentoCompra manual = documento(QLatin1Char('C'));
    manual.folio = QStringLiteral("AB12");
    guardaYConfirma(manual);
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT FOLIO FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                        {{"id", qint64(manual.id)}}),
              QStringLiteral("AB0000012"));
    EXPECT_EQ(consecutivo("C", "@"), 8);

    // without a row and without advancing, numbers start at 0
    c().TStart();
    // The last argument tells whether the number is taken or only looked at. Looking accepts a
    // series without a row and starts at 0; taking throws ErrorCompra, because there is no counter
    // to advance.
    EXPECT_EQ(
        cmp::LeeFolioCmp(c().fbDatabase, c().fbUpdateTrans, QLatin1Char('O'), QStringLiteral("ZZ"), false),
        QStringLiteral("ZZ0000000"));
    EXPECT_THROW(
        cmp::LeeFolioCmp(c().fbDatabase, c().fbUpdateTrans, QLatin1Char('O'), QStringLiteral("ZZ"), true),
        cmp::ErrorCompra);
    c().TRollback();
}

// Two users saving purchases of one series, at the same moment and one after the other: no
// folio is given twice.
TEST_F(ComprasTest, DosConexionesUnaSerie) {
    // A second user with a separate connection. SetUp stored the series through the first session
    // only, so it is stored again through this one's settings.
    Sesion otra(erp, otroUsuario);
    ajustes::Guarda(*otra.registro, ajustes::serie, QStringLiteral("FC"));
    const qint64 inicio = consecutivo("C", "FC");

    // overlapping: the second saver runs while the first holds the series row
    DocumentoCompra a = documento(QLatin1Char('C'));
    DocumentoCompra b = documento(QLatin1Char('C'));
    ResultadoCompra enMedio;
    // The hook runs inside the first save, at the moment it has taken its folio and still holds
    // the series row. That gives a true overlap in a single thread, with no timing involved.
    store().alTomarFolio = [&] {
        enMedio = otra.store->GuardarCompra(b);
        otra.c.TCommit();
    };
    ASSERT_TRUE(store().GuardarCompra(a).ok);
    // Without this, each later save through this store would try to save b again from inside.
    store().alTomarFolio = nullptr;
    c().TCommit();
    EXPECT_FALSE(enMedio.ok);
    EXPECT_EQ(enMedio.texto, QStringLiteral("Bloqueo de datos, vuelva a guardar en un momento"));
    // The same object that was refused is saved now that the row is free, so the refusal must have
    // left it in a state that can be saved.
    ASSERT_TRUE(otra.store->GuardarCompra(b).ok);
    otra.c.TCommit();

    // interleaved saves and commits
    for (int i = 0; i < 3; ++i) {
        DocumentoCompra x = documento(QLatin1Char('C'));
        ASSERT_TRUE(store().GuardarCompra(x).ok);
        DocumentoCompra y = documento(QLatin1Char('C'));
        // The commit of x comes before the other user's save because x holds the series row until
        // then. The other way round would repeat the refusal tested above.
        c().TCommit();
        ASSERT_TRUE(otra.store->GuardarCompra(y).ok);
        otra.c.TCommit();
    }
    const QStringList folios = bd->filas(QStringLiteral(
        "SELECT FOLIO FROM DOCTOS_CM WHERE TIPO_DOCTO = 'C' AND FOLIO STARTING WITH 'FC' ORDER BY FOLIO"));
    // Eight saves succeeded: a, b and three pairs. Equal sizes for the list and the set mean that
    // no folio appears twice.
    EXPECT_EQ(folios.size(), 8);
    EXPECT_EQ(QSet<QString>(folios.begin(), folios.end()).size(), 8);
    // The counter moved once for each saved purchase, so the refused attempt used up no number.
    EXPECT_EQ(consecutivo("C", "FC"), inicio + 8);
}

TEST_F(ComprasTest, SubidaEnLaTransaccionDeSuLlamador) {
    DocumentoCompra d = documento(QLatin1Char('C'));
    d.folio = QStringLiteral("A12");
    d.folioProv = QStringLiteral("F9001");
    // Both lines arrive with position 3. They are stored as 1 and 2, so an upload's repeated
    // positions are numbered afresh.
    d.lineas[0].partida = 3;
    d.lineas[1].partida = 3;
    // Neither amount matches quantity by price. They must be stored as given, and together they
    // make the 1000.00 that the upload states as its net amount.
    d.lineas[0].neto = m("999.99"); // the upload's own net amounts
    d.lineas[1].neto = m("0.01");
    // Left empty so that the save has to supply the state, which for a purchase is N.
    d.estatus.clear();
    SubidaCompra sub;
    sub.usuario = QStringLiteral("ANA");
    sub.tipoDscto = QStringLiteral("P");
    sub.importeNeto = m("1000.00");
    // Due dates run from this moment and not from the document's date, and follow condition 802
    // instead of the document's own 803. So a single date is expected where an ordinary save would
    // write two.
    sub.vencimientosDesde = QDateTime::currentDateTime().addDays(-3);
    sub.condicionVencimientos = 802; // 30 days
    // a duplicated invoice is not the upload's concern
    DocumentoCompra previa = documento(QLatin1Char('C'));
    previa.folioProv = QStringLiteral("F9001");
    guardaYConfirma(previa);

    // The caller brings its own transaction. The save has to do all its work in it, and the check
    // further down that fbUpdateTrans is not active proves that the usual write transaction was
    // not used.
    fb::Transaction tr(c().fbDatabase);
    tr.start();
    QString netoPropio;
    store().antesDeTotales = [&](int id) {
        // Reads through tr because the row exists only there until the commit.
        fb::Statement q(c().fbDatabase, &tr);
        q.setSql(QStringLiteral("SELECT IMPORTE_NETO FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"));
        q.setParam(QStringLiteral("id"), qint64(id));
        q.exec();
        q.next();
        netoPropio = q.field(0).asString();
    };
    const ResultadoCompra r = store().GuardarSubida(d, sub, tr);
    ASSERT_TRUE(r.ok) << r.texto.toStdString();
    EXPECT_EQ(netoPropio, QStringLiteral("1000.00"));
    EXPECT_FALSE(c().fbUpdateTrans.active());
    EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                         {{"id", qint64(d.id)}}),
              0);
    tr.commit();
    // What differs from an ordinary save: the user is the one the upload names, not the connected
    // one; the branch is NULL unless given; and the supplier folio is not padded. The document's
    // own folio is still completed, from A12 to A00000012.
    EXPECT_EQ(
        bd->valor(QStringLiteral(
                      "SELECT FOLIO, ESTATUS, USUARIO_CREADOR, USUARIO_ULT_MODIF, SUCURSAL_ID, TIPO_DSCTO, "
                      "TIENE_CFD, FOLIO_PROV FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                  {{"id", qint64(d.id)}}),
        QStringLiteral("A00000012|N|ANA|ANA|<null>|P|N|F9001")); // the supplier's folio as uploaded
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT POSICION, PRECIO_TOTAL_NETO FROM DOCTOS_CM_DET WHERE "
                                       "DOCTO_CM_ID = :id ORDER BY POSICION"),
                        {{"id", qint64(d.id)}}),
              (QStringList{QStringLiteral("1|999.99"), QStringLiteral("2|0.01")}));
    EXPECT_EQ(bd->filas(QStringLiteral(
                            "SELECT FECHA_VENCIMIENTO FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :id"),
                        {{"id", qint64(d.id)}}),
              QStringList{sub.vencimientosDesde.date().addDays(30).toString(Qt::ISODate)});

    // a branch given is written; an order gets no due dates
    DocumentoCompra o = documento(QLatin1Char('O'));
    // An upload may bring a folio made only of digits, which is filled to 000000077. An order
    // typed by hand in that form is refused by GuardarCompra.
    o.folio = QStringLiteral("77");
    sub.sucursalId = 151;
    fb::Transaction tr2(c().fbDatabase);
    tr2.start();
    // The hook refers to tr, which is already committed, so it has to go before the next save.
    store().antesDeTotales = nullptr;
    ASSERT_TRUE(store().GuardarSubida(o, sub, tr2).ok);
    tr2.commit();
    EXPECT_EQ(
        bd->valor(QStringLiteral("SELECT FOLIO, ESTATUS, SUCURSAL_ID FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                  {{"id", qint64(o.id)}}),
        QStringLiteral("000000077|P|151"));
    EXPECT_EQ(
        bd->entero(QStringLiteral("SELECT COUNT(*) FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :id"),
                   {{"id", qint64(o.id)}}),
        0);
}

TEST_F(ComprasTest, CantidadConLetraDelTotalDelErp) {
    bd->exec(QStringLiteral("INSERT INTO IMPUESTOS_ARTICULOS (IMPUESTO_ART_ID, ARTICULO_ID, IMPUESTO_ID) "
                            "VALUES (-1, :a, 23)"),
             {{"a", qint64(articulo(QStringLiteral("TOR0002")))}});
    DocumentoCompra d = documento(QLatin1Char('C'));
    // The program's own total, with just the highest tax rate on each line. For the second line
    // that is 16 % instead of the ERP's compound 25.28 %, about 23.20 less on 250.00.
    const cmp::Totales propios = d.Totales();
    guardaYConfirma(d);
    const Currency erp = *Currency::fromString(bd->valor(
        QStringLiteral("SELECT TOTAL FROM CALC_TOTALES_DOCTO_CM(:id, 'S')"), {{"id", qint64(d.id)}}));
    // Without a difference between the two totals, the test could not tell which of them was put
    // into words.
    ASSERT_NE(erp, propios.Total);
    // Writes in the company's write transaction, so the text is stored only with the commit that
    // follows.
    store().SaveCantLetra(d.id);
    c().TCommit();
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT CANTIDAD_LETRA FROM KVO_CANT_LETRA WHERE ID_DOCTO = :id"),
                        {{"id", qint64(d.id)}}),
              QLatin1Char('(') + Num2Letra(erp, QLatin1Char('M')) + QLatin1Char(')'));
}

TEST_F(ComprasTest, LecturasDeUnaLineaNueva) {
    const int tor = articulo(QStringLiteral("TOR0001"));
    DocumentoCompra d = documento(QLatin1Char('C'));
    guardaYConfirma(d); // its price 12.3456 becomes the supplier's last one
    const Currency lista = *Currency::fromString(bd->valor(
        QStringLiteral("SELECT PRECIO_UNITARIO FROM GET_PRECIO_ARTPRO_MON(831, :a, CURRENT_DATE, 'N', 1)"),
        {{"a", qint64(tor)}}));
    // the last purchase's price per unit of content (a box of 100)
    const Currency ultimo = m("0.1235");
    ASSERT_NE(lista, ultimo);
    // Only the value 1 chooses the last purchase price. An empty setting, 0 or a value outside the
    // two choices falls back to the supplier's list price.
    const struct {
        const char* valor;
        Currency precio;
    } casos[] = {{"", lista}, {"0", lista}, {"1", ultimo}, {"2", lista}};
    for (const auto& k : casos) {
        ajustes::Guarda(*s->registro, ajustes::PrecioCompraUltCosto, QString::fromLatin1(k.valor));
        EXPECT_EQ(store().PrecioNuevaLinea(tor, Proveedor, 1), k.precio) << k.valor;
    }

    // Blanks around the typed key are ignored, and 0 is the answer for a key that does not exist.
    EXPECT_EQ(store().BuscaClave(QStringLiteral(" TOR0001 ")), tor);
    EXPECT_EQ(store().BuscaClave(QStringLiteral("NOEXISTE")), 0);
    const fb::Decimal uno = store().CalDesc(Proveedor, tor, cant("1"));
    EXPECT_EQ(uno.toString(),
              bd->valor(QStringLiteral("SELECT PCTJE_DSCTO FROM GET_DSCTO_ART_CM(831, :a, CURRENT_DATE, 1)"),
                        {{"a", qint64(tor)}}));

    // FERREALAMO rejects variations over 10 %: 0.30 to 0.33 passes, to 0.34 asks
    LineaCompra l = linea(tor, "1", "0.30");
    // costoInicial is the reference the new price is measured against. 0.33 is exactly 10 % above
    // 0.30 and still passes, so the limit itself is allowed; 0.34 is about 13 % above and is
    // reported as out of range.
    l.costoInicial = m("0.30");
    EXPECT_FALSE(store().RevisaPrecio(l, m("0.33"), Proveedor, 1).fuera);
    EXPECT_TRUE(store().RevisaPrecio(l, m("0.34"), Proveedor, 1).fuera);
    // without a reference the supplier's price becomes it
    l.costoInicial = Currency();
    // Called here for its effect on the line: with a reference of zero it looks up the supplier's
    // price and stores it in costoInicial.
    store().RevisaPrecio(l, m("1"), Proveedor, 1);
    EXPECT_EQ(l.costoInicial, lista);
    // With the company's check switched off, even a jump from 0.30 to 100 is not reported.
    bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = 'N' WHERE NOMBRE = 'RECHAZAR_VAR_COSTO'"));
    l.costoInicial = m("0.30");
    EXPECT_FALSE(store().RevisaPrecio(l, m("100"), Proveedor, 1).fuera);

    // prices into another currency: the line's currency follows
    DocumentoCompra dolares = documento(QLatin1Char('C'));
    store().CambioCostos(dolares, 2);
    // The expected price comes from the database's own conversion procedure, so the test does not
    // depend on the exchange rate of the day.
    const Currency esperado = *Currency::fromString(bd->valor(QStringLiteral(
        "SELECT PRECIO_CONVERTIDO FROM CONVIERTE_PRECIO_UNIT(12.3456, 1, CURRENT_DATE, 2, 'S')")));
    EXPECT_EQ(dolares.lineas[0].precio, esperado);
    EXPECT_EQ(dolares.lineas[0].monedaId, 2);
    // The reference is converted along with the price. Left in the old currency, it would make the
    // next price check compare amounts of two currencies.
    EXPECT_EQ(dolares.lineas[0].costoInicial, esperado);
}

TEST_F(ComprasTest, PartidasRepetidasSeNumeranAlCargar) {
    const int p = conSeguimiento("L");
    const int lote = int(
        bd->exec(QStringLiteral("INSERT INTO ARTICULOS_DISCRETOS (ART_DISCRETO_ID, CLAVE, ARTICULO_ID, TIPO) "
                                "VALUES (-1, 'LX', :a, 'L') RETURNING ART_DISCRETO_ID"),
                 {{"a", qint64(p)}}));
    // Inserted directly, because a document saved by the store would not have the repeated
    // positions this test needs.
    const int id = int(bd->exec(
        QStringLiteral("INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, FOLIO, FECHA, PROVEEDOR_ID, "
                       "MONEDA_ID, ESTATUS) VALUES (-1, 'R', 'RP0000001', CURRENT_DATE, 831, 1, 'P') "
                       "RETURNING DOCTO_CM_ID")));
    QList<int> lineas;
    // Two lines share position 2 and the one at position 1 is inserted last, so neither the
    // insertion order nor the stored positions alone give the expected result.
    for (int pos : {2, 2, 1})
        lineas << int(bd->exec(
            QStringLiteral(
                "INSERT INTO DOCTOS_CM_DET (DOCTO_CM_DET_ID, DOCTO_CM_ID, ARTICULO_ID, UNIDADES, "
                "PRECIO_UNITARIO, POSICION) VALUES (-1, :d, :a, 1, 10, :p) RETURNING DOCTO_CM_DET_ID"),
            {{"d", qint64(id)}, {"a", qint64(p)}, {"p", qint64(pos)}}));
    // The batch belongs to the second of the two lines that share a position. Matching batches by
    // position would attach it to the wrong line or to both.
    bd->exec(QStringLiteral("INSERT INTO DESGLOSE_EN_DISCRETOS_CM (DESGLOSE_DISCRETO_CM_ID, DOCTO_CM_DET_ID, "
                            "ART_DISCRETO_ID, "
                            "UNIDADES) VALUES (-1, :l, :n, 1)"),
             {{"l", qint64(lineas[1])}, {"n", qint64(lote)}});
    // The document is looked up by kind and short folio: RP1 finds the stored RP0000001.
    std::optional<DocumentoCompra> d = store().Carga(QLatin1Char('R'), QStringLiteral("RP1"));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->lineas.size(), 3);
    QList<int> posiciones, ids;
    for (const LineaCompra& l : d->lineas) {
        posiciones << l.partida;
        ids << l.idDet;
    }
    EXPECT_EQ(posiciones, (QList<int>{1, 2, 3}));
    // Lines come in order of position, and those with the same position in order of id. The ids
    // stay with their lines, and only the position numbers are new.
    EXPECT_EQ(ids, (QList<int>{lineas[2], lineas[0], lineas[1]}));
    // the batch row stays with the line it belongs to
    EXPECT_TRUE(d->lineas[1].discretos.isEmpty());
    ASSERT_EQ(d->lineas[2].discretos.size(), 1);
    EXPECT_EQ(d->lineas[2].discretos[0].idNum, lote);
    EXPECT_EQ(d->AgregaLinea(LineaCompra{}).partida, 4);
    d->lineas.removeAt(1);
    // One of the four lines was removed, yet the new one gets 5 and not 4: numbering goes on from
    // the highest position given, so a removed line's number is not used again for another.
    EXPECT_EQ(d->AgregaLinea(LineaCompra{}).partida, 5);
    // The kind is part of the search: the folio exists for a reception, so asking for a purchase
    // finds nothing.
    EXPECT_FALSE(store().Carga(QLatin1Char('C'), QStringLiteral("RP1")));
}

} // namespace
