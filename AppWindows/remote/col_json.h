#pragma once

// The remote service's wire format: JSON-RPC 2.0, one UTF-8 JSON text per line. Result tables
// travel as {"columns":[{"name","type","size"}],"rows":[[...]]}; docs/protocolo-remoto.md is the
// contract for clients.

#include "fb/statement.h"
#include "memtable/table.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <stdexcept>

namespace colrpc {

// A request line longer than this closes the connection.
constexpr qsizetype LineaMaxima = 16 * 1024 * 1024;

namespace codigo {
constexpr int Sintaxis = -32700;        // not JSON
constexpr int SolicitudInvalida = -32600; // JSON, but not a request
constexpr int MetodoDesconocido = -32601;
constexpr int ParametrosInvalidos = -32602;
constexpr int FallaMetodo = -32000; // the method's own error, with its text
} // namespace codigo

class ErrorProtocolo : public std::runtime_error {
public:
    ErrorProtocolo(int codigo, const QString& texto)
        : std::runtime_error(texto.toStdString()), m_codigo(codigo), m_texto(texto) {}
    int codigo() const { return m_codigo; }
    const QString& texto() const { return m_texto; }

private:
    int m_codigo;
    QString m_texto;
};

// One parsed request line. A request without "id" is a notification: it runs, nothing answers.
struct Solicitud {
    QJsonValue id; // null when the line could not be read far enough to find it
    bool notificacion = false;
    QString metodo;
    QJsonValue params; // array, object or undefined
};

// Throws ErrorProtocolo (Sintaxis or SolicitudInvalida), with `id` filled when it was readable.
Solicitud leeSolicitud(const QByteArray& linea, QJsonValue* id = nullptr);

// Answer lines, each ending in "\n".
QByteArray respuesta(const QJsonValue& id, const QJsonValue& resultado);
QByteArray respuestaError(const QJsonValue& id, int codigo, const QString& mensaje);

// Wire names of the column types: "integer", "int64", "float", "money", "decimal", "string",
// "date", "datetime", "boolean", "bytes".
QString nombreTipo(mt::Type t);
std::optional<mt::Type> tipoDeNombre(const QString& nombre);

// Dates "YYYY-MM-DD"; date and time "YYYY-MM-DDTHH:MM:SS.ffff" (1/10000 s, the server's precision).
QString textoFecha(const QDate& d);
QString textoFechaHora(const fb::Timestamp& t);
// Accepts the two forms above (a date alone is midnight) and fewer decimals; none when invalid.
std::optional<fb::Timestamp> leeFechaHora(const QString& texto);
std::optional<QDate> leeFecha(const QString& texto);

// The table as the wire carries it, rows in insertion order. Text as stored, money as a number
// with at most four decimals.
QJsonObject codificaTabla(const mt::Table& t);
// A wire table into `t` (its fields replaced). Throws ErrorProtocolo(SolicitudInvalida) on any
// shape or value that the encoder would not have written.
void decodificaTabla(const QJsonValue& v, mt::Table& t);

} // namespace colrpc
