// Count uploads from handhelds through real TCP clients: the header-and-lines form, the whole-count
// form, the status by folio, and what each leaves in the count tables.

#include "servicio_prueba.h"

#include "base/registro.h"
#include "inventory/inv_conteos.h"
#include "remote/col_metodos.h"

#include <QDate>
#include <QRandomGenerator>

using namespace servicio_prueba;

namespace {

// Builds one column description for the dataset parameters. A size of 0 is what the integer, date,
// datetime and float columns below pass, since only the string columns give a length.
QJsonObject columna(const char* nombre, const char* tipo, int largo = 0) {
    return {{"name", nombre}, {"type", tipo}, {"size", largo}};
}

// Reads each count header as one text row whose fields follow this select list, so the expected
// strings in the tests depend on its order. Casting the times to varchar fixes their form, as in
// "2026-03-02 08:15:00.0000". The coalesce calls make a null visible: "<null>" for the texts and 0
// for a missing ERP document. Ordering by folio keeps before and after snapshots comparable.
const QString kEncabezados = QStringLiteral(
    "select folio, almacen_id, cast(fecha_creacion as varchar(30)), cast(fecha_envio as varchar(30)), "
    "trim(vacio), u_captura, estatus, fecha, sucursal, coalesce(descripcion, '<null>'), "
    "coalesce(escritorio, '<null>'), coalesce(docto_invfis_id, 0) from kvo_inventario_fisico order by folio");
// Lists the lines with the folio of the header they hang from first and the folio stored in the
// line itself seventh, so a line attached to the wrong header shows up. The left join keeps lines
// whose header is gone. Nulls in the recalculated quantity and the stock read as -1, and the
// line's date is reduced to "hoy" or "otra" so that the expected text does not change from day to
// day.
const QString kLineas = QStringLiteral(
    "select i.folio, d.articulo_id, cast(d.f_captura as varchar(30)), d.u_captura, d.articulo_clave, d.almacen_id, "
    "d.folio, d.cantidad, coalesce(d.serie, '<null>'), coalesce(d.lote, '<null>'), "
    "coalesce(d.cantidad_recalculada, -1), coalesce(d.existencia, -1), trim(iif(d.fecha = current_date, 'hoy', 'otra')) "
    "from kvo_inventario_fisico_det d left join kvo_inventario_fisico i on i.kvo_in_id = d.kvo_in_id "
    "order by d.kvo_ind_id");

// Expected in front of the text when a header or a whole count is refused with a notice. Errors of
// single lines are compared without it.
const QString kPrefijo = QStringLiteral("No se pudo insertar el inventario correctamente ");

// Fixture for the upload tests. A test normally calls prepara first, then opens a Cliente and
// signs it with firma, because the sign-in belongs to the connection and not to the test. The
// parameter builders return well-formed uploads, and each test varies the one value it is about.
class ConteosRemotosTest : public ServicioTest {
protected:
    // Must run before the article ids or the user are used, since they hold 0 or nothing until
    // then. Lines are deleted ahead of headers so that no line is left without its count, and the
    // tables start empty, which lets the tests compare whole table contents.
    void prepara() {
        usuario = usuarioOrdinario(erp);
        conecta();
        ejecuta({QStringLiteral("delete from kvo_inventario_fisico_det"),
                 QStringLiteral("delete from kvo_inventario_fisico")});
        ilu = id(QStringLiteral("ILU0126"));
        kit = id(QStringLiteral("KIT001"));
        flete = id(QStringLiteral("FLETE"));
        // Picks a second article that lines can be stored for: inventoried, not a kit and
        // different from ilu. The lowest id is taken so that the choice is the same on each run
        // over the same data.
        otro = directo(QStringLiteral("select first 1 a.articulo_id from articulos a where a.es_almacenable = 'S' "
                                      "and a.es_juego = 'N' and a.articulo_id <> ") +
                       QString::number(ilu) + QStringLiteral(" order by a.articulo_id"))
                   .value(0)
                   .toLongLong();
        // An id 1000 above the highest one in use names no article, yet is still a valid number.
        // That separates the unknown article case from the malformed id case.
        inexistente = directo(QStringLiteral("select max(articulo_id) + 1000 from articulos")).value(0).toLongLong();
    }
    // Looks the article up by its key. A key that is not found gives an empty list, whose value(0)
    // is an empty text, so the result is 0 and not a failure here.
    qint64 id(const QString& clave) {
        return directo(QStringLiteral("select articulo_id from claves_articulos where clave_articulo = '%1'").arg(clave))
            .value(0)
            .toLongLong();
    }
    // Signs this connection in with the real password. Tests assert on the result, because uploads
    // on a connection without a passed check are refused and later failures would then be
    // misleading.
    bool firma(Cliente& h) {
        return h.resultado("Checar_Usuario", QJsonArray{usuario.nombre, usuario.password}) == QJsonValue(true);
    }
    // Positional parameters of the header method: folio, warehouse, creation time, date, sending
    // time, the empty mark, user and branch. The two times differ (08:15 and 09:40), so swapping
    // them would show in kEncabezados.
    static QJsonArray encabezado(const QString& folio, const QString& almacen = QStringLiteral("161"),
                                 int sucursal = 0) {
        return {folio, almacen, "2026-03-02 08:15:00", "2026-03-02", "2026-03-02 09:40:00", "N", "COLECTOR1",
                sucursal};
    }
    // Positional parameters of the line method; article, warehouse and quantity travel as text.
    // The last two, "S1" and "L1", are sent on purpose although the stored serie and lote are
    // expected to stay null.
    static QJsonArray linea(qint64 articulo, const QString& cantidad, const QString& folio = QStringLiteral("H-1"),
                            const QString& clave = QStringLiteral("ILU0126")) {
        return {QString::number(articulo), "2026-03-02 08:20:05", clave, "COLECTOR1", "161", folio, cantidad,
                "S1", "L1"};
    }
    // The whole-count datasets: one header row and the given lines (article, quantity).
    QJsonObject maestro(const QString& folio, int almacen = 161, int sucursal = 0) {
        // The creation day comes twice, as a date and as a datetime, and the stored time is
        // expected to be the datetime's 07:00:00. The sending time has no seconds and is expected
        // back as 07:30:00. The column Otra is one the count has no use for, and the upload must
        // still be accepted with it.
        return {{"columns", QJsonArray{columna("FOLIO", "string", 31), columna("Almacen_Id", "integer"),
                                       columna("Fecha_Creacion", "date"), columna("Fecha_Hora_Creacion", "datetime"),
                                       columna("Fecha_Envio", "string", 30), columna("Vacio", "string", 10),
                                       columna("Usuario_Creador", "string", 31), columna("Sucursal_Id", "integer"),
                                       columna("Otra", "string", 5)}},
                {"rows", QJsonArray{QJsonArray{folio, almacen, "2026-03-05", "2026-03-05T07:00:00", "2026-03-05 07:30",
                                               "S", "COLECTOR2", sucursal, "x"}}}};
    }
    // Cantidad is a raw QJsonValue so that a test can send null, text or a number out of range.
    // The folio parameter only fills the lines' own Folio cell; the folio of the count comes from
    // maestro.
    QJsonObject detalle(const QList<std::pair<qint64, QJsonValue>>& lineas, const QString& folio = "F-1") {
        QJsonArray rows;
        // The lines carry warehouse 162 while the header defaults to 161, so the tests can tell
        // that a line keeps its own warehouse instead of taking the header's.
        for (const auto& [articulo, cantidad] : lineas)
            rows.append(QJsonArray{double(articulo), "2026-03-05 07:10:00", "CLV", cantidad, "COLECTOR2", 162, folio});
        return {{"columns", QJsonArray{columna("articulo_id", "integer"), columna("F_Captura", "string", 30),
                                       columna("Articulo_Clave", "string", 20), columna("Cantidad", "float"),
                                       columna("U_Captura", "string", 31), columna("Almacen", "integer"),
                                       columna("Folio", "string", 31)}},
                {"rows", rows}};
    }
    // A count of the desktop under `folio` with one line, in the given state.
    void conteoEscritorio(const QString& folio, const QString& estatus, const char* docto /* null, "N", "A", "C" */) {
        QStringList s;
        QString invfis = QStringLiteral("null");
        if (docto) {
            s << QStringLiteral("insert into doctos_invfis (docto_invfis_id, almacen_id, folio, fecha, cancelado, "
                                "aplicado) values (-1, 161, 'IF%1', current_date, '%2', '%3')")
                     .arg(folio.right(6), *docto == 'C' ? "S" : "N", *docto == 'A' ? "S" : "N");
            // The document's id is looked up after its insert as the highest one, so the document
            // insert has to run before the header insert and nothing may add another document in
            // between.
            invfis = QStringLiteral("(select max(docto_invfis_id) from doctos_invfis)");
        }
        s << QStringLiteral("insert into kvo_inventario_fisico (kvo_in_id, folio, almacen_id, estatus, escritorio, "
                            "fecha, docto_invfis_id) values (-1, '%1', 161, '%2', 'S', current_date, %3)")
                 .arg(folio, estatus, invfis)
          << QStringLiteral("insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, almacen_id, "
                            "folio, cantidad) values (-1, (select kvo_in_id from kvo_inventario_fisico where folio = "
                            "'%1'), %2, 161, '%1', 9)")
                 .arg(folio)
                 .arg(ilu);
        ejecuta(s);
    }
    // Gives an empty text when the reply carries no error, so comparing with an empty QString also
    // asserts success.
    static QString error(const QJsonObject& r) { return r.value("error").toObject().value("message").toString(); }

    Usuario usuario;
    qint64 ilu = 0, kit = 0, flete = 0, otro = 0, inexistente = 0;
};

// Covers the normal path of the two-step form: one header, then lines on the same connection. The
// kit and the service answer just like stored lines, with a null result and no notice, so only the
// table contents show that they were left out.
TEST_F(ConteosRemotosTest, AHeaderAndItsLinesLandAsAPendingCountColumnByColumn) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    const QJsonObject r = h.llama("Recibir_Inventario", encabezado("H-1"));
    EXPECT_TRUE(r.contains("result") && r.value("result").isNull()) << error(r).toStdString();
    // COLECTOR1 is followed by P, the pending state, and by the day sent as the fourth parameter.
    // The trailing 0 means that no ERP document is linked.
    EXPECT_EQ(directo(kEncabezados),
              QStringList{"H-1|161|2026-03-02 08:15:00.0000|2026-03-02 09:40:00.0000|N|COLECTOR1|P|2026-03-02|0|"
                          "<null>|<null>|0"});
    struct Caso {
        const char* nombre;
        QJsonArray params;
        bool guarda;
    };
    const Caso casos[] = {
        {"an inventoried article, 2.5 kept", linea(ilu, "2.5"), true},
        {"another one, blanks around the number", linea(otro, " 3 ", "H-1", "OTRA"), true},
        {"a kit is skipped without a word", linea(kit, "1"), false},
        {"a service (not inventoried) too", linea(flete, "1"), false},
    };
    for (const Caso& c : casos) {
        const QJsonObject x = h.llama("Recibir_Inventario_Detalle", c.params);
        EXPECT_TRUE(x.contains("result") && x.value("result").isNull()) << c.nombre << error(x).toStdString();
    }
    // Four lines were sent and two are expected. The quantities come back with five decimals, so
    // "2.5" reads 2.50000 and " 3 " reads 3.00000 once its blanks are ignored.
    EXPECT_EQ(directo(kLineas),
              (QStringList{QStringLiteral("H-1|%1|2026-03-02 08:20:05.0000|COLECTOR1|ILU0126|161|H-1|2.50000|<null>|"
                                          "<null>|-1.00|-1|hoy")
                               .arg(ilu),
                           QStringLiteral("H-1|%1|2026-03-02 08:20:05.0000|COLECTOR1|OTRA|161|H-1|3.00000|<null>|"
                                          "<null>|-1.00|-1|hoy")
                               .arg(otro)}));
    EXPECT_TRUE(avisos().isEmpty());
    // the desktop's list shows it pending under the handheld's user
    AlmacenRegistro registro(main->c);
    ServicioConteos s(main->c, registro, QStringLiteral("SYSDBA"));
    const QList<FilaConteo> lista = s.Lista();
    ASSERT_EQ(lista.size(), 1);
    EXPECT_EQ(lista[0].letra, "P");
    EXPECT_EQ(lista[0].usuario, "COLECTOR1");
    EXPECT_EQ(lista[0].almacen, QString::fromUtf8("Almacén general"));
}

// Each refused line must answer an error and hand the desktop exactly the same text, and must
// leave the header usable for the next case, since all cases run on one connection after a single
// header.
TEST_F(ConteosRemotosTest, ALineThatCannotBeStoredIsAnErrorHandedOverAndStoresNothing) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // no header on this connection yet
    QJsonObject r = h.llama("Recibir_Inventario_Detalle", linea(ilu, "1"));
    EXPECT_EQ(error(r), TServerMethods2::TextoSinEncabezado);
    EXPECT_EQ(avisos(1), QStringList{TServerMethods2::TextoSinEncabezado});
    h.resultado("Recibir_Inventario", encabezado("H-1"));
    struct Caso {
        const char* nombre;
        QJsonArray params;
        QString texto; // the error's text, and what the desktop is handed
    };
    // The first three texts are the program's own messages. The last two are fragments of the
    // database's message, which is why the loop looks for the text with contains and does not
    // compare it whole.
    const Caso casos[] = {
        {"a comma as decimal separator", linea(ilu, "2,5"), QString::fromUtf8("La cantidad \"2,5\" no es un número.")},
        {"an article id naming no article", linea(inexistente, "1"),
         ServicioConteos::Subida::TextoArticuloNoExiste(inexistente)},
        {"an article id that is no number",
         QJsonArray{"x7", "2026-03-02 08:20:05", "K", "U", "161", "H-1", "1", "", ""},
         QString::fromUtf8("El parámetro ARTICULO_ID (\"x7\") no es un entero.")},
        {"a key longer than its column", linea(ilu, "1", "H-1", QString(21, QLatin1Char('K'))), "string right truncation"},
        {"a capture time the database cannot read",
         QJsonArray{QString::number(ilu), "ayer", "K", "U", "161", "H-1", "1", "", ""}, "conversion error"},
    };
    for (const Caso& c : casos) {
        r = h.llama("Recibir_Inventario_Detalle", c.params);
        EXPECT_EQ(r.value("error").toObject().value("code").toInt(), colrpc::codigo::FallaMetodo) << c.nombre;
        EXPECT_TRUE(error(r).contains(c.texto)) << c.nombre << ": " << error(r).toStdString();
        const QStringList vistos = avisos(1);
        // Stops the test here if the notice is absent, because the next line indexes the list.
        ASSERT_EQ(vistos.size(), 1) << c.nombre;
        EXPECT_EQ(vistos[0], error(r)) << c.nombre;
    }
    EXPECT_TRUE(directo(kLineas).isEmpty());
    // The header survives its refused lines: a bad line costs only itself, not the count it was
    // meant for.
    EXPECT_EQ(directo(QStringLiteral("select count(*) from kvo_inventario_fisico")), QStringList{"1"});
}

// Two connections are open at once to show that the current count is kept per connection. A line
// goes to the count of the last header sent on its own connection, not to the last one the server
// received.
TEST_F(ConteosRemotosTest, ReplacingAFolioKeepsOnlyTheSecondUploadAndLinesFollowTheirOwnConnection) {
    prepara();
    Cliente a(puerto()), b(puerto());
    ASSERT_TRUE(firma(a));
    ASSERT_TRUE(firma(b));
    a.resultado("Recibir_Inventario", encabezado("H-1"));
    a.resultado("Recibir_Inventario_Detalle", linea(ilu, "1"));
    a.resultado("Recibir_Inventario_Detalle", linea(otro, "4"));
    // the same folio again: one count, only the new lines
    a.resultado("Recibir_Inventario", encabezado("H-1", "162"));
    a.resultado("Recibir_Inventario_Detalle", linea(ilu, "7"));
    // The second header changed the warehouse to 162, so finding a single row with 162 shows that
    // the old header was replaced and not merely kept or doubled.
    EXPECT_EQ(directo(QStringLiteral("select folio, almacen_id from kvo_inventario_fisico")), QStringList{"H-1|162"});
    EXPECT_EQ(directo(QStringLiteral("select articulo_id, cantidad from kvo_inventario_fisico_det")),
              QStringList{QStringLiteral("%1|7.00000").arg(ilu)});
    // another connection's header does not take this connection's lines
    b.resultado("Recibir_Inventario", encabezado("H-2"));
    a.resultado("Recibir_Inventario_Detalle", linea(otro, "5"));
    // H-1 holds the lines of 7 and 5 units. The second was sent after connection b opened H-2,
    // which must stay at 0 lines.
    EXPECT_EQ(directo(QStringLiteral("select i.folio, count(d.kvo_ind_id) from kvo_inventario_fisico i left join "
                                     "kvo_inventario_fisico_det d on d.kvo_in_id = i.kvo_in_id group by i.folio")),
              (QStringList{"H-1|2", "H-2|0"}));
    // a failed header leaves the connection without one: its lines go nowhere
    const QJsonObject r = a.llama("Recibir_Inventario", encabezado("H-3", "999"));
    EXPECT_EQ(error(r), kPrefijo + ServicioConteos::Subida::TextoAlmacenNoExiste(999));
    EXPECT_EQ(avisos(1), QStringList{error(r)});
    EXPECT_EQ(error(a.llama("Recibir_Inventario_Detalle", linea(ilu, "1"))), TServerMethods2::TextoSinEncabezado);
    // Still the two lines of H-1, so the line sent after the failed header was not stored
    // anywhere.
    EXPECT_EQ(directo(QStringLiteral("select count(*) from kvo_inventario_fisico_det")), QStringList{"2"});
}

// Runs each state of an existing desktop count through both upload forms. The forms answer
// differently, an error text against a plain false, but they must take the same decision and hand
// over the same notice.
TEST_F(ConteosRemotosTest, OnlyAPendingCountIsReplacedAndOnlyAWarehouseAndBranchTheErpKnows) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    struct Caso {
        const char* nombre;
        const char* estatus;
        const char* docto;
        QString texto; // empty: replaced
    };
    const Caso casos[] = {
        {"pending desktop count", "P", nullptr, {}},
        {"sent, its ERP document deleted since: pending again", "E", nullptr, {}},
        {"sent", "E", "N", ServicioConteos::Subida::TextoConteoGuardado("D-0", "E")},
        {"applied in the ERP", "E", "A", ServicioConteos::Subida::TextoConteoGuardado("D-0", "A")},
        {"cancelled here", "C", nullptr, ServicioConteos::Subida::TextoConteoGuardado("D-0", "C")},
        {"ERP document cancelled", "E", "C", ServicioConteos::Subida::TextoConteoGuardado("D-0", "C")},
    };
    int n = 0;
    for (const Caso& c : casos) {
        for (const bool entero : {false, true}) {
            // The number grows on each pass of the inner loop, so every case and form has a folio
            // of its own. The third case, for example, uses D-4 for the header form and D-5 for
            // the whole count. The texts in the table are written for D-0 and have the real folio
            // put in.
            const QString folio = QStringLiteral("D-%1").arg(n++);
            QString texto = c.texto;
            texto.replace(QLatin1String("D-0"), folio);
            conteoEscritorio(folio, QString::fromLatin1(c.estatus), c.docto);
            // For the deleted document case the count is pointed at id 999999, which stands for a
            // link whose document no longer exists, as opposed to a count that was never linked.
            if (c.estatus == QLatin1String("E") && !c.docto)
                ejecuta({QStringLiteral("update kvo_inventario_fisico set docto_invfis_id = 999999 where folio = '%1'")
                             .arg(folio)});
            // Taken after the desktop count is written and before the upload, so that a refusal
            // can be checked against the full contents of both tables and not only against this
            // folio.
            const QString antes = directo(kEncabezados).join('\n') + directo(kLineas).join('\n');
            if (entero) {
                const QJsonObject r = h.llama("Recibir_Inventario_Fisico",
                                              QJsonArray{maestro(folio), detalle({{ilu, 2}}, folio)});
                EXPECT_EQ(r.value("result"), QJsonValue(texto.isEmpty())) << c.nombre;
            } else {
                const QJsonObject r = h.llama("Recibir_Inventario", encabezado(folio));
                EXPECT_EQ(error(r), texto.isEmpty() ? QString() : kPrefijo + texto) << c.nombre;
            }
            EXPECT_EQ(avisos(texto.isEmpty() ? 0 : 1), texto.isEmpty() ? QStringList{} : QStringList{kPrefijo + texto})
                << c.nombre;
            const QStringList quedan =
                directo(QStringLiteral("select i.u_captura, count(d.kvo_ind_id) from kvo_inventario_fisico i left "
                                       "join kvo_inventario_fisico_det d on d.kvo_in_id = i.kvo_in_id where i.folio = "
                                       "'%1' group by 1").arg(folio));
            // A replacement leaves only the upload's data. The header form gives COLECTOR1 with 0
            // lines, because the desktop's line goes with the old count, and the whole form gives
            // COLECTOR2 with its one line.
            if (texto.isEmpty())
                EXPECT_EQ(quedan, QStringList{entero ? "COLECTOR2|1" : "COLECTOR1|0"}) << c.nombre;
            else
                EXPECT_EQ(directo(kEncabezados).join('\n') + directo(kLineas).join('\n'), antes) << c.nombre;
        }
    }
    // a warehouse or a branch the ERP does not know: the list would never show the count
    struct Lugar {
        int almacen;
        int sucursal;
        QString texto;
    };
    // The last entry is the counterpart of the refusals: warehouse 161 with branch 151 is expected
    // to be accepted, which shows that a branch other than 0 is not refused as such.
    const Lugar lugares[] = {{777, 0, ServicioConteos::Subida::TextoAlmacenNoExiste(777)},
                             {161, 888, ServicioConteos::Subida::TextoSucursalNoExiste(888)},
                             {161, 151, {}}};
    for (const Lugar& l : lugares) {
        // Read before both calls of the pass, so the comparison further down covers the header
        // form and the whole form together.
        const QString antes = directo(kEncabezados).join('\n');
        const QJsonObject r = h.llama("Recibir_Inventario", encabezado("L-1", QString::number(l.almacen), l.sucursal));
        EXPECT_EQ(error(r), l.texto.isEmpty() ? QString() : kPrefijo + l.texto);
        // The notice of the header form has to be taken here, before the second call, so that the
        // later check sees just the one raised by the whole count.
        EXPECT_EQ(avisos(l.texto.isEmpty() ? 0 : 1), l.texto.isEmpty() ? QStringList{} : QStringList{kPrefijo + l.texto});
        const QJsonObject f = h.llama("Recibir_Inventario_Fisico",
                                      QJsonArray{maestro("L-2", l.almacen, l.sucursal), detalle({{ilu, 1}})});
        EXPECT_EQ(f.value("result"), QJsonValue(l.texto.isEmpty()));
        if (!l.texto.isEmpty()) {
            EXPECT_EQ(directo(kEncabezados).join('\n'), antes);
            EXPECT_EQ(avisos(1), QStringList{kPrefijo + l.texto});
        }
    }
}

// A good count is stored first and then stays as the reference: each bad upload uses the same
// folio, F-1. A failure that had already deleted the old count or inserted some lines would
// therefore show in the comparison with antes.
TEST_F(ConteosRemotosTest, AWholeCountLandsWholeOrNotAtAll) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    const QJsonObject r =
        h.llama("Recibir_Inventario_Fisico", QJsonArray{maestro("F-1"), detalle({{ilu, 2.5}, {otro, 4}, {ilu, 1}})});
    EXPECT_EQ(r.value("result"), QJsonValue(true)) << error(r).toStdString();
    EXPECT_EQ(directo(kEncabezados),
              QStringList{"F-1|161|2026-03-05 07:00:00.0000|2026-03-05 07:30:00.0000|S|COLECTOR2|P|2026-03-05|0|"
                          "<null>|<null>|0"});
    // The same article appears twice, with 2.5 and 1, and both lines are expected as sent and in
    // sending order: repeated articles are not added together.
    EXPECT_EQ(directo(kLineas),
              (QStringList{
                  QStringLiteral("F-1|%1|2026-03-05 07:10:00.0000|COLECTOR2|CLV|162|F-1|2.50000|<null>|<null>|-1.00|-1|hoy")
                      .arg(ilu),
                  QStringLiteral("F-1|%1|2026-03-05 07:10:00.0000|COLECTOR2|CLV|162|F-1|4.00000|<null>|<null>|-1.00|-1|hoy")
                      .arg(otro),
                  QStringLiteral("F-1|%1|2026-03-05 07:10:00.0000|COLECTOR2|CLV|162|F-1|1.00000|<null>|<null>|-1.00|-1|hoy")
                      .arg(ilu)}));
    const QStringList antes = directo(kEncabezados) + directo(kLineas);
    struct Caso {
        const char* nombre;
        QJsonObject maestro, detalle;
        QString aviso; // empty: false without a notice
    };
    // Cantidad is the column at index 3. It is removed from the columns and the row is written
    // again with six cells, so that the dataset stays consistent and the missing column is the
    // only thing wrong with it. The array is a copy and has to be put back.
    QJsonObject sinColumna = detalle({{ilu, 1}});
    QJsonArray cols = sinColumna["columns"].toArray();
    cols.removeAt(3);
    sinColumna["columns"] = cols;
    sinColumna["rows"] = QJsonArray{QJsonArray{double(ilu), "2026-03-05", "K", "U", 162, "F-1"}};
    QJsonObject vacio = maestro("F-1");
    vacio["rows"] = QJsonArray{};
    // A kit or a service makes the whole count fail without a notice, unlike the line form, where
    // such a line is skipped and the call succeeds. Rows are numbered from 1 in the texts, so the
    // null in the second line is reported as row 2.
    const Caso casos[] = {
        {"a kit after good lines", maestro("F-1"), detalle({{ilu, 1}, {kit, 1}}), {}},
        {"a service", maestro("F-1"), detalle({{flete, 1}}), {}},
        {"an article id naming no article", maestro("F-1"), detalle({{ilu, 1}, {inexistente, 1}}),
         kPrefijo + ServicioConteos::Subida::TextoArticuloNoExiste(inexistente)},
        {"a quantity that is no number", maestro("F-1"), detalle({{ilu, 1}, {otro, QJsonValue::Null}}),
         kPrefijo + QString::fromUtf8("El valor de Cantidad en el renglón 2 no es un número.")},
        {"a missing column", maestro("F-1"), sinColumna, kPrefijo + QStringLiteral("Falta la columna Cantidad.")},
        {"no header row", vacio, detalle({{ilu, 1}}), kPrefijo + QStringLiteral("El conjunto Maestro no tiene renglones.")},
    };
    for (const Caso& c : casos) {
        const QJsonObject x = h.llama("Recibir_Inventario_Fisico", QJsonArray{c.maestro, c.detalle});
        EXPECT_EQ(x.value("result"), QJsonValue(false)) << c.nombre;
        EXPECT_EQ(avisos(c.aviso.isEmpty() ? 0 : 1), c.aviso.isEmpty() ? QStringList{} : QStringList{c.aviso})
            << c.nombre;
        EXPECT_EQ(directo(kEncabezados) + directo(kLineas), antes) << c.nombre;
    }
}

// The answer combines the count's own state with that of its ERP document: S-A and S-X are both
// stored as E, yet answer A and C because their documents are applied and cancelled.
TEST_F(ConteosRemotosTest, TheStatusByFolioFollowsTheCountAndItsErpDocument) {
    prepara();
    Cliente h(puerto());
    // before a company is connected: the empty text, no notice
    EXPECT_EQ(h.resultado("ChecarEstatusInv", QJsonArray{"X"}), QJsonValue(""));
    conteoEscritorio("S-P", "P", nullptr);
    conteoEscritorio("S-E", "E", "N");
    conteoEscritorio("S-A", "E", "A");
    conteoEscritorio("S-C", "C", nullptr);
    conteoEscritorio("S-X", "E", "C");
    conteoEscritorio("S-G", "P", nullptr);
    // Moves a pending count to warehouse 4242. Its expected answer is the same empty text as for a
    // folio that does not exist, and not P.
    ejecuta({QStringLiteral("update kvo_inventario_fisico set almacen_id = 4242 where folio = 'S-G'")});
    // The last folio is longer than the column that would hold it. It must be answered like an
    // unknown folio, not with a database error.
    const std::pair<const char*, const char*> casos[] = {
        {"S-P", "P"}, {"S-E", "E"}, {"S-A", "A"}, {"S-C", "C"}, {"S-X", "C"}, {"S-G", ""}, {"NADA", ""},
        {"UN-FOLIO-MAS-LARGO-QUE-SU-COLUMNA-0123", ""},
    };
    for (const auto& [folio, letra] : casos)
        EXPECT_EQ(h.resultado("ChecarEstatusInv", QJsonArray{folio}), QJsonValue(letra)) << folio;
    EXPECT_TRUE(avisos().isEmpty());
}

// Does not use prepara, because that would connect the company and the first calls need the state
// before it. The article id is 1 in those calls since ilu has not been looked up yet.
TEST_F(ConteosRemotosTest, EveryUploadNeedsAPassedUserCheck) {
    usuario = usuarioOrdinario(erp);
    Cliente h(puerto());
    // before the desktop connects a company: the methods without a result answer an error, the
    // whole count false; no notice
    EXPECT_EQ(h.llama("Recibir_Inventario", encabezado("U-1")).value("error").toObject().value("code").toInt(),
              colrpc::codigo::FallaMetodo);
    EXPECT_EQ(h.llama("Recibir_Inventario_Detalle", linea(1, "1")).value("error").toObject().value("code").toInt(),
              colrpc::codigo::FallaMetodo);
    EXPECT_EQ(h.llama("Recibir_Inventario_Fisico", QJsonArray{maestro("U-1"), detalle({{1, 1}})}).value("result"),
              QJsonValue(false));
    EXPECT_TRUE(avisos().isEmpty());

    conecta();
    ejecuta({QStringLiteral("delete from kvo_inventario_fisico_det"), QStringLiteral("delete from kvo_inventario_fisico")});
    ilu = id(QStringLiteral("ILU0126"));
    struct Paso {
        const char* nombre;
        const char* contrasena; // null: no check before this step
        bool escribe;
    };
    // The steps share one connection and build on each other, so their order matters. The last one
    // shows that a failed check takes away the permission that the passed one gave.
    const Paso pasos[] = {
        {"never checked", nullptr, false},
        {"failed check", "mala", false},
        {"passed check", "", true},
        {"failed again", "mala", false},
    };
    int n = 0;
    for (const Paso& p : pasos) {
        if (p.contrasena) {
            // An empty entry in the table means the user's real password, and other text is sent
            // as it stands.
            const QString pw = *p.contrasena ? QString::fromUtf8(p.contrasena) : usuario.password;
            h.resultado("Checar_Usuario", QJsonArray{usuario.nombre, pw});
        }
        const QString folio = QStringLiteral("U-%1").arg(++n);
        const QJsonObject r1 = h.llama("Recibir_Inventario", encabezado(folio));
        const QJsonObject r2 = h.llama("Recibir_Inventario_Detalle", linea(ilu, "1", folio));
        const QJsonObject r3 =
            h.llama("Recibir_Inventario_Fisico", QJsonArray{maestro(folio + "F"), detalle({{ilu, 1}})});
        EXPECT_EQ(r1.contains("error"), !p.escribe) << p.nombre;
        EXPECT_EQ(r2.contains("error"), !p.escribe) << p.nombre;
        EXPECT_EQ(r3.value("result"), QJsonValue(p.escribe)) << p.nombre;
        if (!p.escribe) {
            EXPECT_TRUE(error(r1).contains("Checar_Usuario")) << p.nombre;
            EXPECT_TRUE(error(r2).contains("Checar_Usuario")) << p.nombre;
        }
        // The prefix matches both uploads of the step, for example U-3 from the header form and
        // U-3F from the whole count, hence 2 when writing is allowed.
        EXPECT_EQ(directo(QStringLiteral("select count(*) from kvo_inventario_fisico where folio starting with '%1'")
                              .arg(folio)),
                  QStringList{p.escribe ? "2" : "0"})
            << p.nombre;
        EXPECT_TRUE(avisos().isEmpty()) << p.nombre;
    }
    // One line from each form of the single step that may write. None of the refused steps left a
    // line behind.
    EXPECT_EQ(directo(QStringLiteral("select count(*) from kvo_inventario_fisico_det")), QStringList{"2"});
}

// Uploads must run in a transaction apart from the desktop's. The desktop holds uncommitted work
// during the calls, and the test checks both sides: the upload does not wait for it, and the work
// is neither committed nor undone by the upload.
TEST_F(ConteosRemotosTest, DesktopWorkIsLeftAloneAndACountItHoldsFailsTheUploadAtOnce) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    conteoEscritorio("B-1", "P", nullptr);
    Conexiones& c = main->c;
    // the desktop is saving B-1 (its header locked) and has another uncommitted write
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
    q.execSql(QStringLiteral("update kvo_inventario_fisico set descripcion = 'editando' where folio = 'B-1'"));
    // This row has nothing to do with counts. If an upload committed the desktop's transaction by
    // mistake, the change would outlive the rollback below and the last query would find it.
    q.execSql(QStringLiteral("update monedas set nombre = 'Peso sin confirmar' where moneda_id = 1"));
    QElapsedTimer t;
    t.start();
    const QJsonObject r = h.llama("Recibir_Inventario", encabezado("B-1"));
    // An upload that waited for the row lock would hang, since the lock is released only further
    // down in this same test. The limit is in milliseconds and is wide enough for a slow machine.
    EXPECT_LT(t.elapsed(), 5000);
    // the server reports a row another transaction changed as a deadlock
    EXPECT_EQ(error(r), kPrefijo + QStringLiteral("Bloqueo de datos, vuelva a enviar en un momento"));
    EXPECT_EQ(avisos(1), QStringList{error(r)});
    const QJsonObject f = h.llama("Recibir_Inventario_Fisico", QJsonArray{maestro("B-1"), detalle({{ilu, 1}})});
    EXPECT_EQ(f.value("result"), QJsonValue(false));
    EXPECT_EQ(avisos(1), QStringList{error(r)});
    // another folio goes through while the desktop still holds its work
    EXPECT_FALSE(h.llama("Recibir_Inventario", encabezado("B-2")).contains("error"));
    EXPECT_FALSE(h.llama("Recibir_Inventario_Detalle", linea(ilu, "3", "B-2")).contains("error"));
    EXPECT_TRUE(c.fbUpdateTrans.active());
    c.TRollback();
    // After the rollback B-1 is the desktop's count again, without description or capture user,
    // while B-2 remains. The upload's commit did not depend on the desktop's transaction.
    EXPECT_EQ(directo(QStringLiteral("select folio, coalesce(descripcion, '-'), u_captura from kvo_inventario_fisico "
                                     "order by folio")),
              (QStringList{"B-1|-|<null>", "B-2|-|COLECTOR1"}));
    EXPECT_EQ(directo(QStringLiteral("select count(*) from monedas where nombre = 'Peso sin confirmar'")),
              QStringList{"0"});
}

// Mixes valid and invalid values at random and checks just one rule: a true result means that all
// lines sent are stored, and anything else means that both tables are as they were. The fixed seed
// makes the sequence repeatable.
TEST_F(ConteosRemotosTest, RandomDatasetsLandWholeOrNotAtAll) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    QRandomGenerator r(1105);
    // Both arrays hold seven values, the bound used when picking from them, so the bounds must
    // change along with the arrays.
    const qint64 articulos[] = {ilu, otro, kit, flete, inexistente, 0, -3};
    const QJsonValue cantidades[] = {1, 2.5, -1, 1e30, QJsonValue::Null, "4", "x"};
    for (int vuelta = 0; vuelta < 40; ++vuelta) {
        // Only four folios for 40 rounds, so many uploads hit a count stored earlier. Replacement
        // and a refusal over existing data are exercised as well as first inserts.
        const QString folio = QStringLiteral("R-%1").arg(r.bounded(4));
        QList<std::pair<qint64, QJsonValue>> lineas;
        const int n = r.bounded(6);
        for (int i = 0; i < n; ++i)
            lineas.append({articulos[r.bounded(7)], cantidades[r.bounded(7)]});
        // About one round in three uses warehouse 5 instead of 161, and about one in four uses
        // branch 151. One in eight then loses its header row.
        QJsonObject m = maestro(folio, r.bounded(3) ? 161 : 5, r.bounded(4) ? 0 : 151);
        if (r.bounded(8) == 0) m["rows"] = QJsonArray{};
        const QStringList antes = directo(kEncabezados) + directo(kLineas);
        const QJsonObject x = h.llama("Recibir_Inventario_Fisico", QJsonArray{m, detalle(lineas, folio)});
        // a cell of the wrong kind makes the dataset malformed: invalid params, nothing run
        if (!x.contains("result"))
            EXPECT_EQ(x.value("error").toObject().value("code").toInt(), colrpc::codigo::ParametrosInvalidos) << vuelta;
        const QStringList despues = directo(kEncabezados) + directo(kLineas);
        // A reply without a result reads as false here, so malformed datasets go through the same
        // unchanged tables check as refused ones.
        if (x.value("result").toBool()) {
            EXPECT_EQ(directo(QStringLiteral("select count(*) from kvo_inventario_fisico_det d join "
                                             "kvo_inventario_fisico i on i.kvo_in_id = d.kvo_in_id where i.folio = '%1'")
                                  .arg(folio)),
                      QStringList{QString::number(n)})
                << vuelta;
        } else {
            EXPECT_EQ(despues, antes) << vuelta;
        }
    }
    // The loop does not look at the notices its refused uploads raise, so the collected ones are
    // dropped at the end.
    mensajes.vistos.clear();
}

} // namespace

namespace {

// Adds the helpers for lines that arrive after the state of their count has changed. Deriving from
// the other fixture gives it the same builders and ids.
class LineasTardiasTest : public ConteosRemotosTest {
protected:
    static QString noPendiente(const QString& folio) {
        return QString::fromUtf8("El inventario %1 ya no está pendiente; la línea no se guardó.").arg(folio);
    }
    // Counts by the folio stored in the line itself, without joining the header, so lines whose
    // header has been deleted would be counted too. Tests must therefore pass the folio to linea.
    QString lineasDe(const QString& folio) {
        return directo(QStringLiteral("select count(*) from kvo_inventario_fisico_det where folio = '%1'").arg(folio))
            .value(0);
    }
};

// A handheld can go on sending lines after the desktop has acted on the count. The header is
// accepted once, but its state has to be checked again for each line, and whatever the change was,
// the handheld gets the same text.
TEST_F(LineasTardiasTest, ALineAfterItsCountStoppedBeingPendingIsRefusedAndStoresNothing) {
    prepara();
    Cliente h(puerto()), segundo(puerto());
    ASSERT_TRUE(firma(h));
    ASSERT_TRUE(firma(segundo));
    // what happens to the count between the second line and the third
    struct Caso {
        const char* nombre;
        std::function<void(const QString& folio)> cambia;
        bool guarda;
    };
    // Puts the count in the state it has after being sent: marked E and linked to a document with
    // the given flags. The document is found again by its folio, for example IFH-2 for H-2, so it
    // has to be inserted before the update.
    auto documento = [&](const QString& folio, const char* cancelado, const char* aplicado) {
        ejecuta({QStringLiteral("insert into doctos_invfis (docto_invfis_id, almacen_id, folio, fecha, cancelado, "
                                "aplicado) values (-1, 161, 'IF%1', current_date, '%2', '%3')")
                     .arg(folio.right(4), cancelado, aplicado),
                 QStringLiteral("update kvo_inventario_fisico set estatus = 'E', docto_invfis_id = (select "
                                "docto_invfis_id from doctos_invfis where folio = 'IF%1') where folio = '%2'")
                     .arg(folio.right(4), folio)});
    };
    const Caso casos[] = {
        {"left pending", [](const QString&) {}, true},
        {"sent to the ERP", [&](const QString& f) { documento(f, "N", "N"); }, false},
        {"applied in the ERP", [&](const QString& f) { documento(f, "N", "S"); }, false},
        {"cancelled in the ERP", [&](const QString& f) { documento(f, "S", "N"); }, false},
        {"cancelled here",
         [&](const QString& f) {
             ejecuta({QStringLiteral("update kvo_inventario_fisico set estatus = 'C' where folio = '%1'").arg(f)});
         },
         false},
        {"deleted here",
         [&](const QString& f) {
             ejecuta({QStringLiteral("delete from kvo_inventario_fisico_det where folio = '%1'").arg(f),
                      QStringLiteral("delete from kvo_inventario_fisico where folio = '%1'").arg(f)});
         },
         false},
        {"replaced by another upload of its folio",
         [&](const QString& f) { segundo.resultado("Recibir_Inventario", encabezado(f)); }, false},
    };
    int n = 0;
    for (const Caso& c : casos) {
        const QString folio = QStringLiteral("H-%1").arg(++n);
        h.resultado("Recibir_Inventario", encabezado(folio));
        h.resultado("Recibir_Inventario_Detalle", linea(ilu, "1", folio));
        h.resultado("Recibir_Inventario_Detalle", linea(otro, "2", folio));
        c.cambia(folio);
        // Read after the change, because the deleting and replacing cases remove lines themselves.
        // The whole table is counted, so a line stored under some other count would be noticed as
        // well.
        const QString antes = directo(QStringLiteral("select count(*) from kvo_inventario_fisico_det")).value(0);
        const QJsonObject r = h.llama("Recibir_Inventario_Detalle", linea(ilu, "3", folio));
        if (c.guarda) {
            EXPECT_TRUE(r.contains("result") && r.value("result").isNull()) << c.nombre << error(r).toStdString();
            EXPECT_EQ(lineasDe(folio), "3") << c.nombre;
            EXPECT_TRUE(avisos().isEmpty()) << c.nombre;
            continue;
        }
        EXPECT_EQ(r.value("error").toObject().value("code").toInt(), colrpc::codigo::FallaMetodo) << c.nombre;
        EXPECT_EQ(error(r), noPendiente(folio)) << c.nombre;
        EXPECT_EQ(avisos(1), QStringList{noPendiente(folio)}) << c.nombre;
        EXPECT_EQ(directo(QStringLiteral("select count(*) from kvo_inventario_fisico_det")).value(0), antes) << c.nombre;
    }
    EXPECT_EQ(noPendiente("H-1"), QString::fromUtf8("El inventario H-1 ya no está pendiente; la línea no se guardó."));
}

// Tells the two refusals apart: while the send is open the handheld is asked to send again, and
// once it is committed the count is reported as no longer pending.
TEST_F(LineasTardiasTest, ALineWhileTheDesktopsSendHoldsTheCountFailsAtOnce) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    h.resultado("Recibir_Inventario", encabezado("H-1"));
    h.resultado("Recibir_Inventario_Detalle", linea(ilu, "1"));
    h.resultado("Recibir_Inventario_Detalle", linea(otro, "2"));
    // the desktop's send has locked the pending header and not committed yet
    Conexiones& c = main->c;
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
    // Setting the state to itself changes no data but makes this transaction the holder of the row
    // until it ends, which is what a send in progress looks like to other connections.
    q.execSql(QStringLiteral("update kvo_inventario_fisico i set estatus = estatus where folio = 'H-1' and") +
              QLatin1String(sql_conteo::SigPendiente));
    QElapsedTimer t;
    t.start();
    const QJsonObject r = h.llama("Recibir_Inventario_Detalle", linea(ilu, "3"));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(r.value("error").toObject().value("code").toInt(), colrpc::codigo::FallaMetodo);
    // in the handheld's words, not the server's
    EXPECT_EQ(error(r), QStringLiteral("Bloqueo de datos, vuelva a enviar en un momento"));
    EXPECT_EQ(avisos(1), QStringList{error(r)});
    // the send commits: the count is sent, later lines are refused with its text
    q.execSql(QStringLiteral("insert into doctos_invfis (docto_invfis_id, almacen_id, folio, fecha, cancelado, aplicado) "
                             "values (-1, 161, 'IFH1', current_date, 'N', 'N')"));
    // Runs in the transaction that already holds the header, so other connections see the lock and
    // the new state with no gap in which the count would look free and pending.
    q.execSql(QStringLiteral("update kvo_inventario_fisico set estatus = 'E', docto_invfis_id = (select docto_invfis_id "
                             "from doctos_invfis where folio = 'IFH1') where folio = 'H-1'"));
    c.TCommit();
    EXPECT_EQ(error(h.llama("Recibir_Inventario_Detalle", linea(ilu, "3"))), noPendiente("H-1"));
    EXPECT_EQ(avisos(1), QStringList{noPendiente("H-1")});
    // Neither the line sent during the lock nor the one after the commit was stored; the two from
    // before the send remain.
    EXPECT_EQ(lineasDe("H-1"), "2");
}

// Zero is a real result, meaning that the article was looked for and none was found, so it must be
// stored. Negative amounts and values that are not finite numbers are refused.
TEST_F(LineasTardiasTest, ANegativeCountIsRefusedAndZeroIsACount) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    h.resultado("Recibir_Inventario", encabezado("H-1"));
    const QString texto = QString::fromUtf8("La cantidad especificada no es válida (clave ILU0126): -1");
    struct Caso {
        const char* nombre;
        QString cantidad;
        QString texto; // empty: stored
    };
    const Caso casos[] = {
        {"below zero", "-1", texto},
        {"a tiny bit below zero", "-0.001", QString::fromUtf8("La cantidad especificada no es válida (clave ILU0126): -0.001")},
        {"zero: counted, none found", "0", {}},
        {"not a number", "nan", QString::fromUtf8("La cantidad \"nan\" no es un número.")},
        {"infinite", "inf", QString::fromUtf8("La cantidad \"inf\" no es un número.")},
    };
    int guardadas = 0;
    for (const Caso& c : casos) {
        const QJsonObject r = h.llama("Recibir_Inventario_Detalle", linea(ilu, c.cantidad));
        if (c.texto.isEmpty()) {
            EXPECT_FALSE(r.contains("error")) << c.nombre << error(r).toStdString();
            ++guardadas;
        } else {
            EXPECT_EQ(error(r), c.texto) << c.nombre;
        }
        EXPECT_EQ(avisos(c.texto.isEmpty() ? 0 : 1), c.texto.isEmpty() ? QStringList{} : QStringList{c.texto})
            << c.nombre;
        // Checked after each case, so a line stored by mistake is reported under the case that
        // caused it. Only the zero raises the count, to 1.
        EXPECT_EQ(lineasDe("H-1"), QString::number(guardadas)) << c.nombre;
    }
    // the whole count: refused whole, naming its row and key; 0 stored
    const QString antes = directo(kEncabezados).join('\n') + directo(kLineas).join('\n');
    // The second row gets quantity -1 and its key changed from CLV to ILU0126, so the notice must
    // take both the row number and the key from the offending row. The arrays are copies, so the
    // row goes back into the rows and the rows into the dataset.
    QJsonObject negativo = detalle({{ilu, 2}, {otro, -1}}, "F-1");
    QJsonArray filas = negativo["rows"].toArray();
    QJsonArray fila = filas[1].toArray();
    fila[2] = "ILU0126";
    filas[1] = fila;
    negativo["rows"] = filas;
    EXPECT_EQ(h.llama("Recibir_Inventario_Fisico", QJsonArray{maestro("F-1"), negativo}).value("result"),
              QJsonValue(false));
    EXPECT_EQ(avisos(1), QStringList{kPrefijo + QString::fromUtf8("La cantidad especificada no es válida (renglón 2, "
                                                                  "clave ILU0126): -1")});
    EXPECT_EQ(directo(kEncabezados).join('\n') + directo(kLineas).join('\n'), antes);
    EXPECT_EQ(h.llama("Recibir_Inventario_Fisico", QJsonArray{maestro("F-1"), detalle({{ilu, 0}, {otro, 1}})})
                  .value("result"),
              QJsonValue(true));
    // Both lines are there, including the one with quantity 0, which is not dropped as if it were
    // empty.
    EXPECT_EQ(lineasDe("F-1"), "2");
    EXPECT_TRUE(avisos().isEmpty());
}

} // namespace
