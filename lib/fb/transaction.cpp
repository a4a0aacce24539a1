/*
 * Drives one Firebird transaction: packs the chosen options into a parameter block, starts it, and
 * ends it by commit or rollback. A non-null m_tra is what marks the transaction as active, and
 * every path that ends it must clear that pointer. Failed calls are turned into an Error, which
 * the database notes before it is thrown.
 */
#include "transaction.h"

#include "api_p.h"
#include "database.h"

#include <algorithm>

using namespace Firebird;

namespace fb {

Transaction::Transaction(Database& db, const Tpb& tpb) : m_db(db), m_tpb(tpb) {
    m_db.m_transactions.push_back(this);
}

// Cannot report a failure, so the rollback status only decides who frees the interface: a
// successful rollback releases it, a failed one leaves that to us.
Transaction::~Transaction() {
    if (m_tra) {
        detail::Status st;
        m_tra->rollback(&st);
        if (st.failed())
            m_tra->release();
        m_tra = nullptr;
    }
    auto& v = m_db.m_transactions;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// Lets go of the interface without committing or rolling back; harmless when nothing is active.
void Transaction::dropHandle() {
    if (m_tra) {
        m_tra->release();
        m_tra = nullptr;
    }
}

void Transaction::fail(const Error& e) {
    m_db.noteError(e);
    throw e;
}

void Transaction::start() {
    if (m_tra)
        throw Error(0, QStringLiteral("La transacción ya está activa"));
    IAttachment* att = m_db.attachment();
    detail::Status st;
    std::string tpb;
    if (!m_tpb.serverDefault) {
        tpb.push_back(char(isc_tpb_version3));
        switch (m_tpb.isolation) {
        case Tpb::Concurrency:
            tpb.push_back(char(isc_tpb_concurrency));
            break;
        case Tpb::Consistency:
            tpb.push_back(char(isc_tpb_consistency));
            break;
        case Tpb::ReadCommitted:
            tpb.push_back(char(isc_tpb_read_committed));
            tpb.push_back(char(m_tpb.recVersion ? isc_tpb_rec_version : isc_tpb_no_rec_version));
            break;
        }
        tpb.push_back(char(m_tpb.readOnly ? isc_tpb_read : isc_tpb_write));
        tpb.push_back(char(m_tpb.wait ? isc_tpb_wait : isc_tpb_nowait));
        // The timeout goes as tag, length 4, then the seconds with the low byte first: 300 (0x12C)
        // is written 2C 01 00 00.
        if (m_tpb.wait && m_tpb.lockTimeout > 0) {
            tpb.push_back(char(isc_tpb_lock_timeout));
            tpb.push_back(char(4));
            const quint32 t = quint32(m_tpb.lockTimeout);
            for (int i = 0; i < 4; ++i)
                tpb.push_back(char((t >> (8 * i)) & 0xFF));
        }
    }
    ITransaction* tra = att->startTransaction(&st, unsigned(tpb.size()),
                                              reinterpret_cast<const unsigned char*>(tpb.data()));
    if (st.failed())
        fail(st.toError());
    m_tra = tra;
}

void Transaction::commit() {
    if (!m_tra)
        return;
    detail::Status st;
    m_tra->commit(&st);
    // After any failure other than a lost connection m_tra stays set, so the caller can still roll
    // back.
    if (st.failed()) {
        Error e = st.toError();
        if (e.isConnectionLost()) {
            // the work is gone with the attachment
            m_tra->release();
            m_tra = nullptr;
        }
        fail(e);
    }
    m_tra = nullptr; // commit released the interface
}

// Keeps m_tra, so the transaction remains active after the work is committed.
void Transaction::commitRetaining() {
    if (!m_tra)
        return;
    detail::Status st;
    m_tra->commitRetaining(&st);
    if (st.failed())
        fail(st.toError());
}

void Transaction::rollback() {
    if (!m_tra)
        return;
    detail::Status st;
    m_tra->rollback(&st);
    if (st.failed()) {
        Error e = st.toError();
        // A rollback that cannot reach the server still ends the transaction here.
        m_tra->release();
        m_tra = nullptr;
        fail(e);
    }
    m_tra = nullptr;
}

} // namespace fb
