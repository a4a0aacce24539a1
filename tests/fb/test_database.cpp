/*
 * Runs the fb layer against a live Firebird server, with a new database for each test. Work
 * follows one path: a connected Database, a Transaction on it, and a Statement bound to both,
 * whose named parameters are set before exec() and whose fields are read after next() returns
 * true. The tests check that values come back exactly, that text is stored as windows-1252 bytes,
 * and that server errors arrive as fb::Error. They also cover transaction isolation, posted events
 * and the column descriptions available after prepare().
 */
#include "support/testenv.h"

#include "fb/codec.h"
#include "fb/database.h"
#include "fb/events.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

using namespace testenv;

namespace {

// A fresh database reached through the run's server, with one table of each kind of column.
class DbTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for every test, so no rows carry over. The parameters must
    // be set before connect(). The numeric columns differ on purpose of coverage: CANT has five
    // decimals, PRECIO has the four of Currency, and IMPORTE has two, which forces rounding. Text
    // columns are declared ISO8859_1, yet windows-1252 bytes such as 0x80 for the euro sign are
    // expected to be stored in them unchanged.
    void SetUp() override {
        file = createEmptyDatabase(dir);
        db.setParams(server(file));
        db.connect();
        run("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(60) CHARACTER SET ISO8859_1, "
            "CLAVE CHAR(10) CHARACTER SET ISO8859_1, CANT NUMERIC(18,5), PRECIO NUMERIC(18,4), IMPORTE NUMERIC(15,2), "
            "FECHA DATE, HORA TIME, MOMENTO TIMESTAMP, NOTAS BLOB SUB_TYPE TEXT CHARACTER SET ISO8859_1, "
            "DATOS BLOB SUB_TYPE BINARY, F DOUBLE PRECISION)");
    }

    // Works in a transaction of its own and commits it, so that the table or row is visible to the
    // transactions a test opens later.
    void run(const char* sql) {
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.setSql(QString::fromUtf8(sql), true);
        q.exec();
        tr.commit();
    }

    // Members are destroyed in reverse order, so db goes first, while the directory holding its
    // file still exists. Keep db declared after dir.
    TempDir dir;
    QString file;
    fb::Database db;
};

TEST_F(DbTest, WrongPasswordThroughServerAnswersLoginCode) {
    fb::Database other;
    other.setParams(server(file, QStringLiteral("SYSDBA"), QStringLiteral("not-the-password")));
    try {
        other.connect();
        FAIL() << "connected with a wrong password";
    } catch (const fb::Error& e) {
        EXPECT_EQ(e.code(), fb::gds::login);
        EXPECT_FALSE(e.text().isEmpty());
    }
    // A refused login must leave the object reporting itself as not connected.
    EXPECT_FALSE(other.connected());
}

TEST_F(DbTest, ErrorCarriesFirstCodeAndFullText) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    // This line stands outside the try block, so the unknown table is expected to be reported by
    // exec() and not by setSql().
    q.setSql(QStringLiteral("select * from NO_SUCH_TABLE"));
    try {
        q.exec();
        FAIL();
    } catch (const fb::Error& e) {
        // The first code is only the general one. Which table was missing appears in the text
        // alone.
        EXPECT_EQ(e.code(), 335544569); // Dynamic SQL Error
        EXPECT_TRUE(e.text().contains(QStringLiteral("Table unknown"))) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(QStringLiteral("NO_SUCH_TABLE")));
    }
}

// The second update must fail at once instead of waiting for the first. A waiting transaction
// would hang the test, because the commit that would release the row comes later on this same
// thread.
TEST_F(DbTest, TwoTransactionsOnOneAttachmentConflictUnderNowait) {
    run("INSERT INTO T (ID, NOMBRE) VALUES (1, 'uno')");
    fb::Transaction t1(db), t2(db);
    fb::Statement u1(db, &t1), u2(db, &t2);
    u1.setSql(QStringLiteral("update T set NOMBRE = :n where ID = 1"));
    u2.setSql(QStringLiteral("update T set NOMBRE = :n where ID = 1"));
    u1.setParam(QStringLiteral("n"), QStringLiteral("a"));
    u2.setParam(QStringLiteral("n"), QStringLiteral("b"));
    // This change stays uncommitted, which is what makes the next update of the same row conflict.
    u1.exec();
    try {
        u2.exec();
        FAIL() << "no conflict";
    } catch (const fb::Error& e) {
        // Either code is accepted as the report of an update conflict.
        EXPECT_TRUE(e.code() == fb::gds::lock_conflict || e.code() == fb::gds::deadlock) << e.code();
    }
    // the failed statement leaves t2 usable and t1's work intact
    EXPECT_TRUE(t2.active());
    t2.rollback();
    t1.commit();
    fb::Transaction t3(db);
    fb::Statement s(db, &t3);
    s.execSql(QStringLiteral("select NOMBRE from T where ID = 1"));
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.field(0).asString(), QStringLiteral("a"));
}

TEST_F(DbTest, UncommittedWorkIsInvisibleToASecondTransaction) {
    fb::Transaction w(db), r(db);
    fb::Statement ins(db, &w), sel(db, &r);
    ins.setSql(QStringLiteral("insert into T (ID) values (:id)"));
    ins.setParam(QStringLiteral("id"), qint64(7));
    ins.exec();
    sel.setSql(QStringLiteral("select count(*) from T"));
    sel.exec();
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.field(0).asInt(), 0);
    // The reader's transaction stays open across this commit. Under snapshot isolation its second
    // count would still be 0, so the 1 below proves read committed.
    w.commit();
    sel.exec(); // read committed: sees it now
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.field(0).asInt(), 1);
}

TEST_F(DbTest, Windows1252TextIsStoredByteForByte) {
    const QStringList words = {QStringLiteral("Administración"), QStringLiteral("Café"), QStringLiteral("Año"),
                               QStringLiteral("€ 5")};
    {
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.setSql(QStringLiteral("insert into T (ID, NOMBRE) values (:id, :n)"));
        // One statement is executed repeatedly with new parameter values. The index serves as ID,
        // so ordering by ID later returns the words in list order.
        for (int i = 0; i < words.size(); ++i) {
            q.setParam(QStringLiteral("id"), qint64(i));
            q.setParam(QStringLiteral("n"), words[i]);
            q.exec();
        }
        // SQL text itself crosses the layer in the same code page
        fb::Statement lit(db, &tr);
        // ID 10 keeps this row out of the "ID < 10" query below, so it is checked only through
        // isql.
        lit.execSql(QStringLiteral("insert into T (ID, NOMBRE) values (10, 'Tornillería')"));
        tr.commit();
    }
    // read back through the layer
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.execSql(QStringLiteral("select NOMBRE from T where ID < 10 order by ID"));
    QStringList back;
    while (q.next())
        back << q.field(0).asString();
    EXPECT_EQ(back, words);
    tr.commit();
    db.disconnect();

    // and the raw bytes as another client sees them with charset NONE
    QProcess isql;
    // Reading through the layer could hide a mistake made equally when encoding and decoding, so a
    // separate client looks at the bytes too. It receives its login through the environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    env.insert(QStringLiteral("ISC_PASSWORD"), sysdbaPassword());
    isql.setProcessEnvironment(env);
    // With charset NONE the bytes reach the output without being converted.
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("NONE"),
                                           serverPath(file)});
    ASSERT_TRUE(isql.waitForStarted());
    isql.write("set list on; select NOMBRE from T order by ID;\n");
    // isql ends when its input does. With the channel left open, the wait below would run into its
    // 30-second limit.
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(30000));
    const QByteArray out = isql.readAllStandardOutput();
    // The last literal is split because a hex escape takes every hex digit after it, and "a" would
    // otherwise become part of \xed.
    for (const char* expected : {"Administraci\xf3n", "Caf\xe9", "A\xf1o", "\x80 5", "Torniller\xed" "a"})
        EXPECT_TRUE(out.contains(QByteArray(expected))) << out.toStdString();
    // 0xC3 is the lead byte of ó, é, ñ and í in UTF-8, and none of the expected strings contains
    // it.
    EXPECT_FALSE(out.contains(QByteArray("\xc3"))) << "UTF-8 bytes reached the database";
}

TEST_F(DbTest, ExactNumbersRoundTrip) {
    // The quantity has 17 significant digits, more than a double is sure to preserve, so a detour
    // through floating point could change the last ones.
    const fb::Decimal qty = *fb::Decimal::fromString(u"-123456789012.34567");
    const Currency price = *Currency::fromString(u"98765432109.1234");
    {
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.setSql(QStringLiteral("insert into T (ID, CANT, PRECIO, IMPORTE) values (1, :c, :p, :i)"));
        q.setParam(QStringLiteral("c"), qty);
        q.setParam(QStringLiteral("p"), price);
        q.setParam(QStringLiteral("i"), *Currency::fromString(u"10.005")); // the column keeps two decimals
        q.exec();
        tr.commit();
    }
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.execSql(QStringLiteral("select CANT, PRECIO, IMPORTE, CANT * 2 as DOBLE from T"));
    ASSERT_TRUE(q.next());
    // Decimal equality ignores the scale, so value and scale are checked one by one.
    EXPECT_EQ(q.field(QStringLiteral("CANT")).asDecimal().value, qty.value);
    EXPECT_EQ(q.field(QStringLiteral("CANT")).asDecimal().scale, 5);
    EXPECT_EQ(q.field(QStringLiteral("CANT")).asString(), QStringLiteral("-123456789012.34567"));
    EXPECT_EQ(q.field(QStringLiteral("PRECIO")).asCurrency(), price);
    // 10.005 is a tie at two decimals. Ties to even would have stored 10.00, so the half went away
    // from zero.
    EXPECT_EQ(q["IMPORTE"].asString(), QStringLiteral("10.01"));
    // Computed columns stay exact as well, and doubling keeps the five decimals of CANT.
    EXPECT_EQ(q["DOBLE"].asString(), QStringLiteral("-246913578024.69134"));
}

TEST_F(DbTest, ParametersByNameNullsDatesAndTrim) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setSql(QStringLiteral("insert into T (ID, NOMBRE, CLAVE, FECHA, HORA, MOMENTO, F) "
                            "values (:id, :n, :k, :d, :h, :m, :f) returning ID, CLAVE"));
    // The time part counts ten-thousandths of a second since midnight: 3723 seconds and 1234 units
    // make 37231234. QTime stops at milliseconds and could not hold the final 4.
    const fb::Timestamp moment{QDate(2026, 12, 17), 3723 * 10000 + 1234}; // 01:02:03.1234
    q.setParam(QStringLiteral("id"), qint64(3));
    q.setNull(QStringLiteral("n"));
    q.setParam(QStringLiteral("k"), QStringLiteral("AB"));
    q.setParam(QStringLiteral("d"), QDate(1999, 12, 31));
    q.setParam(QStringLiteral("h"), QTime(23, 59, 58, 500));
    q.setParam(QStringLiteral("m"), moment);
    q.setParam(QStringLiteral("f"), 0.25);
    q.exec();
    ASSERT_TRUE(q.next()); // RETURNING gives its row once
    EXPECT_EQ(q["ID"].asInt(), 3);
    EXPECT_EQ(q["CLAVE"].asString(), QStringLiteral("AB        ")); // CHAR as stored
    EXPECT_FALSE(q.next());

    // The insert is not committed yet. This statement sees the row because it shares the
    // transaction.
    fb::Statement s(db, &tr);
    // Trimming is set per statement, which is why q above returned CLAVE padded to its ten
    // characters while s returns "AB".
    s.setTrimChar(true);
    s.setSql(QStringLiteral("select * from T where ID = :id and (:id > 0 or :id is null)"));
    s.setParam(QStringLiteral("ID"), qint64(3)); // names are case-insensitive, every occurrence bound
    s.exec();
    ASSERT_TRUE(s.next());
    EXPECT_TRUE(s["NOMBRE"].isNull());
    EXPECT_EQ(s["CLAVE"].asString(), QStringLiteral("AB"));
    EXPECT_EQ(s["FECHA"].asDate(), QDate(1999, 12, 31));
    EXPECT_EQ(s["HORA"].asTime(), QTime(23, 59, 58, 500));
    EXPECT_EQ(s["MOMENTO"].asTimestamp(), moment);
    EXPECT_DOUBLE_EQ(s["F"].asDouble(), 0.25);
    EXPECT_FALSE(s.next());
}

// Eleven characters into a CHAR(10) must raise an error. The same statement then accepts ten
// without a new setSql(), so a refused value does not spoil it.
TEST_F(DbTest, OversizedTextIsRefusedNotCut) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setSql(QStringLiteral("insert into T (ID, CLAVE) values (1, :k)"));
    q.setParam(QStringLiteral("k"), QStringLiteral("12345678901"));
    EXPECT_THROW(q.exec(), fb::Error);
    q.setParam(QStringLiteral("k"), QStringLiteral("1234567890"));
    EXPECT_NO_THROW(q.exec());
}

TEST_F(DbTest, BlobsRoundTrip) {
    // The size exceeds 65535 bytes, the most one Firebird blob segment can hold, so the data has
    // to travel in several pieces. Since 7 is odd, i * 7 % 256 runs through all 256 byte values,
    // NUL included.
    QByteArray binary(200000, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 7 % 256);
    const QString text = QStringLiteral("Línea uno;\r\nSegunda línea con acentos: áéíóú ñ €");
    {
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.setSql(QStringLiteral("insert into T (ID, NOTAS, DATOS) values (1, :t, :b)"));
        q.setParam(QStringLiteral("t"), text);
        q.setParam(QStringLiteral("b"), binary);
        q.exec();
        tr.commit();
    }
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.execSql(QStringLiteral("select NOTAS, DATOS, octet_length(NOTAS) from T"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q["NOTAS"].asString(), text);
    // octet_length counts stored bytes. The accented letters and the euro sign take one byte each
    // here, and UTF-8 would make the number larger.
    EXPECT_EQ(q.field(2).asInt(), fb::toCp1252(text).size());
    EXPECT_EQ(q["DATOS"].asBytes(), binary);
}

TEST_F(DbTest, AutoCommitEndsTheTransactionAndAutoStartBeginsIt) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setAutoCommit(true);
    q.setSql(QStringLiteral("insert into T (ID) values (5)"));
    // Setting the SQL does not begin a transaction. exec() begins it and, with auto-commit on, has
    // ended it again by the time it returns.
    EXPECT_FALSE(tr.active());
    q.exec();
    EXPECT_FALSE(tr.active());
    q.setAutoStart(false);
    EXPECT_THROW(q.exec(), fb::Error);
}

TEST_F(DbTest, EventsPostedByAnotherAttachmentArrive) {
    // QCoreApplication keeps a reference to argc, so the variable must be declared before app and
    // outlive it.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    fb::EventListener listener(db, {QStringLiteral("VentaKVO"), QStringLiteral("OTRO")});
    QStringList got;
    QObject::connect(&listener, &fb::EventListener::posted, [&](const QString& name, int count) {
        got << QStringLiteral("%1:%2").arg(name).arg(count);
    });
    listener.start();
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit); // let the first (count-only) notification pass
    loop.exec();

    fb::Database other;
    other.setParams(server(file));
    other.connect();
    fb::Transaction tr(other);
    fb::Statement q(other, &tr);
    q.setSql(QStringLiteral("execute block as begin post_event 'VentaKVO'; post_event 'VentaKVO'; end"), true);
    q.exec();
    // Firebird delivers events at commit, not when they are posted. The two posts therefore arrive
    // as one notification with a count of 2.
    tr.commit();

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The recording lambda was connected first, so got already holds the event when the loop is
    // told to quit.
    QObject::connect(&listener, &fb::EventListener::posted, &loop, &QEventLoop::quit);
    // If nothing arrives, the loop ends after five seconds with got empty and the comparison
    // fails, instead of the test hanging.
    deadline.start(5000);
    loop.exec();
    // OTRO is listened for but not posted, so it must not show up here.
    EXPECT_EQ(got, QStringList{QStringLiteral("VentaKVO:2")});
    listener.stop();
}

TEST_F(DbTest, OutputColumnsTellTheirKindAndLayout) {
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.setSql(QStringLiteral("select id, nombre, clave, cant, importe, fecha, hora, momento, notas, datos, f, "
                            "cast(1 as bigint) as grande, cast(1 as smallint) as chico, true as si, sum(id) "
                            "from t group by 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11"));
    // Preparing is enough to describe the columns, and the query is not executed.
    q.prepare();
    using K = fb::Statement::Kind;
    // The kinds group several SQL types: SMALLINT counts as Integer, both NUMERIC columns are
    // Scaled, and the sum of an INTEGER column widens to Int64.
    const std::vector<K> esperados = {K::Integer, K::Text,  K::Text,     K::Scaled,   K::Scaled,
                                      K::Date,    K::Time,  K::Timestamp, K::TextBlob, K::Blob,
                                      K::Double,  K::Int64, K::Integer,  K::Boolean,  K::Int64};
    // A different count must stop the test, since the loop would otherwise index past the end of
    // the expected list.
    ASSERT_EQ(q.columnCount(), int(esperados.size()));
    for (int i = 0; i < q.columnCount(); ++i)
        EXPECT_EQ(int(q.columnKind(i)), int(esperados[size_t(i)])) << q.columnName(i).toStdString();
    EXPECT_EQ(q.column(1).length, 60u); // single-byte text: characters
    EXPECT_EQ(q.column(2).length, 10u);
    // The column scale is negative, -5 for five decimals, while Decimal::scale holds a positive 5.
    // Code moving between the two has to flip the sign.
    EXPECT_EQ(q.column(3).scale, -5);
    EXPECT_EQ(q.column(4).scale, -2);
    // The aggregate has no alias, so its name comes from the server.
    EXPECT_EQ(q.columnName(14), QStringLiteral("SUM"));
}

} // namespace
