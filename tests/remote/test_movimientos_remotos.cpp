// Movement uploads from handhelds through real TCP clients: the ERP inventory document each one
// writes, a replaced document, and the refusals that leave everything as it was.

#include "servicio_prueba.h"

#include "base/configuracion.h"
#include "base/folios.h"
#include "inventory/inv_documentos.h"
#include "remote/col_metodos.h"

using namespace servicio_prueba;

namespace {

QJsonObject columna(const char* nombre, const char* tipo, int largo = 0) {
    return {{"name", nombre}, {"type", tipo}, {"size", largo}};
}

// Stands before the reason in a refusal. A missing folio is answered without it, though the
// desktop's notice carries it even then. The trailing space matters because the reason is joined
// on directly.
const QString kPrefijo = QStringLiteral("No se pudo insertar el inventario correctamente ");

// The defaults describe a valid new entry, so a test changes just the fields it is about. An exit
// is sent by changing two of them together: concept 914 or 915 and naturaleza "S".
struct Movimiento {
    // 0 asks for a new document; another value is the docto_in_id of the stored document that this
    // upload takes the place of.
    int reemplaza = 0;
    int concepto = 906; // "Entrada diversa"
    int sucursal = 151;
    int almacen = 161;
    QString naturaleza = QStringLiteral("E");
    QString fecha = QStringLiteral("2026-04-07");
    QString observaciones = QStringLiteral("Entrada del colector");
    QString usuario = QStringLiteral("COLECTOR3");
    int destino = 0;
};

// Builds the one-row header table. Cells belong to columns by position, so both lists must keep
// the same order; tests that redeclare a column count on it too, with Fecha at index 5 and
// Observaciones at index 6.
QJsonObject maestro(const Movimiento& m) {
    return {{"columns", QJsonArray{columna("DoctoId", "integer"), columna("Concepto", "integer"),
                                   columna("Sucursal", "integer"), columna("Almacen", "integer"),
                                   columna("Naturaleza", "string", 1), columna("Fecha", "date"),
                                   columna("Observaciones", "string", 200), columna("Usuario", "string", 31),
                                   columna("Destino", "integer")}},
            {"rows", QJsonArray{QJsonArray{m.reemplaza, m.concepto, m.sucursal, m.almacen, m.naturaleza, m.fecha,
                                           m.observaciones, m.usuario, m.destino}}}};
}

// Lines: article, key, quantity, typed cost.
QJsonObject detalle(const QList<std::tuple<qint64, QString, double, double>>& lineas) {
    QJsonArray rows;
    // Ids go out as double because JSON numbers are read as such; whole values up to 2^53 stay
    // exact. The text in the fifth cell fills an extra column, which must not disturb the other
    // four.
    for (const auto& [art, clave, cant, costo] : lineas)
        rows.append(QJsonArray{double(art), clave, cant, costo, "ignorada"});
    return {{"columns", QJsonArray{columna("id_art", "integer"), columna("Clave", "string", 20),
                                   columna("Cantidad", "float"), columna("Costo", "float"), columna("Otra", "string", 9)}},
            {"rows", rows}};
}

// Picks out uploaded documents by their creator's name, so movements already in the company stay
// out of the comparison. A null destination warehouse reads as 0.
const QString kDocumentos = QStringLiteral(
    "select folio, almacen_id, concepto_in_id, naturaleza_concepto, fecha, cancelado, aplicado, descripcion, "
    "sistema_origen, usuario_creador, usuario_ult_modif, coalesce(almacen_destino_id, 0), sucursal_id "
    "from doctos_in where sistema_origen = 'IN' and usuario_creador starting with 'COLECTOR' order by docto_in_id");
// The cast fixes four decimals, so a unit cost of 10.4 reads as "10.4000" and can be compared as
// text. Lines come in the order of their ids, which the two-line upload relies on.
const QString kLineas = QStringLiteral(
    "select l.clave_articulo, l.articulo_id, l.tipo_movto, l.unidades, cast(l.costo_unitario as numeric(18,4)), "
    "l.costo_total, "
    "l.metodo_costeo, l.cancelado, l.aplicado, l.almacen_id, l.concepto_in_id from doctos_in_det l join doctos_in d on "
    "d.docto_in_id = l.docto_in_id where d.usuario_creador starting with 'COLECTOR' order by l.docto_in_det_id");

// Adds an ordinary user, the id of one article and the lookups that tell what an upload changed.
// The usual course is prepara, then a client, then firma; the test on user checks departs from it
// to see the refusals.
class MovimientosRemotosTest : public ServicioTest {
protected:
    // The user is created before conecta because the connected server holds the database files. A
    // key that is not found would leave ilu at 0, an id whose rows an upload skips.
    void prepara() {
        usuario = usuarioOrdinario(erp);
        conecta(QStringLiteral("MATERIALESALAMO"));
        ilu = directo(QStringLiteral("select articulo_id from claves_articulos where clave_articulo = 'ILU0126'"))
                  .value(0)
                  .toLongLong();
    }
    // True for a plain JSON true and nothing else, so null counts as not signed in. The right
    // belongs to the connection, so each client that uploads has to sign in itself.
    bool firma(Cliente& h) {
        return h.resultado("Checar_Usuario", QJsonArray{usuario.nombre, usuario.password}) == QJsonValue(true);
    }
    // The next number the concept will hand out in that branch, as text. No row gives an empty
    // string, which toInt turns into 0.
    QString consecutivo(int concepto, int sucursal) {
        return directo(QStringLiteral("select consecutivo from folios_conceptos where concepto_id = %1 and "
                                      "sucursal_id = %2")
                           .arg(concepto)
                           .arg(sucursal))
            .value(0);
    }
    QString costoPromedio(qint64 articulo, int almacen) {
        return directo(QStringLiteral("select costo from kvo_costo_art_alm(%1, %2)").arg(articulo).arg(almacen)).value(0);
    }
    Usuario usuario;
    qint64 ilu = 0;
};

TEST_F(MovimientosRemotosTest, AnUploadWritesAnAppliedDocumentWithTheConceptsFolio) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // Number and cost are read before the upload, since the upload moves the number on and an
    // entry can change the average cost its lines were valued with.
    const QString sig = consecutivo(906, 152);
    const QString costo = costoPromedio(ilu, 163);
    Movimiento m;
    m.sucursal = 152;
    m.almacen = 163;
    m.destino = 162; // written whatever the concept
    // the same article twice gives two lines; a row without an article is skipped
    const QJsonValue r = h.resultado(
        "Recibir_Mov_Inv",
        QJsonArray{maestro(m), detalle({{ilu, "ILU0126", 2.5, 99}, {0, "NADA", 1, 1}, {ilu, "7501999000126", 1, 99}})});
    // Branch 152 numbers with the letter C in front; branch 151, which the other tests use, has no
    // letter.
    const QString folio = FolioCompleto(QStringLiteral("C") + sig, 9);
    EXPECT_EQ(columnas(r), (QStringList{"Mensaje", "Folio"}));
    // An accepted upload leaves Mensaje empty, so the row reads "|" plus the folio. A refused one
    // is the mirror image: the text, then "|" and nothing.
    EXPECT_EQ(filasTexto(r), QStringList{"|" + folio});
    EXPECT_EQ(directo(kDocumentos),
              QStringList{folio + "|163|906|E|2026-04-07|N|S|Entrada del colector|IN|COLECTOR3|COLECTOR3|162|152"});
    // manual cost is off: the average cost in the warehouse, the typed one ignored
    const Currency c = *Currency::fromString(costo);
    // The line total is the unit cost times the quantity, rounded to two decimals; Decimal{250000,
    // 5} is 2.50000. Both lines keep the key they were sent with although they name the same
    // article, and the middle row leaves no trace.
    EXPECT_EQ(directo(kLineas),
              (QStringList{QStringLiteral("ILU0126|%1|E|2.50000|%2|%3|U|N|S|163|906")
                               .arg(ilu)
                               .arg(c.toString(4), Redondea(c * fb::Decimal{250000, 5}).toString(2)),
                           QStringLiteral("7501999000126|%1|E|1.00000|%2|%3|U|N|S|163|906")
                               .arg(ilu)
                               .arg(c.toString(4), Redondea(c * fb::Decimal{100000, 5}).toString(2))}));
    // One number per document, not per line: two lines were stored and the counter moves by 1.
    EXPECT_EQ(consecutivo(906, 152).toInt(), sig.toInt() + 1);
    EXPECT_TRUE(avisos(0).isEmpty());
}

TEST_F(MovimientosRemotosTest, ManualCostAndAReplacedDocument) {
    prepara();
    // With this setting on, the typed cost is stored instead of the average, which lets the test
    // give totals as fixed figures: 2.5 at 10.40 makes 26.00.
    ajustes::Guarda(*main->registro, ajustes::CostoManual, QStringLiteral("S"));
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    Movimiento m;
    m.concepto = 914; // "Consumo interno"
    m.naturaleza = "S";
    const QJsonValue r1 = h.resultado("Recibir_Mov_Inv", QJsonArray{maestro(m), detalle({{ilu, "ILU0126", 2.5, 10.40}})});
    // The answer "|folio" splits into an empty Mensaje at index 0 and the folio at index 1; a
    // refusal would give an empty string here.
    const QString folio1 = filasTexto(r1).value(0).section('|', 1);
    EXPECT_EQ(directo(kLineas), QStringList{QStringLiteral("ILU0126|%1|S|2.50000|10.4000|26.00|U|N|S|161|914").arg(ilu)});
    const QString id1 = directo(QStringLiteral("select docto_in_id from doctos_in where folio = '%1' and "
                                               "concepto_in_id = 914").arg(folio1))
                            .value(0);
    // replacing it: the old one goes, the upload is a new document with the next folio
    m.reemplaza = id1.toInt();
    m.observaciones = "corregido";
    const QJsonValue r2 = h.resultado("Recibir_Mov_Inv", QJsonArray{maestro(m), detalle({{ilu, "ILU0126", 3, 1.5}})});
    const QString folio2 = filasTexto(r2).value(0).section('|', 1);
    EXPECT_NE(folio2, folio1);
    EXPECT_EQ(directo(QStringLiteral("select count(*) from doctos_in where docto_in_id = %1").arg(id1)), QStringList{"0"});
    EXPECT_EQ(directo(QStringLiteral("select count(*) from doctos_in_det where docto_in_id = %1").arg(id1)),
              QStringList{"0"});
    EXPECT_EQ(directo(QStringLiteral("select folio, descripcion from doctos_in where usuario_creador = 'COLECTOR3'")),
              QStringList{folio2 + "|corregido"});
    EXPECT_EQ(directo(kLineas), QStringList{QStringLiteral("ILU0126|%1|S|3.00000|1.5000|4.50|U|N|S|161|914").arg(ilu)});
}

// Sends one upload per case and checks the answer, the desktop's notice and an unchanged database.
// For branch 151 the setup breaks numbering in two ways, concept 915 losing its folio row and
// concept 905 keeping it with a null number; both must end in the same refusal.
TEST_F(MovimientosRemotosTest, ARefusedUploadWritesNothingAndAnswersItsText) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // stored documents to name: one cancelled, one of another system, one of a physical count
    ejecuta({QStringLiteral("insert into doctos_in (docto_in_id, almacen_id, concepto_in_id, folio, naturaleza_concepto, "
                            "fecha, cancelado, aplicado, sistema_origen, sucursal_id) values (-1, 161, 906, 'X00000001', "
                            "'E', current_date, 'S', 'S', 'IN', 151)"),
             QStringLiteral("insert into doctos_in (docto_in_id, almacen_id, concepto_in_id, folio, naturaleza_concepto, "
                            "fecha, cancelado, aplicado, sistema_origen, sucursal_id) values (-1, 161, 901, 'X00000002', "
                            "'E', current_date, 'N', 'S', 'CM', 151)"),
             QStringLiteral("insert into doctos_in (docto_in_id, almacen_id, concepto_in_id, folio, naturaleza_concepto, "
                            "fecha, cancelado, aplicado, sistema_origen, sucursal_id) values (-1, 161, 904, 'X00000003', "
                            "'E', current_date, 'N', 'S', 'IN', 151)"),
             QStringLiteral("delete from folios_conceptos where concepto_id = 915 and sucursal_id = 151"),
             QStringLiteral("update folios_conceptos set consecutivo = null where concepto_id = 905 and sucursal_id = 151")});
    // The inserts give -1 as the id, so the stored id is asked for by folio. A folio not found
    // would give 0, which means a new document, and the case would fail by being accepted.
    auto id = [&](const char* folio) {
        return directo(QStringLiteral("select docto_in_id from doctos_in where folio = '%1'").arg(folio)).value(0).toInt();
    };
    struct Caso {
        const char* nombre;
        Movimiento m;
        QString mensaje; // the answer's Mensaje; the desktop is handed it after the prefix
    };
    // Starts from the valid defaults and changes a copy, so that what a case alters is the sole
    // reason for its refusal.
    auto con = [](auto cambia) {
        Movimiento m;
        cambia(m);
        return m;
    };
    const Caso casos[] = {
        {"a document that does not exist", con([](Movimiento& m) { m.reemplaza = 999999; }),
         kPrefijo + InvDocumentos::MsgNoExiste},
        {"a cancelled document", con([&](Movimiento& m) { m.reemplaza = id("X00000001"); }),
         kPrefijo + InvDocumentos::MsgGuardarCancelado},
        {"a document of another system", con([&](Movimiento& m) { m.reemplaza = id("X00000002"); }),
         kPrefijo + InvDocumentos::MsgReemplazarOtroOrigen},
        {"a physical count's document", con([&](Movimiento& m) { m.reemplaza = id("X00000003"); }),
         kPrefijo + InvDocumentos::MsgEditarInvFisico},
        {"a concept without a folio row for the branch", con([](Movimiento& m) { m.concepto = 915; m.naturaleza = "S"; }),
         InvDocumentos::MsgSinFolio},
        {"a folio row without a number", con([](Movimiento& m) { m.concepto = 905; }), InvDocumentos::MsgSinFolio},
        {"a nature other than E or S", con([](Movimiento& m) { m.naturaleza = "X"; }),
         kPrefijo + QString::fromUtf8("La naturaleza \"X\" no es E (entrada) ni S (salida).")},
        {"a date that is no date", con([](Movimiento& m) { m.fecha = "07/04/2026"; }),
         kPrefijo + QString::fromUtf8("El valor de Fecha en el renglón 1 no es una fecha.")},
    };
    // Document count, line count and the folio numbers in one string, taken once the prepared rows
    // are in. A number used up by a refused upload would show here.
    const QString antes = directo(QStringLiteral("select count(*) from doctos_in")).join(',') +
                          directo(QStringLiteral("select count(*) from doctos_in_det")).join(',') +
                          directo(QStringLiteral("select list(consecutivo) from folios_conceptos")).join(',');
    for (const Caso& c : casos) {
        Movimiento m = c.m;
        // A date column with this text would be turned down by the table decoder before the method
        // runs. Declared as a 10-character string it reaches the upload, whose own check then
        // answers with the row number.
        if (m.fecha.contains('/')) {
            QJsonObject x = maestro(m);
            QJsonArray cols = x["columns"].toArray();
            cols[5] = columna("Fecha", "string", 10);
            x["columns"] = cols;
            const QJsonValue r = h.resultado("Recibir_Mov_Inv", QJsonArray{x, detalle({{ilu, "ILU0126", 1, 1}})});
            EXPECT_EQ(filasTexto(r), QStringList{c.mensaje + "|"}) << c.nombre;
        } else {
            const QJsonValue r = h.resultado("Recibir_Mov_Inv", QJsonArray{maestro(m), detalle({{ilu, "ILU0126", 1, 1}})});
            EXPECT_EQ(filasTexto(r), QStringList{c.mensaje + "|"}) << c.nombre;
        }
        // MsgSinFolio is answered bare, so its notice is expected as prefix plus text; an answer
        // that already starts with the prefix is expected unchanged, not doubled.
        const QString esperado = c.mensaje.startsWith(kPrefijo) ? c.mensaje : kPrefijo + c.mensaje;
        EXPECT_EQ(avisos(1), QStringList{esperado}) << c.nombre;
        EXPECT_EQ(directo(QStringLiteral("select count(*) from doctos_in")).join(',') +
                      directo(QStringLiteral("select count(*) from doctos_in_det")).join(',') +
                      directo(QStringLiteral("select list(consecutivo) from folios_conceptos")).join(','),
                  antes)
            << c.nombre;
    }
    // a text longer than its column is refused whole, never cut
    Movimiento largo;
    // 201 characters against the 200 that maestro declares. The column is redeclared as 300 wide,
    // so the text fits its wire size and the refusal has to come from the database.
    largo.observaciones = QString(201, QLatin1Char('o'));
    QJsonObject x = maestro(largo);
    QJsonArray cols = x["columns"].toArray();
    cols[6] = columna("Observaciones", "string", 300);
    x["columns"] = cols;
    const QJsonValue r = h.resultado("Recibir_Mov_Inv", QJsonArray{x, detalle({{ilu, "ILU0126", 1, 1}})});
    EXPECT_TRUE(filasTexto(r).value(0).startsWith(kPrefijo)) << filasTexto(r).value(0).toStdString();
    EXPECT_TRUE(filasTexto(r).value(0).contains("truncation")) << filasTexto(r).value(0).toStdString();
    EXPECT_GT(filasTexto(r).value(0).size(), 100); // the whole text, beyond the declared 100
    avisos(1);
}

TEST_F(MovimientosRemotosTest, WithoutAPassedUserCheckThereIsNoAnswerTableAndNothingWritten) {
    usuario = usuarioOrdinario(erp);
    Cliente h(puerto());
    const QJsonArray subida{maestro(Movimiento{}), detalle({{1, "K", 1, 1}})};
    EXPECT_TRUE(h.resultado("Recibir_Mov_Inv", subida).isNull()); // no company yet
    prepara();
    const QJsonArray buena{maestro(Movimiento{}), detalle({{ilu, "K", 1, 1}})};
    struct Paso {
        const char* nombre;
        const char* contrasena;
        bool escribe;
    };
    // contrasena has three readings: a null pointer sends no check, an empty string sends the
    // user's real password, and other text is sent as written. The running count of documents over
    // the four steps is 0, 0, 1 and 1.
    const Paso pasos[] = {{"never checked", nullptr, false},
                          {"failed check", "mala", false},
                          {"passed check", "", true},
                          {"failed again", "mala", false}};
    int documentos = 0;
    for (const Paso& p : pasos) {
        if (p.contrasena)
            h.resultado("Checar_Usuario",
                        QJsonArray{usuario.nombre, *p.contrasena ? QString::fromUtf8(p.contrasena) : usuario.password});
        const QJsonValue r = h.resultado("Recibir_Mov_Inv", buena);
        EXPECT_EQ(r.isNull(), !p.escribe) << p.nombre;
        if (p.escribe) ++documentos;
        EXPECT_EQ(directo(QStringLiteral("select count(*) from doctos_in where usuario_creador = 'COLECTOR3'")),
                  QStringList{QString::number(documentos)})
            << p.nombre;
    }
    EXPECT_TRUE(avisos(0).isEmpty());
}

} // namespace

namespace {

// First two handhelds compete for one folio row; then the desktop's open transaction holds that
// row, and uploads must neither wait for it nor end it.
TEST_F(MovimientosRemotosTest, TwoClientsAtOnceGetConsecutiveFoliosAndADesktopLockFailsTheUploadAtOnce) {
    prepara();
    Cliente a(puerto()), b(puerto());
    ASSERT_TRUE(firma(a));
    ASSERT_TRUE(firma(b));
    const int sig = consecutivo(906, 151).toInt();
    auto solicitud = [&](int id) {
        const QJsonObject o{{"jsonrpc", "2.0"}, {"id", id}, {"method", "Recibir_Mov_Inv"},
                            {"params", QJsonArray{maestro(Movimiento{}), detalle({{ilu, "ILU0126", 1, 1}})}}};
        return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
    };
    // both requests are on the wire before either answer is read
    a.envia(solicitud(100));
    b.envia(solicitud(200));
    const QJsonObject ra = a.lineaSiguiente(), rb = b.lineaSiguiente();
    QStringList folios{filasTexto(ra.value("result")).value(0).section('|', 1),
                       filasTexto(rb.value("result")).value(0).section('|', 1)};
    // Either client may be served first, so the folios are sorted and compared as a pair with sig
    // and sig + 1.
    folios.sort();
    EXPECT_EQ(folios, (QStringList{FolioCompleto(QString::number(sig), 9), FolioCompleto(QString::number(sig + 1), 9)}));
    EXPECT_EQ(consecutivo(906, 151).toInt(), sig + 2);

    // the desktop is saving a document of the same series: its folio row is locked
    Conexiones& c = main->c;
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
    // Setting the number to itself changes nothing but still locks the row until the transaction
    // ends.
    q.execSql(QStringLiteral("update folios_conceptos set consecutivo = consecutivo where concepto_id = 906 and "
                             "sucursal_id = 151"));
    // A marker that is never committed: if an upload committed the desktop's transaction, this
    // name would be found after the rollback.
    q.execSql(QStringLiteral("update monedas set nombre = 'Peso sin confirmar' where moneda_id = 1"));
    const QString antes = directo(QStringLiteral("select count(*) from doctos_in")).join(',');
    QElapsedTimer t;
    t.start();
    // The lock is released by the rollback further down in this same test, so an upload that
    // waited for it could not end.
    const QJsonValue r = a.resultado("Recibir_Mov_Inv", QJsonArray{maestro(Movimiento{}), detalle({{ilu, "K", 1, 1}})});
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(filasTexto(r).value(0),
              kPrefijo + QStringLiteral("Bloqueo de datos, vuelva a enviar en un momento|"));
    EXPECT_EQ(avisos(1).size(), 1);
    // another concept goes through while the desktop still holds its work
    Movimiento otro;
    otro.concepto = 914;
    otro.naturaleza = "S";
    EXPECT_FALSE(filasTexto(a.resultado("Recibir_Mov_Inv", QJsonArray{maestro(otro), detalle({{ilu, "K", 1, 1}})}))
                     .value(0)
                     .section('|', 1)
                     .isEmpty());
    EXPECT_TRUE(c.fbUpdateTrans.active());
    c.TRollback();
    EXPECT_EQ(directo(QStringLiteral("select count(*) from doctos_in")).join(','),
              QString::number(antes.toInt() + 1));
    EXPECT_EQ(directo(QStringLiteral("select count(*) from monedas where nombre = 'Peso sin confirmar'")),
              QStringList{"0"});
}

// The doubtful value sits in row 2, after a valid row 1, so a refusal also proves that the good
// line before it was not kept.
TEST_F(MovimientosRemotosTest, QuantitiesAndCostsTheWindowWouldRefuseAreRefusedAndStoreNothing) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // the value in the second row; text columns let "nan" and "inf" through
    auto lineas = [&](const QString& cantidad, const QString& costo) {
        return QJsonObject{
            {"columns", QJsonArray{columna("id_art", "integer"), columna("Clave", "string", 20),
                                   columna("Cantidad", "string", 30), columna("Costo", "string", 30)}},
            {"rows", QJsonArray{QJsonArray{double(ilu), "7501999000126", "1", "1"},
                                QJsonArray{double(ilu), "ILU0126", cantidad, costo},
                                QJsonArray{0, "NADA", "-7", "-7"}}}}; // skipped rows are not looked at
    };
    auto estado = [&] {
        return directo(QStringLiteral("select count(*) from doctos_in")).join(',') +
               directo(QStringLiteral("select count(*), sum(unidades) from doctos_in_det")).join(',') +
               directo(QStringLiteral("select list(consecutivo) from folios_conceptos")).join(',');
    };
    const QString cantidad = QString::fromUtf8("La cantidad especificada no es válida (renglón 2, clave ILU0126): ");
    const QString costo = QString::fromUtf8("El costo especificado no es válido (renglón 2, clave ILU0126): ");
    struct Caso {
        const char* nombre;
        bool manual;
        const char* naturaleza;
        QString cantidad, costo;
        QString texto; // empty: stored
    };
    // 0.5 is refused because it rounds to zero and 0.6 is stored because it rounds to one, so the
    // rounded quantity decides while the text shows the value as sent. Cost counts only with
    // manual cost: -10 passes without it and is refused with it, and 0 passes.
    const Caso casos[] = {
        {"zero", false, "E", "0", "1", cantidad + "0"},
        {"an entry of -5 units", false, "E", "-5", "1", cantidad + "-5"},
        {"an exit of -5 units", false, "S", "-5", "1", cantidad + "-5"},
        {"a half rounds to zero", false, "E", "0.5", "1", cantidad + "0.5"},
        {"0.6 rounds to one", false, "E", "0.6", "1", {}},
        {"not a number", false, "E", "nan", "1",
         QString::fromUtf8("El valor de Cantidad en el renglón 2 no es un número.")},
        {"infinite", false, "E", "inf", "1", QString::fromUtf8("El valor de Cantidad en el renglón 2 no es un número.")},
        {"a negative cost without manual cost: ignored", false, "E", "1", "-10", {}},
        {"a negative cost with manual cost", true, "E", "1", "-10", costo + "-10"},
        {"a cost of zero with manual cost", true, "E", "1", "0", {}},
    };
    for (const Caso& c : casos) {
        // Written in every pass, so a case does not inherit the setting of the one before it.
        ajustes::Guarda(*main->registro, ajustes::CostoManual, c.manual ? QStringLiteral("S") : QStringLiteral("N"));
        Movimiento m;
        m.naturaleza = QString::fromLatin1(c.naturaleza);
        if (m.naturaleza == QLatin1String("S")) m.concepto = 914;
        const QString antes = estado();
        const QJsonValue r = h.resultado("Recibir_Mov_Inv", QJsonArray{maestro(m), lineas(c.cantidad, c.costo)});
        // An empty texto means the upload is accepted: Mensaje is empty, the state moves and no
        // notice appears. The refusal checks below are then skipped.
        if (c.texto.isEmpty()) {
            EXPECT_TRUE(filasTexto(r).value(0).startsWith("|")) << c.nombre << filasTexto(r).value(0).toStdString();
            EXPECT_NE(estado(), antes) << c.nombre;
            EXPECT_TRUE(avisos().isEmpty()) << c.nombre;
            continue;
        }
        EXPECT_EQ(filasTexto(r), QStringList{kPrefijo + c.texto + "|"}) << c.nombre;
        EXPECT_EQ(avisos(1), QStringList{kPrefijo + c.texto}) << c.nombre;
        EXPECT_EQ(estado(), antes) << c.nombre;
    }
}

} // namespace
