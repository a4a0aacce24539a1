/*
 * Stores rows of typed fields column by column and keeps a sorted, filtered view of them,
 * announcing changes to it through signals. A value is converted or refused by toCell(), written
 * by one of the store functions, and then the view is repaired. The view has two layers: m_perm
 * lists the row numbers in order, and m_visible those of them that pass the filter. Outside a
 * batch a single change patches both layers; between beginUpdate() and endUpdate() the view work
 * is put off and settled once. Row versions, the log of removed ids and the reset version record
 * what has changed since an earlier version.
 */
#include "table.h"

#include "sql.h"

#include "fb/statement.h"

#include <QMetaType>
#include <algorithm>
#include <cmath>
#include <limits>

namespace mt {

namespace {

QString upperName(QStringView name) {
    return name.toString().toUpper();
}

// True for the types whose cells live in Column::ints; Double, Text and Bytes use reals, texts and
// blobs. Code that adds, erases or clears a cell picks the vector through this test, so a new type
// must be placed on the right side of it or its column ends up without a slot for the row.
bool isIntStored(Type t) {
    switch (t) {
    case Type::Integer:
    case Type::Int64:
    case Type::Money:
    case Type::Decimal:
    case Type::Date:
    case Type::DateTime:
    case Type::Bool:
        return true;
    default:
        return false;
    }
}

template <class T> int cmp(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// "12.5000" -> "12.5", "3.000" -> "3"
QString trimZeros(QString s) {
    // Without this test a whole number would lose real digits: "100" has no point and must not
    // become "1".
    if (!s.contains(QLatin1Char('.'))) return s;
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
}

// Bool is left out on purpose of the callers: toCell() tests for it separately where a Bool is
// welcome, and Money and Decimal fields refuse it because it does not count as integral here.
bool isIntegral(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant& v) {
    const int id = v.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

bool isCurrency(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<Currency>();
}
bool isDecimal(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<fb::Decimal>();
}

bool isTimestamp(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<fb::Timestamp>();
}

// DateTime cells hold the wall-clock time in 1/10000 s, counted as if it were UTC: a database
// timestamp has no zone, so its precision survives, and a local time that a clock change skips or
// repeats keeps its value.
qint64 toTicks(const QDateTime& d) {
    // Takes the date and time as they read in the value's own zone and relabels them as UTC, with
    // no conversion: 10:00 stays 10:00 whatever the zone. 1970-01-01 00:00:01.500 gives 1500 ms
    // and so 15000 ticks.
    return QDateTime(d.date(), d.time(), Qt::UTC).toMSecsSinceEpoch() * 10;
}

qint64 toTicks(const fb::Timestamp& t) {
    // QTime holds whole milliseconds, so the last digit of the ticks is split off and added back
    // afterwards. On 1970-01-01, 12345 ticks become 1234 ms, then 12340 + 5 = 12345.
    const QDateTime d(t.date, QTime::fromMSecsSinceStartOfDay(int(t.ticks / 10)), Qt::UTC);
    return d.toMSecsSinceEpoch() * 10 + qint64(t.ticks % 10);
}

QDateTime wallClockOfTicks(qint64 ticks) {
    // Rounds down for times before 1970 too, where plain division would round towards zero. For -1
    // tick this gives -1 ms and for -11 ticks -2 ms, so the remainder that timestampOfTicks() adds
    // stays between 0 and 9.
    const qint64 ms = ticks >= 0 ? ticks / 10 : -((-ticks + 9) / 10);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QDateTime dateTimeOfTicks(qint64 ticks) {
    // The same date and time are relabelled as local time, the reverse of toTicks(). Text and
    // plain dates are taken from wallClockOfTicks() instead, which does not involve the local
    // zone's clock changes.
    const QDateTime u = wallClockOfTicks(ticks);
    return QDateTime(u.date(), u.time());
}

fb::Timestamp timestampOfTicks(qint64 ticks) {
    const QDateTime u = wallClockOfTicks(ticks);
    fb::Timestamp t;
    t.date = u.date();
    // The milliseconds of the day are scaled to ticks and the digit below the millisecond is
    // added. For -1 tick the wall clock is 23:59:59.999, so this is 863999990 + 9 = 863999999, the
    // last tick of 1969-12-31.
    t.ticks = quint32(u.time().msecsSinceStartOfDay()) * 10u + quint32(ticks - u.toMSecsSinceEpoch() * 10);
    return t;
}

QDate parseDate(const QString& s) {
    const QString t = s.trimmed();
    // ISO comes first, then day before month: "3/4/2024" is 3 April. If no format fits, the result
    // is an invalid date and the caller decides whether that means NULL or an error.
    QDate d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid()) d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid()) d = QDate::fromString(t, QStringLiteral("d/M/yyyy"));
    return d;
}

QDateTime parseDateTime(const QString& s) {
    const QString t = s.trimmed();
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid()) d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!d.isValid()) d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!d.isValid()) d = QDateTime::fromString(t, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    if (!d.isValid()) d = QDateTime::fromString(t, QStringLiteral("dd/MM/yyyy HH:mm"));
    // Text holding just a date still counts as a date and time, at the start of that day. This
    // comes last so that a time in the text is not lost to the date formats.
    if (!d.isValid()) {
        const QDate day = parseDate(t);
        if (day.isValid()) d = day.startOfDay();
    }
    return d;
}

std::optional<bool> parseBool(const QString& s) {
    const QString t = s.trimmed().toUpper();
    if (t == QLatin1String("S") || t == QLatin1String("1") || t == QLatin1String("TRUE") ||
        t == QLatin1String("T"))
        return true;
    // Empty text means false, not "unknown", so writing "" to a Bool field stores false, whereas a
    // blank text written to a date field stores NULL. Words outside both lists give nullopt, which
    // the callers turn into an error.
    if (t == QLatin1String("N") || t == QLatin1String("0") || t == QLatin1String("FALSE") ||
        t == QLatin1String("F") || t.isEmpty())
        return false;
    return std::nullopt;
}

// Shared exit for a value that a field cannot take or a cell cannot be read as. Being noreturn, it
// lets the getters end their switch with a call to it and no return value.
[[noreturn]] void refuse(const Field& f, const QVariant& v) {
    throw Error(QStringLiteral("El campo %1 no acepta el valor \"%2\" (%3)")
                    .arg(f.name, v.toString(), QString::fromLatin1(v.typeName() ? v.typeName() : "?")));
}

qint64 roundHalfAway(double d) {
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The argument must fit in 64 bits.
    return qint64(std::llround(d));
}

} // namespace

// ---------------------------------------------------------------- RowRef

QVariant RowRef::value(int f) const {
    // Goes to the variant without a range check, as text() does, so that a filter run over many
    // rows stays cheap; f must be a valid field index. The other getters of RowRef go through the
    // checked ones of Table.
    return m_t->valueOf(m_row, f);
}
double RowRef::real(int f) const {
    return m_t->real(m_row, f);
}
Currency RowRef::money(int f) const {
    return m_t->money(m_row, f);
}
fb::Decimal RowRef::decimal(int f) const {
    return m_t->decimal(m_row, f);
}
QString RowRef::text(int f) const {
    return m_t->textOf(m_row, f);
}
QDate RowRef::date(int f) const {
    return m_t->date(m_row, f);
}
QDateTime RowRef::dateTime(int f) const {
    return m_t->dateTime(m_row, f);
}
bool RowRef::boolean(int f) const {
    return m_t->boolean(m_row, f);
}
QByteArray RowRef::bytes(int f) const {
    return m_t->bytes(m_row, f);
}

// ---------------------------------------------------------------- schema

Table::Table(QObject* parent) : QObject(parent) {}

Table::Table(std::vector<Field> fields, QObject* parent) : QObject(parent) {
    setFields(std::move(fields));
}

// Defined here, where sql.h is included, because destroying the unique_ptr m_sql needs the
// complete type Sql.
Table::~Table() = default;

Table::Column Table::makeColumn(const Field& f) const {
    Column c;
    c.type = f.type;
    const size_t n = size_t(m_rows);
    if (isIntStored(f.type))
        c.ints.assign(n, 0);
    else if (f.type == Type::Double)
        c.reals.assign(n, 0);
    else if (f.type == Type::Text)
        c.texts.assign(n, QString());
    else
        c.blobs.assign(n, QByteArray());
    // Cells start as NULL. When addField() extends a table that has rows, the column gets m_rows
    // of them, so its vectors match the length of the others from the start.
    c.nulls.assign(n, 1);
    return c;
}

void Table::setFields(std::vector<Field> fields) {
    // All fields are checked before anything is changed or signalled, so a bad list throws and
    // leaves the table as it was. Names must differ by more than case, since indexOf() ignores
    // case.
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        if (f.name.isEmpty()) throw Error(QStringLiteral("Campo sin nombre"));
        if (f.type == Type::Decimal && (f.scale < 0 || f.scale > fb::Decimal::maxScale))
            throw Error(QStringLiteral("Escala no válida en el campo %1").arg(f.name));
        for (size_t j = 0; j < i; ++j)
            if (fields[j].name.compare(f.name, Qt::CaseInsensitive) == 0)
                throw Error(QStringLiteral("Campo repetido: %1").arg(f.name));
    }
    if (m_updating)
        beginStructural();
    else
        Q_EMIT viewAboutToBeReset();
    m_fields.clear();
    m_cols.clear();
    m_names.clear();
    m_autoNext.clear();
    m_ids.clear();
    m_rowVersion.clear();
    // Must be zero before makeColumn() runs below, which sizes the new columns by m_rows. m_nextId
    // is not set back, so ids given out by append() before this point are not given out again
    // afterwards.
    m_rows = 0;
    m_order.clear();
    m_orderIndex = -1;
    m_indexes.clear();
    m_filter = nullptr;
    m_filtered = false;
    // The new schema version tells that the fields themselves differ, and logReset() that no row
    // from before can be matched with one from now. Order, indexes and filter were dropped above
    // because they refer to field numbers.
    ++m_schemaVersion;
    logReset();
    for (const Field& f : fields) {
        m_fields.push_back(f);
        m_cols.push_back(makeColumn(f));
        m_names.emplace_back(upperName(f.name), int(m_fields.size()) - 1);
        m_autoNext.push_back(1);
    }
    invalidateView();
    if (!m_updating) {
        ensureView();
        Q_EMIT viewReset();
    }
}

int Table::addField(const Field& f) {
    if (f.name.isEmpty()) throw Error(QStringLiteral("Campo sin nombre"));
    if (indexOf(f.name) >= 0) throw Error(QStringLiteral("Campo repetido: %1").arg(f.name));
    if (f.type == Type::Decimal && (f.scale < 0 || f.scale > fb::Decimal::maxScale))
        throw Error(QStringLiteral("Escala no válida en el campo %1").arg(f.name));
    // Existing rows read as NULL in the new field, even when it is autoIncrement. Neither the
    // order nor the set of rows changes, so the view is left alone; the version still moves, which
    // also makes saved index orders count as out of date.
    m_fields.push_back(f);
    m_cols.push_back(makeColumn(f));
    m_names.emplace_back(upperName(f.name), int(m_fields.size()) - 1);
    m_autoNext.push_back(1);
    ++m_schemaVersion;
    ++m_version;
    return int(m_fields.size()) - 1;
}

const Field& Table::field(int f) const {
    checkField(f);
    return m_fields[size_t(f)];
}

// Returns -1 for an unknown name, which addField() relies on to test for duplicates; fieldIndex()
// is the variant that throws.
int Table::indexOf(QStringView name) const {
    for (const auto& [n, i] : m_names)
        if (QStringView(n).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int Table::fieldIndex(QStringView name) const {
    const int i = indexOf(name);
    if (i < 0) throw Error(QStringLiteral("No existe el campo %1").arg(name));
    return i;
}

void Table::checkRow(int row) const {
    if (row < 0 || row >= m_rows)
        throw Error(QStringLiteral("Renglón fuera de rango: %1 de %2").arg(row).arg(m_rows));
}

void Table::checkField(int f) const {
    if (f < 0 || f >= int(m_fields.size())) throw Error(QStringLiteral("Campo fuera de rango: %1").arg(f));
}

// ---------------------------------------------------------------- rows

RowId Table::rowId(int row) const {
    checkRow(row);
    return m_ids[size_t(row)];
}

int Table::rowOfId(RowId id) const {
    // A linear search, so looking up many ids costs rows times ids. Row numbers shift when an
    // earlier row is removed, while an id stays with its row; -1 means that no row has it.
    const auto it = std::find(m_ids.begin(), m_ids.end(), id);
    return it == m_ids.end() ? -1 : int(it - m_ids.begin());
}

void Table::reserve(int rows) {
    const size_t n = size_t(std::max(rows, 0));
    for (Column& c : m_cols) {
        if (isIntStored(c.type))
            c.ints.reserve(n);
        else if (c.type == Type::Double)
            c.reals.reserve(n);
        else if (c.type == Type::Text)
            c.texts.reserve(n);
        else
            c.blobs.reserve(n);
        c.nulls.reserve(n);
    }
    m_ids.reserve(n);
    m_rowVersion.reserve(n);
}

// Adds one NULL cell to each column and one entry to m_ids and m_rowVersion, which keeps all of
// them as long as m_rows. The uppercase cache grows only if it is valid, as an invalid one is
// rebuilt whole. The view is not touched: callers must prepare it before and call viewInsert()
// after.
void Table::appendRaw(RowId id) {
    for (Column& c : m_cols) {
        if (isIntStored(c.type))
            c.ints.push_back(0);
        else if (c.type == Type::Double)
            c.reals.push_back(0);
        else if (c.type == Type::Text)
            c.texts.emplace_back();
        else
            c.blobs.emplace_back();
        c.nulls.push_back(1);
        if (c.foldedValid) c.folded.emplace_back();
    }
    m_ids.push_back(id);
    // Keeps the counter above ids chosen by a caller of appendWithId(). After a row with id 50 the
    // next append() uses at least 51.
    m_nextId = std::max(m_nextId, id + 1);
    m_rowVersion.push_back(++m_version);
    ++m_rows;
}

int Table::append() {
    // The view must be complete before the row exists. If it were rebuilt afterwards, it would
    // already hold the new row and viewInsert() would add it a second time. In a batch the reset
    // sent by endUpdate() covers the new row.
    if (m_updating)
        beginStructural();
    else
        ensureView();
    appendRaw(m_nextId);
    const int row = m_rows - 1;
    for (size_t f = 0; f < m_fields.size(); ++f)
        if (m_fields[f].autoIncrement && isIntStored(m_cols[f].type)) storeInt(row, int(f), m_autoNext[f]);
    if (!m_updating) viewInsert(row);
    return row;
}

int Table::append(const QVariantList& values) {
    if (values.size() > qsizetype(m_fields.size()))
        throw Error(
            QStringLiteral("Más valores (%1) que campos (%2)").arg(values.size()).arg(m_fields.size()));
    // convert first, so that a bad value leaves the table as it was
    std::vector<Cell> cells;
    cells.reserve(size_t(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i)
        cells.push_back(toCell(m_fields[size_t(i)], values[i]));
    if (m_updating)
        beginStructural();
    else
        ensureView();
    appendRaw(m_nextId);
    const int row = m_rows - 1;
    for (size_t f = 0; f < cells.size(); ++f)
        storeCell(row, int(f), std::move(cells[f]));
    // Runs after the given values are stored, so a counter fills in only what is still NULL. A
    // value given by the caller is kept and pushes the counter on: 10 stored in a new table makes
    // the next automatic number 11.
    for (size_t f = 0; f < m_fields.size(); ++f)
        if (m_fields[f].autoIncrement && m_cols[f].nulls[size_t(row)] && isIntStored(m_cols[f].type))
            storeInt(row, int(f), m_autoNext[f]);
    if (!m_updating) viewInsert(row);
    return row;
}

// Like append(), but the caller chooses the row's id, which must not belong to another row because
// rowOfId() stops at the first match. The cells must already be converted with toCell() for these
// fields; surplus cells are ignored and missing ones stay NULL.
int Table::appendWithId(RowId id, std::vector<Cell>&& cells) {
    if (m_updating)
        beginStructural();
    else
        ensureView();
    appendRaw(id);
    const int row = m_rows - 1;
    for (size_t f = 0; f < cells.size() && f < m_fields.size(); ++f)
        storeCell(row, int(f), std::move(cells[f]));
    for (size_t f = 0; f < m_fields.size(); ++f)
        if (m_fields[f].autoIncrement && m_cols[f].nulls[size_t(row)] && isIntStored(m_cols[f].type))
            storeInt(row, int(f), m_autoNext[f]);
    if (!m_updating) viewInsert(row);
    return row;
}

void Table::replaceRow(int row, std::vector<Cell>&& cells) {
    checkRow(row);
    if (!m_updating) ensureView();
    for (size_t f = 0; f < cells.size() && f < m_fields.size(); ++f)
        storeCell(row, int(f), std::move(cells[f]));
    // Field -1 stands for "several fields may have changed", so orderUses() answers true whenever
    // there is an order and the row's place is checked. Fields beyond the given cells keep their
    // values.
    afterSet(row, -1);
}

void Table::remove(int row) {
    checkRow(row);
    if (m_updating) {
        beginStructural();
    } else {
        ensureView();
        ensurePosOf();
    }
    // The position is needed before the row goes, because the signal must carry the old place. It
    // is -1 for a row hidden by the filter and during a batch, and then no row signal is sent.
    const int pos = m_updating ? -1 : m_posOf[size_t(row)];
    if (pos >= 0) Q_EMIT rowsAboutToBeRemoved(pos, pos);

    const auto at = [row](auto& v) { v.erase(v.begin() + row); };
    for (Column& c : m_cols) {
        if (isIntStored(c.type))
            at(c.ints);
        else if (c.type == Type::Double)
            at(c.reals);
        else if (c.type == Type::Text)
            at(c.texts);
        else
            at(c.blobs);
        at(c.nulls);
        if (c.foldedValid) at(c.folded);
    }
    // The id is logged together with the version of its removal, and must be read before the erase
    // below drops it from m_ids.
    m_removed.emplace_back(++m_version, m_ids[size_t(row)]);
    at(m_ids);
    at(m_rowVersion);
    --m_rows;
    // Bounds the log. Past 4096 entries or twice the remaining rows, whichever is larger, it is
    // emptied and a reset is marked instead: with 1000 rows left the limit is 4096, with 10000 it
    // is 20000.
    if (m_removed.size() > std::max<size_t>(4096, size_t(m_rows) * 2)) logReset();

    if (!m_updating) {
        // Rows after the removed one have moved down by one, so their numbers are corrected in
        // both layers. Removing row 2 turns {3, 0, 2, 1} into {2, 0, 1}. The relative order is
        // unchanged, so no new sort is needed.
        const auto fix = [row](std::vector<int>& v) {
            v.erase(std::remove(v.begin(), v.end(), row), v.end());
            for (int& r : v)
                if (r > row) --r;
        };
        fix(m_perm);
        fix(m_visible);
        m_posOfValid = false;
        if (pos >= 0) Q_EMIT rowsRemoved(pos, pos);
    }
}

void Table::clear() {
    if (m_updating)
        beginStructural();
    else
        Q_EMIT viewAboutToBeReset();
    for (Column& c : m_cols) {
        c.ints.clear();
        c.reals.clear();
        c.texts.clear();
        c.blobs.clear();
        c.nulls.clear();
        c.folded.clear();
        c.foldedValid = false;
        c.ints.shrink_to_fit();
        c.texts.shrink_to_fit();
    }
    m_ids.clear();
    m_rowVersion.clear();
    m_rows = 0;
    // Automatic numbers start again at 1, but m_nextId does not, so row ids from before clear()
    // are not reused by append(). Fields, order, filter and index definitions stay.
    std::fill(m_autoNext.begin(), m_autoNext.end(), 1);
    logReset();
    for (Index& ix : m_indexes) {
        ix.rows.clear();
        // Zero cannot equal m_version, which logReset() has just raised above zero, so
        // rebuildView() will not take this entry for a current one.
        ix.builtAt = 0;
    }
    invalidateView();
    if (!m_updating) {
        ensureView();
        Q_EMIT viewReset();
    }
}

void Table::logReset() {
    m_removed.clear();
    // Takes a version of its own, so the reset is newer than whatever was recorded earlier. The
    // removals before it are gone from the log and cannot be replayed one by one.
    m_resetVersion = ++m_version;
}

void Table::beginUpdate() {
    ++m_updating;
}

void Table::endUpdate() {
    // Calls nest, and just the outermost one settles the view; a call without a matching
    // beginUpdate() is ignored.
    if (m_updating <= 0) return;
    if (--m_updating > 0) return;
    // A reset outranks a new layout, as it already tells listeners to forget everything. Its
    // opening signal was sent by beginStructural() before the first structural change, so only the
    // closing one is due here.
    if (m_resetPending) {
        m_resetPending = false;
        m_relayoutPending = false;
        m_stale = false;
        invalidateView();
        ensureView();
        Q_EMIT viewReset();
    } else if (m_relayoutPending) {
        m_relayoutPending = false;
        Q_EMIT viewLayoutAboutToBeChanged();
        // Cleared after the first signal, so that listeners can still look at the old layout while
        // they handle it, for instance to note which rows they hold.
        m_stale = false;
        invalidateView();
        ensureView();
        Q_EMIT viewLayoutChanged();
    }
}

void Table::beginStructural() {
    // The opening signal goes out once per batch, and before the change, so this must be called
    // ahead of touching rows or fields. The view is marked invalid each time, since it may have
    // been rebuilt between two changes.
    if (!m_resetPending) {
        m_resetPending = true;
        Q_EMIT viewAboutToBeReset();
    }
    invalidateView();
}

// ---------------------------------------------------------------- reading

bool Table::isNull(int row, int f) const {
    checkCell(row, f);
    return m_cols[size_t(f)].nulls[size_t(row)] != 0;
}

QVariant Table::value(int row, int f) const {
    checkCell(row, f);
    return valueOf(row, f);
}

// Reads a cell without checking row or field, for callers that have done so. NULL comes back as an
// invalid QVariant. Money, Decimal and the dates are turned from their stored integers into their
// own types, a Decimal with the scale of its field.
QVariant Table::valueOf(int row, int f) const {
    const Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    if (c.nulls[r]) return {};
    switch (c.type) {
    case Type::Integer:
        return int(c.ints[r]);
    case Type::Int64:
        return qlonglong(c.ints[r]);
    case Type::Double:
        return c.reals[r];
    case Type::Money:
        return QVariant::fromValue(Currency::fromRaw(c.ints[r]));
    case Type::Decimal:
        return QVariant::fromValue(fb::Decimal{c.ints[r], m_fields[size_t(f)].scale});
    case Type::Text:
        return c.texts[r];
    case Type::Date:
        return QDate::fromJulianDay(c.ints[r]);
    case Type::DateTime:
        return dateTimeOfTicks(c.ints[r]);
    case Type::Bool:
        return c.ints[r] != 0;
    case Type::Bytes:
        return c.blobs[r];
    }
    return {};
}

qint64 Table::int64(int row, int f) const {
    checkCell(row, f);
    const Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    // The typed getters read NULL as the zero or empty value of their type, so a caller that must
    // tell the two apart has to ask isNull() first.
    if (c.nulls[r]) return 0;
    switch (c.type) {
    case Type::Integer:
    case Type::Int64:
    case Type::Bool:
        return c.ints[r];
    case Type::Money:
        return Currency::fromRaw(c.ints[r]).toDecimal().rescaled(0).value;
    case Type::Decimal:
        return fb::Decimal{c.ints[r], m_fields[size_t(f)].scale}.rescaled(0).value;
    case Type::Double:
        return roundHalfAway(c.reals[r]);
    case Type::Text: {
        bool ok = false;
        const qint64 v = c.texts[r].trimmed().toLongLong(&ok);
        if (!ok) refuse(m_fields[size_t(f)], c.texts[r]);
        return v;
    }
    default:
        refuse(m_fields[size_t(f)], valueOf(row, f));
    }
}

double Table::real(int row, int f) const {
    checkCell(row, f);
    const Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    if (c.nulls[r]) return 0;
    switch (c.type) {
    case Type::Integer:
    case Type::Int64:
    case Type::Bool:
        return double(c.ints[r]);
    case Type::Double:
        return c.reals[r];
    case Type::Money:
        return Currency::fromRaw(c.ints[r]).toDecimal().toDouble();
    case Type::Decimal:
        return fb::Decimal{c.ints[r], m_fields[size_t(f)].scale}.toDouble();
    case Type::Text: {
        bool ok = false;
        const double v = c.texts[r].trimmed().toDouble(&ok);
        if (!ok) refuse(m_fields[size_t(f)], c.texts[r]);
        return v;
    }
    default:
        refuse(m_fields[size_t(f)], valueOf(row, f));
    }
}

Currency Table::money(int row, int f) const {
    checkCell(row, f);
    const Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    if (c.nulls[r]) return {};
    switch (c.type) {
    case Type::Money:
        return Currency::fromRaw(c.ints[r]);
    case Type::Decimal:
        return Currency::fromDecimal(fb::Decimal{c.ints[r], m_fields[size_t(f)].scale});
    case Type::Integer:
    case Type::Int64:
        return Currency::fromUnits(c.ints[r]);
    case Type::Text: {
        const auto v = Currency::fromString(c.texts[r].trimmed());
        if (!v) refuse(m_fields[size_t(f)], c.texts[r]);
        return *v;
    }
    // Double and Bool end up here: an amount is not read from a floating-point cell, in line with
    // toCell(), which does not write one from a double either.
    default:
        refuse(m_fields[size_t(f)], valueOf(row, f));
    }
}

fb::Decimal Table::decimal(int row, int f) const {
    checkCell(row, f);
    const Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    if (c.nulls[r]) return {};
    switch (c.type) {
    case Type::Decimal:
        return fb::Decimal{c.ints[r], m_fields[size_t(f)].scale};
    case Type::Money:
        return Currency::fromRaw(c.ints[r]).toDecimal();
    case Type::Integer:
    case Type::Int64:
        return fb::Decimal{c.ints[r], 0};
    case Type::Text: {
        const auto v = fb::Decimal::fromString(c.texts[r].trimmed());
        if (!v) refuse(m_fields[size_t(f)], c.texts[r]);
        return *v;
    }
    default:
        refuse(m_fields[size_t(f)], valueOf(row, f));
    }
}

QString Table::text(int row, int f) const {
    checkCell(row, f);
    return textOf(row, f);
}

QString Table::textOf(int row, int f) const {
    const Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    if (c.nulls[r]) return QString();
    switch (c.type) {
    case Type::Text:
        return c.texts[r];
    case Type::Integer:
    case Type::Int64:
        return QString::number(c.ints[r]);
    case Type::Double:
        // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 shows as 0.3.
        return QString::number(c.reals[r], 'g', 15);
    case Type::Money:
        return trimZeros(Currency::fromRaw(c.ints[r]).toString(4));
    case Type::Decimal:
        return trimZeros(fb::Decimal{c.ints[r], m_fields[size_t(f)].scale}.toString());
    case Type::Date:
        return QDate::fromJulianDay(c.ints[r]).toString(QStringLiteral("dd/MM/yyyy"));
    case Type::DateTime:
        // Printed from the wall clock itself, so the text matches what was stored. Fractions of a
        // second are not shown.
        return wallClockOfTicks(c.ints[r]).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    case Type::Bool:
        return c.ints[r] ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Bytes:
        return QString::fromLatin1(c.blobs[r]);
    }
    return QString();
}

const QString& Table::upper(int row, int f) const {
    checkCell(row, f);
    return foldedOf(row, f);
}

const QString& Table::foldedOf(int row, int f) const {
    const Column& c = m_cols[size_t(f)];
    // The uppercase copy of a column is built on first use. From then on the store functions,
    // appendRaw() and remove() maintain it cell by cell until clear() or setFields() discards it.
    // The returned reference points into that copy, so it must not be held across a change to the
    // table.
    if (!c.foldedValid) buildFolded(f);
    return c.folded[size_t(row)];
}

void Table::buildFolded(int f) const {
    const Column& c = m_cols[size_t(f)];
    c.folded.clear();
    c.folded.reserve(size_t(m_rows));
    if (c.type == Type::Text) {
        // toUpper() shares the text when it has nothing to change
        for (const QString& s : c.texts)
            c.folded.push_back(s.toUpper());
    } else {
        for (int r = 0; r < m_rows; ++r)
            c.folded.push_back(textOf(r, f).toUpper());
    }
    c.foldedValid = true;
}

QDate Table::date(int row, int f) const {
    checkCell(row, f);
    const Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    if (c.nulls[r]) return {};
    switch (c.type) {
    case Type::Date:
        return QDate::fromJulianDay(c.ints[r]);
    case Type::DateTime:
        return wallClockOfTicks(c.ints[r]).date();
    case Type::Text: {
        const QDate d = parseDate(c.texts[r]);
        if (!d.isValid()) refuse(m_fields[size_t(f)], c.texts[r]);
        return d;
    }
    default:
        refuse(m_fields[size_t(f)], valueOf(row, f));
    }
}

QDateTime Table::dateTime(int row, int f) const {
    checkCell(row, f);
    const Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    if (c.nulls[r]) return {};
    switch (c.type) {
    case Type::DateTime:
        return dateTimeOfTicks(c.ints[r]);
    case Type::Date:
        return QDate::fromJulianDay(c.ints[r]).startOfDay();
    case Type::Text: {
        const QDateTime d = parseDateTime(c.texts[r]);
        if (!d.isValid()) refuse(m_fields[size_t(f)], c.texts[r]);
        return d;
    }
    default:
        refuse(m_fields[size_t(f)], valueOf(row, f));
    }
}

fb::Timestamp Table::timestamp(int row, int f) const {
    checkCell(row, f);
    const Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    if (c.nulls[r]) return {};
    // Goes straight from the ticks, because a QDateTime stops at milliseconds and would lose the
    // fourth decimal of the second. Other types have no such digit and take the way through
    // dateTime().
    if (c.type == Type::DateTime) return timestampOfTicks(c.ints[r]);
    return fb::Timestamp::fromDateTime(dateTime(row, f));
}

bool Table::boolean(int row, int f) const {
    checkCell(row, f);
    const Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    if (c.nulls[r]) return false;
    switch (c.type) {
    case Type::Bool:
    case Type::Integer:
    case Type::Int64:
        return c.ints[r] != 0;
    case Type::Text: {
        const auto b = parseBool(c.texts[r]);
        if (!b) refuse(m_fields[size_t(f)], c.texts[r]);
        return *b;
    }
    default:
        refuse(m_fields[size_t(f)], valueOf(row, f));
    }
}

QByteArray Table::bytes(int row, int f) const {
    checkCell(row, f);
    const Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    if (c.nulls[r]) return {};
    if (c.type == Type::Bytes) return c.blobs[r];
    return textOf(row, f).toUtf8();
}

// ---------------------------------------------------------------- writing

Table::Cell Table::toCell(const Field& fd, const QVariant& v) {
    Cell c;
    if (!v.isValid() || v.isNull() || v.metaType().id() == QMetaType::Nullptr) return c;
    c.null = false;
    switch (fd.type) {
    case Type::Integer:
    case Type::Int64: {
        if (isIntegral(v) || v.metaType().id() == QMetaType::Bool) {
            c.i = v.toLongLong();
        } else if (isFloating(v)) {
            const double d = v.toDouble();
            // Keeps the rounding within 64 bits, whose limit is about 9.22e18, and refuses
            // infinities and NaN, which have no integer value.
            if (!std::isfinite(d) || std::abs(d) > 9.2e18) refuse(fd, v);
            c.i = roundHalfAway(d);
        } else if (isCurrency(v)) {
            c.i = v.value<Currency>().toDecimal().rescaled(0).value;
        } else if (isDecimal(v)) {
            c.i = v.value<fb::Decimal>().rescaled(0).value;
        } else {
            bool ok = false;
            c.i = v.toString().trimmed().toLongLong(&ok);
            if (!ok) refuse(fd, v);
        }
        // Checked after the conversion, whatever type the value came from, because valueOf() hands
        // an Integer out as int. 3000000000 is refused here but accepted by an Int64 field.
        if (fd.type == Type::Integer &&
            (c.i < std::numeric_limits<qint32>::min() || c.i > std::numeric_limits<qint32>::max()))
            refuse(fd, v);
        break;
    }
    case Type::Double:
        if (isCurrency(v)) {
            c.d = v.value<Currency>().toDecimal().toDouble();
        } else if (isDecimal(v)) {
            c.d = v.value<fb::Decimal>().toDouble();
        } else {
            bool ok = false;
            c.d = isIntegral(v) || isFloating(v) ? v.toDouble() : v.toString().trimmed().toDouble(&ok);
            if (!(isIntegral(v) || isFloating(v)) && !ok) refuse(fd, v);
        }
        break;
    case Type::Money:
        // never through a double: money comes as Currency, fb::Decimal, an integer or text
        if (isCurrency(v)) {
            c.i = v.value<Currency>().raw();
        } else if (isDecimal(v)) {
            c.i = Currency::fromDecimal(v.value<fb::Decimal>()).raw();
        } else if (isIntegral(v)) {
            c.i = Currency::fromUnits(v.toLongLong()).raw();
        } else if (v.metaType().id() == QMetaType::QString) {
            const auto m = Currency::fromString(v.toString().trimmed());
            if (!m) refuse(fd, v);
            c.i = m->raw();
        } else {
            refuse(fd, v);
        }
        break;
    case Type::Decimal: {
        fb::Decimal d;
        if (isDecimal(v)) {
            d = v.value<fb::Decimal>();
        } else if (isCurrency(v)) {
            d = v.value<Currency>().toDecimal();
        } else if (isIntegral(v)) {
            d = fb::Decimal{v.toLongLong(), 0};
        } else if (v.metaType().id() == QMetaType::QString) {
            const auto p = fb::Decimal::fromString(v.toString().trimmed());
            if (!p) refuse(fd, v);
            d = *p;
        } else {
            refuse(fd, v);
        }
        try {
            // Brings the number to the field's scale, as the cell keeps only the raw integer: 12.5
            // at scale 2 is stored as 1250. A failure to rescale is reported as an Error that
            // names the field.
            c.i = d.rescaled(fd.scale).value;
        } catch (const std::exception&) {
            refuse(fd, v);
        }
        break;
    }
    case Type::Text:
        if (v.metaType().id() == QMetaType::QString)
            c.s = v.toString();
        else if (isCurrency(v))
            c.s = trimZeros(v.value<Currency>().toString(4));
        else if (isDecimal(v))
            c.s = v.value<fb::Decimal>().toString();
        else if (v.metaType().id() == QMetaType::QByteArray)
            c.s = QString::fromUtf8(v.toByteArray());
        else
            c.s = v.toString();
        // Longer text is cut to the field's size, not refused. cellFor() converts search values
        // here too, so they are cut in the same way as the stored ones.
        if (fd.size > 0 && c.s.size() > fd.size) c.s.truncate(fd.size);
        break;
    case Type::Date: {
        QDate d;
        if (v.metaType().id() == QMetaType::QDate)
            d = v.toDate();
        else if (v.metaType().id() == QMetaType::QDateTime)
            d = v.toDateTime().date();
        else if (v.metaType().id() == QMetaType::QString)
            d = parseDate(v.toString());
        else
            refuse(fd, v);
        // An invalid QDate or QDateTime becomes NULL, and so does blank text, while other text
        // that cannot be read is an error.
        if (!d.isValid()) {
            // an empty date is NULL, as a cleared date field is
            if (v.metaType().id() == QMetaType::QString && !v.toString().trimmed().isEmpty()) refuse(fd, v);
            c.null = true;
        }
        c.i = d.isValid() ? d.toJulianDay() : 0;
        break;
    }
    case Type::DateTime: {
        // Handled apart from QDateTime so that the digit below the millisecond reaches the cell.
        // An invalid date in it means NULL.
        if (isTimestamp(v)) {
            const fb::Timestamp t = v.value<fb::Timestamp>();
            c.null = !t.date.isValid();
            c.i = c.null ? 0 : toTicks(t);
            break;
        }
        QDateTime d;
        if (v.metaType().id() == QMetaType::QDateTime)
            d = v.toDateTime();
        else if (v.metaType().id() == QMetaType::QDate)
            d = v.toDate().isValid() ? v.toDate().startOfDay() : QDateTime();
        else if (v.metaType().id() == QMetaType::QString)
            d = parseDateTime(v.toString());
        else
            refuse(fd, v);
        if (!d.isValid()) {
            if (v.metaType().id() == QMetaType::QString && !v.toString().trimmed().isEmpty()) refuse(fd, v);
            c.null = true;
        }
        c.i = d.isValid() ? toTicks(d) : 0;
        break;
    }
    case Type::Bool:
        if (v.metaType().id() == QMetaType::Bool || isIntegral(v)) {
            c.i = v.toLongLong() != 0;
        } else if (v.metaType().id() == QMetaType::QString) {
            const auto b = parseBool(v.toString());
            if (!b) refuse(fd, v);
            c.i = *b;
        } else {
            refuse(fd, v);
        }
        break;
    case Type::Bytes:
        if (v.metaType().id() == QMetaType::QByteArray)
            c.b = v.toByteArray();
        else if (v.metaType().id() == QMetaType::QString)
            c.b = v.toString().toUtf8();
        else
            refuse(fd, v);
        break;
    }
    return c;
}

// Writes a converted cell into the vector for the column's type. Like the store functions it
// calls, it updates neither the row version nor the view, which is why callers finish with
// afterSet() or viewInsert().
void Table::storeCell(int row, int f, Cell&& cell) {
    if (cell.null) {
        storeNull(row, f);
        return;
    }
    switch (m_cols[size_t(f)].type) {
    case Type::Double:
        storeReal(row, f, cell.d);
        break;
    case Type::Text:
        storeText(row, f, std::move(cell.s));
        break;
    case Type::Bytes:
        storeBytes(row, f, std::move(cell.b));
        break;
    default:
        storeInt(row, f, cell.i);
    }
}

void Table::storeNull(int row, int f) {
    Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    c.nulls[r] = 1;
    // The old value is cleared as well, which releases long texts and blobs. Readers test the null
    // flag first, so the zero left behind is not taken for a value.
    if (isIntStored(c.type))
        c.ints[r] = 0;
    else if (c.type == Type::Double)
        c.reals[r] = 0;
    else if (c.type == Type::Text)
        c.texts[r] = QString();
    else
        c.blobs[r] = QByteArray();
    if (c.foldedValid) c.folded[r] = QString();
}

void Table::storeInt(int row, int f, qint64 v) {
    Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    c.ints[r] = v;
    // Must come before the uppercase copy is refreshed, because textOf() returns an empty string
    // while the cell is still flagged as NULL.
    c.nulls[r] = 0;
    // Keeps the counter above any value stored in the field, by whatever route it came: with the
    // next number at 5, storing 20 moves it to 21 and storing 3 leaves it.
    if (m_fields[size_t(f)].autoIncrement && v >= m_autoNext[size_t(f)]) m_autoNext[size_t(f)] = v + 1;
    if (c.foldedValid) c.folded[r] = textOf(row, f).toUpper();
}

void Table::storeReal(int row, int f, double v) {
    Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    c.reals[r] = v;
    c.nulls[r] = 0;
    if (c.foldedValid) c.folded[r] = textOf(row, f).toUpper();
}

void Table::storeText(int row, int f, QString v) {
    Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    const int size = m_fields[size_t(f)].size;
    // Needed here too, since set() with a QString writes to a Text field directly and skips the
    // cut made in toCell().
    if (size > 0 && v.size() > size) v.truncate(size);
    c.texts[r] = std::move(v);
    c.nulls[r] = 0;
    if (c.foldedValid) c.folded[r] = c.texts[r].toUpper();
}

void Table::storeBytes(int row, int f, QByteArray v) {
    Column& c = m_cols[size_t(f)];
    const size_t r = size_t(row);
    c.blobs[r] = std::move(v);
    c.nulls[r] = 0;
    if (c.foldedValid) c.folded[r] = textOf(row, f).toUpper();
}

void Table::beforeSet(int row, int f) {
    checkCell(row, f);
    // The view must be current before the value changes. viewUpdate() assumes that just this one
    // row may be out of place and that m_visible still shows where it was.
    if (!m_updating) ensureView();
}

void Table::afterSet(int row, int f) {
    m_rowVersion[size_t(row)] = ++m_version;
    if (m_updating) {
        if (m_resetPending) {
            invalidateView();
        } else {
            // The view keeps its old layout during the batch although the values under it have
            // changed; m_stale records that mismatch until endUpdate() sorts and filters again.
            m_relayoutPending = true;
            m_stale = true;
        }
        return;
    }
    viewUpdate(row, f);
}

void Table::setNull(int row, int f) {
    beforeSet(row, f);
    storeNull(row, f);
    afterSet(row, f);
}

void Table::setValue(int row, int f, const QVariant& v) {
    beforeSet(row, f);
    storeCell(row, f, toCell(m_fields[size_t(f)], v));
    afterSet(row, f);
}

void Table::set(int row, int f, qint64 v) {
    beforeSet(row, f);
    const Type t = m_cols[size_t(f)].type;
    // The common cases skip the QVariant. An Integer takes this path only if the number survives
    // the round trip through 32 bits; otherwise toCell() gets it and refuses it. For Money and
    // Decimal fields toCell() reads the number as whole units.
    if (t == Type::Int64 || t == Type::Bool || (t == Type::Integer && v == qint64(qint32(v))))
        storeInt(row, f, t == Type::Bool ? (v != 0) : v);
    else
        storeCell(row, f, toCell(m_fields[size_t(f)], QVariant::fromValue(v)));
    afterSet(row, f);
}

void Table::set(int row, int f, double v) {
    beforeSet(row, f);
    if (m_cols[size_t(f)].type == Type::Double)
        storeReal(row, f, v);
    else
        storeCell(row, f, toCell(m_fields[size_t(f)], QVariant(v)));
    afterSet(row, f);
}

void Table::set(int row, int f, bool v) {
    beforeSet(row, f);
    if (m_cols[size_t(f)].type == Type::Bool)
        storeInt(row, f, v ? 1 : 0);
    else
        storeCell(row, f, toCell(m_fields[size_t(f)], QVariant(v)));
    afterSet(row, f);
}

void Table::set(int row, int f, const QString& v) {
    beforeSet(row, f);
    if (m_cols[size_t(f)].type == Type::Text)
        storeText(row, f, v);
    else
        storeCell(row, f, toCell(m_fields[size_t(f)], QVariant(v)));
    afterSet(row, f);
}

void Table::set(int row, int f, Currency v) {
    beforeSet(row, f);
    if (m_cols[size_t(f)].type == Type::Money)
        storeInt(row, f, v.raw());
    else
        storeCell(row, f, toCell(m_fields[size_t(f)], QVariant::fromValue(v)));
    afterSet(row, f);
}

void Table::set(int row, int f, const fb::Decimal& v) {
    beforeSet(row, f);
    storeCell(row, f, toCell(m_fields[size_t(f)], QVariant::fromValue(v)));
    afterSet(row, f);
}

void Table::set(int row, int f, QDate v) {
    beforeSet(row, f);
    if (m_cols[size_t(f)].type == Type::Date) {
        if (v.isValid())
            storeInt(row, f, v.toJulianDay());
        else
            storeNull(row, f);
    } else {
        storeCell(row, f, toCell(m_fields[size_t(f)], QVariant(v)));
    }
    afterSet(row, f);
}

void Table::set(int row, int f, const QDateTime& v) {
    beforeSet(row, f);
    if (m_cols[size_t(f)].type == Type::DateTime) {
        if (v.isValid())
            storeInt(row, f, toTicks(v));
        else
            storeNull(row, f);
    } else {
        storeCell(row, f, toCell(m_fields[size_t(f)], QVariant(v)));
    }
    afterSet(row, f);
}

void Table::set(int row, int f, const QByteArray& v) {
    beforeSet(row, f);
    if (m_cols[size_t(f)].type == Type::Bytes)
        storeBytes(row, f, v);
    else
        storeCell(row, f, toCell(m_fields[size_t(f)], QVariant(v)));
    afterSet(row, f);
}

// ---------------------------------------------------------------- order

int Table::compareRows(int a, int b, const std::vector<SortKey>& keys) const {
    // The first key that differs decides. The uppercase copies are read directly here, not through
    // foldedOf(), so they must have been built for the keys that ignore case: sortRows() and
    // ensureFoldedFor() do that.
    for (const SortKey& k : keys) {
        const Column& c = m_cols[size_t(k.field)];
        const bool na = c.nulls[size_t(a)] != 0;
        const bool nb = c.nulls[size_t(b)] != 0;
        int r;
        if (na || nb) {
            // NULL sorts below every value and two NULLs are equal. A descending key reverses this
            // as well, which puts NULLs last.
            r = na == nb ? 0 : (na ? -1 : 1);
        } else {
            switch (c.type) {
            case Type::Double:
                r = cmp(c.reals[size_t(a)], c.reals[size_t(b)]);
                break;
            case Type::Text:
                r = k.caseSensitive ? QString::compare(c.texts[size_t(a)], c.texts[size_t(b)])
                                    : QString::compare(c.folded[size_t(a)], c.folded[size_t(b)]);
                break;
            case Type::Bytes:
                r = cmp(c.blobs[size_t(a)], c.blobs[size_t(b)]);
                break;
            default:
                r = cmp(c.ints[size_t(a)], c.ints[size_t(b)]);
            }
        }
        if (r) return k.descending ? -r : r;
    }
    return 0;
}

bool Table::less(int a, int b) const {
    const int r = compareRows(a, b, m_order);
    // Equal keys fall back to the row number, so two different rows do not tie. This gives each
    // row one definite place, which the binary searches in viewInsert() and viewUpdate() depend
    // on.
    return r < 0 || (r == 0 && a < b);
}

bool Table::orderUses(int f) const {
    if (f < 0) return !m_order.empty();
    for (const SortKey& k : m_order)
        if (k.field == f) return true;
    return false;
}

void Table::sortRows(std::vector<int>& rows, const std::vector<SortKey>& keys) const {
    rows.resize(size_t(m_rows));
    for (int i = 0; i < m_rows; ++i)
        rows[size_t(i)] = i;
    if (keys.empty()) return;
    for (const SortKey& k : keys)
        if (m_cols[size_t(k.field)].type == Type::Text && !k.caseSensitive &&
            !m_cols[size_t(k.field)].foldedValid)
            buildFolded(k.field);
    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int r = compareRows(a, b, keys);
        // std::sort does not keep the order of equal elements, so the row number settles ties,
        // exactly as in less(). The two must agree, or rows patched in later would land in the
        // wrong place.
        return r < 0 || (r == 0 && a < b);
    });
}

void Table::ensureFoldedFor(const std::vector<SortKey>& keys) const {
    for (const SortKey& k : keys)
        if (m_cols[size_t(k.field)].type == Type::Text && !k.caseSensitive &&
            !m_cols[size_t(k.field)].foldedValid)
            buildFolded(k.field);
}

std::vector<SortKey> Table::sortKeys(const QString& fieldNames, bool descending) const {
    std::vector<SortKey> keys;
    // "NAME; CITY" gives two keys, since the parts are trimmed and empty ones skipped. The
    // direction applies to each key and case is ignored; an unknown name throws.
    const QStringList names = fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& n : names)
        keys.push_back(SortKey{fieldIndex(n.trimmed()), descending, false});
    return keys;
}

static bool sameKeys(const std::vector<SortKey>& a, const std::vector<SortKey>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].field != b[i].field || a[i].descending != b[i].descending ||
            a[i].caseSensitive != b[i].caseSensitive)
            return false;
    return true;
}

void Table::keepCurrentIndex() {
    // Saves the sorted rows under the active index, so that coming back to it with no change in
    // between costs no sort. During a batch or with a stale view m_perm may not match the values,
    // and saving it would mark a wrong order as current.
    if (m_orderIndex >= 0 && m_permValid && !m_stale && !m_updating) {
        Index& ix = m_indexes[size_t(m_orderIndex)];
        ix.rows = m_perm;
        ix.builtAt = m_version;
    }
}

void Table::applyOrder(std::vector<SortKey> keys, int index) {
    for (const SortKey& k : keys)
        checkField(k.field);
    // Asking for the order already in force does nothing and sends no signals. The fields were
    // checked before this point, so a bad key throws with the old order intact.
    if (sameKeys(keys, m_order) && index == m_orderIndex) return;
    keepCurrentIndex();
    relayout([&] {
        m_order = std::move(keys);
        m_orderIndex = index;
        m_permValid = false;
    });
}

void Table::setOrder(std::vector<SortKey> keys) {
    // An order equal to a defined index adopts it, whichever way it was requested, so its saved
    // rows can be used. If several match, the last one is taken.
    int index = -1;
    for (size_t i = 0; i < m_indexes.size(); ++i)
        if (sameKeys(m_indexes[i].keys, keys)) index = int(i);
    applyOrder(std::move(keys), index);
}

void Table::setOrderByNames(const QString& fieldNames, bool descending) {
    setOrder(sortKeys(fieldNames, descending));
}

int Table::indexNamed(const QString& name) const {
    for (size_t i = 0; i < m_indexes.size(); ++i)
        if (m_indexes[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

void Table::addIndex(const QString& name, std::vector<SortKey> keys) {
    for (const SortKey& k : keys)
        checkField(k.field);
    int i = indexNamed(name);
    if (i < 0) {
        m_indexes.push_back(Index{name, {}, {}, 0});
        // A new index is not sorted here; rebuildView() does that when the index is first used.
        // Redefining the active one detaches it, while the rows stay in their present order.
        i = int(m_indexes.size()) - 1;
    } else if (i == m_orderIndex) {
        m_orderIndex = -1;
    }
    Index& ix = m_indexes[size_t(i)];
    ix.keys = std::move(keys);
    ix.rows.clear();
    ix.builtAt = 0;
    // If the table already has this order and no index is attached to it, the new index takes it
    // over together with the rows sorted so far.
    if (m_orderIndex < 0 && sameKeys(ix.keys, m_order)) {
        m_orderIndex = i;
        keepCurrentIndex();
    }
}

void Table::removeIndex(const QString& name) {
    const int i = indexNamed(name);
    if (i < 0) return;
    m_indexes.erase(m_indexes.begin() + i);
    // m_orderIndex is a position in m_indexes, so it follows the erase. Removing the active index
    // leaves the order itself in force, without a name.
    if (m_orderIndex == i)
        m_orderIndex = -1;
    else if (m_orderIndex > i)
        --m_orderIndex;
}

QStringList Table::indexNames() const {
    QStringList names;
    for (const Index& ix : m_indexes)
        names << ix.name;
    return names;
}

void Table::setIndex(const QString& name) {
    const int i = indexNamed(name);
    if (i < 0) throw Error(QStringLiteral("No existe el índice %1").arg(name));
    applyOrder(m_indexes[size_t(i)].keys, i);
}

QString Table::indexName() const {
    return m_orderIndex >= 0 ? m_indexes[size_t(m_orderIndex)].name : QString();
}

// ---------------------------------------------------------------- filter

void Table::setFilter(RowFilter filter) {
    // With filtering off the filter is just remembered: the view does not depend on it, so no
    // signals are due until setFiltered() turns it on.
    if (!m_filtered) {
        m_filter = std::move(filter);
        return;
    }
    relayout([&] {
        m_filter = std::move(filter);
        m_viewValid = false;
    });
}

void Table::setFiltered(bool on) {
    if (on == m_filtered) return;
    relayout([&] {
        m_filtered = on;
        m_viewValid = false;
    });
}

// To be called when something the filter depends on outside the table has changed, as the table
// has no way to notice that itself.
void Table::refilter() {
    if (!m_filtered) return;
    relayout([&] { m_viewValid = false; });
}

// ---------------------------------------------------------------- view

void Table::invalidateView() {
    m_permValid = false;
    m_viewValid = false;
    m_posOfValid = false;
}

// Runs a change of order or filter between the two layout signals. The view is completed first, so
// that listeners can note the old positions; `change` then marks the outdated layer as invalid and
// ensureView() brings it up to date before the closing signal.
void Table::relayout(const std::function<void()>& change) {
    if (m_updating) {
        if (m_resetPending) {
            change();
            invalidateView();
        } else {
            // the view stays as it was until endUpdate()
            ensureView();
            m_relayoutPending = true;
            // `change` marks a layer as invalid, but in a batch the old layout must stay readable.
            // The flags are therefore put back afterwards, and m_stale makes a note that
            // endUpdate() has to rebuild.
            const bool permValid = m_permValid;
            change();
            m_stale = true;
            m_permValid = permValid;
            m_viewValid = true;
        }
        return;
    }
    ensureView();
    Q_EMIT viewLayoutAboutToBeChanged();
    change();
    m_posOfValid = false;
    ensureView();
    Q_EMIT viewLayoutChanged();
}

void Table::rebuildView() const {
    if (!m_permValid) {
        const Index* ix = m_orderIndex >= 0 ? &m_indexes[size_t(m_orderIndex)] : nullptr;
        if (m_order.empty()) {
            sortRows(m_perm, {});
        } else if (ix && ix->builtAt == m_version && ix->rows.size() == size_t(m_rows)) {
            m_perm = ix->rows;
        } else {
            sortRows(m_perm, m_order);
            if (ix) {
                Index& w = m_indexes[size_t(m_orderIndex)];
                w.rows = m_perm;
                w.builtAt = m_version;
            }
        }
        // Needed even when the saved rows of an index spared the sort. If a change to a field
        // outside the order makes a row visible, viewUpdate() searches with less() and reads the
        // uppercase copies without building them first.
        ensureFoldedFor(m_order);
        m_permValid = true;
        m_viewValid = false;
    }
    if (!m_viewValid) {
        if (!m_filtered || !m_filter) {
            m_visible = m_perm;
        } else {
            // m_visible takes the rows in the order of m_perm, so it is sorted as well and can be
            // searched by halves. The filter is called once per row on each rebuild.
            m_visible.clear();
            for (int r : m_perm)
                if (m_filter(RowRef(*this, r))) m_visible.push_back(r);
        }
        m_viewValid = true;
        m_posOfValid = false;
    }
}

void Table::ensurePosOf() const {
    ensureView();
    if (m_posOfValid) return;
    // The inverse of m_visible, with -1 for hidden rows. With m_visible {4, 0, 2}, rows 4, 0 and 2
    // get positions 0, 1 and 2, and rows 1 and 3 get -1.
    m_posOf.assign(size_t(m_rows), -1);
    for (size_t i = 0; i < m_visible.size(); ++i)
        m_posOf[size_t(m_visible[i])] = int(i);
    m_posOfValid = true;
}

int Table::visibleRow(int pos) const {
    ensureView();
    if (pos < 0 || pos >= int(m_visible.size()))
        throw Error(QStringLiteral("Posición fuera de rango: %1 de %2").arg(pos).arg(m_visible.size()));
    return m_visible[size_t(pos)];
}

int Table::visiblePos(int row) const {
    checkRow(row);
    ensurePosOf();
    return m_posOf[size_t(row)];
}

void Table::viewInsert(int row) {
    ensureFoldedFor(m_order);
    // Without an order the rows stand by row number, and a row just appended has the highest, so
    // it goes last in both layers.
    if (m_order.empty()) {
        m_perm.push_back(row);
    } else {
        const auto it =
            std::upper_bound(m_perm.begin(), m_perm.end(), row, [this](int a, int b) { return less(a, b); });
        m_perm.insert(it, row);
    }
    if (!accepts(row)) {
        if (m_posOfValid) m_posOf.resize(size_t(m_rows), -1);
        return;
    }
    int pos = int(m_visible.size());
    if (!m_order.empty())
        pos = int(std::upper_bound(m_visible.begin(), m_visible.end(), row,
                                   [this](int a, int b) { return less(a, b); }) -
                  m_visible.begin());
    Q_EMIT rowsAboutToBeInserted(pos, pos);
    m_visible.insert(m_visible.begin() + pos, row);
    // A row added at the end moves no other, so the position map is extended in place. This keeps
    // a run of appends from rebuilding it each time. Further up, the rows below shift and the map
    // is dropped.
    if (m_posOfValid && pos == int(m_visible.size()) - 1) {
        m_posOf.resize(size_t(m_rows), -1);
        m_posOf[size_t(row)] = pos;
    } else {
        m_posOfValid = false;
    }
    Q_EMIT rowsInserted(pos, pos);
}

void Table::viewUpdate(int row, int f) {
    const auto lessFn = [this](int a, int b) { return less(a, b); };
    bool moved = false;
    if (orderUses(f)) {
        ensureFoldedFor(m_order);
        const auto it = std::find(m_perm.begin(), m_perm.end(), row);
        const size_t i = size_t(it - m_perm.begin());
        // Only this row has changed, so comparing it with its two neighbours is enough to tell
        // whether it is still in place. If not, it is taken out before the search, since the
        // binary search needs the remaining rows sorted.
        const bool inPlace =
            (i == 0 || less(m_perm[i - 1], row)) && (i + 1 >= m_perm.size() || less(row, m_perm[i + 1]));
        if (!inPlace) {
            m_perm.erase(it);
            m_perm.insert(std::upper_bound(m_perm.begin(), m_perm.end(), row, lessFn), row);
            moved = true;
        }
    }
    ensurePosOf();
    // m_visible has not been touched yet, so this is the position listeners know, even if the row
    // has just moved in m_perm.
    const int oldPos = m_posOf[size_t(row)];
    const bool now = accepts(row);
    if (oldPos >= 0 && now) {
        int newPos = oldPos;
        if (moved) {
            const auto b = m_visible.begin();
            // Searches the parts before and after the row separately, because its own slot no
            // longer fits the order. The result is the position after the move, hence the -1. If
            // the first of {10, 20, 30, 40} becomes 35, the search stops at 40, position 3, and
            // newPos is 2, giving {20, 30, 35, 40}.
            const auto ub1 = std::upper_bound(b, b + oldPos, row, lessFn);
            if (ub1 != b + oldPos)
                newPos = int(ub1 - b);
            else
                newPos = int(std::upper_bound(b + oldPos + 1, m_visible.end(), row, lessFn) - b) - 1;
        }
        // A move in m_perm past hidden rows alone leaves the visible position as it was, and no
        // move is announced.
        if (newPos != oldPos) {
            Q_EMIT rowAboutToBeMoved(oldPos, newPos);
            m_visible.erase(m_visible.begin() + oldPos);
            m_visible.insert(m_visible.begin() + newPos, row);
            m_posOfValid = false;
            Q_EMIT rowMoved(oldPos, newPos);
        }
        // Sent after the move, with the new position, since the content has changed whether or not
        // the row moved.
        Q_EMIT rowChanged(newPos);
    } else if (oldPos >= 0) {
        Q_EMIT rowsAboutToBeRemoved(oldPos, oldPos);
        m_visible.erase(m_visible.begin() + oldPos);
        m_posOfValid = false;
        Q_EMIT rowsRemoved(oldPos, oldPos);
    } else if (now) {
        // The row has just passed the filter. Without an order the visible rows stand by row
        // number, so plain numbers are compared to find its place.
        const int pos =
            m_order.empty()
                ? int(std::upper_bound(m_visible.begin(), m_visible.end(), row) - m_visible.begin())
                : int(std::upper_bound(m_visible.begin(), m_visible.end(), row, lessFn) - m_visible.begin());
        Q_EMIT rowsAboutToBeInserted(pos, pos);
        m_visible.insert(m_visible.begin() + pos, row);
        m_posOfValid = false;
        Q_EMIT rowsInserted(pos, pos);
    }
}

// ---------------------------------------------------------------- searching

Table::Cell Table::cellFor(int f, const QVariant& v, bool upperText) const {
    checkField(f);
    // The search value is converted as if it were being stored, so both sides compare in the same
    // form and a value the field would refuse throws. With upperText it must then be compared with
    // the uppercase copy.
    Cell c = toCell(m_fields[size_t(f)], v);
    if (upperText && !c.null && m_cols[size_t(f)].type == Type::Text) c.s = c.s.toUpper();
    return c;
}

int Table::compareCell(int row, int f, const Cell& cell, bool caseSensitive) const {
    const Column& c = m_cols[size_t(f)];
    const bool n = c.nulls[size_t(row)] != 0;
    // NULL ranks below values here as in compareRows(). The two must agree, or the binary search
    // in findNearest() would go astray.
    if (n || cell.null) return n == cell.null ? 0 : (n ? -1 : 1);
    switch (c.type) {
    case Type::Double:
        return cmp(c.reals[size_t(row)], cell.d);
    case Type::Text:
        return caseSensitive ? QString::compare(c.texts[size_t(row)], cell.s)
                             : QString::compare(foldedOf(row, f), cell.s);
    case Type::Bytes:
        return cmp(c.blobs[size_t(row)], cell.b);
    default:
        return cmp(c.ints[size_t(row)], cell.i);
    }
}

int Table::findNearest(const QVariantList& keys) const {
    if (m_order.empty()) throw Error(QStringLiteral("La búsqueda aproximada necesita un orden"));
    ensureView();
    if (m_visible.empty()) return -1;
    // Fewer keys than the order has are allowed and compare just the leading fields; surplus keys
    // are ignored.
    const size_t n = std::min(size_t(keys.size()), m_order.size());
    std::vector<Cell> cells;
    for (size_t i = 0; i < n; ++i)
        cells.push_back(cellFor(m_order[i].field, keys[qsizetype(i)], !m_order[i].caseSensitive));
    const auto rowBelow = [&](int row, int) {
        for (size_t i = 0; i < n; ++i) {
            int r = compareCell(row, m_order[i].field, cells[i], m_order[i].caseSensitive);
            if (m_order[i].descending) r = -r;
            if (r) return r < 0;
        }
        return false;
    };
    // Finds the first visible row that is not below the keys; the 0 is a dummy which the
    // comparison ignores.
    const auto it = std::lower_bound(m_visible.begin(), m_visible.end(), 0, rowBelow);
    const int pos = int(it - m_visible.begin());
    // Beyond the end the last row is returned. With 10, 20, 30 in ascending order, 15 gives
    // position 1 and 99 gives position 2. The result may thus be a row that does not equal the
    // keys.
    return std::min(pos, int(m_visible.size()) - 1);
}

bool Table::matches(int row, int f, const Cell& cell, LocateOptions opts) const {
    const Column& c = m_cols[size_t(f)];
    const bool n = c.nulls[size_t(row)] != 0;
    // NULL matches NULL and nothing else, so searching for an invalid QVariant finds empty cells.
    // The options matter for Text alone; other types must be equal.
    if (n || cell.null) return n && cell.null;
    if (c.type == Type::Text) {
        const QString& s = opts.testFlag(CaseInsensitive) ? foldedOf(row, f) : c.texts[size_t(row)];
        return opts.testFlag(PartialKey) ? s.startsWith(cell.s) : s == cell.s;
    }
    return compareCell(row, f, cell, true) == 0;
}

int Table::locate(int f, const QVariant& v, LocateOptions opts) const {
    const Cell cell = cellFor(f, v, opts.testFlag(CaseInsensitive));
    ensureView();
    // Walks the view, so hidden rows are skipped and the result is a position. find() below walks
    // the stored rows regardless of filter and order and returns a row number; the two results
    // must not be mixed up.
    for (size_t i = 0; i < m_visible.size(); ++i)
        if (matches(m_visible[i], f, cell, opts)) return int(i);
    return -1;
}

int Table::find(int f, const QVariant& v, LocateOptions opts) const {
    const Cell cell = cellFor(f, v, opts.testFlag(CaseInsensitive));
    for (int r = 0; r < m_rows; ++r)
        if (matches(r, f, cell, opts)) return r;
    return -1;
}

// ---------------------------------------------------------------- SQL

Sql& Table::sql() {
    // Created on first use, so a table that is not queried pays nothing for it. The table
    // registers itself as "tabla", the name to use in the statements given to query(). The object
    // belongs to the table and goes with it.
    if (!m_sql) {
        m_sql = std::make_unique<Sql>();
        m_sql->addTable(*this, QStringLiteral("tabla"));
    }
    return *m_sql;
}

Result Table::query(const QString& text, const QVariantList& params) {
    return sql().query(text, params);
}

Result Table::query(const QString& text, const QVariantMap& params) {
    return sql().query(text, params);
}

} // namespace mt
