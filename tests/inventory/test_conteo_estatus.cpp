// The status derived from a count and its ERP document, the count list, and cancel, delete and
// rewrite of counts that are no longer pending, alone and racing each other.

#include "conteo_prueba.h"

#include "comun/mensajes.h"

#include <gtest/gtest.h>

#include <thread>

using namespace conteo_prueba;

namespace {

// Compared in full where another transaction holds the count's row: delete and rewrite return this
// text alone, while cancel puts its own sentence first.
const QString Bloqueo = QStringLiteral("Bloqueo de datos, vuelva a guardar en un momento");

// GoogleTest builds a new fixture object for each test. The tests that compare the whole list,
// without a filter, count on finding no rows from another test.
class ConteoEstatusTest : public ::testing::Test {
protected:
    // The default company lets TEST_F construct the fixture without arguments, and the parameter
    // lets a derived fixture choose another one. The folio setting is written here, before a test
    // body runs, so the first count saved through the service gets INV000001.
    explicit ConteoEstatusTest(const QString& empresa = Ferre) : base(empresa), sql(base.ruta()), ana(base.ruta(), QStringLiteral("ANA")) {
        ajustes::Guarda(*ana.reg, ajustes::FolioInventario, QStringLiteral("INV000001"));
    }

    // Stores the row directly, without going through the service, so a test can start from a state
    // such as sent or cancelled. The tests rely on a count made this way having two lines.
    qint64 conteo(const QString& estatus, std::optional<qint64> docto = std::nullopt,
                  std::optional<qint64> sucursal = qint64(0), int almacen = 161, QDate fecha = QDate(2025, 5, 1)) {
        return sql.conteo(estatus, docto, sucursal, almacen, fecha);
    }

    // Everything stored for a count, to show that a refused action wrote nothing.
    QStringList foto(qint64 id) {
        // The header comes first and the lines follow in id order, so a count with two lines gives
        // 3 entries and a deleted one gives none. Selecting every column makes a changed stamp or
        // user show up as well.
        return sql.filas(QStringLiteral("select * from kvo_inventario_fisico where kvo_in_id = :i"), {{"i", id}}) +
               sql.filas(QStringLiteral("select * from kvo_inventario_fisico_det where kvo_in_id = :i order by kvo_ind_id"),
                         {{"i", id}});
    }

    // Keeps the order of the list, so a comparison with the expected ids also checks how the
    // service sorts.
    static QList<qint64> ids(const QList<FilaConteo>& filas) {
        QList<qint64> r;
        for (const FilaConteo& f : filas)
            r << f.id;
        return r;
    }

    // Members are built in the order of their declaration. The database has to come first because
    // the other two are opened from its path, and it is destroyed last, after both of them.
    Base base;
    Sql sql;
    Sesion ana;
};

TEST_F(ConteoEstatusTest, EstatusDerivadoDelDocumentoDelErp) {
    // The second argument is the applied flag and the third the cancelled flag, giving the four
    // combinations an ERP document can have.
    const qint64 abierto = sql.documento(161, QStringLiteral("N"), QStringLiteral("N"));
    const qint64 cancelado = sql.documento(161, QStringLiteral("N"), QStringLiteral("S"));
    const qint64 aplicado = sql.documento(161, QStringLiteral("S"), QStringLiteral("N"));
    const qint64 ambos = sql.documento(161, QStringLiteral("S"), QStringLiteral("S"));
    const qint64 borrado = sql.documento(161, QStringLiteral("N"), QStringLiteral("N"));
    // Only the document goes. Its number is kept in the variable, so a count can still point to a
    // row that no longer exists.
    sql.exec(QStringLiteral("delete from doctos_invfis where docto_invfis_id = :d"), {{"d", borrado}});

    struct Caso {
        const char* nombre;
        QString estatus;
        std::optional<qint64> docto;
        QString letra;
        QString texto;
    };
    // A count cancelled here stays cancelled whatever its document says. For a sent count the
    // document decides: missing gives P, cancelled gives C even when it was also applied, applied
    // alone gives A, and neither flag gives E.
    const QList<Caso> casos = {
        {"pending", "P", std::nullopt, "P", "Pendiente"},
        {"cancelled here", "C", std::nullopt, "C", "Cancelado"},
        {"cancelled here, document applied", "C", aplicado, "C", "Cancelado"},
        {"sent", "E", abierto, "E", "Enviado"},
        {"document deleted in the ERP", "E", borrado, "P", "Pendiente"},
        {"document cancelled in the ERP", "E", cancelado, "C", "Cancelado"},
        {"document applied in the ERP", "E", aplicado, "A", "Aplicado"},
        {"document applied and then cancelled", "E", ambos, "C", "Cancelado"},
    };
    // Ids are grouped by the letter expected, not the one stored. P, for example, collects the
    // pending count and the sent one whose document was deleted, in the order they were created.
    QMap<QString, QList<qint64>> porLetra;
    QList<qint64> todos;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const qint64 id = conteo(c.estatus, c.docto);
        todos << id;
        porLetra[c.letra] << id;
        const std::optional<FilaConteo> f = ana->Fila(id);
        // Must stop the test, since the lines below read through the optional.
        ASSERT_TRUE(f);
        EXPECT_EQ(f->letra, c.letra);
        EXPECT_EQ(f->estatus, c.texto);
        // The document number is reported as stored, even when the document is gone. A derived P
        // therefore does not mean that the link is empty.
        EXPECT_EQ(f->idMicrosip, c.docto);
    }
    // the status filter works on the derived letter, in the database
    for (auto it = porLetra.cbegin(); it != porLetra.cend(); ++it) {
        FiltroConteos f;
        f.estatus = it.key();
        EXPECT_EQ(ids(ana->Lista(f)), it.value()) << it.key().toStdString();
    }
    // Without a filter the eight counts come back in creation order, cancelled ones included.
    EXPECT_EQ(ids(ana->Lista()), todos);
}

// A sent count whose ERP document was deleted in the ERP is pending again: it can be rewritten,
// cancelled and deleted.
TEST_F(ConteoEstatusTest, DocumentoBorradoEnElErpSePuedeReescribirCancelarYEliminar) {
    // Both counts share one document, so a single delete in the ERP frees them together. Two are
    // needed because a cancelled count can no longer be deleted.
    const qint64 docto = sql.documento(161, QStringLiteral("N"), QStringLiteral("N"));
    const qint64 uno = conteo(QStringLiteral("E"), docto);
    const qint64 otro = conteo(QStringLiteral("E"), docto);
    sql.exec(QStringLiteral("delete from doctos_invfis where docto_invfis_id = :d"), {{"d", docto}});

    std::optional<Conteo> c = ana->Carga(uno, false);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->estatus, QStringLiteral("Pendiente"));
    // The stored status is still E, but with the document gone the lines have to come from the
    // count's own table.
    EXPECT_FALSE(c->lineasDelErp);
    // One line less makes the rewrite visible: two lines were stored and one must remain.
    c->lineas.removeLast();
    const ResultadoConteo re = ana->ActualizarInventario(*c);
    ASSERT_TRUE(re) << re.texto.toStdString();
    EXPECT_EQ(sql.entero(QStringLiteral("select count(*) from kvo_inventario_fisico_det where kvo_in_id = :i"),
                         {{"i", uno}}),
              1);
    const ResultadoConteo ca = ana->Cancela(uno);
    ASSERT_TRUE(ca) << ca.texto.toStdString();
    // In SQL, joining text with a null gives null, so a missing user would spoil the whole value.
    // The seconds are tested because the cancel time is kept to the minute.
    EXPECT_EQ(sql.valor(QStringLiteral("select estatus || '|' || u_cancela || '|' || "
                                       "iif(extract(second from f_cancela) = 0, 'al minuto', 'con segundos') "
                                       "from kvo_inventario_fisico where kvo_in_id = :i"),
                        {{"i", uno}}),
              QStringLiteral("C|ANA|al minuto"));

    const ResultadoConteo el = ana->Elimina(otro);
    ASSERT_TRUE(el) << el.texto.toStdString();
    // An empty snapshot shows that the lines went along with the header.
    EXPECT_TRUE(foto(otro).isEmpty());
}

// Sent, applied and cancelled counts refuse cancel, delete and rewrite with their own texts, and
// nothing changes.
TEST_F(ConteoEstatusTest, CancelarEliminarYReescribirRechazanLoQueNoEstaPendiente) {
    struct Caso {
        const char* nombre;
        QString estatus;
        QString aplicado, cancelado; // of the ERP document; empty: none
        QString cancela, elimina, reescribe;
    };
    // The texts follow the derived status, not the stored one: a count stored as E whose document
    // is cancelled gets the same three refusals as a count cancelled here.
    const QList<Caso> casos = {
        {"sent", "E", "N", "N", "El documento ya fue enviado.", "El documento fue enviado, No se puede eliminar.",
         ServicioConteos::TextoEnviadoMientras},
        {"applied", "E", "S", "N", "El documento ya fue aplicado.", "El documento fue aplicado, No se puede eliminar.",
         "No es posible guardar un inventario aplicado"},
        {"cancelled here", "C", "", "", QString::fromUtf8("El documento ya está cancelado."),
         QString::fromUtf8("El documento está cancelado, No se puede eliminar."),
         "No es posible guardar un inventario cancelado"},
        {"cancelled in the ERP", "E", "N", "S", QString::fromUtf8("El documento ya está cancelado."),
         QString::fromUtf8("El documento está cancelado, No se puede eliminar."),
         "No es posible guardar un inventario cancelado"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        std::optional<qint64> docto;
        // Only the applied flag decides whether a document is made. A case that fills in just the
        // cancelled flag would run without one.
        if (!caso.aplicado.isEmpty()) docto = sql.documento(161, caso.aplicado, caso.cancelado);
        const qint64 id = conteo(caso.estatus, docto);
        const QStringList antes = foto(id);
        // One header and two lines. Without this check, two empty snapshots would compare as equal
        // at the end and prove nothing.
        ASSERT_EQ(antes.size(), 3);

        const ResultadoConteo ca = ana->Cancela(id);
        EXPECT_FALSE(ca.ok);
        EXPECT_EQ(ca.texto, caso.cancela);
        EXPECT_EQ(ca.titulo, QStringLiteral("Aviso"));
        EXPECT_EQ(ca.flags, mb::IconInformation);

        const ResultadoConteo el = ana->Elimina(id);
        EXPECT_FALSE(el.ok);
        EXPECT_EQ(el.texto, caso.elimina);
        EXPECT_EQ(el.titulo, QStringLiteral("Aviso"));

        // The count handed over is built afresh and tied to the stored row by its id alone, with a
        // different article set. A rewrite that got through would change the lines and show in the
        // snapshot.
        Conteo c = conteoDe(*ana.s, 161, {{QStringLiteral("TOR0003"), 1}});
        c.id = id;
        const ResultadoConteo re = ana->ActualizarInventario(c);
        EXPECT_FALSE(re.ok);
        EXPECT_EQ(re.texto, caso.reescribe);
        EXPECT_EQ(re.titulo, QStringLiteral("Aviso del sistema"));

        EXPECT_EQ(foto(id), antes);
        // A refusal must also end its transaction. One left open would keep its locks and run on
        // into the next action of this session.
        EXPECT_FALSE(ana.c.fbUpdateTrans.active());
    }
}

// Runs the same helpers against a company that has branches, which the branch cases below need.
class ConteoSucursalesTest : public ConteoEstatusTest {
protected:
    ConteoSucursalesTest() : ConteoEstatusTest(Materiales) {}
};

// Counts without branch (0 or null) are listed with an empty branch; a branch the ERP does not
// have keeps its count out of the list.
TEST_F(ConteoSucursalesTest, SinSucursalSeListaYSucursalDesconocidaNo) {
    struct Caso {
        const char* nombre;
        std::optional<qint64> sucursal;
        bool listado;
        int sucursalId;
        QString nombreSucursal;
    };
    // Null and 0 both come out as branch 0 with an empty name. The last row's id and name are
    // never compared, because the loop moves on once the count is known to be absent.
    const QList<Caso> casos = {
        {"main branch", 151, true, 151, "Matriz"},
        {"second branch", 152, true, 152, "Sucursal Centro"},
        {"branch 0", 0, true, 0, ""},
        {"no branch", std::nullopt, true, 0, ""},
        {"unknown branch", 999, false, 0, ""},
    };
    QList<qint64> listados;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const qint64 id = conteo(QStringLiteral("P"), std::nullopt, c.sucursal);
        const std::optional<FilaConteo> f = ana->Fila(id);
        // Besides checking the list, this guarantees that the row exists for the cases that go on
        // to read it.
        ASSERT_EQ(f.has_value(), c.listado);
        // Opening follows the same rule as listing: a count kept out of the list cannot be loaded
        // by its id either.
        EXPECT_EQ(ana->Carga(id, false).has_value(), c.listado);
        if (!c.listado) continue;
        listados << id;
        EXPECT_EQ(f->sucursalId, c.sucursalId);
        EXPECT_EQ(f->sucursal, c.nombreSucursal);
        EXPECT_EQ(f->almacen, QString::fromUtf8("Almacén Matriz"));
    }
    EXPECT_EQ(ids(ana->Lista()), listados);
}

TEST_F(ConteoEstatusTest, CompaniaSinSucursalesListaSusConteos) {
    // the editor of a company without branches saves branch 0
    const ResultadoConteo r = ana->GuardarInventario(conteoDe(*ana.s, 161, {{QStringLiteral("TOR0001"), 1}}));
    ASSERT_TRUE(r) << r.texto.toStdString();
    const QList<FilaConteo> filas = ana->Lista();
    ASSERT_EQ(filas.size(), 1);
    EXPECT_EQ(filas[0].id, r.id);
    EXPECT_EQ(filas[0].sucursal, QString());
    // The short folio drops the zeros after the prefix, so INV000001 is shown as INV1. The full
    // form is kept beside it.
    EXPECT_EQ(filas[0].folio, QStringLiteral("INV1"));
    EXPECT_EQ(filas[0].folioCompleto, QStringLiteral("INV000001"));
    EXPECT_EQ(filas[0].estatus, QStringLiteral("Pendiente"));
    EXPECT_EQ(filas[0].usuario, QStringLiteral("ANA"));
    // A fixed time, exact to the second, so it cannot come from the machine's clock.
    EXPECT_EQ(filas[0].fecha, QDateTime(QDate(2025, 6, 15), QTime(9, 30, 12)));
    EXPECT_TRUE(filas[0].escritorio);
}

TEST_F(ConteoEstatusTest, FiltrosDePeriodoYAlmacen) {
    // The dates sit on the edges of May and two warehouses are used, so each filter below leaves
    // out a different count.
    const qint64 mayo1 = conteo(QStringLiteral("P"), std::nullopt, 0, 161, QDate(2025, 5, 1));
    const qint64 mayo31 = conteo(QStringLiteral("P"), std::nullopt, 0, 162, QDate(2025, 5, 31));
    const qint64 junio1 = conteo(QStringLiteral("P"), std::nullopt, 0, 161, QDate(2025, 6, 1));
    FiltroConteos f;
    f.periodo = std::make_pair(QDate(2025, 5, 1), QDate(2025, 5, 31)); // both ends included
    // The extra parentheses are needed: the preprocessor does not group by braces and would take
    // the comma between the ids as another macro argument.
    EXPECT_EQ(ids(ana->Lista(f)), (QList<qint64>{mayo1, mayo31}));
    // Both conditions must hold together: the period admits the first two counts, and the
    // warehouse then drops the one of 31 May.
    f.almacenId = 161;
    EXPECT_EQ(ids(ana->Lista(f)), QList<qint64>{mayo1});
    f.periodo.reset();
    EXPECT_EQ(ids(ana->Lista(f)), (QList<qint64>{mayo1, junio1}));

    // The current day is passed in, so the limits do not depend on when the test runs.
    const QDate hoy(2025, 6, 30);
    PeriodoConteos p;
    EXPECT_FALSE(LimitesPeriodo(p, hoy));
    p.codigo = 1;
    // The current month counts as one of the two, so from 30 June the period starts on 1 May and
    // not on 30 April.
    p.meses = 2;
    EXPECT_EQ(LimitesPeriodo(p, hoy), std::make_pair(QDate(2025, 5, 1), hoy));
    p.codigo = 3;
    // Seven days are taken off the date, 30 - 7 = 23, and both ends belong to the period, which
    // makes it eight dates long.
    p.dias = 7;
    EXPECT_EQ(LimitesPeriodo(p, hoy), std::make_pair(QDate(2025, 6, 23), hoy));
    p.codigo = 4;
    // The captured dates are used as they are, even though the second one lies after the current
    // day.
    p.captura1 = QDate(2025, 1, 1);
    p.captura2 = QDate(2025, 12, 31);
    EXPECT_EQ(LimitesPeriodo(p, hoy), std::make_pair(p.captura1, p.captura2));
    // The months, days and captured dates set above are still there and must have no effect with
    // this code.
    p.codigo = 5;
    EXPECT_EQ(LimitesPeriodo(p, hoy), std::make_pair(hoy, hoy));
}

// Two users with the same count open: what the first one did decides what the second may do.
TEST_F(ConteoEstatusTest, LaSegundaSesionVeLoQueHizoLaPrimera) {
    Sesion juan(base.ruta(), QStringLiteral("JUAN"));
    {
        SCOPED_TRACE("cancelled, then deleted or rewritten");
        const qint64 id = conteo(QStringLiteral("P"));
        const std::optional<Conteo> visto = juan->Carga(id, false); // opened before the cancel
        ASSERT_TRUE(visto);
        ASSERT_TRUE(ana->Cancela(id));
        // Taken after the cancel, which itself writes to the row, so that it holds only what the
        // second session must not change.
        const QStringList cancelado = foto(id);
        const ResultadoConteo el = juan->Elimina(id);
        EXPECT_FALSE(el.ok);
        EXPECT_EQ(el.texto, QString::fromUtf8("El documento está cancelado, No se puede eliminar."));
        const ResultadoConteo re = juan->ActualizarInventario(*visto);
        EXPECT_FALSE(re.ok);
        EXPECT_EQ(re.texto, QStringLiteral("No es posible guardar un inventario cancelado"));
        EXPECT_EQ(foto(id), cancelado);
    }
    {
        SCOPED_TRACE("deleted, then cancelled or rewritten");
        const qint64 id = conteo(QStringLiteral("P"));
        const std::optional<Conteo> visto = juan->Carga(id, false);
        ASSERT_TRUE(visto);
        ASSERT_TRUE(ana->Elimina(id));
        // A missing row is reported as deleted meanwhile, by cancel and rewrite alike, and not as
        // a success that changed nothing.
        const ResultadoConteo ca = juan->Cancela(id);
        EXPECT_FALSE(ca.ok);
        EXPECT_EQ(ca.texto, ServicioConteos::TextoEliminadoMientras);
        const ResultadoConteo re = juan->ActualizarInventario(*visto);
        EXPECT_FALSE(re.ok);
        EXPECT_EQ(re.texto, ServicioConteos::TextoEliminadoMientras);
        EXPECT_TRUE(foto(id).isEmpty()); // no line came back without its header
    }
    {
        SCOPED_TRACE("sent meanwhile, then rewritten");
        const qint64 id = conteo(QStringLiteral("P"));
        const std::optional<Conteo> visto = juan->Carga(id, false);
        ASSERT_TRUE(visto);
        // The send is imitated with plain SQL: a document is made and the header linked to it. The
        // loaded copy still dates from when the count was pending, so the refusal must come from
        // the database.
        const qint64 docto = sql.documento(161, QStringLiteral("N"), QStringLiteral("N"));
        sql.exec(QStringLiteral("update kvo_inventario_fisico set estatus = 'E', docto_invfis_id = :d where kvo_in_id = :i"),
                 {{"d", docto}, {"i", id}});
        const QStringList enviado = foto(id);
        const ResultadoConteo re = juan->ActualizarInventario(*visto);
        EXPECT_FALSE(re.ok);
        EXPECT_EQ(re.texto, ServicioConteos::TextoEnviadoMientras);
        EXPECT_EQ(foto(id), enviado);
    }
}

// While another user's action holds the count, every action here fails with its database message
// and leaves the count alone.
TEST_F(ConteoEstatusTest, ConteoTomadoPorOtraSesionNoSeToca) {
    const qint64 id = conteo(QStringLiteral("P"));
    const QStringList antes = foto(id);
    const std::optional<Conteo> visto = ana->Carga(id, false);
    ASSERT_TRUE(visto);

    // Firebird keeps an updated row locked for other writers until this transaction ends, while
    // other transactions go on reading the last committed version. That is why the snapshot can be
    // taken and must still equal the first one.
    fb::Transaction otra(sql.db);
    fb::Statement q(sql.db, &otra);
    q.setSql(QStringLiteral("update kvo_inventario_fisico set estatus = 'C', u_cancela = 'JUAN' where kvo_in_id = :i"));
    q.setParam(QStringLiteral("i"), id);
    q.exec();

    const ResultadoConteo el = ana->Elimina(id);
    EXPECT_FALSE(el.ok);
    EXPECT_EQ(el.titulo, QStringLiteral("Error de datos"));
    EXPECT_EQ(el.texto, Bloqueo);
    const ResultadoConteo re = ana->ActualizarInventario(*visto);
    EXPECT_FALSE(re.ok);
    EXPECT_EQ(re.texto, Bloqueo);
    const ResultadoConteo ca = ana->Cancela(id);
    EXPECT_FALSE(ca.ok);
    // Cancel reports under another title and with a sentence of its own in front. The size check
    // below makes sure that something follows that sentence, without fixing its wording.
    EXPECT_EQ(ca.titulo, QStringLiteral("Aviso del sistema"));
    EXPECT_TRUE(ca.texto.startsWith(QStringLiteral("No se pudo cancelar el inventario correctamente ")))
        << ca.texto.toStdString();
    EXPECT_GT(ca.texto.size(), QStringLiteral("No se pudo cancelar el inventario correctamente ").size());
    EXPECT_EQ(foto(id), antes);

    otra.commit(); // the other user's cancel lands
    // With the lock gone the same call gets past the database error and is refused for the new
    // status. The header and both lines are still there.
    const ResultadoConteo despues = ana->Elimina(id);
    EXPECT_FALSE(despues.ok);
    EXPECT_EQ(despues.texto, QString::fromUtf8("El documento está cancelado, No se puede eliminar."));
    EXPECT_EQ(foto(id).size(), 3);
}

// Two sessions at the same time, one cancelling and the other deleting or rewriting: the
// outcome is always one of the orders in which they could have run one after the other.
TEST_F(ConteoEstatusTest, DosSesionesALaVezGanaUna) {
    // Each thread works through a session of its own. The main thread uses them only before the
    // start and after both joins.
    Sesion juan(base.ruta(), QStringLiteral("JUAN"));
    constexpr int Rondas = 15;
    // A round in which both actions succeed is counted for the cancel, so the two figures add up
    // to the 30 races of a complete run.
    int ganaCancela = 0, ganaOtro = 0;
    for (int i = 0; i < Rondas; ++i) {
        for (const bool elimina : {true, false}) {
            SCOPED_TRACE(QStringLiteral("round %1 %2").arg(i).arg(elimina ? "delete" : "rewrite").toStdString());
            const qint64 id = conteo(QStringLiteral("P"));
            // Loaded before the threads start, so the rewrite works from a copy that the cancel
            // may already have outdated.
            std::optional<Conteo> visto = juan->Carga(id, false);
            ASSERT_TRUE(visto);
            visto->lineas.removeLast();
            // Each thread writes only its own result, and both are read after the joins, so no
            // lock is needed.
            ResultadoConteo cancelado, otro;
            std::thread a([&] { cancelado = ana->Cancela(id); });
            std::thread b([&] { otro = elimina ? juan->Elimina(id) : juan->ActualizarInventario(*visto); });
            a.join();
            b.join();
            const QStringList estado = foto(id);
            // Gives -1 for a deleted count, but the value is used only where the header is known
            // to remain.
            const qint64 lineas = estado.size() - 1;
            if (elimina) {
                // exactly one wins
                EXPECT_NE(cancelado.ok, otro.ok) << cancelado.texto.toStdString() << " / " << otro.texto.toStdString();
                // A winning cancel leaves both lines in place; a winning delete leaves nothing at
                // all.
                if (cancelado.ok) {
                    EXPECT_EQ(lineas, 2);
                    EXPECT_EQ(ana->Fila(id)->letra, QStringLiteral("C"));
                } else {
                    EXPECT_TRUE(estado.isEmpty());
                }
            } else {
                // a cancel after a finished rewrite is legal; a rewrite after a cancel is not
                EXPECT_TRUE(cancelado.ok || otro.ok);
                ASSERT_FALSE(estado.isEmpty());
                // The letter depends only on the cancel and the line count only on the rewrite. If
                // both succeed, the rewrite came first and the count ends as C with one line.
                EXPECT_EQ(ana->Fila(id)->letra, cancelado.ok ? QStringLiteral("C") : QStringLiteral("P"));
                EXPECT_EQ(lineas, otro.ok ? 1 : 2);
            }
            (cancelado.ok ? ganaCancela : ganaOtro)++;
        }
    }
    // how the rounds fell, for the test log
    RecordProperty("cancel_won", ganaCancela);
    RecordProperty("other_won", ganaOtro);
}

} // namespace
