/*
 * Works out purchase amounts as scaled integers, with no floating point. Factors are multiplied in
 * 128 bits first and divided once by divPar, so a result is not built on already rounded parts;
 * moneda then narrows it back to Currency. Neto and Impuestos give the amounts of one line, which
 * CalculaTotal adds up and reduces by the extra discount. Amounts that don't fit throw
 * std::overflow_error instead of wrapping.
 */
#include "cmp_calculos.h"

#include <limits>
#include <stdexcept>

namespace cmp {

namespace {

// Two 64-bit raw amounts multiplied together can exceed qint64, hence the wider type;
// __extension__ keeps pedantic builds from warning about it.
__extension__ typedef __int128 Int128;

// n of 0 or less gives 1. n must not exceed 38, the last power of ten that fits, because this loop
// doesn't check for overflow.
Int128 pow10(int n) {
    Int128 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

Int128 mul(Int128 a, Int128 b) {
    Int128 r;
    if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("purchase amount out of range");
    return r;
}

// n / d to the nearest integer, ties to even.
Int128 divPar(Int128 n, Int128 d) {
    if (d == 0) throw std::domain_error("division by zero");
    // The sign moves to the numerator so that the remainder can be compared with a positive d.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    Int128 q = n / d;
    Int128 r = n % d;
    // C++ division truncates toward zero; this turns it into a floor with a remainder from 0 to d
    // - 1. For -7 / 2, q = -3 and r = -1 become -4 and 1; the tie then stays at -4, which is even.
    if (r < 0) {
        r += d;
        --q;
    }
    const Int128 dos = 2 * r;
    if (dos > d || (dos == d && (q % 2 != 0))) ++q;
    return q;
}

Currency moneda(Int128 raw) {
    if (raw > Int128(std::numeric_limits<qint64>::max()) || raw < Int128(std::numeric_limits<qint64>::min()))
        throw std::overflow_error("purchase amount out of range");
    return Currency::fromRaw(qint64(raw));
}

// Typed text is refused rather than rounded: with escala 5, "1.123456" gives nullopt. A value too
// large to rescale ends the same way.
std::optional<fb::Decimal> aEscalaExacta(QStringView texto, int escala) {
    const std::optional<fb::Decimal> d = fb::Decimal::fromString(texto.trimmed());
    if (!d || d->scale > escala) return std::nullopt;
    try {
        return d->rescaled(escala);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<fb::Decimal> Cantidad(QStringView texto) {
    return aEscalaExacta(texto, EscalaCantidad);
}

std::optional<fb::Decimal> Porcentaje(QStringView texto) {
    return aEscalaExacta(texto, EscalaPorcentaje);
}

fb::Decimal AEscala(const fb::Decimal& d, int escala) {
    // Going to more decimals loses nothing, so rounding is needed just for the other direction.
    if (d.scale <= escala) return d.rescaled(escala);
    const Int128 v = divPar(d.value, pow10(d.scale - escala));
    if (v > Int128(std::numeric_limits<qint64>::max()) || v < Int128(std::numeric_limits<qint64>::min()))
        throw std::overflow_error("value out of range");
    return fb::Decimal{qint64(v), escala};
}

Currency Neto(Currency precio, const fb::Decimal& cantidad, const fb::Decimal& descuento) {
    // price (10^-4) x quantity (10^-q) x (100 - discount) (10^-p) / 100, back to 10^-4
    const fb::Decimal q = AEscala(cantidad, EscalaCantidad);
    const fb::Decimal p = AEscala(descuento, EscalaPorcentaje);
    // What is left of 100 percent, at the percentage scale; a negative discount counts as 0 and
    // can't raise the price.
    const Int128 resto = mul(100, pow10(EscalaPorcentaje)) - (p.value > 0 ? p.value : 0);
    // Price 10.00, quantity 3 and 10 percent off: 100000 x 300000 x 90000000 / 10^13 = 270000,
    // that is 27.0000.
    const Int128 n = mul(mul(precio.raw(), q.value), resto);
    const Int128 d = mul(pow10(EscalaCantidad), mul(pow10(EscalaPorcentaje), 100));
    return Redondea(moneda(divPar(n, d)));
}

Currency Impuestos(const fb::Decimal& porcImpuesto, Currency neto) {
    const Int128 n = mul(neto.raw(), porcImpuesto.value);
    // The rate is used at its own scale, which the divisor cancels: 16 percent of 27.00 is 270000
    // x 16 / 100 = 43200, or 4.3200.
    return moneda(divPar(n, mul(pow10(porcImpuesto.scale), 100)));
}

Totales CalculaTotal(const QList<LineaTotal>& lineas, TipoDescuento tipo, Currency descuento) {
    Totales t;
    Currency suma;
    Currency impuestos;
    for (const LineaTotal& l : lineas) {
        ++t.Partidas;
        suma += l.neto;
        impuestos += l.impuestos;
        const fb::Decimal u = AEscala(l.cantidad, EscalaCantidad);
        // Rounding comes before adding, so two lines of 2.5 units count as 4, not 5.
        t.Unidades += qint64(divPar(u.value, pow10(EscalaCantidad)));
    }
    t.PreSubTotal = suma;
    t.SubTotal = suma;
    // Line taxes keep four decimals until here; cents are rounded once, on their sum.
    t.Impuestos = Redondea(impuestos);
    if (descuento > Currency() && suma > Currency()) {
        if (tipo == TipoDescuento::Porcentaje) {
            // x (100 - DescPor) / 100 exactly, to four decimals once
            t.DescPor = descuento;
            t.DescImp =
                Redondea(moneda(divPar(mul(descuento.raw(), suma.raw()), mul(100, Currency::rawPerUnit))));
            // With a sum of 100.00, tax of 16.00 and 10 percent, resto is 900000 of 1000000:
            // subtotal 90.00, tax 14.40, total 104.40.
            const Int128 resto = mul(100, Currency::rawPerUnit) - descuento.raw();
            const Int128 den = mul(100, Currency::rawPerUnit);
            t.SubTotal = Redondea(moneda(divPar(mul(suma.raw(), resto), den)));
            t.Impuestos = Redondea(moneda(divPar(mul(impuestos.raw(), resto), den)));
        } else {
            // the amount comes off the sum itself; the tax shrinks in the same proportion
            t.DescImp = descuento;
            // The equivalent percentage, for display: 25.00 off 200.00 gives 12.5000. The division
            // needs suma above 0, which the enclosing condition ensures.
            t.DescPor = moneda(divPar(mul(mul(descuento.raw(), 100), Currency::rawPerUnit), suma.raw()));
            const Currency exacto = suma - descuento;
            t.SubTotal = Redondea(exacto);
            t.Impuestos = Redondea(moneda(divPar(mul(impuestos.raw(), exacto.raw()), suma.raw())));
        }
    }
    t.Total = t.SubTotal + t.Impuestos;
    return t;
}

// Both bounds are strict: exactly 100 percent, or an amount equal to the sum, is accepted.
bool DescuentoExcesivo(TipoDescuento tipo, Currency descuento, Currency preSubTotal) {
    if (tipo == TipoDescuento::Porcentaje) return descuento > Currency::fromUnits(100);
    return descuento > preSubTotal;
}

QString TextoDescuentoExcesivo(TipoDescuento tipo) {
    return QStringLiteral("El ") +
           (tipo == TipoDescuento::Porcentaje ? QStringLiteral("porcentaje") : QStringLiteral("importe")) +
           QStringLiteral(" de descuento extra incorrecto. Es demasiado grande.");
}

Variacion RevisaVariacion(Currency precio, Currency costoInicial, const fb::Decimal& tolerancia) {
    Variacion r;
    // Without a positive reference cost there is nothing to compare with, so no question is asked.
    if (costoInicial <= Currency()) return r;
    // P x 100 against (100 +- T) x C, all at 10^-(4 + t)
    const Int128 escalaT = pow10(tolerancia.scale);
    const Int128 p100 = mul(mul(precio.raw(), 100), escalaT);
    const Int128 cien = mul(100, escalaT);
    const Int128 alto = mul(cien + tolerancia.value, costoInicial.raw());
    const Int128 bajo = mul(cien - tolerancia.value, costoInicial.raw());
    r.v = moneda(divPar(mul(mul(precio.raw(), 100), Currency::rawPerUnit), costoInicial.raw())) -
          Currency::fromUnits(100);
    // Compares the exact products, not the rounded r.v. With cost 100 and tolerance 10, a price of
    // 110 equals alto and passes, while 110.01 is outside.
    r.fuera = p100 > alto || p100 < bajo;
    if (r.fuera)
        r.pregunta = QStringLiteral("El precio de compra cambia en ") + r.v.format(2) +
                     QStringLiteral("% con respecto de la úlitma compra al proveedor. ¿Está correcto el "
                                    "precio de compra indicado?");
    return r;
}

} // namespace cmp
