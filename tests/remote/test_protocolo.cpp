/*
 * Checks the wire format of the remote service below the network: date and time texts, the coding
 * of tables to JSON and back, and the request reader, all without a company or a client. Round
 * trips put a table through codificaTabla and decodificaTabla and compare both the text and the
 * decoded cells. Bad tables must throw ErrorProtocolo and leave the target as it was; the closing
 * random run leans on the same rule, since it catches no other exception.
 */
#include "remote/col_json.h"
#include "remote/col_servidor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

mt::Field campo(const char* n, mt::Type t, int largo = 0) {
    mt::Field f;
    f.name = QString::fromLatin1(n);
    f.type = t;
    f.size = largo;
    return f;
}

TEST(Protocolo, DatesAndTimesKeepTheServersPrecisionAndADateAloneIsMidnight) {
    fb::Timestamp t;
    t.date = QDate(2025, 3, 9);
    // 13:05:07 is 47107 seconds; at 10000 ticks a second plus 1234 that makes 471071234.
    t.ticks = ((13 * 60 + 5) * 60 + 7) * 10000u + 1234;
    EXPECT_EQ(colrpc::textoFechaHora(t), QStringLiteral("2025-03-09T13:05:07.1234"));
    EXPECT_EQ(colrpc::leeFechaHora(QStringLiteral("2025-03-09T13:05:07.1234")), t);
    const auto medianoche = colrpc::leeFechaHora(QStringLiteral("2025-03-09"));
    ASSERT_TRUE(medianoche);
    EXPECT_EQ(medianoche->ticks, 0u);
    // The digits after the point are a decimal fraction, so ".5" is half a second, 5000 ticks, and
    // not 5.
    EXPECT_EQ(colrpc::leeFechaHora(QStringLiteral("2025-03-09T13:05:07.5"))->ticks % 10000, 5000u);
    // Each of these breaks one rule: a day the month lacks, parts without leading zeros, hour 24,
    // missing seconds, a word for a date, an empty text.
    for (const char* malo : {"2025-02-30", "2025-3-9", "2025-03-09T24:00:00", "2025-03-09T10:00", "ayer", ""})
        EXPECT_FALSE(colrpc::leeFechaHora(QString::fromLatin1(malo))) << malo;
}

TEST(Protocolo, ATableRoundTripsWithItsColumnsTypesAndValues) {
    mt::Table t({campo("ID", mt::Type::Integer), campo("Nombre", mt::Type::Text, 20),
                 campo("Precio", mt::Type::Money), campo("Cantidad", mt::Type::Double),
                 campo("Fecha", mt::Type::Date), campo("Hora", mt::Type::DateTime), campo("Activo", mt::Type::Bool)});
    // Raw money counts ten-thousandths, so 127500 is 12.75. The blanks around the name show that
    // no step trims text.
    t.append({qint64(7), QStringLiteral("  Martillo  "), QVariant::fromValue(Currency::fromRaw(127500)), 2.5,
              QDate(2025, 1, 31), QDateTime(QDate(2025, 1, 31), QTime(8, 9, 10, 123)), true});
    t.append({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    const QJsonObject o = colrpc::codificaTabla(t);
    const QByteArray texto = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // text as stored, money as a plain number, dates as the contract writes them
    EXPECT_TRUE(texto.contains(R"([7,"  Martillo  ",12.75,2.5,"2025-01-31","2025-01-31T08:09:10.1230",true])"))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(R"({"name":"Nombre","size":20,"type":"string"})")) << texto.toStdString();
    mt::Table d;
    colrpc::decodificaTabla(o, d);
    ASSERT_EQ(d.fieldCount(), 7);
    ASSERT_EQ(d.rowCount(), 2);
    EXPECT_EQ(d.field(2).type, mt::Type::Money);
    EXPECT_EQ(d.money(0, 2).raw(), 127500);
    EXPECT_EQ(d.text(0, 1), QStringLiteral("  Martillo  "));
    EXPECT_EQ(d.dateTime(0, 5), QDateTime(QDate(2025, 1, 31), QTime(8, 9, 10, 123)));
    // A null comes back as null in each column type, not as 0, an empty text or false.
    for (int f = 0; f < 7; ++f)
        EXPECT_TRUE(d.isNull(1, f));
}

// The server keeps 1/10000 s; a table cell, its wire text and the decoded cell keep all of it.
TEST(Protocolo, DateTimeCellsKeepTenThousandthsOfASecondThroughTheWire) {
    mt::Table t({campo("Fecha", mt::Type::DateTime)});
    // Ticks count from midnight, so the last one of a day is 864000000 - 1.
    const fb::Timestamp casos[] = {
        {QDate(2025, 1, 31), ((8 * 60 + 9) * 60 + 10) * 10000u + 1234},
        {QDate(2025, 12, 31), (24 * 3600) * 10000u - 1}, // the last tick of a day
        {QDate(1969, 7, 20), ((20 * 60 + 17) * 60 + 40) * 10000u + 9}, // before the epoch
        {QDate(2025, 3, 9), 0},
    };
    for (const fb::Timestamp& x : casos)
        t.append({QVariant::fromValue(x)});
    const QJsonObject o = colrpc::codificaTabla(t);
    const QJsonArray filas = o.value("rows").toArray();
    EXPECT_EQ(filas.at(0).toArray().at(0).toString(), QStringLiteral("2025-01-31T08:09:10.1234"));
    EXPECT_EQ(filas.at(1).toArray().at(0).toString(), QStringLiteral("2025-12-31T23:59:59.9999"));
    EXPECT_EQ(filas.at(2).toArray().at(0).toString(), QStringLiteral("1969-07-20T20:17:40.0009"));
    EXPECT_EQ(filas.at(3).toArray().at(0).toString(), QStringLiteral("2025-03-09T00:00:00.0000"));
    mt::Table d;
    colrpc::decodificaTabla(o, d);
    ASSERT_EQ(d.rowCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d.timestamp(i, 0), casos[i]) << i;
    // milliseconds still read as before
    EXPECT_EQ(d.dateTime(0, 0), QDateTime(QDate(2025, 1, 31), QTime(8, 9, 10, 123)));
}

TEST(Protocolo, MalformedTablesAreRefusedWithoutTouchingTheTarget) {
    // The faults run from a wrong outer shape, through too many cells, text for a number, a number
    // too large, an unknown type and a bad date, to a negative size and two names that differ only
    // in case.
    const char* malos[] = {
        R"([])",
        R"({"columns":[],"rows":{}})",
        R"({"columns":[{"name":"A","type":"integer","size":0}],"rows":[[1,2]]})",
        R"({"columns":[{"name":"A","type":"integer","size":0}],"rows":[["1"]]})",
        R"({"columns":[{"name":"A","type":"integer","size":0}],"rows":[[1e20]]})",
        R"({"columns":[{"name":"A","type":"nada","size":0}],"rows":[]})",
        R"({"columns":[{"name":"A","type":"date","size":0}],"rows":[["2025-13-01"]]})",
        R"({"columns":[{"name":"A","type":"string","size":-1}],"rows":[]})",
        R"({"columns":[{"name":"A","type":"string","size":0},{"name":"a","type":"string","size":0}],"rows":[]})",
    };
    for (const char* m : malos) {
        // The target holds a row beforehand; finding it intact after the throw means that the
        // decoder may not write to it until the whole input has been accepted.
        mt::Table t({campo("X", mt::Type::Text)});
        t.append({QStringLiteral("queda")});
        const QJsonValue v = QJsonDocument::fromJson(m).isArray() ? QJsonValue(QJsonDocument::fromJson(m).array())
                                                                  : QJsonValue(QJsonDocument::fromJson(m).object());
        EXPECT_THROW(colrpc::decodificaTabla(v, t), colrpc::ErrorProtocolo) << m;
        EXPECT_EQ(t.text(0, 0), QStringLiteral("queda")) << m;
    }
}

// A bounded random run over the request reader, the dispatcher and the table decoder: every
// input is answered or refused, nothing crashes or hangs.
TEST(Protocolo, RandomInputNeverCrashesOrHangs) {
    // A fixed seed repeats the same inputs in each run, so a failure can be reproduced.
    QRandomGenerator rnd(20250310);
    const QList<QByteArray> semillas = {
        R"({"jsonrpc":"2.0","id":1,"method":"Checar_Usuario","params":["A","B"]})",
        R"({"jsonrpc":"2.0","id":"x","method":"Almacen","params":{"Sucursal":3}})",
        R"({"jsonrpc":"2.0","method":"ServidorTxt"})",
        R"({"jsonrpc":"2.0","id":2,"method":"Movimientos_Inventario","params":["2025-01-01","2025-12-31T23:59:59.9999",true,"T","E",161]})",
        R"({"columns":[{"name":"A","type":"datetime","size":0},{"name":"B","type":"money","size":0}],"rows":[["2025-01-01T00:00:00.0001",1.5],[null,null]]})",
    };
    TServerMethods2 metodos(EntornoRemoto{}); // no company: every method fails its own way
    TServerContainer2 servidor(EntornoRemoto{}, 0);
    QElapsedTimer reloj;
    reloj.start();
    for (int i = 0; i < 20000; ++i) {
        QByteArray b = semillas[int(rnd.bounded(semillas.size()))];
        // One to seven changes per input: a byte overwritten, up to five removed, a JSON character
        // inserted, or up to eight bytes copied from elsewhere in it. An input that becomes empty
        // ends the changes early.
        const int cambios = int(rnd.bounded(1, 8));
        for (int k = 0; k < cambios && !b.isEmpty(); ++k) {
            const int pos = int(rnd.bounded(b.size()));
            switch (rnd.bounded(4)) {
            case 0: b[pos] = char(rnd.bounded(256)); break;
            case 1: b.remove(pos, int(rnd.bounded(1, 6))); break;
            case 2: b.insert(pos, QByteArray(1, "{}[]\",:0\\"[rnd.bounded(9)])); break;
            default: b.insert(pos, b.mid(int(rnd.bounded(b.size())), 8)); break;
            }
        }
        // An empty answer is accepted because JSON-RPC gives none to a request without an id, like
        // the third seed; whatever does come back must hold a result or an error.
        const QByteArray r = servidor.atiende(metodos, b);
        if (!r.isEmpty()) {
            const QJsonObject o = QJsonDocument::fromJson(r).object();
            ASSERT_TRUE(o.contains("result") || o.contains("error")) << b.toStdString();
        }
        // The same bytes go to the table decoder as well, whatever they were meant for; text that
        // is no JSON arrives there as an empty array.
        const QJsonDocument doc = QJsonDocument::fromJson(b);
        mt::Table t;
        try {
            colrpc::decodificaTabla(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()), t);
        } catch (const colrpc::ErrorProtocolo&) {
        }
    }
    EXPECT_LT(reloj.elapsed(), 120000);
}

} // namespace

