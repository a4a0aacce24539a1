#pragma once

// A company database of the ERP double with the program's own tables, one copy per test, and a
// few readers that look at it from an attachment of their own.

#include "support/testenv.h"

#include "base/conexiones.h"
#include "fb/database.h"
#include "fb/scriptrunner.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

inline void iniciaRecursosEsquemaPrueba() {
    Q_INIT_RESOURCE(schema);
}

namespace registro_prueba {

inline QString leeRecurso(const QString& ruta) {
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing resource " + ruta.toStdString());
    return QString::fromUtf8(f.readAll());
}

// The company database "FERREALAMO" of the double with the own tables and triggers, made once per run.
inline QString plantilla() {
    static std::unique_ptr<testenv::ErpCopy> erp;
    static QString ruta;
    static std::once_flag once;
    std::call_once(once, [] {
        iniciaRecursosEsquemaPrueba();
        erp = std::make_unique<testenv::ErpCopy>();
        ruta = erp->empresa(QStringLiteral("FERREALAMO"));
        fb::Database db;
        db.setParams(testenv::server(ruta));
        db.connect();
        for (const char* s :
             {":/schema/tablas.sql", ":/schema/procedimientos.sql", ":/schema/permisos.sql"}) {
            fb::Transaction tr(db);
            fb::ScriptRunner run(tr);
            run.setContinueOnError(true);
            run.run(leeRecurso(QString::fromLatin1(s)));
        }
        db.disconnect();
    });
    return ruta;
}

// This test's own copy.
class BaseRegistro {
public:
    BaseRegistro() {
        m_ruta = m_dir.file(QStringLiteral("FERREALAMO.fdb"));
        if (!QFile::copy(plantilla(), m_ruta)) throw std::runtime_error("cannot copy the test database");
        QFile::setPermissions(m_ruta, QFile::ReadOwner | QFile::WriteOwner);
    }
    const QString& ruta() const { return m_ruta; }

    // The program's connection, as SYSDBA through the server.
    void conecta(Conexiones& c) const {
        c.fbDatabase.setParams(
            Conexiones::parametros(m_ruta, QStringLiteral("SYSDBA"), testenv::sysdbaPassword()));
        const ResultadoConexion r = c.Conectar(c.fbDatabase);
        if (!r.ok) throw std::runtime_error(r.mensaje.toStdString());
    }

private:
    testenv::TempDir m_dir;
    QString m_ruta;
};

// An attachment of its own that sees only committed work.
class Observador {
public:
    explicit Observador(const QString& ruta) {
        m_db.setParams(testenv::server(ruta));
        m_db.connect();
    }

    int entero(const QString& sql, const QString& p = QString(), const QString& v = QString()) {
        fb::Transaction tr(m_db);
        fb::Statement q(m_db, &tr);
        q.setSql(sql);
        if (!p.isEmpty()) q.setParam(p, v);
        q.exec();
        const int n = q.next() ? q.field(0).asInt() : 0;
        q.close();
        tr.commit();
        return n;
    }

    int filasRegistro() { return entero(QStringLiteral("select count(*) from kvo_registro")); }

    struct Nodo {
        int id = 0;
        QString tipo;
        int padre = 0;
        QString valor;
        bool nulo = false;
    };

    // The node at a path of names from the root ("Pravolen", "Inventarios", "Folio Inventario").
    std::optional<Nodo> nodo(const QStringList& ruta) {
        fb::Transaction tr(m_db);
        fb::Statement q(m_db, &tr);
        q.setSql(QStringLiteral("select registro_id, tipo, padre_id, valor from kvo_registro where padre_id "
                                "= :p and nombre = :n"));
        Nodo actual;
        for (const QString& n : ruta) {
            q.setParam(QStringLiteral("p"), qint64(actual.id));
            q.setParam(QStringLiteral("n"), n);
            q.exec();
            if (!q.next()) return std::nullopt;
            actual.id = q.field(0).asInt();
            actual.tipo = q.field(1).asString().trimmed();
            actual.padre = q.field(2).asInt();
            actual.nulo = q.field(3).isNull();
            actual.valor = q.field(3).asString();
            if (q.next()) throw std::runtime_error("two nodes of the same name under one parent");
            q.close();
        }
        tr.commit();
        return actual;
    }

    fb::Database& db() { return m_db; }

private:
    fb::Database m_db;
};

} // namespace registro_prueba
