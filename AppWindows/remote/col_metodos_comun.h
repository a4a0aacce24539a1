#pragma once

// What the remote method files share: table fields, the trimmed working set, statement values
// and the checks uploads make in the desktop's own words. Internal to remote.

#include "col_metodos.h"

#include "base/avisos.h"
#include "fb/currency.h"
#include "fb/error.h"
#include "fb/statement.h"

#include <QDate>
#include <QString>
#include <optional>
#include <stdexcept>
#ifdef __linux__
#include <malloc.h>
#endif

namespace metodos_remotos {

using mt::Type;

inline mt::Field campo(const char* nombre, Type t, int largo = 0) {
    mt::Field f;
    f.name = QString::fromLatin1(nombre);
    f.type = t;
    f.size = largo;
    return f;
}

// The working set is trimmed around connections and large answers, as the long-running
// desktop process keeps little of what a handheld downloads.
inline void LimpiaMemoria() {
#ifdef __linux__
    malloc_trim(0);
#endif
}

// One statement column into the table's field of the same position.
inline QVariant valorDe(const fb::Field& f, Type t) {
    if (f.isNull()) return QVariant();
    switch (t) {
    case Type::Integer:
    case Type::Int64: return f.asInt64();
    case Type::Double: return f.asDouble();
    case Type::Money: return QVariant::fromValue(f.asCurrency());
    case Type::Date: return f.asDate();
    case Type::DateTime: return QVariant::fromValue(f.asTimestamp());
    case Type::Bool: return f.asBool();
    case Type::Bytes: return f.asBytes();
    case Type::Decimal: return QVariant::fromValue(f.asDecimal());
    case Type::Text: return f.asString();
    }
    return QVariant();
}

inline const QString kSinRegistro = QStringLiteral("No hay almacén de configuración abierto.");
inline const QString kSinEmpresa = QStringLiteral("No hay una empresa conectada en el servidor.");

// What an upload that met rows another writer holds answers: the handheld only has to send it again.
// Empty for any other code.
inline QString textoConflicto(qint64 codigo) {
    if (codigo == fb::gds::deadlock) return QStringLiteral("Bloqueo de datos, vuelva a enviar en un momento");
    if (codigo == fb::gds::lock_conflict)
        return QStringLiteral("Conflicto de datos, vuelva a enviar en un momento");
    return {};
}
// A store's refusal of an upload, its database code given: a conflict in the handheld's words.
inline QString textoRechazo(qint64 codigo, const QString& texto) {
    const QString c = textoConflicto(codigo);
    return c.isEmpty() ? texto : c;
}

inline QString numeroSubido(double d) {
    return QString::number(d, 'g', 15);
}
inline QString renglonClave(int fila, const QString& clave) {
    return QStringLiteral("renglón %1, clave %2").arg(fila + 1).arg(clave);
}
// Values the desktop refuses, refused in uploads with the same words: `donde` names the row and key.
[[noreturn]] inline void cantidadNoValida(const QString& donde, double cantidad) {
    throw std::runtime_error(TextoCantidadInvalidaEn(donde, numeroSubido(cantidad)).toStdString());
}

// An upload's header dataset has its row.
inline void exigeMaestro(const mt::Table& Maestro) {
    if (Maestro.rowCount() < 1) throw std::runtime_error("El conjunto Maestro no tiene renglones.");
}

// A date: a date or date-time column, or a text "yyyy-MM-dd" (a time after it is ignored).
inline QDate fechaDeTabla(const mt::Table& t, int fila, int columna) {
    if (t.isNull(fila, columna))
        throw std::runtime_error(
            QStringLiteral("El valor de %1 en el renglón %2 no es una fecha.").arg(t.field(columna).name).arg(fila + 1).toStdString());
    QDate d;
    switch (t.field(columna).type) {
    case Type::Date:
    case Type::DateTime: d = t.date(fila, columna); break;
    case Type::Text: d = QDate::fromString(t.text(fila, columna).trimmed().left(10), Qt::ISODate); break;
    default: break;
    }
    if (!d.isValid())
        throw std::runtime_error(
            QStringLiteral("El valor de %1 en el renglón %2 no es una fecha.").arg(t.field(columna).name).arg(fila + 1).toStdString());
    return d;
}

inline Currency dineroDe(double d) {
    const std::optional<Currency> c = Currency::fromString(QString::number(d, 'f', 4));
    if (!c) throw std::runtime_error(QStringLiteral("El importe %1 no es válido.").arg(d).toStdString());
    return *c;
}

} // namespace metodos_remotos
