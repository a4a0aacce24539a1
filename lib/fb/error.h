#pragma once

#include <QString>
#include <stdexcept>

namespace fb {

// GDS codes the program reacts to by number.
namespace gds {
constexpr qint64 arith_except = 335544321;
constexpr qint64 deadlock = 335544336;
constexpr qint64 lock_conflict = 335544345;
constexpr qint64 no_dup = 335544349;
constexpr qint64 update_conflict = 335544451;
constexpr qint64 foreign_key = 335544466;
constexpr qint64 login = 335544472;
constexpr qint64 shutdown = 335544528;
constexpr qint64 conn_lost = 335544648;
constexpr qint64 unique_key_violation = 335544665;
constexpr qint64 network_error = 335544721;
constexpr qint64 net_read_err = 335544726;
constexpr qint64 net_write_err = 335544727;
constexpr qint64 lost_db_connection = 335544741;
constexpr qint64 att_shutdown = 335544856;
constexpr qint64 string_truncation = 335544914;
} // namespace gds

// A database error: the first GDS code of the status vector and the server's
// full interpreted text. Client-side faults of this layer carry code 0.
class Error : public std::runtime_error {
public:
    Error(qint64 code, const QString& text);

    qint64 code() const { return m_code; }
    const QString& text() const { return m_text; }
    // The attachment is gone (server stopped, network lost, shutdown).
    bool isConnectionLost() const;

    static bool isConnectionLostCode(qint64 code);

private:
    qint64 m_code;
    QString m_text;
};

} // namespace fb
