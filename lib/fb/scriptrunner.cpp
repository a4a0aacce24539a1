/*
 * Executes statements in order on one Transaction object, starting it again whenever a COMMIT, a
 * ROLLBACK or the commit after DDL has ended it. Errors of single statements go to
 * handleFailure(), which counts and reports them and then either returns, so that the run goes on,
 * or rolls back and throws. A lost connection bypasses it and leaves at once.
 */
#include "scriptrunner.h"

#include "database.h"
#include "statement.h"
#include "transaction.h"

namespace fb {

ScriptRunner::Result ScriptRunner::run(const QString& script) { return run(splitScript(script)); }

void ScriptRunner::handleFailure(const ScriptStatement& s, const Error& e, Result& r) {
    ++r.failed;
    if (m_onError)
        m_onError(s, e);
    if (!m_continue) {
        if (m_tr.active()) {
            // A rollback error is swallowed so that the caller gets the error that led to it.
            try {
                m_tr.rollback();
            } catch (const Error&) {
            }
        }
        throw e;
    }
}

ScriptRunner::Result ScriptRunner::run(const QList<ScriptStatement>& statements) {
    Result r;
    if (!m_tr.active())
        m_tr.start();
    for (const ScriptStatement& s : statements) {
        if (!m_tr.active())
            m_tr.start();
        switch (s.kind) {
        case ScriptStatement::Commit:
            m_tr.commit();
            continue;
        case ScriptStatement::Rollback:
            m_tr.rollback();
            continue;
        case ScriptStatement::Sql:
            break;
        }
        bool ddl = false;
        try {
            // The Statement lives inside the try block, so it is destroyed before the commit
            // below; ddl carries its answer out.
            Statement q(m_tr.database(), &m_tr);
            q.setSql(s.text, true);
            q.exec();
            ddl = q.isDdl();
            ++r.executed;
        } catch (const Error& e) {
            if (e.isConnectionLost())
                throw;
            handleFailure(s, e, r);
            continue;
        }
        if (ddl && m_commitDdl) {
            try {
                m_tr.commit();
            } catch (const Error& e) {
                if (e.isConnectionLost())
                    throw;
                // the deferred work failed: drop it and go on with a fresh transaction
                try {
                    m_tr.rollback();
                } catch (const Error&) {
                }
                // It was counted when it ran, so it moves from executed to failed.
                --r.executed;
                handleFailure(s, e, r);
            }
        }
    }
    if (m_tr.active())
        m_tr.commit();
    return r;
}

} // namespace fb
