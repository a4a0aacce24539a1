/*
 * Runs SQL over in-memory tables by mirroring them in a private SQLite database. Each query first
 * brings the mirrors up to date, using the tables' version counters to copy only what changed,
 * then prepares, binds and steps the statements one after another. The id of a table row is the
 * rowid of its mirror, and this links both sides: while a statement writes, the update hook notes
 * the rowids it touches, and writeBack reads those rows again and applies them to the tables.
 * Result holds the rows as typed values, guided by the declared column types.
 */
#include "sql.h"

#include <QHash>
#include <QSet>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mt {

namespace {

// Used both to write and to read back, so the two directions must stay alike. Its fixed width,
// with the largest unit first, makes a text comparison in SQL follow the order of time.
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// Declared column types: SQLite takes the affinity from them ("INT" -> integer,
// "TEXT" -> text) and hands them back with each result column that reads a field.
QByteArray declType(const Field& f) {
    switch (f.type) {
    case Type::Integer:
        return "INTEGER";
    case Type::Int64:
        return "BIGINT";
    case Type::Double:
        return "REAL";
    case Type::Money:
        return "INT_MONEY";
    case Type::Decimal:
        // The cell is stored as a bare integer, so the scale travels in the type name: scale 2
        // declares INT_DECIMAL_2, and backType reads the 2 from position 12.
        return "INT_DECIMAL_" + QByteArray::number(f.scale);
    case Type::Text:
        return "TEXT";
    case Type::Date:
        return "TEXT_DATE";
    case Type::DateTime:
        return "TEXT_DATETIME";
    case Type::Bool:
        return "INT_BOOL";
    case Type::Bytes:
        return "BLOB";
    }
    return "BLOB";
}

// Makes any field or table name usable as an SQL identifier: a"b becomes "a""b", and spaces or
// reserved words need no further care.
QByteArray quoted(const QString& name) {
    QByteArray n = name.toUtf8();
    n.replace('"', "\"\"");
    return '"' + n + '"';
}

QString message(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Finalizes the statement on every way out, exceptions included; finalizing a null handle does
// nothing, so a failed prepare needs no special case. Use it in place only, since a copy would
// finalize the same handle twice.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

// The length is in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite take its own copy,
// which is needed because callers pass temporaries that are gone before the statement is stepped.
void bindText(sqlite3_stmt* s, int i, const QString& t) {
    sqlite3_bind_text16(s, i, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT);
}

} // namespace

// A table cell as SQL sees it. Text is bound in place: the table does not change while
// the statement runs.
void Sql::bindCell(sqlite3_stmt* s, int i, const Table& t, int row, int f) {
    const Table::Column& c = t.m_cols[size_t(f)];
    const size_t r = size_t(row);
    if (c.nulls[r]) {
        sqlite3_bind_null(s, i);
        return;
    }
    switch (c.type) {
    case Type::Integer:
    case Type::Int64:
    case Type::Bool:
    case Type::Money:
    case Type::Decimal:
        sqlite3_bind_int64(s, i, c.ints[r]);
        break;
    case Type::Double:
        sqlite3_bind_double(s, i, c.reals[r]);
        break;
    case Type::Text:
        sqlite3_bind_text16(s, i, c.texts[r].utf16(), int(c.texts[r].size() * 2), SQLITE_STATIC);
        break;
    case Type::Date:
        // The cell holds a Julian day number, and SQL sees ISO text: 2451545 is bound as
        // 2000-01-01. The text is a temporary, hence bindText and not the in-place binding used
        // for Type::Text.
        bindText(s, i, QDate::fromJulianDay(c.ints[r]).toString(Qt::ISODate));
        break;
    // The division rounds towards the earlier millisecond on both sides of zero: 15 gives 1, and
    // -15 gives -((15 + 9) / 10) = -2. UTC keeps the wall clock as it is, with no zone or daylight
    // shift.
    case Type::DateTime:
        // cells hold the wall clock in 1/10000 s; SQL sees milliseconds
        bindText(s, i,
                 QDateTime::fromMSecsSinceEpoch(c.ints[r] >= 0 ? c.ints[r] / 10 : -((-c.ints[r] + 9) / 10),
                                                Qt::UTC)
                     .toString(kDateTimeFormat));
        break;
    case Type::Bytes:
        sqlite3_bind_blob(s, i, c.blobs[r].constData(), int(c.blobs[r].size()), SQLITE_STATIC);
        break;
    }
}

namespace {

// Gives each parameter the form bindCell gives a cell of the same kind, so that comparisons in SQL
// match: money as its raw count, dates as ISO text, booleans as 0 or 1. Types not listed are bound
// as their text.
void bindParam(sqlite3_stmt* s, int i, const QVariant& v) {
    if (!v.isValid() || v.isNull() || v.metaType().id() == QMetaType::Nullptr) {
        sqlite3_bind_null(s, i);
        return;
    }
    if (v.metaType() == QMetaType::fromType<Currency>()) {
        sqlite3_bind_int64(s, i, v.value<Currency>().raw());
        return;
    }
    if (v.metaType() == QMetaType::fromType<fb::Decimal>()) {
        // Only the unscaled number is bound, so the parameter has to carry the scale of the column
        // it is compared with: 1.5 at scale 1 binds 15, while a column of scale 2 holds 150 for
        // the same amount.
        sqlite3_bind_int64(s, i, v.value<fb::Decimal>().value);
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        sqlite3_bind_int64(s, i, v.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        sqlite3_bind_int64(s, i, v.toLongLong());
        break;
    case QMetaType::ULongLong:
        sqlite3_bind_int64(s, i, qint64(v.toULongLong()));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(s, i, v.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob(s, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QDate:
        bindText(s, i, v.toDate().toString(Qt::ISODate));
        break;
    case QMetaType::QDateTime:
        bindText(s, i, v.toDateTime().toString(kDateTimeFormat));
        break;
    default:
        bindText(s, i, v.toString());
    }
}

// How a result column reads back, from its declared type.
enum class Back { Plain, Integer, Money, Decimal, Date, DateTime, Bool };

struct BackType {
    Back kind = Back::Plain;
    int scale = 0;
};

// SQLite gives a declared type only for a result column that reads a field directly; for an
// expression such as sum(x) the pointer is null and the value comes back plain. BIGINT, REAL, TEXT
// and BLOB also end as Plain, since their stored form needs no conversion. The names must match
// those of declType.
BackType backType(const char* decl) {
    if (!decl) return {};
    const QByteArray d(decl);
    if (d == "INTEGER") return {Back::Integer, 0};
    if (d == "INT_MONEY") return {Back::Money, 0};
    if (d.startsWith("INT_DECIMAL_")) return {Back::Decimal, d.mid(12).toInt()};
    if (d == "TEXT_DATE") return {Back::Date, 0};
    if (d == "TEXT_DATETIME") return {Back::DateTime, 0};
    if (d == "INT_BOOL") return {Back::Bool, 0};
    return {};
}

QVariant plainValue(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, i);
    case SQLITE_TEXT: {
        // The text has to be fetched before its length: the first call may convert the value to
        // UTF-16, and the byte count then refers to that converted form. Half the bytes are the
        // number of QChars.
        const void* p = sqlite3_column_text16(s, i);
        const int n = sqlite3_column_bytes16(s, i);
        return QString(reinterpret_cast<const QChar*>(p), n / 2);
    }
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(s, i);
        const int n = sqlite3_column_bytes(s, i);
        return QByteArray(static_cast<const char*>(p), n);
    }
    default:
        return {};
    }
}

qint64 integerOf(sqlite3_stmt* s, int i) {
    // a real stored in an integer column by an expression: rounded, half away from zero
    if (sqlite3_column_type(s, i) == SQLITE_FLOAT) return qint64(std::llround(sqlite3_column_double(s, i)));
    return sqlite3_column_int64(s, i);
}

// Converts a value to the type its column declares. SQLite does not enforce declared types, so a
// statement may have left something else there; a case that cannot use the value breaks out of the
// switch and the value is returned as stored.
QVariant columnValue(sqlite3_stmt* s, int i, const BackType& b) {
    if (sqlite3_column_type(s, i) == SQLITE_NULL) return {};
    switch (b.kind) {
    case Back::Integer: {
        const qint64 v = integerOf(s, i);
        // The type of the QVariant depends on the size of the number: 5 comes back as int,
        // 3000000000 as qlonglong. Code that tests the type must accept both, as Result::money
        // does.
        if (v == qint64(int(v))) return int(v);
        return qlonglong(v);
    }
    case Back::Money:
        if (sqlite3_column_type(s, i) == SQLITE_TEXT) break;
        return QVariant::fromValue(Currency::fromRaw(integerOf(s, i)));
    case Back::Decimal:
        if (sqlite3_column_type(s, i) == SQLITE_TEXT) break;
        return QVariant::fromValue(fb::Decimal{integerOf(s, i), b.scale});
    case Back::Date: {
        const QDate d = QDate::fromString(plainValue(s, i).toString(), Qt::ISODate);
        if (d.isValid()) return d;
        break;
    }
    case Back::DateTime: {
        const QString t = plainValue(s, i).toString();
        QDateTime d = QDateTime::fromString(t, kDateTimeFormat);
        // Text written by a statement itself may lack the milliseconds of the own format, so ISO
        // is tried next; text neither can read is returned unchanged.
        if (!d.isValid()) d = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (d.isValid()) return d;
        break;
    }
    case Back::Bool:
        if (sqlite3_column_type(s, i) == SQLITE_TEXT) break;
        return integerOf(s, i) != 0;
    case Back::Plain:
        break;
    }
    return plainValue(s, i);
}

// upper() and lower() for every letter (SQLite's own fold only ASCII)
void foldCase(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool up) {
    // NULL in gives NULL out, like the built-in functions these replace. Other types arrive as
    // text, because sqlite3_value_text16 converts them.
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const void* p = sqlite3_value_text16(argv[0]);
    const int n = sqlite3_value_bytes16(argv[0]);
    const QString s(reinterpret_cast<const QChar*>(p), n / 2);
    const QString r = up ? s.toUpper() : s.toLower();
    // The folded string dies when this function returns, so SQLite must copy it.
    sqlite3_result_text16(ctx, r.utf16(), int(r.size() * 2), SQLITE_TRANSIENT);
}

void upperFn(sqlite3_context* c, int n, sqlite3_value** v) {
    foldCase(c, n, v, true);
}
void lowerFn(sqlite3_context* c, int n, sqlite3_value** v) {
    foldCase(c, n, v, false);
}

} // namespace

// ---------------------------------------------------------------- Result

int Result::column(QStringView name) const {
    // When several columns share a name, as a join can produce, the first one is found; the others
    // can be reached only by number.
    for (int i = 0; i < m_names.size(); ++i)
        if (QStringView(m_names[i]).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QVariant Result::value(int row, int col) const {
    if (row < 0 || row >= rowCount() || col < 0 || col >= m_cols)
        throw Error(QStringLiteral("Celda fuera de rango: %1, %2").arg(row).arg(col));
    // Cells lie row after row in one vector: with 3 columns, row 2, column 1 is cell 2 * 3 + 1 =
    // 7.
    return m_cells[size_t(row) * size_t(m_cols) + size_t(col)];
}

QVariant Result::value(int row, QStringView col) const {
    const int c = column(col);
    if (c < 0) throw Error(QStringLiteral("No existe la columna %1").arg(col));
    return value(row, c);
}

// Money and decimals are brought to scale 0, so an amount of 12 gives 12 and not its raw count
// 120000. Doubles are rounded half away from zero, and NULL gives 0.
qint64 Result::int64(int row, int col) const {
    const QVariant v = value(row, col);
    if (v.metaType() == QMetaType::fromType<Currency>())
        return v.value<Currency>().toDecimal().rescaled(0).value;
    if (v.metaType() == QMetaType::fromType<fb::Decimal>()) return v.value<fb::Decimal>().rescaled(0).value;
    if (v.metaType().id() == QMetaType::Double) return qint64(std::llround(v.toDouble()));
    return v.toLongLong();
}

double Result::real(int row, int col) const {
    const QVariant v = value(row, col);
    if (v.metaType() == QMetaType::fromType<Currency>()) return v.value<Currency>().toDecimal().toDouble();
    if (v.metaType() == QMetaType::fromType<fb::Decimal>()) return v.value<fb::Decimal>().toDouble();
    return v.toDouble();
}

QString Result::text(int row, int col) const {
    const QVariant v = value(row, col);
    if (v.metaType() == QMetaType::fromType<Currency>()) return v.value<Currency>().toString(4);
    if (v.metaType() == QMetaType::fromType<fb::Decimal>()) return v.value<fb::Decimal>().toString();
    return v.toString();
}

// A computed column carries no Money type, so a plain integer is taken as a raw count: 125000
// means 12.5. A double, such as avg() returns, and text are refused with an error; NULL gives a
// default Currency.
Currency Result::money(int row, int col) const {
    const QVariant v = value(row, col);
    if (!v.isValid()) return {};
    if (v.metaType() == QMetaType::fromType<Currency>()) return v.value<Currency>();
    if (v.metaType() == QMetaType::fromType<fb::Decimal>())
        return Currency::fromDecimal(v.value<fb::Decimal>());
    if (v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Int)
        return Currency::fromRaw(v.toLongLong());
    throw Error(QStringLiteral("La columna %1 no es un importe").arg(columnName(col)));
}

// ---------------------------------------------------------------- Sql

Sql::Sql() = default;

Sql::~Sql() {
    if (m_db) sqlite3_close_v2(m_db);
}

// Called at the start of every run, but only the first successful call does any work. SQLite keeps
// the pointer to this object for the hook and the authorizer, so the object must stay at the same
// address while the database is open.
void Sql::open() {
    if (m_db) return;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        ":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_PRIVATECACHE, nullptr);
    if (rc != SQLITE_OK) {
        const QString m = db ? message(db) : QStringLiteral("sin memoria");
        // A failed open usually still hands back a handle, which has to be closed once its message
        // has been read; with a null handle the call does nothing.
        sqlite3_close_v2(db);
        throw Error(QStringLiteral("No fue posible abrir la base en memoria: %1").arg(m));
    }
    m_db = db;
    // Registering under the name and argument count of a built-in function replaces it on this
    // connection only.
    sqlite3_create_function_v2(m_db, "upper", 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr, upperFn,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "lower", 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr, lowerFn,
                               nullptr, nullptr, nullptr);
    sqlite3_update_hook(m_db, &Sql::onUpdate, this);
    sqlite3_set_authorizer(m_db, &Sql::authorize, this);
}

void Sql::exec(const char* sql) {
    char* err = nullptr;
    // The authorizer runs while a statement is being prepared and may set this flag, so it is
    // cleared first; a DROP run earlier must not affect how deletes are treated in this one.
    m_dropping = false;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const QString m = QString::fromUtf8(err ? err : "");
        sqlite3_free(err);
        throw Error(m);
    }
}

// Only registers the table; its rows are copied when the next query syncs. A name already in use,
// in any case, is released first, so names stay unique as SQLite requires.
void Sql::addTable(Table& t, const QString& name) {
    if (name.isEmpty()) throw Error(QStringLiteral("Tabla sin nombre"));
    removeTable(name);
    Copy c;
    c.table = &t;
    c.name = name;
    m_copies.push_back(c);
}

void Sql::removeTable(const QString& name) {
    for (size_t i = 0; i < m_copies.size(); ++i) {
        if (m_copies[i].name.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (m_db && m_copies[i].created)
            exec(QByteArray("DROP TABLE IF EXISTS " + quoted(m_copies[i].name)).constData());
        m_copies.erase(m_copies.begin() + qsizetype(i));
        return;
    }
}

// Has to run before sync, which dereferences the table pointer of every entry. The index advances
// only when an entry is kept, because erasing moves the next one into its place.
void Sql::dropGone() {
    for (size_t i = 0; i < m_copies.size();) {
        if (m_copies[i].table) {
            ++i;
            continue;
        }
        if (m_copies[i].created)
            exec(QByteArray("DROP TABLE IF EXISTS " + quoted(m_copies[i].name)).constData());
        m_copies.erase(m_copies.begin() + qsizetype(i));
    }
}

// Builds the mirror from nothing. The insert names rowid first, so parameter 1 is the row's id and
// field f is parameter f + 2; two fields a and b give (rowid, "a", "b") VALUES (?,?,?).
void Sql::rebuild(Copy& c) {
    const Table& t = *c.table;
    const QByteArray name = quoted(c.name);
    exec(QByteArray("DROP TABLE IF EXISTS " + name).constData());
    QByteArray create = "CREATE TABLE " + name + " (";
    QByteArray insert = "INSERT INTO " + name + " (rowid";
    QByteArray marks = "?";
    for (int f = 0; f < t.fieldCount(); ++f) {
        if (f) create += ", ";
        create += quoted(t.field(f).name) + ' ' + declType(t.field(f));
        insert += ", " + quoted(t.field(f).name);
        marks += ",?";
    }
    if (t.fieldCount() == 0) create += "\"_\" INTEGER"; // SQLite wants a column
    create += ')';
    insert += ") VALUES (" + marks + ')';
    exec(create.constData());
    c.created = true;
    c.schema = t.m_schemaVersion;
    Stmt ins;
    if (sqlite3_prepare_v2(m_db, insert.constData(), -1, &ins.s, nullptr) != SQLITE_OK)
        throw Error(message(m_db));
    // One transaction for all the rows spares a commit per insert and lets a failure take back the
    // whole fill.
    exec("BEGIN");
    try {
        for (int r = 0; r < t.rowCount(); ++r) {
            sqlite3_bind_int64(ins.s, 1, t.m_ids[size_t(r)]);
            for (int f = 0; f < t.fieldCount(); ++f)
                bindCell(ins.s, f + 2, t, r, f);
            if (sqlite3_step(ins.s) != SQLITE_DONE) throw Error(message(m_db));
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(ins.s);
        }
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        c.created = false;
        throw;
    }
}

// Takes the cheapest of three ways: a full rebuild when there is no usable mirror, the fields
// changed or the table was reset since the last sync; nothing when the versions agree; otherwise
// only the differences. With synced at 10 and the table at 12, just removals and rows stamped 11
// or 12 are sent.
void Sql::sync(Copy& c) {
    const Table& t = *c.table;
    if (!c.created || c.schema != t.m_schemaVersion || c.synced < t.m_resetVersion) {
        rebuild(c);
        c.synced = t.m_version;
        return;
    }
    if (c.synced == t.m_version) return;
    const QByteArray name = quoted(c.name);
    QByteArray upsert = "INSERT OR REPLACE INTO " + name + " (rowid";
    QByteArray marks = "?";
    for (int f = 0; f < t.fieldCount(); ++f) {
        upsert += ", " + quoted(t.field(f).name);
        marks += ",?";
    }
    upsert += ") VALUES (" + marks + ')';
    Stmt del, up;
    if (sqlite3_prepare_v2(m_db, QByteArray("DELETE FROM " + name + " WHERE rowid = ?").constData(), -1,
                           &del.s, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_db, upsert.constData(), -1, &up.s, nullptr) != SQLITE_OK)
        throw Error(message(m_db));
    exec("BEGIN");
    try {
        // Removals go before the upserts: an id that is both in m_removed and among the current
        // rows would otherwise disappear from the mirror.
        for (const auto& [version, id] : t.m_removed) {
            if (version <= c.synced) continue;
            sqlite3_bind_int64(del.s, 1, id);
            if (sqlite3_step(del.s) != SQLITE_DONE) throw Error(message(m_db));
            sqlite3_reset(del.s);
        }
        for (int r = 0; r < t.rowCount(); ++r) {
            if (t.m_rowVersion[size_t(r)] <= c.synced) continue;
            sqlite3_bind_int64(up.s, 1, t.m_ids[size_t(r)]);
            for (int f = 0; f < t.fieldCount(); ++f)
                bindCell(up.s, f + 2, t, r, f);
            if (sqlite3_step(up.s) != SQLITE_DONE) throw Error(message(m_db));
            sqlite3_reset(up.s);
        }
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        c.created = false; // rebuilt next time
        throw;
    }
    // Set only after the commit, so that a failure never counts changes as copied that were rolled
    // back.
    c.synced = t.m_version;
}

// A DELETE without WHERE would empty a table at once without telling the update hook;
// answering IGNORE for its delete makes SQLite delete row by row, each one reported.
// Not in a DROP, whose delete would then be skipped.
int Sql::authorize(void* self, int action, const char* table, const char*, const char*, const char*) {
    auto* sql = static_cast<Sql*>(self);
    switch (action) {
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_ALTER_TABLE:
        sql->m_dropping = true;
        break;
    case SQLITE_DELETE:
        // Names starting with sqlite_ are let through because a DROP TABLE first asks to delete
        // from the schema table, before the drop action has set the flag.
        if (!sql->m_dropping && table && std::strncmp(table, "sqlite_", 7) != 0) return SQLITE_IGNORE;
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

void Sql::onUpdate(void* self, int op, const char*, const char* table, sqlite3_int64 rowid) {
    auto* sql = static_cast<Sql*>(self);
    // Only notes the change, because SQLite forbids an update hook to use its connection; the rows
    // are read later by writeBack. Outside the step loop of run nothing is noted, so the writes of
    // sync do not come back as changes.
    if (sql->m_collecting) sql->m_changes.push_back(Change{op, QString::fromUtf8(table), rowid});
}

void Sql::writeBack(const std::vector<Change>& changes) {
    for (Copy& c : m_copies) {
        if (!c.table) continue;
        std::vector<qint64> ids;
        // A statement can touch a row more than once, for instance through a trigger. Each id is
        // kept once, at its first appearance, so new rows are later appended in the order they
        // were inserted.
        QSet<qint64> seen;
        for (const Change& ch : changes)
            if (ch.table.compare(c.name, Qt::CaseInsensitive) == 0 && !seen.contains(ch.rowid)) {
                seen.insert(ch.rowid);
                ids.push_back(ch.rowid);
            }
        if (ids.empty()) continue;
        Table& t = *c.table;

        // the rows as the statement left them
        QByteArray select = "SELECT rowid";
        for (int f = 0; f < t.fieldCount(); ++f)
            select += ", " + quoted(t.field(f).name);
        select += " FROM " + quoted(c.name) + " WHERE rowid = ?";
        Stmt sel;
        if (sqlite3_prepare_v2(m_db, select.constData(), -1, &sel.s, nullptr) != SQLITE_OK)
            throw Error(message(m_db));
        struct Now {
            qint64 id;
            bool present;
            std::vector<Table::Cell> cells;
        };
        // All rows are read and converted before the table is touched, so an exception up to this
        // loop's end leaves this table as it was.
        std::vector<Now> rows;
        for (qint64 id : ids) {
            Now n{id, false, {}};
            sqlite3_bind_int64(sel.s, 1, id);
            if (sqlite3_step(sel.s) == SQLITE_ROW) {
                n.present = true;
                for (int f = 0; f < t.fieldCount(); ++f) {
                    const Field& fd = t.field(f);
                    QVariant v;
                    if (sqlite3_column_type(sel.s, f + 1) != SQLITE_NULL) {
                        switch (fd.type) {
                        case Type::Money:
                            // The integer is a raw count and must be wrapped as one: 125000 stands
                            // for 12.5. Decimals likewise take their scale from the field.
                            v = QVariant::fromValue(Currency::fromRaw(integerOf(sel.s, f + 1)));
                            break;
                        case Type::Decimal:
                            v = QVariant::fromValue(fb::Decimal{integerOf(sel.s, f + 1), fd.scale});
                            break;
                        case Type::Integer:
                        case Type::Int64:
                        case Type::Bool:
                            v = sqlite3_column_type(sel.s, f + 1) == SQLITE_TEXT
                                    ? plainValue(sel.s, f + 1)
                                    : QVariant(qlonglong(integerOf(sel.s, f + 1)));
                            break;
                        default:
                            v = plainValue(sel.s, f + 1);
                        }
                    }
                    n.cells.push_back(Table::toCell(fd, v));
                }
            }
            sqlite3_reset(sel.s);
            rows.push_back(std::move(n));
        }

        // Row numbers by id, taken before any change. They hold through the steps below because
        // replacing keeps a row's place and appending adds after the last one.
        QHash<qint64, int> rowOf;
        rowOf.reserve(t.rowCount());
        for (int r = 0; r < t.rowCount(); ++r)
            rowOf.insert(t.m_ids[size_t(r)], r);
        std::vector<int> gone;
        const bool bulk = rows.size() > 16;
        if (bulk) t.beginUpdate();
        try {
            // rows changed in place first, then new rows at the end, then removals from
            // the last row down, so that row numbers stay right throughout
            for (Now& n : rows) {
                const auto it = rowOf.constFind(n.id);
                if (n.present && it != rowOf.cend())
                    t.replaceRow(it.value(), std::move(n.cells));
                else if (!n.present && it != rowOf.cend())
                    gone.push_back(it.value());
            }
            for (Now& n : rows)
                if (n.present && !rowOf.contains(n.id)) t.appendWithId(n.id, std::move(n.cells));
            std::sort(gone.begin(), gone.end(), std::greater<int>());
            for (int r : gone)
                t.remove(r);
        } catch (...) {
            if (bulk) t.endUpdate();
            // The table may have taken only part of the changes, so the mirror can no longer be
            // matched by versions and is rebuilt at the next sync.
            c.created = false;
            throw;
        }
        if (bulk) t.endUpdate();
        // the copy already holds what the table now holds (auto-increment values aside)
        c.synced = t.m_version;
        bool autoInc = false;
        for (const Field& fd : t.fields())
            autoInc = autoInc || fd.autoIncrement;
        // Values the table assigned itself while appending are not in the mirror, so it is built
        // again before the next query.
        if (autoInc) c.created = false;
    }
}

Result Sql::query(const QString& sql, const QVariantList& params) {
    return run(sql, &params, nullptr);
}

Result Sql::query(const QString& sql, const QVariantMap& params) {
    return run(sql, nullptr, &params);
}

Result Sql::run(const QString& sql, const QVariantList* list, const QVariantMap* map) {
    // The order matters: dropGone needs the open connection for its DROP, and sync may only see
    // entries whose table still exists.
    open();
    dropGone();
    for (Copy& c : m_copies)
        sync(c);

    // Each statement that returns columns starts a new result, so the last such one supplies the
    // rows. After "SELECT ...; UPDATE ..." the caller gets the rows of the first and the count of
    // the second; in the opposite order the count is 0.
    Result res;
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* end = text.constData() + text.size();
    int positional = 0; // across statements, "?" take the list in order
    while (tail && tail < end) {
        Stmt st;
        const char* next = nullptr;
        m_dropping = false;
        if (sqlite3_prepare_v2(m_db, tail, int(end - tail), &st.s, &next) != SQLITE_OK)
            throw Error(message(m_db));
        tail = next;
        if (!st.s) continue; // blanks or a lone ";"
        const int nParams = sqlite3_bind_parameter_count(st.s);
        for (int i = 1; i <= nParams; ++i) {
            const char* pname = sqlite3_bind_parameter_name(st.s, i);
            // Plain and numbered question marks both take the next value of the list. Named
            // parameters are looked up in the map without their leading sign, so :id, @id and $id
            // all use the key "id"; a name repeated in a statement is one parameter and is bound
            // once.
            if (!pname || pname[0] == '?') {
                if (!list || positional >= list->size())
                    throw Error(QStringLiteral("Falta el valor del parámetro %1").arg(i));
                bindParam(st.s, i, list->at(positional++));
            } else {
                const QString key = QString::fromUtf8(pname + 1);
                const auto it = map ? map->constFind(key) : QVariantMap::const_iterator();
                if (!map || it == map->cend())
                    throw Error(
                        QStringLiteral("Falta el valor del parámetro %1").arg(QString::fromUtf8(pname)));
                bindParam(st.s, i, it.value());
            }
        }
        const int nCols = sqlite3_column_count(st.s);
        std::vector<BackType> back;
        if (nCols > 0) {
            res = Result();
            res.m_cols = nCols;
            for (int i = 0; i < nCols; ++i) {
                res.m_names << QString::fromUtf8(sqlite3_column_name(st.s, i));
                back.push_back(backType(sqlite3_column_decltype(st.s, i)));
            }
        }
        m_changes.clear();
        // Read-only statements need no write-back, so the hook stays idle for them.
        m_collecting = !sqlite3_stmt_readonly(st.s);
        int rc;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
            for (int i = 0; i < nCols; ++i)
                res.m_cells.push_back(columnValue(st.s, i, back[size_t(i)]));
        m_collecting = false;
        if (rc != SQLITE_DONE) {
            const QString m = message(m_db);
            // an interrupted statement is rolled back by SQLite; nothing reached the tables
            m_changes.clear();
            throw Error(m);
        }
        if (!sqlite3_stmt_readonly(st.s)) {
            res.m_changes = sqlite3_changes(m_db);
            std::vector<Change> changes;
            changes.swap(m_changes);
            // Done after each statement, not at the end of the text: if a later statement fails,
            // what the earlier ones wrote stays in the tables.
            if (!changes.empty()) writeBack(changes);
        }
    }
    return res;
}

} // namespace mt
