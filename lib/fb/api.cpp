/*
 * Hands out the Firebird client library's process-wide interfaces, each fetched on first use and
 * kept in a function-local static, and turns call results into fb::Error: a Status is passed to a
 * call, then check() throws if that call failed.
 */
#include "api_p.h"

#include "codec.h"

namespace fb::detail {

Firebird::IMaster* master() {
    static Firebird::IMaster* m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IProvider* provider() {
    static Firebird::IProvider* p = master()->getDispatcher();
    return p;
}

Firebird::IUtil* util() {
    static Firebird::IUtil* u = master()->getUtilInterface();
    return u;
}

Status::Status() : m_status(master()->getStatus()), m_wrapper(m_status) {}

Status::~Status() { m_status->dispose(); }

bool Status::failed() const {
    return (m_wrapper.getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

void Status::clear() { m_wrapper.init(); }

Error Status::toError() const {
    const ISC_STATUS* v = m_status->getErrors();
    qint64 code = 0;
    if (v && v[0] == isc_arg_gds)
        code = v[1];
    char buf[4096];
    util()->formatStatus(buf, sizeof buf, m_status);
    // The server's messages come in the attachment's byte encoding.
    QString text = fromCp1252(buf, qsizetype(qstrlen(buf))).trimmed();
    return Error(code, text);
}

void Status::check() {
    if (!failed())
        return;
    // Copied out first, since clear() wipes the vector that the code and text are read from.
    Error e = toError();
    clear();
    throw e;
}

} // namespace fb::detail
