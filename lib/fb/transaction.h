#pragma once

#include "error.h"

namespace Firebird {
class ITransaction;
}

namespace fb {

class Database;

// Transaction parameters, always explicit.
struct Tpb {
    enum Isolation { Concurrency, ReadCommitted, Consistency };
    Isolation isolation = ReadCommitted;
    bool recVersion = true;
    bool wait = false;
    bool readOnly = false;
    int lockTimeout = 0;       // seconds, with wait only; 0 = wait forever
    bool serverDefault = false; // an empty TPB: the server's defaults (concurrency, wait, write)

    // write, nowait, rec_version, read_committed: the program's four main transactions
    static Tpb readCommittedWrite() { return {}; }
    static Tpb serverDefaults() {
        Tpb t;
        t.serverDefault = true;
        return t;
    }
};

class Transaction {
public:
    explicit Transaction(Database& db, const Tpb& tpb = Tpb::readCommittedWrite());
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Database& database() const { return m_db; }
    const Tpb& tpb() const { return m_tpb; }
    void setTpb(const Tpb& tpb) { m_tpb = tpb; }

    void start();           // throws when already active
    void commit();
    void commitRetaining();
    void rollback();
    bool active() const { return m_tra != nullptr; }

    Firebird::ITransaction* handle() const { return m_tra; }

private:
    friend class Database;
    void dropHandle();
    void fail(const Error& e);

    Database& m_db;
    Tpb m_tpb;
    Firebird::ITransaction* m_tra = nullptr;
};

// Rolls the transaction back unless commit() was reached.
class TransactionGuard {
public:
    explicit TransactionGuard(Transaction& t) : m_t(t) {
        if (!m_t.active())
            m_t.start();
    }
    ~TransactionGuard() {
        if (!m_done && m_t.active()) {
            try {
                m_t.rollback();
            } catch (const Error&) {
            }
        }
    }
    void commit() {
        m_t.commit();
        m_done = true;
    }
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

private:
    Transaction& m_t;
    bool m_done = false;
};

} // namespace fb
