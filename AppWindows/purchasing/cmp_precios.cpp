/*
 * Looks up what a purchase line needs and applies currency changes and price checks to lines in
 * memory. Each lookup goes through lectura to q, which keeps one statement for each SQL text, then
 * sets the parameters, runs it, copies the values out and closes it. Because equal texts share one
 * statement, a reference from q is good only until the same text is asked for again. Missing rows
 * and nulls become zero, empty or default values instead of errors.
 */
#include "cmp_precios.h"

#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "fb/transaction.h"

// Both references are kept, so the connections and the registry must outlive this object. No
// statement is made until the first read.
PreciosCompra::PreciosCompra(Conexiones& c, AlmacenRegistro& registro) : m_c(c), m_registro(registro) {}

PreciosCompra::~PreciosCompra() = default;

// The key is the exact SQL text, so values belong in parameters: text with values pasted in would
// add a new statement for each value.
fb::Statement& PreciosCompra::q(const QString& sql, fb::Transaction& tr) {
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        // QHash copies its values, which rules out unique_ptr. The statement itself stays at one
        // address when the hash grows, so references already given out remain valid.
        auto s = std::make_shared<fb::Statement>(m_c.fbDatabase, &tr);
        s->setAutoStart(true);
        s->setAutoCommit(false);
        s->setTrimChar(true);
        s->setSql(sql);
        it = m_cache.insert(sql, s);
    }
    fb::Statement& s = *it.value();
    // A reused statement may still have a cursor open from its last use, so it is closed before it
    // changes transaction.
    s.close();
    s.setTransaction(&tr);
    return s;
}

fb::Statement& PreciosCompra::lectura(const QString& sql) {
    return q(sql, m_c.fbViewTrans);
}

QString PreciosCompra::registroErp(const QString& nombre) {
    // The order by ELEMENTO_ID makes the choice stable when a name is repeated: the lowest id
    // wins.
    fb::Statement& s =
        lectura(QStringLiteral("SELECT FIRST 1 VALOR FROM REGISTRY WHERE NOMBRE = :n ORDER BY ELEMENTO_ID"));
    s.setParam(QStringLiteral("n"), nombre);
    s.exec();
    // A missing name and a blank value both come back empty, so callers cannot tell them apart.
    const QString v = s.next() ? s.field(0).asString().trimmed() : QString();
    s.close();
    return v;
}

// Fields are read by position, so a change in the SELECT list must be matched below. The key's
// subquery puts the principal role first and falls back to another role's key when there is none.
std::optional<ArticuloCompra> PreciosCompra::Articulo(int articuloId) {
    fb::Statement& s = lectura(QStringLiteral(
        "SELECT (SELECT FIRST 1 CA.CLAVE_ARTICULO FROM CLAVES_ARTICULOS CA JOIN ROLES_CLAVES_ARTICULOS R "
        "ON R.ROL_CLAVE_ART_ID = CA.ROL_CLAVE_ART_ID WHERE CA.ARTICULO_ID = A.ARTICULO_ID ORDER BY R.ES_PPAL "
        "DESC), "
        "A.NOMBRE, A.ES_ALMACENABLE, A.ESTATUS, A.COSTO_ULTIMA_COMPRA, A.UNIDAD_COMPRA, A.SEGUIMIENTO, "
        "(SELECT MAX(I.PCTJE_IMPUESTO) FROM IMPUESTOS_ARTICULOS IA JOIN IMPUESTOS I ON I.IMPUESTO_ID = "
        "IA.IMPUESTO_ID "
        "WHERE IA.ARTICULO_ID = A.ARTICULO_ID), A.CONTENIDO_UNIDAD_COMPRA, A.ES_JUEGO "
        "FROM ARTICULOS A WHERE A.ARTICULO_ID = :id"));
    s.setParam(QStringLiteral("id"), qint64(articuloId));
    s.exec();
    if (!s.next()) {
        s.close();
        return std::nullopt;
    }
    ArticuloCompra a;
    a.id = articuloId;
    a.clave = s.field(0).asString();
    a.nombre = s.field(1).asString();
    // Only "N" makes the article not stockable; null or blank counts as stockable. ES_JUEGO works
    // the other way round, where only "S" counts.
    a.almacenable = s.field(2).asString() != QLatin1String("N");
    a.estatus = s.field(3).asString();
    a.costoUltimaCompra = s.field(4).asCurrency();
    a.unidad = s.field(5).asString();
    const QString seg = s.field(6).asString();
    // at(0) must not be called on an empty string.
    a.seguimiento = seg.isEmpty() ? QChar() : seg.at(0);
    // An article without taxes gives null and keeps the default 0. With taxes of 8 and 16 the
    // query gives 16.
    if (!s.field(7).isNull()) a.porcImpuesto = cmp::AEscala(s.field(7).asDecimal(), cmp::EscalaPorcentaje);
    if (!s.field(8).isNull()) a.contenido = s.field(8).asDecimal();
    a.juego = s.field(9).asString() == QLatin1String("S");
    s.close();
    return a;
}

int PreciosCompra::BuscaClave(const QString& clave) {
    fb::Statement& s =
        lectura(QStringLiteral("SELECT FIRST 1 ARTICULO_ID FROM CLAVES_ARTICULOS WHERE CLAVE_ARTICULO = :c"));
    s.setParam(QStringLiteral("c"), Trim(clave));
    s.exec();
    const int id = s.next() ? s.field(0).asInt() : 0;
    s.close();
    return id;
}

Currency PreciosCompra::PrecioProveedor(int articuloId, int proveedorId, int monedaId) {
    fb::Statement& s = lectura(
        QStringLiteral("SELECT PRECIO_UNITARIO FROM GET_PRECIO_ARTPRO_MON(:p, :a, CURRENT_DATE, 'N', :m)"));
    s.setParam(QStringLiteral("p"), qint64(proveedorId));
    s.setParam(QStringLiteral("a"), qint64(articuloId));
    s.setParam(QStringLiteral("m"), qint64(monedaId));
    s.exec();
    // next() is tested first because a field can be read only on a row. No row and a null price
    // both give 0.
    const Currency c = s.next() && !s.field(0).isNull() ? s.field(0).asCurrency() : Currency();
    s.close();
    return c;
}

Currency PreciosCompra::PrecioNuevaLinea(int articuloId, int proveedorId, int monedaId) {
    // read as stored: an empty value takes the supplier's price list
    if (ajustes::Lee(m_registro, ajustes::PrecioCompraUltCosto).trimmed() == QLatin1String("1")) {
        fb::Statement& s = lectura(QStringLiteral("SELECT COSTO FROM KVO_CMP_ART_UNO(:a, :p)"));
        s.setParam(QStringLiteral("a"), qint64(articuloId));
        s.setParam(QStringLiteral("p"), qint64(proveedorId));
        s.exec();
        const Currency c = s.next() && !s.field(0).isNull() ? s.field(0).asCurrency() : Currency();
        s.close();
        return c;
    }
    return PrecioProveedor(articuloId, proveedorId, monedaId);
}

fb::Decimal PreciosCompra::CalDesc(int proveedorId, int articuloId, const fb::Decimal& cantidad) {
    fb::Statement& s =
        lectura(QStringLiteral("SELECT * FROM GET_DSCTO_ART_CM(:p, :a, CURRENT_DATE, :u)"));
    s.setParam(QStringLiteral("p"), qint64(proveedorId));
    s.setParam(QStringLiteral("a"), qint64(articuloId));
    s.setParam(QStringLiteral("u"), cantidad);
    s.exec();
    // The default already has the percentage scale, so both outcomes return the same scale.
    fb::Decimal d{0, cmp::EscalaPorcentaje};
    if (s.next() && !s.field(0).isNull()) d = cmp::AEscala(s.field(0).asDecimal(), cmp::EscalaPorcentaje);
    s.close();
    return d;
}

void PreciosCompra::CambioCostos(DocumentoCompra& d, int monedaId) {
    if (monedaId <= 0) return;
    // One statement serves the whole loop; each line sets the three parameters again and closes
    // the cursor before the next.
    fb::Statement& s = lectura(QStringLiteral("SELECT * FROM CONVIERTE_PRECIO_UNIT(:precio, "
                                              ":origen, CURRENT_DATE, :destino, 'S')"));
    for (LineaCompra& l : d.lineas) {
        if (!l.esLinea()) continue;
        s.setParam(QStringLiteral("precio"), l.precio);
        // The source is the line's own currency, so this must be read before monedaId is
        // overwritten below. Lines of one document may start from different currencies.
        s.setParam(QStringLiteral("origen"), qint64(l.monedaId));
        s.setParam(QStringLiteral("destino"), qint64(monedaId));
        s.exec();
        if (s.next() && !s.field(0).isNull()) l.precio = s.field(0).asCurrency();
        s.close();
        // The reference moves with the price. If 10 becomes 175 and the reference stayed at 10,
        // RevisaPrecio would compare amounts in two currencies.
        l.costoInicial = l.precio;
        l.monedaId = monedaId;
        // Runs last so that it works on the converted price.
        l.Calcula();
    }
    d.monedaId = monedaId;
}

cmp::Variacion PreciosCompra::RevisaPrecio(LineaCompra& l, Currency nuevo, int proveedorId, int monedaId) {
    const bool activa = registroErp(QStringLiteral("RECHAZAR_VAR_COSTO")) == QLatin1String("S");
    // The tolerance stays 0 when the check is off or the stored percentage cannot be parsed.
    fb::Decimal t{0, 0};
    if (activa) {
        if (const auto v = fb::Decimal::fromString(registroErp(QStringLiteral("PCTJE_VAR_COSTO")))) t = *v;
    }
    // The reference found is kept in the line, even when the check is off, so later calls need no
    // query. If the supplier's price is 0 too, it is asked for again next time.
    if (l.costoInicial == Currency()) l.costoInicial = PrecioProveedor(l.articuloId, proveedorId, monedaId);
    cmp::Variacion v = cmp::RevisaVariacion(nuevo, l.costoInicial, t);
    // With the check off, the result keeps its other values but never reports a price out of range
    // or asks a question.
    if (!activa) {
        v.fuera = false;
        v.pregunta.clear();
    }
    return v;
}
