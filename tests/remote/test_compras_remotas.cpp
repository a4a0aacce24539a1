// Purchase uploads from handhelds through real TCP clients: the document each kind writes, the
// due dates by the supplier's terms, the refusals, and the client's call for due dates.

#include "servicio_prueba.h"

#include "base/folios.h"
#include "base/registro.h"
#include "purchasing/cmp_documentos.h"
#include "remote/col_metodos.h"

#include <QDate>

using namespace servicio_prueba;

namespace {

// Start of the notice that a refused upload leaves on the desktop. The tests append the reason to
// it to build the expected text.
const QString kPrefijo = QStringLiteral("No se pudo insertar la compra correctamente ");

// The header dataset: columns by position, names of no account.
QJsonObject maestro(const QString& tipo, const QString& folio, const QString& folioProv = QString(),
                    int sucursal = 0) {
    // Column types by position, in step with the sixteen cells of the row below. Tests change
    // cells by index: 4 is the supplier, 5 the supplier's folio, 6 the warehouse and 15 the
    // branch. Moving a cell means changing those tests too.
    const char* tipos[] = {"string", "string", "datetime", "string", "integer", "string", "integer", "integer",
                           "string", "float",  "money",  "money",    "string",  "integer", "string", "integer"};
    QJsonArray cols;
    for (int i = 0; i < 16; ++i)
        cols.append(QJsonObject{{"name", QStringLiteral("m%1").arg(i)}, {"type", tipos[i]}, {"size", 0}});
    return {{"columns", cols},
            {"rows", QJsonArray{QJsonArray{tipo, folio, "2026-06-01T10:20:30", "PROV833", 833, folioProv, 161, 1, "P",
                                           0, 0, 123.4567, "Subida", 801, "COLECTOR5", sucursal}}}};
}

// Lines: article, key, units, position, unit price; the other positions hold filler.
QJsonObject detalle(const QList<std::tuple<qint64, QString, double, int, double>>& lineas) {
    QJsonArray cols;
    for (int i = 0; i < 35; ++i) {
        const char* tipo = (i == 1 || i == 11) ? "integer" : (i == 33 || i == 34) ? "money"
                           : (i == 4 || i == 7 || i == 15 || i == 22)              ? "float"
                                                                                    : "string";
        cols.append(QJsonObject{{"name", QStringLiteral("d%1").arg(i)}, {"type", tipo}, {"size", 0}});
    }
    QJsonArray rows;
    for (const auto& [art, clave, unidades, posicion, precio] : lineas) {
        QJsonArray f;
        // Each cell starts as "x" and the ones that matter are overwritten, so a value read from a
        // wrong position shows up as "x" or fails to convert.
        for (int i = 0; i < 35; ++i)
            f.append(QJsonValue(QStringLiteral("x")));
        f[1] = double(art);
        f[3] = clave;
        f[4] = unidades;
        f[6] = "Pieza";
        f[7] = 0;
        f[11] = posicion;
        f[15] = 1;
        f[20] = "nota";
        f[22] = 0;
        // The line's amount follows from the units and the price: 2 units at 12.3456 give 24.6912.
        f[33] = unidades * precio;
        f[34] = precio;
        rows.append(f);
    }
    return {{"columns", cols}, {"rows", rows}};
}

// Fixture for uploads to one company. A test calls prepara first, then signs in each client with
// firma before it uploads; id and vencimientos read back what was stored, past the service,
// straight from the database.
class ComprasRemotasTest : public ServicioTest {
protected:
    void prepara(const QString& empresa = QStringLiteral("FERREALAMO")) {
        usuario = usuarioOrdinario(erp);
        conecta(empresa);
        // The article id is looked up by key because the upload's lines carry ids. If the key were
        // missing, ilu would stay 0 and uploads would be refused for an unknown article.
        ilu = directo(QStringLiteral("select articulo_id from claves_articulos where clave_articulo = 'ILU0126'"))
                  .value(0)
                  .toLongLong();
    }
    // The sign-in belongs to the connection, so a test with two clients has to sign in both.
    bool firma(Cliente& h) {
        return h.resultado("Checar_Usuario", QJsonArray{usuario.nombre, usuario.password}) == QJsonValue(true);
    }
    // Folios are stored widened to nine characters, so the short form has to go through
    // FolioCompleto before it is compared. The result is empty when there is no such document,
    // which the callers use as "nothing stored".
    QString id(const QString& tipo, const QString& folio) {
        return directo(QStringLiteral("select docto_cm_id from doctos_cm where tipo_docto = '%1' and folio = '%2'")
                           .arg(tipo, FolioCompleto(folio, 9)))
            .value(0);
    }
    // Each due date comes back as "days|percentage", with the days counted from today. The
    // expected 30 and 60 hold although the uploaded header is dated 2026-06-01, so the terms run
    // from the day of the upload. An empty id is replaced by -1 to keep the SQL valid.
    QStringList vencimientos(const QString& docto) {
        return directo(QStringLiteral("select datediff(day from current_date to fecha_vencimiento), pctje_ven from "
                                      "vencimientos_cargos_cm where docto_cm_id = %1 order by fecha_vencimiento")
                           .arg(docto.isEmpty() ? QStringLiteral("-1") : docto));
    }
    Usuario usuario;
    // Stays 0 until prepara has run, so lines built before that must not use it.
    qint64 ilu = 0;
};

TEST_F(ComprasRemotasTest, EachKindIsStoredAppliedWithTheUploadsValuesAndAPurchaseGetsItsDueDates) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    struct Caso {
        const char* tipo;
        const char* folio;
        const char* folioProv;
        const char* estatus;
        QStringList vencimientos; // days from today, percentage
    };
    // The three kinds share folio A12 and are all accepted: a folio has to be unique within its
    // kind only. The header carries status P each time, but the purchase must end up with N, and
    // it alone gets due dates at upload.
    const Caso casos[] = {
        {"O", "A12", "", "P", {}},
        {"R", "A12", "REM-9", "P", {}},
        {"C", "A12", "FAC-1", "N", {"30|50.000000", "60|50.000000"}},
    };
    for (const Caso& c : casos) {
        // Both lines claim position 1 on purpose, to force the renumbering checked below.
        EXPECT_EQ(h.resultado("Recibir_Compra",
                              QJsonArray{maestro(c.tipo, c.folio, c.folioProv),
                                         detalle({{ilu, "ILU0126", 2, 1, 12.3456}, {ilu, "ILU0126", 1, 1, 10}})}),
                  QJsonValue(true))
            << c.tipo;
        const QString docto = id(c.tipo, c.folio);
        ASSERT_FALSE(docto.isEmpty()) << c.tipo;
        // The header uploads a net amount of 123.4567, but the lines add up to 24.6912 + 10 =
        // 34.6912, stored as 34.69. The creator is COLECTOR5 from the header, not the user who
        // signed in; later tests clean up and count by that name.
        EXPECT_EQ(directo(QStringLiteral("select folio, fecha, trim(coalesce(folio_prov, '<null>')), proveedor_id, almacen_id, "
                                         "estatus, aplicado, descripcion, importe_neto, cond_pago_id, usuario_creador, "
                                         "usuario_ult_modif, sistema_origen, tiene_cfd from doctos_cm where "
                                         "docto_cm_id = ") +
                          docto),
                  QStringList{FolioCompleto(c.folio, 9) + "|2026-06-01|" +
                              (*c.folioProv ? QString::fromLatin1(c.folioProv) : QStringLiteral("<null>")) +
                              "|833|161|" + c.estatus + "|S|Subida|34.69|801|COLECTOR5|COLECTOR5|CM|N"})
            << c.tipo;
        // (the ERP's totals replace the uploaded net amount; the supplier's folio is kept as uploaded)
        // a repeated position is renumbered in order; the price kept to four decimals
        EXPECT_EQ(directo(QStringLiteral("select posicion, cast(precio_unitario as numeric(18,4)), unidades, notas "
                                         "from doctos_cm_det where docto_cm_id = %1 order by posicion").arg(docto)),
                  (QStringList{"1|12.3456|2.00000|nota", "2|10.0000|1.00000|nota"}))
            << c.tipo;
        EXPECT_EQ(vencimientos(docto), c.vencimientos) << c.tipo;
    }
    // Accepted uploads must leave no notice behind.
    EXPECT_TRUE(avisos(0).isEmpty());
}

TEST_F(ComprasRemotasTest, TheBranchIsWrittenOnlyWhereTheErpKeepsBranches) {
    // This company's doctos_cm has the sucursal_id column that the query below reads.
    prepara(QStringLiteral("MATERIALESALAMO"));
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // The branch, 152, travels in the header's last cell. The line is accepted with the key "K"
    // because the article id decides which article it is.
    EXPECT_EQ(h.resultado("Recibir_Compra", QJsonArray{maestro("O", "S1", "", 152), detalle({{ilu, "K", 1, 1, 1}})}),
              QJsonValue(true));
    EXPECT_EQ(directo(QStringLiteral("select sucursal_id from doctos_cm where docto_cm_id = ") + id("O", "S1")),
              QStringList{"152"});
}

TEST_F(ComprasRemotasTest, ARefusedUploadWritesNothingAndIsHandedOver) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // This purchase has to be stored first: the first two cases below collide with its folio.
    ASSERT_EQ(h.resultado("Recibir_Compra", QJsonArray{maestro("C", "D1"), detalle({{ilu, "K", 1, 1, 1}})}),
              QJsonValue(true));
    // Row counts of headers, lines and due dates in one string, so a single comparison after each
    // refusal shows whether any of the three tables gained rows.
    const QString antes = directo(QStringLiteral("select count(*) from doctos_cm")).join(',') +
                          directo(QStringLiteral("select count(*) from doctos_cm_det")).join(',') +
                          directo(QStringLiteral("select count(*) from vencimientos_cargos_cm")).join(',');
    struct Caso {
        const char* nombre;
        QJsonObject maestro;
        QString texto;
    };
    QJsonObject sinAlmacen = maestro("O", "D2");
    // toArray returns copies, so the changed row has to be put back into the object. Cell 6 is the
    // warehouse, and 999 is one the ERP does not have.
    QJsonArray fila = sinAlmacen["rows"].toArray()[0].toArray();
    fila[6] = 999;
    sinAlmacen["rows"] = QJsonArray{fila};
    // D1 and D0001 widen to the same nine-character folio, so the second case must be refused just
    // like the literal repeat.
    const Caso casos[] = {
        {"a purchase of the same folio again", maestro("C", "D1"),
         QStringLiteral("Ya existe un documento con el mismo folio.")},
        {"the same folio widened", maestro("C", "D0001"), QStringLiteral("Ya existe un documento con el mismo folio.")},
        {"a kind that is no purchase document", maestro("F", "D3"), QString::fromUtf8("El tipo de documento \"F\" no es O, R ni C.")},
        {"an unknown warehouse", sinAlmacen, QString::fromUtf8("Debe configurar un Almacén para compras")},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(h.resultado("Recibir_Compra", QJsonArray{c.maestro, detalle({{ilu, "K", 1, 1, 1}})}), QJsonValue(false))
            << c.nombre;
        const QStringList vistos = avisos(1);
        // Exactly one notice per refusal: earlier cases took theirs in their own pass, so a second
        // one here would come from this upload.
        ASSERT_EQ(vistos.size(), 1) << c.nombre;
        EXPECT_TRUE(vistos[0].startsWith(kPrefijo + c.texto)) << c.nombre << ": " << vistos[0].toStdString();
        EXPECT_EQ(directo(QStringLiteral("select count(*) from doctos_cm")).join(',') +
                      directo(QStringLiteral("select count(*) from doctos_cm_det")).join(',') +
                      directo(QStringLiteral("select count(*) from vencimientos_cargos_cm")).join(','),
                  antes)
            << c.nombre;
    }
}

// Two writers meet on one folio. The other workstation writes an order and leaves its transaction
// open, the handheld uploads the same folio and is refused, then the first commits and the
// handheld tries again. The refusal must change from "send again in a moment" to "the folio
// exists", and one order must remain.
TEST_F(ComprasRemotasTest, AFolioAnotherWorkstationIsWritingIsRefusedAtOnceAndStoredOnce) {
    prepara();
    // another workstation's service: its own attachment writes through the store
    Conexiones otra;
    // A second Conexiones has its own attachment and transactions, so its locks work against the
    // service as another machine's would. The registry and the store refer to it and are declared
    // after it, so they are destroyed first.
    otra.fbDatabase.setParams(
        Conexiones::parametros(erp.empresa(QStringLiteral("FERREALAMO")), QStringLiteral("SYSDBA"), sysdbaPassword()));
    ASSERT_TRUE(otra.Conectar(otra.fbDatabase).ok);
    AlmacenRegistro registroOtra(otra);
    CmpDocumentos tienda(otra, registroOtra);
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));

    const struct {
        const char* nombre;
        const char* folio;
        bool filaGuardada; // the folio's row is there from an earlier document (since removed)
    } casos[] = {{"a folio never written", "A12", false}, {"a folio written before", "A13", true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString completo = FolioCompleto(QString::fromLatin1(c.folio), 9);
        // In the second pass the folio's row is already committed before either writer starts, so
        // they meet on an existing row instead of a new one. Both situations must end in the same
        // refusal.
        if (c.filaGuardada)
            ejecuta({QStringLiteral("insert into kvo_folios_cm (tipo_docto, folio) values ('O', '%1')").arg(completo)});
        DocumentoCompra d;
        d.tipo = QLatin1Char('O');
        d.folio = QString::fromLatin1(c.folio);
        d.fecha = QDate::currentDate();
        d.proveedorId = 833;
        d.claveProv = QStringLiteral("PROV833");
        d.almacenId = 161;
        d.monedaId = 1;
        d.estatus = QStringLiteral("P");
        LineaCompra l;
        l.articuloId = int(ilu);
        l.clave = l.articulo = QStringLiteral("ILU0126");
        // Quantity and price are given as scaled integers, so no floating-point rounding enters
        // the document.
        l.cantidad = fb::Decimal{100000, cmp::EscalaCantidad};
        l.unidad = QStringLiteral("Pieza");
        l.partida = 1;
        l.precio = l.neto = Currency::fromRaw(10000);
        d.lineas << l;
        SubidaCompra sub;
        sub.usuario = QStringLiteral("OTRA");
        // written, not yet committed
        otra.TStart();
        // The store writes inside the transaction it is handed and leaves the commit to the
        // caller. That is what lets the test keep the folio taken until TCommit.
        const ResultadoCompra escrita = tienda.GuardarSubida(d, sub, otra.fbUpdateTrans);
        ASSERT_TRUE(escrita.ok) << escrita.texto.toStdString();

        // Counts what is committed: the other workstation's order stays invisible here until its
        // TCommit, hence 0 first and 1 afterwards.
        const auto ordenes = [&] {
            return directo(QStringLiteral("select count(*) from doctos_cm where tipo_docto = 'O' and folio = '%1'")
                               .arg(completo));
        };
        // The same upload serves both attempts, so only the other writer's commit can explain the
        // different answers.
        const QJsonArray subida{maestro("O", QString::fromLatin1(c.folio)), detalle({{ilu, "ILU0126", 1, 1, 1}})};
        // the handheld's upload meanwhile: refused at once, the other writer untouched
        EXPECT_EQ(h.resultado("Recibir_Compra", subida), QJsonValue(false));
        QStringList vistos = avisos(1);
        ASSERT_EQ(vistos.size(), 1);
        // This text asks the user to send again, because the other writer might still roll back.
        // Once it has committed, the permanent "folio exists" message takes over.
        EXPECT_EQ(vistos[0], kPrefijo + QStringLiteral("Conflicto de datos, vuelva a enviar en un momento"));
        // The service's refusal must not end or undo the transaction of the writer that came
        // first.
        EXPECT_TRUE(otra.fbUpdateTrans.active());
        EXPECT_EQ(ordenes(), QStringList{"0"});

        otra.TCommit();
        EXPECT_EQ(ordenes(), QStringList{"1"});
        // once the other committed, its document refuses the upload
        EXPECT_EQ(h.resultado("Recibir_Compra", subida), QJsonValue(false));
        vistos = avisos(1);
        ASSERT_EQ(vistos.size(), 1);
        EXPECT_EQ(vistos[0], kPrefijo + CmpDocumentos::MsgFolioExiste);
        EXPECT_EQ(ordenes(), QStringList{"1"});
    }
}

// The service remembers the document last uploaded on each connection and accepts PlazoProveedor
// for that id alone. The steps run from wrong callers to the right one and then a repeat, looking
// at the order's due dates after each.
TEST_F(ComprasRemotasTest, AClientsCallForDueDatesActsOnlyOnTheConnectionsLastUpload) {
    prepara();
    Cliente h(puerto()), otro(puerto());
    ASSERT_TRUE(firma(h));
    // The second client signs in too, so its refusal comes from not having uploaded the order and
    // not from a missing sign-in.
    ASSERT_TRUE(firma(otro));
    // no upload on this connection yet
    EXPECT_EQ(h.llama("PlazoProveedor", QJsonArray{1}).value("error").toObject().value("message").toString(),
              TServerMethods2::TextoPlazoSinCompra);
    // An order gets no due dates when it is uploaded, so any that appear later were written by
    // PlazoProveedor.
    ASSERT_EQ(h.resultado("Recibir_Compra", QJsonArray{maestro("O", "P1"), detalle({{ilu, "K", 1, 1, 1}})}),
              QJsonValue(true));
    const QString orden = id("O", "P1");
    struct Paso {
        const char* nombre;
        Cliente* cliente;
        QString docto;
        bool error;
        QStringList vencimientos; // of the order afterwards
    };
    // The order of the steps matters. The two refused calls come first and must leave the list
    // empty; after the accepted call the list is filled, and the repeat must succeed without
    // adding the same 30- and 60-day rows again.
    const Paso pasos[] = {
        {"another connection", &otro, orden, true, {}},
        {"another id", &h, QString::number(orden.toInt() + 1), true, {}},
        {"the order just uploaded: the supplier's terms", &h, orden, false, {"30|50.000000", "60|50.000000"}},
        {"again: already written", &h, orden, false, {"30|50.000000", "60|50.000000"}},
    };
    for (const Paso& p : pasos) {
        const QJsonObject r = p.cliente->llama("PlazoProveedor", QJsonArray{p.docto.toInt()});
        EXPECT_EQ(r.contains("error"), p.error) << p.nombre;
        EXPECT_EQ(vencimientos(orden), p.vencimientos) << p.nombre;
    }
    // after a purchase upload the due dates are there already: nothing written, no error
    ASSERT_EQ(h.resultado("Recibir_Compra", QJsonArray{maestro("C", "P2"), detalle({{ilu, "K", 1, 1, 1}})}),
              QJsonValue(true));
    const QString compra = id("C", "P2");
    const QJsonObject r = h.llama("PlazoProveedor", QJsonArray{compra.toInt()});
    // A successful call answers with a null result; a refusal carries an "error" member instead.
    EXPECT_TRUE(r.contains("result") && r.value("result").isNull());
    EXPECT_EQ(vencimientos(compra), (QStringList{"30|50.000000", "60|50.000000"}));
    EXPECT_TRUE(avisos(0).isEmpty());
}

TEST_F(ComprasRemotasTest, WithoutAPassedUserCheckNothingIsWritten) {
    usuario = usuarioOrdinario(erp);
    // The client connects and calls before prepara has opened the company, so the first calls must
    // be refused even with no database behind them. The upload has no lines because ilu is still
    // 0.
    Cliente h(puerto());
    EXPECT_EQ(h.resultado("Recibir_Compra", QJsonArray{maestro("O", "U0"), detalle({})}), QJsonValue(false));
    EXPECT_TRUE(h.llama("PlazoProveedor", QJsonArray{1}).contains("error"));
    // Refusing a caller that has not signed in leaves no notice on the desktop, unlike refusing a
    // document for its data.
    EXPECT_TRUE(avisos(0).isEmpty());
    prepara();
    struct Paso {
        const char* nombre;
        const char* contrasena;
        bool escribe;
    };
    // A null password means no check is made, an empty one stands for the user's real password,
    // and any other text is sent as it is. The last step follows a pass, to show that a failed
    // check takes the permission away again.
    const Paso pasos[] = {{"never checked", nullptr, false},
                          {"failed check", "mala", false},
                          {"passed check", "", true},
                          {"failed again", "mala", false}};
    int n = 0, documentos = 0;
    for (const Paso& p : pasos) {
        if (p.contrasena)
            h.resultado("Checar_Usuario",
                        QJsonArray{usuario.nombre, *p.contrasena ? QString::fromUtf8(p.contrasena) : usuario.password});
        // A new folio for each step, U1 to U4, so no upload can be refused merely for repeating
        // one.
        const QString folio = QStringLiteral("U%1").arg(++n);
        EXPECT_EQ(h.resultado("Recibir_Compra", QJsonArray{maestro("O", folio), detalle({{ilu, "K", 1, 1, 1}})}),
                  QJsonValue(p.escribe))
            << p.nombre;
        if (p.escribe) ++documentos;
        // The count is cumulative over the steps: 0, 0, 1 and again 1 after the last failure.
        EXPECT_EQ(directo(QStringLiteral("select count(*) from doctos_cm where usuario_creador = 'COLECTOR5'")),
                  QStringList{QString::number(documentos)})
            << p.nombre;
        if (!p.escribe) {
            // The newest document is the most tempting id to ask for. In the last step it is the
            // order this same connection uploaded one step earlier, and the call must still fail.
            const QString ultimo = directo(QStringLiteral("select max(docto_cm_id) from doctos_cm")).value(0);
            EXPECT_TRUE(h.llama("PlazoProveedor", QJsonArray{ultimo.toInt()}).contains("error")) << p.nombre;
        }
    }
    EXPECT_TRUE(avisos(0).isEmpty());
}

// The header with one cell changed (position, value).
QJsonObject maestroCon(const QString& tipo, const QString& folio, int posicion, const QJsonValue& valor) {
    QJsonObject m = maestro(tipo, folio);
    // The row is a copy, so it is changed and then put back into the header. The position is the
    // index in the row that maestro builds.
    QJsonArray fila = m["rows"].toArray()[0].toArray();
    fila[posicion] = valor;
    m["rows"] = QJsonArray{fila};
    return m;
}

TEST_F(ComprasRemotasTest, TheSuppliersFolioIsStoredAsUploadedAndNeverCut) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    struct Caso {
        const char* folio;
        const char* folioProv;
        QString guardado; // empty: refused
    };
    // Nine characters is the limit: "123456789" is kept whole, while "FACTURA-10" has ten and the
    // upload is refused instead of being shortened. An empty folio is stored as null, written
    // "<null>" here so that it cannot be confused with the empty text that marks a refusal.
    const Caso casos[] = {
        {"Z1", "F-ZU1", "F-ZU1"},
        {"Z2", "FAC-1", "FAC-1"},
        {"Z3", "", "<null>"},
        {"Z4", "123456789", "123456789"},
        {"Z5", "FACTURA-10", {}},
    };
    for (const char* tipo : {"O", "C"}) {
        for (const Caso& c : casos) {
            // Taken again for each case, because every accepted upload before it raised the count.
            const QString antes = directo(QStringLiteral("select count(*) from doctos_cm")).join(',');
            const bool ok = h.resultado("Recibir_Compra", QJsonArray{maestro(tipo, c.folio, c.folioProv),
                                                                     detalle({{ilu, "ILU0126", 1, 1, 1}})})
                                .toBool();
            EXPECT_EQ(ok, !c.guardado.isEmpty()) << tipo << c.folioProv;
            if (ok) {
                // coalesce makes a null visible as "<null>", so it cannot pass for an empty text.
                EXPECT_EQ(directo(QStringLiteral("select trim(coalesce(folio_prov, '<null>')) from doctos_cm where "
                                                 "docto_cm_id = ") +
                                  id(tipo, c.folio)),
                          QStringList{c.guardado})
                    << tipo << c.folioProv;
                EXPECT_TRUE(avisos().isEmpty()) << tipo << c.folioProv;
            } else {
                EXPECT_EQ(avisos(1), QStringList{kPrefijo + QString::fromUtf8("El folio del proveedor \"%1\" tiene "
                                                                              "más de 9 caracteres.")
                                                                .arg(QLatin1String(c.folioProv))})
                    << tipo;
                EXPECT_EQ(directo(QStringLiteral("select count(*) from doctos_cm")).join(','), antes) << tipo;
            }
        }
        // the next kind's documents with the same folios
        ejecuta({QStringLiteral("delete from vencimientos_cargos_cm"), QStringLiteral("delete from doctos_cm_det"),
                 QStringLiteral("delete from doctos_cm where usuario_creador = 'COLECTOR5'")});
    }
}

TEST_F(ComprasRemotasTest, UnitsAndPricesTheDesktopWouldRefuseAreRefusedAndStoreNothing) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    // Compared before and after each refusal: a document refused for its second line must not
    // leave its header or its first line behind.
    auto estado = [&] {
        return directo(QStringLiteral("select count(*) from doctos_cm")).join(',') +
               directo(QStringLiteral("select count(*) from doctos_cm_det")).join(',') +
               directo(QStringLiteral("select count(*) from vencimientos_cargos_cm")).join(',');
    };
    // The notice names the position and key of the faulty line. The uploads below put a valid line
    // at position 1 and the tested one at position 2, hence "renglón 2".
    const QString cantidad = QString::fromUtf8("La cantidad especificada no es válida (renglón 2, clave ILU0126): ");
    const QString precio = QString::fromUtf8("El precio especificado no es válido (renglón 2, clave ILU0126): ");
    struct Caso {
        const char* nombre;
        double unidades, precio;
        QString texto; // empty: stored
    };
    // Zero is treated differently in the two fields: a quantity must be above zero, so 0 is
    // refused, while a price of 0 is accepted and only negative prices are refused. Half a unit is
    // a valid quantity.
    const Caso casos[] = {
        {"no units", 0, 5, cantidad + "0"},
        {"units below zero", -1, 5, cantidad + "-1"},
        {"a price below zero", 1, -10, precio + "-10"},
        {"a price of zero", 1, 0, {}},
        {"a fraction of a unit", 0.5, 5, {}},
    };
    // Runs on across both kinds, giving folios Q1 to Q10 and supplier folios F1 to F10, so no case
    // fails because of a repeated folio.
    int n = 0;
    for (const char* tipo : {"O", "C"}) {
        for (const Caso& c : casos) {
            const QString antes = estado();
            const QString folio = QStringLiteral("Q%1").arg(++n);
            const bool ok = h.resultado("Recibir_Compra",
                                        QJsonArray{maestro(tipo, folio, QStringLiteral("F%1").arg(n)),
                                                   detalle({{ilu, "TOR0001", 1, 1, 1},
                                                            {ilu, "ILU0126", c.unidades, 2, c.precio}})})
                                .toBool();
            EXPECT_EQ(ok, c.texto.isEmpty()) << tipo << c.nombre;
            if (ok) {
                EXPECT_TRUE(avisos().isEmpty()) << tipo << c.nombre;
                continue;
            }
            EXPECT_EQ(avisos(1), QStringList{kPrefijo + c.texto}) << tipo << c.nombre;
            EXPECT_EQ(estado(), antes) << tipo << c.nombre;
            // Nothing was stored, so id returns an empty text and the call asks for document 0,
            // which must be an error.
            EXPECT_TRUE(h.llama("PlazoProveedor", QJsonArray{id(tipo, folio).toInt()}).contains("error"));
        }
    }
}

// Every row with an article or a key becomes a line, so it is checked as any other: one whose article
// the ERP does not have is refused, and nothing is stored; a row with neither is no line and is skipped.
TEST_F(ComprasRemotasTest, RowsWithoutAnArticleAreRefusedOrSkipped) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    auto estado = [&] {
        return directo(QStringLiteral("select count(*) from doctos_cm")).join(',') +
               directo(QStringLiteral("select count(*) from doctos_cm_det")).join(',');
    };
    struct Caso {
        const char* nombre;
        qint64 articulo;
        const char* clave;
        double unidades, precio;
        QString texto; // empty: stored with the other two rows only
    };
    // The first case shows the order of the checks: with quantity, price and article all wrong,
    // the quantity is the one reported. A key without an article is a line and is refused, whereas
    // an article id of 0 or below with no key makes the row no line, so its bad numbers go
    // unchecked.
    const Caso casos[] = {
        {"no article, a key, units and price below zero", 0, "NADA", -3, -3,
         QString::fromUtf8("La cantidad especificada no es válida (renglón 3, clave NADA): -3")},
        {"no article, a key", 0, "NADA", 1, 5, QString::fromUtf8("El artículo 0 no existe.")},
        {"an article the ERP does not have", 987654, "X1", 1, 5,
         QString::fromUtf8("El artículo 987654 no existe.")},
        {"no article, no key", 0, "", -3, -3, {}},
        {"an article below zero, no key", -4, "", 1, 5, {}},
    };
    int n = 0;
    for (const char* tipo : {"O", "C"}) {
        for (const Caso& c : casos) {
            SCOPED_TRACE(std::string(tipo) + " " + c.nombre);
            const QString antes = estado();
            const QString folio = QStringLiteral("N%1").arg(++n);
            const bool ok =
                h.resultado("Recibir_Compra", QJsonArray{maestro(tipo, folio, QStringLiteral("G%1").arg(n)),
                                                         detalle({{ilu, "TOR0001", 1, 1, 1},
                                                                  {ilu, "ILU0126", 2, 2, 3},
                                                                  {c.articulo, QString::fromLatin1(c.clave),
                                                                   c.unidades, 3, c.precio}})})
                    .toBool();
            EXPECT_EQ(ok, c.texto.isEmpty());
            if (ok) {
                EXPECT_TRUE(avisos().isEmpty());
                // The sum shows that both stored lines carry the id of ILU0126, although the first
                // was uploaded with the key TOR0001. A count of 2 shows that the third row was
                // skipped.
                EXPECT_EQ(directo(QStringLiteral("select count(*), sum(articulo_id) from doctos_cm_det where "
                                                 "docto_cm_id = ") +
                                  id(tipo, folio)),
                          QStringList{QStringLiteral("2|%1").arg(2 * ilu)});
                continue;
            }
            EXPECT_EQ(avisos(1), QStringList{kPrefijo + c.texto});
            EXPECT_EQ(estado(), antes);
        }
    }
}

// A company whose own schema came before the purchase folios' table: the upload asks for the upgrade,
// as the desktop does, and writes nothing.
TEST_F(ComprasRemotasTest, WithoutThePurchaseFoliosTableTheUploadAsksForTheUpgrade) {
    prepara();
    // The table goes after the company has been opened, so the upload itself has to notice that it
    // is missing.
    ejecuta({QStringLiteral("drop table kvo_folios_cm")});
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    EXPECT_EQ(
        h.resultado("Recibir_Compra", QJsonArray{maestro("O", "U1"), detalle({{ilu, "ILU0126", 1, 1, 1}})}),
        QJsonValue(false));
    EXPECT_EQ(
        avisos(1),
        QStringList{kPrefijo + QStringLiteral("Es necesario actualizar la base de datos para continuar")});
    EXPECT_EQ(
        directo(
            QStringLiteral("select count(*) from doctos_cm where folio = '%1'").arg(FolioCompleto("U1", 9))),
        QStringList{"0"});
}

TEST_F(ComprasRemotasTest, AfterARefusedUploadTheCallForDueDatesIsRefused) {
    prepara();
    Cliente h(puerto());
    ASSERT_TRUE(firma(h));
    struct Caso {
        const char* nombre;
        QJsonObject segunda; // from supplier 832, paid at once
    };
    // Each second upload fails for its own reason: the first has a new folio but an unknown
    // warehouse, the second repeats P1. Both name supplier 832 instead of 833, so terms taken from
    // the refused header would differ from those of the stored order.
    const Caso casos[] = {
        {"an unknown warehouse", [] {
             QJsonObject m = maestroCon("O", "P2", 4, 832);
             QJsonArray fila = m["rows"].toArray()[0].toArray();
             fila[6] = 999;
             m["rows"] = QJsonArray{fila};
             return m;
         }()},
        {"a repeated folio", maestroCon("O", "P1", 4, 832)},
    };
    for (const Caso& c : casos) {
        // Each case stores P1 afresh, so the earlier one has to go first. Due dates and lines are
        // deleted before the headers they belong to.
        ejecuta({QStringLiteral("delete from vencimientos_cargos_cm"), QStringLiteral("delete from doctos_cm_det"),
                 QStringLiteral("delete from doctos_cm where usuario_creador = 'COLECTOR5'")});
        ASSERT_EQ(h.resultado("Recibir_Compra", QJsonArray{maestro("O", "P1"), detalle({{ilu, "K", 1, 1, 1}})}),
                  QJsonValue(true))
            << c.nombre;
        // Read before the refused upload, so the later call names a document that exists and that
        // this connection did upload.
        const QString orden = id("O", "P1");
        EXPECT_EQ(h.resultado("Recibir_Compra", QJsonArray{c.segunda, detalle({{ilu, "K", 1, 1, 1}})}),
                  QJsonValue(false))
            << c.nombre;
        // Takes the refusal's notice off the list, so the last check of the loop sees only what
        // PlazoProveedor might add.
        avisos(1);
        const QJsonObject r = h.llama("PlazoProveedor", QJsonArray{orden.toInt()});
        // A refused upload clears the connection's remembered document. The answer is the same as
        // on a connection that never uploaded, even though the earlier order is still stored.
        EXPECT_EQ(r.value("error").toObject().value("message").toString(), TServerMethods2::TextoPlazoSinCompra)
            << c.nombre;
        EXPECT_EQ(vencimientos(orden), QStringList{}) << c.nombre;
        EXPECT_TRUE(avisos().isEmpty()) << c.nombre;
    }
}

} // namespace
