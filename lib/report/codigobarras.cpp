/*
 * Turns a text into the geometry of a linear bar code and paints it. codificaBarras() first lets
 * revisa() check the data against the symbology, then has zint encode it, and merges the resulting
 * modules into rectangles in the caller's units. A failure comes back as a message in the result,
 * with no bars, so pintaBarras() draws nothing for it.
 */
#include "codigobarras.h"

#include <QPainter>
#include <memory>
#include <zint.h>

namespace rpt {

std::optional<Simbologia> simbologiaDe(const QString& nombre) {
    static const std::pair<const char*, Simbologia> nombres[] = {
        {"bcCode128", Simbologia::Code128}, {"bcCode39", Simbologia::Code39}, {"bcEAN_13", Simbologia::Ean13},
        {"bcEAN_8", Simbologia::Ean8},      {"bcUPC_A", Simbologia::UpcA},    {"bcInt2of5", Simbologia::Int2de5},
    };
    for (const auto& [n, s] : nombres)
        if (nombre.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return s;
    return std::nullopt;
}

namespace {

// Accepts ASCII digits alone; QChar::isDigit() would also let through digits of other scripts.
// Empty text fails, which covers the digit symbologies in revisa().
bool soloDigitos(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// zint picks EAN-8 or EAN-13 by the length; the template's type fixes it here.
QString revisa(const QString& d, Simbologia s) {
    // An empty string means the data is fit to encode. The shorter length of each pair is the data
    // without its check digit.
    switch (s) {
    case Simbologia::Ean13:
        return soloDigitos(d) && (d.size() == 12 || d.size() == 13) ? QString()
                                                                    : QStringLiteral("EAN-13 lleva 12 o 13 dígitos");
    case Simbologia::Ean8:
        return soloDigitos(d) && (d.size() == 7 || d.size() == 8) ? QString()
                                                                  : QStringLiteral("EAN-8 lleva 7 u 8 dígitos");
    case Simbologia::UpcA:
        return soloDigitos(d) && (d.size() == 11 || d.size() == 12) ? QString()
                                                                    : QStringLiteral("UPC-A lleva 11 o 12 dígitos");
    case Simbologia::Int2de5:
        return soloDigitos(d) ? QString() : QStringLiteral("2 de 5 intercalado lleva solo dígitos");
    default:
        break;
    }
    if (d.isEmpty()) return QStringLiteral("sin datos");
    // Latin-1 is all Code 128 and 39 carry: "€", "Œ" or "Š" would become "?"
    for (const char32_t c : d.toUcs4())
        if (c > 0xFF)
            return QStringLiteral("%1 no lleva el carácter %2")
                .arg(s == Simbologia::Code39 ? QStringLiteral("Code 39") : QStringLiteral("Code 128"),
                     QString::fromUcs4(&c, 1));
    return QString();
}

} // namespace

Barras codificaBarras(const QString& datos, const OpcionesBarras& o) {
    Barras r;
    r.error = revisa(datos, o.simbologia);
    if (!r.error.isEmpty()) return r;
    // The deleter frees the symbol on every return below, including the error ones.
    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> s(ZBarcode_Create(), &ZBarcode_Delete);
    if (!s) {
        r.error = QStringLiteral("sin memoria");
        return r;
    }
    switch (o.simbologia) {
    case Simbologia::Code128:
        s->symbology = BARCODE_CODE128;
        break;
    case Simbologia::Code39:
        s->symbology = BARCODE_CODE39;
        s->option_2 = o.digitoControl ? 1 : 0;
        break;
    case Simbologia::Ean13:
    case Simbologia::Ean8:
        s->symbology = BARCODE_EANX;
        break;
    case Simbologia::UpcA:
        s->symbology = BARCODE_UPCA;
        break;
    case Simbologia::Int2de5:
        s->symbology = BARCODE_C25INTER;
        s->option_2 = o.digitoControl ? 1 : 0;
        break;
    }
    // the template's text is Windows-1252; Code 128 and 39 take Latin-1 bytes as they are
    const QByteArray bytes = datos.toLatin1();
    // The bytes go in as they are instead of being read as UTF-8. toLatin1() loses nothing because
    // revisa() has refused characters above 0xFF.
    s->input_mode = DATA_MODE;
    const int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                   int(bytes.size()));
    // Codes below ZINT_ERROR are warnings: the symbol was still built, so it is drawn.
    if (rc >= ZINT_ERROR) {
        r.error = QString::fromLatin1(s->errtxt);
        return r;
    }
    const double modulo = o.modulo > 0 ? o.modulo : 254;
    const double altoTexto = o.legible ? o.altoTexto : 0;
    // The text's height is taken out of the total: 12700 - 2540 leaves 10160 for the bars. When
    // the text takes up everything, the bars keep one module of height and the symbol ends up
    // taller than asked.
    const double altoBarras = std::max(modulo, o.alto - altoTexto);
    // a linear symbol: the first row holds the bars; runs of set modules make one bar
    int inicio = -1;
    // Goes one step past the last module so that a bar touching the right edge is closed too.
    // Modules are packed lowest bit first: x = 10 is bit 2 of byte 1. With modules 3 to 5 set and
    // a module of 254, x = 6 closes a bar at 762 that is 762 wide.
    for (int x = 0; x <= s->width; ++x) {
        const bool puesto = x < s->width && ((s->encoded_data[0][x >> 3] >> (x & 7)) & 1);
        if (puesto && inicio < 0) inicio = x;
        if (!puesto && inicio >= 0) {
            r.barras.emplace_back(inicio * modulo, 0, (x - inicio) * modulo, altoBarras);
            inicio = -1;
        }
    }
    r.ancho = s->width * modulo;
    r.alto = altoBarras + altoTexto;
    if (o.legible) {
        r.texto = QString::fromUtf8(reinterpret_cast<const char*>(s->text));
        r.cajaTexto = QRectF(0, altoBarras, r.ancho, altoTexto);
    }
    return r;
}

void pintaBarras(QPainter& p, const Barras& b, QPointF origen) {
    // Filled without a pen, whose stroke would widen the bars and narrow the gaps between them.
    for (const QRectF& r : b.barras)
        p.fillRect(r.translated(origen), Qt::black);
    if (!b.texto.isEmpty()) p.drawText(b.cajaTexto.translated(origen), Qt::AlignHCenter | Qt::AlignTop, b.texto);
}

} // namespace rpt
