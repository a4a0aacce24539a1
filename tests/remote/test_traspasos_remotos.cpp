// Branch-transfer uploads from handhelds through real TCP clients: new and rewritten transfers,
// the per-article checks and the status with its log.

#include "servicio_prueba.h"

#include "inventory/inv_documentos.h"
#include "inventory/inv_traspasos.h"
#include "remote/col_metodos.h"

using namespace servicio_prueba;

namespace {

QJsonObject columna(const char* nombre, const char* tipo, int largo = 0) {
    return {{"name", nombre}, {"type", tipo}, {"size", largo}};
}

// The trailing space lets a reason be appended directly.
const QString kPrefijo = QStringLiteral("No se pudo insertar el traspaso correctamente ");

// Builds a header of one row, going from warehouse 163 to warehouse 161 of branch 151. Id 0 asks
// for a new transfer, and the id of a stored one asks for its rewrite.
QJsonObject maestro(int id, int sucursal = 152, const QString& estatus = "E") {
    return {{"columns", QJsonArray{columna("Id", "integer"), columna("Sucursal", "integer"), columna("Almacen", "integer"),
                                   columna("Sucursal_Destino", "integer"), columna("Destino", "integer"),
                                   columna("Fecha", "date"), columna("Fecha_Entrega", "string", 10),
                                   columna("Via_Embarque", "integer"), columna("Observaciones", "string", 200),
                                   columna("Estatus", "string", 5), columna("Usuario", "string", 31)}},
            {"rows", QJsonArray{QJsonArray{id, sucursal, 163, 151, 161, "2026-05-04", "2026-05-06", 0, "Resurtido",
                                           estatus, "COLECTOR4"}}}};
}

// An empty list gives a dataset with its columns and no rows. Rows keep the order of the list,
// which matters because refusals name a row by its number.
QJsonObject detalle(const QList<std::tuple<qint64, QString, double>>& lineas) {
    QJsonArray rows;
    for (const auto& [art, clave, cant] : lineas)
        rows.append(QJsonArray{double(art), clave, cant});
    return {{"columns", QJsonArray{columna("ID_ART", "integer"), columna("Clave", "string", 20), columna("Cantidad", "float")}},
            {"rows", rows}};
}

// Tests call prepara themselves instead of having it run in a set-up step, because one of them has
// to talk to the service before a company is connected. The ids below stay 0 until then.
class TraspasosRemotosTest : public ServicioTest {
protected:
    // The connection comes before the lookups, which read the company's own tables. The transfer
    // kept in pendiente is the stored one that the tests rewrite, check and move between statuses.
    void prepara() {
        usuario = usuarioOrdinario(erp);
        conecta(QStringLiteral("MATERIALESALAMO"));
        ilu = art("ILU0126");
        tor = art("TOR0001");
        pendiente = directo(QStringLiteral("select traspaso_in_id from traspasos_in where folio = 'T00000002'")).value(0).toInt();
    }
    // A key that finds no article gives 0, since the empty result converts to zero.
    qint64 art(const char* clave) {
        return directo(QStringLiteral("select articulo_id from claves_articulos where clave_articulo = '%1'").arg(clave))
            .value(0)
            .toLongLong();
    }
    bool firma(Cliente& h) {
        return h.resultado("Checar_Usuario", QJsonArray{usuario.nombre, usuario.password}) == QJsonValue(true);
    }
    // Gives the number the branch's next transfer will take, as text, or an empty text when the
    // branch has no such series.
    QString serie(int sucursal) {
        return directo(QStringLiteral("select consecutivo from folios_ventas where sistema = 'IN' and tipo_docto = 't' "
                                      "and sucursal_id = %1").arg(sucursal))
            .value(0);
    }
    // Each row reads article, key, units and position, joined by bars and sorted by position.
    QStringList lineas(int id) {
        return directo(QStringLiteral("select articulo_id, clave_articulo, unidades, posicion from traspasos_in_det "
                                      "where traspaso_in_id = %1 order by posicion").arg(id));
    }
    Usuario usuario;
    qint64 ilu = 0, tor = 0;
    int pendiente = 0;
};

// Five uploaded rows become three lines: the two under ILU0126 are summed, the barcode of the same
// article keeps its own line, and the row with article 0 leaves none.
TEST_F(TraspasosRemotosTest, ANewTransferTakesItsBranchsFolioAndGroupsItsLines) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    const QJsonValue r = h.resultado(
        "Recibir_Traspaso",
        QJsonArray{maestro(0), detalle({{ilu, "ILU0126", 1.1}, {tor, "TOR0001", 2}, {ilu, "ILU0126", 2.2},
                                        {ilu, "7501999000126", 1}, {0, "NADA", 9}})});
    // The answer is a message, a bar and a folio. Nothing before the bar means the transfer was
    // stored.
    EXPECT_EQ(filasTexto(r), QStringList{"|TC0000007"});
    const QString id =
        directo(QStringLiteral("select traspaso_in_id from traspasos_in where folio = 'TC0000007'")).value(0);
    // The coalesce calls let the test accept either null or 0 for a shipping way and a document
    // that were not given.
    EXPECT_EQ(directo(QStringLiteral("select fecha, fecha_entrega, sucursal_origen_id, almacen_origen_id, "
                                     "sucursal_destino_id, almacen_destino_id, coalesce(via_embarque_id, 0), "
                                     "coalesce(docto_in_id, 0), descripcion, estatus, aplicado, forma_emitida, "
                                     "usuario_creador from traspasos_in where traspaso_in_id = ") + id),
              QStringList{"2026-05-04|2026-05-06|152|163|151|161|0|0|Resurtido|E|S|N|COLECTOR4"});
    // by article, then key; 1.1 + 2.2 summed exactly
    const QString a = QString::number(std::min(ilu, tor)), b = QString::number(std::max(ilu, tor));
    QStringList esperadas;
    // Lines are sorted by article id, and the ids come from the database, so either article may
    // come first. Within one article the barcode precedes the code because digits sort before
    // letters.
    if (ilu < tor)
        esperadas = {a + "|7501999000126|1.00000|1", a + "|ILU0126|3.30000|2", b + "|TOR0001|2.00000|3"};
    else
        esperadas = {a + "|TOR0001|2.00000|1", b + "|7501999000126|1.00000|2", b + "|ILU0126|3.30000|3"};
    EXPECT_EQ(lineas(id.toInt()), esperadas);
    // The counter holds the next number to hand out: folio 7 was used, so it now reads 8.
    EXPECT_EQ(serie(152), "8");
    // a series without a letter ("@") numbers with the digits alone
    ejecuta({QStringLiteral("update folios_ventas set serie = '@' where sistema = 'IN' and tipo_docto = 't'")});
    // The folio keeps its nine characters: with letters it was TC and seven digits, without them
    // it is nine digits.
    EXPECT_EQ(filasTexto(h.resultado("Recibir_Traspaso", QJsonArray{maestro(0), detalle({{ilu, "K", 1}})})),
              QStringList{"|000000008"});
    EXPECT_TRUE(avisos(0).isEmpty());
}

// A rewrite finds the transfer by its id, replaces its lines and header values, and takes no new
// number.
TEST_F(TraspasosRemotosTest, RewritingATransferKeepsItsFolioAndItsBranchsCounter) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    const QJsonValue r = h.resultado("Recibir_Traspaso",
                                     QJsonArray{maestro(pendiente, 152, "P"), detalle({{tor, "TOR0001", 5}})});
    EXPECT_EQ(filasTexto(r), QStringList{"|T00000002"});
    // A single row proves the replacement, because lines added to the old ones would show up here
    // as well.
    EXPECT_EQ(lineas(pendiente), QStringList{QString::number(tor) + "|TOR0001|5.00000|1"});
    EXPECT_EQ(directo(QStringLiteral("select aplicado, usuario_creador, descripcion from traspasos_in where "
                                     "traspaso_in_id = %1").arg(pendiente)),
              QStringList{"S|COLECTOR4|Resurtido"});
    // Still 7, the number a new transfer would have taken.
    EXPECT_EQ(serie(152), "7");
}

TEST_F(TraspasosRemotosTest, ARefusedTransferWritesNothing) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // Header count, folios, line count, unit total and the branch counter form one text, so a
    // leftover header, a stray line or a used number each break the comparison.
    const QString antes = directo(QStringLiteral("select count(*), list(folio) from traspasos_in")).join(',') +
                          directo(QStringLiteral("select count(*), sum(unidades) from traspasos_in_det")).join(',') +
                          serie(152);
    // The message is the expected start of the answer, not necessarily all of it.
    struct Caso {
        const char* nombre;
        QJsonObject maestro;
        QString mensaje;
    };
    // The second id lies just below the largest 32-bit integer, 2147483647. The two-letter status
    // fits the length of 5 that the dataset declares, so the refusal has to come from further in,
    // and only the prefix of its text is expected.
    const Caso casos[] = {
        {"an id that names no transfer: never inserted under it", maestro(987654), kPrefijo + InvDocumentos::MsgNoExiste},
        {"an id near the top of the range", maestro(2147480000), kPrefijo + InvDocumentos::MsgNoExiste},
        {"a branch without a transfer series", maestro(0, 151), InvTraspasos::MsgSinFolio},
        {"a status longer than its column", maestro(0, 152, "EE"), kPrefijo},
    };
    for (const Caso& c : casos) {
        const QJsonValue r = h.resultado("Recibir_Traspaso", QJsonArray{c.maestro, detalle({{ilu, "K", 1}})});
        EXPECT_TRUE(filasTexto(r).value(0).startsWith(c.mensaje)) << c.nombre << ": " << filasTexto(r).value(0).toStdString();
        // Nothing after the bar means that no folio was given out.
        EXPECT_TRUE(filasTexto(r).value(0).endsWith("|")) << c.nombre;
        const QStringList vistos = avisos(1);
        // This has to stop the test on failure, because the next lines read the first notice.
        ASSERT_EQ(vistos.size(), 1) << c.nombre;
        EXPECT_TRUE(vistos[0].startsWith(kPrefijo)) << c.nombre;
        // Exact text is compared where prefix and reason are both known. The case without a series
        // expects its bare message in the answer although its notice carries the prefix, and the
        // long status leaves the rest of its text open.
        if (c.mensaje.startsWith(kPrefijo) && c.mensaje != kPrefijo) {
            EXPECT_EQ(filasTexto(r), QStringList{c.mensaje + "|"}) << c.nombre;
            EXPECT_EQ(vistos[0], c.mensaje) << c.nombre;
        }
        EXPECT_EQ(directo(QStringLiteral("select count(*), list(folio) from traspasos_in")).join(',') +
                      directo(QStringLiteral("select count(*), sum(unidades) from traspasos_in_det")).join(',') +
                      serie(152),
                  antes)
            << c.nombre;
    }
    EXPECT_EQ(directo(QStringLiteral("select count(*) from traspasos_in where traspaso_in_id = 987654")), QStringList{"0"});
    // The other comparisons are built from the constant and would follow a change to it. This one
    // spells the words out, so a changed text is noticed here.
    EXPECT_EQ(kPrefijo + InvDocumentos::MsgNoExiste,
              QString::fromUtf8("No se pudo insertar el traspaso correctamente El documento ya no existe, vuelva a "
                                "cargar la información"));
}

// The first half stores checks of single articles, and the second walks one transfer through its
// statuses while following the action log. Both work on the same pending transfer, and each step
// builds on the one before.
TEST_F(TraspasosRemotosTest, ChecksAndStatusesOfATransfer) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // Expected and captured units are fixed at 3 and 2; the callers set the document, the article,
    // the accepted units and the resolved mark.
    auto observacion = [&](int docto, qint64 articulo, double aceptadas, const char* resuelta) {
        return QJsonObject{
            {"columns", QJsonArray{columna("Docto_id", "integer"), columna("Articulo_id", "integer"),
                                   columna("Accion", "string", 20), columna("Esperadas", "float"),
                                   columna("Capturadas", "float"), columna("Aceptadas", "float"),
                                   columna("Resuelta", "string", 1), columna("Observaciones", "string", 200),
                                   columna("Usuario_Resuelve", "string", 31), columna("Fecha_Hora_resuelta", "datetime")}},
            {"rows", QJsonArray{QJsonArray{docto, double(articulo), "R", 3, 2, aceptadas, resuelta, "faltó una",
                                           "SUPERVISOR", "2026-05-06T10:30:00"}}}};
    };
    // The units column refers to the pending transfer's line in each case, even when the check
    // names another article or another transfer.
    struct Caso {
        const char* nombre;
        int docto;
        qint64 articulo;
        bool resultado;
        QString lineas; // units of the transfer's line afterwards
    };
    // The first case sets the line to 2, and the next two must leave it there: one stores a check
    // without touching a line, the other is refused.
    const Caso casos[] = {
        {"an article with a line: its units become the accepted ones", pendiente, ilu, true, "2.00000"},
        {"an article without a line in the transfer: stored all the same", pendiente, tor, true, "2.00000"},
        {"a transfer that does not exist", 987654, ilu, false, "2.00000"},
    };
    // Counts the checks that should be in the table so far: 1, then 2, and still 2 after the
    // refusal.
    int guardadas = 0;
    for (const Caso& c : casos) {
        EXPECT_EQ(h.resultado("Recibir_Observacion", QJsonArray{observacion(c.docto, c.articulo, 2, "S")}),
                  QJsonValue(c.resultado))
            << c.nombre;
        if (c.resultado) ++guardadas;
        EXPECT_EQ(directo(QStringLiteral("select unidades from traspasos_in_det where traspaso_in_id = %1").arg(pendiente)),
                  QStringList{c.lineas})
            << c.nombre;
        EXPECT_EQ(directo(QStringLiteral("select count(*) from observaciones_verif_art")),
                  QStringList{QString::number(guardadas)})
            << c.nombre;
        avisos(c.resultado ? 0 : 1);
    }
    // One row matches, since the refused check named this article too and must not have been
    // stored. The N in dif_en_discretos is not part of the upload, and the accented text shows
    // that it survives the trip.
    EXPECT_EQ(directo(QStringLiteral("select nom_tabla, docto_id, articulo_id, accion, unid_esperadas, unid_capturadas, "
                                     "unid_aceptadas, dif_en_discretos, resuelta, observaciones, usuario_resuelve, "
                                     "fecha_hora_resuelta from observaciones_verif_art where articulo_id = %1")
                          .arg(ilu)),
              QStringList{QStringLiteral("TRASPASOS_IN|%1|%2|R|3.00000|2.00000|2.00000|N|S|faltó una|SUPERVISOR|"
                                         "2026-05-06 10:30:00.000")
                              .arg(pendiente)
                              .arg(ilu)});

    // Sorting by the action's id lists the log in the order in which it was written.
    const QString acciones = QStringLiteral("select accion, usuario from acciones_usuarios where nom_tabla = "
                                            "'TRASPASOS_IN' and elem_id = %1 order by accion_usuario_id").arg(pendiente);
    struct Paso {
        const char* estatus;
        int via;
        bool resultado;
        QString estado; // estatus and via of the transfer afterwards
        QStringList log;
    };
    // Order matters, because each step starts from the state the last one left. A shipping way of
    // 0 keeps the stored one, so 142 survives the second and third steps until 141 replaces it.
    // Going back to P removes both A entries and keeps the E between them.
    const Paso pasos[] = {
        {"A", 142, true, "A|142", {"A|COLECTOR4"}},
        {"E", 0, true, "E|142", {"A|COLECTOR4", "E|COLECTOR4"}},
        {"A", 0, true, "A|142", {"A|COLECTOR4", "E|COLECTOR4", "A|COLECTOR4"}},
        {"P", 141, true, "P|141", {"E|COLECTOR4"}}, // back to pending: its "A" actions go, nothing logged
    };
    for (const Paso& p : pasos) {
        EXPECT_EQ(h.resultado("Estatus_Traspaso", QJsonArray{pendiente, p.estatus, "COLECTOR4", p.via}),
                  QJsonValue(p.resultado))
            << p.estatus;
        EXPECT_EQ(directo(QStringLiteral("select estatus, coalesce(via_embarque_id, 0) from traspasos_in where "
                                         "traspaso_in_id = %1").arg(pendiente)),
                  QStringList{p.estado})
            << p.estatus;
        EXPECT_EQ(directo(acciones), p.log) << p.estatus;
    }
    // The update of an unknown transfer must fail without leaving an action in the log for it.
    EXPECT_EQ(h.resultado("Estatus_Traspaso", QJsonArray{987654, "A", "COLECTOR4", 0}), QJsonValue(false));
    EXPECT_EQ(directo(QStringLiteral("select count(*) from acciones_usuarios where elem_id = 987654")), QStringList{"0"});
    avisos(1);
}

// The user is created without prepara, because the first three calls must reach the service while
// no company is connected.
TEST_F(TraspasosRemotosTest, EveryTransferMethodNeedsAPassedUserCheck) {
    usuario = usuarioOrdinario(erp);
    Cliente h(puerto());
    const QJsonObject obs{{"columns", QJsonArray{columna("Docto_id", "integer")}}, {"rows", QJsonArray{QJsonArray{1}}}};
    // before a company is connected: no dataset, false, no notice
    EXPECT_TRUE(h.resultado("Recibir_Traspaso", QJsonArray{maestro(0), detalle({})}).isNull());
    // Methods that answer with a dataset show the refusal as null, and those that answer yes or no
    // show it as false.
    EXPECT_EQ(h.resultado("Recibir_Observacion", QJsonArray{obs}), QJsonValue(false));
    EXPECT_EQ(h.resultado("Estatus_Traspaso", QJsonArray{1, "A", "U", 0}), QJsonValue(false));
    prepara();
    // The password has three meanings: a null pointer sends no check at all, an empty text stands
    // for the user's real password, and other text is sent as it is.
    struct Paso {
        const char* nombre;
        const char* contrasena;
        bool escribe;
    };
    // The same client goes through the steps in order. The last one shows that a failed check
    // takes away the permission that an earlier passed one gave.
    const Paso pasos[] = {{"never checked", nullptr, false},
                          {"failed check", "mala", false},
                          {"passed check", "", true},
                          {"failed again", "mala", false}};
    // Both totals go to 1 at the passed check and must stay there through the step after it.
    int traspasos = 0, acciones = 0;
    for (const Paso& p : pasos) {
        if (p.contrasena)
            h.resultado("Checar_Usuario",
                        QJsonArray{usuario.nombre, *p.contrasena ? QString::fromUtf8(p.contrasena) : usuario.password});
        const QJsonValue r = h.resultado("Recibir_Traspaso", QJsonArray{maestro(0), detalle({{ilu, "K", 1}})});
        EXPECT_EQ(r.isNull(), !p.escribe) << p.nombre;
        EXPECT_EQ(h.resultado("Estatus_Traspaso", QJsonArray{pendiente, "A", "U", 0}), QJsonValue(p.escribe)) << p.nombre;
        if (p.escribe) ++traspasos, ++acciones;
        // Counting by the creator that the uploaded header carries leaves out the transfers that
        // were there from the start.
        EXPECT_EQ(directo(QStringLiteral("select count(*) from traspasos_in where usuario_creador = 'COLECTOR4'")),
                  QStringList{QString::number(traspasos)})
            << p.nombre;
        EXPECT_EQ(directo(QStringLiteral("select count(*) from acciones_usuarios")), QStringList{QString::number(acciones)})
            << p.nombre;
    }
    EXPECT_TRUE(avisos(0).isEmpty());
}

// A check of one article: expected, captured and accepted units as sent.
QJsonObject revision(int docto, qint64 articulo, const QJsonValue& esperadas, const QJsonValue& capturadas,
                     const QJsonValue& aceptadas) {
    return {{"columns", QJsonArray{columna("Docto_id", "integer"), columna("Articulo_id", "integer"),
                                   columna("Accion", "string", 20), columna("Esperadas", "float"),
                                   columna("Capturadas", "float"), columna("Aceptadas", "float"),
                                   columna("Resuelta", "string", 1), columna("Observaciones", "string", 200),
                                   columna("Usuario_Resuelve", "string", 31), columna("Fecha_Hora_resuelta", "datetime")}},
            {"rows", QJsonArray{QJsonArray{docto, double(articulo), "R", esperadas, capturadas, aceptadas, "S", "",
                                           "SUPERVISOR", "2026-05-06T10:30:00"}}}};
}

// A check names an article, not a key, so an article scanned under two keys has two lines to share
// one accepted figure. Writing that figure to both would double it: 5 accepted would become 10.
TEST_F(TraspasosRemotosTest, AnArticleScannedUnderTwoKeysTakesTheAcceptedUnitsOnce) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // three scans by the barcode, two by the code, four of another article
    QList<std::tuple<qint64, QString, double>> escaneos;
    for (int i = 0; i < 3; ++i)
        escaneos.append({ilu, "7501999000126", 1});
    escaneos.append({ilu, "ILU0126", 1});
    escaneos.append({tor, "TOR0001", 4});
    // This scan comes after another article's row, so rows must be grouped by article and key
    // wherever they stand, not just when they are neighbours.
    escaneos.append({ilu, "ILU0126", 1});
    // A refused upload leaves the part after the bar empty. No transfer is then found, the id
    // becomes 0, and the assertion below ends the test.
    const QString folio = filasTexto(h.resultado("Recibir_Traspaso", QJsonArray{maestro(0), detalle(escaneos)}))
                              .value(0)
                              .section('|', 1);
    const int id = directo(QStringLiteral("select traspaso_in_id from traspasos_in where folio = '%1'").arg(folio))
                       .value(0)
                       .toInt();
    ASSERT_GT(id, 0);
    auto unidades = [&](qint64 articulo) {
        return directo(QStringLiteral("select unidades from traspasos_in_det where traspaso_in_id = %1 and "
                                      "articulo_id = %2 order by posicion").arg(id).arg(articulo));
    };
    // Three barcode scans and two code scans give 3 and 2, barcode first. The extra parentheses
    // keep the macro from splitting the braced list at its comma.
    ASSERT_EQ(unidades(ilu), (QStringList{"3.00000", "2.00000"}));
    struct Caso {
        qint64 articulo;
        double aceptadas;
        QStringList unidades; // the article's lines by position afterwards
    };
    // The first line takes the whole accepted figure and the other goes to zero. Repeating the
    // check with 4 replaces the 5 rather than adding to it, and 0 empties both lines.
    const Caso casos[] = {
        {ilu, 5, {"5.00000", "0.00000"}},
        {ilu, 4, {"4.00000", "0.00000"}},
        {ilu, 0, {"0.00000", "0.00000"}},
        {tor, 3, {"3.00000"}}, // an article of one line: that line takes them
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(h.resultado("Recibir_Observacion", QJsonArray{revision(id, c.articulo, 5, 5, c.aceptadas)}),
                  QJsonValue(true))
            << c.aceptadas;
        EXPECT_EQ(unidades(c.articulo), c.unidades) << c.aceptadas;
        // the handhelds read the transfer back the same
        const QJsonValue det = h.resultado("Traspasos_Sucursales_Det", QJsonArray{id});
        // Rows are taken in the order the service returns them and written with five decimals, so
        // that they compare directly with the text read from the database.
        QStringList leidas;
        for (int i = 0; i < filas(det).size(); ++i)
            if (celda(det, i, "ID_Articulo").toInteger() == c.articulo)
                leidas << QString::number(celda(det, i, "Cantidad").toDouble(), 'f', 5);
        EXPECT_EQ(leidas, c.unidades) << c.aceptadas;
    }
    // The last check was for the other article and must not have touched these lines.
    EXPECT_EQ(unidades(ilu), (QStringList{"0.00000", "0.00000"}));
    EXPECT_TRUE(avisos().isEmpty());
}

// The accepted units go to one line of the article whatever its positions hold: the lowest
// position, lines without one (as the ERP may write them) after those with one, then the line
// written first.
TEST_F(TraspasosRemotosTest, TheAcceptedUnitsGoToOneLineWhateverThePositions) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    struct Caso {
        const char* nombre;
        QStringList posiciones; // of the article's three lines as written, "null" for none
        QStringList unidades;   // the lines as written, afterwards
    };
    // With no positions, the line written first takes the 7. With none, 3 and 2, the third line
    // has the lowest position and takes it. With 2, 1 and 1, the second and third tie, and the
    // second wins because it was written earlier.
    const Caso casos[] = {
        {"no positions", {"null", "null", "null"}, {"7.00000", "0.00000", "0.00000"}},
        {"positions and none mixed", {"null", "3", "2"}, {"0.00000", "0.00000", "7.00000"}},
        {"two at the lowest", {"2", "1", "1"}, {"0.00000", "7.00000", "0.00000"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString folio =
            filasTexto(h.resultado(
                           "Recibir_Traspaso",
                           QJsonArray{maestro(0), detalle({{ilu, "7501999000126", 1}, {ilu, "ILU0126", 1}})}))
                .value(0)
                .section('|', 1);
        const int id =
            directo(QStringLiteral("select traspaso_in_id from traspasos_in where folio = '%1'").arg(folio))
                .value(0)
                .toInt();
        ASSERT_GT(id, 0);
        // a third line as the ERP writes one
        ejecuta({QStringLiteral(
                     "insert into traspasos_in_det (traspaso_in_det_id, traspaso_in_id, clave_articulo, "
                     "articulo_id, unidades, posicion) values (-1, %1, 'ILU0126', %2, 1, null)")
                     .arg(id)
                     .arg(ilu)});
        // Ascending ids stand for the order of writing, and the position and unit lists of each
        // case are indexed in that same order.
        const QStringList dets =
            directo(QStringLiteral("select traspaso_in_det_id from traspasos_in_det where "
                                   "traspaso_in_id = %1 order by traspaso_in_det_id")
                        .arg(id));
        ASSERT_EQ(dets.size(), 3);
        QStringList cambios;
        // The position is pasted into the statement without quotes, so the word null becomes an
        // SQL null.
        for (int i = 0; i < 3; ++i)
            cambios << QStringLiteral(
                           "update traspasos_in_det set posicion = %1 where traspaso_in_det_id = %2")
                           .arg(c.posiciones[i], dets[i]);
        ejecuta(cambios);
        // Seven differs from the 1 on each line and from their total of 3, so the result cannot be
        // mistaken for a quantity that was there before.
        EXPECT_EQ(h.resultado("Recibir_Observacion", QJsonArray{revision(id, ilu, 5, 5, 7)}),
                  QJsonValue(true));
        // Sorted by id and not by position, because the positions are what the case has just
        // changed.
        EXPECT_EQ(
            directo(QStringLiteral("select unidades from traspasos_in_det where traspaso_in_id = %1 order by "
                                   "traspaso_in_det_id")
                        .arg(id)),
            c.unidades);
    }
    EXPECT_TRUE(avisos().isEmpty());
}

// Covers single quantities, sums within a group and the units of a check. Each refusal must name
// the row or column at fault, give one notice and leave the digest as it was.
TEST_F(TraspasosRemotosTest, QuantitiesTheDesktopWouldRefuseAreRefusedAndStoreNothing) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // The digest also counts the stored checks, because the last part of the test sends those.
    auto estado = [&] {
        return directo(QStringLiteral("select count(*), list(folio) from traspasos_in")).join(',') +
               directo(QStringLiteral("select count(*), sum(unidades) from traspasos_in_det")).join(',') +
               directo(QStringLiteral("select count(*) from observaciones_verif_art")).join(',') + serie(152);
    };
    // the second row of an upload carries the value; text columns let "nan" and "inf" through
    auto lineas = [&](const QJsonValue& cantidad) {
        QJsonObject d = detalle({{tor, "TOR0001", 1}});
        QJsonArray cols = d["columns"].toArray();
        cols[2] = columna("Cantidad", "string", 30);
        d["columns"] = cols;
        // The first row is valid on purpose, so a refusal of the second must also keep the first
        // from being stored. Numbers are turned into text because the column is now a string one:
        // 0.5 travels as "0.5".
        d["rows"] = QJsonArray{QJsonArray{double(tor), "TOR0001", "1"},
                               QJsonArray{double(ilu), "ILU0126", cantidad.isString() ? cantidad
                                                                   : QJsonValue(QString::number(cantidad.toDouble()))}};
        return d;
    };
    const QString cantidad = QString::fromUtf8("La cantidad especificada no es válida (renglón 2, clave ILU0126): ");
    struct Caso {
        const char* nombre;
        QJsonValue valor;
        QString texto; // empty: stored
    };
    // A quantity is refused when it rounds to less than one, with 0.5 going down to 0. The
    // rounding serves the test alone: the 3.3 units of the grouping test are stored with their
    // decimals.
    const Caso casos[] = {
        {"zero", 0, cantidad + "0"},
        {"below zero", -2, cantidad + "-2"},
        {"a half rounds to zero", 0.5, cantidad + "0.5"},
        {"0.6 rounds to one", 0.6, {}},
        {"1.5 rounds to two", 1.5, {}},
        {"not a number", "nan", QString::fromUtf8("El valor de Cantidad en el renglón 2 no es un número.")},
        {"infinite", "inf", QString::fromUtf8("El valor de Cantidad en el renglón 2 no es un número.")},
    };
    for (const Caso& c : casos) {
        const QString antes = estado();
        const QJsonValue r = h.resultado("Recibir_Traspaso", QJsonArray{maestro(0), lineas(c.valor)});
        // A stored case changes the digest, so it skips the comparison that follows the refusals.
        if (c.texto.isEmpty()) {
            EXPECT_TRUE(filasTexto(r).value(0).startsWith("|T")) << c.nombre << filasTexto(r).value(0).toStdString();
            EXPECT_TRUE(avisos().isEmpty()) << c.nombre;
            continue;
        }
        EXPECT_EQ(filasTexto(r), QStringList{kPrefijo + c.texto + "|"}) << c.nombre;
        // The notice carries the same text as the answer, without the bar that separates the
        // folio.
        EXPECT_EQ(avisos(1), QStringList{kPrefijo + c.texto}) << c.nombre;
        EXPECT_EQ(estado(), antes) << c.nombre;
    }

    // ten lines of one article and key near the per-line limit: a sum the column cannot hold
    QList<std::tuple<qint64, QString, double>> grandes;
    // One row of 9.9e12 passes, but the second brings the sum to 19800000000000. The refusal
    // therefore names row 2 although eight more rows follow.
    for (int i = 0; i < 10; ++i)
        grandes.append({ilu, "ILU0126", 9.9e12});
    const QString antes = estado();
    const QJsonValue r = h.resultado("Recibir_Traspaso", QJsonArray{maestro(0), detalle(grandes)});
    // at the row where the sum passes it, written as the uploads write a number
    EXPECT_EQ(filasTexto(r).value(0),
              kPrefijo +
                  QString::fromUtf8("La cantidad especificada no es válida (renglón 2, clave ILU0126): "
                                    "19800000000000|"));
    // Dropping the last character removes the bar, which leaves the text of the notice.
    EXPECT_EQ(avisos(1).value(0), filasTexto(r).value(0).chopped(1));
    EXPECT_EQ(estado(), antes);
    // up to what one line may hold, a group is stored; a little beyond, refused
    for (const auto& [mitad, guarda] : {std::pair{4.9e12, true}, std::pair{5e12, false}}) {
        // Taken anew on each pass, because the first pass stores a transfer and changes the
        // digest.
        const QString previo = estado();
        const QString texto =
            filasTexto(h.resultado("Recibir_Traspaso",
                                   QJsonArray{maestro(0), detalle({{ilu, "ILU0126", mitad}, {ilu, "ILU0126", mitad}})}))
                .value(0);
        // One comparison covers both outcomes: twice 4.9e12 is 9.8e12 and is stored, while twice
        // 5e12 reaches 1e13 and is refused.
        EXPECT_EQ(texto.startsWith("|T"), guarda) << mitad << texto.toStdString();
        if (guarda) {
            // The largest quantity in the whole table identifies the new line, since the other
            // transfers stored in this test hold just a few units.
            EXPECT_EQ(directo(QStringLiteral("select max(unidades) from traspasos_in_det")),
                      QStringList{"9800000000000.00000"});
        } else {
            EXPECT_EQ(texto,
                      kPrefijo + QString::fromUtf8("La cantidad especificada no es válida (renglón 2, clave "
                                                   "ILU0126): 10000000000000|"));
            EXPECT_EQ(estado(), previo);
        }
        avisos(guarda ? 0 : 1);
    }

    // a check's units below zero
    struct Revision {
        const char* columna;
        double esperadas, capturadas, aceptadas;
    };
    // Each case has a single negative value, so the message can name just one column as the cause.
    const Revision revisiones[] = {
        {"Esperadas", -1, 2, 2},
        {"Capturadas", 3, -1, 2},
        {"Aceptadas", 3, 2, -1},
    };
    for (const Revision& v : revisiones) {
        const QString antes = estado();
        EXPECT_EQ(h.resultado("Recibir_Observacion",
                              QJsonArray{revision(pendiente, ilu, v.esperadas, v.capturadas, v.aceptadas)}),
                  QJsonValue(false))
            << v.columna;
        EXPECT_EQ(avisos(1), QStringList{QString::fromUtf8("La cantidad especificada no es válida (%1): -1")
                                             .arg(QLatin1String(v.columna))})
            << v.columna;
        EXPECT_EQ(estado(), antes) << v.columna;
    }
    // zero accepted is a check
    EXPECT_EQ(h.resultado("Recibir_Observacion", QJsonArray{revision(pendiente, ilu, 0, 0, 0)}), QJsonValue(true));
    EXPECT_TRUE(avisos().isEmpty());
}

} // namespace
