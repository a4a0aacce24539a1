// Band layout: walks the main pipeline, breaks groups, fills pages, then
// writes the page numbers once the page count is known.

#include "reporte.h"

#include <QFontMetricsF>
#include <QLoggingCategory>
#include <cmath>
#include <optional>

namespace rpt {

Q_DECLARE_LOGGING_CATEGORY(lcReporte)

namespace {

constexpr double kPunto = 25400.0 / 72.0;

// Exact sum of decimals while they fit, else through doubles.
class Acumulador {
public:
    void reinicia() { *this = Acumulador(); }

    void agrega(const Dato& d) {
        ++m_cuenta;
        if (!esNumero(d)) return;
        ++m_numeros;
        const double x = comoDoble(d);
        if (!m_min || x < comoDoble(*m_min)) m_min = d;
        if (!m_max || x > comoDoble(*m_max)) m_max = d;
        m_sumaDoble += x;
        if (m_soloDoble) return;
        fb::Decimal v;
        if (const auto* i = std::get_if<qint64>(&d))
            v = fb::Decimal{*i, 0};
        else if (const auto* e = std::get_if<fb::Decimal>(&d))
            v = *e;
        else {
            m_soloDoble = true;
            return;
        }
        try {
            const int escala = std::max(v.scale, m_suma.scale);
            const fb::Decimal a = m_suma.rescaled(escala);
            const fb::Decimal b = v.rescaled(escala);
            qint64 r = 0;
            if (__builtin_add_overflow(a.value, b.value, &r))
                m_soloDoble = true;
            else
                m_suma = fb::Decimal{r, escala};
        } catch (const std::exception&) {
            m_soloDoble = true;
        }
    }

    Dato valor(Componente::Calculo c) const {
        switch (c) {
        case Componente::Calculo::Cuenta:
            return qint64(m_cuenta);
        case Componente::Calculo::Minimo:
            return m_min ? *m_min : Dato{};
        case Componente::Calculo::Maximo:
            return m_max ? *m_max : Dato{};
        case Componente::Calculo::Promedio:
            return m_numeros ? Dato{m_sumaDoble / m_numeros} : Dato{};
        case Componente::Calculo::Suma:
            break;
        }
        if (m_soloDoble) return m_sumaDoble;
        return m_suma;
    }

private:
    static double comoDoble(const Dato& d) {
        if (const auto* i = std::get_if<qint64>(&d)) return double(*i);
        if (const auto* e = std::get_if<fb::Decimal>(&d)) return e->toDouble();
        if (const auto* f = std::get_if<double>(&d)) return *f;
        return 0;
    }

    qint64 m_cuenta = 0;
    qint64 m_numeros = 0;
    fb::Decimal m_suma{0, 0};
    double m_sumaDoble = 0;
    bool m_soloDoble = false;
    std::optional<Dato> m_min;
    std::optional<Dato> m_max;
};

int banderasAlineacion(Alineacion a) {
    switch (a) {
    case Alineacion::Derecha:
        return Qt::AlignRight;
    case Alineacion::Centro:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

bool dependeDePagina(Componente::Variable v) {
    switch (v) {
    case Componente::Variable::Pagina:
    case Componente::Variable::PaginaDesc:
    case Componente::Variable::PaginaDe:
    case Componente::Variable::PaginaDeDesc:
    case Componente::Variable::Paginas:
        return true;
    default:
        return false;
    }
}

} // namespace

class Maquetador {
public:
    Maquetador(const Reporte& r, const Datos& datos, const Opciones& o) : m_r(r), m_datos(datos), m_o(o) {
        m_ahora = o.ahora.isValid() ? o.ahora : QDateTime::currentDateTime();
        m_doc.m_tamano = QSizeF(r.papel.ancho, r.papel.alto);
        m_doc.m_nombrePapel = r.papel.nombre;
        m_principal = tabla(r.pipelinePrincipal, QStringLiteral("el reporte"));
        prepara();
    }

    Documento ejecuta() {
        const int detalle = buscaBanda(Banda::Tipo::Detalle);
        if (!m_principal) {
            if (!m_r.pipelinePrincipal.isEmpty())
                m_filas = 0; // a main pipeline without rows
            else
                m_filas = detalle >= 0 ? 1 : 0; // no pipeline: the detail prints once
        } else {
            m_filas = int(m_principal->filas.size());
        }
        abrePagina(-1);
        const int ng = int(m_r.grupos.size());
        std::vector<Dato> anteriores(static_cast<size_t>(ng));
        for (int i = 0; i < m_filas; ++i) {
            int cambio = ng;
            for (int g = 0; g < ng; ++g) {
                const Dato v = valorCorte(g, i);
                if (i == 0 || !(v == anteriores[size_t(g)])) {
                    cambio = std::min(cambio, g);
                }
                anteriores[size_t(g)] = v;
            }
            if (i == 0) cambio = 0;
            if (i > 0)
                for (int g = ng - 1; g >= cambio; --g)
                    cierraGrupo(g, i - 1);
            for (int g = cambio; g < ng; ++g)
                abreGrupo(g, i);
            if (detalle >= 0)
                coloca(detalle, i, [this, i] { acumula(i); });
            else
                acumula(i);
            m_ultimaFila = i;
        }
        if (m_filas > 0)
            for (int g = ng - 1; g >= 0; --g)
                cierraGrupo(g, m_filas - 1);
        m_abiertos.assign(size_t(ng), false);
        const int resumen = buscaBanda(Banda::Tipo::Resumen);
        if (resumen >= 0) coloca(resumen, m_ultimaFila);
        cierraPagina(true);
        resuelvePendientes();
        m_doc.m_avisos = m_avisados;
        return std::move(m_doc);
    }

private:
    struct Preparado {
        const Componente* c = nullptr;
        int fuente = -1;
        const Tabla* tabla = nullptr;
        int columna = -1;
        int acumulador = -1;
    };

    struct Pendiente {
        int pagina;
        size_t elemento;
        Componente::Variable variable;
        QRectF caja;
        Alineacion alineacion;
        int fuente;
    };

    const Tabla* tabla(const QString& pipeline, const QString& quien) {
        if (pipeline.isEmpty()) return nullptr;
        const auto it = m_datos.constFind(pipeline.toUpper());
        if (it == m_datos.constEnd()) {
            avisoUnaVez(QStringLiteral("El pipeline %1 (%2) no tiene datos").arg(pipeline, quien));
            return nullptr;
        }
        return &*it;
    }

    void avisoUnaVez(const QString& t) {
        if (m_avisados.contains(t)) return;
        m_avisados << t;
        qCWarning(lcReporte).noquote() << t;
    }

    int fuente(const Fuente& f) {
        const QString clave = QStringLiteral("%1|%2|%3%4%5%6")
                                  .arg(f.nombre)
                                  .arg(f.puntos)
                                  .arg(f.negrita)
                                  .arg(f.cursiva)
                                  .arg(f.subrayada)
                                  .arg(f.tachada);
        const auto it = m_indiceFuentes.constFind(clave);
        if (it != m_indiceFuentes.constEnd()) return *it;
        QFont q(f.nombre);
        q.setPixelSize(std::max(1, int(std::lround(f.puntos * kPunto))));
        q.setBold(f.negrita);
        q.setItalic(f.cursiva);
        q.setUnderline(f.subrayada);
        q.setStrikeOut(f.tachada);
        // layout and every device measure the same outlines
        q.setHintingPreference(QFont::PreferNoHinting);
        m_doc.m_fuentes.push_back(q);
        m_metricas.emplace_back(q);
        const int i = int(m_doc.m_fuentes.size()) - 1;
        m_indiceFuentes.insert(clave, i);
        return i;
    }

    void prepara() {
        m_bandas.resize(m_r.bandas.size());
        for (size_t b = 0; b < m_r.bandas.size(); ++b) {
            const Banda& banda = m_r.bandas[b];
            for (const Componente& c : banda.componentes) {
                Preparado p;
                p.c = &c;
                if (c.tipo != Componente::Tipo::Linea && c.tipo != Componente::Tipo::Figura)
                    p.fuente = fuente(c.fuente);
                if (c.tipo == Componente::Tipo::Texto || c.tipo == Componente::Tipo::MemoDatos ||
                    c.tipo == Componente::Tipo::Calculo) {
                    const QString pl = c.pipeline.isEmpty() ? m_r.pipelinePrincipal : c.pipeline;
                    p.tabla = tabla(pl, c.nombre);
                    if (p.tabla) {
                        p.columna = p.tabla->columna(c.campo);
                        if (p.columna < 0 && !(c.tipo == Componente::Tipo::Calculo &&
                                               c.calculo == Componente::Calculo::Cuenta && c.campo.isEmpty()))
                            avisoUnaVez(
                                QStringLiteral("%1: el campo %2 no está en %3").arg(c.nombre, c.campo, pl));
                    }
                }
                if (c.tipo == Componente::Tipo::Calculo) {
                    p.acumulador = int(m_acumuladores.size());
                    m_acumuladores.emplace_back();
                    // reset by its group, or by the group whose band holds it
                    int g = -1;
                    for (size_t k = 0; k < m_r.grupos.size(); ++k)
                        if (!c.grupoReinicio.isEmpty() &&
                            m_r.grupos[k].nombre.compare(c.grupoReinicio, Qt::CaseInsensitive) == 0)
                            g = int(k);
                    if (g < 0 && c.grupoReinicio.isEmpty()) g = banda.grupo;
                    m_reinicio.push_back(g);
                    m_acumulados.push_back(p);
                }
                m_bandas[b].push_back(p);
            }
        }
        m_abiertos.assign(m_r.grupos.size(), false);
    }

    int buscaBanda(Banda::Tipo t) const {
        for (size_t i = 0; i < m_r.bandas.size(); ++i)
            if (m_r.bandas[i].tipo == t) return int(i);
        return -1;
    }

    // The row a component reads: the main pipeline's row being printed, or the
    // current (first) row of any other pipeline.
    const Dato* celda(const Preparado& p, int fila) const {
        if (!p.tabla || p.columna < 0) return nullptr;
        const int f = p.tabla == m_principal ? fila : 0;
        if (f < 0 || f >= int(p.tabla->filas.size())) return nullptr;
        return &p.tabla->filas[size_t(f)][size_t(p.columna)];
    }

    Dato valorCorte(int g, int fila) const {
        const Grupo& gr = m_r.grupos[size_t(g)];
        const QString pl = gr.pipeline.isEmpty() ? m_r.pipelinePrincipal : gr.pipeline;
        const auto it = m_datos.constFind(pl.toUpper());
        if (it == m_datos.constEnd()) return {};
        const int col = it->columna(gr.campo);
        const int f = &*it == m_principal ? fila : 0;
        if (col < 0 || f < 0 || f >= int(it->filas.size())) return {};
        return it->filas[size_t(f)][size_t(col)];
    }

    void acumula(int fila) {
        for (size_t k = 0; k < m_acumulados.size(); ++k) {
            const Dato* d = celda(m_acumulados[k], fila);
            m_acumuladores[k].agrega(d ? *d : Dato{});
        }
    }

    void abreGrupo(int g, int fila) {
        const Grupo& gr = m_r.grupos[size_t(g)];
        if (gr.nuevaPagina && m_hayContenido) abrePagina(fila);
        for (size_t k = 0; k < m_acumulados.size(); ++k)
            if (m_reinicio[k] == g) m_acumuladores[k].reinicia();
        // open once its header is placed, so a header that moves to a new page is not shown twice
        if (gr.encabezado >= 0) coloca(gr.encabezado, fila);
        m_abiertos[size_t(g)] = true;
    }

    void cierraGrupo(int g, int fila) {
        const Grupo& gr = m_r.grupos[size_t(g)];
        m_abiertos[size_t(g)] = false;
        if (gr.pie >= 0) coloca(gr.pie, fila);
    }

    // --- pages ---------------------------------------------------------------

    double altoBanda(Banda::Tipo t, bool primeraPagina) const {
        const int b = buscaBanda(t);
        if (b < 0) return 0;
        const Banda& banda = m_r.bandas[size_t(b)];
        if (!banda.visible || (primeraPagina && !banda.enPrimeraPagina)) return 0;
        return banda.alto;
    }

    void abrePagina(int fila) {
        if (!m_doc.m_paginas.empty()) cierraPagina(false);
        m_doc.m_paginas.emplace_back();
        const bool primera = m_doc.m_paginas.size() == 1;
        m_y = m_r.papel.margenArriba;
        m_hayContenido = false;
        m_limite = m_r.papel.alto - m_r.papel.margenAbajo - altoBanda(Banda::Tipo::Pie, primera) -
                   altoBanda(Banda::Tipo::PieColumnas, primera);
        const int filaEncabezado = fila < 0 ? (m_filas > 0 ? 0 : -1) : fila;
        auto directo = [&](Banda::Tipo t) {
            const int b = buscaBanda(t);
            if (b < 0) return;
            const Banda& banda = m_r.bandas[size_t(b)];
            if (!banda.visible || (primera && !banda.enPrimeraPagina)) return;
            emite(b, filaEncabezado, banda.alto);
        };
        directo(Banda::Tipo::Encabezado);
        if (primera) directo(Banda::Tipo::Titulo);
        directo(Banda::Tipo::EncabezadoColumnas);
        // a group that goes on over the page break shows its header again when asked
        for (size_t g = 0; g < m_r.grupos.size(); ++g) {
            const Grupo& gr = m_r.grupos[g];
            if (m_abiertos[g] && gr.repiteEncabezado && gr.encabezado >= 0 &&
                m_r.bandas[size_t(gr.encabezado)].visible)
                emite(gr.encabezado, filaEncabezado, alto(gr.encabezado, filaEncabezado));
        }
    }

    void cierraPagina(bool ultima) {
        const bool primera = m_doc.m_paginas.size() == 1;
        const int fila = m_ultimaFila;
        const int pc = buscaBanda(Banda::Tipo::PieColumnas);
        if (pc >= 0 && m_r.bandas[size_t(pc)].visible) emite(pc, fila, m_r.bandas[size_t(pc)].alto);
        const int pie = buscaBanda(Banda::Tipo::Pie);
        if (pie >= 0) {
            const Banda& b = m_r.bandas[size_t(pie)];
            if (b.visible && (!primera || b.enPrimeraPagina) && (!ultima || b.enUltimaPagina)) {
                m_y = m_r.papel.alto - m_r.papel.margenAbajo - b.alto;
                emite(pie, fila, b.alto);
            }
        }
    }

    // Places a band where it fits, on a new page when it does not; `antes`
    // runs once the page is settled (the detail's totals count its row there).
    void coloca(int b, int fila, const std::function<void()>& antes = {}) {
        const Banda& banda = m_r.bandas[size_t(b)];
        if (!banda.visible) {
            if (antes) antes();
            return;
        }
        const double h = alto(b, fila);
        if (m_y + h > m_limite + 0.5 && m_hayContenido) abrePagina(fila);
        if (antes) antes();
        emite(b, fila, h);
        m_hayContenido = true;
    }

    // --- components ----------------------------------------------------------

    QString textoDe(const Preparado& p, int fila) const {
        const Componente& c = *p.c;
        switch (c.tipo) {
        case Componente::Tipo::Etiqueta:
        case Componente::Tipo::Memo:
            return c.texto;
        case Componente::Tipo::Texto:
        case Componente::Tipo::MemoDatos: {
            const Dato* d = celda(p, fila);
            if (!d || (c.blancoSiCero && esCero(*d))) return {};
            if (const auto* b = std::get_if<QByteArray>(d)) return QString::fromLatin1(*b);
            return textoDato(*d, c.formato, m_o.regional);
        }
        case Componente::Tipo::Calculo: {
            const Dato v = m_acumuladores[size_t(p.acumulador)].valor(c.calculo);
            if (c.blancoSiCero && esCero(v)) return {};
            return textoDato(v, c.formato, m_o.regional);
        }
        case Componente::Tipo::Variable:
            switch (c.variable) {
            case Componente::Variable::Fecha:
                return formateaFechaHora(m_ahora, c.formato.isEmpty() ? m_o.regional.fechaCorta : c.formato,
                                         m_o.regional);
            case Componente::Variable::Hora:
                return formateaFechaHora(m_ahora, c.formato.isEmpty() ? m_o.regional.horaLarga : c.formato,
                                         m_o.regional);
            case Componente::Variable::FechaHora:
            case Componente::Variable::FechaImpresion:
                return formateaFechaHora(m_ahora,
                                         c.formato.isEmpty() ? m_o.regional.fechaCorta + QLatin1Char(' ') +
                                                                   m_o.regional.horaLarga
                                                             : c.formato,
                                         m_o.regional);
            default:
                return {};
            }
        default:
            return {};
        }
    }

    bool multilinea(const Componente& c, const QString& t) const {
        return c.multilinea || t.contains(QLatin1Char('\n'));
    }

    double alto(int b, int fila) const {
        const Banda& banda = m_r.bandas[size_t(b)];
        double h = banda.alto;
        if (!banda.dinamico) return h;
        for (const Preparado& p : m_bandas[size_t(b)]) {
            const Componente& c = *p.c;
            if (!c.visible || !c.estira || p.fuente < 0) continue;
            const QString t = textoDe(p, fila);
            const QRectF r =
                m_metricas[size_t(p.fuente)].boundingRect(QRectF(0, 0, std::max(1.0, c.caja.width()), 1e9),
                                                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, t);
            h = std::max(h, c.caja.top() + std::max(c.caja.height(), r.height()));
        }
        return h;
    }

    Pagina& pagina() { return m_doc.m_paginas.back(); }

    // A single line: the baseline start of text cut to the box (unless it
    // sizes itself), placed by its alignment.
    Elemento linea(const QString& texto, const QRectF& caja, Alineacion al, int f, bool ajusta,
                   QRgb color) const {
        const QFontMetricsF& fm = m_metricas[size_t(f)];
        QString t = texto;
        double w = fm.horizontalAdvance(t);
        if (!ajusta && w > caja.width() + 1) {
            qsizetype lo = 0, hi = t.size();
            while (lo < hi) {
                const qsizetype mid = (lo + hi + 1) / 2;
                if (fm.horizontalAdvance(t.left(mid)) <= caja.width() + 1)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            t.truncate(lo);
            w = fm.horizontalAdvance(t);
        }
        double x = caja.left();
        if (al == Alineacion::Derecha)
            x = caja.right() - w;
        else if (al == Alineacion::Centro)
            x = caja.left() + (caja.width() - w) / 2;
        Elemento e;
        e.tipo = Elemento::Tipo::Texto;
        e.fuente = f;
        e.color = color;
        e.caja = QRectF(x, caja.top() + fm.ascent(), w, 0);
        e.texto = t;
        return e;
    }

    void emite(int b, int fila, double h) {
        const Banda& banda = m_r.bandas[size_t(b)];
        const double x0 = m_r.papel.margenIzquierdo;
        const double y0 = m_y;
        const double anchoUtil = m_r.papel.ancho - m_r.papel.margenIzquierdo - m_r.papel.margenDerecho;
        for (const Preparado& p : m_bandas[size_t(b)]) {
            const Componente& c = *p.c;
            if (!c.visible) continue;
            QRectF caja = c.caja.translated(x0, y0);
            if (c.altoDelPadre) caja.setHeight(h - c.caja.top());
            if (c.anchoDelPadre) caja.setWidth(anchoUtil - c.caja.left());
            if (c.tipo == Componente::Tipo::Linea) {
                emiteLinea(c, caja);
                continue;
            }
            if (c.tipo == Componente::Tipo::Figura) {
                emiteFigura(c, caja);
                continue;
            }
            if (!c.transparente && c.fondo.isValid()) {
                Elemento e;
                e.tipo = Elemento::Tipo::Relleno;
                e.caja = caja;
                e.relleno = c.fondo.rgba();
                pagina().elementos.push_back(e);
            }
            const QRgb color = c.fuente.color.rgba();
            if (c.tipo == Componente::Tipo::Variable && dependeDePagina(c.variable)) {
                Elemento e;
                e.tipo = Elemento::Tipo::Texto;
                e.fuente = p.fuente;
                e.color = color;
                pagina().elementos.push_back(e);
                m_pendientes.push_back({int(m_doc.m_paginas.size()) - 1, pagina().elementos.size() - 1,
                                        c.variable, caja, c.alineacion, p.fuente});
                continue;
            }
            const QString t = textoDe(p, fila);
            if (t.isEmpty()) continue;
            if (multilinea(c, t)) {
                if (c.estira && banda.dinamico) caja.setBottom(y0 + h);
                Elemento e;
                e.tipo = Elemento::Tipo::TextoCaja;
                e.fuente = p.fuente;
                e.color = color;
                e.caja = caja;
                e.texto = t;
                e.banderas = banderasAlineacion(c.alineacion) | Qt::AlignTop | Qt::TextWordWrap;
                pagina().elementos.push_back(e);
            } else {
                pagina().elementos.push_back(linea(t, caja, c.alineacion, p.fuente, c.ajustaAncho, color));
            }
        }
        m_y = y0 + h;
    }

    void emiteLinea(const Componente& c, const QRectF& caja) {
        const double g = c.grosorPluma;
        auto traza = [&](QPointF a, QPointF z) {
            Elemento e;
            e.tipo = Elemento::Tipo::Linea;
            e.caja = QRectF(a, z);
            e.color = c.colorPluma.rgba();
            e.grosor = g;
            e.estilo = c.estiloPluma;
            pagina().elementos.push_back(e);
        };
        const int veces = c.lineaDoble ? 2 : 1;
        for (int k = 0; k < veces; ++k) {
            const double d = g / 2 + k * 2 * g;
            switch (c.posicionLinea) {
            case Componente::PosicionLinea::Arriba:
                traza({caja.left(), caja.top() + d}, {caja.right(), caja.top() + d});
                break;
            case Componente::PosicionLinea::Abajo:
                traza({caja.left(), caja.bottom() - d}, {caja.right(), caja.bottom() - d});
                break;
            case Componente::PosicionLinea::Izquierda:
                traza({caja.left() + d, caja.top()}, {caja.left() + d, caja.bottom()});
                break;
            case Componente::PosicionLinea::Derecha:
                traza({caja.right() - d, caja.top()}, {caja.right() - d, caja.bottom()});
                break;
            }
        }
    }

    void emiteFigura(const Componente& c, QRectF caja) {
        const bool cuadrada = c.forma == Componente::Forma::Cuadrado ||
                              c.forma == Componente::Forma::Circulo ||
                              c.forma == Componente::Forma::CuadradoRedondeado;
        if (cuadrada) {
            const double lado = std::min(caja.width(), caja.height());
            caja = QRectF(caja.center().x() - lado / 2, caja.center().y() - lado / 2, lado, lado);
        }
        const double g = c.estiloPluma == Qt::NoPen ? 0 : c.grosorPluma;
        Elemento e;
        switch (c.forma) {
        case Componente::Forma::Elipse:
        case Componente::Forma::Circulo:
            e.tipo = Elemento::Tipo::Elipse;
            break;
        case Componente::Forma::RectRedondeado:
        case Componente::Forma::CuadradoRedondeado:
            e.tipo = Elemento::Tipo::RectRedondeado;
            break;
        default:
            e.tipo = Elemento::Tipo::Rectangulo;
        }
        e.caja = caja.adjusted(g / 2, g / 2, -g / 2, -g / 2);
        e.color = c.colorPluma.rgba();
        e.grosor = g;
        e.estilo = c.estiloPluma;
        e.relleno = c.relleno.isValid() ? c.relleno.rgba() : 0;
        e.conRelleno = c.conRelleno;
        pagina().elementos.push_back(e);
    }

    void resuelvePendientes() {
        const int total = int(m_doc.m_paginas.size());
        const Regional& r = m_o.regional;
        for (const Pendiente& p : m_pendientes) {
            const int n = p.pagina + 1;
            QString t;
            switch (p.variable) {
            case Componente::Variable::Pagina:
                t = QString::number(n);
                break;
            case Componente::Variable::PaginaDesc:
                t = r.pagina.arg(n);
                break;
            case Componente::Variable::PaginaDe:
                t = r.numeroDe.arg(n).arg(total);
                break;
            case Componente::Variable::PaginaDeDesc:
                t = r.paginaDe.arg(n).arg(total);
                break;
            case Componente::Variable::Paginas:
                t = QString::number(total);
                break;
            default:
                break;
            }
            Elemento& e = m_doc.m_paginas[size_t(p.pagina)].elementos[p.elemento];
            const QRgb color = e.color;
            e = linea(t, p.caja, p.alineacion, p.fuente, true, color);
        }
    }

    const Reporte& m_r;
    const Datos& m_datos;
    const Opciones& m_o;
    QDateTime m_ahora;
    Documento m_doc;
    const Tabla* m_principal = nullptr;
    int m_filas = 0;
    int m_ultimaFila = -1;
    double m_y = 0;
    double m_limite = 0;
    bool m_hayContenido = false;
    std::vector<std::vector<Preparado>> m_bandas;
    std::vector<Preparado> m_acumulados;
    std::vector<Acumulador> m_acumuladores;
    std::vector<int> m_reinicio;
    std::vector<bool> m_abiertos;
    std::vector<QFontMetricsF> m_metricas;
    QHash<QString, int> m_indiceFuentes;
    std::vector<Pendiente> m_pendientes;
    QStringList m_avisados;
};

Documento Reporte::genera(const Datos& datos, const Opciones& opciones) const {
    return Maquetador(*this, datos, opciones).ejecuta();
}

} // namespace rpt
