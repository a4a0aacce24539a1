#pragma once

// Folios of purchase documents: the series of each kind (settings "serie", "serieR",
// "serieOC"; "@" numbers only, empty a folio typed by hand), the next free folio of a series with
// the advance of FOLIOS_COMPRAS, and the patterns a typed folio and a supplier's document number
// follow. Patterns are matched whole: a trailing line break never passes.

#include <QChar>
#include <QString>
#include <stdexcept>

class AlmacenRegistro;
namespace fb {
class Database;
class Transaction;
} // namespace fb

namespace cmp {

constexpr int LargoFolio = 9;

// A failure of the purchase store with a text of its own (shown under "Error").
class ErrorCompra : public std::runtime_error {
public:
    explicit ErrorCompra(const QString& texto) : std::runtime_error(texto.toStdString()), m_texto(texto) {}
    const QString& texto() const { return m_texto; }

private:
    QString m_texto;
};

extern const QString MsgSinSeries;     // "Favor de especificar las series de compras en la configuración."
extern const QString MsgFolioVacio;    // "Debe indicar un folio válido."
extern const QString MsgFolioSinSerie; // "El folio no contiene una serie, favor de verificar."
extern const QString MsgFacturaMal;    // "La factura del proveedor no es correcta, revisar folio."

// "El folio " + folio + " tiene más de nueve caracteres, revise la serie en la configuración."
QString TextoFolioLargo(const QString& folio);

// The kind's series as set ("serieOC" for orders, "serieR" for receptions, "serie" for purchases),
// trimmed; empty when folios are typed by hand. Throws when the setting cannot be read.
QString SerieDe(AlmacenRegistro& r, QChar tipo);

// Series text (nothing for "@"), zeros up to nine characters (none when already nine or more),
// the number.
QString ArmaFolio(const QString& serie, qint64 numero);

// A document of the kind with the folio (padded to nine characters) exists.
bool ExisteFolio(fb::Database& db, fb::Transaction& tr, QChar tipo, const QString& folio);

// Holds the kind and folio of a new document for the writer's transaction; called before the
// duplicate check. A second writer of the same kind and folio fails at once on the lock while the
// first one's transaction is open, and after it commits finds the stored document. One row per
// kind and folio ever written stays behind.
void ApartaFolio(fb::Database& db, fb::Transaction& tr, QChar tipo, const QString& folio);

// The next free folio of the kind's series. The series row is locked before it is read, so two
// savers never take one number: the second fails at once on the first one's lock. With `incr`
// the row's CONSECUTIVO becomes the number taken + 1; a missing row then throws ErrorCompra
// (MsgSinSeries). Without a row and without `incr` the numbers start at 0.
QString LeeFolioCmp(fb::Database& db, fb::Transaction& tr, QChar tipo, const QString& serie, bool incr);

// A typed folio under the kind's series setting: empty when it passes, else the refusal's text.
QString ValidaFolio(const QString& folio, const QString& serie);
// A supplier's document number: up to three letters A to Z, then digits.
bool ValidaFactura(const QString& factura);

} // namespace cmp
