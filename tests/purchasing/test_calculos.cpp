// Purchase arithmetic and folio patterns, exact to the cent: line amounts, taxes, the extra
// discount of both kinds at their limits, units, the price-variation check and the typed folios.

#include "purchasing/cmp_calculos.h"
#include "purchasing/cmp_folios.h"

#include <gtest/gtest.h>

#include <ostream>

// Runs the purchase arithmetic and the folio rules over tables of literal cases and compares the
// results exactly. Small helpers turn text into Currency, quantities and percentages, so no
// expected value passes through a double. Line results built by linea go into CalculaTotal, and
// the remaining functions are called directly. The tests share no state and can run in any order.
// The PrintTo overloads make failures readable; gtest finds them by argument-dependent lookup, so
// the QString one must stay outside the anonymous namespace.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
static void PrintTo(const Currency& c, std::ostream* os) {
    *os << c.toString().toStdString();
}

namespace {

// The parsed result is dereferenced without a check, so a literal passed here must be a valid
// amount.
Currency m(const char* t) {
    return *Currency::fromString(QString::fromLatin1(t));
}
fb::Decimal cant(const char* t) {
    return *cmp::Cantidad(QString::fromLatin1(t));
}
fb::Decimal pct(const char* t) {
    return *cmp::Porcentaje(QString::fromLatin1(t));
}

// The negative cases tell half away from zero apart from half up, which would turn -2.345 into
// -2.34. 10.0049 must be rounded in one step: going through 10.005 first would end at 10.01.
TEST(CalculosCompra, RedondeaMitadLejosDeCero) {
    const struct {
        const char* valor;
        const char* esperado;
    } casos[] = {{"2.345", "2.35"},     {"-2.345", "-2.35"},  {"10.005", "10.01"},
                 {"-10.005", "-10.01"}, {"10.0049", "10.00"}, {"0.0050", "0.01"}};
    for (const auto& c : casos)
        EXPECT_EQ(Redondea(m(c.valor)), m(c.esperado)) << c.valor;
}

// The step through four decimals is part of the contract. Rounding 1.00495 straight to cents gives
// 1.00, because it lies below 1.005, while the line must come to 1.01.
TEST(CalculosCompra, NetoDeLaLineaACuatroDecimalesYLuegoACentavos) {
    const struct {
        const char* precio;
        const char* cantidad;
        const char* descuento;
        const char* neto;
    } casos[] = {
        {"100", "3", "12.5", "262.50"},
        // the exact product 1.00495 goes to 1.0050 first (ties to even), then to 1.01
        {"2.0099", "0.5", "0", "1.01"},
        // 1.00485 goes to 1.0048, then to 1.00
        {"2.0097", "0.5", "0", "1.00"},
        {"10", "1.23456", "0", "12.35"},
        // 0.1 x 3 less 33.333333 %: 0.2000000001 -> 0.20
        {"0.1", "3", "33.333333", "0.20"},
        {"999999999999.99", "1", "0", "999999999999.99"},
        {"19.99", "0.00001", "0", "0.00"},
        {"50", "2", "100", "0.00"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(cmp::Neto(m(c.precio), cant(c.cantidad), pct(c.descuento)), m(c.neto))
            << c.precio << " x " << c.cantidad << " - " << c.descuento << "%";
}

TEST(CalculosCompra, ImpuestoDeLaLineaNoSeRedondeaACentavos) {
    EXPECT_EQ(cmp::Impuestos(pct("16"), m("262.50")), m("42.00"));
    EXPECT_EQ(cmp::Impuestos(pct("16"), m("0.07")), m("0.0112"));
    // 8.5 % of 0.33 = 0.02805 -> 0.0280 (ties to even)
    EXPECT_EQ(cmp::Impuestos(pct("8.5"), m("0.33")), m("0.0280"));
}

cmp::LineaTotal linea(const char* neto, const char* impuestos, const char* cantidad = "1") {
    return {m(neto), m(impuestos), cant(cantidad)};
}

// Amount and subtotal are each rounded from the exact figures, so they need not add up to the sum
// before the discount: 10.01 + 90.05 is 100.06, against 100.05. Deriving one from the other would
// break this.
TEST(CalculosCompra, DescuentoPorcentajeComoLoHaceElEditor) {
    // 10 % of 100.05: the amount is 10.01 and the subtotal Redondea(90.045) = 90.05, not 90.04
    const cmp::Totales t =
        cmp::CalculaTotal({linea("100.05", "16.008")}, cmp::TipoDescuento::Porcentaje, m("10"));
    EXPECT_EQ(t.DescImp, m("10.01"));
    EXPECT_EQ(t.DescPor, m("10"));
    EXPECT_EQ(t.PreSubTotal, m("100.05"));
    EXPECT_EQ(t.SubTotal, m("90.05"));
    EXPECT_EQ(t.Impuestos, m("14.41")); // 16.008 x 0.9 = 14.4072
    EXPECT_EQ(t.Total, m("104.46"));

    // A full discount takes the taxes down to zero along with the subtotal.
    const cmp::Totales todo =
        cmp::CalculaTotal({linea("80", "12.80")}, cmp::TipoDescuento::Porcentaje, m("100"));
    EXPECT_EQ(todo.SubTotal, Currency());
    EXPECT_EQ(todo.Impuestos, Currency());
    EXPECT_EQ(todo.Total, Currency());
}

// With a fixed amount the subtotal is a plain subtraction, and the percentage is only derived from
// it, to four decimals: 1.00 of 3.00 gives 33.3333. The taxes shrink in the same proportion as the
// sum, so 0.48 x 2/3 is 0.32.
TEST(CalculosCompra, DescuentoImporteAlCentavo) {
    const struct {
        const char* suma;
        const char* impuestos;
        const char* descuento;
        const char* subTotal;
        const char* impuestosDespues;
        const char* descPor;
    } casos[] = {
        // through the percentage the cent is lost (900,000.00); off the sum it is not
        {"1000000.00", "160000.00", "100000.01", "899999.99", "143999.9984", "10.0000"},
        {"100.00", "16.00", "100.00", "0.00", "0.00", "100.0000"},
        {"100.00", "16.00", "0.01", "99.99", "16.00", "0.0100"},
        {"3.00", "0.48", "1.00", "2.00", "0.32", "33.3333"},
    };
    for (const auto& c : casos) {
        const cmp::Totales t =
            cmp::CalculaTotal({linea(c.suma, c.impuestos)}, cmp::TipoDescuento::Importe, m(c.descuento));
        EXPECT_EQ(t.SubTotal, m(c.subTotal)) << c.suma << " - " << c.descuento;
        // The table may hold the tax before its final rounding, so it is rounded here: 143999.9984
        // becomes 144000.00.
        EXPECT_EQ(t.Impuestos, Redondea(m(c.impuestosDespues))) << c.suma << " - " << c.descuento;
        EXPECT_EQ(t.DescPor, m(c.descPor)) << c.suma << " - " << c.descuento;
        EXPECT_EQ(t.DescImp, m(c.descuento));
        EXPECT_EQ(t.Total, t.SubTotal + t.Impuestos);
    }
}

TEST(CalculosCompra, SinDescuentoOSinImporteNadaSeDescuenta) {
    const cmp::Totales t = cmp::CalculaTotal({linea("10.00", "1.6"), linea("5.55", "0.888")},
                                             cmp::TipoDescuento::Importe, Currency());
    EXPECT_EQ(t.SubTotal, m("15.55"));
    EXPECT_EQ(t.Impuestos, m("2.49")); // 2.488
    EXPECT_EQ(t.DescImp, Currency());
    EXPECT_EQ(t.Partidas, 2);
    // With no lines the sum is zero, and a percentage discount on it must still give plain zeros.
    const cmp::Totales vacio = cmp::CalculaTotal({}, cmp::TipoDescuento::Porcentaje, m("10"));
    EXPECT_EQ(vacio.DescImp, Currency());
    EXPECT_EQ(vacio.Total, Currency());
}

TEST(CalculosCompra, UnidadesRedondeadasPorLineaAlParMasCercano) {
    const cmp::Totales t = cmp::CalculaTotal(
        {linea("1", "0", "2.5"), linea("1", "0", "3.5"), linea("1", "0", "0.5"), linea("1", "0", "1.50001")},
        cmp::TipoDescuento::Porcentaje, Currency());
    // Halves go to the even neighbour here, unlike the amounts in Redondea. Rounding them away
    // from zero would give 3 + 4 + 1 + 2 = 10 instead of 8.
    EXPECT_EQ(t.Unidades, 2 + 4 + 0 + 2);
}

// Both limits are inclusive. A percentage is measured against 100 whatever the sum is, so 100
// passes on a sum of 5, while an amount is measured against the sum itself.
TEST(CalculosCompra, LimitesDelDescuentoExtra) {
    using cmp::TipoDescuento;
    EXPECT_FALSE(cmp::DescuentoExcesivo(TipoDescuento::Porcentaje, m("100"), m("5")));
    EXPECT_TRUE(cmp::DescuentoExcesivo(TipoDescuento::Porcentaje, m("100.01"), m("5")));
    EXPECT_FALSE(cmp::DescuentoExcesivo(TipoDescuento::Importe, m("250.10"), m("250.10")));
    EXPECT_TRUE(cmp::DescuentoExcesivo(TipoDescuento::Importe, m("250.11"), m("250.10")));
    EXPECT_EQ(cmp::TextoDescuentoExcesivo(TipoDescuento::Importe),
              QStringLiteral("El importe de descuento extra incorrecto. Es demasiado grande."));
}

// The tolerance is inclusive and works in both directions: 89.99 against 100.00 is a change of
// 10.01 % and asks, just as 110.01 does. From 3.00, 3.10 is about 3.33 % and passes at 3.5, while
// 3.11 is about 3.67 % and does not.
TEST(CalculosCompra, VariacionDelPrecioExacta) {
    const struct {
        const char* costo;
        const char* precio;
        const char* tolerancia;
        bool pregunta;
    } casos[] = {
        // 0.33 x 100 = 110 x 0.30 exactly; a double would see 10.000000000000014 %
        {"0.30", "0.33", "10", false},     {"0.30", "0.27", "10", false},    {"0.30", "0.3301", "10", true},
        {"100.00", "110.00", "10", false}, {"100.00", "110.01", "10", true}, {"100.00", "89.99", "10", true},
        {"100.00", "100.00", "0", false},  {"100.00", "100.01", "0", true},  {"3.00", "3.10", "3.5", false},
        {"3.00", "3.11", "3.5", true},
    };
    for (const auto& c : casos) {
        const cmp::Variacion v = cmp::RevisaVariacion(
            m(c.precio), m(c.costo), *fb::Decimal::fromString(QString::fromLatin1(c.tolerancia)));
        EXPECT_EQ(v.fuera, c.pregunta) << c.costo << " -> " << c.precio << " at " << c.tolerancia << "%";
    }
    // The change is (1234.56 - 100) / 100, or 1,134.56 %, shown with a thousands separator and two
    // decimals.
    const cmp::Variacion v = cmp::RevisaVariacion(m("1234.56"), m("100.00"), *fb::Decimal::fromString(u"10"));
    EXPECT_EQ(v.pregunta,
              QStringLiteral("El precio de compra cambia en 1,134.56% con respecto de la úlitma compra "
                             "al proveedor. ¿Está correcto el precio de compra indicado?"));
    // without a reference there is nothing to compare
    EXPECT_FALSE(cmp::RevisaVariacion(m("5"), Currency(), *fb::Decimal::fromString(u"0")).fuera);
}

// Without a series a folio needs letters before its digits, and four letters are too many. The
// series "@" asks for digits alone. The cases ending in a line feed matter because a regular
// expression's $ also matches just before a final one.
TEST(FoliosCompra, PatronesAnclados) {
    const struct {
        const char* folio;
        const char* serie;
        bool pasa;
    } casos[] = {
        {"AB12", "", true},    {"12", "", false},   {"ABCD1", "", false}, {"A1B2", "", false},
        {"AB12\n", "", false}, {"AB12", "A", true}, {"123", "@", true},   {"A1", "@", false},
        {"123\n", "@", false}, {"ab12", "", false},
    };
    for (const auto& c : casos) {
        const QString t = cmp::ValidaFolio(QString::fromLatin1(c.folio), QString::fromLatin1(c.serie));
        EXPECT_EQ(t.isEmpty(), c.pasa) << c.folio << " / " << c.serie;
        // An empty text means the folio is accepted; the refusals in this table share one message.
        if (!c.pasa) {
            EXPECT_EQ(t, cmp::MsgFolioSinSerie);
        }
    }
    // Blanks alone count as an empty folio, which has a message of its own.
    EXPECT_EQ(cmp::ValidaFolio(QStringLiteral("  "), QString()), cmp::MsgFolioVacio);

    // Unlike a folio without a series, an invoice number may be digits alone.
    EXPECT_TRUE(cmp::ValidaFactura(QStringLiteral("F12345")));
    EXPECT_TRUE(cmp::ValidaFactura(QStringLiteral("123")));
    EXPECT_FALSE(cmp::ValidaFactura(QStringLiteral("FACT1")));
    EXPECT_FALSE(cmp::ValidaFactura(QStringLiteral("12-34")));
    EXPECT_FALSE(cmp::ValidaFactura(QStringLiteral("F12\n")));
    EXPECT_FALSE(cmp::ValidaFactura(QString()));
}

// The number is padded with zeros until the folio has nine characters, and "@" adds no prefix. A
// number too long for that is not cut: ABC with 1234567 gives ten characters, the case
// TextoFolioLargo has a message for.
TEST(FoliosCompra, ArmaFolio) {
    EXPECT_EQ(cmp::ArmaFolio(QStringLiteral("A"), 15), QStringLiteral("A00000015"));
    EXPECT_EQ(cmp::ArmaFolio(QStringLiteral("@"), 7), QStringLiteral("000000007"));
    EXPECT_EQ(cmp::ArmaFolio(QStringLiteral("ABC"), 1234567), QStringLiteral("ABC1234567"));
    EXPECT_EQ(cmp::TextoFolioLargo(QStringLiteral("ABC1234567")),
              QStringLiteral(
                  "El folio ABC1234567 tiene más de nueve caracteres, revise la serie en la configuración."));
}

} // namespace
