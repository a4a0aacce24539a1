// Batches and serial numbers of purchase lines on the ERP double: a new one is committed at once
// in its own transaction while the editor keeps its transaction and lock, the look-ups of the
// capture dialogs, and each line's own rows through the save.

#include "purchasing/sesion_compras.h"
#include "support/sql_prueba.h"

#include "base/configuracion.h"
#include "fb/error.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "purchasing/cmp_discretos.h"
#include "purchasing/tfinv_lotes.h"
#include "purchasing/tfinv_numseries.h"
#include "comun/lista.h"
#include "support/app_prueba.h"
#include "comun/mensajes.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QLabel>
#include <QTimer>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

using namespace testenv;

namespace {

// Checks how batches and serial numbers are created, looked up, captured in the two dialogs and
// saved with a purchase. The tests act through the session s and read the stored rows back through
// bd, a separate connection, so what bd finds has already been committed. SetUp picks one article
// tracked by batch and one tracked by serial number, and the tests add their own rows with
// discreto(). A dialog collects rows, accepting it creates the missing ones, and AplicaLotes or
// AplicaSeries then carries them to the line. The dialog tests install a message handler that
// refers to a local list, so they must clear it before they end.
class DiscretosTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Usuario u = usuarioOrdinario(erp);
        compras::actualiza(erp);
        bd = std::make_unique<Sql>(erp.empresa(compras::Ferre));
        s = std::make_unique<compras::Sesion>(erp, u);
        ajustes::Guarda(*s->registro, ajustes::serieR, QStringLiteral("RE"));
        // ORDER BY makes FIRST 1 settle on the lowest id, so repeated runs over the same data use
        // the same article.
        lotes = int(bd->entero(QStringLiteral("SELECT FIRST 1 ARTICULO_ID FROM ARTICULOS WHERE SEGUIMIENTO = 'L' "
                                              "AND ESTATUS = 'A' ORDER BY ARTICULO_ID")));
        series = int(bd->entero(QStringLiteral("SELECT FIRST 1 ARTICULO_ID FROM ARTICULOS WHERE SEGUIMIENTO = 'S' "
                                               "AND ESTATUS = 'A' ORDER BY ARTICULO_ID")));
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with an article id of 0. TearDown still runs, and resetting a pointer that is still null
        // does nothing.
        ASSERT_GT(lotes, 0);
        ASSERT_GT(series, 0);
    }
    void TearDown() override {
        s.reset();
        bd.reset();
    }
    // A row of ARTICULOS_DISCRETOS, with units on hand in a warehouse when given.
    int discreto(int articulo, const char* clave, const char* tipo, int almacen = 0, int existencia = 0) {
        // A generator steps outside transaction control, so an id taken here is not handed out
        // again to the program's own inserts, even after a rollback.
        const int id = int(bd->entero(QStringLiteral("SELECT GEN_ID(ID_CATALOGOS, 1) FROM RDB$DATABASE")));
        // The fixed date lets tests tell a stored batch from a new one: the look-ups must give
        // back 2026-01-31, while a new batch is dated today.
        bd->exec(QStringLiteral("INSERT INTO ARTICULOS_DISCRETOS (ART_DISCRETO_ID, CLAVE, ARTICULO_ID, TIPO, FECHA) "
                                "VALUES (:id, :c, :a, :t, DATE '2026-01-31')"),
                 {{"id", qint64(id)}, {"c", QString::fromLatin1(clave)}, {"a", qint64(articulo)}, {"t", QString::fromLatin1(tipo)}});
        // With almacen 0 no stock row is written. That differs from a row with existencia 0, which
        // stands for a number that was in the warehouse and has run out.
        if (almacen)
            bd->exec(QStringLiteral("INSERT INTO EXIS_DISCRETOS (ART_DISCRETO_ID, ALMACEN_ID, EXISTENCIA) VALUES (:id, :alm, :e)"),
                     {{"id", qint64(id)}, {"alm", qint64(almacen)}, {"e", qint64(existencia)}});
        return id;
    }
    // Counts by key alone, across articles and kinds, so a test must use keys that nothing else in
    // the database has.
    qint64 filas(const QString& clave) {
        return bd->entero(QStringLiteral("SELECT COUNT(*) FROM ARTICULOS_DISCRETOS WHERE CLAVE = :c"), {{"c", clave}});
    }
    // Another attachment cannot lock the row the editor holds.
    bool bloqueada(int id) {
        // Connecting and starting the transaction stay outside the try: if they fail, the error
        // ends the test instead of passing for a held lock.
        fb::Database otra;
        otra.setParams(server(erp.empresa(compras::Ferre), QStringLiteral("SYSDBA"), sysdbaPassword()));
        otra.connect();
        fb::Transaction tr(otra);
        tr.start();
        fb::Statement q(otra, &tr);
        q.setSql(QStringLiteral("SELECT DOCTO_CM_ID FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id WITH LOCK"));
        q.setParam(QStringLiteral("id"), qint64(id));
        try {
            // The fetch belongs inside the try as well, because Firebird locks a row under WITH
            // LOCK when the row is fetched.
            q.exec();
            q.next();
        } catch (const fb::Error&) {
            return true;
        }
        return false;
    }

    // Declared first and so destroyed last, after the connection and the session that were opened
    // on it.
    ErpCopy erp;
    std::unique_ptr<Sql> bd;
    std::unique_ptr<compras::Sesion> s;
    int lotes = 0, series = 0;
};

TEST_F(DiscretosTest, AltaEnSuPropiaTransaccionConElBloqueoDelEditor) {
    const int docto = int(bd->entero(QStringLiteral("SELECT FIRST 1 DOCTO_CM_ID FROM DOCTOS_CM ORDER BY DOCTO_CM_ID")));
    ASSERT_GT(docto, 0);
    // the editor's edit lock in the company write transaction
    s->c.TStart();
    fb::Statement lock(s->c.fbDatabase, &s->c.fbUpdateTrans);
    lock.setSql(QStringLiteral("SELECT DOCTO_CM_ID FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id WITH LOCK"));
    lock.setParam(QStringLiteral("id"), qint64(docto));
    lock.exec();
    // The lock is taken by this fetch. Closing the cursor afterwards does not give it up, since a
    // row lock lasts until its transaction ends.
    lock.next();
    lock.close();

    const cmp::Discreto nuevo = cmp::AgregaLote(s->c, lotes, QStringLiteral("LOTE-NUEVO"));
    ASSERT_TRUE(nuevo.error.isEmpty()) << nuevo.error.toStdString();
    EXPECT_GT(nuevo.id, 0);
    // seen by another connection before any save, dated today; the editor keeps its lock
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT TIPO || ' ' || IIF(FECHA = CURRENT_DATE, 'true', 'false') FROM ARTICULOS_DISCRETOS "
                                       "WHERE ART_DISCRETO_ID = :id"),
                        {{"id", qint64(nuevo.id)}}),
              "L true");
    // An active transaction alone proves little, as a commit followed by a new start would look
    // the same. The lock probe rules that out, because a commit would have released the row.
    EXPECT_TRUE(s->c.fbUpdateTrans.active());
    EXPECT_TRUE(bloqueada(docto));

    // the same key again, or as a serial number: the row there is, whatever its kind
    EXPECT_EQ(cmp::AgregaLote(s->c, lotes, QStringLiteral("LOTE-NUEVO")).id, nuevo.id);
    EXPECT_EQ(cmp::AgregaSerie(s->c, lotes, QStringLiteral("LOTE-NUEVO")).id, nuevo.id);
    EXPECT_EQ(filas(QStringLiteral("LOTE-NUEVO")), 1);
    const cmp::Discreto serie = cmp::AgregaSerie(s->c, series, QStringLiteral("SN-NUEVA"));
    // COALESCE turns the null date into readable text: a serial number is stored without a date,
    // where a batch gets today's.
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT TIPO || ' ' || COALESCE(FECHA, 'sin fecha') FROM ARTICULOS_DISCRETOS "
                                       "WHERE ART_DISCRETO_ID = :id"),
                        {{"id", qint64(serie.id)}}),
              "S sin fecha");

    // a failure of the insert rolls back only its own transaction
    bd->ddl(QStringLiteral("CREATE EXCEPTION EX_PRUEBA_LOTE 'lote rechazado por la prueba'"));
    bd->ddl(QStringLiteral("CREATE TRIGGER PRUEBA_LOTE FOR ARTICULOS_DISCRETOS BEFORE INSERT AS BEGIN "
                           "IF (NEW.CLAVE = 'FALLA') THEN EXCEPTION EX_PRUEBA_LOTE; END"));
    // The session's user does not own the exception. Without this grant the insert could fail for
    // lack of privilege, with a text other than the one checked below.
    bd->ddl(QStringLiteral("GRANT USAGE ON EXCEPTION EX_PRUEBA_LOTE TO PUBLIC"));
    const cmp::Discreto falla = cmp::AgregaLote(s->c, lotes, QStringLiteral("FALLA"));
    // The failure comes back in the result, as id 0 plus the error text, and is not thrown to the
    // caller.
    EXPECT_EQ(falla.id, 0);
    EXPECT_TRUE(falla.error.contains("lote rechazado por la prueba")) << falla.error.toStdString();
    EXPECT_EQ(filas(QStringLiteral("FALLA")), 0);
    EXPECT_TRUE(s->c.fbUpdateTrans.active());
    EXPECT_TRUE(bloqueada(docto));
    s->c.TRollback();
}

TEST_F(DiscretosTest, BusquedasDeLosDialogos) {
    // The three serial numbers differ in stock alone: one unit in warehouse 161, none in 161, and
    // one unit in warehouse 999.
    const int enMano = discreto(series, "SN-EN-MANO", "S", 161, 1);
    const int sinExistencia = discreto(series, "SN-VENDIDA", "S", 161, 0);
    const int otroAlmacen = discreto(series, "SN-OTRO-ALM", "S", 999, 1);
    const int lote = discreto(lotes, "L-2026", "L", 161, 5);
    discreto(lotes, "L-AGOTADO", "L", 161, 0);
    // a serial number on hand cannot be received again; one without stock keeps its id
    EXPECT_EQ(cmp::SerieEnExistencia(s->c, series, 161, QStringLiteral("SN-EN-MANO")), enMano);
    EXPECT_EQ(cmp::SerieEnExistencia(s->c, series, 161, QStringLiteral("SN-VENDIDA")), 0);
    EXPECT_EQ(cmp::SerieEnExistencia(s->c, series, 161, QStringLiteral("SN-OTRO-ALM")), 0);
    EXPECT_EQ(cmp::AgregaSerie(s->c, series, QStringLiteral("SN-VENDIDA")).id, sinExistencia);
    EXPECT_EQ(cmp::AgregaSerie(s->c, series, QStringLiteral("SN-OTRO-ALM")).id, otroAlmacen);
    EXPECT_EQ(cmp::ExisteSerie(s->c, series, QStringLiteral("SN-VENDIDA")), sinExistencia);
    EXPECT_EQ(cmp::ExisteSerie(s->c, series, QStringLiteral("NO-EXISTE")), 0);
    // ExisteSerie does look at the kind and answers 0 for a batch's key, unlike AgregaSerie, which
    // returns the row that already has the key.
    EXPECT_EQ(cmp::ExisteSerie(s->c, lotes, QStringLiteral("L-2026")), 0);
    const QStringList lista = cmp::SeriesDelArticulo(s->c, series);
    // The list ignores stock, so the sold number is in it too. A caller that needs one free to
    // receive must still check it with SerieEnExistencia.
    EXPECT_TRUE(lista.contains("SN-EN-MANO") && lista.contains("SN-VENDIDA"));
    EXPECT_FALSE(lista.contains("L-2026"));
    const auto l = cmp::BuscaLote(s->c, lotes, 161, QStringLiteral("L-2026"));
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->id, lote);
    EXPECT_EQ(l->fecha, QDate(2026, 1, 31));
    // An exhausted batch and a batch asked for in another warehouse both come back empty, just
    // like an unknown key.
    EXPECT_FALSE(cmp::BuscaLote(s->c, lotes, 161, QStringLiteral("L-AGOTADO")).has_value());
    EXPECT_FALSE(cmp::BuscaLote(s->c, lotes, 162, QStringLiteral("L-2026")).has_value());
}

// Two lines of one tracked article each keep and store their own rows.
TEST_F(DiscretosTest, CadaLineaSusPropiosRenglones) {
    // The kind of capture depends on three things together. Type R with tracking L asks for
    // batches even without integration, type C with S asks for serial numbers only with it, and
    // type O or an untracked article asks for nothing.
    struct Caso {
        QChar tipo;
        QChar seguimiento;
        bool integracion;
        cmp::Captura captura;
    } casos[] = {
        {QLatin1Char('R'), QLatin1Char('L'), false, cmp::Captura::Lotes},
        {QLatin1Char('C'), QLatin1Char('S'), true, cmp::Captura::Series},
        {QLatin1Char('C'), QLatin1Char('S'), false, cmp::Captura::Ninguna},
        {QLatin1Char('O'), QLatin1Char('L'), true, cmp::Captura::Ninguna},
        {QLatin1Char('R'), QChar(), true, cmp::Captura::Ninguna},
    };
    for (const Caso& c : casos) {
        LineaCompra l;
        l.articulo = QStringLiteral("x");
        l.seguimiento = c.seguimiento;
        EXPECT_EQ(cmp::CapturaDeLinea(c.tipo, l, c.integracion), c.captura) << c.tipo.toLatin1();
    }

    const std::optional<ArticuloCompra> a = s->store->Articulo(lotes);
    ASSERT_TRUE(a.has_value());
    DocumentoCompra d;
    d.tipo = QLatin1Char('R');
    d.proveedorId = 831;
    d.claveProv = QStringLiteral("PRV001");
    d.plazoProv = 803;
    d.almacenId = 161;
    d.monedaId = 1;
    d.fecha = QDate::currentDate();
    d.estatus = QStringLiteral("P");
    LineaCompra l;
    l.articuloId = lotes;
    l.clave = a->clave;
    l.articulo = a->nombre;
    l.unidad = a->unidad;
    l.seguimiento = QLatin1Char('L');
    l.precio = Currency::fromUnits(10);
    l.monedaId = 1;
    // The same article goes in twice on purpose: rows filed by article instead of by line would
    // mix the two.
    d.AgregaLinea(l);
    d.AgregaLinea(l);
    // The result holds zero-based line indexes, whereas the positions stored by the save start at
    // 1.
    EXPECT_EQ(cmp::LineasPorCapturar(d, false), (QList<int>{0, 1}));
    // The units must be text that reads as a decimal, because the parsed result is dereferenced
    // without a check.
    auto renglon = [](int id, const char* clave, const char* unidades) {
        cmp::RenglonDiscreto r;
        r.id = id;
        r.clave = QString::fromLatin1(clave);
        r.unidades = *fb::Decimal::fromString(QString::fromLatin1(unidades));
        return r;
    };
    const int l1 = cmp::AgregaLote(s->c, lotes, QStringLiteral("L-A")).id;
    const int l2 = cmp::AgregaLote(s->c, lotes, QStringLiteral("L-B")).id;
    const int l3 = cmp::AgregaLote(s->c, lotes, QStringLiteral("L-C")).id;
    // a row without an id (its creation failed) is not carried
    cmp::AplicaLotes(d.lineas[0], {renglon(l1, "L-A", "3"), renglon(l2, "L-B", "2.5"), renglon(0, "FALLO", "9")});
    cmp::AplicaLotes(d.lineas[1], {renglon(l3, "L-C", "1")});
    EXPECT_EQ(d.lineas[0].cantidad, (fb::Decimal{55, 1}));
    EXPECT_EQ(d.lineas[1].cantidad, (fb::Decimal{1, 0}));
    EXPECT_EQ(cmp::RenglonesDeLinea(d.lineas[0]).size(), 2);
    // The save works in the transaction its caller opens, and the caller commits it. Before
    // TCommit the query through bd would find no rows.
    s->c.TStart();
    const ResultadoCompra r = s->store->GuardarCompra(d);
    ASSERT_TRUE(r.ok) << r.texto.toStdString();
    s->c.TCommit();
    // The save has set d.id, which selects the document here. ORDER BY 1 sorts the joined text,
    // which gives line order as long as positions have one digit.
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT L.POSICION || ' ' || A.CLAVE || ' ' || D.UNIDADES FROM "
                                       "DESGLOSE_EN_DISCRETOS_CM D JOIN DOCTOS_CM_DET L ON L.DOCTO_CM_DET_ID = D.DOCTO_CM_DET_ID "
                                       "JOIN ARTICULOS_DISCRETOS A ON A.ART_DISCRETO_ID = D.ART_DISCRETO_ID "
                                       "WHERE L.DOCTO_CM_ID = :d ORDER BY 1"),
                        {{"d", qint64(d.id)}}),
              (QStringList{"1 L-A 3.00000", "1 L-B 2.50000", "2 L-C 1.00000"}));

    // serial numbers: one line's number is refused on another line
    DocumentoCompra c;
    LineaCompra s1, s2;
    s1.articulo = s2.articulo = QStringLiteral("x");
    c.AgregaLinea(s1);
    c.AgregaLinea(s2);
    // A serial number counts as one unit whatever its units field says, so two rows with 0 units
    // make a quantity of 2.
    cmp::AplicaSeries(c.lineas[0], {renglon(71, "SN-1", "0"), renglon(72, "SN-2", "0")});
    EXPECT_EQ(c.lineas[0].cantidad, (fb::Decimal{2, 0}));
    // The partida passed is that of the line being edited, which the search leaves out. SN-2
    // therefore clashes for the second line but not for the first, which owns it.
    EXPECT_TRUE(cmp::SerieEnOtraLinea(c, c.lineas[1].partida, QStringLiteral("SN-2")));
    EXPECT_FALSE(cmp::SerieEnOtraLinea(c, c.lineas[0].partida, QStringLiteral("SN-2")));
    EXPECT_FALSE(cmp::SerieEnOtraLinea(c, c.lineas[1].partida, QStringLiteral("SN-3")));
}

TEST_F(DiscretosTest, DialogoDeLotes) {
    // Qt needs its application object before the first widget is built.
    appPrueba();
    QStringList mensajes;
    // Messages are collected instead of shown, so no box waits for a user. The lambda keeps a
    // reference to mensajes and must be removed before that list goes out of scope.
    setManejadorMensajes([&mensajes](const MensajeMostrado& m) {
        mensajes << m.titulo + QLatin1Char('|') + m.texto;
        return 1;
    });
    const int enMano = discreto(lotes, "L-2026", "L", 161, 5);
    bd->ddl(QStringLiteral("CREATE EXCEPTION EX_PRUEBA_LOTE 'lote rechazado por la prueba'"));
    bd->ddl(QStringLiteral("CREATE TRIGGER PRUEBA_LOTE FOR ARTICULOS_DISCRETOS BEFORE INSERT AS BEGIN "
                           "IF (NEW.CLAVE = 'FALLA') THEN EXCEPTION EX_PRUEBA_LOTE; END"));
    bd->ddl(QStringLiteral("GRANT USAGE ON EXCEPTION EX_PRUEBA_LOTE TO PUBLIC"));

    LineaCompra linea;
    linea.articuloId = lotes;
    linea.articulo = QStringLiteral("x");
    linea.seguimiento = QLatin1Char('L');
    {
        Tfinv_lotes d(s->c, lotes, 161, QStringLiteral("Artículo con lotes"), QStringLiteral("0"),
                      QStringLiteral("Pieza"), {}, true);
        d.show();
        prueba::asienta();
        EXPECT_TRUE(d.Ready);
        ASSERT_EQ(d.mDetalle->rowCount(), 1); // an empty table gets an empty row
        // The footer counts batches, not table rows, so the empty entry row is left out.
        EXPECT_EQ(d.lPie->text(), "0 lotes");
        // a batch on hand: its id and date; the focus goes to its units
        d.ClaveEscrita(0, QStringLiteral("L-2026"));
        EXPECT_EQ(d.mDetalle->integer(0, Tfinv_lotes::fId), enMano);
        EXPECT_EQ(d.mDetalle->date(0, Tfinv_lotes::fFechaCad), QDate(2026, 1, 31));
        EXPECT_EQ(d.cxGrid1->currentIndex().column(), int(Tfinv_lotes::cUnidades));
        // The fifth decimal is lost: 3.00004 is kept as 3.
        d.UnidadesEscritas(0, QStringLiteral("3.00004"));
        EXPECT_EQ(d.mDetalle->real(0, Tfinv_lotes::fUnidades), 3.0);
        // Giving units to the last row adds a new empty one, which the next ClaveEscrita call
        // relies on.
        ASSERT_EQ(d.mDetalle->rowCount(), 2);
        EXPECT_EQ(d.lPie->text(), "1 lote");
        // the same key twice
        d.ClaveEscrita(1, QStringLiteral("L-2026"));
        // The refused key is also cleared from its row, together with the id, so the row can take
        // another batch.
        EXPECT_EQ(mensajes, QStringList{"Aviso del sistema|El lote ya está en la lista"});
        EXPECT_TRUE(d.mDetalle->isNull(1, Tfinv_lotes::fClave));
        EXPECT_TRUE(d.mDetalle->isNull(1, Tfinv_lotes::fId));
        // units on a row without a batch go nowhere
        d.UnidadesEscritas(1, QStringLiteral("4"));
        EXPECT_TRUE(d.mDetalle->isNull(1, Tfinv_lotes::fUnidades));
        EXPECT_EQ(d.cxGrid1->currentIndex().column(), int(Tfinv_lotes::cLote));
        // a batch not known yet: id 0 and today, created only when accepted
        d.ClaveEscrita(1, QStringLiteral("L-NUEVO"));
        // Id 0 marks a batch that has no stored row yet; accepting the dialog looks for a real id
        // for it.
        EXPECT_EQ(d.mDetalle->integer(1, Tfinv_lotes::fId), 0);
        EXPECT_EQ(d.mDetalle->date(1, Tfinv_lotes::fFechaCad), QDate::currentDate());
        d.UnidadesEscritas(1, QStringLiteral("2.5"));
        d.ClaveEscrita(2, QStringLiteral("FALLA"));
        d.UnidadesEscritas(2, QStringLiteral("1"));
        // A fourth batch is entered and removed again, so the footer must fall back to three and
        // the key must not reach the line.
        d.ClaveEscrita(3, QStringLiteral("BORRADO"));
        d.BorraRenglon(3);
        EXPECT_EQ(d.lPie->text(), "3 lotes");
        EXPECT_EQ(filas(QStringLiteral("L-NUEVO")), 0);
        compras::captura(&d, "lotes.png");
        mensajes.clear();
        // Accepting creates the new batches one by one. L-NUEVO is stored and FALLA is stopped by
        // the trigger, yet one error message is all that follows: the dialog still closes as
        // accepted and L-NUEVO stays.
        d.bAceptarClick();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        ASSERT_EQ(mensajes.size(), 1);
        EXPECT_TRUE(mensajes[0].startsWith("Error|")) << mensajes[0].toStdString();
        EXPECT_EQ(filas(QStringLiteral("L-NUEVO")), 1);
        EXPECT_EQ(filas(QStringLiteral("FALLA")), 0);
        // The failed batch does not reach the line, which leaves 3 + 2.5 = 5.5 in two rows.
        cmp::AplicaLotes(linea, d.renglones());
        EXPECT_EQ(linea.cantidad, (fb::Decimal{55, 1}));
        ASSERT_EQ(linea.discretos.size(), 2);
        EXPECT_EQ(linea.discretos[1].clave, "L-NUEVO");
    }
    // shown again with the line's rows; cancelled, the line keeps them
    {
        Tfinv_lotes d(s->c, lotes, 161, QStringLiteral("x"), QStringLiteral("5.5"), QStringLiteral("Pieza"),
                      cmp::RenglonesDeLinea(linea), true);
        d.show();
        prueba::asienta();
        EXPECT_EQ(d.mDetalle->rowCount(), 2);
        EXPECT_EQ(d.lPie->text(), "2 lotes");
        // Deleting changes the dialog's own table. The line changes only when AplicaLotes is
        // called with the dialog's rows, so cancelling needs no undo.
        d.BorraRenglon(0);
        d.reject();
        EXPECT_EQ(linea.discretos.size(), 2);
    }
    // units it cannot read, and a batch without units, are refused with the dialog's text
    {
        Tfinv_lotes d(s->c, lotes, 161, QStringLiteral("x"), QStringLiteral("0"), QStringLiteral("Pieza"), {}, true);
        d.show();
        prueba::asienta();
        d.ClaveEscrita(0, QStringLiteral("L-2026"));
        mensajes.clear();
        // A decimal comma is not accepted. The units stay null instead of becoming 2 or 25, and
        // that null is what makes the next accept refuse the row.
        d.UnidadesEscritas(0, QStringLiteral("2,5"));
        EXPECT_EQ(mensajes, QStringList{"Aviso del sistema|La cantidad especificada no es válida"});
        EXPECT_TRUE(d.mDetalle->isNull(0, Tfinv_lotes::fUnidades));
        mensajes.clear();
        d.bAceptarClick();
        EXPECT_EQ(mensajes, QStringList{"Aviso del sistema|La cantidad especificada no es válida"});
        EXPECT_TRUE(d.isVisible());
        d.UnidadesEscritas(0, QStringLiteral("2.5"));
        mensajes.clear();
        d.bAceptarClick();
        EXPECT_EQ(mensajes, QStringList());
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    // outside edit mode nothing can be accepted or deleted
    {
        Tfinv_lotes d(s->c, lotes, 161, QStringLiteral("x"), QStringLiteral("5.5"), QStringLiteral("Pieza"),
                      cmp::RenglonesDeLinea(linea), false);
        d.show();
        prueba::asienta();
        EXPECT_FALSE(d.bAceptar->isEnabled());
        EXPECT_FALSE(d.bAgregarSerie->isEnabled());
        // Here the call must do nothing: the dialog was built with its last argument false, so
        // both rows have to remain.
        d.BorraRenglon(0);
        EXPECT_EQ(d.mDetalle->rowCount(), 2);
        EXPECT_FALSE(d.modelo->flags(d.modelo->index(0, Tfinv_lotes::cLote)) & Qt::ItemIsEditable);
    }
    setManejadorMensajes({});
}

// Runs `paso` on the modal dialog once it is up.
template <class D> void alAbrir(std::function<void(D*)> paso) {
    QTimer::singleShot(0, [paso] {
        // The dialog may not be the active modal widget at the first try, so events are processed
        // between tries. After 200 tries it gives up silently, and the caller has to check the
        // effect of paso.
        for (int i = 0; i < 200; ++i) {
            if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
                paso(d);
                return;
            }
            prueba::asienta(10);
        }
    });
}

TEST_F(DiscretosTest, DialogoDeNumerosDeSerie) {
    appPrueba();
    QStringList mensajes;
    setManejadorMensajes([&mensajes](const MensajeMostrado& m) {
        mensajes << m.texto;
        return 1;
    });
    discreto(series, "SN-EN-MANO", "S", 161, 1);
    const int vendida = discreto(series, "SN-VENDIDA", "S", 161, 0);
    // This number has no stock anywhere, so it can be refused only because the constructor below
    // is told that another line holds it.
    discreto(series, "SN-OTRA-LINEA", "S");
    LineaCompra linea;
    linea.articulo = QStringLiteral("x");
    linea.seguimiento = QLatin1Char('S');
    Tfinv_numseries d(s->c, series, 161, QStringLiteral("Artículo con series"), QStringLiteral("0"),
                      QStringLiteral("Pieza"), {}, {QStringLiteral("SN-OTRA-LINEA")}, true);
    d.show();
    prueba::asienta();
    EXPECT_TRUE(d.Ready);
    ASSERT_EQ(d.mDetalle->rowCount(), 1);
    struct Caso {
        const char* clave;
        const char* mensaje; // none: accepted
    } casos[] = {
        {"SN-NUEVA", nullptr},
        {"SN-NUEVA", "El número de serie ya está en la lista"},
        {"SN-EN-MANO", "La serie ya se encuentra asignada al artículo."},
        {"SN-OTRA-LINEA", "El número de serie ya está en la lista"},
        };
    // Moves on only when a number is accepted. SN-NUEVA takes row 0, and the three refused entries
    // then all use row 1, which each refusal must leave empty.
    int fila = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.clave);
        mensajes.clear();
        if (fila >= d.mDetalle->rowCount()) d.mDetalle->append();
        d.ClaveEscrita(fila, QString::fromLatin1(c.clave));
        if (c.mensaje) {
            EXPECT_EQ(mensajes, QStringList{QString::fromUtf8(c.mensaje)});
            EXPECT_TRUE(d.mDetalle->isNull(fila, Tfinv_numseries::fClave));
            EXPECT_TRUE(d.mDetalle->isNull(fila, Tfinv_numseries::fId));
        } else {
            EXPECT_TRUE(mensajes.isEmpty());
            // A typed number that is not stored is accepted with id 0 and created when the dialog
            // is accepted.
            EXPECT_EQ(d.mDetalle->integer(fila, Tfinv_numseries::fId), 0);
            ++fila;
        }
    }
    EXPECT_EQ(d.lPie->text(), "1 número de serie");
    // F4: the article's list; a number of the list already taken, one that exists
    mensajes.clear();
    // Queued before F4Click, which waits in the modal list until this step accepts it.
    alAbrir<TFLista>([](TFLista* l) {
        EXPECT_EQ(l->windowTitle(), "Lista de series");
        mt::Table& t = l->tabla();
        for (int r = 0; r < t.rowCount(); ++r)
            if (t.text(r, 0) == "SN-VENDIDA") l->irA(r);
        l->AceptarClick();
    });
    d.F4Click();
    prueba::asienta();
    EXPECT_EQ(d.lPie->text(), "2 números de serie");
    EXPECT_TRUE(mensajes.isEmpty());
    // Choosing is stricter than typing: an unknown number is refused here, while a typed one is
    // taken as new. The four calls yield their messages in order: repeated, unknown, on hand, and
    // held by another line.
    d.SerieElegida(QStringLiteral("SN-VENDIDA"));
    d.SerieElegida(QStringLiteral("NO-EXISTE"));
    d.SerieElegida(QStringLiteral("SN-EN-MANO"));
    d.SerieElegida(QStringLiteral("SN-OTRA-LINEA"));
    EXPECT_EQ(mensajes, (QStringList{"El número de serie ya está en la lista", "La serie no existe",
                                     "La serie ya se encuentra asignada al artículo.",
                                     "El número de serie ya está en la lista"}));
    compras::captura(&d, "numseries.png");
    d.bAceptarClick();
    const QList<cmp::RenglonDiscreto> r = d.renglones();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].clave, "SN-NUEVA");
    // Accepting has replaced the 0 of the new number with its stored id, without which the number
    // could not be carried to the line.
    EXPECT_GT(r[0].id, 0);
    EXPECT_EQ(r[1].id, vendida); // from the list: the stored number's id
    EXPECT_EQ(filas(QStringLiteral("SN-NUEVA")), 1);
    cmp::AplicaSeries(linea, r);
    EXPECT_EQ(linea.cantidad, (fb::Decimal{2, 0}));
    setManejadorMensajes({});
}

} // namespace
