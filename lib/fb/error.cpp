/*
 * Carries a GDS code with its text, which std::runtime_error gets as UTF-8 for what(), and singles
 * out the codes that mean the attachment is gone.
 */
#include "error.h"

namespace fb {

Error::Error(qint64 code, const QString& text) : std::runtime_error(text.toStdString()), m_code(code), m_text(text) {}

bool Error::isConnectionLost() const { return isConnectionLostCode(m_code); }

bool Error::isConnectionLostCode(qint64 code) {
    switch (code) {
    case gds::conn_lost:
    case gds::network_error:
    case gds::net_read_err:
    case gds::net_write_err:
    case gds::lost_db_connection:
    case gds::att_shutdown:
    case gds::shutdown:
        return true;
    default:
        return false;
    }
}

} // namespace fb
