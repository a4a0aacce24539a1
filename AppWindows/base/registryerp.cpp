/*
 * Writes one value of the ERP's settings tree by walking down from padre_id 0, where the id found
 * or created for each folder becomes the parent of the next lookup. All statements share the
 * configuration transaction that escribeValor starts first, so nodes inserted during the walk last
 * only if the caller commits.
 */
#include "registryerp.h"

#include "conexiones.h"

namespace registry_erp {

namespace {


// Answers 0 for a missing node, which escribeValor takes as the order to create it. The match is
// on name and parent; tipo is not compared.
int nodo(Conexiones& c, const QString& nombre, int padre) {
    fb::Statement q(c.fbConfig, &c.fbConfigTrans);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("select elemento_id from registry where nombre = :n and padre_id = :p"));
    q.setParam(QStringLiteral("n"), nombre);
    q.setParam(QStringLiteral("p"), qint64(padre));
    q.exec();
    return q.next() ? q.field(0).asInt() : 0;
}

int siguienteId(Conexiones& c) {
    fb::Statement q(c.fbConfig, &c.fbConfigTrans);
    q.execSql(QStringLiteral("select gen_id(id_catalogos, 1) from rdb$database"));
    q.next();
    return q.field(0).asInt();
}

// Without a MATCHING clause Firebird chooses between update and insert by the table's primary key.
qint64 escribeNodo(Conexiones& c, int id, const QString& nombre, const QString& tipo, int padre,
                   const fb::ParamValue& valor) {
    fb::Statement q(c.fbConfig, &c.fbConfigTrans);
    q.setSql(QStringLiteral("update or insert into registry (elemento_id, nombre, tipo, padre_id, valor) "
                            "values (:id, :n, :t, :p, :v)"));
    q.setParam(QStringLiteral("id"), qint64(id));
    q.setParam(QStringLiteral("n"), nombre);
    q.setParam(QStringLiteral("t"), tipo);
    q.setParam(QStringLiteral("p"), qint64(padre));
    q.setParam(QStringLiteral("v"), valor);
    q.exec();
    return q.rowsAffected();
}

} // namespace

qint64 escribeValor(Conexiones& c, const QStringList& carpetas, const QString& nombre, const QString& valor) {
    c.TStart_Config();
    int padre = 0;
    for (const QString& carpeta : carpetas) {
        int id = nodo(c, carpeta, padre);
        if (id == 0) {
            id = siguienteId(c);
            escribeNodo(c, id, carpeta, QStringLiteral("L"), padre, std::monostate{});
        }
        padre = id;
    }
    int id = nodo(c, nombre, padre);
    // An existing value keeps its id, so its row is updated in place.
    if (id == 0)
        id = siguienteId(c);
    return escribeNodo(c, id, nombre, QStringLiteral("V"), padre, valor);
}

} // namespace registry_erp
