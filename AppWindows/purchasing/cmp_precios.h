#pragma once

// The reads behind a purchase line: the article of a key, the price a new line takes, the ERP's
// discount, the conversion of prices to another currency and the price-variation check. They
// read in the company's read transaction through statements prepared once; the purchase store
// builds on them.

#include "purchasing/cmp_documento.h"

#include "fb/statement.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

class AlmacenRegistro;
class Conexiones;

namespace fb {
class Transaction;
}

// A line as the reads of a new line give it (article, price source, ERP discount).
struct ArticuloCompra {
    int id = 0;
    QString clave; // principal key
    QString nombre;
    bool almacenable = true;
    QString estatus;
    Currency costoUltimaCompra;
    QString unidad;
    QChar seguimiento;
    fb::Decimal porcImpuesto{0, cmp::EscalaPorcentaje}; // the highest of its taxes
    fb::Decimal contenido{1, 0};
    QString capturaNotas;
    bool juego = false;
};

class PreciosCompra {
public:
    PreciosCompra(Conexiones& c, AlmacenRegistro& registro);
    ~PreciosCompra();
    PreciosCompra(const PreciosCompra&) = delete;
    PreciosCompra& operator=(const PreciosCompra&) = delete;

    // ---- Reads behind a new line (read transaction) ----
    std::optional<ArticuloCompra> Articulo(int articuloId);
    // The article of a typed key (trimmed, any role); 0 when none.
    int BuscaClave(const QString& clave);
    // The price of a new line by the setting "PrecioCompra/UltCosto" as stored: "1" the last
    // purchase cost (KVO_CMP_ART_UNO), anything else the supplier's price (GET_PRECIO_ARTPRO_MON).
    Currency PrecioNuevaLinea(int articuloId, int proveedorId, int monedaId);
    // The ERP's discount for the supplier, the article, today and the quantity.
    fb::Decimal CalDesc(int proveedorId, int articuloId, const fb::Decimal& cantidad);
    // Every line's price converted to the currency (convierte_precio_unit, today); the line's
    // MonedaID becomes it. Nothing changes for "no currency" (0 or less).
    void CambioCostos(DocumentoCompra& d, int monedaId);
    // The supplier's price for the variation check's reference.
    Currency PrecioProveedor(int articuloId, int proveedorId, int monedaId);
    // The price-variation check as the company's registry sets it (RECHAZAR_VAR_COSTO,
    // PCTJE_VAR_COSTO); a line whose reference is 0 takes the supplier's price first.
    cmp::Variacion RevisaPrecio(LineaCompra& l, Currency nuevo, int proveedorId, int monedaId);

protected:
    // The statement of `sql` in `tr`, prepared once and closed for its next use.
    fb::Statement& q(const QString& sql, fb::Transaction& tr);
    fb::Statement& lectura(const QString& sql);
    // A value of the ERP's own registry (REGISTRY), trimmed; empty when none.
    QString registroErp(const QString& nombre);

    Conexiones& m_c;
    AlmacenRegistro& m_registro;

private:
    QHash<QString, std::shared_ptr<fb::Statement>> m_cache;
};
