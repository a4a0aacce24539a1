#pragma once

#include "currency.h"
#include "decimal.h"
#include "error.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <variant>
#include <vector>

namespace Firebird {
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

namespace fb {

class Database;
class Transaction;
class Statement;

// Date and time at the server's precision (1/10000 s), which QDateTime cannot hold.
struct Timestamp {
    QDate date;
    quint32 ticks = 0; // 1/10000 s since midnight

    QDateTime toDateTime() const;
    static Timestamp fromDateTime(const QDateTime& dt);
    bool operator==(const Timestamp&) const = default;
};

using ParamValue = std::variant<std::monostate, bool, qint64, double, Decimal, Currency, QString, QByteArray, QDate,
                                QTime, QDateTime, Timestamp>;

// One column of the current row. Cheap to copy; valid while the row is.
class Field {
public:
    bool isNull() const;
    QString asString() const;        // text columns decoded from Windows-1252; numbers and dates as text
    QByteArray asBytes() const;      // raw bytes of text and blob columns
    qint64 asInt64() const;          // exact integers; scaled numbers are rounded half away from zero
    int asInt() const { return int(asInt64()); }
    double asDouble() const;
    Decimal asDecimal() const;       // exact fixed point of NUMERIC/DECIMAL/integers
    Currency asCurrency() const;
    bool asBool() const;
    QDate asDate() const;
    QTime asTime() const;
    QDateTime asDateTime() const;
    Timestamp asTimestamp() const;
    QVariant asVariant() const;
    QString name() const;

private:
    friend class Statement;
    Field(const Statement* s, int i) : m_s(s), m_i(i) {}
    const Statement* m_s;
    int m_i;
};

// A statement on one database and transaction, with named parameters (":name").
// After exec() a select is read with next(); a statement with outputs that is
// not a select (EXECUTE PROCEDURE, RETURNING) gives its single row to next() once.
class Statement {
public:
    explicit Statement(Database& db, Transaction* tr = nullptr);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Database& database() const { return m_db; }
    Transaction* transaction() const { return m_tr; }
    void setTransaction(Transaction* tr);

    // Start the transaction when it is not active.
    void setAutoStart(bool on) { m_autoStart = on; }
    // Commit (ending it) after a statement that leaves no open cursor.
    void setAutoCommit(bool on) { m_autoCommit = on; }
    // Remove trailing blanks of character columns.
    void setTrimChar(bool on) { m_trimChar = on; }
    bool trimChar() const { return m_trimChar; }

    // rawSql: send the text as it is (PSQL bodies use ":variable" themselves).
    void setSql(const QString& sql, bool rawSql = false);
    const QString& sql() const { return m_sql; }

    void prepare();
    bool prepared() const { return m_stmt != nullptr; }

    // Parameters by name (every occurrence) or by position of "?" (0-based).
    int paramCount() const { return int(m_values.size()); }
    bool hasParam(const QString& name) const;
    void setParam(const QString& name, const ParamValue& v);
    void setParam(int index, const ParamValue& v);
    void setNull(const QString& name) { setParam(name, std::monostate{}); }
    // Whether `text` fits the declared size of the text parameter `name` (prepares the statement).
    // A longer text cannot equal a value of the column the parameter is compared with. True for
    // parameters that are not text.
    bool fits(const QString& name, const QString& text);
    void clearParams();

    void exec();
    bool next();
    void close();

    bool isSelect() const;
    bool isDdl() const;
    qint64 rowsAffected();

    int columnCount() const { return int(m_out.size()); }
    QString columnName(int i) const;
    int fieldIndex(const QString& name) const; // -1 when missing
    Field field(int i) const;
    Field field(const QString& name) const; // throws when missing
    Field operator[](const QString& name) const { return field(name); }

    // One-shot helpers.
    void execSql(const QString& sql) {
        setSql(sql);
        exec();
    }

    // Column layout of an input or output message.
    struct Column {
        unsigned type = 0;
        int subType = 0;
        int scale = 0;
        unsigned length = 0;
        unsigned offset = 0;
        unsigned nullOffset = 0;
        unsigned charset = 0;
        QString name;
    };
    // What an output column holds; its layout (scale, length in bytes) in column().
    enum class Kind { Text, Integer, Int64, Scaled, Double, Date, Time, Timestamp, Boolean, TextBlob, Blob, Null };
    Kind columnKind(int i) const;
    const Column& column(int i) const { return m_out.at(size_t(i)); }

private:
    friend class Database;
    friend class Field;
    void dropHandles();
    void releaseMetadata();
    [[noreturn]] void fail(const Error& e);
    void ensurePrepared();
    Transaction& requireTransaction();
    void writeParam(int i, unsigned char* buf);
    QByteArray readBlob(const Column& c, const unsigned char* data) const;
    void writeBlob(const QByteArray& bytes, unsigned char* dst);

    Database& m_db;
    Transaction* m_tr;
    bool m_autoStart = true;
    bool m_autoCommit = false;
    bool m_trimChar = false;
    bool m_raw = false;

    QString m_sql;
    QString m_sendSql;
    QStringList m_names;
    std::vector<ParamValue> m_values;

    Firebird::IStatement* m_stmt = nullptr;
    Firebird::IResultSet* m_rs = nullptr;
    Firebird::IMessageMetadata* m_inMeta = nullptr;
    Firebird::IMessageMetadata* m_outMeta = nullptr;
    quint64 m_generation = 0;
    unsigned m_type = 0;
    std::vector<Column> m_in;
    std::vector<Column> m_out;
    QHash<QString, int> m_outIndex;
    std::vector<unsigned char> m_inBuf;
    std::vector<unsigned char> m_outBuf;
    bool m_singleRow = false; // an executed non-select left one output row
    bool m_haveRow = false;
};

} // namespace fb
