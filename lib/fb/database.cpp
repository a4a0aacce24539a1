/*
 * Opens and closes one Firebird attachment and keeps the statements and transactions registered on
 * it in step with its life. Callers reach the attachment through attachment(), which reconnects
 * after a loss if that is allowed. A lost connection reported to noteError drops every registered
 * handle and marks the database as lost, whereas disconnect() leaves it not lost, so a later use
 * throws instead of reconnecting. The static functions work on an attachment of their own or on
 * the whole process.
 */
#include "database.h"

#include "api_p.h"
#include "codec.h"
#include "statement.h"
#include "transaction.h"

#include <algorithm>
#include <ibase.h>

using namespace Firebird;

namespace fb {

namespace {

// The caller owns the returned builder and must dispose it. Empty user, password and role are left
// out of the block rather than sent as empty strings.
IXpbBuilder* buildDpb(detail::Status& st, const ConnectParams& p) {
    IXpbBuilder* dpb = detail::util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    st.check();
    auto putString = [&](unsigned char tag, const QString& value) {
        const QByteArray bytes = toCp1252(value);
        dpb->insertBytes(&st, tag, bytes.constData(), unsigned(bytes.size()));
    };
    if (!p.user.isEmpty())
        putString(isc_dpb_user_name, p.user);
    if (!p.password.isEmpty())
        putString(isc_dpb_password, p.password);
    if (!p.role.isEmpty())
        putString(isc_dpb_sql_role_name, p.role);
    putString(isc_dpb_lc_ctype, QStringLiteral("NONE"));
    dpb->insertInt(&st, isc_dpb_sql_dialect, p.dialect);
    st.check();
    return dpb;
}

} // namespace

Database::~Database() { disconnect(); }

void Database::connect() {
    if (m_att)
        disconnect();
    detail::Status st;
    IXpbBuilder* dpb = buildDpb(st, m_params);
    const QByteArray path = toCp1252(m_params.database);
    IAttachment* att = detail::provider()->attachDatabase(&st, path.constData(), dpb->getBufferLength(&st),
                                                           dpb->getBuffer(&st));
    dpb->dispose();
    // A failed attempt leaves m_att null and m_lost as it was, so after a loss the next use tries
    // again.
    if (st.failed()) {
        if (att)
            att->release();
        st.check();
    }
    m_att = att;
    m_lost = false;
    ++m_generation;
}

void Database::dropHandles() {
    for (Statement* s : m_statements)
        s->dropHandles();
    for (Transaction* t : m_transactions)
        t->dropHandle();
}

void Database::disconnect() {
    if (!m_att)
        return;
    // Statement handles go before the transactions they ran in, and both before the detach.
    for (Statement* s : m_statements)
        s->dropHandles();
    for (Transaction* t : m_transactions) {
        if (t->active()) {
            // A rollback that fails must not stop the detach, since the destructor also comes
            // through here.
            try {
                t->rollback();
            } catch (const Error&) {
            }
        }
        t->dropHandle();
    }
    detail::Status st;
    m_att->detach(&st);
    // A successful detach releases the interface itself, so release() is left for the failed case.
    if (st.failed())
        m_att->release();
    m_att = nullptr;
    m_lost = false;
}

void Database::noteError(const Error& e) {
    if (!m_att || !e.isConnectionLost())
        return;
    // The attachment is dead: forget every handle on it; its work is gone.
    dropHandles();
    m_att->release();
    m_att = nullptr;
    m_lost = true;
}

IAttachment* Database::attachment() {
    if (!m_att) {
        if (m_lost && m_autoReconnect)
            connect();
        else
            throw Error(0, QStringLiteral("La base de datos no está conectada"));
    }
    return m_att;
}

void Database::createDatabase(const ConnectParams& p, const QString& charset, int pageSize) {
    detail::Status st;
    IXpbBuilder* dpb = buildDpb(st, p);
    dpb->insertInt(&st, isc_dpb_page_size, pageSize);
    const QByteArray cs = charset.toLatin1();
    dpb->insertBytes(&st, isc_dpb_set_db_charset, cs.constData(), unsigned(cs.size()));
    st.check();
    const QByteArray path = toCp1252(p.database);
    IAttachment* att = detail::provider()->createDatabase(&st, path.constData(), dpb->getBufferLength(&st),
                                                           dpb->getBuffer(&st));
    dpb->dispose();
    if (st.failed()) {
        if (att)
            att->release();
        st.check();
    }
    att->detach(&st);
    if (st.failed())
        att->release();
}

void Database::dropDatabase(const ConnectParams& p) {
    Database db;
    db.setParams(p);
    db.connect();
    detail::Status st;
    db.m_att->dropDatabase(&st);
    if (st.failed()) {
        // m_att is still set here, so db's destructor detaches as the exception leaves.
        Error e = st.toError();
        throw e;
    }
    // The successful drop consumed the attachment; clearing the pointer keeps the destructor from
    // detaching it again.
    db.m_att = nullptr;
}

namespace {
int vetoSignalShutdown(const int reason, const int, void*) {
    return reason == fb_shutrsn_signal ? 1 : 0; // non-zero cancels that shutdown
}
} // namespace

void Database::keepAttachmentsOnSignals() {
    ISC_STATUS_ARRAY status{};
    fb_shutdown_callback(status, vetoSignalShutdown, fb_shut_confirmation, nullptr);
}

QString Database::serverVersion() {
    detail::Status st;
    const unsigned char items[] = {isc_info_firebird_version, isc_info_end};
    unsigned char buf[512] = {};
    attachment()->getInfo(&st, sizeof items, items, sizeof buf, buf);
    st.check();
    if (buf[0] != isc_info_firebird_version)
        return {};
    // item, 2-byte length, count, then length-prefixed strings
    const int n = buf[3];
    if (n < 1)
        return {};
    // Only the first string is read: its length is at byte 4 and its text starts at byte 5.
    const int len = buf[4];
    return QString::fromLatin1(reinterpret_cast<const char*>(buf + 5), len);
}

} // namespace fb
