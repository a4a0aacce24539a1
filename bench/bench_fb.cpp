// The Firebird layer against a bare OO-API loop doing the same work, in one run:
// fetch 200,000 rows of (integer, varchar(200), numeric(18,5), date) and insert
// 20,000 rows through one prepared statement. Prints "BENCH <name> ratio=<x>"
// (layer time / bare time, best of several rounds each).
//
//   bench_fb <work-folder> [server-host]
// Without a host the embedded engine is used, which leaves the layer's own cost
// most visible; with one (e.g. localhost) the rows cross the network.

#include "fb/api_p.h"
#include "fb/codec.h"
#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace Firebird;

namespace {

// Number of rows written by the execute block, and so the number that each fetch reads.
constexpr int kFetchRows = 200000;
constexpr int kInsertRows = 20000;
// Rounds for each pair of measurements, and the default for best.
constexpr int kRounds = 7;

// Day zero of Firebird's date type. A stored date is the number of days since this one, so 1
// stands for 18 November 1858.
const QDate kBase(1858, 11, 17);

// what fb::Tpb::readCommittedWrite() sends
const unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_write,
                              isc_tpb_nowait};

struct Sink { // keeps the compiler from dropping the reads
    qint64 ints = 0;
    qint64 chars = 0;
    qint64 num = 0;
    qint64 days = 0;
} sink;

// Runs one statement in a transaction of its own and commits it, so a table created here can be
// used by the next call.
void run(fb::Database& db, const QString& sql) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setSql(sql, true);
    q.exec();
    tr.commit();
}

// Returns the shortest time of the rounds in milliseconds. The setup runs before each round and
// outside the timer; without rounds the start value 1e300 comes back.
double best(const std::function<void()>& f, const std::function<void()>& setup = {}, int rounds = kRounds) {
    double bestMs = 1e300;
    for (int i = 0; i < rounds; ++i) {
        if (setup)
            setup();
        QElapsedTimer t;
        t.start();
        f();
        bestMs = std::min(bestMs, double(t.nsecsElapsed()) / 1e6);
    }
    return bestMs;
}

// Reads every column of every row through the layer, with the transaction's start and commit
// inside the measured time.
void fetchLayer(fb::Database& db) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setSql(QStringLiteral("select ID, NOMBRE, CANT, FECHA from BENCH_FETCH"));
    q.exec();
    while (q.next()) {
        sink.ints += q.field(0).asInt();
        sink.chars += q.field(1).asString().size();
        // Adds the unscaled integer of the decimal, the same number that fetchBare copies out of
        // its buffer.
        sink.num += q.field(2).asDecimal().value;
        sink.days += q.field(3).asDate().toJulianDay();
    }
    tr.commit();
}

// Does the work of fetchLayer straight on the OO API: one message buffer is reused for all rows,
// and the offsets are looked up once before the loop.
void fetchBare(IAttachment* att) {
    fb::detail::Status st;
    ITransaction* tra = att->startTransaction(&st, sizeof kTpb, kTpb);
    const char* sql = "select ID, NOMBRE, CANT, FECHA from BENCH_FETCH";
    // A length of 0 tells Firebird that the text ends at its NUL, and 3 is the SQL dialect.
    IStatement* stmt = att->prepare(&st, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* meta = stmt->getOutputMetadata(&st);
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    unsigned off[4], nul[4];
    for (unsigned i = 0; i < 4; ++i) {
        off[i] = meta->getOffset(&st, i);
        nul[i] = meta->getNullOffset(&st, i);
    }
    // The cursor delivers rows in the layout of meta, the same metadata that gave the buffer size
    // and the offsets. Passing another layout here would make those offsets wrong.
    IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
    // The loop ends both at the last row and on an error; the status check after it tells the two
    // apart.
    while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
        const unsigned char* b = buf.data();
        short n;
        qint32 id;
        // The null indicator is a two-byte integer, and any value but zero means null. Copying
        // with memcpy avoids assumptions about the alignment of the buffer.
        std::memcpy(&n, b + nul[0], 2);
        std::memcpy(&id, b + off[0], 4);
        sink.ints += n ? 0 : id;
        quint16 len;
        std::memcpy(&n, b + nul[1], 2);
        // A varchar arrives as a two-byte length followed by its bytes, so the text starts at
        // offset + 2. It is converted to a QString here too, so this side also pays for the
        // conversion.
        std::memcpy(&len, b + off[1], 2);
        sink.chars += n ? 0 : fb::fromCp1252(reinterpret_cast<const char*>(b + off[1] + 2), len).size();
        qint64 num;
        std::memcpy(&n, b + nul[2], 2);
        // A numeric(18,5) travels as a 64-bit integer scaled by 100,000: 1.23456 arrives as
        // 123456.
        std::memcpy(&num, b + off[2], 8);
        sink.num += n ? 0 : num;
        ISC_DATE d;
        std::memcpy(&n, b + nul[3], 2);
        std::memcpy(&d, b + off[3], 4);
        sink.days += n ? 0 : kBase.addDays(d).toJulianDay();
    }
    st.check();
    rs->close(&st);
    stmt->free(&st);
    // The metadata is reference counted and has to be released by hand, while a successful close,
    // free or commit gives up its own interface.
    meta->release();
    tra->commit(&st);
    st.check();
}

// Sets the statement text once and then binds four named parameters and executes for each row, all
// in one transaction.
void insertLayer(fb::Database& db) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setSql(QStringLiteral("insert into BENCH_INS (ID, NOMBRE, CANT, FECHA) values (:id, :nombre, :cant, :fecha)"));
    const QString name = QStringLiteral("Artículo de ferretería número ");
    for (int i = 0; i < kInsertRows; ++i) {
        q.setParam(QStringLiteral("id"), qint64(i));
        q.setParam(QStringLiteral("nombre"), name + QString::number(i));
        // Scale 5 matches the column: row 2 stores 24690, which reads as 0.24690.
        q.setParam(QStringLiteral("cant"), fb::Decimal{qint64(i) * 12345, 5});
        // The dates repeat after 365 rows, from 1 January to 31 December 2026.
        q.setParam(QStringLiteral("fecha"), QDate(2026, 1, 1).addDays(i % 365));
        q.exec();
    }
    tr.commit();
}

// Writes the same values as insertLayer by filling the input message by hand, in the layout that
// the prepared statement reports.
void insertBare(IAttachment* att) {
    fb::detail::Status st;
    ITransaction* tra = att->startTransaction(&st, sizeof kTpb, kTpb);
    const char* sql = "insert into BENCH_INS (ID, NOMBRE, CANT, FECHA) values (?, ?, ?, ?)";
    IStatement* stmt = att->prepare(&st, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* meta = stmt->getInputMetadata(&st);
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    unsigned off[4], nul[4];
    for (unsigned i = 0; i < 4; ++i) {
        off[i] = meta->getOffset(&st, i);
        nul[i] = meta->getNullOffset(&st, i);
    }
    const QString name = QStringLiteral("Artículo de ferretería número ");
    for (int i = 0; i < kInsertRows; ++i) {
        unsigned char* b = buf.data();
        const short zero = 0;
        // Zero marks a column as not null, and it is set for all four columns of each row.
        for (unsigned c = 0; c < 4; ++c)
            std::memcpy(b + nul[c], &zero, 2);
        const qint32 id = i;
        std::memcpy(b + off[0], &id, 4);
        // The length must be that of the encoded bytes, not of the QString. The longest name has
        // 30 + 5 = 35 bytes, which fits the varchar(200); a longer text would need a check before
        // the copy.
        const QByteArray text = fb::toCp1252(name + QString::number(i));
        const quint16 len = quint16(text.size());
        std::memcpy(b + off[1], &len, 2);
        std::memcpy(b + off[1] + 2, text.constData(), len);
        const qint64 cant = qint64(i) * 12345;
        std::memcpy(b + off[2], &cant, 8);
        // The reverse of the conversion in fetchBare: days counted from kBase.
        const ISC_DATE d = ISC_DATE(kBase.daysTo(QDate(2026, 1, 1).addDays(i % 365)));
        std::memcpy(b + off[3], &d, 4);
        stmt->execute(&st, tra, meta, b, nullptr, nullptr);
        // Checked after each row, so the first failing insert stops the loop.
        st.check();
    }
    stmt->free(&st);
    meta->release();
    tra->commit(&st);
    st.check();
}

} // namespace

// Builds a scratch database, measures fetching and inserting on both sides and drops the database
// again. It returns 2 for missing arguments and 1 for a database error.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_fb <work-folder> [server-host]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString host = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(folder);
    const QString file = QDir(folder).absoluteFilePath(QStringLiteral("bench_fb.fdb"));
    // Removes what an interrupted run left behind, since Firebird refuses to create a database
    // over an existing file.
    QFile::remove(file);
    fb::ConnectParams p;
    p.database = host.isEmpty() ? file : host + QLatin1Char(':') + file;
    p.user = QStringLiteral("SYSDBA");
    p.password = qEnvironmentVariable("ISC_PASSWORD");
    try {
        fb::Database::createDatabase(p);
        fb::Database db;
        db.setParams(p);
        db.connect();
        run(db, QStringLiteral("create table BENCH_FETCH (ID integer, NOMBRE varchar(200), CANT numeric(18,5), FECHA date)"));
        run(db, QStringLiteral("create table BENCH_INS (ID integer, NOMBRE varchar(200), CANT numeric(18,5), FECHA date)"));
        // The rows are produced inside the engine, so filling the table sends no row over the
        // network. Row 2 holds 2.46912, and the dates start again at 2018-01-01 every 3,000 rows.
        run(db, QStringLiteral("execute block as declare i integer = 0; begin "
                               "while (i < %1) do begin "
                               "insert into BENCH_FETCH values (:i, 'Tornillería hexagonal ' || :i || ' de acero inoxidable', "
                               ":i * 1.23456, dateadd(mod(:i, 3000) day to date '2018-01-01')); i = i + 1; end end")
                    .arg(kFetchRows));

        // The bare side works on the layer's own connection, so both share one attachment and its
        // page cache.
        IAttachment* att = db.attachment();
        fetchLayer(db); // warm the cache once
        // the two sides take turns, so a busy machine slows both alike
        double fl = 1e300, fbare = 1e300, il = 1e300, ibare = 1e300;
        for (int i = 0; i < kRounds; ++i) {
            fl = std::min(fl, best([&] { fetchLayer(db); }, {}, 1));
            fbare = std::min(fbare, best([&] { fetchBare(att); }, {}, 1));
        }
        // a fresh table for every round, so neither side pays for the other's garbage
        auto fresh = [&] {
            // The insert functions have committed and given up their statements before this runs;
            // Firebird would not drop a table still in use.
            run(db, QStringLiteral("drop table BENCH_INS"));
            run(db, QStringLiteral("create table BENCH_INS (ID integer, NOMBRE varchar(200), CANT numeric(18,5), FECHA date)"));
        };
        for (int i = 0; i < kRounds; ++i) {
            // The table is recreated as the setup of best, so the drop and create are not timed.
            il = std::min(il, best([&] { insertLayer(db); }, fresh, 1));
            ibare = std::min(ibare, best([&] { insertBare(att); }, fresh, 1));
        }
        std::printf("fetch %d rows: layer %.1f ms, bare %.1f ms\n", kFetchRows, fl, fbare);
        std::printf("insert %d rows: layer %.1f ms, bare %.1f ms\n", kInsertRows, il, ibare);
        std::printf("BENCH fb_fetch ratio=%.3f\n", fl / fbare);
        std::printf("BENCH fb_insert ratio=%.3f\n", il / ibare);
        // The own connection has to be closed first, because a database cannot be dropped while
        // others are attached to it.
        db.disconnect();
        fb::Database::dropDatabase(p);
    } catch (const fb::Error& e) {
        std::fprintf(stderr, "error %lld: %s\n", e.code(), e.text().toLocal8Bit().constData());
        return 1;
    }
    // Using the sum in the exit status gives the reads a visible effect. One fetch adds
    // 19,999,900,000 and there are 15 of them, so the sum is 299,998,500,000 and a complete run
    // returns 0.
    return sink.ints == 42 ? 3 : 0;
}
