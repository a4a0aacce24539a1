#pragma once

#include "error.h"
#include "sqlscript.h"

#include <functional>

namespace fb {

class Database;
class Transaction;

// Runs a script statement by statement in one transaction. A COMMIT in the
// script commits and starts the next transaction; DDL is committed at once
// (as isql's autoddl does) so later statements see what it created.
class ScriptRunner {
public:
    using ErrorHandler = std::function<void(const ScriptStatement&, const Error&)>;

    explicit ScriptRunner(Transaction& tr) : m_tr(tr) {}

    void setContinueOnError(bool on) { m_continue = on; }
    void setCommitAfterDdl(bool on) { m_commitDdl = on; }
    void setErrorHandler(ErrorHandler h) { m_onError = std::move(h); }

    struct Result {
        int executed = 0;
        int failed = 0;
    };

    // Ends with a commit; without continue-on-error the first failure rolls back and throws.
    Result run(const QString& script);
    Result run(const QList<ScriptStatement>& statements);

private:
    void handleFailure(const ScriptStatement& s, const Error& e, Result& r);

    Transaction& m_tr;
    bool m_continue = false;
    bool m_commitDdl = true;
    ErrorHandler m_onError;
};

} // namespace fb
