#pragma once

#include <QString>
#include <QStringList>

class Conexiones;

// The ERP's own settings tree `registry` in the configuration database: folders ("L")
// and values ("V") by padre_id; new nodes take their id from ID_CATALOGOS.
namespace registry_erp {

// Makes sure of the folders `carpetas` (the first at the root) and writes the value
// `nombre` := `valor` under the last one, with UPDATE OR INSERT; existing folders are
// not rewritten. Runs in the configuration transaction (started when needed) and
// neither commits nor rolls back; answers the rows the value's write touched.
qint64 escribeValor(Conexiones& c, const QStringList& carpetas, const QString& nombre, const QString& valor);

} // namespace registry_erp
