/*
 * Asks a stored procedure for one quantity on the caller's own statement; the statement is closed
 * after each read, so it can run again with other ids.
 */
#include "inv_existencia.h"

#include "fb/statement.h"

const QString& SqlExistencia() {
    static const QString sql = QStringLiteral("execute procedure kvo_calc_disp_artalm(:articulo, :almacen)");
    return sql;
}

std::optional<fb::Decimal> LeeExistencia(fb::Statement& s, qint64 articuloId, qint64 almacenId) {
    if (s.sql() != SqlExistencia()) s.setSql(SqlExistencia());
    s.setParam(QStringLiteral("articulo"), articuloId);
    s.setParam(QStringLiteral("almacen"), almacenId);
    s.exec();
    std::optional<fb::Decimal> e;
    if (s.next() && !s.field(0).isNull()) e = s.field(0).asDecimal();
    s.close();
    return e;
}
