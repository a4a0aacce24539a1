// Sending a count to the ERP: the recalculated quantities around the bounds of the movement
// window, the document folio, the refusals, failures that leave nothing, sends racing each other
// and a cancel, the store-first step, the preview and the rewrite of a sent count's document.

#include "conteo_prueba.h"

#include "comun/mensajes.h"
#include "inventory/inv_envio.h"

#include <gtest/gtest.h>

#include <QSet>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace conteo_prueba;

namespace {

// The tests do not fix which of the two texts a lock conflict brings, so each check on a losing
// send accepts either one.
const QString Bloqueo = QStringLiteral("Bloqueo de datos, vuelva a guardar en un momento");
const QString Conflicto = QStringLiteral("Conflicto de datos, vuelva a guardar en un momento");

// Every time lies on 2031-03-10, the date that nuevo gives its counts, so a movement falls inside
// or outside a window by its time of day alone.
QDateTime en(int h, int m, int s = 0) {
    return QDateTime(QDate(2031, 3, 10), QTime(h, m, s));
}

// The capture time matters as much as the quantity: the first capture of an article opens the
// window in which its movements are added to or taken from the counted figure.
struct Captura {
    QString clave;
    double cantidad;
    QDateTime cuando;
};

// A new count of `almacen` as the editor holds it, its lines captured at the given times.
Conteo nuevo(ServicioConteos& s, int almacen, const QList<Captura>& capturas, int sucursal = 0) {
    Conteo c;
    c.almacenId = almacen;
    c.sucursalId = sucursal;
    c.fecha = QDate(2031, 3, 10);
    // 9:00 is earlier than the captures used in the tests. A movement at 9:59:59 is therefore
    // after the creation and still ignored for an article captured at 10:00, which shows that the
    // window does not open at the creation time.
    c.fechaCreacion = en(9, 0);
    c.descripcion = QStringLiteral("Pasillo 7");
    for (const Captura& k : capturas) {
        const ClaveCapturada a = s.BuscaClave(k.clave);
        // A function that returns a value cannot use the fatal ASSERT macros, so bad test data
        // ends the test through an exception, which GoogleTest reports as a failure.
        if (a.articuloId == 0) throw std::runtime_error("unknown key " + k.clave.toStdString());
        const ValidacionArticulo v = s.ValidaArticulo(a.articuloId, almacen, true, false);
        if (v.resultado != ValidacionArticulo::Acepta) throw std::runtime_error(v.texto.toStdString());
        c.lineas << ServicioConteos::NuevaLinea(v.articulo, k.cantidad, k.cuando);
    }
    // The count leaves here unsaved. Its id stays 0 until a save succeeds, and later tests read
    // that id to tell whether a refused send had stored the count.
    return c;
}

// One user's program with the send beside the count service.
struct Puesto {
    // The send is built from the session's connection, registry and count service, so the session
    // has to stay declared ahead of it: members are constructed in order of declaration.
    Sesion s;
    EnvioConteos envio;
    // The send time, which is also the upper bound of the movement window. It is fixed so that a
    // movement can be placed exactly on the bound or one second past it.
    QDateTime momento = en(18, 0);

    // The name that opens the session is also handed to the send. It ends up in the document
    // header, as the rewrite test shows with ANA as creator and JUAN as last modifier.
    Puesto(const QString& ruta, const QString& firma) : s(ruta, firma), envio(s.c, *s.reg, *s.s, firma) { fija(); }
    Puesto(const QString& ruta, const testenv::Usuario& u) : s(ruta, u), envio(s.c, *s.reg, *s.s, u.nombre) { fija(); }
    // The arrow reaches the count service (load, save, cancel), while the send goes through the
    // envio member, so ana->Cancela and ana.envio.Enviar act over one and the same session.
    ServicioConteos* operator->() { return s.s.get(); }

    // A stored pending count, loaded as the list's row opens it.
    Conteo guardado(int almacen, const QList<Captura>& capturas, int sucursal = 0) {
        // The count is saved and then read back, so a test sends what the database holds, with its
        // id, and not the object built in memory.
        const ResultadoConteo r = s->GuardarInventario(nuevo(*s.s, almacen, capturas, sucursal));
        if (!r) throw std::runtime_error(r.texto.toStdString());
        return *s->Carga(r.id, false);
    }

private:
    void fija() {
        // The clock reads momento at each call, so a test may move the send time later on. The
        // lambda keeps the address of this object, which therefore must not be copied or moved.
        envio.reloj = [this] { return momento; };
    }
};

// Each test gets a database of its own with one user already connected. The EnvioFolio tests do
// without this fixture because they open a fresh database, often of another company, for each
// case.
class EnvioTest : public ::testing::Test {
protected:
    explicit EnvioTest(const QString& empresa = Ferre) : base(empresa), sql(base.ruta()), ana(base.ruta(), QStringLiteral("ANA")) {
        // This is the folio of the count itself, kept apart from the folio of the ERP document. A
        // known start lets a test expect INV000018 after a single save.
        ajustes::Guarda(*ana.s.reg, ajustes::FolioInventario, QStringLiteral("INV000017"));
    }

    // An ERP inventory document of one line, created at `creado`.
    void movimiento(int almacen, char naturaleza, const QString& clave, double unidades, const QDateTime& creado,
                    const char* aplicado = "S", const char* cancelado = "N") {
        // The running number makes each document's folio different: the first movement is
        // M00000001, the second M00000002.
        sql.movimiento(almacen, naturaleza, QStringLiteral("M%1").arg(++m_movs, 8, 10, QLatin1Char('0')), clave,
                       unidades, creado, aplicado, cancelado);
    }

    // Everything a send may write: ERP documents, both folio counters, counts and their lines.
    QStringList huella() {
        // Whole rows in order of id, joined into one list: two equal footprints mean that no row
        // in these tables was added, removed or altered in any column. The count's own next folio
        // is not part of it and is checked through sql.folio().
        return sql.filas(QStringLiteral("select * from doctos_invfis order by docto_invfis_id")) +
               sql.filas(QStringLiteral("select * from doctos_invfis_det order by docto_invfis_det_id")) +
               sql.filas(QStringLiteral("select valor from registry where nombre = 'SIG_FOLIO_INVFIS'")) +
               sql.filas(QStringLiteral("select * from folios_ventas where sistema = 'IN' order by folio_ventas_id")) +
               sql.filas(QStringLiteral("select * from kvo_inventario_fisico order by kvo_in_id")) +
               sql.filas(QStringLiteral("select * from kvo_inventario_fisico_det order by kvo_ind_id"));
    }

    int documentos() { return int(sql.entero(QStringLiteral("select count(*) from doctos_invfis"))); }
    QString registro() { return sql.valor(QStringLiteral("select valor from registry where nombre = 'SIG_FOLIO_INVFIS'")); }
    QString estatus(qint64 id) {
        // A count without a document shows 0 in place of null, so a pending one reads P:0 and a
        // sent one E: followed by the id of its document.
        return sql.valor(QStringLiteral("select estatus || ':' || coalesce(docto_invfis_id, 0) from kvo_inventario_fisico "
                                        "where kvo_in_id = :i"),
                         {{"i", id}});
    }
    // The ERP document's lines: key, article, units.
    QStringList lineasDocto(qint64 docto) {
        // Ordering by the line id gives the order in which the send inserted the lines, so
        // comparing the lists checks the sequence as well as the contents.
        return sql.filas(QStringLiteral("select clave_articulo, articulo_id, unidades from doctos_invfis_det "
                                        "where docto_invfis_id = :d order by docto_invfis_det_id"),
                         {{"d", docto}});
    }
    QString linea(const QString& clave, const char* unidades) {
        // The units are compared as text with the five decimals the database returns, so the
        // expected value is passed as "9.00000" and not as a number.
        return QStringLiteral("%1|%2|%3").arg(clave).arg(sql.articulo(clave)).arg(QLatin1String(unidades));
    }

    // The declaration order matters: the SQL helper and the session both open the path that the
    // base provides, so the base must be built first and destroyed last.
    Base base;
    Sql sql;
    Puesto ana;

private:
    int m_movs = 0;
};

// Counted 10, an applied exit of 3 and an applied entry of 2 inside the window give 9; what lies
// outside the window, is cancelled, unapplied or of another warehouse is ignored; both bounds
// count; a negative result is 0. The preview shows the same and writes nothing.
TEST_F(EnvioTest, RecalculoConMovimientosAlrededorDeLosLimites) {
    // an ordinary user, holding only the ERP's role
    Puesto u(base.ruta(), plantillas().usuario);
    const QString a = QStringLiteral("TOR0001"), b = QStringLiteral("TOR0002"), c = QStringLiteral("TOR0003");
    // TOR0001 is on two lines, 6 and 4, which are added up to 10 before the movements are applied.
    // The document gets one line for it while the count keeps both.
    Conteo conteo = u.guardado(161, {{a, 6, en(10, 0)}, {b, 2, en(10, 1)}, {c, 5, en(12, 0)}, {a, 4, en(10, 5)}});

    movimiento(161, 'S', a, 3, en(11, 0));
    movimiento(161, 'E', a, 2, en(17, 0));
    // If this exit were taken in, TOR0001 would come to 2 instead of 9.
    movimiento(161, 'S', a, 7, en(9, 59, 59)); // a second before its first capture
    movimiento(161, 'S', a, 5, en(11, 0), "S", "S");
    movimiento(161, 'S', a, 4, en(11, 0), "N", "N");
    movimiento(162, 'S', a, 6, en(11, 0));
    // 2 counted less 5 gives -3, which is sent as 0.
    movimiento(161, 'S', b, 5, en(10, 30));
    // TOR0003 comes to 5 + 1 - 2 = 4, which needs both the entry on the lower bound and the exit
    // on the upper one. Leaving out either would give 3 or 6.
    movimiento(161, 'E', c, 1, en(12, 0));     // exactly at its first capture
    movimiento(161, 'S', c, 2, en(18, 0));     // exactly at the send
    movimiento(161, 'E', c, 10, en(18, 0, 1)); // after the send
    // The window belongs to the article and not to the count. Measured from the count's first
    // capture at 10:00, this exit would be included and bring TOR0003 down to 0.
    movimiento(161, 'S', c, 4, en(11, 59, 59)); // after the count's first capture, before this article's
    // The quantities on hand are read once the movements are in place, so they are the figures
    // that the preview and the send will find.
    QHash<QString, double> enMano;
    for (const QString& k : {a, b, c})
        enMano[k] = u->Existencia(sql.articulo(k), 161);

    // the preview: key, name, counted, on hand, entries, exits, total; in capture order
    const QStringList antes = huella();
    const Previo p = u.envio.Previsualizacion(conteo);
    ASSERT_TRUE(p.resultado) << p.resultado.texto.toStdString();
    auto si = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // Each row becomes one text, so a mismatch prints the whole row. Id and name share one true or
    // false, and the quantity on hand has another, because their values depend on the test
    // database.
    QStringList filas;
    for (const FilaPrevio& f : p.filas)
        filas << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                     .arg(f.clave)
                     .arg(si(f.articuloId == sql.articulo(f.clave) &&
                             f.nombre == sql.valor(QStringLiteral("select nombre from articulos where articulo_id = :a"),
                                                   {{"a", qint64(f.articuloId)}})))
                     .arg(f.cantidad)
                     .arg(si(f.existencia == enMano.value(f.clave)))
                     .arg(f.entradas)
                     .arg(f.salidas)
                     .arg(f.total);
    // The rows stand in order of first capture: 10:00, 10:01 and 12:00. The counted column holds
    // the sum of the article's lines, and the total is that plus entries less exits, with 0 as its
    // floor.
    EXPECT_EQ(filas, (QStringList{QStringLiteral("TOR0001|true|10|true|2|3|9"), QStringLiteral("TOR0002|true|2|true|0|5|0"),
                                  QStringLiteral("TOR0003|true|5|true|1|2|4")}));
    EXPECT_EQ(huella(), antes);

    // Read before the send, because the document takes this very value and the registry moves on
    // to the next one.
    const QString folio = registro();
    // The second argument says whether the editor holds changes to be stored first. With false the
    // count goes out as it was saved.
    const ResultadoEnvio r = u.envio.Enviar(conteo, false);
    ASSERT_TRUE(r) << r.texto.toStdString();
    EXPECT_EQ(r.texto, QString::fromUtf8("El inventario físico se envió con exito"));
    EXPECT_EQ(r.titulo, QStringLiteral("Aviso del sistema"));
    // A transaction left open would keep its record locks and make the sends of other sessions
    // fail.
    EXPECT_FALSE(u.s.c.fbUpdateTrans.active());
    // The send updates the caller's object as well as the stored row, so an open editor shows the
    // new status without loading the count again.
    EXPECT_EQ(conteo.letra, QStringLiteral("E"));
    EXPECT_EQ(conteo.idMicrosip, r.docto);

    // Creator and modifier are both the sending user, and both times are the fixed 18:00 of the
    // test clock and not the machine's time. The document enters the ERP unapplied, and its branch
    // is null because the count has none.
    EXPECT_EQ(sql.filas(QStringLiteral("select almacen_id, folio, fecha, cancelado, aplicado, descripcion, usuario_creador, "
                                       "usuario_ult_modif, cast(fecha_hora_creacion as varchar(24)), "
                                       "cast(fecha_hora_ult_modif as varchar(24)), sucursal_id from doctos_invfis "
                                       "where docto_invfis_id = :d"),
                        {{"d", r.docto}}),
              QStringList{QStringLiteral("161|%1|2031-03-10|N|N|Pasillo 7|%2|%2|2031-03-10 18:00:00.0000|"
                                         "2031-03-10 18:00:00.0000|<null>")
                              .arg(folio, plantillas().usuario.nombre)});
    EXPECT_EQ(lineasDocto(r.docto), (QStringList{linea(a, "9.00000"), linea(b, "0.00000"), linea(c, "4.00000")}));
    EXPECT_EQ(estatus(conteo.id), QStringLiteral("E:%1").arg(r.docto));
    EXPECT_EQ(u->Fila(conteo.id)->letra, QStringLiteral("E"));
    // the quantity on hand at the send, on every line of the article
    const QStringList existencias = sql.filas(
        QStringLiteral("select articulo_clave, existencia from kvo_inventario_fisico_det where kvo_in_id = :i "
                       "order by kvo_ind_id"),
        {{"i", conteo.id}});
    // Four rows against three lines in the document: the lines are merged for the ERP, not in the
    // count.
    ASSERT_EQ(existencias.size(), 4);
    for (const QString& e : existencias) {
        const QStringList partes = e.split(QLatin1Char('|'));
        // Both lines of TOR0001 carry the article's full quantity on hand, not a share of it.
        EXPECT_DOUBLE_EQ(partes[1].toDouble(), enMano.value(partes[0])) << e.toStdString();
    }
    EXPECT_EQ(registro(), IncrementaFolio(folio, 9));
}

// Without a branch the registry's folio is used and advanced; with one, the branch's series and
// the number after GET_SIGFOL_VE's, which is then told that number plus one. No folio to give:
// nothing is sent.
TEST(EnvioFolio, FolioDelDocumentoSegunSucursal) {
    // In each case prepara sets up the folio source, contador is the query that reads it after the
    // send, and despues is what that query must then return. A sucursal of 0 stands for a count
    // without a branch.
    struct Caso {
        const char* nombre;
        QString empresa;
        int sucursal;
        int almacen;
        const char* prepara;
        const char* folio; // empty: refused
        const char* contador;
        const char* despues;
    };
    const char* const registro = "select valor from registry where nombre = 'SIG_FOLIO_INVFIS'";
    const char* const serie151 =
        "select serie || ':' || consecutivo from folios_ventas where sistema = 'IN' and tipo_docto = 'I' "
        "and sucursal_id = 151";
    // The registry gives out its value as it stands, so 000000117 is used and 000000118 left
    // behind, and IF0000999 carries over to IF0001000. A branch counter at 41 gives number 42 and
    // ends at 43. Series @ puts no letter in the folio, so 7 gives 000000008 and ends at 9.
    const Caso casos[] = {
        {"registry", Ferre, 0, 161, "update registry set valor = '000000117' where nombre = 'SIG_FOLIO_INVFIS'",
         "000000117", registro, "000000118"},
        {"registry with series", Ferre, 0, 162, "update registry set valor = 'IF0000999' where nombre = 'SIG_FOLIO_INVFIS'",
         "IF0000999", registro, "IF0001000"},
        {"series A", Materiales, 151, 161,
         "update folios_ventas set serie = 'A', consecutivo = 41 where sistema = 'IN' and tipo_docto = 'I' and "
         "sucursal_id = 151",
         "A00000042", serie151, "A:43"},
        {"series @", Materiales, 151, 162,
         "update folios_ventas set serie = '@', consecutivo = 7 where sistema = 'IN' and tipo_docto = 'I' and "
         "sucursal_id = 151",
         "000000008", serie151, "@:9"},
        {"other branch", Materiales, 152, 163, "update folios_ventas set consecutivo = 1 where serie = 'C'", "C00000002",
         "select serie || ':' || consecutivo from folios_ventas where sucursal_id = 152 and sistema = 'IN'", "C:3"},
        {"blank registry", Ferre, 0, 161, "update registry set valor = '' where nombre = 'SIG_FOLIO_INVFIS'", "",
         registro, ""},
        {"no registry value", Ferre, 0, 161, "delete from registry where nombre = 'SIG_FOLIO_INVFIS'", "",
         "select count(*) from registry where nombre = 'SIG_FOLIO_INVFIS'", "0"},
        {"branch without series", Materiales, 152, 163, "delete from folios_ventas where sistema = 'IN' and sucursal_id = 152",
         "", "select count(*) from folios_ventas where sistema = 'IN'", "1"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // The cases overwrite or delete the folio sources, so each one starts from a new database.
        Base base(k.empresa);
        Sql sql(base.ruta());
        Puesto ana(base.ruta(), QStringLiteral("ANA"));
        ajustes::Guarda(*ana.s.reg, ajustes::FolioInventario, QStringLiteral("INV000017"));
        Conteo conteo = ana.guardado(k.almacen, {{QStringLiteral("TOR0001"), 3, en(10, 0)}}, k.sucursal);
        // The folio source is changed after the count is saved, so the case bears on the send
        // alone.
        sql.exec(QString::fromLatin1(k.prepara));
        const int antes = int(sql.entero(QStringLiteral("select count(*) from doctos_invfis")));

        const ResultadoEnvio r = ana.envio.Enviar(conteo, false);
        if (QLatin1String(k.folio).isEmpty()) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.texto, EnvioConteos::TextoSinFolio);
            EXPECT_EQ(r.titulo, QStringLiteral("Aviso del sistema"));
            // A refusal for want of a folio must leave the count pending, so that it can be sent
            // once a folio is set up.
            EXPECT_EQ(sql.entero(QStringLiteral("select count(*) from doctos_invfis")), antes);
            EXPECT_EQ(sql.valor(QStringLiteral("select estatus from kvo_inventario_fisico")), QStringLiteral("P"));
        } else {
            ASSERT_TRUE(r) << r.texto.toStdString();
            EXPECT_EQ(r.folioDocto, QLatin1String(k.folio));
            // the branch is written only where the ERP has branches
            EXPECT_EQ(sql.valor(QStringLiteral("select folio || ':' || almacen_id || ':' || coalesce(sucursal_id, 0) "
                                               "from doctos_invfis where docto_invfis_id = :d"),
                                {{"d", r.docto}}),
                      QStringLiteral("%1:%2:%3").arg(QLatin1String(k.folio)).arg(k.almacen).arg(k.sucursal));
        }
        // This check also runs for the refused cases. There it shows that the send neither
        // advanced a blank counter nor created the missing registry value or branch series.
        EXPECT_EQ(sql.valor(QString::fromLatin1(k.contador)), QLatin1String(k.despues));
    }
}

// The refusals by status, of a count without lines, of a new count's preview, and of an article
// on lines with different keys (the editor's, and stored ones): nothing is stored, nothing sent.
TEST_F(EnvioTest, RechazosAntesDeEnviarYDePrevisualizar) {
    Conteo conteo = ana.guardado(161, {{QStringLiteral("TOR0001"), 1, en(10, 0)}, {QStringLiteral("TOR0002"), 1, en(10, 1)}});
    const QStringList antes = huella();
    struct Caso {
        QString letra;
        QString texto;
    };
    for (const Caso& k : {Caso{QStringLiteral("A"), QStringLiteral("No es posible enviar un inventario aplicado")},
                          Caso{QStringLiteral("C"), QStringLiteral("No es posible enviar un inventario cancelado")},
                          Caso{QStringLiteral("E"), QString::fromUtf8("El inventario ya fue enviadó")}}) {
        SCOPED_TRACE(k.letra.toStdString());
        // The status is changed in memory alone while the stored row stays pending, so these
        // refusals come from the count as the caller holds it. Passing true to the send shows that
        // they also come before any store.
        Conteo c = conteo;
        c.letra = k.letra;
        for (const ResultadoEnvio& r : {ana.envio.Enviar(c, true), ana.envio.Previsualizacion(c).resultado}) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.texto, k.texto);
            EXPECT_EQ(r.titulo, QStringLiteral("Aviso del sistema"));
        }
    }
    Conteo vacio = conteo;
    // One line without an article counts as no lines at all.
    vacio.lineas = {LineaConteo{}};
    for (const ResultadoEnvio& r : {ana.envio.Enviar(vacio, true), ana.envio.Previsualizacion(vacio).resultado}) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.titulo, QStringLiteral("Error"));
        EXPECT_EQ(r.texto, QString::fromUtf8("Error: El inventario no tiene artículos"));
    }
    // The preview does not save, so a count that still has id 0 is turned away, whereas the send
    // would store it first.
    const Previo sinGuardar = ana.envio.Previsualizacion(nuevo(*ana.s.s, 161, {{QStringLiteral("TOR0001"), 1, en(10, 0)}}));
    EXPECT_FALSE(sinGuardar.resultado.ok);
    EXPECT_EQ(sinGuardar.resultado.texto, QStringLiteral("Primero debe guardar el Inventario."));

    // one article on two lines with different keys, in a new count and in a stored one
    const QString nombre = sql.valor(QStringLiteral("select nombre from articulos where articulo_id = :a"),
                                     {{"a", qint64(sql.articulo(QStringLiteral("TOR0002")))}});
    const QString texto = QString::fromUtf8("El Artículo ") + nombre +
                          QString::fromUtf8(" Se encuentra mas de una vez en la lista con diferente clave, Verifique que "
                                            "la clave en todas las partidas del artículo sea la misma.");
    Conteo nuevoDoble = nuevo(*ana.s.s, 161, {{QStringLiteral("TOR0002"), 1, en(10, 0)}, {QStringLiteral("TOR0001"), 1, en(10, 1)},
                                              {QStringLiteral("TOR0002"), 1, en(10, 2)}});
    // The two TOR0002 lines have another article between them, so a check that compared
    // neighbouring lines alone would miss the difference in keys.
    nuevoDoble.lineas[2].clave = QStringLiteral("TOR0002-B");
    Conteo guardadoDoble = conteo;
    // A copy of the second line puts TOR0002 on the list twice, the second time under another key.
    // The stored rows still agree, so the refusal rests on the lines in the editor.
    guardadoDoble.lineas << guardadoDoble.lineas[1];
    guardadoDoble.lineas.last().clave = QStringLiteral("7501234567890");
    for (const ResultadoEnvio& r : {ana.envio.Enviar(nuevoDoble, true), ana.envio.Enviar(guardadoDoble, true),
                                    ana.envio.Previsualizacion(guardadoDoble).resultado}) {
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.plano);
        EXPECT_EQ(r.texto, texto);
    }
    // These sends asked for a store first. An id still at 0 shows that the keys are checked before
    // anything is saved.
    EXPECT_EQ(nuevoDoble.id, 0);
    EXPECT_EQ(huella(), antes);

    // stored lines that never went through the editor (an upload) are checked too
    sql.exec(QStringLiteral("update kvo_inventario_fisico_det set articulo_clave = 'OTRA' where kvo_in_id = :i and "
                            "kvo_ind_id = (select max(kvo_ind_id) from kvo_inventario_fisico_det where kvo_in_id = :i)"),
             {{"i", conteo.id}});
    sql.exec(QStringLiteral("insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, almacen_id, "
                            "articulo_clave, cantidad, f_captura, folio) select -1, kvo_in_id, articulo_id, almacen_id, "
                            "'TOR0002', 1, f_captura, folio from kvo_inventario_fisico_det where articulo_clave = 'OTRA'"));
    const QStringList subido = huella();
    // Called directly, without going through Enviar. The count passed in has no repeated article,
    // so the refusal can come only from reading the stored rows.
    const ResultadoEnvio r = ana.envio.InsertarInventario(conteo);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.plano);
    EXPECT_EQ(r.texto, texto);
    EXPECT_EQ(huella(), subido);
}

// A count whose ERP document was deleted in the ERP is pending again and is sent again.
TEST_F(EnvioTest, DocumentoBorradoEnElErpSeEnviaDeNuevo) {
    Conteo conteo = ana.guardado(161, {{QStringLiteral("TOR0001"), 2, en(10, 0)}});
    const ResultadoEnvio r1 = ana.envio.Enviar(conteo, false);
    ASSERT_TRUE(r1) << r1.texto.toStdString();
    // Only the ERP document goes. The test leaves the count's own row alone, so it is the load
    // below that must find the document missing and report the count as pending.
    sql.exec(QStringLiteral("delete from doctos_invfis where docto_invfis_id = :d"), {{"d", r1.docto}});

    std::optional<Conteo> otraVez = ana->Carga(conteo.id, false);
    ASSERT_TRUE(otraVez);
    EXPECT_EQ(otraVez->letra, QStringLiteral("P"));
    const ResultadoEnvio r2 = ana.envio.Enviar(*otraVez, false);
    ASSERT_TRUE(r2) << r2.texto.toStdString();
    EXPECT_NE(r2.docto, r1.docto);
    // The folio of the deleted document is not given out again; the second send takes the next
    // one.
    EXPECT_EQ(r2.folioDocto, IncrementaFolio(r1.folioDocto, 9));
    EXPECT_EQ(estatus(conteo.id), QStringLiteral("E:%1").arg(r2.docto));
    EXPECT_EQ(lineasDocto(r2.docto), QStringList{linea(QStringLiteral("TOR0001"), "2.00000")});
}

// A failure at any step of the send leaves no document, no folio advance, no status and no
// stored quantity on hand; the next send goes through.
TEST_F(EnvioTest, FalloEnCualquierPasoNoDejaRastro) {
    Conteo conteo = ana.guardado(161, {{QStringLiteral("TOR0001"), 4, en(10, 0)}, {QStringLiteral("TOR0002"), 1, en(10, 1)}});
    // This exit turns the 4 counted of TOR0001 into 3, so the send at the end also shows that the
    // failed rounds did not disturb the recalculation.
    movimiento(161, 'S', QStringLiteral("TOR0001"), 1, en(11, 0));
    const QStringList antes = huella();
    for (const EnvioConteos::Paso paso : {EnvioConteos::Paso::Folio, EnvioConteos::Paso::Encabezado,
                                          EnvioConteos::Paso::Lineas, EnvioConteos::Paso::FolioAvanzado,
                                          EnvioConteos::Paso::Estatus}) {
        SCOPED_TRACE(int(paso));
        // The hook throws from inside the send once it reaches the chosen step, so the work done
        // up to that point has to be rolled back. It replaces the hook of the previous round.
        ana.envio.alPaso = [paso](EnvioConteos::Paso p) {
            if (p == paso) throw std::runtime_error("disco lleno");
        };
        const ResultadoEnvio r = ana.envio.Enviar(conteo, false);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.titulo, QStringLiteral("Error"));
        EXPECT_EQ(r.texto, QStringLiteral("Error: \rdisco lleno"));
        EXPECT_FALSE(ana.s.c.fbUpdateTrans.active());
        // The object in memory must stay pending too, or the next round would be refused as
        // already sent before it reached its step.
        EXPECT_EQ(conteo.letra, QStringLiteral("P"));
        EXPECT_EQ(huella(), antes);
    }
    // Without this the hook of the last round would make the final send fail as well.
    ana.envio.alPaso = nullptr;
    const ResultadoEnvio r = ana.envio.Enviar(conteo, false);
    ASSERT_TRUE(r) << r.texto.toStdString();
    EXPECT_EQ(lineasDocto(r.docto),
              (QStringList{linea(QStringLiteral("TOR0001"), "3.00000"), linea(QStringLiteral("TOR0002"), "1.00000")}));
}

// The folio counter is locked before it is read: while another transaction holds it the send
// fails at once with the conflict text and writes nothing; once it is free the send goes through.
TEST(EnvioFolio, ContadorTomadoPorOtraTransaccion) {
    // The statement in toma takes the lock without altering the counter: the registry row is
    // updated to its own value, and the branch row is selected with lock.
    struct Caso {
        QString empresa;
        int sucursal;
        const char* toma;
    };
    for (const Caso& k :
         {Caso{Ferre, 0, "update registry set valor = valor where nombre = 'SIG_FOLIO_INVFIS'"},
          Caso{Materiales, 151, "select serie from folios_ventas where sistema = 'IN' and sucursal_id = 151 with lock"}}) {
        SCOPED_TRACE(k.empresa.toStdString());
        Base base(k.empresa);
        Sql sql(base.ruta());
        Puesto ana(base.ruta(), QStringLiteral("ANA"));
        ajustes::Guarda(*ana.s.reg, ajustes::FolioInventario, QStringLiteral("INV000017"));
        Conteo conteo = ana.guardado(161, {{QStringLiteral("TOR0001"), 3, en(10, 0)}}, k.sucursal);
        const QStringList antes = sql.filas(QStringLiteral("select * from doctos_invfis")) +
                                  sql.filas(QStringLiteral("select * from kvo_inventario_fisico"));

        // This transaction runs on the helper's connection, apart from the one that sends, and
        // stays uncommitted so that the record remains locked.
        fb::Transaction otra(sql.db);
        fb::Statement q(sql.db, &otra);
        q.setSql(QString::fromLatin1(k.toma));
        q.exec();
        // Firebird locks the rows of a select with lock as they are fetched, so the result has to
        // be read to its end. The update already holds its row after exec.
        if (q.isSelect())
            while (q.next()) {
            }
        // The send runs in the same thread that holds the lock, so it must fail without waiting:
        // the lock is released only after it returns.
        const ResultadoEnvio r = ana.envio.Enviar(conteo, false);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.titulo, QStringLiteral("Error de datos"));
        EXPECT_TRUE(r.texto == Bloqueo || r.texto == Conflicto) << r.texto.toStdString();
        EXPECT_EQ(sql.filas(QStringLiteral("select * from doctos_invfis")) +
                      sql.filas(QStringLiteral("select * from kvo_inventario_fisico")),
                  antes);
        q.close();
        otra.commit();
        // The same object is sent again without being reloaded, so the failed try must have left
        // it fit for use.
        const ResultadoEnvio despues = ana.envio.Enviar(conteo, false);
        EXPECT_TRUE(despues) << despues.texto.toStdString();
    }
}

// A count another session sent, cancelled or deleted, or whose document the ERP applied, after
// this one loaded it: the send says what happened and writes nothing.
TEST_F(EnvioTest, EstatusCambiadoPorOtraSesion) {
    Puesto juan(base.ruta(), QStringLiteral("JUAN"));
    // The function otro receives the id of the count and changes it behind the back of the session
    // that loaded it; texto is what that session must then be told.
    struct Caso {
        const char* nombre;
        std::function<void(qint64)> otro;
        QString texto;
    };
    const Caso casos[] = {
        {"sent",
         [&](qint64 id) {
             // Ana works on a copy she loads herself, so the object held by Juan keeps the pending
             // status he saw.
             Conteo c = *ana->Carga(id, false);
             ASSERT_TRUE(ana.envio.Enviar(c, false));
         },
         EnvioConteos::TextoYaEnviado},
        {"applied in the ERP",
         [&](qint64 id) {
             // The ERP can apply only a document that exists, so the count is sent first and its
             // document marked as applied afterwards. The refusal must then name the applied state
             // and not merely that the count was sent.
             Conteo c = *ana->Carga(id, false);
             const ResultadoEnvio r = ana.envio.Enviar(c, false);
             ASSERT_TRUE(r);
             sql.exec(QStringLiteral("update doctos_invfis set aplicado = 'S' where docto_invfis_id = :d"), {{"d", r.docto}});
         },
         EnvioConteos::TextoEnviarAplicado},
        {"cancelled", [&](qint64 id) { ASSERT_TRUE(ana->Cancela(id)); }, EnvioConteos::TextoEnviarCancelado},
        {"deleted", [&](qint64 id) { ASSERT_TRUE(ana->Elimina(id)); }, ServicioConteos::TextoEliminadoMientras},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        Conteo visto = juan.guardado(161, {{QStringLiteral("TOR0001"), 2, en(10, 0)}});
        k.otro(visto.id);
        // Taken after the other session's change, so the comparison covers just what Juan's two
        // sends might write.
        const QStringList antes = huella();
        // Both ways of sending are tried. With true the store comes first, and it too must stop
        // with the same text instead of overwriting what the other session did.
        for (const ResultadoEnvio& r : {juan.envio.Enviar(visto, false), juan.envio.Enviar(visto, true)}) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.texto, k.texto);
        }
        EXPECT_EQ(huella(), antes);
    }
}

// The folio counter is locked as it is read: a second send that comes while the first holds the
// folio fails instead of numbering its document the same, with or without branches.
TEST(EnvioFolio, OtroEnvioMientrasSeTieneElFolio) {
    // One company without branches takes its folio from the registry, the other from the series of
    // branch 151, so both kinds of counter are tested for their lock.
    for (const auto& [empresa, sucursal] : {std::pair{Ferre, 0}, std::pair{Materiales, 151}}) {
        SCOPED_TRACE(empresa.toStdString());
        Base base(empresa);
        Sql sql(base.ruta());
        Puesto ana(base.ruta(), QStringLiteral("ANA"));
        Puesto juan(base.ruta(), QStringLiteral("JUAN"));
        ajustes::Guarda(*ana.s.reg, ajustes::FolioInventario, QStringLiteral("INV000017"));
        Conteo uno = ana.guardado(161, {{QStringLiteral("TOR0001"), 3, en(10, 0)}}, sucursal);
        Conteo dos = juan.guardado(162, {{QStringLiteral("TOR0002"), 4, en(10, 0)}}, sucursal);
        ResultadoEnvio segundo;
        // The second send runs inside the first one's hook, while the first transaction is open
        // and holds the folio. The overlap is thus the same in every run and needs no threads.
        ana.envio.alPaso = [&](EnvioConteos::Paso p) {
            if (p == EnvioConteos::Paso::Folio) segundo = juan.envio.Enviar(dos, false);
        };
        const ResultadoEnvio primero = ana.envio.Enviar(uno, false);
        ASSERT_TRUE(primero) << primero.texto.toStdString();
        EXPECT_FALSE(segundo.ok);
        EXPECT_TRUE(segundo.texto == Bloqueo || segundo.texto == Conflicto) << segundo.texto.toStdString();
        // The losing count stays pending, which is why the same object can be sent again below.
        EXPECT_EQ(juan->Fila(dos.id)->letra, QStringLiteral("P"));
        ana.envio.alPaso = nullptr;
        const ResultadoEnvio otraVez = juan.envio.Enviar(dos, false);
        ASSERT_TRUE(otraVez) << otraVez.texto.toStdString();
        // Two distinct folios over the two documents show that the retry read the counter after
        // the first send had advanced it.
        EXPECT_EQ(sql.entero(QStringLiteral("select count(distinct folio) from doctos_invfis where docto_invfis_id in "
                                            "(:a, :b)"),
                             {{"a", primero.docto}, {"b", otraVez.docto}}),
                  2);
    }
}

// Two users sending at the same time, the same count or two counts: one document per count at
// most, never two documents with one folio, and the folio advanced once per document.
TEST_F(EnvioTest, DosSesionesEnviandoALaVez) {
    Puesto juan(base.ruta(), QStringLiteral("JUAN"));
    // A send that loses may run into a lock, or it may come late enough to find the count already
    // sent, so all three texts are valid.
    const QSet<QString> perdedor{EnvioConteos::TextoYaEnviado, Bloqueo, Conflicto};
    int ganados = 0;
    // The threads overlap differently from run to run, so the race is repeated to reach more than
    // one order of events.
    for (int i = 0; i < 8; ++i) {
        for (const bool mismo : {true, false}) {
            SCOPED_TRACE(QStringLiteral("round %1 %2").arg(i).arg(mismo ? "same" : "two").toStdString());
            Conteo uno = ana.guardado(161, {{QStringLiteral("TOR0001"), 2, en(10, 0)}});
            // With mismo both users hold their own copy of one stored count. Otherwise they send
            // separate counts of different warehouses, and what they contend for is the folio
            // counter.
            Conteo otro = mismo ? *juan->Carga(uno.id, false) : juan.guardado(162, {{QStringLiteral("TOR0002"), 1, en(10, 0)}});
            const QString folio = registro();
            const int doctos = documentos();
            ResultadoEnvio ra, rj;
            // Each thread uses its own session and writes its own result, and the results are read
            // after both joins.
            std::thread ta([&] { ra = ana.envio.Enviar(uno, false); });
            std::thread tj([&] { rj = juan.envio.Enviar(otro, false); });
            ta.join();
            tj.join();
            const int ok = int(ra.ok) + int(rj.ok);
            if (mismo) {
                // For one count a tie is wrong either way: two winners would mean two documents,
                // and none would mean that the sends blocked each other.
                EXPECT_EQ(ok, 1) << ra.texto.toStdString() << " / " << rj.texto.toStdString();
            } else {
                // With two counts both may succeed one after the other, or one may lose on the
                // counter, but at least one has to get through.
                EXPECT_GE(ok, 1);
            }
            for (const ResultadoEnvio* r : {&ra, &rj}) {
                if (!r->ok) {
                    EXPECT_TRUE(perdedor.contains(r->texto)) << r->texto.toStdString();
                }
            }
            EXPECT_EQ(documentos(), doctos + ok);
            // The expected folio moves one step for each send that succeeded: from 000000117, two
            // successes lead to 000000119 and one to 000000118. A failed send must not leave a
            // gap.
            QString esperado = folio;
            for (int n = 0; n < ok; ++n)
                esperado = IncrementaFolio(esperado, 9);
            EXPECT_EQ(registro(), esperado);
            EXPECT_EQ(sql.entero(QStringLiteral("select count(*) from (select folio from doctos_invfis group by folio "
                                                "having count(*) > 1)")),
                      0);
            // every count is sent with its own document, or still pending with none
            for (const Conteo* c : {&uno, &otro}) {
                // The text splits into the status and the id of the document, so E:345 leads to a
                // search for document 345.
                const QStringList e = estatus(c->id).split(QLatin1Char(':'));
                if (e[0] == QLatin1String("E"))
                    EXPECT_EQ(sql.entero(QStringLiteral("select count(*) from doctos_invfis where docto_invfis_id = :d"),
                                         {{"d", e[1].toLongLong()}}),
                              1);
                else
                    EXPECT_EQ(e, (QStringList{QStringLiteral("P"), QStringLiteral("0")}));
            }
            ganados += ok;
        }
    }
    // Recorded and not asserted, because it depends on timing. Eight rounds with one success for
    // the shared count and one or two for the separate ones give between 16 and 24.
    RecordProperty("sent", ganados);
}

// A cancel and a send of one count in two sessions: exactly one of them wins.
TEST_F(EnvioTest, CancelarContraEnviarGanaUno) {
    Puesto juan(base.ruta(), QStringLiteral("JUAN"));
    int ganaEnvio = 0;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        Conteo conteo = ana.guardado(161, {{QStringLiteral("TOR0001"), 2, en(10, 0)}});
        const int doctos = documentos();
        ResultadoConteo cancelado;
        ResultadoEnvio enviado;
        std::thread ta([&] { cancelado = ana->Cancela(conteo.id); });
        std::thread tj([&] { enviado = juan.envio.Enviar(conteo, false); });
        ta.join();
        tj.join();
        // Unequal outcomes are required, so the test fails both when the two succeed and when
        // neither does.
        EXPECT_NE(cancelado.ok, enviado.ok) << cancelado.texto.toStdString() << " / " << enviado.texto.toStdString();
        if (enviado.ok) {
            ++ganaEnvio;
            EXPECT_EQ(estatus(conteo.id), QStringLiteral("E:%1").arg(enviado.docto));
            EXPECT_EQ(documentos(), doctos + 1);
            // The cancel can lose because it finds the count sent, or because its own write fails.
            // In the second case the text goes on with the reason, so just its beginning is
            // compared.
            EXPECT_TRUE(cancelado.texto == QStringLiteral("El documento ya fue enviado.") ||
                        cancelado.texto.startsWith(QStringLiteral("No se pudo cancelar el inventario correctamente ")))
                << cancelado.texto.toStdString();
        } else {
            // A cancelled count must have no document attached, and the ERP must not have gained
            // one that nobody refers to.
            EXPECT_EQ(estatus(conteo.id), QStringLiteral("C:0"));
            EXPECT_EQ(documentos(), doctos);
            EXPECT_TRUE(enviado.texto == EnvioConteos::TextoEnviarCancelado || enviado.texto == Bloqueo ||
                        enviado.texto == Conflicto)
                << enviado.texto.toStdString();
        }
    }
    RecordProperty("send_won", ganaEnvio);
}

// The send stores an edited count first in its own commit: a new count whose send then fails is
// stored once, and sending it again (edited again or not) sends that count.
TEST_F(EnvioTest, NuevoGuardadoPrimeroSeEnviaAlSegundoIntento) {
    Conteo conteo = nuevo(*ana.s.s, 161, {{QStringLiteral("TOR0001"), 2, en(10, 0)}, {QStringLiteral("TOR0002"), 5, en(10, 1)}});
    const int doctos = documentos();
    const QString folio = registro();
    // The failure comes at the lines, after the store has been committed. What the send wrote in
    // its own transaction is undone, but the saved count remains.
    ana.envio.alPaso = [](EnvioConteos::Paso p) {
        if (p == EnvioConteos::Paso::Lineas) throw std::runtime_error("red caida");
    };
    const ResultadoEnvio fallido = ana.envio.Enviar(conteo, true);
    EXPECT_FALSE(fallido.ok);
    // The guardado flag is true although the send failed, which tells the caller that the edits
    // are already in the database.
    EXPECT_TRUE(fallido.guardado);
    EXPECT_GT(conteo.id, 0);
    // The object receives its id and folio from the store. That is what makes the second try
    // rewrite this count instead of inserting another.
    EXPECT_EQ(conteo.folio, QStringLiteral("INV000017"));
    EXPECT_EQ(sql.filas(QStringLiteral("select kvo_in_id, folio, estatus from kvo_inventario_fisico")),
              QStringList{QStringLiteral("%1|INV000017|P").arg(conteo.id)});
    // The quantity on hand is written by the send and not by the store, so it must still be null
    // here.
    EXPECT_EQ(sql.entero(QStringLiteral("select count(*) from kvo_inventario_fisico_det where existencia is not null")), 0);
    EXPECT_EQ(documentos(), doctos);
    EXPECT_EQ(registro(), folio);
    // The count's folio moved on with the first commit, unlike the document folio above, which
    // stayed where it was.
    EXPECT_EQ(sql.folio(), QStringLiteral("INV000018"));

    // edited again before the second try: rewritten, not stored a second time
    ana.envio.alPaso = nullptr;
    conteo.lineas[1].cantidad = 6;
    const ResultadoEnvio r = ana.envio.Enviar(conteo, true);
    ASSERT_TRUE(r) << r.texto.toStdString();
    EXPECT_TRUE(r.guardado);
    EXPECT_EQ(sql.filas(QStringLiteral("select kvo_in_id, folio, estatus from kvo_inventario_fisico")),
              QStringList{QStringLiteral("%1|INV000017|E").arg(conteo.id)});
    // Storing the same count again takes no new folio, so the next one is still INV000018.
    EXPECT_EQ(sql.folio(), QStringLiteral("INV000018"));
    EXPECT_EQ(lineasDocto(r.docto),
              (QStringList{linea(QStringLiteral("TOR0001"), "2.00000"), linea(QStringLiteral("TOR0002"), "6.00000")}));

    // a new count failing in its first save sends nothing
    ajustes::Guarda(*ana.s.reg, ajustes::FolioInventario, QStringLiteral("INV000017")); // taken
    Conteo repetido = nuevo(*ana.s.s, 161, {{QStringLiteral("TOR0003"), 1, en(10, 0)}});
    const QStringList antes = huella();
    const ResultadoEnvio dup = ana.envio.Enviar(repetido, true);
    EXPECT_FALSE(dup.ok);
    // Here the store itself failed, so guardado is false and the id stays 0, unlike the earlier
    // failure that came after the store.
    EXPECT_FALSE(dup.guardado);
    EXPECT_EQ(dup.texto, QStringLiteral("Ya existe un documento con el mismo folio."));
    EXPECT_EQ(repetido.id, 0);
    EXPECT_EQ(huella(), antes);
}

// The rewrite of a sent count's document: header and lines from the editor as they stand, the
// count's own rows untouched; refused, writing nothing, once the ERP applied, cancelled or
// deleted the document.
TEST_F(EnvioTest, ReescrituraDelDocumentoDeUnConteoEnviado) {
    Conteo conteo = ana.guardado(161, {{QStringLiteral("TOR0001"), 10, en(10, 0)}, {QStringLiteral("TOR0002"), 2, en(10, 1)}});
    const ResultadoEnvio enviado = ana.envio.Enviar(conteo, false);
    ASSERT_TRUE(enviado) << enviado.texto.toStdString();
    // Taken after the send, so the snapshot includes the sent status and the quantities on hand
    // that the rewrite must leave alone.
    const QStringList cuenta = sql.filas(QStringLiteral("select * from kvo_inventario_fisico")) +
                               sql.filas(QStringLiteral("select * from kvo_inventario_fisico_det order by kvo_ind_id"));

    Puesto juan(base.ruta(), QStringLiteral("JUAN"));
    std::optional<Conteo> abierto = juan->Carga(conteo.id, false);
    ASSERT_TRUE(abierto);
    // A sent count is opened with the lines of its ERP document, and the edits below are made on
    // those lines, so the test stops if they came from elsewhere.
    ASSERT_TRUE(abierto->lineasDelErp);
    abierto->lineas[0].cantidad = 12.5;
    abierto->lineas.removeAt(1);
    // The article is validated for warehouse 162 because the header is moved to that warehouse a
    // few lines below.
    const ValidacionArticulo v = juan->ValidaArticulo(sql.articulo(QStringLiteral("TOR0004")), 162, true, false);
    ASSERT_EQ(v.resultado, ValidacionArticulo::Acepta);
    // The blank line at the end must be skipped: the rewritten document is expected to have two
    // lines, not three.
    abierto->lineas << ServicioConteos::NuevaLinea(v.articulo, 3) << LineaConteo{};
    abierto->descripcion = QStringLiteral("Pasillo 7 y 8");
    abierto->fecha = QDate(2031, 4, 1);
    abierto->almacenId = 162;

    const ResultadoEnvio r = juan.envio.ActualizarInventarioMicrosip(*abierto);
    ASSERT_TRUE(r) << r.texto.toStdString();
    EXPECT_FALSE(juan.s.c.fbUpdateTrans.active());
    EXPECT_EQ(r.docto, enviado.docto);
    // The folio and the creator stay those of the first send, while the warehouse, date,
    // description and last modifier follow the editor. The modification time is checked just for
    // being different from the creation time.
    EXPECT_EQ(sql.filas(QStringLiteral("select folio, almacen_id, fecha, descripcion, usuario_creador, usuario_ult_modif, "
                                       "iif(fecha_hora_ult_modif <> fecha_hora_creacion, 'changed', 'same'), aplicado, "
                                       "cancelado from doctos_invfis where docto_invfis_id = :d"),
                        {{"d", r.docto}}),
              QStringList{QStringLiteral("%1|162|2031-04-01|Pasillo 7 y 8|ANA|JUAN|changed|N|N").arg(enviado.folioDocto)});
    // The 12.5 goes in exactly as typed, with no movement recalculation, and the line removed in
    // the editor is gone from the document.
    EXPECT_EQ(lineasDocto(r.docto), (QStringList{linea(QStringLiteral("TOR0001"), "12.50000"),
                                                 linea(QStringLiteral("TOR0004"), "3.00000")}));
    EXPECT_EQ(sql.filas(QStringLiteral("select * from kvo_inventario_fisico")) +
                  sql.filas(QStringLiteral("select * from kvo_inventario_fisico_det order by kvo_ind_id")),
              cuenta);

    struct Caso {
        const char* erp;
        QString texto;
    };
    // The cases run in order on one document. The second sets aplicado back to N so that the
    // cancelled state is met by itself, and the third deletes the row, so it has to stay last.
    for (const Caso& k : {Caso{"update doctos_invfis set aplicado = 'S' where docto_invfis_id = :d",
                               QStringLiteral("No es posible editar un inventario aplicado")},
                          Caso{"update doctos_invfis set aplicado = 'N', cancelado = 'S' where docto_invfis_id = :d",
                               QStringLiteral("No es posible editar un inventario cancelado")},
                          Caso{"delete from doctos_invfis where docto_invfis_id = :d", ServicioConteos::TextoModificadoMientras}}) {
        SCOPED_TRACE(k.erp);
        sql.exec(QString::fromLatin1(k.erp), {{"d", r.docto}});
        const QStringList antes = huella();
        // The object in memory is the same as in the successful rewrite, so each refusal has to
        // come from the present state of the document in the ERP.
        const ResultadoEnvio re = juan.envio.ActualizarInventarioMicrosip(*abierto);
        EXPECT_FALSE(re.ok);
        EXPECT_EQ(re.texto, k.texto);
        EXPECT_EQ(re.titulo, QStringLiteral("Aviso del sistema"));
        EXPECT_EQ(huella(), antes);
    }
}

// With "OrdenarArticulosAlf" the document's lines (and the preview's rows) follow the article
// names, whatever the capture order.
TEST_F(EnvioTest, LineasPorNombreConOrdenarArticulosAlf) {
    ajustes::Guarda(*ana.s.reg, ajustes::OrdenarArticulosAlf, QStringLiteral("S"));
    const QStringList claves{QStringLiteral("TOR0003"), QStringLiteral("ILU0126"), QStringLiteral("TOR0001")};
    Conteo conteo = ana.guardado(161, {{claves[0], 1, en(10, 0)}, {claves[1], 1, en(10, 1)}, {claves[2], 1, en(10, 2)}});
    // The database does the sorting by name, so the expected order follows its collation and does
    // not rely on names written into the test.
    const QStringList porNombre = sql.filas(
        QStringLiteral("select c.clave_articulo from claves_articulos c join articulos a on a.articulo_id = c.articulo_id "
                       "where c.clave_articulo in ('TOR0003', 'ILU0126', 'TOR0001') order by a.nombre"));
    // If the names happened to sort in capture order, the checks below would pass even with the
    // setting ignored.
    ASSERT_NE(porNombre, claves);
    const Previo p = ana.envio.Previsualizacion(conteo);
    ASSERT_TRUE(p.resultado);
    QStringList previo;
    for (const FilaPrevio& f : p.filas)
        previo << f.clave;
    EXPECT_EQ(previo, porNombre);
    const ResultadoEnvio r = ana.envio.Enviar(conteo, false);
    ASSERT_TRUE(r) << r.texto.toStdString();
    // Each line reads key, article and units separated by bars, and the first section keeps the
    // key alone for the comparison of order.
    QStringList enviado;
    for (const QString& l : lineasDocto(r.docto))
        enviado << l.section(QLatin1Char('|'), 0, 0);
    EXPECT_EQ(enviado, porNombre);
}

} // namespace
