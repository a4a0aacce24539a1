// Bounded random datasets fed to the movement, transfer, check and purchase uploads: every call is
// answered, and each one either lands whole or leaves the company's documents as they were.

#include "servicio_prueba.h"

#include "remote/col_metodos.h"

#include <QRandomGenerator>

using namespace servicio_prueba;

namespace {

class SubidasAzarTest : public ServicioTest {};

// Each round takes a digest of the stored documents, sends one upload with randomly damaged cells
// and takes the digest again. An answer that reports no write must leave both digests equal. A
// reported write is not examined further, so this test guards against partial writes behind a
// refusal, not against wrong contents.
TEST_F(SubidasAzarTest, RandomDatasetsLandWholeOrNotAtAll) {
    const Usuario u = usuarioOrdinario(erp);
    conecta(QStringLiteral("MATERIALESALAMO"));
    Cliente h(puerto());
    // The uploads need a passed user check on this client. Without it each call would be turned
    // away before its dataset mattered, and the rounds would prove nothing.
    ASSERT_EQ(h.resultado("Checar_Usuario", QJsonArray{u.nombre, u.password}), QJsonValue(true));
    // Undamaged cells must name an article that exists, or no upload could get as far as storing
    // its lines.
    const qint64 ilu = directo(QStringLiteral("select articulo_id from claves_articulos where clave_articulo = 'ILU0126'"))
                           .value(0)
                           .toLongLong();
    // With no order given, this may be whichever transfer the database returns first. It serves as
    // the rewrite target and as the document of the checks.
    const QString traspaso = directo(QStringLiteral("select first 1 traspaso_in_id from traspasos_in")).value(0);
    // The fixed seed gives the same series of draws on each run, so a failing round number can be
    // looked at again.
    QRandomGenerator r(1106);
    // a value for a cell, often of the wrong kind or out of range
    auto valor = [&](const QString& tipo, const QJsonValue& bueno) -> QJsonValue {
        // Draws run from 0 to 11, and 4 to 11 keep the good value, so a cell survives two times in
        // three. A row of four cells stays wholly undamaged about one time in five, one of eleven
        // cells about one time in a hundred.
        switch (r.bounded(12)) {
        case 0: return QJsonValue::Null;
        // The upper bound is exclusive, so the text has 1 to 259 characters. Other types get 1e30,
        // which no 64-bit integer can hold.
        case 1: return tipo == "string" ? QJsonValue(QString(r.bounded(1, 260), QLatin1Char('x'))) : QJsonValue(1e30);
        // Integers become -1 to -4. Other types, numeric ones included, get the text of a day that
        // is not in the calendar.
        case 2: return tipo == "integer" ? QJsonValue(-r.bounded(1, 5)) : QJsonValue("2026-02-30");
        case 3: return tipo == "string" ? QJsonValue("") : QJsonValue(0);
        default: return bueno;
        }
    };
    // Column headers are written as declared and only the cells pass through the damage, one draw
    // per cell. With zero rows the dataset still carries its columns.
    auto tabla = [&](const QList<std::tuple<const char*, const char*, QJsonValue>>& cols, int filas) {
        QJsonArray c, rows;
        for (const auto& [nombre, tipo, bueno] : cols)
            c.append(QJsonObject{{"name", nombre}, {"type", tipo}, {"size", 0}});
        for (int i = 0; i < filas; ++i) {
            QJsonArray f;
            for (const auto& [nombre, tipo, bueno] : cols)
                f.append(valor(QString::fromLatin1(tipo), bueno));
            rows.append(f);
        }
        return QJsonObject{{"columns", c}, {"rows", rows}};
    };
    // One text holds the state of the documents. The unit sum shows a check that alters a quantity
    // while the counts stay equal, and the folio counters show a number used up by an upload that
    // stored nothing.
    const QString estado = QStringLiteral(
        "select (select count(*) from doctos_in) || '/' || (select count(*) from doctos_in_det) || '/' || "
        "(select count(*) from traspasos_in) || '/' || (select count(*) from traspasos_in_det) || '/' || "
        "(select sum(unidades) from traspasos_in_det) || '/' || (select count(*) from observaciones_verif_art) "
        "|| '/' || (select count(*) from doctos_cm) || '/' || (select count(*) from doctos_cm_det) || '/' || "
        "(select count(*) from vencimientos_cargos_cm) || '/' || (select list(consecutivo) from folios_conceptos) "
        "|| '/' || (select list(consecutivo) from folios_ventas) from rdb$database");
    // Sixty rounds give each of the four methods fifteen. Nothing is reset in between, so
    // documents stored in one round are part of the next round's starting state.
    for (int vuelta = 0; vuelta < 60; ++vuelta) {
        const int metodo = vuelta % 4;
        const QString antes = directo(estado).value(0);
        QJsonObject x;
        QString nombre;
        QJsonArray params;
        if (metodo == 0) {
            nombre = "Recibir_Mov_Inv";
            // The header gets zero or one row and the lines zero to three, so empty datasets are
            // tried as well.
            params = {tabla({{"Id", "integer", 0}, {"Concepto", "integer", 906}, {"Sucursal", "integer", 151},
                             {"Almacen", "integer", 161}, {"Naturaleza", "string", "E"}, {"Fecha", "date", "2026-04-01"},
                             {"Observaciones", "string", "azar"}, {"Usuario", "string", "AZAR"}, {"Destino", "integer", 0}},
                            r.bounded(0, 2)),
                      tabla({{"ID_ART", "integer", double(ilu)}, {"Clave", "string", "ILU0126"}, {"Cantidad", "float", 1.5},
                             {"Costo", "float", 2}},
                            r.bounded(0, 4))};
        } else if (metodo == 1) {
            nombre = "Recibir_Traspaso";
            // The draw picks between 0, which asks for a new transfer, and the id of an existing
            // one, which asks for a rewrite.
            params = {tabla({{"Id", "integer", r.bounded(2) ? 0 : traspaso.toInt()}, {"Sucursal", "integer", 152},
                             {"Almacen", "integer", 163}, {"Sucursal_Destino", "integer", 151}, {"Destino", "integer", 161},
                             {"Fecha", "date", "2026-04-01"}, {"Fecha_Entrega", "date", "2026-04-02"},
                             {"Via_Embarque", "integer", 0}, {"Observaciones", "string", "azar"},
                             {"Estatus", "string", "E"}, {"Usuario", "string", "AZAR"}},
                            r.bounded(0, 2)),
                      tabla({{"ID_ART", "integer", double(ilu)}, {"Clave", "string", "ILU0126"}, {"Cantidad", "float", 1.5}},
                            r.bounded(0, 4))};
        } else if (metodo == 2) {
            nombre = "Recibir_Observacion";
            params = {tabla({{"Docto_id", "integer", traspaso.toInt()}, {"Articulo_id", "integer", double(ilu)},
                             {"Accion", "string", "R"}, {"Esperadas", "float", 3}, {"Capturadas", "float", 2},
                             {"Aceptadas", "float", 2}, {"Resuelta", "string", "S"}, {"Observaciones", "string", "azar"},
                             {"Usuario_Resuelve", "string", "AZAR"}, {"Fecha_Hora_resuelta", "datetime", "2026-04-01T10:00:00"}},
                            r.bounded(0, 2))};
        } else {
            nombre = "Recibir_Compra";
            // The round number goes into the second column, as in Z3 or Z7, so purchases from
            // different rounds differ there.
            QList<std::tuple<const char*, const char*, QJsonValue>> m{
                {"0", "string", "O"},     {"1", "string", QStringLiteral("Z%1").arg(vuelta)},
                {"2", "datetime", "2026-04-01T10:00:00"}, {"3", "string", "PROV833"}, {"4", "integer", 833},
                {"5", "string", ""},      {"6", "integer", 161}, {"7", "integer", 1}, {"8", "string", "P"},
                {"9", "float", 0},        {"10", "money", 0},    {"11", "money", 10}, {"12", "string", "azar"},
                {"13", "integer", 801},   {"14", "string", "AZAR"}, {"15", "integer", 151}};
            QList<std::tuple<const char*, const char*, QJsonValue>> d;
            // All 35 positions start as plain text, and the lines below replace the ones that
            // carry a typed value.
            for (int i = 0; i < 35; ++i)
                d.append({"c", "string", "x"});
            d[1] = {"1", "integer", double(ilu)};
            d[3] = {"3", "string", "ILU0126"};
            d[4] = {"4", "float", 2};
            d[7] = {"7", "float", 0};
            d[11] = {"11", "integer", 1};
            d[15] = {"15", "float", 1};
            d[22] = {"22", "float", 0};
            d[33] = {"33", "money", 10};
            d[34] = {"34", "money", 5};
            for (int i = 0; i < 35; ++i)
                std::get<0>(d[i]) = i == 0 ? "c0" : i < 10 ? "c1" : "c2";
            QJsonObject det = tabla(d, r.bounded(0, 3));
            // names must differ
            QJsonArray cols = det["columns"].toArray();
            // The tuples hold bare character pointers, which a name built in a loop would not
            // outlive, so d0 to d34 are written into the finished JSON. The object and the array
            // taken out are copies and have to be put back.
            for (int i = 0; i < cols.size(); ++i) {
                QJsonObject c = cols[i].toObject();
                c["name"] = QStringLiteral("d%1").arg(i);
                cols[i] = c;
            }
            det["columns"] = cols;
            params = {tabla(m, r.bounded(0, 2)), det};
        }
        const QJsonObject respuesta = h.llama(nombre, params);
        // An error reply counts as an answer. It has no result, so it is treated below as a call
        // that wrote nothing.
        ASSERT_TRUE(respuesta.contains("result") || respuesta.contains("error")) << vuelta;
        const QString despues = directo(estado).value(0);
        const QJsonValue v = respuesta.value("result");
        // Success comes in two shapes: plain true, or a row whose part after the bar holds a
        // folio. "|TC0000007" counts as written, while a message followed by a bare bar does not.
        const bool escribio = v == QJsonValue(true) ||
                              (v.isObject() && !filasTexto(v).value(0).section('|', 1).isEmpty());
        if (!escribio) EXPECT_EQ(despues, antes) << vuelta << " " << nombre.toStdString();
    }
    // the service still answers
    EXPECT_EQ(h.resultado("Checar_Usuario", QJsonArray{u.nombre, u.password}), QJsonValue(true));
    // The number of notices depends on the draws, so they are dropped rather than counted.
    mensajes.vistos.clear();
}

} // namespace
