/*
 * Turns a label template and a table of rows into a document of positioned texts, lines,
 * rectangles and bars, measured in thousandths of a millimetre. Fonts, boxes and field indexes are
 * worked out once per view; then the bands are placed row by row, down a column, across the
 * columns and on to a new page. Each view is emitted at its band's corner on the current page,
 * with text shrunk or cut to its box and bars sized in whole printer dots. What cannot be
 * evaluated or encoded is recorded in the result next to the document. Field values become text
 * through formatea, which does not depend on the layout.
 */
#include "maquetacion.h"

#include "fb/currency.h"
#include "memtable/table.h"
#include "report/codigobarras.h"

#include <QFontMetricsF>
#include <QHash>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace etq {

namespace {

constexpr int kZonaQuieta = 10; // modules

// [frxDBDataset."field"], <frxDBDataset."field"> or both
const QRegularExpression& expresion() {
    static const QRegularExpression e(QStringLiteral("\\[\\s*<?\\s*frxDBDataset\\.\"([^\"]*)\"\\s*>?\\s*\\]"));
    return e;
}
// Anchored at both ends, so it matches only when the whole text is a single field:
// <frxDBDataset."clave"> matches, but the same field after the word "Ref" does not.
const QRegularExpression& campoSolo() {
    static const QRegularExpression e(
        QStringLiteral("^\\s*[\\[<]?\\s*<?\\s*frxDBDataset\\.\"([^\"]*)\"\\s*>?\\s*[\\]>]?\\s*$"));
    return e;
}
const QRegularExpression& otraExpresion() {
    static const QRegularExpression e(QStringLiteral("\\[[^\\]]*\\]"));
    return e;
}

// Meant for a single run: m_r and m_pagina point into the result that ejecuta() is building, and
// the template and table are held by reference, so both must outlive the run.
class Maquetador {
public:
    Maquetador(const Plantilla& p, const mt::Table& t, const Opciones& o) : m_p(p), m_t(t), m_o(o) {
        // Size of one printer dot: 25400 thousandths of a millimetre per inch, so 203 dots per
        // inch give about 125.12. A resolution of zero or less falls back to 203.
        m_punto = 25400.0 / (o.puntosPorPulgada > 0 ? o.puntosPorPulgada : 203);
        m_campoClave = t.indexOf(QStringLiteral("clave"));
    }

    Resultado ejecuta() {
        Resultado r;
        m_r = &r;
        rpt::Documento& d = r.documento;
        d.ponPapel(QSizeF(m_p.anchoPapel * 1000, m_p.altoPapel * 1000));
        for (const QString& o : m_p.omitidos) d.agregaOmitido(o);
        m_arriba = m_p.margenArriba * 1000;
        m_abajo = (m_p.altoPapel - m_p.margenAbajo) * 1000;
        // Without a column width of its own, the template's printable width is shared equally:
        // paper of 100 with margins of 2 and 2 and 3 columns gives 32000 per column.
        m_anchoCol = m_p.anchoColumna > 0 ? m_p.anchoColumna * 1000
                                          : (m_p.anchoPapel - m_p.margenIzq - m_p.margenDer) * 1000 / m_p.columnas;
        prepara();
        // Such a group gets an empty value in valorCondicion for every row, so it never detects a
        // change by itself; it is reported here once, before the rows.
        for (const Banda& b : m_p.bandas)
            if (b.tipo == Banda::Tipo::Grupo && !b.condicion.trimmed().isEmpty() && !campoSolo().match(b.condicion).hasMatch())
                d.agregaOmitido(QStringLiteral("%1: la expresión %2").arg(b.nombre, b.condicion));
        std::vector<QString> previos(m_p.bandas.size());
        for (int fila = 0; fila < m_t.rowCount(); ++fila) {
            // Stays true for the rest of the row once a group changes, so the groups after it
            // print again even if their own value is the same. With groups A and B, a change in A
            // prints both, while a change in B alone prints only B. The first row prints all of
            // them.
            bool cambia = fila == 0;
            for (size_t b = 0; b < m_p.bandas.size(); ++b) {
                const Banda& banda = m_p.bandas[b];
                if (banda.tipo == Banda::Tipo::Grupo) {
                    const QString v = valorCondicion(banda, fila);
                    cambia = cambia || v != previos[b];
                    // Stored even when the group does not print, so the next row is compared with
                    // this one.
                    previos[b] = v;
                    if (cambia) coloca(b, fila);
                } else {
                    coloca(b, fila);
                }
            }
        }
        return r;
    }

private:
    // What a view needs that does not depend on the row. Entries are kept in the order of the
    // band's views, because coloca() pairs them by index.
    struct Preparada {
        QRectF caja; // thousandths of a millimetre, from the band's corner
        int fuente = -1;
        int campo = -1; // a bar code or memo that is one field
        int banderas = 0;
        bool sinBarras = false; // a bar code of an expression that is not evaluated
    };

    // Must run before any band is placed, and after m_r is set, since it adds fonts and omissions
    // to the document.
    void prepara() {
        m_prep.resize(m_p.bandas.size());
        for (size_t b = 0; b < m_p.bandas.size(); ++b) {
            for (const Vista& v : m_p.bandas[b].vistas) {
                Preparada q;
                q.caja = QRectF(v.izq * kPixel, v.arriba * kPixel, v.ancho * kPixel, v.alto * kPixel);
                if (v.tipo == Vista::Tipo::Memo || v.tipo == Vista::Tipo::Barras) {
                    QFont f(v.fuente.nombre);
                    // The font is sized in the layout's own unit, so its metrics compare directly
                    // with box widths. The minimum of 1 is there because Qt rejects a pixel size
                    // of zero or less.
                    f.setPixelSize(std::max(1, int(std::lround(v.fuente.pixeles * kPixel))));
                    f.setBold(v.fuente.negrita);
                    f.setItalic(v.fuente.cursiva);
                    f.setUnderline(v.fuente.subrayada);
                    f.setHintingPreference(QFont::PreferNoHinting);
                    q.fuente = m_r->documento.agregaFuente(f);
                    // m_metricas and m_fuentes are indexed by the document's font number, so they
                    // grow to reach it before the entry is written.
                    if (size_t(q.fuente) >= m_metricas.size()) {
                        m_metricas.resize(size_t(q.fuente) + 1, QFontMetricsF(f));
                        m_fuentes.resize(size_t(q.fuente) + 1, f);
                    }
                    m_metricas[size_t(q.fuente)] = QFontMetricsF(f);
                    m_fuentes[size_t(q.fuente)] = f;
                }
                if (v.tipo == Vista::Tipo::Barras) {
                    // Three cases: a single field is read from each row, another expression prints
                    // no bars, and plain text is encoded as it stands.
                    const auto m = campoSolo().match(v.texto);
                    if (m.hasMatch()) {
                        q.campo = campo(m.captured(1), v.nombre);
                    } else if (v.expresion) {
                        // bars of the expression's own text would scan as a wrong key
                        m_r->documento.agregaOmitido(QStringLiteral("%1: la expresión %2").arg(v.nombre, v.texto));
                        q.sinBarras = true;
                    }
                }
                const int h = v.halin == Vista::HAlin::Centro ? Qt::AlignHCenter
                              : v.halin == Vista::HAlin::Der   ? Qt::AlignRight
                                                               : Qt::AlignLeft;
                const int va = v.valin == Vista::VAlin::Centro ? Qt::AlignVCenter
                               : v.valin == Vista::VAlin::Abajo ? Qt::AlignBottom
                                                                : Qt::AlignTop;
                // The wrap flag also decides in cabe() whether lines break at words or only at
                // line breaks.
                q.banderas = h | va | (v.ajusta ? Qt::TextWordWrap : 0);
                m_prep[b].push_back(q);
            }
        }
    }

    // Returns -1 for a missing column, which callers treat as an empty value; only a column the
    // template does not list as optional is reported.
    int campo(const QString& nombre, const QString& vista) {
        const int f = m_t.indexOf(nombre);
        if (f < 0 && !m_p.opcionales.contains(nombre, Qt::CaseInsensitive))
            m_r->documento.agregaOmitido(QStringLiteral("%1: el campo \"%2\" no existe").arg(vista, nombre));
        return f;
    }

    QString valorCondicion(const Banda& b, int fila) {
        const auto m = campoSolo().match(b.condicion);
        if (!m.hasMatch()) return QString();
        const int f = campo(m.captured(1), b.nombre);
        return f < 0 ? QString() : m_t.text(fila, f);
    }

    // A null or missing field gives an invalid QVariant, which formatea() turns into empty text.
    // Money stays a Currency so that it is not rounded through a double.
    QVariant valor(int fila, int f) const {
        if (f < 0 || m_t.isNull(fila, f)) return {};
        switch (m_t.field(f).type) {
        case mt::Type::Money:
            return QVariant::fromValue(m_t.money(fila, f));
        case mt::Type::Double:
            return m_t.real(fila, f);
        case mt::Type::Integer:
        case mt::Type::Int64:
            return m_t.int64(fila, f);
        default:
            return m_t.text(fila, f);
        }
    }

    // Copies the text between fields through quitaOtras() and puts each field's formatted value in
    // its place. Values are not scanned again, so brackets inside the data survive. With clave =
    // A1, a text of "Ref: ", the clave field and " [Page]" gives "Ref: A1 ", and [Page] is
    // recorded as omitted.
    QString textoMemo(const Vista& v, int fila) {
        QString r;
        qsizetype desde = 0;
        auto it = expresion().globalMatch(v.texto);
        while (it.hasNext()) {
            const auto m = it.next();
            r += quitaOtras(v, v.texto.mid(desde, m.capturedStart() - desde));
            const int f = campo(m.captured(1), v.nombre);
            r += f < 0 ? QString() : formatea(v.formato, valor(fila, f));
            desde = m.capturedEnd();
        }
        r += quitaOtras(v, v.texto.mid(desde));
        return r;
    }

    // Expressions other than a field are not evaluated.
    QString quitaOtras(const Vista& v, QString t) {
        if (!t.contains(QLatin1Char('['))) return t;
        auto it = otraExpresion().globalMatch(t);
        while (it.hasNext()) {
            const auto m = it.next();
            m_r->documento.agregaOmitido(QStringLiteral("%1: la expresión %2").arg(v.nombre, m.captured(0)));
        }
        return t.remove(otraExpresion());
    }

    void coloca(size_t b, int fila) {
        const Banda& banda = m_p.bandas[b];
        const double alto = banda.alto * kPixel;
        // A band moves on when it would pass the bottom by more than the 0.5 rounding slack,
        // unless it is already at the top: a band taller than the column is placed there anyway
        // instead of opening page after page. With top 2000, bottom 98000 and bands of 30000,
        // three fit (the third ends at 92000) and the fourth would end at 122000, so it starts the
        // next column.
        if (!m_pagina || (m_y + alto > m_abajo + 0.5 && m_y > m_arriba)) {
            if (m_pagina && m_col + 1 < m_p.columnas) {
                ++m_col;
            } else {
                // Elements are always added through m_pagina, so it has to be replaced as soon as
                // a page is added.
                m_pagina = &m_r->documento.agregaPagina();
                m_col = 0;
            }
            m_y = m_arriba;
        }
        const QPointF origen(m_p.margenIzq * 1000 + m_col * m_anchoCol, m_y);
        for (size_t i = 0; i < banda.vistas.size(); ++i) emite(banda.vistas[i], m_prep[b][i], origen, fila);
        m_y += alto;
    }

    void emite(const Vista& v, const Preparada& q, QPointF origen, int fila) {
        const QRectF caja = q.caja.translated(origen);
        rpt::Elemento e;
        switch (v.tipo) {
        case Vista::Tipo::Memo: {
            const QString t = textoMemo(v, fila);
            // An empty memo leaves no element, but its band still takes up its full height.
            if (t.isEmpty()) return;
            e.tipo = rpt::Elemento::Tipo::TextoCaja;
            e.fuente = q.fuente;
            e.caja = caja;
            e.banderas = q.banderas;
            if (rpt::unaPalabra(t) && m_metricas[size_t(q.fuente)].horizontalAdvance(t) > caja.width()) {
                // a figure never prints cut or wrapped: smaller, and at the floor whole past its box
                const QFont& base = m_fuentes[size_t(q.fuente)];
                // Taking the smaller of the two sizes keeps the floor from being above the font's
                // own size when the template already uses a tiny font.
                const int px = rpt::pixelesQueCaben(base, t, caja.width(), std::min(base.pixelSize(), rpt::kPisoTexto));
                e.fuente = fuenteDeTamano(q.fuente, px);
                e.banderas &= ~(Qt::TextWordWrap | Qt::TextWrapAnywhere);
                if (m_metricas[size_t(e.fuente)].horizontalAdvance(t) > caja.width()) {
                    e.banderas |= Qt::TextDontClip;
                    // The label is identified by the row's clave, or by the view's name when the
                    // table has no such column. The search keeps each pair of text and label once.
                    const TextoReducido r{t, m_campoClave >= 0 ? m_t.text(fila, m_campoClave) : v.nombre};
                    if (std::find(m_r->reducidos.begin(), m_r->reducidos.end(), r) == m_r->reducidos.end())
                        m_r->reducidos.push_back(r);
                }
                e.texto = t;
            } else {
                e.texto = cabe(t, caja, q);
            }
            m_pagina->elementos.push_back(e);
            return;
        }
        case Vista::Tipo::Barras:
            emiteBarras(v, q, caja, fila);
            return;
        case Vista::Tipo::Linea:
            e.tipo = rpt::Elemento::Tipo::Linea;
            e.caja = v.diagonal ? caja : QRectF(caja.topLeft(), caja.topLeft() + QPointF(caja.width(), caja.height()));
            e.grosor = std::max(1.0, v.grosor) * kPixel;
            m_pagina->elementos.push_back(e);
            return;
        case Vista::Tipo::Rectangulo:
            e.tipo = rpt::Elemento::Tipo::Rectangulo;
            e.caja = caja;
            e.grosor = std::max(1.0, v.grosor) * kPixel;
            m_pagina->elementos.push_back(e);
            return;
        }
    }

    // The text cut to the lines its box holds (the first one always), at a word where it can:
    // a long name never runs into the bar code. Lines as the painter breaks them for the box; a
    // long text is laid out from a short prefix, doubled while it all fits, so the work follows
    // what prints rather than the whole text (every line but a prefix's last is the whole text's).
    QString cabe(const QString& t, const QRectF& caja, const Preparada& q) const {
        const QFontMetricsF& fm = m_metricas[size_t(q.fuente)];
        // The box counts as at least one line high, and the extra unit leaves slack for rounding.
        const double limite = std::max(caja.height(), fm.height()) + 1;
        QTextOption opcion;
        opcion.setWrapMode(q.banderas & Qt::TextWordWrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
        // A text of 200 characters is tried at 64, 128 and 200; the loop ends either with a cut or
        // once the whole text has been laid out.
        for (qsizetype n = std::min<qsizetype>(t.size(), 64);; n = std::min(t.size(), n * 2)) {
            QString parte = t.left(n);
            // QTextLayout breaks lines at a line separator. It replaces one character by one, so
            // positions in parte are also positions in t.
            parte.replace(QLatin1Char('\n'), QChar::LineSeparator);
            QTextLayout capa(parte, m_fuentes[size_t(q.fuente)]);
            capa.setTextOption(opcion);
            capa.beginLayout();
            // Starting at minus the leading cancels it for the first line. With lines of 1000 and
            // a leading of 100, the first ends at 1000 and the second at 2100, which is past the
            // limit of 2001 for a box 2000 high.
            double alto = -fm.leading();
            qsizetype fin = -1; // the end of the last line that fits
            for (;;) {
                QTextLine l = capa.createLine();
                if (!l.isValid()) break;
                l.setLineWidth(caja.width());
                alto = std::ceil(alto + fm.leading()) + l.height();
                if (alto > limite && fin >= 0) break;
                fin = l.textStart() + l.textLength();
            }
            capa.endLayout();
            if (fin < parte.size()) {
                // A wrapped line includes its trailing blank, so searching back from fin keeps its
                // last word: in "uno dos tres" with fin = 8 the blank is at 7, leaving "uno dos".
                // Without a usable blank the cut falls at fin, inside the word.
                const qsizetype blanco = t.lastIndexOf(QLatin1Char(' '), fin);
                return (blanco > 0 ? t.left(blanco) : t.left(fin)).trimmed();
            }
            if (n == t.size()) return t;
        }
    }

    // The font of index `i` at another pixel size, as a document font of its own.
    int fuenteDeTamano(int i, int px) {
        QFont f = m_fuentes[size_t(i)];
        if (f.pixelSize() == px) return i;
        f.setPixelSize(px);
        const int n = m_r->documento.agregaFuente(f);
        // Growing the vectors can move their contents, so a reference into them taken before this
        // call, such as base in emite(), must not be used after it.
        if (size_t(n) >= m_metricas.size()) {
            m_metricas.resize(size_t(n) + 1, QFontMetricsF(f));
            m_fuentes.resize(size_t(n) + 1, f);
        }
        return n;
    }

    void emiteBarras(const Vista& v, const Preparada& q, const QRectF& caja, int fila) {
        if (q.sinBarras) return;
        // A view bound to a missing column yields empty data and prints nothing, instead of
        // encoding the field's own expression as if it were the key.
        const QString datos = q.campo >= 0 ? m_t.text(fila, q.campo)
                              : campoSolo().match(v.texto).hasMatch() ? QString()
                                                                      : v.texto;
        if (datos.isEmpty()) return;
        const auto simb = rpt::simbologiaDe(v.simbologia);
        if (!simb) {
            m_r->documento.agregaOmitido(QStringLiteral("%1: el código de barras %2").arg(v.nombre, v.simbologia));
            return;
        }
        const QFontMetricsF& fm = m_metricas[size_t(q.fuente)];
        // The view fixes the symbology, the font and the box size, so its name and the data are
        // enough to reuse an encoding in later rows. This relies on view names being distinct
        // within the template.
        const QString clave = v.nombre + QLatin1Char('\x1f') + datos;
        auto it = m_barras.find(clave);
        if (it == m_barras.end()) {
            rpt::OpcionesBarras o;
            o.simbologia = *simb;
            o.legible = v.muestraTexto;
            o.altoTexto = v.muestraTexto ? fm.height() : 0;
            o.alto = caja.height();
            // The first encoding uses a module of 1, so b.ancho comes out as a count of modules
            // for the calculation below.
            o.modulo = 1;
            rpt::Barras b = rpt::codificaBarras(datos, o);
            // the narrowest bar a whole number of the printer's dots, one at least, with the quiet
            // zone a reader needs (ten modules each side) inside the box: the next label's bars are near
            const int puntos =
                b.valido() && b.ancho > 0 ? int(std::floor(caja.width() / ((b.ancho + 2 * kZonaQuieta) * m_punto) + 1e-9)) : 0;
            if (puntos >= 1) {
                o.modulo = puntos * m_punto;
                b = rpt::codificaBarras(datos, o);
            } else {
                // Not even one dot per module fits: the empty result is cached too, and sends this
                // data to the text fallback below.
                b = rpt::Barras{};
            }
            it = m_barras.insert(clave, b);
        }
        const rpt::Barras& b = *it;
        // Data that could not be encoded, or whose bars do not fit, prints as centred text broken
        // anywhere, and is listed once in sinCodigo.
        if (b.barras.empty()) {
            if (!m_r->sinCodigo.contains(datos)) m_r->sinCodigo << datos;
            rpt::Elemento e;
            e.tipo = rpt::Elemento::Tipo::TextoCaja;
            e.fuente = q.fuente;
            e.caja = caja;
            e.banderas = Qt::AlignCenter | Qt::TextWrapAnywhere;
            e.texto = datos;
            m_pagina->elementos.push_back(e);
            return;
        }
        // on the printer's dot grid, so that every bar is whole dots wide
        double x = caja.left();
        if (v.halin == Vista::HAlin::Centro) x += (caja.width() - b.ancho) / 2;
        else if (v.halin == Vista::HAlin::Der) x = caja.right() - b.ancho;
        // Only the origin needs rounding, because the module is already a whole number of dots. At
        // 203 dots per inch, x = 1000 is 7.99 dots and moves to 8, about 1001.
        x = std::round(x / m_punto) * m_punto;
        const double y = std::round(caja.top() / m_punto) * m_punto;
        const QPointF o(x, y);
        for (const QRectF& r : b.barras) {
            rpt::Elemento e;
            e.tipo = rpt::Elemento::Tipo::Relleno;
            e.caja = r.translated(o);
            e.relleno = qRgb(0, 0, 0);
            m_pagina->elementos.push_back(e);
        }
        if (!b.texto.isEmpty()) {
            rpt::Elemento e;
            e.tipo = rpt::Elemento::Tipo::Texto;
            e.fuente = q.fuente;
            const double w = fm.horizontalAdvance(b.texto);
            const QRectF t = b.cajaTexto.translated(o);
            // Centred by its measured width: a text of 20000 in a space of 30000 starts 5000 in.
            // The top of this box is the baseline, hence the added ascent and the zero height.
            e.caja = QRectF(t.left() + (t.width() - w) / 2, t.top() + fm.ascent(), w, 0);
            e.texto = b.texto;
            m_pagina->elementos.push_back(e);
        }
    }

    const Plantilla& m_p;
    const mt::Table& m_t;
    Opciones m_o;
    Resultado* m_r = nullptr;
    double m_punto = 0;
    double m_arriba = 0, m_abajo = 0, m_anchoCol = 0;
    // Indexed by band, then by view, exactly as in the template.
    std::vector<std::vector<Preparada>> m_prep;
    std::vector<QFontMetricsF> m_metricas;
    std::vector<QFont> m_fuentes;
    QHash<QString, rpt::Barras> m_barras;
    rpt::Pagina* m_pagina = nullptr;
    int m_campoClave = -1; // names a label whose text prints past its box
    int m_col = 0;
    // Top of the next band in the current column, in thousandths of a millimetre.
    double m_y = 0;
};

} // namespace

Resultado maqueta(const Plantilla& p, const mt::Table& datos, const Opciones& o) {
    return Maquetador(p, datos, o).ejecuta();
}

// Formats a value by a printf-like pattern; an invalid or null value gives empty text.
QString formatea(const QString& formato, const QVariant& valor) {
    if (!valor.isValid() || valor.isNull()) return QString();
    // Accepts an optional width, optional decimals and one lowercase letter. The width is matched
    // but never applied, so "%10.2f" pads nothing.
    static const QRegularExpression f(QStringLiteral("^%(\\d*)(?:\\.(\\d+))?([nfdgm])$"));
    const auto m = f.match(formato.trimmed());
    const bool moneda = valor.canConvert<Currency>() && valor.metaType() == QMetaType::fromType<Currency>();
    bool esNumero = moneda;
    double real = 0;
    if (!moneda) {
        const int t = valor.typeId();
        esNumero = t == QMetaType::Double || t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::UInt ||
                   t == QMetaType::ULongLong || t == QMetaType::Float;
        real = valor.toDouble();
    }
    // Text values, and numbers whose pattern is not recognised, come out in their plain form;
    // money then shows four decimals.
    if (!m.hasMatch() || !esNumero) return moneda ? valor.value<Currency>().toString(4) : valor.toString();
    const QChar tipo = m.captured(3).at(0);
    if (tipo == QLatin1Char('d')) return QString::number(moneda ? valor.value<Currency>().toString(0).toLongLong() : std::llround(real));
    if (tipo == QLatin1Char('g')) return moneda ? valor.value<Currency>().toString(4) : QString::number(real, 'g', 15);
    // Two decimals when the pattern gives none, and at most 18: "%n" uses 2 and "%.25f" uses 18.
    const int dec = m.captured(2).isEmpty() ? 2 : std::min(18, m.captured(2).toInt());
    const bool agrupa = tipo == QLatin1Char('n') || tipo == QLatin1Char('m');
    // exact for money up to four decimals, half away from zero
    std::optional<Currency> c = moneda ? std::optional<Currency>(valor.value<Currency>())
                                       : Currency::fromString(QString::number(real, 'f', 4));
    if (c && dec <= 4) {
        const Currency a = *c < Currency() ? -*c : *c;
        const QString t = agrupa ? a.format(dec) : a.toString(dec);
        // The sign is put back only if a digit other than zero remains, so -0.004 at two decimals
        // prints 0.00 and not -0.00.
        const bool cero = t.toStdString().find_first_not_of("0.,") == std::string::npos;
        return (*c < Currency() && !cero ? QStringLiteral("-") : QString()) + t;
    }
    return agrupa ? QLocale(QLocale::C).toString(real, 'f', dec).replace(QLatin1Char('\xa0'), QLatin1Char(','))
                  : QString::number(real, 'f', dec);
}

} // namespace etq
