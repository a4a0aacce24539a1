// The in-memory table against plain C++ doing the same work, in one run, on a generated
// catalogue of 100,000 articles (id, two keys joined by "^", name, line, status, price):
//   - load: appending the rows to an mt::Table vs filling a std::vector of structs;
//   - filter: one keystroke's word filter over every row (the word in the upper-cased
//     name) vs a substring scan of a std::vector<QString> of the same upper-cased names;
//   - memory taken by the loaded table;
//   - sorting by name, and SQL over "tabla" (first statement copies the table, later ones
//     find it up to date).
// With a work folder it also fetches the same rows from a Firebird table through lib/fb
// (embedded engine) and loads them into a table, for the load-against-fetch ratio.
//
//   bench_memtable [work-folder]

#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "memtable/fbload.h"
#include "memtable/sql.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>

namespace {

// Both loaders and the copying loop in main index the generated columns up to this count without
// checking, so generate() must fill each column to exactly this length. Article numbers stay
// within the six digits the keys are padded to: the last key begins "ART-100000".
constexpr int kRows = 100000;
constexpr int kRounds = 5;

struct Art {
    int id;
    QString clave;
    QString nombre;
    QString linea;
    QString estatus;
    Currency precio;
};

// Held by column: index i across the six vectors is one article, so they must stay equally long.
// The loaders turn this into rows, of Art or of the table.
struct Source {
    std::vector<int> id;
    std::vector<QString> clave, nombre, linea, estatus;
    std::vector<Currency> precio;
};

// The seed is fixed and each row takes its random numbers in turn from one generator, so adding or
// removing a single draw changes the data of all later rows and makes timings hard to compare with
// earlier runs.
Source generate() {
    static const char* const words[] = {
        "TORNILLO", "TUERCA",     "ARANDELA", "CLAVO",   "PIJA",  "TAQUETE",  "BROCA", "DISCO",
        "LIJA",     "PINTURA",    "BROCHA",   "RODILLO", "CINTA", "CABLE",    "FOCO",  "APAGADOR",
        "CONTACTO", "TUBO",       "CODO",     "VALVULA", "LLAVE", "MARTILLO", "PINZA", "SEGUETA",
        "NIVEL",    "FLEXOMETRO", "CANDADO",  "BISAGRA", "CHAPA", "MANGUERA"};
    static const char* const qual[] = {"HEXAGONAL", "GALVANIZADO", "INOXIDABLE",  "NEGRO",         "BLANCO",
                                       "ROJO",      "CHICO",       "GRANDE",      "REFORZADO",     "DE ACERO",
                                       "DE COBRE",  "DE PVC",      "PARA MADERA", "PARA CONCRETO", "ÑANDÚ"};
    static const char* const sizes[] = {"1/2", "3/4", "1/4", "3/8", "1", "2", "3", "5/16", "X 3", "X 1"};
    // "A" fills four of the eight places, so about half the rows pass the "estatus = ?" of the
    // grouped query in main.
    static const char* const status[] = {"A", "A", "A", "A", "C", "V", "S", "B"};
    QRandomGenerator rng(20260101);
    Source s;
    QStringList lines;
    // Each word serves twice, but the number keeps the names apart: i = 0 and i = 30 both take
    // TORNILLO and end in 0 and 30. That makes 60 distinct groups for the grouped query.
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("LÍNEA %1 %2").arg(QString::fromUtf8(words[i % 30])).arg(i);
    for (int i = 0; i < kRows; ++i) {
        s.id.push_back(i + 1);
        s.clave.push_back(
            QStringLiteral("ART-%1^X-%2").arg(i + 1, 6, 10, QLatin1Char('0')).arg(rng.bounded(100000)));
        QString n = QString::fromUtf8(words[rng.bounded(30)]) + QLatin1Char(' ') +
                    QString::fromUtf8(qual[rng.bounded(15)]) + QLatin1Char(' ') +
                    QString::fromUtf8(sizes[rng.bounded(10)]);
        if (rng.bounded(3) == 0)
            n = n.toLower(); // some names as typed in lower case, so upper-casing does work
        s.nombre.push_back(n);
        // A QString copy shares its characters, so the rows of one line all point at the same text
        // here. The memory measurement in main therefore makes real copies instead of using these
        // strings.
        s.linea.push_back(lines[rng.bounded(60)]);
        s.estatus.push_back(QString::fromLatin1(status[rng.bounded(8)]));
        s.precio.push_back(Currency::fromRaw(qint64(rng.bounded(100000000))));
    }
    return s;
}

// Returns the fastest of kRounds runs in milliseconds, which leaves out rounds slowed by other
// load. It also means that work done only in the first round, such as building a cache, does not
// show in the result. `setup` runs before each round and outside the clock, for work that must be
// undone before it can be timed again.
double best(const std::function<void()>& f, const std::function<void()>& setup = {}) {
    double bestMs = 1e300;
    for (int i = 0; i < kRounds; ++i) {
        if (setup) setup();
        QElapsedTimer t;
        t.start();
        f();
        bestMs = std::min(bestMs, double(t.nsecsElapsed()) / 1e6);
    }
    return bestMs;
}

// The order is fixed by its users: loadTable writes columns 0 to 5 by position, main asks for the
// upper-cased columns 2 and 1, and the select in fetchCompare lists the same columns in the same
// order.
std::vector<mt::Field> fields() {
    using mt::Type;
    return {
        {QStringLiteral("ARTICULO_ID"), Type::Integer}, {QStringLiteral("CLAVE_ARTICULO"), Type::Text, 350},
        {QStringLiteral("NOMBRE"), Type::Text, 100},    {QStringLiteral("LINEA"), Type::Text, 50},
        {QStringLiteral("ESTATUS"), Type::Text, 1},     {QStringLiteral("PRECIO"), Type::Money}};
}

// The table is emptied first, so that repeated rounds replace the rows instead of adding to them.
// The whole load sits between beginUpdate and endUpdate, which must stay paired.
void loadTable(mt::Table& t, const Source& s) {
    t.beginUpdate();
    t.clear();
    t.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const int r = t.append();
        t.set(r, 0, s.id[size_t(i)]);
        t.set(r, 1, s.clave[size_t(i)]);
        t.set(r, 2, s.nombre[size_t(i)]);
        t.set(r, 3, s.linea[size_t(i)]);
        t.set(r, 4, s.estatus[size_t(i)]);
        t.set(r, 5, s.precio[size_t(i)]);
    }
    t.endUpdate();
}

// The vector keeps its capacity when cleared, so only the first round allocates it, and the
// strings are shared with the source instead of copied. The best time is thus close to the bare
// cost of filling the structs.
void loadVector(std::vector<Art>& v, const Source& s) {
    v.clear();
    v.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        v.push_back(Art{s.id[size_t(i)], s.clave[size_t(i)], s.nombre[size_t(i)], s.linea[size_t(i)],
                        s.estatus[size_t(i)], s.precio[size_t(i)]});
}

// Trimming gives free heap pages back to the system. It hardly matters for the figure returned
// here, but it does for rssKb, which is called straight after this function so that freed memory
// is not counted as resident.
size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// The second number in statm is the count of resident pages, taken as 4 KB each: 25,000 pages give
// 100,000 KB. An unreadable or short file gives 0.
long rssKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}

// Volatile, so the compiler must carry out the additions and cannot drop the fetches and searches
// whose results end up here. The exit code of main reads it too.
volatile qint64 sink = 0;

// Starts from a new database file each time and drops it at the end. If a statement throws, the
// file stays behind, and the removal at the start of the next run clears it. The password comes
// from the ISC_PASSWORD environment variable.
void fetchCompare(const QString& folder) {
    QDir().mkpath(folder);
    const QString file = QDir(folder).absoluteFilePath(QStringLiteral("bench_memtable.fdb"));
    QFile::remove(file);
    fb::ConnectParams p;
    p.database = file;
    p.user = QStringLiteral("SYSDBA");
    p.password = qEnvironmentVariable("ISC_PASSWORD");
    fb::Database::createDatabase(p);
    fb::Database db;
    db.setParams(p);
    db.connect();
    // Each statement commits in a transaction of its own, because the table must be committed
    // before the insert block can use it.
    auto run = [&](const QString& sql) {
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.setSql(sql, true);
        q.exec();
        tr.commit();
    };
    run(QStringLiteral(
        "create table ARTS (ARTICULO_ID integer, CLAVE_ARTICULO varchar(350), NOMBRE varchar(100), "
        "LINEA varchar(50), ESTATUS char(1), PRECIO numeric(18,4))"));
    // The loop runs inside the engine, so the rows need one call instead of 100,000. For i = 1 it
    // stores id 2, key "ART-000002^X-7919", status "A" and price 0.31. The rows have the shape of
    // those from generate(), not the same values.
    run(QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                       "insert into ARTS values (:i + 1, 'ART-' || lpad(:i + 1, 6, '0') || '^X-' || mod(:i * "
                       "7919, 100000), "
                       "'TORNILLO HEXAGONAL ' || mod(:i, 997) || ' DE ACERO', 'LINEA ' || mod(:i, 60), "
                       "substring('AAAACVSB' from mod(:i, 8) + 1 for 1), mod(:i * 31, 1000000) / 100.0); "
                       "i = i + 1; end end")
            .arg(kRows));
    const QString sql =
        QStringLiteral("select ARTICULO_ID, CLAVE_ARTICULO, NOMBRE, LINEA, ESTATUS, PRECIO from ARTS");

    // The baseline converts every column just as a real reader would, and adds up numbers and text
    // lengths so that none of the conversions goes unused.
    auto fetchPlain = [&] {
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.setSql(sql);
        q.exec();
        qint64 n = 0;
        while (q.next()) {
            n += q.field(0).asInt();
            n += q.field(1).asString().size();
            n += q.field(2).asString().size();
            n += q.field(3).asString().size();
            n += q.field(4).asString().size();
            n += q.field(5).asCurrency().raw();
        }
        sink = sink + n;
        tr.commit();
    };
    mt::Table t(fields());
    // The table lives outside the lambda and is cleared inside the timed part, so each round after
    // the first also pays for dropping the previous round's rows.
    auto fetchIntoTable = [&] {
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.setSql(sql);
        q.exec();
        t.clear();
        mt::appendRows(t, q);
        tr.commit();
    };
    fetchPlain(); // warm the page cache
    const double plain = best(fetchPlain);
    const double table = best(fetchIntoTable);
    std::printf("fetch %d rows through lib/fb: plain %.1f ms, into mt::Table %.1f ms (ratio %.2f)\n", kRows,
                plain, table, table / plain);
    // The connection has to be closed before the drop, since Firebird refuses to drop a database
    // that another attachment is using.
    db.disconnect();
    fb::Database::dropDatabase(p);
}

} // namespace

int main(int argc, char** argv) {
    const Source src = generate();

    // --- load
    std::vector<Art> vec;
    mt::Table table(fields());
    const double vecMs = best([&] { loadVector(vec, src); });
    // The rows left by the last round stay in `table`, and the filter, order and SQL sections
    // below all work on them.
    const double tabMs = best([&] { loadTable(table, src); });
    std::printf("load %d rows: std::vector %.1f ms, mt::Table %.1f ms (ratio %.2f)\n", kRows, vecMs, tabMs,
                tabMs / vecMs);

    // --- memory of a fresh load: the table made from strings of its own (the source's
    // would be shared), measured from before those strings exist to after their only
    // other holder is gone
    {
        const size_t heap0 = heapInUse();
        const long rss0 = rssKb();
        Source copy;
        for (int i = 0; i < kRows; ++i) {
            // Building from pointer and length allocates new characters, where a plain copy would
            // only share those of `src` and add nothing to the heap.
            copy.clave.push_back(QString(src.clave[size_t(i)].constData(), src.clave[size_t(i)].size()));
            copy.nombre.push_back(QString(src.nombre[size_t(i)].constData(), src.nombre[size_t(i)].size()));
            copy.linea.push_back(QString(src.linea[size_t(i)].constData(), src.linea[size_t(i)].size()));
            copy.estatus.push_back(
                QString(src.estatus[size_t(i)].constData(), src.estatus[size_t(i)].size()));
        }
        copy.id = src.id;
        copy.precio = src.precio;
        {
            mt::Table t(fields());
            loadTable(t, copy);
            // Must come after the load and before the next heap reading, so that what is still
            // counted belongs to the table.
            copy = Source();
            const size_t heap1 = heapInUse();
            const long rss1 = rssKb();
            mt::RowRef ref(t, 0);
            (void)ref.upper(2); // the filter's upper-cased names
            (void)ref.upper(1);
            const size_t heap2 = heapInUse();
            std::printf("memory of the loaded table: heap %.1f MB (%.1f MB with upper-cased names and keys), "
                        "rss +%.1f MB\n",
                        double(heap1 - heap0) / 1048576.0, double(heap2 - heap0) / 1048576.0,
                        double(rss1 - rss0) / 1024.0);
        }
    }

    // --- filter: one word, in the upper-cased name
    std::vector<QString> upperNames;
    for (const QString& n : src.nombre)
        upperNames.push_back(n.toUpper());
    const int fName = table.fieldIndex(u"NOMBRE");
    // The three words cover different hit rates: "TORN" is in about 1 name in 30, "ÑANDÚ" in about
    // 1 in 15 and needs upper-casing beyond ASCII, and "ZZZ" is in none.
    for (const char* w : {"TORN", "ÑANDÚ", "ZZZ"}) {
        const QString word = QString::fromUtf8(w);
        std::vector<int> hits;
        const double scanMs = best([&] {
            hits.clear();
            for (size_t i = 0; i < upperNames.size(); ++i)
                if (upperNames[i].contains(word)) hits.push_back(int(i));
        });
        // The filter keeps a reference to `word`, so it must not run after this pass of the loop.
        // Filtering is switched off at the end of the pass for that reason too.
        table.setFilter([fName, &word](const mt::RowRef& r) { return r.upper(fName).contains(word); });
        table.setFiltered(true);
        const double filterMs = best([&] { table.refilter(); });
        // the same with a grid's model following the table
        double modelMs = 0;
        {
            mt::TableModel model(&table);
            model.setColumns({{QStringLiteral("CLAVE_ARTICULO")}, {QStringLiteral("NOMBRE")}});
            modelMs = best([&] { table.refilter(); });
        }
        std::printf(
            "filter \"%s\" (%zu rows): scan %.2f ms, mt::Table %.2f ms (ratio %.2f), with model %.2f ms\n", w,
            hits.size(), scanMs, filterMs, filterMs / scanMs, modelMs);
        if (size_t(table.visibleCount()) != hits.size())
            std::printf("  MISMATCH: table shows %d rows\n", table.visibleCount());
        table.setFiltered(false);
    }

    // --- order
    const double orderMs = best([&] { table.setOrderByNames(QStringLiteral("NOMBRE")); },
                                [&] { table.setOrderByNames(QString()); });
    table.addIndexByNames(QStringLiteral("iArticulo"), QStringLiteral("NOMBRE"));
    table.addIndexByNames(QStringLiteral("iClave"), QStringLiteral("CLAVE_ARTICULO"));
    // Each index is selected once before timing, so that the rounds below measure switching and
    // not building. A round makes two switches, hence the halved figure printed, and ends on
    // iClave, the index that suits the key prefix given to findNearest.
    table.setIndex(QStringLiteral("iArticulo"));
    table.setIndex(QStringLiteral("iClave"));
    const double switchMs = best([&] {
        table.setIndex(QStringLiteral("iArticulo"));
        table.setIndex(QStringLiteral("iClave"));
    });
    const double nearMs = best([&] { sink = sink + table.findNearest(QStringLiteral("ART-05")); });
    std::printf("order by name: %.1f ms; switching between two built indexes: %.2f ms; findNearest %.4f ms\n",
                orderMs, switchMs / 2, nearMs);

    // --- SQL
    QElapsedTimer t;
    t.start();
    // Timed once and not through best(), because only the first query pays for the copy. No other
    // query on this table may come before it.
    mt::Result r = table.query(QStringLiteral("select sum(precio), count(*) from tabla"));
    const double firstMs = double(t.nsecsElapsed()) / 1e6;
    const double againMs =
        best([&] { r = table.query(QStringLiteral("select sum(precio), count(*) from tabla")); });
    const double groupMs = best([&] {
        r = table.query(
            QStringLiteral("select linea, count(*), sum(precio) from tabla where estatus = ? group by linea"),
            {QStringLiteral("A")});
    });
    const int row0 = 0;
    // One changed price makes the SQL copy out of date, so the next sum shows the cost of catching
    // up. It too is timed once, as a second run would find nothing to update.
    table.set(row0, table.fieldIndex(u"PRECIO"), Currency::fromUnits(1));
    t.restart();
    r = table.query(QStringLiteral("select sum(precio) from tabla"));
    const double oneChangeMs = double(t.nsecsElapsed()) / 1e6;
    std::printf("SQL sum: first %.1f ms (copies the table), again %.2f ms, group by %.1f ms, after one "
                "change %.2f ms\n",
                firstMs, againMs, groupMs, oneChangeMs);

    if (argc > 1) {
        try {
            fetchCompare(QString::fromLocal8Bit(argv[1]));
        } catch (const fb::Error& e) {
            std::fprintf(stderr, "error %lld: %s\n", e.code(), e.text().toLocal8Bit().constData());
            return 1;
        }
    }
    return sink == 42 ? 3 : 0;
}
