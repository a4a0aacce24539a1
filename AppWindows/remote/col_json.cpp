/*
 * Reads and writes JSON-RPC 2.0 messages and converts tables to and from JSON. leeSolicitud turns
 * the received bytes into a Solicitud or throws ErrorProtocolo with a code, while respuesta and
 * respuestaError build the reply lines. codificaTabla writes a table as typed columns plus rows of
 * positional values, and decodificaTabla reads that same shape back, with kTipos naming the types
 * in both directions. Decoding is stricter than encoding: each cell must fit its declared type,
 * and the target table is changed only after all the input has passed.
 */
#include "col_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace colrpc {

namespace {

const QString kJsonrpc = QStringLiteral("jsonrpc");

// Compact JSON has no line breaks of its own, and those inside strings are escaped, so the final
// newline marks the end of one message.
QByteArray linea(const QJsonObject& o) {
    QByteArray b = QJsonDocument(o).toJson(QJsonDocument::Compact);
    b.append('\n');
    return b;
}

// Booleans, arrays and objects are refused as ids. An absent id does not reach this test.
bool idValido(const QJsonValue& v) {
    return v.isString() || v.isDouble() || v.isNull();
}

} // namespace

// The checks run from the outside in, and the id is read before the version, method and params.
// idLeido is optional and stays untouched if the text fails before a valid id is found.
Solicitud leeSolicitud(const QByteArray& texto, QJsonValue* idLeido) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(texto, &err);
    if (err.error != QJsonParseError::NoError)
        throw ErrorProtocolo(codigo::Sintaxis, QStringLiteral("JSON no válido: %1").arg(err.errorString()));
    // A top-level array is refused too, so several requests cannot be sent together as a batch.
    if (!doc.isObject())
        throw ErrorProtocolo(codigo::SolicitudInvalida, QStringLiteral("La solicitud debe ser un objeto JSON."));
    const QJsonObject o = doc.object();
    Solicitud s;
    // contains() tells an absent id from "id": null: only the absent one makes a notification,
    // while null is a valid id to answer.
    if (o.contains(QStringLiteral("id"))) {
        const QJsonValue id = o.value(QStringLiteral("id"));
        if (!idValido(id))
            throw ErrorProtocolo(codigo::SolicitudInvalida, QStringLiteral("\"id\" debe ser texto, número o null."));
        s.id = id;
        // Handed out at once, so that if a later check throws, the caller still has the id for its
        // error reply.
        if (idLeido) *idLeido = id;
    } else {
        s.notificacion = true;
    }
    // A missing member reads as undefined, which differs from "2.0" and is refused the same way;
    // so is the number 2.0.
    if (o.value(kJsonrpc) != QJsonValue(QStringLiteral("2.0")))
        throw ErrorProtocolo(codigo::SolicitudInvalida, QStringLiteral("\"jsonrpc\" debe ser \"2.0\"."));
    const QJsonValue m = o.value(QStringLiteral("method"));
    if (!m.isString() || m.toString().isEmpty())
        throw ErrorProtocolo(codigo::SolicitudInvalida, QStringLiteral("Falta \"method\"."));
    s.metodo = m.toString();
    // params may be left out, but when present it must be an array or object, so an explicit null
    // is refused.
    if (o.contains(QStringLiteral("params"))) {
        s.params = o.value(QStringLiteral("params"));
        if (!s.params.isArray() && !s.params.isObject())
            throw ErrorProtocolo(codigo::SolicitudInvalida, QStringLiteral("\"params\" debe ser arreglo u objeto."));
    }
    return s;
}

QByteArray respuesta(const QJsonValue& id, const QJsonValue& resultado) {
    QJsonObject o;
    o.insert(kJsonrpc, QStringLiteral("2.0"));
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("result"), resultado);
    return linea(o);
}

// Carries "error" in place of "result"; a reply has one or the other.
QByteArray respuestaError(const QJsonValue& id, int codigoError, const QString& mensaje) {
    QJsonObject e;
    e.insert(QStringLiteral("code"), codigoError);
    e.insert(QStringLiteral("message"), mensaje);
    QJsonObject o;
    o.insert(kJsonrpc, QStringLiteral("2.0"));
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("error"), e);
    return linea(o);
}

namespace {
struct NombreTipo {
    mt::Type tipo;
    const char* nombre;
};
// Searched by type when writing and by name when reading. Each type and each name appears once, so
// a name written here reads back as the same type; a new type needs an entry here and a case in
// both codificaTabla and celda.
constexpr NombreTipo kTipos[] = {
    {mt::Type::Integer, "integer"}, {mt::Type::Int64, "int64"},   {mt::Type::Double, "float"},
    {mt::Type::Money, "money"},     {mt::Type::Decimal, "decimal"}, {mt::Type::Text, "string"},
    {mt::Type::Date, "date"},       {mt::Type::DateTime, "datetime"}, {mt::Type::Bool, "boolean"},
    {mt::Type::Bytes, "bytes"},
};
} // namespace

// A type missing from kTipos is announced as "string" instead of failing.
QString nombreTipo(mt::Type t) {
    for (const auto& n : kTipos)
        if (n.tipo == t) return QString::fromLatin1(n.nombre);
    return QStringLiteral("string");
}

// The match is exact, case included, so "Integer" is unknown. Unlike nombreTipo there is no
// default: the caller has to handle nullopt.
std::optional<mt::Type> tipoDeNombre(const QString& nombre) {
    for (const auto& n : kTipos)
        if (nombre == QLatin1String(n.nombre)) return n.tipo;
    return std::nullopt;
}

QString textoFecha(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// ticks counts ten-thousandths of a second since midnight: 452961234 gives seg 45296 and a
// remainder of 1234, written as 12:34:56.1234. The fraction is padded to four digits, so 5 ticks
// read ".0005" and not ".5".
QString textoFechaHora(const fb::Timestamp& t) {
    const quint32 seg = t.ticks / 10000;
    return QStringLiteral("%1T%2:%3:%4.%5")
        .arg(textoFecha(t.date))
        .arg(seg / 3600, 2, 10, QLatin1Char('0'))
        .arg((seg / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seg % 60, 2, 10, QLatin1Char('0'))
        .arg(t.ticks % 10000, 4, 10, QLatin1Char('0'));
}

// The pattern fixes the digits and dashes, and QDate then checks the calendar: "2023-02-30"
// matches the pattern but is not a date.
std::optional<QDate> leeFecha(const QString& texto) {
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const auto m = re.match(texto);
    if (!m.hasMatch()) return std::nullopt;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid()) return std::nullopt;
    return d;
}

// Accepts a date alone, or a date and time separated by "T" or a space, with one to four optional
// decimals. Hours above 23 and a second of 60 are refused.
std::optional<fb::Timestamp> leeFechaHora(const QString& texto) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})(?:[T ](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,4}))?)?$"));
    const auto m = re.match(texto);
    if (!m.hasMatch()) return std::nullopt;
    const auto d = leeFecha(m.captured(1));
    if (!d) return std::nullopt;
    fb::Timestamp t;
    t.date = *d;
    if (m.hasCaptured(2)) {
        const int h = m.captured(2).toInt(), mi = m.captured(3).toInt(), s = m.captured(4).toInt();
        if (h > 23 || mi > 59 || s > 59) return std::nullopt;
        QString frac = m.captured(5);
        // Padded on the right because the digits are a decimal fraction: ".5" becomes "5000"
        // ticks, where a plain conversion would give 5. With no fraction it becomes "0000".
        frac = frac.leftJustified(4, QLatin1Char('0'));
        // The largest time, 23:59:59.9999, gives 863999999 ticks, well inside a quint32.
        t.ticks = quint32(((h * 60 + mi) * 60 + s)) * 10000u + frac.toUInt();
    }
    return t;
}

// Rows carry values without names, so the order of the cells must follow the order of "columns".
QJsonObject codificaTabla(const mt::Table& t) {
    QJsonArray columnas;
    const int nf = t.fieldCount();
    for (int f = 0; f < nf; ++f) {
        const mt::Field& fd = t.field(f);
        QJsonObject c;
        c.insert(QStringLiteral("name"), fd.name);
        c.insert(QStringLiteral("type"), nombreTipo(fd.type));
        c.insert(QStringLiteral("size"), fd.size);
        columnas.append(c);
    }
    QJsonArray filas;
    for (int r = 0; r < t.rowCount(); ++r) {
        QJsonArray fila;
        for (int f = 0; f < nf; ++f) {
            // A null of whatever type is written as JSON null, before a typed getter is called on
            // it.
            if (t.isNull(r, f)) {
                fila.append(QJsonValue::Null);
                continue;
            }
            switch (t.field(f).type) {
            case mt::Type::Integer:
            // The value travels as a double, which holds integers exactly up to 9007199254740992;
            // celda sets the same limit when reading.
            case mt::Type::Int64: fila.append(double(t.int64(r, f))); break;
            case mt::Type::Double: fila.append(t.real(r, f)); break;
            // Money is held as a whole count of units of 1/rawPerUnit and is sent as a plain
            // amount; celda multiplies it back.
            case mt::Type::Money: fila.append(double(t.money(r, f).raw()) / Currency::rawPerUnit); break;
            case mt::Type::Decimal: fila.append(t.decimal(r, f).toString().toDouble()); break;
            case mt::Type::Date: fila.append(textoFecha(t.date(r, f))); break;
            case mt::Type::DateTime:
                fila.append(textoFechaHora(t.timestamp(r, f)));
                break;
            case mt::Type::Bool: fila.append(t.boolean(r, f)); break;
            // JSON has no binary type, so bytes travel as base64 text.
            case mt::Type::Bytes: fila.append(QString::fromLatin1(t.bytes(r, f).toBase64())); break;
            case mt::Type::Text: fila.append(t.text(r, f)); break;
            }
        }
        filas.append(fila);
    }
    QJsonObject o;
    o.insert(QStringLiteral("columns"), columnas);
    o.insert(QStringLiteral("rows"), filas);
    return o;
}

namespace {
// Being noreturn, it lets callers go straight on after a failed check, for example to dereference
// an optional they have just tested.
[[noreturn]] void malaTabla(const QString& texto) {
    throw ErrorProtocolo(codigo::SolicitudInvalida, QStringLiteral("Tabla no válida: %1").arg(texto));
}

// Converts one JSON value to what its column stores, or throws through malaTabla. There is no
// coercion between kinds: "5" in an integer column is refused. Null is accepted in a column of any
// type.
QVariant celda(const mt::Field& fd, const QJsonValue& v) {
    if (v.isNull()) return QVariant();
    // Takes whole numbers only: 3.0 passes, 3.5 does not. The limit applies to both signs, so an
    // Integer column goes from -2147483647 to 2147483647. The range is checked before the cast,
    // which would be undefined for a double too large for qint64.
    auto entero = [&](double lim) -> qint64 {
        if (!v.isDouble()) malaTabla(QStringLiteral("se esperaba un entero en %1").arg(fd.name));
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > lim)
            malaTabla(QStringLiteral("entero fuera de rango en %1").arg(fd.name));
        return qint64(d);
    };
    switch (fd.type) {
    case mt::Type::Integer: return qint64(entero(2147483647.0));
    case mt::Type::Int64: return entero(9007199254740992.0);
    case mt::Type::Double:
        if (!v.isDouble()) malaTabla(QStringLiteral("se esperaba un número en %1").arg(fd.name));
        return v.toDouble();
    case mt::Type::Money: {
        if (!v.isDouble()) malaTabla(QStringLiteral("se esperaba un importe en %1").arg(fd.name));
        const double d = v.toDouble() * Currency::rawPerUnit;
        // Keeps the scaled amount well inside qint64, so llround has a defined result.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e17)
            malaTabla(QStringLiteral("importe fuera de rango en %1").arg(fd.name));
        // Rounded and not truncated, because the product of a binary fraction can fall just short
        // of the whole number it stands for.
        return QVariant::fromValue(Currency::fromRaw(qint64(std::llround(d))));
    }
    case mt::Type::Decimal:
        if (!v.isDouble()) malaTabla(QStringLiteral("se esperaba un número en %1").arg(fd.name));
        return v.toDouble();
    case mt::Type::Text:
        if (!v.isString()) malaTabla(QStringLiteral("se esperaba texto en %1").arg(fd.name));
        // the table would cut it: refused rather than stored shortened
        if (fd.size > 0 && v.toString().size() > fd.size)
            malaTabla(QStringLiteral("texto de más de %1 caracteres en %2").arg(fd.size).arg(fd.name));
        return v.toString();
    case mt::Type::Date: {
        // A value that is not text takes the same path as a badly written date, with one message
        // for both.
        const auto d = v.isString() ? leeFecha(v.toString()) : std::nullopt;
        if (!d) malaTabla(QStringLiteral("fecha no válida en %1").arg(fd.name));
        return *d;
    }
    case mt::Type::DateTime: {
        const auto t = v.isString() ? leeFechaHora(v.toString()) : std::nullopt;
        if (!t) malaTabla(QStringLiteral("fecha y hora no válidas en %1").arg(fd.name));
        return QVariant::fromValue(*t);
    }
    case mt::Type::Bool:
        if (!v.isBool()) malaTabla(QStringLiteral("se esperaba true o false en %1").arg(fd.name));
        return v.toBool();
    case mt::Type::Bytes:
        if (!v.isString()) malaTabla(QStringLiteral("se esperaba base64 en %1").arg(fd.name));
        return QByteArray::fromBase64(v.toString().toLatin1());
    }
    return QVariant();
}
} // namespace

// Works in two passes: columns and cells are first converted into local lists, and t is touched
// only at the end. An error thrown on the way leaves it as it was.
void decodificaTabla(const QJsonValue& v, mt::Table& t) {
    if (!v.isObject()) malaTabla(QStringLiteral("no es un objeto"));
    const QJsonObject o = v.toObject();
    const QJsonValue cols = o.value(QStringLiteral("columns"));
    const QJsonValue rows = o.value(QStringLiteral("rows"));
    if (!cols.isArray() || !rows.isArray()) malaTabla(QStringLiteral("faltan \"columns\" o \"rows\""));
    std::vector<mt::Field> campos;
    for (const QJsonValue c : cols.toArray()) {
        if (!c.isObject()) malaTabla(QStringLiteral("columna que no es objeto"));
        const QJsonObject co = c.toObject();
        const QJsonValue nombre = co.value(QStringLiteral("name"));
        const QJsonValue tipo = co.value(QStringLiteral("type"));
        const QJsonValue largo = co.value(QStringLiteral("size"));
        if (!nombre.isString() || nombre.toString().isEmpty()) malaTabla(QStringLiteral("columna sin nombre"));
        const auto tp = tipo.isString() ? tipoDeNombre(tipo.toString()) : std::nullopt;
        if (!tp) malaTabla(QStringLiteral("tipo desconocido en %1").arg(nombre.toString()));
        // A missing or non-numeric size becomes -1, so the range test below refuses it as well;
        // the upper bound of 1e9 keeps the cast to int in range.
        const double l = largo.isDouble() ? largo.toDouble() : -1;
        if (l < 0 || l > 1e9 || l != std::floor(l))
            malaTabla(QStringLiteral("largo no válido en %1").arg(nombre.toString()));
        // Names are compared without regard to case, so "Clave" and "CLAVE" count as the same
        // column.
        for (const mt::Field& previo : campos)
            if (previo.name.compare(nombre.toString(), Qt::CaseInsensitive) == 0)
                malaTabla(QStringLiteral("columna repetida %1").arg(nombre.toString()));
        mt::Field fd;
        fd.name = nombre.toString();
        fd.type = *tp;
        fd.size = int(l);
        // The message carries no scale for its columns, so decimal ones are given four places.
        if (fd.type == mt::Type::Decimal) fd.scale = 4;
        campos.push_back(fd);
    }
    // every row is checked before the table changes
    std::vector<QVariantList> filas;
    for (const QJsonValue r : rows.toArray()) {
        if (!r.isArray()) malaTabla(QStringLiteral("fila que no es arreglo"));
        const QJsonArray a = r.toArray();
        // Must come before the loop, which uses the cell's position as an index into campos.
        if (a.size() != qsizetype(campos.size())) malaTabla(QStringLiteral("fila con otro número de columnas"));
        QVariantList valores;
        for (qsizetype i = 0; i < a.size(); ++i)
            valores << celda(campos[size_t(i)], a.at(i));
        filas.push_back(std::move(valores));
    }
    t.setFields(campos);
    // Created after the fields are set and held until the function returns, so it spans all the
    // appends.
    mt::UpdateGuard g(t);
    for (const QVariantList& f : filas)
        t.append(f);
}

} // namespace colrpc
