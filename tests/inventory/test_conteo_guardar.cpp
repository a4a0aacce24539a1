// First save of a count with its folio, the rewrite of a pending count, and the quantities a save
// refuses.

#include "conteo_prueba.h"

#include "comun/mensajes.h"
#include "inventory/inv_envio.h"

#include <gtest/gtest.h>

#include <QThread>
#include <functional>
#include <cmath>
#include <limits>
#include <thread>

using namespace conteo_prueba;

namespace {

// This text and the next two are the only reasons a save may give for losing a race, and they are
// compared in full.
const QString Duplicado = QStringLiteral("Ya existe un documento con el mismo folio.");
const QString Conflicto = QStringLiteral("Conflicto de datos, vuelva a guardar en un momento");
const QString Bloqueo = QStringLiteral("Bloqueo de datos, vuelva a guardar en un momento");

class ConteoGuardarTest : public ::testing::Test {
protected:
    // Runs after the members are built, as it writes through the session's settings. Each test
    // therefore starts with INV000017 as the next folio.
    void SetUp() override { ajustes::Guarda(*ana.reg, ajustes::FolioInventario, QStringLiteral("INV000017")); }

    // A table name cannot be passed as a query parameter, so it is joined into the text. The
    // callers pass fixed names only.
    int cuenta(const QString& tabla) { return int(sql.entero(QStringLiteral("select count(*) from ") + tabla)); }

    // Has to stay the first member: the initialisers of the other two ask it for the path, and
    // members are built in the order of their declaration.
    Base base;
    Sql sql{base.ruta()};
    Sesion ana{base.ruta(), QStringLiteral("ANA")};
};

TEST_F(ConteoGuardarTest, NuevoConTresLineasGuardaEncabezadoLineasYFolioEnUnaTransaccion) {
    // an article scanned by its bar code
    const QStringList par = sql.valor(QStringLiteral(
        "select first 1 p.clave_articulo, c.clave_articulo from claves_articulos c join claves_articulos p "
        "on p.articulo_id = c.articulo_id and p.rol_clave_art_id = 401 where c.rol_clave_art_id = 402 "
        "and p.clave_articulo starting with 'TOR' and p.clave_articulo <> 'TOR0001' order by p.clave_articulo"))
                                .split(QLatin1Char('|'));
    // One piece for each selected column. The test must stop if the query found no such article,
    // because the second piece is read next.
    ASSERT_EQ(par.size(), 2);
    const QString principal = par[0], barras = par[1];
    // The same article is captured twice on purpose. The two captures must stay two lines of 1 and
    // not be added up to one line of 2.
    Conteo c = conteoDe(*ana.s, 161, {{QStringLiteral("TOR0001"), 1}, {QStringLiteral("TOR0001"), 1}, {barras, 2.5}});
    // Differs from the creation day, 15 June, so that a mix-up between the two header dates would
    // show.
    c.fecha = QDate(2025, 6, 20);
    // Placed between two real lines, to show that skipping it neither ends the list nor changes
    // the order of what follows.
    c.lineas.insert(1, LineaConteo{}); // an empty grid row is not stored

    const ResultadoConteo r = ana->GuardarInventario(c);
    ASSERT_TRUE(r) << r.texto.toStdString();
    EXPECT_EQ(r.folio, QStringLiteral("INV000017"));
    EXPECT_FALSE(ana.c.fbUpdateTrans.active());

    // The send date is filled in from the first save, so it does not tell whether a count was
    // sent. The status P and the empty document number do.
    EXPECT_EQ(sql.filas(QStringLiteral(
                  "select kvo_in_id, folio, estatus, almacen_id, descripcion, fecha, "
                  "cast(fecha_creacion as varchar(24)), vacio, u_captura, escritorio, sucursal, docto_invfis_id, "
                  "iif(fecha_envio is null, 'sin envio', 'con envio'), u_modificacion, u_cancela "
                  "from kvo_inventario_fisico")),
              QStringList{QStringLiteral("%1|INV000017|P|161|Pasillo 4|2025-06-20|2025-06-15 09:30:12.0000|N|ANA|S|0|"
                                         "<null>|con envio|<null>|<null>")
                              .arg(r.id)});
    // one line per capture, in table order, with the principal key of a scanned bar code
    const int tor1 = sql.articulo(QStringLiteral("TOR0001"));
    // Looked up by the principal key although the bar code was captured: both belong to one
    // article, and the stored line must carry its id.
    const int tor2 = sql.articulo(principal);
    // A line's date follows its own capture, so it reads 15 June while the header has 20 June. The
    // capture times, one second apart, show that each line kept its own.
    EXPECT_EQ(sql.filas(QStringLiteral("select kvo_in_id, articulo_id, almacen_id, articulo_clave, cantidad, "
                                       "cast(f_captura as varchar(24)), u_captura, fecha, folio "
                                       "from kvo_inventario_fisico_det order by kvo_ind_id")),
              (QStringList{
                  QStringLiteral("%1|%2|161|TOR0001|1.00000|2025-06-15 09:31:00.0000|ANA|2025-06-15|INV000017")
                      .arg(r.id)
                      .arg(tor1),
                  QStringLiteral("%1|%2|161|TOR0001|1.00000|2025-06-15 09:31:01.0000|ANA|2025-06-15|INV000017")
                      .arg(r.id)
                      .arg(tor1),
                  QStringLiteral("%1|%2|161|%3|2.50000|2025-06-15 09:31:02.0000|ANA|2025-06-15|INV000017")
                      .arg(r.id)
                      .arg(tor2)
                      .arg(principal)}));
    // The saved count used 17 and the setting already names 18, the folio that the next save has
    // to take.
    EXPECT_EQ(sql.folio(), QStringLiteral("INV000018"));

    // the next count takes the advanced folio
    const ResultadoConteo r2 = ana->GuardarInventario(conteoDe(*ana.s, 162, {{QStringLiteral("TOR0003"), 4}}));
    ASSERT_TRUE(r2) << r2.texto.toStdString();
    EXPECT_EQ(r2.folio, QStringLiteral("INV000018"));
    EXPECT_EQ(sql.folio(), QStringLiteral("INV000019"));
}

// The folio advances with the count or not at all: a failure after the header insert, while the
// lines go in, at the folio's own write or at the commit itself, leaves no count, no line and the
// setting as it was.
TEST_F(ConteoGuardarTest, FalloTrasElEncabezadoNoDejaConteoNiAvanzaElFolio) {
    struct Caso {
        const char* nombre;
        bool claveLarga;     // a line the table cannot hold
        bool folioBloqueado; // another user holds the setting's row
        bool commitFalla;    // a database trigger refuses the commit of a transaction that stored a count
        // Expected message. Empty means that the wording is left open and only the start of the
        // database's error text is compared.
        QString texto;
    };
    // The cases fail later and later in the save: while the lines are stored, when the setting is
    // written, and after everything has been written.
    const QList<Caso> casos = {
        {"a line fails", true, false, false, QString()},
        {"the folio write fails", false, true, false, Bloqueo},
        {"the commit fails", false, false, true, QString()},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Conteo c = conteoDe(*ana.s, 161, {{QStringLiteral("TOR0001"), 1}, {QStringLiteral("TOR0002"), 3}});
        // The second line is spoilt and not the first, so a good line comes before the failure and
        // has to be undone too.
        if (caso.claveLarga) c.lineas[1].clave = QString(21, QLatin1Char('X'));
        if (caso.commitFalla) {
            sql.ddl(QStringLiteral("create exception kvot_sin_confirmar 'no se confirma'"));
            // Marks the transaction that inserted a count. The mark lives in that transaction's
            // own context, so other transactions do not see it.
            sql.ddl(QStringLiteral("create trigger kvot_marca for kvo_inventario_fisico after insert as begin "
                                   "rdb$set_context('USER_TRANSACTION', 'CONTEO', '1'); end"));
            // Refuses the commit only where the mark is present. Other commits in the same
            // database, such as those of the statements that drop the triggers, still go through.
            sql.ddl(QStringLiteral("create trigger kvot_confirma on transaction commit as begin "
                                   "if (rdb$get_context('USER_TRANSACTION', 'CONTEO') = '1') then "
                                   "exception kvot_sin_confirmar; end"));
        }
        // an attachment made after the triggers, so that it runs them
        Sesion pedro(base.ruta(), QStringLiteral("PEDRO"));

        fb::Transaction otro(sql.db);
        if (caso.folioBloqueado) {
            fb::Statement q(sql.db, &otro);
            // Setting the value to itself changes nothing but locks the row, which is all that is
            // needed to block the folio's write.
            q.setSql(QStringLiteral("update kvo_registro set valor = valor where nombre = 'Folio Inventario'"));
            q.exec();
            // If no row matched, nothing would be locked and the save would go through, so the
            // case stops here.
            ASSERT_EQ(q.rowsAffected(), 1);
        }
        const ResultadoConteo r = pedro->GuardarInventario(c);
        // Ends the lock before the tables and the setting are read, and before the next case
        // saves.
        if (otro.active()) otro.rollback();

        EXPECT_FALSE(r.ok);
        // Tells a database failure apart from a refusal by the service's own checks.
        EXPECT_TRUE(r.errorDatos);
        EXPECT_EQ(r.titulo, QStringLiteral("Error de datos"));
        EXPECT_EQ(r.flags, mb::IconError);
        if (!caso.texto.isEmpty()) {
            EXPECT_EQ(r.texto, caso.texto);
        } else {
            // Firebird's error numbers share these leading digits, so the check accepts different
            // database errors without naming one.
            EXPECT_TRUE(r.texto.startsWith(QStringLiteral("Error 3355"))) << r.texto.toStdString();
        }
        EXPECT_FALSE(pedro.c.fbUpdateTrans.active());
        EXPECT_EQ(cuenta(QStringLiteral("kvo_inventario_fisico")), 0);
        EXPECT_EQ(cuenta(QStringLiteral("kvo_inventario_fisico_det")), 0);
        // The counts above show that the rows were undone, and this that the folio was undone with
        // them. An advanced folio without its count would leave a gap.
        EXPECT_EQ(sql.folio(), QStringLiteral("INV000017"));
        // The triggers are taken away again so that they cannot refuse the commit of a later save.
        if (caso.commitFalla) {
            sql.ddl(QStringLiteral("drop trigger kvot_confirma"));
            sql.ddl(QStringLiteral("drop trigger kvot_marca"));
        }
    }
    // nothing was left behind: the same folio saves now
    const ResultadoConteo r = ana->GuardarInventario(conteoDe(*ana.s, 161, {{QStringLiteral("TOR0001"), 1}}));
    // Three failed saves have not used up the folio: this one still gets 17 and moves the setting
    // to 18.
    ASSERT_TRUE(r) << r.texto.toStdString();
    EXPECT_EQ(r.folio, QStringLiteral("INV000017"));
    EXPECT_EQ(sql.folio(), QStringLiteral("INV000018"));
}

TEST_F(ConteoGuardarTest, FolioYaUsadoDaSuTextoYNoMueveElAjuste) {
    // a handheld upload stored a count under the folio the setting holds
    sql.exec(QStringLiteral("insert into kvo_inventario_fisico (kvo_in_id, folio, estatus, almacen_id, fecha) "
                            "values (-1, 'INV000017', 'P', 161, current_date)"));
    // The row stored above has the folio that the setting is about to hand out, so the insert of
    // the new header collides with it.
    const ResultadoConteo r = ana->GuardarInventario(conteoDe(*ana.s, 161, {{QStringLiteral("TOR0001"), 1}}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texto, Duplicado);
    EXPECT_EQ(r.titulo, QStringLiteral("Error de datos"));
    EXPECT_EQ(r.flags, mb::IconError);
    // The user reads a plain text, while the result still carries the database's own error number.
    EXPECT_EQ(r.codigo, 335544665);
    EXPECT_EQ(sql.folio(), QStringLiteral("INV000017"));
    // The one count left is the row inserted by hand; nothing of the refused save stays.
    EXPECT_EQ(cuenta(QStringLiteral("kvo_inventario_fisico")), 1);
    EXPECT_EQ(cuenta(QStringLiteral("kvo_inventario_fisico_det")), 0);
}

// Two users saving at the same moment: every count stored has its own folio, the folios run on
// without a gap and the setting names the next one; a save that loses says why.
TEST_F(ConteoGuardarTest, DosUsuariosGuardandoALaVezNoRepitenNiSaltanFolios) {
    // A second session, so that the two threads do not share one.
    Sesion juan(base.ruta(), QStringLiteral("JUAN"));
    constexpr int Rondas = 12;
    // One list for each thread, read only after both have finished, so no lock is needed.
    QList<ResultadoConteo> resultados[2];
    // A failed save is recorded and not tried again. Up to 24 counts are stored, fewer when saves
    // collide.
    auto guarda = [&](Sesion& s, QList<ResultadoConteo>& res) {
        for (int i = 0; i < Rondas; ++i)
            res << s->GuardarInventario(
                conteoDe(*s.s, 161, {{QStringLiteral("TOR0001"), 1}, {QStringLiteral("TOR0002"), 2}}));
    };
    std::thread a([&] { guarda(ana, resultados[0]); });
    std::thread b([&] { guarda(juan, resultados[1]); });
    a.join();
    b.join();

    QStringList guardados;
    int perdidos = 0;
    for (const auto& lista : resultados)
        for (const ResultadoConteo& r : lista) {
            if (r.ok) {
                guardados << r.folio;
            } else {
                ++perdidos;
                // The timing decides how a save loses, so any of the three texts will do, but a
                // raw database message will not.
                EXPECT_TRUE(r.texto == Duplicado || r.texto == Conflicto || r.texto == Bloqueo) << r.texto.toStdString();
            }
        }
    // If no save succeeded, the comparisons below would match empty lists and an unmoved setting,
    // and the test would pass without having shown anything.
    ASSERT_FALSE(guardados.isEmpty());
    // Only recorded, since the number of lost saves changes from run to run.
    RecordProperty("lost_saves", perdidos);
    // The order in which the threads saved is unknown. Sorting as text is enough because the
    // numbers are padded with zeros to the same width.
    guardados.sort();
    QStringList esperados;
    // Steps through the folios expected and ends one past the last. With 20 saves the list runs
    // from 17 to 36 and the setting must hold 37, so a lost save may not use up a number.
    QString f = QStringLiteral("INV000017");
    for (int i = 0; i < guardados.size(); ++i, f = IncrementaFolio(f, 9))
        esperados << f;
    EXPECT_EQ(guardados, esperados);
    EXPECT_EQ(sql.folio(), f);
    EXPECT_EQ(sql.filas(QStringLiteral("select folio from kvo_inventario_fisico order by folio")), esperados);
    EXPECT_EQ(cuenta(QStringLiteral("kvo_inventario_fisico_det")), 2 * guardados.size());
    // Counts the lines whose folio equals that of their own header. Matching the total shows that
    // no line took the folio of the other user's save.
    EXPECT_EQ(sql.entero(QStringLiteral("select count(*) from kvo_inventario_fisico_det d join kvo_inventario_fisico "
                                        "i on i.kvo_in_id = d.kvo_in_id where d.folio = i.folio")),
              2 * guardados.size());
}

TEST_F(ConteoGuardarTest, ReescrituraReemplazaLineasYConservaElEstatus) {
    Conteo c = conteoDe(*ana.s, 161,
                        {{QStringLiteral("TOR0001"), 1}, {QStringLiteral("TOR0002"), 1}, {QStringLiteral("TOR0003"), 5}});
    c.fecha = QDate(2025, 6, 20); // the creation date is 15 June
    const ResultadoConteo nuevo = ana->GuardarInventario(c);
    ASSERT_TRUE(nuevo) << nuevo.texto.toStdString();
    // Kept to show later that the rewrite stored new rows instead of changing the old ones.
    const QStringList lineasViejas = sql.filas(QStringLiteral("select kvo_ind_id from kvo_inventario_fisico_det"));

    // another user opens it: the date field shows the creation date
    Sesion juan(base.ruta(), QStringLiteral("JUAN"));
    std::optional<Conteo> abierto = juan->Carga(nuevo.id, false);
    ASSERT_TRUE(abierto);
    EXPECT_EQ(abierto->fecha, QDate(2025, 6, 15));
    EXPECT_EQ(abierto->folio, QStringLiteral("INV000017"));
    ASSERT_EQ(abierto->lineas.size(), 3);
    // Once the second line is gone, index 1 is the former third: TOR0003, whose quantity goes from
    // 5 to 7.
    abierto->lineas.removeAt(1);
    abierto->lineas[1].cantidad = 7;
    // Checked against warehouse 162, the one the count is moved to below, and not against the one
    // it was saved with.
    const ValidacionArticulo v = juan->ValidaArticulo(sql.articulo(QStringLiteral("CER0001")), 162, true, false);
    ASSERT_EQ(v.resultado, ValidacionArticulo::Acepta);
    // The new line has quantity 0 and its own capture day, 16 June, so the stored lines must show
    // two different dates.
    abierto->lineas << ServicioConteos::NuevaLinea(v.articulo, 0, QDateTime(QDate(2025, 6, 16), QTime(8, 0, 1)));
    abierto->descripcion = QStringLiteral("Pasillo 4, segunda vuelta");
    abierto->almacenId = 162;

    const ResultadoConteo r = juan->ActualizarInventario(*abierto);
    ASSERT_TRUE(r) << r.texto.toStdString();
    EXPECT_EQ(r.id, nuevo.id);
    EXPECT_FALSE(juan.c.fbUpdateTrans.active());
    // The folio, the status and the user who captured the count survive, and the second user
    // appears as the one who modified it. The date is now 15 June: the rewrite stores the date
    // shown on opening, not the 20 June of the first save.
    EXPECT_EQ(sql.filas(QStringLiteral("select folio, estatus, almacen_id, descripcion, fecha, u_captura, u_modificacion, "
                                       "iif(f_modificacion is null, 'no', 'si'), escritorio from kvo_inventario_fisico")),
              QStringList{QStringLiteral("INV000017|P|162|Pasillo 4, segunda vuelta|2025-06-15|ANA|JUAN|si|S")});
    // The moved warehouse reaches the kept lines too. They are also stored under the user who
    // rewrote them, while their capture dates stay as they were.
    EXPECT_EQ(sql.filas(QStringLiteral("select articulo_clave, cantidad, almacen_id, u_captura, folio, fecha "
                                       "from kvo_inventario_fisico_det order by kvo_ind_id")),
              (QStringList{QStringLiteral("TOR0001|1.00000|162|JUAN|INV000017|2025-06-15"),
                           QStringLiteral("TOR0003|7.00000|162|JUAN|INV000017|2025-06-15"),
                           QStringLiteral("CER0001|0.00000|162|JUAN|INV000017|2025-06-16")}));
    for (const QString& vieja : lineasViejas)
        EXPECT_EQ(sql.entero(QStringLiteral("select count(*) from kvo_inventario_fisico_det where kvo_ind_id = :i"),
                             {{"i", vieja.toLongLong()}}),
                  0);
    EXPECT_EQ(juan->Fila(nuevo.id)->letra, QStringLiteral("P"));
    EXPECT_EQ(sql.folio(), QStringLiteral("INV000018")); // a rewrite takes no folio
}

// A quantity below 0 or not a number never reaches the tables, in a first save or a rewrite; 0 does.
TEST_F(ConteoGuardarTest, CantidadNegativaONoNumericaSeRechazaYCeroSeGuarda) {
    // Spaces around the number are ignored. A negative number is read as it stands, because
    // refusing it is left to the save, and text that is no number, the empty one included, gives
    // NaN.
    EXPECT_EQ(ServicioConteos::LeeCantidad(QStringLiteral(" 2.5 ")), 2.5);
    EXPECT_EQ(ServicioConteos::LeeCantidad(QStringLiteral("-1")), -1);
    EXPECT_TRUE(std::isnan(ServicioConteos::LeeCantidad(QStringLiteral("dos"))));
    EXPECT_TRUE(std::isnan(ServicioConteos::LeeCantidad(QString())));

    const ResultadoConteo guardado = ana->GuardarInventario(conteoDe(*ana.s, 161, {{QStringLiteral("TOR0001"), 1}}));
    ASSERT_TRUE(guardado);
    const QStringList antes = sql.filas(QStringLiteral("select * from kvo_inventario_fisico_det"));

    // The value just below zero must not be rounded to an accepted 0. NaN needs its own case
    // because any comparison with it is false, so a check for less than 0 alone would let it pass.
    for (const double mala : {-1.0, -0.001, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(mala);
        Conteo c = conteoDe(*ana.s, 161, {{QStringLiteral("TOR0002"), 0}, {QStringLiteral("TOR0003"), mala}});
        c.lineas.prepend(LineaConteo{}); // the refused line is named by its place in what was given
        const ResultadoConteo nuevo = ana->GuardarInventario(c);
        EXPECT_FALSE(nuevo.ok);
        // The position counts from 0 and includes empty rows: 0 is the empty row, 1 is TOR0002
        // with its valid 0, and 2 is TOR0003.
        EXPECT_EQ(nuevo.linea, 2);
        EXPECT_EQ(nuevo.titulo, QStringLiteral("Aviso del sistema"));
        EXPECT_TRUE(nuevo.texto.startsWith(QString::fromUtf8("La cantidad especificada no es válida\r")))
            << nuevo.texto.toStdString();
        EXPECT_TRUE(nuevo.texto.contains(QStringLiteral("TOR0003")));

        // The same lines now go through the rewrite of the stored count, which has to refuse them
        // before it removes the old ones.
        c.id = guardado.id;
        const ResultadoConteo reescrito = ana->ActualizarInventario(c);
        EXPECT_FALSE(reescrito.ok);
        EXPECT_EQ(reescrito.linea, 2);
    }
    EXPECT_EQ(cuenta(QStringLiteral("kvo_inventario_fisico")), 1);
    EXPECT_EQ(sql.filas(QStringLiteral("select * from kvo_inventario_fisico_det")), antes);
    // Only the first, valid save moved the folio; the refused ones took none.
    EXPECT_EQ(sql.folio(), QStringLiteral("INV000018"));

    const ResultadoConteo cero = ana->GuardarInventario(conteoDe(*ana.s, 161, {{QStringLiteral("TOR0002"), 0}}));
    ASSERT_TRUE(cero) << cero.texto.toStdString();
    EXPECT_EQ(sql.valor(QStringLiteral("select cantidad from kvo_inventario_fisico_det where kvo_in_id = :i"),
                        {{"i", cero.id}}),
              QStringLiteral("0.00000"));

    // only empty rows: nothing to store
    Conteo vacio;
    // The warehouse is given so that a missing one cannot be the reason for the refusal.
    vacio.almacenId = 161;
    vacio.lineas << LineaConteo{};
    const ResultadoConteo sinArticulos = ana->GuardarInventario(vacio);
    EXPECT_FALSE(sinArticulos.ok);
    EXPECT_EQ(sinArticulos.titulo, QStringLiteral("Error"));
    EXPECT_EQ(sinArticulos.texto, QString::fromUtf8("Error: El inventario no tiene artículos"));
}

// A count without its warehouse would be stored (or sent) under warehouse 0 and disappear from
// the list: every save and send refuses it before writing anything.
TEST_F(ConteoGuardarTest, SinAlmacenNingunGuardadoNiEnvioEscribe) {
    // A properly stored count is needed first, since the rewrite, the send of an edited count and
    // the combined send refer to it by id.
    const ResultadoConteo guardado = ana->GuardarInventario(conteoDe(*ana.s, 161, {{QStringLiteral("TOR0001"), 1}}));
    ASSERT_TRUE(guardado) << guardado.texto.toStdString();
    // Works on the connection and settings of the same session, so its sends see the count just
    // saved.
    EnvioConteos envio(ana.c, *ana.reg, *ana.s, QStringLiteral("ANA"));
    // Covers what the five actions could touch: headers, lines, the folio setting and the number
    // of ERP documents.
    auto estado = [&] {
        return sql.filas(QStringLiteral("select kvo_in_id, almacen_id, estatus from kvo_inventario_fisico")) +
               sql.filas(QStringLiteral("select kvo_ind_id, almacen_id from kvo_inventario_fisico_det")) +
               QStringList{sql.folio(), sql.valor(QStringLiteral("select count(*) from doctos_invfis"))};
    };
    const QStringList antes = estado();

    Conteo sinAlmacen = conteoDe(*ana.s, 161, {{QStringLiteral("TOR0002"), 2}});
    sinAlmacen.almacenId = 0;
    // Copied after the warehouse was cleared, then tied to the stored count, so that the warehouse
    // is the only thing wrong with it.
    Conteo pendiente = sinAlmacen;
    pendiente.id = guardado.id;
    pendiente.folio = guardado.folio;
    // Its warehouse is never set here, although the stored count it names does have one. The send
    // must refuse and not borrow that value.
    ConteoCombinado combinado;
    combinado.ids = {guardado.id};
    combinado.idElegido = guardado.id;
    combinado.lineas = sinAlmacen.lineas;
    // The sends are converted to the common result type so that one function signature fits the
    // five actions.
    const struct {
        const char* nombre;
        std::function<ResultadoConteo()> accion;
    } casos[] = {
        {"first save", [&] { return ana->GuardarInventario(sinAlmacen); }},
        {"rewrite", [&] { return ana->ActualizarInventario(pendiente); }},
        {"send of an edited count", [&] { return ResultadoConteo(envio.Enviar(pendiente, true)); }},
        {"send of a new count", [&] { return ResultadoConteo(envio.Enviar(sinAlmacen, true)); }},
        {"combined send", [&] { return ResultadoConteo(envio.InsertarInventarioCombinado(combinado)); }},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        const ResultadoConteo r = k.accion();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto, QString::fromUtf8("Debe seleccionar un almacén"));
        EXPECT_EQ(r.titulo, QStringLiteral("Aviso del sistema"));
        // Compared after every action with the one state taken at the start, so the cases can
        // share a database without disturbing each other.
        EXPECT_EQ(estado(), antes);
    }
}

// An ordinary user, holding only the ERP's role, saves, lists, rewrites and cancels.
TEST_F(ConteoGuardarTest, UsuarioOrdinarioConElRolGuardaYCancela) {
    const testenv::Usuario& u = plantillas().usuario;
    // Opened with a prepared user instead of a bare name, so the statements run with that user's
    // own rights.
    Sesion ordinario(base.ruta(), u);
    const ResultadoConteo r = ordinario->GuardarInventario(
        conteoDe(*ordinario.s, 161, {{QStringLiteral("TOR0001"), 1}, {QStringLiteral("TOR0002"), 1}}));
    ASSERT_TRUE(r) << r.texto.toStdString();
    // The count must be stored under the name of the connected user. Reading the table without a
    // condition is enough, as it holds a single count.
    EXPECT_EQ(sql.valor(QStringLiteral("select u_captura from kvo_inventario_fisico")), u.nombre);
    std::optional<Conteo> c = ordinario->Carga(r.id, true);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->lineas.size(), 2);
    // The lines go back unchanged: what matters is that this user may replace them at all.
    const ResultadoConteo re = ordinario->ActualizarInventario(*c);
    ASSERT_TRUE(re) << re.texto.toStdString();
    const ResultadoConteo ca = ordinario->Cancela(r.id);
    ASSERT_TRUE(ca) << ca.texto.toStdString();
    // Read through the same user's session, which shows that the list, too, is open to the role.
    EXPECT_EQ(ordinario->Fila(r.id)->estatus, QStringLiteral("Cancelado"));
}

} // namespace
