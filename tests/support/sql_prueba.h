#pragma once

#include "testenv.h"

#include "fb/statement.h"
#include "fb/transaction.h"

#include <QStringList>
#include <initializer_list>
#include <utility>

namespace testenv {

using Params = std::initializer_list<std::pair<const char*, fb::ParamValue>>;

// Plain SQL on an attachment of the test's own, to prepare rows and look at what the
// program stored; every call commits.
class Sql {
public:
    explicit Sql(const fb::ConnectParams& p) : tr(db) {
        db.setParams(p);
        db.connect();
    }
    // SYSDBA through the run's server.
    explicit Sql(const QString& file) : Sql(server(file)) {}

    // The RETURNING value when the statement has one, else the rows it changed.
    qint64 exec(const QString& sql, Params ps = {}) {
        fb::Statement q(db, &tr);
        q.setSql(sql);
        for (const auto& [n, v] : ps)
            q.setParam(QLatin1String(n), v);
        q.exec();
        const qint64 r = q.next() ? q.field(0).asInt64() : q.rowsAffected();
        q.close();
        tr.commit();
        return r;
    }
    void ddl(const QString& sql) {
        fb::Statement q(db, &tr);
        q.setSql(sql, true);
        q.exec();
        tr.commit();
    }
    // Every row as text, columns joined by "|", null as "<null>".
    QStringList filas(const QString& sql, Params ps = {}) {
        fb::Statement q(db, &tr);
        q.setTrimChar(true);
        q.setSql(sql);
        for (const auto& [n, v] : ps)
            q.setParam(QLatin1String(n), v);
        q.exec();
        QStringList r;
        while (q.next()) {
            QStringList c;
            for (int i = 0; i < q.columnCount(); ++i)
                c << (q.field(i).isNull() ? QStringLiteral("<null>") : q.field(i).asString().trimmed());
            r << c.join(QLatin1Char('|'));
        }
        q.close();
        tr.commit();
        return r;
    }
    // The first row as filas() writes it, "<none>" when there is none.
    QString valor(const QString& sql, Params ps = {}) {
        const QStringList r = filas(sql, ps);
        return r.isEmpty() ? QStringLiteral("<none>") : r.first();
    }
    // The first column of the first row, -1 when there is no row.
    qint64 entero(const QString& sql, Params ps = {}) {
        fb::Statement q(db, &tr);
        q.setSql(sql);
        for (const auto& [n, v] : ps)
            q.setParam(QLatin1String(n), v);
        q.exec();
        const qint64 r = q.next() ? q.field(0).asInt64() : -1;
        q.close();
        tr.commit();
        return r;
    }

    fb::Database db;
    fb::Transaction tr;
};

} // namespace testenv
