// The differences report: its rows for documents sent from counts (entries and exits since the
// first capture up to the document's creation, combined counts summed) and for documents the ERP
// wrote itself, the filters and their limits, the print rows two users write at once, the
// exported workbook read back, and the window over them.

#include "conteo_prueba.h"
#include "support/app_prueba.h"

#include "comun/mensajes.h"
#include "fb/statement.h"
#include "inventory/inv_diferencias.h"
#include "inventory/inv_envio.h"
#include "inventory/tfrep_diferencias.h"
#include "report/reporte.h"
#include "sheet/libro.h"
#include "support/lector_xlsx.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace conteo_prueba;

namespace {

// Builds a moment on one fixed day, 14 February 2033, so that capture, movement and send times
// differ by hour and minute alone.
QDateTime el(int h, int m) {
    return QDateTime(QDate(2033, 2, 14), QTime(h, m));
}

// "clave|conteo|existencia|diferencia|entrada|salida|total" of each article row, per document.
QStringList filas(const QList<ArticuloDif>& articulos, qint64 docto = 0) {
    QStringList r;
    // A docto of 0 takes the rows of all documents. The numbers go through the default format of
    // arg, so 13.0 is written as 13; the expected rows built by fila in the first test use the
    // same format, which is what lets the strings be compared.
    for (const ArticuloDif& a : articulos)
        if (docto == 0 || a.idMaestro == docto)
            r << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                     .arg(a.clave)
                     .arg(a.conteo)
                     .arg(a.existencia)
                     .arg(a.diferencia)
                     .arg(a.entrada)
                     .arg(a.salida)
                     .arg(a.total);
    return r;
}

// One database and one user, ANA, whose connections serve both the sender and the report. The
// expected figures come from sql, a separate helper, so they do not rest on the code under test.
// Googletest builds a new object for each test, so nothing carries over from one to the next.
class DiferenciasTest : public ::testing::Test {
protected:
    DiferenciasTest()
        : sql(base.ruta()), ana(base.ruta(), QStringLiteral("ANA")),
          envio(ana.c, *ana.reg, *ana.s, QStringLiteral("ANA")), reporte(ana.c) {
        ajustes::Guarda(*ana.reg, ajustes::FolioInventario, QStringLiteral("DIF000001"));
        // The clock of the send stands still at 18:00, which makes the upper end of the movement
        // window exact: an exit at 18:00 is inside it and an entry at 18:01 is not.
        envio.reloj = [] { return el(18, 0); };
        // no document of the demo data gets in the way
        sql.exec(QStringLiteral("update doctos_invfis set aplicado = 'S'"));
    }

    // Adds one stock movement, 'E' for an entry and 'S' for an exit. The counter is raised before
    // use and padded to eight digits, so the first movement of a test is D00000001 and no two of
    // them share a number.
    void movimiento(char naturaleza, const QString& clave, double unidades, const QDateTime& creado,
                    int almacen = 161) {
        sql.movimiento(almacen, naturaleza, QStringLiteral("D%1").arg(++m_movs, 8, 10, QLatin1Char('0')), clave,
                       unidades, creado);
    }

    // A stored and sent count of warehouse 161 with the given captures.
    ResultadoEnvio enviado(const QList<std::tuple<QString, double, QDateTime>>& capturas) {
        Conteo c;
        c.almacenId = 161;
        c.fecha = el(0, 0).date();
        c.fechaCreacion = el(8, 0);
        for (const auto& [clave, cantidad, cuando] : capturas) {
            // The line is built from the article that the validation returns, so a test names
            // articles by key and the ids are looked up here.
            const ValidacionArticulo v = ana->ValidaArticulo(sql.articulo(clave), 161, true, false);
            c.lineas << ServicioConteos::NuevaLinea(v.articulo, cantidad, cuando);
        }
        const ResultadoConteo g = ana->GuardarInventario(c);
        // A failed step throws because the ASSERT macros cannot be used in a function that returns
        // a value; googletest reports the exception as a failure of the test, with the service's
        // own text.
        if (!g) throw std::runtime_error(g.texto.toStdString());
        // The send works on the count as Carga returns it for the saved id, not on the local c
        // that was filled above.
        Conteo k = *ana->Carga(g.id, false);
        const ResultadoEnvio r = envio.Enviar(k, false);
        if (!r) throw std::runtime_error(r.texto.toStdString());
        return r;
    }

    // Asks the database for the quantity on hand. current_date is the day the test runs, not the
    // fixed day of el(), so the tests read this figure instead of writing one in.
    double existencia(const QString& clave, int almacen = 161) {
        return sql
            .valor(QStringLiteral("select existencia from exival_art(:a, :al, current_date, 'N')"),
                   {{"a", qint64(sql.articulo(clave))}, {"al", qint64(almacen)}})
            .toDouble();
    }

    // Fills the two lists of the fixture. Filtros calls this once per case on the same lists and
    // checks their exact content, so it also depends on Llena dropping the rows of the call
    // before.
    ResultadoDif llena(const FiltroDiferencias& f = {}) { return reporte.Llena(f, documentos, articulos); }

    // The order of these members matters, since C++ builds them as declared whatever the
    // initializer list says: base must exist before sql and ana open its path, and ana before
    // envio and reporte take its connections. They are destroyed in the reverse order.
    Base base;
    Sql sql;
    Sesion ana;
    EnvioConteos envio;
    ReporteDiferencias reporte;
    QList<DocumentoDif> documentos;
    QList<ArticuloDif> articulos;

private:
    int m_movs = 0;
};

// A document sent from a count: counted quantity from the count's lines, entries and exits from
// the first capture to the document's creation (both included), what came after ignored; the
// difference is the quantity on hand now minus the document's units. A document sent from two
// combined counts sums both; one the ERP wrote itself shows its own units and no movements.
// Applied and cancelled documents are not listed.
TEST_F(DiferenciasTest, FilasDeDocumentosEnviadosYDelErp) {
    const QString a = QStringLiteral("TOR0001"), b = QStringLiteral("TOR0002");
    movimiento('S', a, 1, el(9, 59)); // before the first capture
    movimiento('E', a, 4, el(10, 0)); // at the first capture
    // Lies between the two captures of this article at 10:00 and 13:00. It counts because the
    // window opens at the first capture, not at the last.
    movimiento('S', a, 3, el(12, 0));
    movimiento('S', b, 2, el(18, 0)); // at the send
    movimiento('E', a, 9, el(18, 1)); // after the send
    // The two captures of a add up to 10 + 2 = 12 and become one line of the document. For b the
    // window opens at 11:00 and its exit at 18:00 falls on the closing edge, which is included.
    const ResultadoEnvio uno = enviado({{a, 10, el(10, 0)}, {b, 5, el(11, 0)}, {a, 2, el(13, 0)}});
    // the send recalculated: a 12 + 4 - 3, b 5 - 2
    EXPECT_EQ(
        sql.filas(QStringLiteral(
                      "select clave_articulo, unidades from doctos_invfis_det where docto_invfis_id = :d "
                      "order by docto_invfis_det_id"),
                  {{"d", uno.docto}}),
        (QStringList{QStringLiteral("TOR0001|13.00000"), QStringLiteral("TOR0002|3.00000")}));

    // combined: 3 + 4 of one article in two counts
    Sesion juan(base.ruta(), QStringLiteral("JUAN"));
    EnvioConteos envioJuan(juan.c, *juan.reg, *juan.s, QStringLiteral("JUAN"));
    // Stands an hour after the 19:00 captures below. No movement of TOR0003 is added in between,
    // hence the zero entries and exits expected for the combined document.
    envioJuan.reloj = [] { return el(20, 0); };
    QList<qint64> ids;
    // Two separate counts of the same article, so that the 7 expected later can only come from
    // adding across counts, not from adding lines within one.
    for (const double cantidad : {3.0, 4.0}) {
        Conteo c;
        c.almacenId = 161;
        c.fecha = el(0, 0).date();
        const ValidacionArticulo v =
            juan->ValidaArticulo(sql.articulo(QStringLiteral("TOR0003")), 161, true, false);
        c.lineas << ServicioConteos::NuevaLinea(v.articulo, cantidad, el(19, 0));
        ids << juan->GuardarInventario(c).id;
    }
    const Combinacion k = envioJuan.JuntarDetalles(ids, ids.first());
    // The ids, the lines and the loaded data are taken from what JuntarDetalles returned; just the
    // chosen id and the warehouse are set by hand.
    ConteoCombinado cc;
    cc.ids = k.ids;
    cc.idElegido = ids.first();
    cc.almacenId = 161;
    cc.lineas = k.lineas;
    cc.cargadas = k.cargadas;
    const ResultadoEnvio combinado = envioJuan.InsertarInventarioCombinado(cc);
    ASSERT_TRUE(combinado) << combinado.texto.toStdString();

    // Neither flag is set on this document, so the report must list it. The two after it set one
    // flag each and must stay out, although they hold an article that is listed elsewhere.
    const qint64 erp = sql.documento(161, QStringLiteral("N"), QStringLiteral("N"),
                                     {{sql.articulo(QStringLiteral("TOR0004")), 6}});
    sql.documento(161, QStringLiteral("S"), QStringLiteral("N"), {{sql.articulo(a), 1}});
    sql.documento(161, QStringLiteral("N"), QStringLiteral("S"), {{sql.articulo(a), 1}});

    ASSERT_TRUE(llena());
    QStringList docs;
    for (const DocumentoDif& d : documentos) {
        EXPECT_EQ(d.estatus, QStringLiteral("No aplicado"));
        EXPECT_FALSE(d.seleccion);
        docs << QString::number(d.id);
    }
    // The size and the three lookups together fix the set of documents without fixing their order.
    // The exact 3 holds because the constructor marked the existing documents as applied.
    EXPECT_EQ(docs.size(), 3);
    EXPECT_TRUE(docs.contains(QString::number(uno.docto)) &&
                docs.contains(QString::number(combinado.docto)) && docs.contains(QString::number(erp)));
    // Builds an expected row in the format of filas. The difference is stock minus document units
    // and the total is count plus entries minus exits: for a that is 12 + 4 - 3 = 13, the same as
    // its units, while the difference is the stock read now minus 13.
    auto fila = [&](const QString& clave, double conteo, double unidades, double entrada, double salida) {
        const double e = existencia(clave);
        return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
            .arg(clave)
            .arg(conteo)
            .arg(e)
            .arg(e - unidades)
            .arg(entrada)
            .arg(salida)
            .arg(conteo + entrada - salida);
    };
    EXPECT_EQ(filas(articulos, uno.docto), (QStringList{fila(a, 12, 13, 4, 3), fila(b, 5, 3, 0, 2)}));
    EXPECT_EQ(filas(articulos, combinado.docto), QStringList{fila(QStringLiteral("TOR0003"), 7, 7, 0, 0)});
    // With no count behind the document, its own 6 units stand in the count column too, so count,
    // units and total are the same number.
    EXPECT_EQ(filas(articulos, erp), QStringList{fila(QStringLiteral("TOR0004"), 6, 6, 0, 0)});
    for (const ArticuloDif& r : articulos) {
        const double precio =
            sql.valor(QStringLiteral("select precio1 from precios_art(:a, 'S', 42, 0, 0, 0, 0)"),
                      {{"a", qint64(sql.articulo(r.clave))}})
                .toDouble();
        EXPECT_DOUBLE_EQ(r.precioUnitario, precio) << r.clave.toStdString();
        // The amount follows the difference, not the units, so it carries its sign: an article
        // with less stock than the document's units gives a negative total.
        EXPECT_DOUBLE_EQ(r.totalPrecio, r.diferencia * precio) << r.clave.toStdString();
        // Document and key are enough to find the detail line, because here no document holds an
        // article twice; even the two captures of TOR0001 ended in one line.
        EXPECT_EQ(
            r.id,
            sql.entero(
                QStringLiteral("select docto_invfis_det_id from doctos_invfis_det where docto_invfis_id = :d "
                               "and clave_articulo = :c"),
                {{"d", r.idMaestro}, {"c", r.clave}}));
    }
}

// The filters: lines, groups, classifiers and their values, the warehouse, the period and "Solo
// Diferencias"; an article with several classifier values is listed once; id lists longer than
// 200 characters stop the fill with their message, keeping the document row added before.
TEST_F(DiferenciasTest, Filtros) {
    const int a = sql.articulo(QStringLiteral("TOR0001")), b = sql.articulo(QStringLiteral("TOR0002")),
              c = sql.articulo(QStringLiteral("TOR0003"));
    // Existing classifier values of the three articles are removed first, so that the classifier
    // cases see just the values inserted below.
    sql.exec(QStringLiteral("delete from elementos_cat_clasif where elemento_id in (:a, :b, :c)"),
             {{"a", qint64(a)}, {"b", qint64(b)}, {"c", qint64(c)}});
    for (const auto& [art, linea] : {std::pair{a, 311}, std::pair{b, 314}, std::pair{c, 320}})
        sql.exec(QStringLiteral("update articulos set linea_articulo_id = :l where articulo_id = :a"),
                 {{"l", qint64(linea)}, {"a", qint64(art)}});
    // TOR0001 gets one value for classifier 601 and two for 602, TOR0002 one for 601, and TOR0003
    // none. A plain join on the values would therefore repeat TOR0001 in the case with 621 and
    // 622.
    for (const auto& [art, valor] :
         {std::pair{a, 611}, std::pair{a, 621}, std::pair{a, 622}, std::pair{b, 612}})
        sql.exec(QStringLiteral(
                     "insert into elementos_cat_clasif (elem_cat_clasif_id, valor_clasif_id, elemento_id) "
                     "values (-1, :v, :a)"),
                 {{"v", qint64(valor)}, {"a", qint64(art)}});
    // a's quantity on hand equals its units: no difference
    const double enMano = existencia(QStringLiteral("TOR0001"));
    // The units are set from the stock on hand to give known differences: 0 for a, -1 for b and
    // 0.5 for c. That covers both signs and a fraction, so "only differences" must drop a and keep
    // the other two.
    const qint64 docto = sql.documento(161, QStringLiteral("N"), QStringLiteral("N"),
                                       {{a, enMano},
                                        {b, existencia(QStringLiteral("TOR0002")) + 1},
                                        {c, existencia(QStringLiteral("TOR0003")) - 0.5}});
    // Fixes the document's date inside February 2033, so the February period finds it and the
    // March one does not.
    sql.exec(QStringLiteral("update doctos_invfis set fecha = '2033-02-14' where docto_invfis_id = :d"),
             {{"d", docto}});

    QList<int> muchas;
    for (int i = 0; i < 40; ++i)
        muchas << 100000 + i; // 40 ids of 6 digits and a comma: over 200 characters
    // One run of the report. An empty texto means the fill must succeed; otherwise it is the exact
    // message of the failure.
    struct Caso {
        // More than a label for the trace: a name that begins with "other", together with an empty
        // list of keys, tells the loop to expect no document row.
        const char* nombre;
        FiltroDiferencias f;
        QStringList claves;
        QString texto;
    };
    const FiltroDiferencias ninguno;
    // Changes a copy of the empty filter, so a case holds just the conditions it names and none
    // left over from another.
    auto con = [&](auto cambia) {
        FiltroDiferencias f = ninguno;
        cambia(f);
        return f;
    };
    const QStringList todas{QStringLiteral("TOR0001"), QStringLiteral("TOR0002"), QStringLiteral("TOR0003")};
    const Caso casos[] = {
        {"none", ninguno, todas, {}},
        {"line", con([](auto& f) { f.lineas = {311}; }), {QStringLiteral("TOR0001")}, {}},
        {"group", con([](auto& f) { f.grupos = {302}; }), {QStringLiteral("TOR0002")}, {}},
        {"line and group",
         con([](auto& f) {
             // Conditions of different kinds must all hold. The two lines allow TOR0001 and
             // TOR0002, and the group then leaves TOR0002.
             f.lineas = {311, 314};
             f.grupos = {302};
         }),
         {QStringLiteral("TOR0002")},
         {}},
        {"classifier",
         con([](auto& f) { f.clasificadores = {601}; }),
         {QStringLiteral("TOR0001"), QStringLiteral("TOR0002")},
         {}},
        {"classifier and value",
         con([](auto& f) {
             // The value narrows the classifier: 601 alone lets TOR0001 and TOR0002 through, and
             // 612 belongs to TOR0002.
             f.clasificadores = {601};
             f.valores = {612};
         }),
         {QStringLiteral("TOR0002")},
         {}},
        {"other classifier, two values",
         con([](auto& f) {
             f.clasificadores = {602};
             f.valores = {621, 622};
         }),
         {QStringLiteral("TOR0001")},
         {}},
        {"only differences",
         con([](auto& f) { f.soloDiferencias = true; }),
         {QStringLiteral("TOR0002"), QStringLiteral("TOR0003")},
         {}},
        {"warehouse", con([](auto& f) { f.almacenId = 161; }), todas, {}},
        {"other warehouse", con([](auto& f) { f.almacenId = 162; }), {}, {}},
        {"period",
         con([](auto& f) {
             f.periodo = RangoFechas{QDate(2033, 2, 1), QDate(2033, 2, 28)};
         }),
         todas,
         {}},
        {"other period",
         con([](auto& f) {
             f.periodo = RangoFechas{QDate(2033, 3, 1), QDate(2033, 3, 31)};
         }),
         {},
         {}},
        {"too many lines",
         con([&](auto& f) {
             // Both lists are too long here, yet the message expected is the one about lines,
             // which fixes the order of the two checks.
             f.lineas = muchas;
             f.grupos = muchas;
         }),
         {},
         QStringLiteral("Reduzca la cantidad de lineas seleccionadas")},
        {"too many groups",
         con([&](auto& f) { f.grupos = muchas; }),
         {},
         QStringLiteral("Reduzca la cantidad de grupos seleccionados")},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        const ResultadoDif r = llena(k.f);
        QStringList claves;
        for (const ArticuloDif& x : articulos)
            claves << x.clave;
        // Compared as ordered lists, so a repeated article or a changed order fails as well as a
        // missing one. In the cases that stop with a message the list must be empty.
        EXPECT_EQ(claves, k.claves);
        if (k.texto.isEmpty()) {
            EXPECT_TRUE(r.ok) << r.texto.toStdString();
            // The warehouse and the period choose documents, so a mismatch leaves none. The
            // filters on articles leave the document row in place whichever articles they drop.
            EXPECT_EQ(documentos.size(),
                      k.claves.isEmpty() && QLatin1String(k.nombre).startsWith(QLatin1String("other")) ? 0
                                                                                                       : 1);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.texto, k.texto);
            EXPECT_EQ(r.titulo, QStringLiteral("Aviso del sistema"));
            // ASSERT and not EXPECT, because the next line reads the first element and an empty
            // list has none.
            ASSERT_EQ(documentos.size(), 1); // the row added before the check stays
            EXPECT_EQ(documentos.first().id, docto);
        }
    }
    // 40 ids of 6 digits make 240 characters and the 39 commas between them bring it to 279, well
    // over the limit of 200; there is no comma at the end.
    EXPECT_EQ(ListaIds(muchas).size(), 279);
    EXPECT_EQ(ListaIds({1, 22, 333}), QStringLiteral("1,22,333"));
}

// Two users printing at once: each one's rows are in KVO_TEMPORAL only for their own print, the
// report template run in each user's transaction shows that user's documents only, and nothing
// is left afterwards.
TEST_F(DiferenciasTest, DosUsuariosImprimenCadaUnoLoSuyo) {
    appPrueba(); // the report lays its text out with fonts
    // One article here and two in the other document, so the row counts of 1 and 2 checked below
    // tell whose rows a transaction sees.
    const qint64 d1 = sql.documento(161, QStringLiteral("N"), QStringLiteral("N"),
                                    {{sql.articulo(QStringLiteral("TOR0001")), 1}});
    const qint64 d2 = sql.documento(
        162, QStringLiteral("N"), QStringLiteral("N"),
        {{sql.articulo(QStringLiteral("TOR0002")), 2}, {sql.articulo(QStringLiteral("TOR0003")), 3}});
    // The folios are what the printed text is searched for, as sql.documento returns the id of the
    // document and not its folio.
    const QString f1 =
        sql.valor(QStringLiteral("select folio from doctos_invfis where docto_invfis_id = :d"), {{"d", d1}});
    const QString f2 =
        sql.valor(QStringLiteral("select folio from doctos_invfis where docto_invfis_id = :d"), {{"d", d2}});

    // the template the print dialog preselects, from the configuration database
    fb::Database config;
    config.setParams(testenv::server(plantillas().erp->config()));
    config.connect();
    fb::Transaction trc(config);
    fb::Statement q(config, &trc);
    q.setSql(QStringLiteral("select template from rb_item where name = 'General'"));
    q.exec();
    ASSERT_TRUE(q.next());
    // The template is built while the statement still stands on its row, before the close and the
    // commit. Both users then run this same object.
    const rpt::Reporte general = rpt::Reporte::desdeFlujo(q.field(0).asBytes());
    q.close();
    trc.commit();
    // Runs the template in the update transaction of the given session, the one in which that
    // user's print rows are visible, and joins the text of its pages for searching.
    auto texto = [&](Sesion& s) {
        const rpt::Documento d = general.ejecuta(s.c.fbDatabase, s.c.fbUpdateTrans);
        QStringList t;
        for (int i = 0; i < d.paginas(); ++i)
            t << d.textos(i);
        return t.join(QLatin1Char(' '));
    };

    Sesion juan(base.ruta(), QStringLiteral("JUAN"));
    ReporteDiferencias deJuan(juan.c);
    QList<DocumentoDif> docsJuan;
    QList<ArticuloDif> artsJuan;
    ASSERT_TRUE(llena());
    ASSERT_TRUE(deJuan.Llena({}, docsJuan, artsJuan));
    // Both lists hold both documents, since neither fill had a filter. What separates the two
    // prints is the mark alone: Ana's on d1, Juan's on d2.
    for (DocumentoDif& d : documentos)
        d.seleccion = d.id == d1;
    for (DocumentoDif& d : docsJuan)
        d.seleccion = d.id == d2;

    QString impresoAna, impresoJuan;
    // Start at -1 so that a callback that never ran cannot be taken for a print with zero rows.
    qint64 filasAna = -1, filasJuan = -1;
    // Counts without any condition on the user, on purpose: a result of 1 or 2 then shows that the
    // transaction itself sees no rows but its own.
    auto cuenta = [](Sesion& s) {
        fb::Statement c(s.c.fbDatabase, &s.c.fbUpdateTrans);
        c.setSql(QStringLiteral("select count(*) from kvo_temporal"));
        c.exec();
        c.next();
        const qint64 n = c.field(0).asInt64();
        c.close();
        return n;
    };
    // The prints are nested. Juan's starts and ends inside Ana's callback, and Ana's rows are
    // counted and printed after that, so the checks also show that the end of his print neither
    // removed her rows nor left his visible to her.
    const ResultadoDif ra = reporte.Imprime(documentos, articulos, [&] {
        // Juan prints while Ana's rows are there
        const ResultadoDif rj = deJuan.Imprime(docsJuan, artsJuan, [&] {
            filasJuan = cuenta(juan);
            impresoJuan = texto(juan);
        });
        EXPECT_TRUE(rj.ok) << rj.texto.toStdString();
        filasAna = cuenta(ana);
        impresoAna = texto(ana);
    });
    ASSERT_TRUE(ra.ok) << ra.texto.toStdString();
    EXPECT_EQ(filasAna, 1);
    EXPECT_EQ(filasJuan, 2);
    EXPECT_TRUE(impresoAna.contains(f1)) << impresoAna.toStdString();
    EXPECT_FALSE(impresoAna.contains(f2)) << impresoAna.toStdString();
    EXPECT_TRUE(impresoJuan.contains(f2)) << impresoJuan.toStdString();
    EXPECT_FALSE(impresoJuan.contains(f1)) << impresoJuan.toStdString();
    // Asked through sql, outside both users' transactions. With the two checks that follow it
    // shows that no rows stay in the table and that neither print leaves its transaction open.
    EXPECT_EQ(sql.entero(QStringLiteral("select count(*) from kvo_temporal")), 0);
    EXPECT_FALSE(ana.c.fbUpdateTrans.active());
    EXPECT_FALSE(juan.c.fbUpdateTrans.active());

    // no marked document: an empty print, and still nothing left
    for (DocumentoDif& d : documentos)
        d.seleccion = false;
    // The value must change from -1 to 0, which proves that the callback runs even when there is
    // nothing to print.
    qint64 vacio = -1;
    ASSERT_TRUE(reporte.Imprime(documentos, articulos, [&] { vacio = cuenta(ana); }));
    EXPECT_EQ(vacio, 0);
}

// The exported workbook read back: headings in bold, one row per marked document and its article
// rows, keys as text, the difference and the entries to whole units with halves to even, the rest
// as they are, the widths and the panes frozen below the first row. A new file each time.
TEST(DiferenciasExportar, LibroLeido) {
    testenv::TempDir dir;
    // On Unix Qt takes its temporary directory from this variable, so the workbooks land in dir;
    // the check on absolutePath below relies on it.
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    Conexiones c; // the export reads nothing from the database
    ReporteDiferencias reporte(c);
    const QList<DocumentoDif> docs{
        {7, QStringLiteral("INV0000042"), QDate(2033, 2, 14), QStringLiteral("No aplicado"), true},
        {8, QStringLiteral("INV0000043"), QDate(2033, 2, 15), QStringLiteral("No aplicado"), false}};
    QList<ArticuloDif> arts;
    auto art = [](qint64 doc, const char* clave, double conteo, double existencia, double diferencia,
                  double entrada, double salida) {
        ArticuloDif a;
        a.idMaestro = doc;
        a.clave = QLatin1String(clave);
        a.nombre = QStringLiteral("Art %1").arg(QLatin1String(clave));
        a.conteo = conteo;
        a.existencia = existencia;
        a.diferencia = diferencia;
        a.entrada = entrada;
        a.salida = salida;
        return a;
    };
    // The halves show which columns are rounded: 2.5 turns into 2 as difference and entry but
    // stays 2.5 as count and exit. "000123" would lose its zeros if written as a number. The row
    // of document 8 stands before the last one of document 7, so rows have to be picked by their
    // document, not by position.
    arts << art(7, "000123", 2.5, 5.25, 2.5, 2.5, 2.5) << art(7, "A-7", 1, 4.5, 3.5, 0.5, 1.5)
         << art(8, "B-9", 1, 1, 0, 0, 0) << art(7, "Z", 0, -1.5, -1.5, 1.5, 0);

    QString abierto;
    QString archivo;
    // The last argument receives the path in place of a program that would open the workbook;
    // returning true reports that it opened.
    const ResultadoDif r = reporte.Exporta(docs, arts, &archivo, [&](const QString& f) {
        abierto = f;
        return true;
    });
    ASSERT_TRUE(r.ok) << r.texto.toStdString();
    EXPECT_EQ(abierto, archivo);
    EXPECT_TRUE(QFileInfo(archivo).fileName().startsWith(QLatin1String("Diferencias-")));
    EXPECT_EQ(QFileInfo(archivo).absolutePath(), QDir(dir.path()).absolutePath());

    const lector_xlsx::Hoja h = lector_xlsx::Lee(archivo);
    struct Celda {
        const char* ref;
        const char* valor;
        bool negrita;
    };
    // Row 1 holds the document headings, row 2 the document, row 3 the article headings and rows 4
    // to 6 its articles. 48624 is the sheet's day number for 14 February 2033, counted from 30
    // December 1899. D1, F1 and J3 are empty but bold, because the heading style goes on past the
    // last title.
    const Celda celdas[] = {
        {"A1", "Folio", true},      {"B1", "Fecha", true},
        {"C1", "Estatus", true},    {"D1", "", true},
        {"F1", "", true},           {"A2", "INV0000042", false},
        {"B2", "48624", false},     {"C2", "No aplicado", false},
        {"A3", "Clave", true},      {"B3", "Nombre", true},
        {"C3", "Conteo  ", true},   {"D3", "Existencia", true},
        {"E3", "Diferencia", true}, {"F3", "Entrada", true},
        {"G3", "Salida", true},     {"J3", "", true},
        {"A4", "000123", false},    {"B4", "Art 000123", false},
        {"C4", "2.5", false},       {"D4", "5.25", false},
        {"E4", "2", false},         {"F4", "2", false},
        {"G4", "2.5", false},       {"A5", "A-7", false},
        {"E5", "4", false},         {"F5", "0", false},
        {"G5", "1.5", false},       {"A6", "Z", false},
        {"D6", "-1.5", false},      {"E6", "-2", false},
        {"F6", "2", false},         {"A7", "", false}, // the unmarked document is not exported
    };
    for (const Celda& k : celdas) {
        SCOPED_TRACE(k.ref);
        const lector_xlsx::Celda x = h.celda(QLatin1String(k.ref));
        EXPECT_EQ(x.valor, QLatin1String(k.valor));
        EXPECT_EQ(x.negrita, k.negrita);
    }
    // Both are needed for a key such as 000123: the cell has to hold text, and the "@" format
    // makes a sheet program keep it as text when it is edited.
    for (const char* ref : {"A4", "A5", "A6"}) {
        EXPECT_EQ(h.celda(QLatin1String(ref)).formato, QStringLiteral("@")) << ref;
        EXPECT_TRUE(h.celda(QLatin1String(ref)).texto) << ref;
    }
    EXPECT_FALSE(h.celda(QStringLiteral("B2")).texto); // a date value, not text
    EXPECT_EQ(h.celda(QStringLiteral("B2")).formato, QStringLiteral("dd/mm/yyyy"));
    // Columns are numbered from 1. The widths may differ by up to 1 from the nominal value.
    const std::pair<int, double> anchos[] = {{1, 50}, {2, 16}, {3, 40}, {4, 16}, {7, 16}, {10, 16}};
    for (const auto& [col, ancho] : anchos)
        EXPECT_NEAR(h.anchos.value(col), ancho, 1) << col;
    EXPECT_TRUE(h.congelada);
    EXPECT_EQ(h.filasCongeladas, 1);

    // again: another file, the first one left as it was
    const QByteArray primero = [&] {
        // Read inside a function of its own, so the file is closed again before the second export
        // begins.
        QFile f(archivo);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QString segundo;
    ASSERT_TRUE(reporte.Exporta(docs, arts, &segundo, [](const QString&) { return true; }));
    EXPECT_NE(segundo, archivo);
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), primero);

    // Without documents the export ends in a message and not in an empty workbook. The pointer for
    // the path is null here, as the caller has no use for it.
    const ResultadoDif sinDocs = reporte.Exporta({}, {}, nullptr, [](const QString&) { return true; });
    EXPECT_FALSE(sinDocs.ok);
    EXPECT_EQ(sinDocs.texto, QStringLiteral("No tiene folios de inventarios sin aplicar."));
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    qunsetenv("TMPDIR");
}

TEST(DiferenciasExportar, RedondeoMitadAlPar) {
    // The pairs 2.4999 and 2.5001 show that just exact halves go to the even neighbour; these
    // halves have exact binary values, so no tolerance is needed. For -0.5 a result of negative
    // zero also passes, since it compares equal to 0.
    const std::pair<double, double> casos[] = {{2.5, 2}, {3.5, 4},    {-2.5, -2},  {-3.5, -4}, {0.5, 0},
                                               {1.5, 2}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0},  {7, 7}};
    for (const auto& [v, r] : casos)
        EXPECT_EQ(ReporteDiferencias::RedondeaPar(v), r) << v;
}

// The window: the warehouse choice starts empty, the period stored under "VisorREPORTES" is shown
// and filters, "Actualizar" fills master and detail rows, ticking a group empties the lines list
// until its next focus, marks go into the print through the print dialog with the template of the
// report type, and the options enable "Exportar" and "Imprimir".
TEST_F(DiferenciasTest, Ventana) {
    appPrueba();
    QList<MensajeMostrado> mensajes;
    // Records the messages and answers OK, so no dialog can block the test. The handler refers to
    // the local list mensajes and is therefore taken out again at the end.
    setManejadorMensajes([&](const MensajeMostrado& m) {
        mensajes << m;
        return mb::IdOk;
    });
    // Two documents that differ in date: this one falls inside the stored period and the next one,
    // dated in May, outside. The single row expected after "Actualizar" shows that the period was
    // applied.
    const qint64 dentro = sql.documento(161, QStringLiteral("N"), QStringLiteral("N"),
                                        {{sql.articulo(QStringLiteral("TOR0001")), 1}});
    const qint64 fuera = sql.documento(161, QStringLiteral("N"), QStringLiteral("N"),
                                       {{sql.articulo(QStringLiteral("TOR0002")), 1}});
    sql.exec(QStringLiteral("update doctos_invfis set fecha = '2033-02-14' where docto_invfis_id = :d"),
             {{"d", dentro}});
    sql.exec(QStringLiteral("update doctos_invfis set fecha = '2033-05-01' where docto_invfis_id = :d"),
             {{"d", fuera}});
    Periodo p;
    p.cPeriodo = periodo::Rango;
    p.cfecha1 = QDate(2033, 2, 1);
    p.cfecha2 = QDate(2033, 2, 28);
    conectaSysdba(ana.c, ana.c.fbConfig, plantillas().erp->config());
    // Stored before the window is created and for the same user name that the window gets, so that
    // the window finds it when it loads its period.
    ASSERT_TRUE(GuardaPeriodo(ana.c, QStringLiteral("SYSDBA"), QStringLiteral("Inventarios"),
                              QStringLiteral("VisorREPORTES"), p));

    // The whole sequence runs twice. With 0x1 both buttons must be off and with 0x7 both on; the
    // rest calls the click methods directly and so does not depend on the buttons' state.
    for (const quint32 acceso : {0x1u, 0x7u}) {
        SCOPED_TRACE(acceso);
        TfRep_Diferencias w(ana.c, *ana.reg, QStringLiteral("SYSDBA"));
        w.Acceso = acceso;
        w.show();
        // Lets the events that show() queued be handled before the state of the window is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Reporte Diferencias"));
        EXPECT_EQ(w.bExportar->isEnabled(), acceso == 0x7u);
        EXPECT_EQ(w.bImprimir->isEnabled(), acceso == 0x7u);
        EXPECT_EQ(w.vPlazo->itemText(0), QString::fromUtf8(" < Seleccione un almacén >"));
        EXPECT_EQ(w.vPlazo->currentData().toInt(), -1);
        EXPECT_FALSE(w.ePeriodo->text().trimmed().isEmpty());
        EXPECT_GT(w.ckGrupos->count(), 0);
        EXPECT_EQ(w.Modelo->rowCount(), 0); // filled on "Actualizar" only

        w.bActualizarClick();
        // ASSERT because the lines below read the first row and the first document. No warehouse
        // was chosen, the value still being -1, so the period alone narrows the list.
        ASSERT_EQ(w.Modelo->rowCount(), 1);
        ASSERT_EQ(w.mInvFisico.size(), 1);
        EXPECT_EQ(w.mInvFisico.first().id, dentro);
        EXPECT_EQ(w.Modelo->item(0)->rowCount(), 1);
        EXPECT_EQ(w.Modelo->item(0)->child(0, 0)->text(), QStringLiteral("TOR0001"));

        // lines follow the ticked groups
        w.LlenaLineas();
        const int todas = w.ckLineas->count();
        // Ticking has to empty the lines list at once through the window's own handler. The call
        // to LlenaLineas after it does by hand what the next focus would do, and must bring fewer
        // lines than the full list counted before.
        w.ckGrupos->item(0)->setCheckState(Qt::Checked);
        EXPECT_EQ(w.ckLineas->count(), 0);
        w.LlenaLineas();
        EXPECT_GT(w.ckLineas->count(), 0);
        EXPECT_LT(w.ckLineas->count(), todas);
        w.ckGrupos->item(0)->setCheckState(Qt::Unchecked);

        // Marks the document through the window, and the check after it makes sure the mark
        // reached mInvFisico and not just the tree.
        w.Selecciona(0, true);
        EXPECT_TRUE(w.mInvFisico.first().seleccion);
        for (QRadioButton* tipo : {w.rGeneral, w.rSoloDiferencias}) {
            tipo->setChecked(true);
            QString plantilla;
            qint64 filas = -1;
            // Takes the place of the print dialog and is called while the print rows exist, so
            // they are counted in the window's own update transaction. It is set again for each
            // report type because it refers to variables local to this loop.
            w.dialogoImpresion = [&](const QString& nombre) {
                plantilla = nombre;
                fb::Statement c(ana.c.fbDatabase, &ana.c.fbUpdateTrans);
                c.setSql(QStringLiteral("select count(*) from kvo_temporal"));
                c.exec();
                c.next();
                filas = c.field(0).asInt64();
            };
            w.bImprimirClick();
            EXPECT_EQ(plantilla,
                      tipo == w.rGeneral ? QStringLiteral("General") : QStringLiteral("Solo faltante"));
            // One marked document with one article gives one row for both report types: the type
            // changes the template, not the rows handed to it.
            EXPECT_EQ(filas, 1);
        }
        EXPECT_EQ(sql.entero(QStringLiteral("select count(*) from kvo_temporal")), 0);
        w.close();
    }
    // The text after << is evaluated only when the check fails, so first() is not called on an
    // empty list.
    EXPECT_TRUE(mensajes.isEmpty()) << mensajes.first().texto.toStdString();
    setManejadorMensajes({});
}

} // namespace
