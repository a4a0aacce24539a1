#pragma once

#include "error.h"

#include <QString>
#include <functional>
#include <vector>

namespace Firebird {
class IAttachment;
}

namespace fb {

class Transaction;
class Statement;

struct ConnectParams {
    QString database;   // as the client library takes it: "host:path", "host/port:path" or a local path
    QString user;
    QString password;   // never logged or shown
    QString role;
    int dialect = 3;
};

// One attachment. Transactions and statements made on it register themselves,
// so that a lost connection or a disconnect invalidates them all at once.
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void setParams(const ConnectParams& p) { m_params = p; }
    const ConnectParams& params() const { return m_params; }

    // Reconnect on next use after the connection was lost (the company database).
    void setAutoReconnect(bool on) { m_autoReconnect = on; }
    bool autoReconnect() const { return m_autoReconnect; }

    void connect();      // throws Error
    void disconnect();   // rolls back open transactions first; never throws
    bool connected() const { return m_att != nullptr; }
    // A connection was made and then lost; the next use reconnects when allowed.
    bool lost() const { return m_lost; }

    // Every (re)connection gets a new number; statements re-prepare when it changes.
    quint64 generation() const { return m_generation; }

    // The live attachment; reconnects a lost one when auto-reconnect is on, else throws.
    Firebird::IAttachment* attachment();

    // Called by the layer when a call on this attachment failed.
    void noteError(const Error& e);

    // Creation of a new database file (tools and fixtures).
    static void createDatabase(const ConnectParams& p, const QString& charset = QStringLiteral("ISO8859_1"),
                               int pageSize = 8192);
    static void dropDatabase(const ConnectParams& p);

    // The client library answers SIGINT and SIGTERM by shutting every attachment of the process
    // down from a thread of its own; after this call it leaves them alone, so that a program that
    // ends on those signals can roll back and detach in its own order.
    static void keepAttachmentsOnSignals();

    // Server-side version text, e.g. "LI-V3.0.11.33703".
    QString serverVersion();

private:
    friend class Transaction;
    friend class Statement;
    void dropHandles();

    ConnectParams m_params;
    Firebird::IAttachment* m_att = nullptr;
    bool m_autoReconnect = false;
    bool m_lost = false;
    quint64 m_generation = 0;
    std::vector<Transaction*> m_transactions;
    std::vector<Statement*> m_statements;
};

} // namespace fb
