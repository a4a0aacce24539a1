#pragma once
// Internal: access to the client library's master interface and status checks.

#include "error.h"

#include <firebird/Interface.h>

namespace fb::detail {

Firebird::IMaster* master();
Firebird::IProvider* provider();
Firebird::IUtil* util();

// Status holder for one call sequence; throws fb::Error when a call failed.
class Status {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Firebird::CheckStatusWrapper* operator&() { return &m_wrapper; }
    Firebird::CheckStatusWrapper* get() { return &m_wrapper; }
    bool failed() const;
    void check(); // throws and clears
    Error toError() const;
    void clear();

private:
    Firebird::IStatus* m_status;
    Firebird::CheckStatusWrapper m_wrapper;
};

} // namespace fb::detail
