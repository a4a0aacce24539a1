/*
 * Prepares and runs SQL on an attachment and converts between C++ values and the client library's
 * raw message buffers. setSql() stores the text and its parameter names, setParam() fills
 * m_values, and exec() prepares if needed, writes the values into m_inBuf at the offsets of the
 * input columns, and opens a cursor or executes. next() brings a row into m_outBuf, and Field
 * objects read their cells from that same buffer, so what they return follows the current row.
 * fail() tells the Database of a server error before throwing it.
 */
#include "statement.h"

#include "api_p.h"
#include "codec.h"
#include "database.h"
#include "sqlparams.h"
#include "transaction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Firebird;

namespace fb {

namespace {

const QDate kBaseDate(1858, 11, 17); // ISC_DATE day 0

constexpr qint64 kPow10[] = {1LL,
                             10LL,
                             100LL,
                             1000LL,
                             10000LL,
                             100000LL,
                             1000000LL,
                             10000000LL,
                             100000000LL,
                             1000000000LL,
                             10000000000LL,
                             100000000000LL,
                             1000000000000LL,
                             10000000000000LL,
                             100000000000000LL,
                             1000000000000000LL,
                             10000000000000000LL,
                             100000000000000000LL,
                             1000000000000000000LL};

// Counts days from kBaseDate: 2000-01-01 becomes 51544.
ISC_DATE encodeDate(const QDate& d) { return ISC_DATE(kBaseDate.daysTo(d)); }
QDate decodeDate(ISC_DATE d) { return kBaseDate.addDays(d); }
// ISC_TIME counts ten-thousandths of a second and Qt milliseconds: 1.5 s is 1500 ms and 15000
// here. decodeTime() drops the last digit, so 15007 also comes back as 1500 ms.
ISC_TIME encodeTime(const QTime& t) { return ISC_TIME(t.msecsSinceStartOfDay()) * 10; }
QTime decodeTime(ISC_TIME t) { return QTime::fromMSecsSinceStartOfDay(int(t / 10)); }

// Uses the code of the server's arithmetic error, so code that reacts by number handles both
// alike.
Error convError(const QString& what) {
    return Error(gds::arith_except, QStringLiteral("No se puede convertir el valor: %1").arg(what));
}

// Any parameter value as the text the server would cast it to.
QByteArray valueAsText(const ParamValue& v) {
    struct V {
        QByteArray operator()(std::monostate) const { return {}; }
        QByteArray operator()(bool b) const { return b ? "1" : "0"; }
        QByteArray operator()(qint64 i) const { return QByteArray::number(i); }
        // Seventeen significant digits are enough to read the same double back.
        QByteArray operator()(double d) const { return QByteArray::number(d, 'g', 17); }
        QByteArray operator()(const Decimal& d) const { return d.toString().toLatin1(); }
        QByteArray operator()(const Currency& c) const { return c.toDecimal().toString().toLatin1(); }
        QByteArray operator()(const QString& s) const { return toCp1252(s); }
        QByteArray operator()(const QByteArray& b) const { return b; }
        QByteArray operator()(const QDate& d) const { return d.toString(Qt::ISODate).toLatin1(); }
        QByteArray operator()(const QTime& t) const { return t.toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1(); }
        QByteArray operator()(const QDateTime& t) const {
            return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
        }
        QByteArray operator()(const Timestamp& t) const {
            // The fraction is written from the ticks because QTime stops at milliseconds: 15007
            // ticks give "00:00:01" and ".5007".
            return (t.date.toString(Qt::ISODate) + QLatin1Char(' ') +
                    QTime::fromMSecsSinceStartOfDay(int(t.ticks / 10)).toString(QStringLiteral("HH:mm:ss")) +
                    QStringLiteral(".%1").arg(t.ticks % 10000, 4, 10, QLatin1Char('0')))
                .toLatin1();
        }
    };
    return std::visit(V{}, v);
}

// Any numeric parameter as a scaled integer (scale = decimals).
qint64 valueAsScaled(const ParamValue& v, int decimals) {
    // Except for double, the value becomes a Decimal first and rescaled() rounds it half away from
    // zero: the text "12.345" with two decimals ends as 1235.
    Decimal d;
    if (auto b = std::get_if<bool>(&v))
        d = Decimal{*b ? 1 : 0, 0};
    else if (auto i = std::get_if<qint64>(&v))
        d = Decimal{*i, 0};
    else if (auto x = std::get_if<Decimal>(&v))
        d = *x;
    else if (auto c = std::get_if<Currency>(&v))
        d = c->toDecimal();
    else if (auto f = std::get_if<double>(&v)) {
        // A double is rounded as it is held in binary: 1.005 lies slightly below its decimal form,
        // so two decimals give 100, where the Decimal 1.005 gives 101.
        const double scaled = std::round(*f * double(kPow10[decimals]));
        // 9.2e18 is just under 2^63, so the cast below stays in range; NaN and infinities fail the
        // first test.
        if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18)
            throw convError(QString::number(*f));
        return qint64(scaled);
    } else if (std::holds_alternative<QString>(v) || std::holds_alternative<QByteArray>(v)) {
        const QString s = std::holds_alternative<QString>(v) ? std::get<QString>(v)
                                                             : fromCp1252(std::get<QByteArray>(v));
        // Trimmed because fromString() rejects blanks.
        auto parsed = Decimal::fromString(s.trimmed());
        if (!parsed)
            throw convError(s);
        d = *parsed;
    } else
        throw convError(QStringLiteral("fecha u hora como número"));
    try {
        // Overflow and a scale outside 0..18 arrive as standard exceptions, which code that
        // catches Error would miss, so both are turned into one.
        return d.rescaled(decimals).value;
    } catch (const std::exception&) {
        throw Error(gds::arith_except, QStringLiteral("arithmetic exception, numeric overflow, or string truncation"));
    }
}

double valueAsDouble(const ParamValue& v) {
    if (auto f = std::get_if<double>(&v))
        return *f;
    if (auto i = std::get_if<qint64>(&v))
        return double(*i);
    if (auto x = std::get_if<Decimal>(&v))
        return x->toDouble();
    if (auto c = std::get_if<Currency>(&v))
        return c->toDecimal().toDouble();
    if (auto b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    // What is left is parsed as text. A date such as "2024-05-01" is no number and throws, and so
    // does empty text.
    bool ok = false;
    const double d = QString::fromLatin1(valueAsText(v)).trimmed().toDouble(&ok);
    if (!ok)
        throw convError(QString::fromLatin1(valueAsText(v)));
    return d;
}

QDate valueAsDate(const ParamValue& v) {
    if (auto d = std::get_if<QDate>(&v))
        return *d;
    if (auto dt = std::get_if<QDateTime>(&v))
        return dt->date();
    if (auto t = std::get_if<Timestamp>(&v))
        return t->date;
    const QString s = QString::fromLatin1(valueAsText(v)).trimmed();
    // The first ten characters are enough, so "2024-05-01 10:30:00" gives its date.
    QDate d = QDate::fromString(s.left(10), Qt::ISODate);
    if (!d.isValid())
        throw convError(s);
    return d;
}

Timestamp valueAsTimestamp(const ParamValue& v) {
    // Returned as it is, which keeps the fourth decimal of the second; a QDateTime brings
    // milliseconds at best.
    if (auto t = std::get_if<Timestamp>(&v))
        return *t;
    if (auto dt = std::get_if<QDateTime>(&v))
        return Timestamp::fromDateTime(*dt);
    if (auto d = std::get_if<QDate>(&v))
        return Timestamp{*d, 0};
    const QString s = QString::fromLatin1(valueAsText(v)).trimmed();
    // The forms are tried in turn and the first valid one wins. A date alone comes last and means
    // midnight.
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!dt.isValid())
        dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(s, Qt::ISODate);
        if (d.isValid())
            return Timestamp{d, 0};
        throw convError(s);
    }
    return Timestamp::fromDateTime(dt);
}

QTime valueAsTime(const ParamValue& v) {
    if (auto t = std::get_if<QTime>(&v))
        return *t;
    if (auto dt = std::get_if<QDateTime>(&v))
        return dt->time();
    if (auto ts = std::get_if<Timestamp>(&v))
        return QTime::fromMSecsSinceStartOfDay(int(ts->ticks / 10));
    const QString s = QString::fromLatin1(valueAsText(v)).trimmed();
    // Takes a time alone; text with a date in front does not parse and throws.
    QTime t = QTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid())
        throw convError(s);
    return t;
}

// The buffers are plain bytes, so values are copied in and out instead of read through a cast
// pointer, which would break alignment and aliasing rules. T has to be trivially copyable.
template <typename T> T load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void store(unsigned char* p, T v) { std::memcpy(p, &v, sizeof v); }

bool isTextType(unsigned t) { return t == SQL_TEXT || t == SQL_VARYING; }

} // namespace

// ---- Timestamp ----

QDateTime Timestamp::toDateTime() const {
    // Milliseconds are the limit here: 15007 ticks become 1.500 s, so a round trip through
    // QDateTime can lose the last digit.
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ticks / 10)));
}

Timestamp Timestamp::fromDateTime(const QDateTime& dt) {
    return Timestamp{dt.date(), quint32(dt.time().msecsSinceStartOfDay()) * 10};
}

// ---- Statement ----

Statement::Statement(Database& db, Transaction* tr) : m_db(db), m_tr(tr) { m_db.m_statements.push_back(this); }

// The cursor goes before the statement handle. Removing the entry from m_statements keeps the
// Database from holding a pointer to a dead object, so the Database has to outlive its statements.
Statement::~Statement() {
    close();
    dropHandles();
    auto& v = m_db.m_statements;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void Statement::setTransaction(Transaction* tr) {
    if (tr == m_tr)
        return;
    // An open cursor belongs to the transaction it was opened in, so it is closed before the
    // switch. The prepared handle stays.
    close();
    m_tr = tr;
}

void Statement::releaseMetadata() {
    if (m_inMeta) {
        m_inMeta->release();
        m_inMeta = nullptr;
    }
    if (m_outMeta) {
        m_outMeta->release();
        m_outMeta = nullptr;
    }
}

// Leaves the SQL text, the names and the values alone, so a later exec() can prepare again from
// them. The pointers are cleared, so calling it twice does no harm.
void Statement::dropHandles() {
    if (m_rs) {
        m_rs->release();
        m_rs = nullptr;
    }
    if (m_stmt) {
        m_stmt->release();
        m_stmt = nullptr;
    }
    releaseMetadata();
    m_singleRow = false;
    m_haveRow = false;
}

// Does not return, so a caller has to release its local interfaces before calling it.
void Statement::fail(const Error& e) {
    m_db.noteError(e);
    throw e;
}

void Statement::setSql(const QString& sql, bool rawSql) {
    close();
    // With m_stmt cleared, ensurePrepared() cannot run the previous text by mistake.
    dropHandles();
    m_sql = sql;
    m_raw = rawSql;
    if (rawSql) {
        // Raw text is sent unchanged, so a ":name" inside a procedure body is not taken for a
        // parameter. ScriptRunner depends on this.
        m_sendSql = sql;
        m_names.clear();
    } else {
        ParsedSql p = parseNamedParams(sql);
        m_sendSql = p.sql;
        m_names = p.names;
    }
    // One null per name lets setParam() work before the statement is prepared. For raw text the
    // list stays empty until prepare() knows the count.
    m_values.assign(size_t(m_names.size()), ParamValue{});
    m_in.clear();
    m_out.clear();
    m_outIndex.clear();
}

// The transaction it returns has been found active or was just started. Starting it depends on
// m_autoStart; otherwise the call throws with code 0.
Transaction& Statement::requireTransaction() {
    if (!m_tr)
        throw Error(0, QStringLiteral("La sentencia no tiene transacción"));
    if (!m_tr->active()) {
        if (!m_autoStart)
            throw Error(0, QStringLiteral("La transacción no está activa"));
        m_tr->start();
    }
    return *m_tr;
}

void Statement::prepare() {
    close();
    dropHandles();
    IAttachment* att = m_db.attachment();
    // The server prepares inside a transaction, so preparing alone may start one.
    Transaction& tr = requireTransaction();
    detail::Status st;
    // The length passed on is that of the encoded bytes, not of the QString.
    const QByteArray text = toCp1252(m_sendSql);
    IStatement* stmt = att->prepare(&st, tr.handle(), unsigned(text.size()), text.constData(), 3,
                                    IStatement::PREPARE_PREFETCH_METADATA);
    if (st.failed())
        fail(st.toError());
    m_stmt = stmt;
    // If the Database later reports another generation, ensurePrepared() prepares again instead of
    // using this handle.
    m_generation = m_db.generation();
    m_type = stmt->getType(&st);
    m_inMeta = stmt->getInputMetadata(&st);
    m_outMeta = stmt->getOutputMetadata(&st);
    if (st.failed()) {
        // The handles are dropped before fail() throws; a leftover m_stmt would look ready to
        // ensurePrepared().
        Error e = st.toError();
        dropHandles();
        fail(e);
    }
    // Offsets are positions inside the message, so the columns and the buffer size have to come
    // from the same metadata. The buffer starts zeroed.
    auto readCols = [&](IMessageMetadata* meta, std::vector<Column>& cols, std::vector<unsigned char>& buf) {
        const unsigned n = meta->getCount(&st);
        cols.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            Column& c = cols[i];
            c.type = meta->getType(&st, i);
            c.subType = meta->getSubType(&st, i);
            c.scale = meta->getScale(&st, i);
            c.length = meta->getLength(&st, i);
            c.offset = meta->getOffset(&st, i);
            c.nullOffset = meta->getNullOffset(&st, i);
            c.charset = meta->getCharSet(&st, i);
            c.name = QString::fromLatin1(meta->getAlias(&st, i)).trimmed();
        }
        buf.assign(meta->getMessageLength(&st), 0);
    };
    readCols(m_inMeta, m_in, m_inBuf);
    readCols(m_outMeta, m_out, m_outBuf);
    st.check();
    m_outIndex.clear();
    // Goes backwards so that the first of several equal names wins: with columns ID, NAME, ID the
    // name "ID" ends at index 0.
    for (int i = int(m_out.size()) - 1; i >= 0; --i)
        m_outIndex.insert(m_out[size_t(i)].name.toUpper(), i);
    // Afterwards m_names, m_values and m_in are equally long, which exec() and fits() need when
    // they use one index for all of them.
    if (m_raw || m_names.size() != qsizetype(m_in.size())) {
        // "?" placeholders the parser did not see (raw text): positional only
        m_names.resize(qsizetype(m_in.size()));
        m_values.resize(m_in.size());
    }
}

void Statement::ensurePrepared() {
    if (!m_stmt || m_generation != m_db.generation())
        prepare();
}

bool Statement::hasParam(const QString& name) const {
    return m_names.contains(name.toUpper());
}

void Statement::setParam(const QString& name, const ParamValue& v) {
    const QString key = name.toUpper();
    bool found = false;
    // Does not stop at the first match, because a name used twice in the SQL has two slots to
    // fill.
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == key) {
            m_values[size_t(i)] = v;
            found = true;
        }
    }
    if (!found)
        throw Error(0, QStringLiteral("Parámetro desconocido: %1").arg(name));
}

bool Statement::fits(const QString& name, const QString& text) {
    // The column lengths are known once the statement is prepared, so this call can reach the
    // server and start a transaction.
    ensurePrepared();
    const QString key = name.toUpper();
    // Measured in encoded bytes, the same measure writeParam() applies before it throws. A name
    // that does not occur gives true.
    const qsizetype bytes = toCp1252(text).size();
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        if (m_names[i] != key)
            continue;
        const Column& c = m_in[size_t(i)];
        if ((c.type == SQL_TEXT || c.type == SQL_VARYING) && bytes > qsizetype(c.length))
            return false;
    }
    return true;
}

void Statement::setParam(int index, const ParamValue& v) {
    // Indexes start at 0. For raw text m_values is empty until prepare(), so setting a value
    // earlier ends here.
    if (index < 0 || size_t(index) >= m_values.size())
        throw Error(0, QStringLiteral("Parámetro fuera de rango: %1").arg(index));
    m_values[size_t(index)] = v;
}

// A cleared parameter is sent as NULL, not left out.
void Statement::clearParams() { std::fill(m_values.begin(), m_values.end(), ParamValue{}); }

// Puts the bytes into a new blob and writes its id at dst, since the message carries the id and
// not the content. The blob is created in m_tr, which has to be active by now.
void Statement::writeBlob(const QByteArray& bytes, unsigned char* dst) {
    detail::Status st;
    ISC_QUAD id{};
    IBlob* blob = m_db.attachment()->createBlob(&st, m_tr->handle(), &id, 0, nullptr);
    if (st.failed())
        fail(st.toError());
    qsizetype pos = 0;
    while (pos < bytes.size() && !st.failed()) {
        // Segment lengths are limited to 16 bits, so the data goes in pieces: 70000 bytes become
        // 32768, 32768 and 4464. Empty data writes no segment and gives an empty blob.
        const unsigned chunk = unsigned(std::min<qsizetype>(bytes.size() - pos, 32768));
        blob->putSegment(&st, chunk, bytes.constData() + pos);
        pos += chunk;
    }
    // A successful close() consumes the interface; release() is needed in the failure branch
    // below.
    if (!st.failed())
        blob->close(&st);
    if (st.failed()) {
        Error e = st.toError();
        blob->release();
        fail(e);
    }
    // Stored last, so a blob that failed never gets its id into the message.
    store(dst, id);
}

void Statement::writeParam(int i, unsigned char* buf) {
    const Column& c = m_in[size_t(i)];
    const ParamValue& v = m_values[size_t(i)];
    const bool null = std::holds_alternative<std::monostate>(v);
    // Written for values as well, because m_inBuf is reused and could still hold the -1 of an
    // earlier execution.
    store<short>(buf + c.nullOffset, null ? -1 : 0);
    if (null)
        return;
    unsigned char* p = buf + c.offset;
    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING: {
        const QByteArray bytes = valueAsText(v);
        // Text that is too long throws here instead of being cut, and the copies below rely on it
        // to stay inside the column's space.
        if (unsigned(bytes.size()) > c.length)
            throw Error(gds::string_truncation,
                        QStringLiteral("arithmetic exception, numeric overflow, or string truncation\n"
                                       "string right truncation\n"
                                       "expected length %1, actual %2")
                            .arg(c.length)
                            .arg(bytes.size()));
        if (c.type == SQL_TEXT) {
            std::memcpy(p, bytes.constData(), size_t(bytes.size()));
            // CHAR has a fixed width: "ab" in five bytes gets three blanks.
            std::memset(p + bytes.size(), ' ', c.length - unsigned(bytes.size()));
        } else {
            // VARCHAR starts with a two-byte length, and the text follows it without padding.
            store<quint16>(p, quint16(bytes.size()));
            std::memcpy(p + 2, bytes.constData(), size_t(bytes.size()));
        }
        break;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        // The engine's scale is negative: with two decimals c.scale is -2, so 12.5 is stored as
        // 1250. The narrower types are range-checked before the cast, which would otherwise change
        // the value silently.
        const qint64 x = valueAsScaled(v, -c.scale);
        if (c.type == SQL_SHORT) {
            if (x < -32768 || x > 32767)
                throw Error(gds::arith_except, QStringLiteral("arithmetic exception, numeric overflow"));
            store<qint16>(p, qint16(x));
        } else if (c.type == SQL_LONG) {
            if (x < INT32_MIN || x > INT32_MAX)
                throw Error(gds::arith_except, QStringLiteral("arithmetic exception, numeric overflow"));
            store<qint32>(p, qint32(x));
        } else
            store<qint64>(p, x);
        break;
    }
    case SQL_FLOAT:
        store<float>(p, float(valueAsDouble(v)));
        break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        store<double>(p, valueAsDouble(v));
        break;
    case SQL_TYPE_DATE:
        store<ISC_DATE>(p, encodeDate(valueAsDate(v)));
        break;
    case SQL_TYPE_TIME:
        store<ISC_TIME>(p, encodeTime(valueAsTime(v)));
        break;
    case SQL_TIMESTAMP: {
        const Timestamp t = valueAsTimestamp(v);
        ISC_TIMESTAMP ts{encodeDate(t.date), t.ticks};
        store(p, ts);
        break;
    }
    case SQL_BOOLEAN: {
        // Other types count as true when they round to a nonzero integer: 0.4 is false and 0.5 is
        // true.
        bool b = false;
        if (auto x = std::get_if<bool>(&v))
            b = *x;
        else
            b = valueAsScaled(v, 0) != 0;
        store<unsigned char>(p, b ? 1 : 0);
        break;
    }
    case SQL_BLOB:
        // Strings end up in the blob as encoded bytes, while a QByteArray goes in unchanged.
        writeBlob(valueAsText(v), p);
        break;
    case SQL_NULL:
        break; // only the null flag matters ("? IS NULL")
    default:
        throw Error(0, QStringLiteral("Tipo de parámetro no soportado: %1").arg(c.type));
    }
}

void Statement::exec() {
    close();
    ensurePrepared();
    // Has to precede the loop, because a blob parameter is created inside the transaction while it
    // is being written.
    Transaction& tr = requireTransaction();
    for (int i = 0; i < int(m_in.size()); ++i)
        writeParam(i, m_inBuf.data());
    detail::Status st;
    if (isSelect()) {
        // Opening reads no row yet; the first next() does.
        IResultSet* rs = m_stmt->openCursor(&st, tr.handle(), m_inMeta, m_inBuf.data(), m_outMeta, 0);
        if (st.failed())
            fail(st.toError());
        m_rs = rs;
        return;
    }
    // A statement with output that is no select, such as a procedure call, delivers its one row
    // with execute() itself. m_singleRow lets next() hand it out later.
    const bool hasOut = !m_out.empty();
    m_stmt->execute(&st, tr.handle(), m_inMeta, m_inBuf.data(), hasOut ? m_outMeta : nullptr,
                    hasOut ? m_outBuf.data() : nullptr);
    if (st.failed())
        fail(st.toError());
    m_singleRow = hasOut;
    // The row is already in m_outBuf, so it can still be read after the commit. Selects have
    // returned above and are not committed here.
    if (m_autoCommit)
        tr.commit();
}

bool Statement::next() {
    if (m_rs) {
        detail::Status st;
        // Overwrites m_outBuf, so Field objects taken earlier now show the new row.
        const int r = m_rs->fetchNext(&st, m_outBuf.data());
        if (st.failed()) {
            m_haveRow = false;
            fail(st.toError());
        }
        if (r == IStatus::RESULT_OK) {
            m_haveRow = true;
            return true;
        }
        // Closes the cursor at the end of the data, so a further call falls through to the last
        // lines and returns false again.
        close();
        return false;
    }
    if (m_singleRow) {
        // Cleared first, so the row is handed out once.
        m_singleRow = false;
        m_haveRow = true;
        return true;
    }
    m_haveRow = false;
    return false;
}

// Ends the result but keeps the prepared statement for the next exec(). A successful close() of
// the cursor consumes the interface, so release() is left for a failure.
void Statement::close() {
    if (m_rs) {
        detail::Status st;
        m_rs->close(&st);
        if (st.failed())
            m_rs->release();
        m_rs = nullptr;
    }
    m_singleRow = false;
    m_haveRow = false;
}

bool Statement::isSelect() const { return m_type == isc_info_sql_stmt_select || m_type == isc_info_sql_stmt_select_for_upd; }

bool Statement::isDdl() const { return m_type == isc_info_sql_stmt_ddl; }

qint64 Statement::rowsAffected() {
    // Before anything is prepared there is nothing to ask, which counts as 0 rows.
    if (!m_stmt)
        return 0;
    detail::Status st;
    const ISC_UINT64 n = m_stmt->getAffectedRecords(&st);
    if (st.failed())
        fail(st.toError());
    return qint64(n);
}

// at() throws std::out_of_range for a bad index, unlike field(), which throws Error.
QString Statement::columnName(int i) const { return m_out.at(size_t(i)).name; }

Statement::Kind Statement::columnKind(int i) const {
    // Needs a prepared statement but no row. The scale separates whole numbers from decimals, and
    // sub-type 1 separates text blobs from binary ones.
    const Column& c = m_out.at(size_t(i));
    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING: return Kind::Text;
    case SQL_SHORT:
    case SQL_LONG: return c.scale == 0 ? Kind::Integer : Kind::Scaled;
    case SQL_INT64: return c.scale == 0 ? Kind::Int64 : Kind::Scaled;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return Kind::Double;
    case SQL_TYPE_DATE: return Kind::Date;
    case SQL_TYPE_TIME: return Kind::Time;
    case SQL_TIMESTAMP: return Kind::Timestamp;
    case SQL_BOOLEAN: return Kind::Boolean;
    case SQL_BLOB: return c.subType == 1 ? Kind::TextBlob : Kind::Blob;
    default: return Kind::Null;
    }
}

// Gives -1 for an unknown name; field() turns that into an Error.
int Statement::fieldIndex(const QString& name) const { return m_outIndex.value(name.toUpper(), -1); }

Field Statement::field(int i) const {
    if (i < 0 || size_t(i) >= m_out.size())
        throw Error(0, QStringLiteral("Columna fuera de rango: %1").arg(i));
    // A Field holds the statement and an index, not a value, so it must not outlive the statement
    // and reads whatever row is current.
    return Field(this, i);
}

Field Statement::field(const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0)
        throw Error(0, QStringLiteral("Campo no encontrado: %1").arg(name));
    return Field(this, i);
}

QByteArray Statement::readBlob(const Column&, const unsigned char* data) const {
    // The row holds just the blob's id; the content is fetched here through m_tr, so each read
    // goes back to the server.
    ISC_QUAD id = load<ISC_QUAD>(data);
    detail::Status st;
    // The read path is const but fail() is not.
    Statement* self = const_cast<Statement*>(this);
    IBlob* blob = m_db.attachment()->openBlob(&st, m_tr->handle(), &id, 0, nullptr);
    if (st.failed())
        self->fail(st.toError());
    QByteArray out;
    char chunk[32768];
    for (;;) {
        unsigned got = 0;
        const int r = blob->getSegment(&st, sizeof chunk, chunk, &got);
        // RESULT_SEGMENT means the chunk was full before the segment ended; its bytes count like
        // any others. Whatever else ends the loop is either the end of the blob or an error, and
        // the status below tells which.
        if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
            out.append(chunk, got);
        else
            break;
    }
    if (st.failed()) {
        Error e = st.toError();
        blob->release();
        self->fail(e);
    }
    // The data is complete by now, so a failing close() is not reported and just leaves the
    // interface to release.
    blob->close(&st);
    if (st.failed())
        blob->release();
    return out;
}

// ---- Field ----

#define FB_CELL                                                                                                     \
    if (!m_s->m_haveRow)                                                                                            \
        throw Error(0, QStringLiteral("No hay registro actual"));                                                   \
    const Statement::Column& c = m_s->m_out[size_t(m_i)];                                                           \
    const unsigned char* p = m_s->m_outBuf.data() + c.offset;                                                       \
    const bool null = load<short>(m_s->m_outBuf.data() + c.nullOffset) != 0;

bool Field::isNull() const {
    // FB_CELL defines c, p and null for the functions below, and throws unless next() has
    // delivered a row.
    FB_CELL
    (void)p;
    return null;
}

// Works without a current row, since the name comes from the column description.
QString Field::name() const { return m_s->m_out[size_t(m_i)].name; }

namespace {
// The bytes of a CHAR or VARCHAR cell, trailing blanks cut when the statement trims.
std::pair<const char*, qsizetype> textoCelda(const Statement::Column& c, const unsigned char* p, bool trim) {
    // CHAR takes the full column length, padding included, while VARCHAR brings its own length in
    // front. Leading blanks stay. The pointer leads into m_outBuf, so the next fetch changes what
    // it shows.
    qsizetype n = c.length;
    if (c.type == SQL_VARYING) {
        n = load<quint16>(p);
        p += 2;
    }
    if (trim)
        while (n > 0 && p[n - 1] == ' ')
            --n;
    return {reinterpret_cast<const char*>(p), n};
}
} // namespace

QByteArray Field::asBytes() const {
    FB_CELL
    if (null)
        return {};
    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING: {
        const auto [data, n] = textoCelda(c, p, m_s->m_trimChar);
        return QByteArray(data, n);
    }
    case SQL_BLOB:
        return m_s->readBlob(c, p);
    default:
        // The remaining types go through their text form, so a number comes back as digits and not
        // as its binary bytes.
        return toCp1252(asString());
    }
}

QString Field::asString() const {
    // Null gives a default string, which compares equal to empty text; isNull() tells them apart.
    FB_CELL
    if (null)
        return {};
    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING: {
        const auto [data, n] = textoCelda(c, p, m_s->m_trimChar);
        return fromCp1252(data, n);
    }
    case SQL_BLOB:
        return fromCp1252(m_s->readBlob(c, p));
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // Keeps the decimals of the column: 1250 with two decimals reads "12.50".
        return asDecimal().toString();
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        // Fifteen digits hide the binary remainder, so 0.1 reads "0.1"; valueAsText() uses
        // seventeen because there the exact value counts.
        return QString::number(asDouble(), 'g', 15);
    case SQL_TYPE_DATE:
        return asDate().toString(Qt::ISODate);
    case SQL_TYPE_TIME:
        return asTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case SQL_TIMESTAMP:
        // Stops at milliseconds; asTimestamp() keeps the fourth decimal.
        return asDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case SQL_BOOLEAN:
        return *p ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

Decimal Field::asDecimal() const {
    FB_CELL
    if (null)
        return {};
    switch (c.type) {
    case SQL_SHORT:
        // The sign of the scale is turned, since Decimal counts decimals upward: -2 in the column
        // becomes 2.
        return Decimal{load<qint16>(p), -c.scale};
    case SQL_LONG:
        return Decimal{load<qint32>(p), -c.scale};
    case SQL_INT64:
        return Decimal{load<qint64>(p), -c.scale};
    case SQL_BOOLEAN:
        return Decimal{*p ? 1 : 0, 0};
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        // binary floating columns: to the nearest value of 8 decimals
        auto d = Decimal::fromString(QString::number(asDouble(), 'f', 8));
        // Fails for NaN, infinities and magnitudes above about 9.2e10, whose eight decimals no
        // longer fit into 64 bits.
        if (!d)
            throw convError(QString::number(asDouble()));
        return *d;
    }
    default: {
        const QString s = asString().trimmed();
        // Blank text counts as zero, but other text that is no number throws.
        if (s.isEmpty())
            return {};
        auto d = Decimal::fromString(s);
        if (!d)
            throw convError(s);
        return *d;
    }
    }
}

qint64 Field::asInt64() const {
    FB_CELL
    if (null)
        return 0;
    switch (c.type) {
    case SQL_SHORT:
        if (c.scale == 0)
            return load<qint16>(p);
        break;
    case SQL_LONG:
        if (c.scale == 0)
            return load<qint32>(p);
        break;
    case SQL_INT64:
        if (c.scale == 0)
            return load<qint64>(p);
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        // llround() rounds halves away from zero, the same rule rescaled() applies to scaled
        // columns.
        return qint64(std::llround(asDouble()));
    default:
        break;
    }
    // Reached by scaled numbers, text and the rest: 2.50 becomes 3 and -2.50 becomes -3.
    return asDecimal().rescaled(0).value;
}

double Field::asDouble() const {
    FB_CELL
    if (null)
        return 0;
    switch (c.type) {
    case SQL_FLOAT:
        return load<float>(p);
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return load<double>(p);
    default:
        // Scaled integers and text pass through Decimal, so text that is no number throws here
        // too.
        return asDecimal().toDouble();
    }
}

Currency Field::asCurrency() const {
    FB_CELL
    (void)p;
    // Null gives a default Currency, so a caller who must tell it from a stored amount has to ask
    // isNull().
    if (null)
        return {};
    return Currency::fromDecimal(asDecimal());
}

bool Field::asBool() const {
    FB_CELL
    if (null)
        return false;
    if (c.type == SQL_BOOLEAN)
        return *p != 0;
    // Text is true for "S", "1" or "TRUE" in either case, and false for everything else, without
    // an error.
    if (isTextType(c.type)) {
        const QString s = asString().trimmed().toUpper();
        return s == QLatin1String("S") || s == QLatin1String("1") || s == QLatin1String("TRUE");
    }
    // Goes by the rounded integer, so a column value of 0.4 is false.
    return asInt64() != 0;
}

QDate Field::asDate() const {
    FB_CELL
    if (null)
        return {};
    switch (c.type) {
    case SQL_TYPE_DATE:
        return decodeDate(load<ISC_DATE>(p));
    case SQL_TIMESTAMP:
        return decodeDate(load<ISC_TIMESTAMP>(p).timestamp_date);
    default:
        // Other types are parsed from their text, and what does not start with a date throws a
        // conversion error.
        return valueAsDate(ParamValue(asString()));
    }
}

QTime Field::asTime() const {
    FB_CELL
    if (null)
        return {};
    switch (c.type) {
    case SQL_TYPE_TIME:
        return decodeTime(load<ISC_TIME>(p));
    case SQL_TIMESTAMP:
        // The date part is dropped.
        return decodeTime(load<ISC_TIMESTAMP>(p).timestamp_time);
    default:
        return valueAsTime(ParamValue(asString()));
    }
}

Timestamp Field::asTimestamp() const {
    FB_CELL
    if (null)
        return {};
    switch (c.type) {
    case SQL_TIMESTAMP: {
        const ISC_TIMESTAMP ts = load<ISC_TIMESTAMP>(p);
        // The ticks are taken over unchanged, so this is the reader that keeps all four decimals
        // of the second.
        return Timestamp{decodeDate(ts.timestamp_date), ts.timestamp_time};
    }
    case SQL_TYPE_DATE:
        return Timestamp{decodeDate(load<ISC_DATE>(p)), 0};
    case SQL_TYPE_TIME:
        // A TIME column has no date, so the date stays invalid and asDateTime() gives an empty
        // result for it.
        return Timestamp{QDate(), load<ISC_TIME>(p)};
    default:
        return valueAsTimestamp(ParamValue(asString()));
    }
}

QDateTime Field::asDateTime() const {
    // The check for a current row happens inside asTimestamp(), so it applies here as well.
    const Timestamp t = asTimestamp();
    if (!t.date.isValid())
        return {};
    return t.toDateTime();
}

QVariant Field::asVariant() const {
    FB_CELL
    (void)p;
    if (null)
        return {};
    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING:
        return asString();
    case SQL_BLOB:
        // Text blobs become strings and the other blobs stay bytes, so binary content is not run
        // through the character conversion.
        return c.subType == 1 ? QVariant(asString()) : QVariant(asBytes());
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (c.scale == 0)
            return asInt64();
        // Scaled numbers leave as double, which may not hold 18 digits exactly; asDecimal() does.
        return asDecimal().toDouble();
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return asDouble();
    case SQL_TYPE_DATE:
        return asDate();
    case SQL_TYPE_TIME:
        return asTime();
    case SQL_TIMESTAMP:
        return asDateTime();
    case SQL_BOOLEAN:
        return asBool();
    default:
        return {};
    }
}

#undef FB_CELL

} // namespace fb
