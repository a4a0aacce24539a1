/*
 * Exercises a connection that dies under a live fb::Statement, once with auto-reconnect on and
 * once with it off. Each test connects to a server, runs a query, calls restartServer() and then
 * reuses the same statement. The first failure is expected in both; after it, one test must
 * recover by itself and the other must keep failing until connect() is called.
 */
#include "support/testenv.h"

#include "fb/statement.h"
#include "fb/transaction.h"

#include <gtest/gtest.h>

using namespace testenv;

// The server goes away between two statements: the statement that meets the loss
// fails with its error, its transaction's work is gone, and the next use reconnects.
TEST(Reconnect, FirstStatementAfterServerRestartFailsThenNextSucceeds) {
    TempDir dir;
    const QString file = createEmptyDatabase(dir);
    fb::Database db;
    db.setParams(server(file));
    db.setAutoReconnect(true);
    db.connect();
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.execSql(QStringLiteral("select mon$attachment_id from mon$attachments where mon$attachment_id = current_connection"));
    ASSERT_TRUE(q.next());
    const qint64 before = q.field(0).asInt64();
    const quint64 generation = db.generation();

    restartServer();

    // Either the execute or the fetch may report the loss, so both calls sit inside the try.
    try {
        q.exec();
        q.next();
        FAIL() << "the statement did not notice the lost connection";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.isConnectionLost()) << e.code() << " " << e.text().toStdString();
    }
    EXPECT_FALSE(tr.active());
    EXPECT_TRUE(db.lost());

    q.exec();
    ASSERT_TRUE(q.next());
    // A changed generation shows that the row came over a new connection.
    EXPECT_NE(db.generation(), generation);
    EXPECT_TRUE(db.connected());
    (void)before;
}

TEST(Reconnect, WithoutAutoReconnectTheDatabaseStaysDown) {
    TempDir dir;
    const QString file = createEmptyDatabase(dir);
    fb::Database db;
    db.setParams(server(file));
    db.connect();
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    q.execSql(QStringLiteral("select 1 from rdb$database"));
    restartServer();
    auto leer = [&] {
        q.exec();
        return q.next();
    };
    EXPECT_THROW(leer(), fb::Error);
    EXPECT_FALSE(db.connected());
    try {
        leer();
        FAIL() << "reconnected without being allowed to";
    } catch (const fb::Error& e) {
        EXPECT_FALSE(e.isConnectionLost()); // "not connected", not a second network failure
    }
    // After an explicit connect() the statement runs again without its SQL being set anew.
    db.connect();
    q.exec();
    EXPECT_TRUE(q.next());
}
