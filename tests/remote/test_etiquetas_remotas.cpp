// The label-list upload and the dataset parameters it arrives in, through real TCP clients.

#include "servicio_prueba.h"

#include "remote/col_metodos.h"

#include <QRandomGenerator>

using namespace servicio_prueba;

namespace {

// Builds one entry of the wire's "columns" array. With largo left at 0 a string column puts no
// limit on its texts: the "abc" quantity further down passes such a column and fails only as a
// number.
QJsonObject columna(const char* nombre, const char* tipo, int largo = 0) {
    return {{"name", nombre}, {"type", tipo}, {"size", largo}};
}

// A wire dataset with a key and a quantity column.
QJsonObject claves(std::initializer_list<QJsonArray> filas, const char* tipoCantidad = "float") {
    QJsonArray rows;
    for (const QJsonArray& f : filas)
        rows.append(f);
    // The key column is declared 30 wide, so a longer key already breaks the dataset itself. A
    // test that wants the list's own limit of 30 has to declare a wider column by hand.
    return {{"columns", QJsonArray{columna("Clave", "string", 30), columna("Cantidad", tipoCantidad)}},
            {"rows", rows}};
}

const QString kLista = QStringLiteral("SELECT CLAVE, CANTIDAD FROM KVO_ETIQUETAS_COLECTORA ORDER BY CLAVE, CANTIDAD");

// Fixture for the upload tests. prepara() is called by the tests themselves instead of running as
// SetUp(), because one of them has to upload before conecta() has been called. Signing in is a
// separate step, firma(), since it belongs to one client connection.
class EtiquetasRemotasTest : public ServicioTest {
protected:
    // A signed-in handheld and a previous list on the company.
    void prepara() {
        // Has to be set before firma(), which sends this user's name and password.
        usuario = usuarioOrdinario(erp);
        conecta();
        ejecuta({QStringLiteral("DELETE FROM KVO_ETIQUETAS_COLECTORA"),
                 QStringLiteral("INSERT INTO KVO_ETIQUETAS_COLECTORA (CLAVE, CANTIDAD) VALUES ('PREVIA', 7)")});
        // Read back through the same query that later checks use, so a refused upload can be
        // tested by plain equality with previa.
        previa = directo(kLista);
        ASSERT_EQ(previa, QStringList{"PREVIA|7.00"});
    }
    // True only when the reply's result is exactly JSON true; an error or any other value counts
    // as not signed in. The pass holds for the connection of h, so each new Cliente needs its own
    // call.
    bool firma(Cliente& h) {
        return h.resultado("Checar_Usuario", QJsonArray{usuario.nombre, usuario.password}) == QJsonValue(true);
    }
    Usuario usuario;
    // The list as it stood before the first upload; after a refused upload the table must still
    // equal it.
    QStringList previa;
};

TEST_F(EtiquetasRemotasTest, AnUploadReplacesTheWholeListReadingKeyAndQuantityByPosition) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    struct Caso {
        const char* nombre;
        QJsonObject datos;
        // Rows in the order of kLista, not in the order sent.
        QStringList esperado;
    };
    // The key column is wider than 30, the quantity is an integer and a third column follows. Only
    // the first two positions are read, so the row Z1, 3, "x" is stored as Z1 with 3.00.
    const QJsonObject otrasColumnas{
        {"columns", QJsonArray{columna("k", "string", 40), columna("n", "integer"), columna("nota", "string", 10)}},
        {"rows", QJsonArray{QJsonArray{"Z1", 3, "x"}}}};
    const Caso casos[] = {
        {"same key twice gives two rows, 2.5 kept to the cent",
         claves({QJsonArray{"A-1", 2.5}, QJsonArray{"A-1", 1}, QJsonArray{"B 2", 10}}),
         {"A-1|1.00", "A-1|2.50", "B 2|10.00"}},
        {"an empty dataset empties the list", claves({}), {}},
        {"other names and extra columns: position counts", otrasColumnas, {"Z1|3.00"}},
        {"a quantity in a text column that holds a number",
         {{"columns", QJsonArray{columna("Clave", "string", 30), columna("Cantidad", "string", 10)}},
          {"rows", QJsonArray{QJsonArray{"C", " 4.25 "}}}},
         {"C|4.25"}},
        {"money quantity", claves({QJsonArray{"M", 1.75}}, "money"), {"M|1.75"}},
        {"a null key is an empty one", claves({QJsonArray{QJsonValue::Null, 1}}), {"|1.00"}},
    };
    // The cases share one connection and one table, and each starts from the rows the case before
    // it left. That is what shows replacement: the empty dataset has three rows to clear, and
    // leftovers would show up in the next comparison.
    for (const Caso& c : casos) {
        const QJsonObject r = h.llama("Recibir_Etiquetas", QJsonArray{c.datos});
        EXPECT_FALSE(r.contains("error")) << c.nombre;
        // Success is a "result" that is present and null. A missing key would read as undefined,
        // which isNull() does not accept.
        EXPECT_TRUE(r.contains("result") && r.value("result").isNull()) << c.nombre;
        EXPECT_EQ(directo(kLista), c.esperado) << c.nombre;
    }
    // Leaves time for a late notice to arrive; checking at once could pass before it is seen.
    espera(200);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

TEST_F(EtiquetasRemotasTest, ABadRowFailsTheCallToTheClientOnlyAndLeavesThePreviousListWhole) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // One character over the key limit of 30, yet within the 40 that the first case declares for
    // its column, so the dataset is well formed and the failure comes from the upload itself.
    const QString larga = QString(31, QLatin1Char('K'));
    struct Caso {
        const char* nombre;
        QJsonObject datos;
        const char* texto; // part of the error's message
    };
    // The first two cases put a good row ahead of the bad one. If rows were kept as they were
    // read, "OK" would be left in the table and the comparison with previa would fail.
    const Caso casos[] = {
        {"key over 30 characters in a wider column, after good rows",
         {{"columns", QJsonArray{columna("Clave", "string", 40), columna("Cantidad", "float")}},
          {"rows", QJsonArray{QJsonArray{"OK", 1}, QJsonArray{larga, 1}}}},
         "excede 30"},
        {"quantity text that is no number", claves({QJsonArray{"OK", "1"}, QJsonArray{"X", "abc"}}, "string"),
         "no es un número"},
        {"null quantity", claves({QJsonArray{"X", QJsonValue::Null}}), "no es un número"},
        {"quantity as a date", claves({QJsonArray{"X", "2024-01-02"}}, "date"), "no es un número"},
        {"a single column",
         {{"columns", QJsonArray{columna("Clave", "string", 30)}}, {"rows", QJsonArray{QJsonArray{"X"}}}},
         "Falta la columna"},
        {"quantity beyond the column's range", claves({QJsonArray{"X", 1e20}}), ""},
    };
    for (const Caso& c : casos) {
        const QJsonObject r = h.llama("Recibir_Etiquetas", QJsonArray{c.datos});
        // These datasets can be read as datasets, and it is their content that the method refuses,
        // hence FallaMetodo and not the ParametrosInvalidos of the next test.
        EXPECT_EQ(r.value("error").toObject().value("code").toInt(), colrpc::codigo::FallaMetodo) << c.nombre;
        EXPECT_TRUE(r.value("error").toObject().value("message").toString().contains(QString::fromUtf8(c.texto)))
            << c.nombre << ": " << r.value("error").toObject().value("message").toString().toStdString();
        EXPECT_EQ(directo(kLista), previa) << c.nombre;
    }
    espera(200);
    EXPECT_TRUE(mensajes.vistos.isEmpty()); // errors of this method reach only the client
}

TEST_F(EtiquetasRemotasTest, AMalformedDatasetAnswersInvalidParamsAndRunsNothing) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // Keeps "columns" and drops "rows", which must not be taken for a dataset of zero rows: that
    // one is valid and empties the list.
    QJsonObject sinFilas = claves({});
    sinFilas.remove("rows");
    // Wrong shapes, then rows that do not fit their columns, then bad column definitions: an
    // unknown type, and two names that differ only in case, which count as duplicates because
    // columns are found ignoring case. The 31-character key fails here as a parameter because its
    // own column says 30.
    const QJsonValue casos[] = {
        QJsonValue("Clave,Cantidad"),
        QJsonValue(QJsonArray{QJsonArray{"A", 1}}),
        QJsonValue(sinFilas),
        QJsonValue(claves({QJsonArray{"A"}})),                          // short row
        QJsonValue(claves({QJsonArray{"A", "uno"}})),                   // text in a float column
        QJsonValue(claves({QJsonArray{QString(31, QLatin1Char('K')), 1}})), // longer than its column: not cut
        QJsonValue(QJsonObject{{"columns", QJsonArray{columna("c", "varchar", 5)}}, {"rows", QJsonArray{}}}),
        QJsonValue(QJsonObject{{"columns", QJsonArray{columna("c", "string", 5), columna("C", "string", 5)}},
                               {"rows", QJsonArray{}}}),
        QJsonValue::Null,
    };
    for (const QJsonValue& v : casos) {
        const QJsonObject r = h.llama("Recibir_Etiquetas", QJsonArray{v});
        EXPECT_EQ(r.value("error").toObject().value("code").toInt(), colrpc::codigo::ParametrosInvalidos)
            << QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(directo(kLista), previa);
    }
    // by name as well as by position; a missing or unknown name is refused too
    const QJsonObject porNombre = h.llama("Recibir_Etiquetas", QJsonObject{{"Claves", claves({QJsonArray{"N", 2}})}});
    EXPECT_FALSE(porNombre.contains("error"));
    // This upload is accepted, so from here on the list to preserve is N with 2.00 and no longer
    // previa.
    EXPECT_EQ(directo(kLista), QStringList{"N|2.00"});
    // The dataset under the unknown name is a valid empty one. Had it been accepted it would have
    // cleared the list, which the last comparison would show.
    EXPECT_EQ(h.llama("Recibir_Etiquetas", QJsonObject{{"Otra", claves({})}}).value("error").toObject().value("code").toInt(),
              colrpc::codigo::ParametrosInvalidos);
    EXPECT_EQ(directo(kLista), QStringList{"N|2.00"});
}

TEST_F(EtiquetasRemotasTest, OnlyAConnectionWithAPassedUserCheckMayUpload) {
    // No prepara() here: it would connect the company, and the first upload has to come before
    // that.
    usuario = usuarioOrdinario(erp);
    Cliente h(puerto());
    const QJsonArray subida{claves({QJsonArray{"NUEVA", 1}})};
    // before the desktop connects a company: an error, no notice
    const QJsonObject antes = h.llama("Recibir_Etiquetas", subida);
    EXPECT_EQ(antes.value("error").toObject().value("code").toInt(), colrpc::codigo::FallaMetodo);
    EXPECT_FALSE(antes.value("error").toObject().value("message").toString().isEmpty());
    espera(200);
    EXPECT_TRUE(mensajes.vistos.isEmpty());

    conecta();
    ejecuta({QStringLiteral("DELETE FROM KVO_ETIQUETAS_COLECTORA"),
             QStringLiteral("INSERT INTO KVO_ETIQUETAS_COLECTORA (CLAVE, CANTIDAD) VALUES ('PREVIA', 7)")});
    const QStringList previa = directo(kLista);
    struct Paso {
        const char* nombre;
        // An empty text stands for the user's real password; any other text is sent as it is.
        const char* contrasena; // null: no check before this upload
        bool escribe;
    };
    // The order matters, as all steps use the same connection. The last one follows a passed check
    // and shows that a failed check takes the earlier permission away.
    const Paso pasos[] = {
        {"never checked", nullptr, false},
        {"failed check", "mala", false},
        {"passed check", "", true},
        {"failed again", "mala", false},
    };
    for (const Paso& p : pasos) {
        // Put back before each step, because the step that passes replaces the list with NUEVA and
        // the next one compares with previa again.
        ejecuta({QStringLiteral("DELETE FROM KVO_ETIQUETAS_COLECTORA"),
                 QStringLiteral("INSERT INTO KVO_ETIQUETAS_COLECTORA (CLAVE, CANTIDAD) VALUES ('PREVIA', 7)")});
        if (p.contrasena) {
            const QString pw = *p.contrasena ? QString::fromUtf8(p.contrasena) : usuario.password;
            // The answer is not looked at; what counts is its effect on the upload that follows.
            h.resultado("Checar_Usuario", QJsonArray{usuario.nombre, pw});
        }
        const QJsonObject r = h.llama("Recibir_Etiquetas", subida);
        EXPECT_EQ(r.contains("error"), !p.escribe) << p.nombre;
        if (!p.escribe)
            EXPECT_TRUE(r.value("error").toObject().value("message").toString().contains("Checar_Usuario")) << p.nombre;
        EXPECT_EQ(directo(kLista), p.escribe ? QStringList{"NUEVA|1.00"} : previa) << p.nombre;
    }
    espera(200);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

TEST_F(EtiquetasRemotasTest, UncommittedDesktopWorkIsLeftAloneAndALockedListFailsAtOnce) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    Conexiones& c = main->c;
    c.TStart();
    // Bound to the desktop's own update transaction, so what it changes stays uncommitted until
    // TRollback().
    fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
    // the desktop holds the previous row locked: the upload cannot delete it and writes nothing
    q.execSql(QStringLiteral("UPDATE KVO_ETIQUETAS_COLECTORA SET CANTIDAD = 8"));
    const QJsonObject r = h.llama("Recibir_Etiquetas", QJsonArray{claves({QJsonArray{"NUEVA", 1}})});
    EXPECT_EQ(r.value("error").toObject().value("code").toInt(), colrpc::codigo::FallaMetodo);
    EXPECT_EQ(r.value("error").toObject().value("message").toString(),
              QStringLiteral("Bloqueo de datos, vuelva a enviar en un momento"));
    EXPECT_TRUE(c.fbUpdateTrans.active()); // neither committed nor rolled back by the call
    // Undoes the 8, so the list must read 7.00 again, as in previa.
    c.TRollback();
    EXPECT_EQ(directo(kLista), previa);
    // the desktop's uncommitted row elsewhere stays its own
    c.TStart();
    // A change in a table the upload does not touch: the transaction is open but blocks nothing,
    // so the upload must go through.
    q.execSql(QStringLiteral("update monedas set nombre = 'Peso sin confirmar' where moneda_id = 1"));
    EXPECT_FALSE(h.llama("Recibir_Etiquetas", QJsonArray{claves({QJsonArray{"NUEVA", 1}})}).contains("error"));
    c.TRollback();
    EXPECT_EQ(directo(kLista), QStringList{"NUEVA|1.00"});
    // Zero shows that the upload committed its own work only. Had it run in the desktop's
    // transaction, its commit would have kept this name and the rollback would have come too late.
    EXPECT_EQ(directo(QStringLiteral("select count(*) from monedas where nombre = 'Peso sin confirmar'")),
              QStringList{"0"});
}

// Two workstations' uploads onto an empty list: the second fails at once with the conflict text
// while the first has not ended, so the list is never the two merged; sent again, it replaces it.
// One service runs its uploads one at a time: an attachment of the test's own stands in for the
// other workstation, writing as its upload does.
TEST_F(EtiquetasRemotasTest, TwoUploadsOntoAnEmptyListAreNeverMerged) {
    prepara();
    // With no rows in the list two deletes have nothing to collide on, so the conflict has to come
    // from the row of KVO_ETIQUETAS_TURNO that both sides write.
    ejecuta({QStringLiteral("DELETE FROM KVO_ETIQUETAS_COLECTORA")});
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    fb::Database otra;
    otra.setParams(Conexiones::parametros(erp.empresa(QStringLiteral("FERREALAMO")), QStringLiteral("SYSDBA"),
                                          sysdbaPassword()));
    otra.connect();
    // Two passes, since the turn row may not exist before the first one; its commit leaves the row
    // in place, and the second pass then meets an existing row.
    for (const char* vez : {"one upload", "another"}) {
        SCOPED_TRACE(vez);
        fb::Transaction tr(otra);
        tr.start();
        {
            // The inner block ends the statement before its transaction is committed.
            fb::Statement q(otra, &tr);
            q.execSql(
                QStringLiteral("UPDATE OR INSERT INTO KVO_ETIQUETAS_TURNO (ID) VALUES (1) MATCHING (ID)"));
            q.execSql(QStringLiteral("DELETE FROM KVO_ETIQUETAS_COLECTORA"));
            q.execSql(
                QStringLiteral("INSERT INTO KVO_ETIQUETAS_COLECTORA (CLAVE, CANTIDAD) VALUES ('OTRA', 2)"));
        }
        const QJsonObject r = h.llama("Recibir_Etiquetas", QJsonArray{claves({QJsonArray{"NUEVA", 1}})});
        EXPECT_EQ(r.value("error").toObject().value("message").toString(),
                  QStringLiteral("Bloqueo de datos, vuelva a enviar en un momento"));
        // Until here the other upload is still open, which is why the call above had to fail. Once
        // committed, only its row is in the list, and the same call sent again replaces it.
        tr.commit();
        EXPECT_EQ(directo(kLista), QStringList{"OTRA|2.00"});
        EXPECT_FALSE(
            h.llama("Recibir_Etiquetas", QJsonArray{claves({QJsonArray{"NUEVA", 1}})}).contains("error"));
        EXPECT_EQ(directo(kLista), QStringList{"NUEVA|1.00"});
        ejecuta({QStringLiteral("DELETE FROM KVO_ETIQUETAS_COLECTORA")});
    }
}

TEST_F(EtiquetasRemotasTest, RandomDatasetsLandWholeOrNotAtAll) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // A fixed seed gives the same datasets on each run, so the round number printed by a failure
    // is enough to find the case again.
    QRandomGenerator r(2112);
    const char* tipos[] = {"string", "float", "integer", "money", "date", "boolean", "int64"};
    auto valor = [&](const QString& tipo, int largo) -> QJsonValue {
        if (r.bounded(10) == 0) return QJsonValue::Null;
        if (r.bounded(15) == 0) return QJsonValue("x"); // often the wrong kind
        if (tipo == "string") {
            QString t;
            // Lengths run from 0 to one past the declared size: for 20, bounded(22) gives 0 to 21.
            // With no size they go up to 34, past the key limit of 30.
            const int n = r.bounded(largo ? largo + 2 : 35);
            // The bound of 17 is the number of characters in the literal and has to change with
            // it; the mix yields both numbers and texts that are not numbers.
            for (int i = 0; i < n; ++i)
                t += QChar(u"0123456789.-eAZ ñ"[r.bounded(17)]);
            return t;
        }
        // Whole cents from -10000.00 to 9999.99.
        if (tipo == "float" || tipo == "money") return (r.bounded(2000000) - 1000000) / 100.0;
        if (tipo == "integer" || tipo == "int64") return r.bounded(100000) - 50000;
        // Days 1 to 9 only, since the pattern already holds the leading zero.
        if (tipo == "date") return QStringLiteral("2025-03-0%1").arg(1 + r.bounded(9));
        return r.bounded(2) == 1;
    };
    int escritas = 0, rechazadas = 0;
    for (int vuelta = 0; vuelta < 60; ++vuelta) {
        QJsonArray cols;
        QStringList ts;
        QList<int> largos;
        // One to three columns; a single one lacks the quantity, one of the ways a round gets
        // refused.
        const int ncol = 1 + r.bounded(3);
        for (int c = 0; c < ncol; ++c) {
            ts << QString::fromLatin1(tipos[r.bounded(7)]);
            // Strings get size 0, 20 or 40, so keys can break the column's limit or, under 40,
            // only the list's own.
            largos << (ts.last() == "string" ? r.bounded(3) * 20 : 0);
            cols.append(QJsonObject{{"name", QStringLiteral("c%1").arg(c)}, {"type", ts.last()}, {"size", largos.last()}});
        }
        QJsonArray rows;
        const int nfil = r.bounded(6);
        for (int f = 0; f < nfil; ++f) {
            QJsonArray fila;
            for (int c = 0; c < ncol; ++c)
                fila.append(valor(ts[c], largos[c]));
            rows.append(fila);
        }
        // Read anew each round, because an accepted round changes the list that a later refusal
        // must preserve.
        const QStringList antes = directo(kLista);
        const QJsonObject res = h.llama("Recibir_Etiquetas", QJsonArray{QJsonObject{{"columns", cols}, {"rows", rows}}});
        ASSERT_FALSE(res.isEmpty()) << vuelta; // answered: no crash, no hang
        if (res.contains("error")) {
            ++rechazadas;
            EXPECT_EQ(directo(kLista), antes) << vuelta;
        } else {
            ++escritas;
            // Only the count is compared: each row sent must give one row stored, repeated keys
            // included.
            EXPECT_EQ(directo(kLista).size(), rows.size()) << vuelta;
        }
    }
    // the run reached both ends
    EXPECT_GT(escritas, 5);
    EXPECT_GT(rechazadas, 5);
    espera(200);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

// Works on a table in memory and needs neither the fixture nor a connection.
TEST(TablaRemota, ColumnsAreFoundByNameIgnoringCaseAndValuesReadByKind) {
    mt::Table t;
    mt::Field clave;
    clave.name = QStringLiteral("Clave");
    clave.type = mt::Type::Text;
    clave.size = 20;
    mt::Field n;
    n.name = QStringLiteral("Unidades");
    n.type = mt::Type::Int64;
    t.setFields({clave, n});
    // One row: a text that holds a number, and a null in the Int64 column, for the reads below.
    t.append({QStringLiteral("7"), QVariant()});
    EXPECT_EQ(columnaRemota(t, QStringLiteral("CLAVE")), 0);
    EXPECT_EQ(columnaRemota(t, QStringLiteral("unidades")), 1);
    EXPECT_THROW(columnaRemota(t, QStringLiteral("Precio")), std::runtime_error);
    EXPECT_EQ(numeroRemoto(t, 0, columnaRemota(t, QStringLiteral("clave"))), 7.0); // a text holding a number
    EXPECT_THROW(numeroRemoto(t, 0, 1), std::runtime_error);                       // null
    EXPECT_THROW(textoRemoto(t, 0, 2), std::runtime_error);                        // no such column
}

} // namespace
