// Band layout: walks the main pipeline, breaks groups, runs child reports
// inside their bands or on pages of their own, fills pages, then writes the
// page numbers once the page count is known.

#include "reporte.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QLoggingCategory>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

namespace rpt {

// Both passes of the layout run through one Maquetador: the constructor resolves fonts, tables,
// columns and totals, and ejecuta then drives recorre, which moves row cursors and hands each band
// to coloca. coloca settles the page and emite turns the band's components into drawing elements
// at the current height, m_y, so the page must be chosen before anything is emitted. Cells are
// read through the cursors, which makes the order of closing groups, moving the row and opening
// groups significant. When a report needs facts known only at the end, genera runs the whole
// layout twice and passes the first run's Memoria to the second.
Q_DECLARE_LOGGING_CATEGORY(lcReporte)

namespace {

// Layout units per typographic point: 25400 units make an inch, so one unit is a thousandth of a
// millimetre. A 10 pt font becomes 3528 units high after rounding.
constexpr double kPunto = 25400.0 / 72.0;

// Exact sum of decimals while they fit, else through doubles.
class Acumulador {
public:
    // Also clears m_soloDoble, so a total that had to fall back to doubles in one group tries
    // exact arithmetic again in the next.
    void reinicia() { *this = Acumulador(); }

    // Every call raises the count, even for an empty cell or a text, while the other figures take
    // numbers only. The double sum is kept from the first number on, so that valor can switch to
    // it at any moment without losing earlier rows.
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
            // One double makes the total inexact for good: from here until the next reset the
            // exact sum is no longer updated and must not be returned.
            m_soloDoble = true;
            return;
        }
        try {
            // Both operands go to the larger scale so that no digits are lost: value 15 at scale 1
            // plus value 225 at scale 2 are added as 150 and 225, giving 375 at scale 2.
            const int escala = std::max(v.scale, m_suma.scale);
            const fb::Decimal a = m_suma.rescaled(escala);
            const fb::Decimal b = v.rescaled(escala);
            qint64 r = 0;
            // The built-in reports a 64-bit overflow instead of wrapping. m_suma then stays at its
            // old value, which no longer matters because valor reads the double sum.
            if (__builtin_add_overflow(a.value, b.value, &r))
                m_soloDoble = true;
            else
                m_suma = fb::Decimal{r, escala};
        } catch (const std::exception&) {
            m_soloDoble = true;
        }
    }

    // With no numbers seen, minimum, maximum and average give an empty cell, while the sum gives a
    // decimal zero. The average divides by the numeric cells, not by the count: 10, 20 and an
    // empty cell average 15.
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

// These variables depend on the final set of pages, so emite only reserves an element for them and
// resuelvePendientes writes the text. A new page variable has to be added here as well as there,
// or textoDe would return it empty.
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

// What a first layout pass learns for the second: the final value of each
// LookAhead total, the height of each group and subreport kept together, the pages.
struct Memoria {
    // Indexed by the total's instance number: entry 2 is the value the total had when its third
    // run ended. Both passes must reset totals in the same order for the indices to match.
    std::unordered_map<const Componente*, std::vector<Dato>> finales;
    // The key is the address of the group or subreport plus the number of times it had been
    // opened. Addresses only match because both passes read the same Reporte object.
    std::map<std::pair<const void*, int>, double> altos;
    int paginas = 0;
};

// Good for one run: ejecuta moves the document out at the end. It keeps references to the report,
// data and options and uses the addresses of their bands, groups and tables as keys, so none of
// them may change or go away while it lives.
class Maquetador {
public:
    Maquetador(const Reporte& r, const Datos& datos, const Opciones& o, const Memoria* previa)
        : m_r(r), m_datos(datos), m_o(o), m_previa(previa) {
        m_ahora = o.ahora.isValid() ? o.ahora : QDateTime::currentDateTime();
        m_doc.m_tamano = QSizeF(r.papel.ancho, r.papel.alto);
        m_doc.m_nombrePapel = r.papel.nombre;
        m_doc.copias = r.papel.copias;
        m_doc.intercaladas = r.papel.intercaladas;
        m_doc.duplex = Documento::Duplex(int(r.papel.duplex));
        // Inverts the master link, so that moving a master row can find the details whose cursors
        // must be dropped. A detail whose master has no table is left out here, and rango offers
        // no rows for it.
        for (auto it = datos.constBegin(); it != datos.constEnd(); ++it)
            if (!it->maestro.isEmpty())
                if (const Tabla* m = buscaTabla(it->maestro)) m_detalles[m].push_back(&*it);
        prepara(r);
    }

    Memoria memoria;

    // Resets the main report's totals before the first page opens, because that page's header may
    // already show one. Pending page numbers are resolved last, after a possible empty last page
    // has gone and the page count is final.
    Documento ejecuta() {
        m_pag = &m_r;
        for (int k : m_calcsDe[&m_r])
            reinicia(m_calcs[size_t(k)]);
        abrePagina();
        recorre(m_r, true, false);
        cierraPagina(true);
        if (m_trasSeccion && !m_hayContenido && m_doc.m_paginas.size() > 1) {
            // a section printed last leaves its parent nothing for the page opened after it
            const int ultima = int(m_doc.m_paginas.size()) - 1;
            m_doc.m_paginas.pop_back();
            m_numeracion.pop_back();
            // Page numbers waiting on the removed page go with it; otherwise resuelvePendientes
            // would index a page that is no longer there.
            std::erase_if(m_pendientes, [&](const Pendiente& p) { return p.pagina == ultima; });
        }
        // reinicia stores a value only when the next run starts, so the last run of each total has
        // to be stored here. Totals that were never reset have no run and are passed over.
        for (Calc& c : m_calcs)
            if (c.instancia >= 0) memoria.finales[c.c].push_back(c.acc.valor(c.c->calculo));
        memoria.paginas = int(m_doc.m_paginas.size());
        resuelvePendientes();
        m_doc.m_avisos = m_avisados;
        m_doc.m_omitidos = m_omitidos;
        return std::move(m_doc);
    }

private:
    // A component with its lookups done once: font index, table and column, and index into
    // m_calcs. Minus one or null means not applicable or not found, and celda accepts both.
    struct Preparado {
        const Componente* c = nullptr;
        int fuente = -1;
        const Tabla* tabla = nullptr;
        int columna = -1;
        int calc = -1;
    };

    // The running state of one total. A null reinicio means it runs over its whole report, and
    // instancia is -1 until the first reset and then counts the runs from 0.
    struct Calc {
        const Componente* c = nullptr;
        const Tabla* tabla = nullptr;
        int columna = -1;
        const Grupo* reinicio = nullptr;
        Acumulador acc;
        int instancia = -1;
    };

    // Names its element by page and index rather than by pointer, since the element lists keep
    // growing until the layout ends.
    struct Pendiente {
        int pagina;
        size_t elemento;
        Componente::Variable variable;
        QRectF caja;
        Alineacion alineacion;
        int fuente;
    };

    // --- data ----------------------------------------------------------------

    const Tabla* buscaTabla(const QString& pipeline) const {
        const auto it = m_datos.constFind(pipeline.toUpper());
        return it == m_datos.constEnd() ? nullptr : &*it;
    }

    const Tabla* tabla(const QString& pipeline, const QString& quien) {
        if (pipeline.isEmpty()) return nullptr;
        const Tabla* t = buscaTabla(pipeline);
        if (!t) omitido(QStringLiteral("%1: el pipeline %2 no tiene datos").arg(quien, pipeline));
        return t;
    }

    // The rows a pipeline offers now: all of them, or those of its master's current row.
    std::pair<int, int> rango(const Tabla* t) const {
        if (t->maestro.isEmpty()) return {0, int(t->filas.size())};
        const Tabla* m = buscaTabla(t->maestro);
        if (!m) return {0, 0};
        const int f = fila(m);
        if (f < 0 || size_t(f) >= t->bloques.size()) return {0, 0};
        return t->bloques[size_t(f)];
    }

    // The current row: the one being walked, else the first the pipeline offers.
    int fila(const Tabla* t) const {
        const auto it = m_cursor.find(t);
        if (it != m_cursor.end()) return it->second;
        const auto [a, b] = rango(t);
        return a < b ? a : -1;
    }

    // Drops the cursors of all details below the table, at every depth. Each then falls back to
    // the first row of the block belonging to the master's new row.
    void olvida(const Tabla* t) {
        const auto it = m_detalles.find(t);
        if (it == m_detalles.end()) return;
        for (const Tabla* d : it->second) {
            m_cursor.erase(d);
            olvida(d);
        }
    }

    // The way to change a current row: writing m_cursor alone would leave detail cursors on rows
    // of the previous master.
    void mueve(const Tabla* t, int f) {
        m_cursor[t] = f;
        olvida(t);
    }

    void suelta(const Tabla* t) {
        m_cursor.erase(t);
        olvida(t);
    }

    // The pointer leads into the caller's data and is null for a missing table, column or row, so
    // callers can pass an unresolved Preparado without checking it first.
    const Dato* celda(const Tabla* t, int columna) const {
        if (!t || columna < 0) return nullptr;
        const int f = fila(t);
        if (f < 0 || f >= int(t->filas.size())) return nullptr;
        return &t->filas[size_t(f)][size_t(columna)];
    }

    void avisoUnaVez(const QString& t) {
        if (m_avisados.contains(t)) return;
        m_avisados << t;
        qCWarning(lcReporte).noquote() << t;
    }

    // Records something the document leaves out or cannot show as designed. The text goes once
    // into the omitted list and once into the warnings, so a problem repeated on every row is
    // listed a single time.
    void omitido(const QString& t) {
        if (!m_omitidos.contains(t)) m_omitidos << t;
        avisoUnaVez(t);
    }

    // Returns an index valid in both m_fuentes and m_metricas, which must grow together. Equal
    // fonts share an entry; colour is not part of the key because each element carries its own.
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
        // The pixel size is in layout units, so font metrics come out in the same units as the
        // boxes and can be compared with them directly. The minimum of 1 is there because Qt
        // refuses a pixel size of zero.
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

    // Resolves a report and, by recursion, all its children before any layout starts. The
    // addresses of these entries identify a memo being split, so the vectors must not grow once
    // pages are being laid out.
    void prepara(const Reporte& rep) {
        for (const Banda& banda : rep.bandas) {
            std::vector<Preparado>& ps = m_prep[&banda];
            for (const Componente& c : banda.componentes) {
                Preparado p;
                p.c = &c;
                if (c.tipo != Componente::Tipo::Linea && c.tipo != Componente::Tipo::Figura &&
                    c.tipo != Componente::Tipo::Subreporte)
                    p.fuente = fuente(c.fuente);
                if (c.tipo == Componente::Tipo::Texto || c.tipo == Componente::Tipo::MemoDatos ||
                    c.tipo == Componente::Tipo::Calculo || c.tipo == Componente::Tipo::ImagenDatos ||
                    c.tipo == Componente::Tipo::BarrasDatos || c.tipo == Componente::Tipo::CasillaDatos) {
                    const QString pl = c.pipeline.isEmpty() ? rep.pipelinePrincipal : c.pipeline;
                    p.tabla = tabla(pl, c.nombre);
                    if (p.tabla) {
                        p.columna = p.tabla->columna(c.campo);
                        // A count without a field is valid with column -1: celda returns null,
                        // acumula passes on an empty cell, and the count still goes up by one per
                        // row.
                        if (p.columna < 0 && !(c.tipo == Componente::Tipo::Calculo &&
                                               c.calculo == Componente::Calculo::Cuenta && c.campo.isEmpty()))
                            omitido(QStringLiteral("%1: el campo %2 no está en %3").arg(c.nombre, c.campo, pl));
                    }
                }
                if (c.tipo == Componente::Tipo::Calculo) {
                    Calc k;
                    k.c = &c;
                    k.tabla = p.tabla;
                    k.columna = p.columna;
                    // reset by its group, or by the group whose band holds it
                    for (const Grupo& g : rep.grupos)
                        if (!c.grupoReinicio.isEmpty() && g.nombre.compare(c.grupoReinicio, Qt::CaseInsensitive) == 0)
                            k.reinicio = &g;
                    // The band's own group applies only when no group is named. A name that
                    // matches no group leaves reinicio null, and the total then runs over the
                    // whole report.
                    if (!k.reinicio && c.grupoReinicio.isEmpty() && banda.grupo >= 0)
                        k.reinicio = &rep.grupos[size_t(banda.grupo)];
                    p.calc = int(m_calcs.size());
                    m_calcsDe[&rep].push_back(p.calc);
                    m_calcs.push_back(std::move(k));
                }
                ps.push_back(p);
            }
        }
        // a break on a field its view lacks would never break: one header, totals over everything
        for (const Grupo& g : rep.grupos) {
            if (g.campo.isEmpty()) continue;
            const Tabla* t = buscaTabla(g.pipeline.isEmpty() ? rep.pipelinePrincipal : g.pipeline);
            if (t && t->columna(g.campo) < 0)
                omitido(QStringLiteral("%1: el corte por %2 no es un campo de datos").arg(g.nombre, g.campo));
        }
        for (const Subreporte& s : rep.subreportes)
            prepara(*s.reporte);
    }

    // Takes the first band of the type, so this suits types that occur once. Group headers and
    // footers are reached through the indices in Grupo instead.
    static const Banda* banda(const Reporte& rep, Banda::Tipo t) {
        for (const Banda& b : rep.bandas)
            if (b.tipo == t) return &b;
        return nullptr;
    }

    // --- totals ----------------------------------------------------------------

    void reinicia(Calc& c) {
        if (c.instancia >= 0) memoria.finales[c.c].push_back(c.acc.valor(c.c->calculo));
        c.acc.reinicia();
        ++c.instancia;
    }

    // Adds the current row to each total of this report, whether or not its group has just opened.
    // A total on another pipeline adds that table's current cell once per row walked here.
    void acumula(const Reporte& rep) {
        for (int k : m_calcsDe[&rep]) {
            Calc& c = m_calcs[size_t(k)];
            const Dato* d = celda(c.tabla, c.columna);
            c.acc.agrega(d ? *d : Dato{});
        }
    }

    // A look-ahead total shows its final value in the second pass, taken from the first pass by
    // instance number. In the first pass, or when no value was stored for the instance, the
    // running value is shown, so text measured then may differ in width.
    Dato valorCalc(int k) const {
        const Calc& c = m_calcs[size_t(k)];
        if (c.c->anticipa && m_previa) {
            const auto it = m_previa->finales.find(c.c);
            const size_t i = size_t(std::max(0, c.instancia));
            if (it != m_previa->finales.end() && i < it->second.size()) return it->second[i];
        }
        return c.acc.valor(c.c->calculo);
    }

    // --- walking ---------------------------------------------------------------

    Dato valorCorte(const Reporte& rep, const Grupo& g, const Tabla* principal, int fila) const {
        const Tabla* t = buscaTabla(g.pipeline.isEmpty() ? rep.pipelinePrincipal : g.pipeline);
        if (!t) return {};
        const int col = t->columna(g.campo);
        const int f = t == principal ? fila : this->fila(t);
        if (col < 0 || f < 0 || f >= int(t->filas.size())) return {};
        return t->filas[size_t(f)][size_t(col)];
    }

    // The detail band once per row of the report's pipeline, groups around it, the summary last.
    void recorre(const Reporte& rep, bool principal, bool todo) {
        const Banda* detalle = banda(rep, Banda::Tipo::Detalle);
        const Tabla* t = nullptr;
        int desde = 0, hasta = 0;
        if (!rep.pipelinePrincipal.isEmpty()) {
            // rows it cannot walk would print a document without its detail: refused, as a subreport's
            t = buscaTabla(rep.pipelinePrincipal);
            if (!t)
                throw ErrorReporte(QStringLiteral("El %1 %2 usa el pipeline %3, que no tiene vista de datos")
                                       .arg(principal ? QStringLiteral("reporte") : QStringLiteral("subreporte"),
                                            rep.nombre, rep.pipelinePrincipal));
            std::tie(desde, hasta) = todo ? std::pair<int, int>(0, int(t->filas.size())) : rango(t);
        } else {
            hasta = detalle ? 1 : 0; // no pipeline: the detail prints once
        }
        // a child walking a pipeline its parent walks too gives it back where it was
        std::optional<int> previo;
        if (t && !principal) {
            const auto it = m_cursor.find(t);
            if (it != m_cursor.end()) previo = it->second;
        }
        // A child starts its report-wide totals afresh each time it runs. Its group totals are
        // left to abreGrupo, and the main report's were reset in ejecuta.
        if (!principal) {
            for (int k : m_calcsDe[&rep])
                if (!m_calcs[size_t(k)].reinicio) reinicia(m_calcs[size_t(k)]);
            if (const Banda* ti = banda(rep, Banda::Tipo::Titulo)) coloca(rep, *ti);
        }
        const int ng = int(rep.grupos.size());
        std::vector<Dato> anteriores(static_cast<size_t>(ng));
        for (int i = desde; i < hasta; ++i) {
            int cambio = ng;
            for (int g = 0; g < ng; ++g) {
                const Dato v = valorCorte(rep, rep.grupos[size_t(g)], t, i);
                // Finds the outermost group whose value changed. With three groups, a change in
                // the second gives 1: groups 2 and 1 close, then 1 and 2 open again, even if the
                // innermost value is the same. The loop goes on after a change so that all
                // previous values are brought up to date.
                if (i == desde || !(v == anteriores[size_t(g)])) cambio = std::min(cambio, g);
                anteriores[size_t(g)] = v;
            }
            if (i == desde) cambio = 0;
            // Groups close from the inside out while the cursor is still on the last row of the
            // old group, so their footers show that row. The cursor moves only after this.
            if (i > desde)
                for (int g = ng - 1; g >= cambio; --g)
                    cierraGrupo(rep, g);
            if (t) mueve(t, i);
            for (int g = cambio; g < ng; ++g)
                abreGrupo(rep, g);
            // The row is added to the totals by coloca once the page is settled, so the footer of
            // a page closed by the break does not yet include it. Without a detail band the totals
            // still need the row.
            if (detalle)
                coloca(rep, *detalle, [this, &rep] { acumula(rep); });
            else
                acumula(rep);
        }
        if (hasta > desde)
            for (int g = ng - 1; g >= 0; --g)
                cierraGrupo(rep, g);
        if (const Banda* re = banda(rep, Banda::Tipo::Resumen)) coloca(rep, *re);
        // a child's pipeline goes back to following its master
        if (t && !principal) {
            if (previo)
                mueve(t, *previo);
            else
                suelta(t);
        }
    }

    // Numbers the openings of a group or subreport from 0. Both passes open them in the same
    // order, so the number finds the height measured in the first one.
    int instancia(const void* clave) { return m_instancias[clave]++; }

    // Moved whole to a new page when it fits on one and not in the room left.
    void mantenJunto(const void* clave, int inst) {
        if (!m_previa || m_fijo >= 0 || !m_hayContenido) return;
        const auto it = m_previa->altos.find({clave, inst});
        if (it == m_previa->altos.end()) return;
        const double h = it->second;
        if (m_y + h > m_limite + 0.5 && h <= m_limite - m_inicioCuerpo + 0.5) abrePagina();
    }

    void abreGrupo(const Reporte& rep, int g) {
        const Grupo& gr = rep.grupos[size_t(g)];
        // The condition on content keeps the first group from leaving an empty page before it. The
        // page changes before the totals are reset, so the footer of the page being closed still
        // shows the group that ended.
        if (gr.nuevaPagina && m_hayContenido && m_fijo < 0) abrePagina();
        for (Calc& c : m_calcs)
            if (c.reinicio == &gr) reinicia(c);
        if (gr.mantenerJunto) {
            const int inst = instancia(&gr);
            mantenJunto(&gr, inst);
            // Measuring starts after a possible move to a new page and before the header, so the
            // stored height covers header, details and footer.
            m_midiendo.push_back({{&gr, inst}, 0});
        }
        // open once its header is placed, so a header that moves to a new page is not shown twice
        if (gr.encabezado >= 0) coloca(rep, rep.bandas[size_t(gr.encabezado)]);
        m_abiertos.push_back({&rep, &gr});
    }

    void cierraGrupo(const Reporte& rep, int g) {
        const Grupo& gr = rep.grupos[size_t(g)];
        // Removed before the footer is placed: if the footer itself moves to a new page, the
        // header of the finished group is not repeated above it.
        for (size_t k = m_abiertos.size(); k-- > 0;)
            if (m_abiertos[k].second == &gr) m_abiertos.erase(m_abiertos.begin() + qsizetype(k));
        if (gr.pie >= 0) coloca(rep, rep.bandas[size_t(gr.pie)]);
        terminaMedida(&gr);
    }

    // Searches from the newest measurement back and ends the one with this key. Groups that are
    // not kept together were never added, so the call does nothing for them.
    void terminaMedida(const void* clave) {
        for (size_t k = m_midiendo.size(); k-- > 0;) {
            if (m_midiendo[k].first.first == clave) {
                memoria.altos[m_midiendo[k].first] = m_midiendo[k].second;
                m_midiendo.erase(m_midiendo.begin() + qsizetype(k));
                return;
            }
        }
    }

    // --- pages ---------------------------------------------------------------

    double altoBanda(const Banda* banda, bool primeraPagina) const {
        if (!banda || !banda->visible || (primeraPagina && !banda->enPrimeraPagina)) return 0;
        return banda->alto;
    }

    bool primeraDeSeccion() const {
        return int(m_doc.m_paginas.size()) - 1 == m_inicioSeccion;
    }

    // Closes the page before, unless seccion already did so under another frame, then places
    // headers and repeated group headers and fixes the body's limits. m_hayContenido stays false
    // afterwards: headers do not count as content, which is what stops a band too tall for any
    // page from opening pages without end.
    void abrePagina() {
        if (!m_doc.m_paginas.empty() && !m_paginaCerrada) cierraPagina(false);
        m_paginaCerrada = false;
        m_trasSeccion = false;
        m_enColumnas = false;
        m_doc.m_paginas.emplace_back();
        if (m_papel != &m_r.papel && QSizeF(m_papel->ancho, m_papel->alto) != m_doc.m_tamano)
            m_doc.m_paginas.back().tamano = QSizeF(m_papel->ancho, m_papel->alto);
        m_doc.m_paginas.back().trabajo = m_trabajo;
        // A new page continues the numbering of the page before by copying its starting index.
        // seccion overwrites the entry when numbering starts again.
        m_numeracion.push_back(m_numeracion.empty() ? 0 : m_numeracion.back());
        const bool primera = primeraDeSeccion();
        const int pagina = int(m_doc.m_paginas.size());
        // Only the second pass knows which page is the last. In the first pass the header is
        // placed on every page, so the last page may have more room in the second.
        const bool ultima = m_previa && pagina == m_previa->paginas;
        m_y = m_papel->margenArriba;
        m_hayContenido = false;
        // The lowest point bands may reach. On a page 279400 high with a bottom margin of 10000, a
        // footer of 5000 and no column footer, it is 264400.
        m_limite = m_papel->alto - m_papel->margenAbajo - altoBanda(banda(*m_pag, Banda::Tipo::Pie), primera) -
                   altoBanda(banda(*m_pag, Banda::Tipo::PieColumnas), primera);
        const double x = m_x;
        // The page may be opened from inside a child report. Its own bands still start at the left
        // margin, so the child's offset is set aside and put back afterwards.
        m_x = 0;
        // While this is set emite leaves the measured heights alone; otherwise a group crossing a
        // page would count the page's header and footer as its own.
        m_paginando = true;
        auto directo = [&](Banda::Tipo t) {
            const Banda* b = banda(*m_pag, t);
            if (!b || !b->visible || (primera && !b->enPrimeraPagina)) return;
            if (t == Banda::Tipo::Encabezado && ultima && !b->enUltimaPagina) return;
            emite(*b, b->alto);
        };
        directo(Banda::Tipo::Encabezado);
        if (primera && m_pag == &m_r) directo(Banda::Tipo::Titulo);
        directo(Banda::Tipo::EncabezadoColumnas);
        m_paginando = false;
        m_x = x;
        // a group that goes on over the page break shows its header again when asked
        for (const auto& [rep, gr] : m_abiertos) {
            if (gr->repiteEncabezado && gr->encabezado >= 0 && rep->bandas[size_t(gr->encabezado)].visible) {
                const Banda& b = rep->bandas[size_t(gr->encabezado)];
                emite(b, alto(b));
            }
        }
        m_inicioCuerpo = m_y;
    }

    // Uses the frame in m_pag, so it has to run before that changes. The column footer follows the
    // content directly, while the page footer is always set against the bottom margin. `ultima`
    // means the last page of the main report or of a section.
    void cierraPagina(bool ultima) {
        const bool primera = primeraDeSeccion();
        const double x = m_x;
        m_x = 0;
        m_paginando = true;
        const Banda* pc = banda(*m_pag, Banda::Tipo::PieColumnas);
        if (pc && pc->visible) emite(*pc, pc->alto);
        const Banda* pie = banda(*m_pag, Banda::Tipo::Pie);
        if (pie && pie->visible && (!primera || pie->enPrimeraPagina) && (!ultima || pie->enUltimaPagina)) {
            m_y = m_papel->alto - m_papel->margenAbajo - pie->alto;
            emite(*pie, pie->alto);
        }
        m_paginando = false;
        m_x = x;
    }

    // Places a band where it fits, on a new page when it does not; `antes`
    // runs once the page is settled (the detail's totals count its row there).
    void coloca(const Reporte& rep, const Banda& banda, const std::function<void()>& antes = {}) {
        if (!banda.visible) {
            // A hidden detail still counts its row, so totals do not depend on whether the band is
            // shown.
            if (antes) antes();
            return;
        }
        for (const Componente& c : banda.componentes) {
            if (c.tipo == Componente::Tipo::Subreporte && c.visible) {
                // The row is added before the children run, so totals shown on pages that the
                // children open already include it.
                if (antes) antes();
                colocaConSubreportes(rep, banda);
                return;
            }
        }
        const double h = alto(banda);
        // Only the main report's detail flows in columns. Any other band of it ends the columns
        // first and then takes the full width.
        if (&rep == &m_r && m_r.columnas > 1 && m_fijo < 0) {
            if (banda.tipo == Banda::Tipo::Detalle) {
                colocaEnColumna(banda, h, antes);
                return;
            }
            terminaColumnas();
        }
        if (m_fijo >= 0) {
            // inside a fixed subreport: what does not fit in its box is cut
            if (m_y + h > m_fijo + 0.5) {
                // The whole band is left out, not clipped. The flag lets colocaConSubreportes
                // report it once the child has finished.
                m_cortado = true;
                if (antes) antes();
                return;
            }
        } else if (m_y + h > m_limite + 0.5) {
            if (banda.dinamico && parteMemo(banda, h, antes)) return;
            if (m_hayContenido) {
                abrePagina();
                if (m_y + h > m_limite + 0.5 && banda.dinamico && parteMemo(banda, h, antes)) return;
            }
        }
        if (antes) antes();
        emite(banda, h);
        m_hayContenido = true;
    }

    // --- columns of the detail band ----------------------------------------------

    double xColumna(int k) const {
        if (size_t(k) < m_r.posicionesColumnas.size()) return m_r.posicionesColumnas[size_t(k)];
        const double util = m_r.papel.ancho - m_r.papel.margenIzquierdo - m_r.papel.margenDerecho;
        const double ancho = m_r.anchoColumna > 0 ? m_r.anchoColumna : util / m_r.columnas;
        return k * ancho;
    }

    // Down the first column, then the next (ctTopToBottom), or across the columns a row at a
    // time (ctLeftToRight); a new page when the last column is full.
    void colocaEnColumna(const Banda& banda, double h, const std::function<void()>& antes) {
        if (!m_enColumnas) {
            m_enColumnas = true;
            m_columna = 0;
            m_yColumnas = m_y;
            m_yFinColumnas = m_y;
        }
        if (m_y + h > m_limite + 0.5) {
            // Moving to the next column helps only if this one already holds something. A band too
            // tall for an empty column gets a new page, or is placed where it is when the page has
            // no content either.
            if (m_r.columnasDeArribaAbajo && m_columna + 1 < m_r.columnas && m_y > m_yColumnas) {
                ++m_columna;
                m_y = m_yColumnas;
            } else if (m_hayContenido) {
                abrePagina();
                // abrePagina has just switched columns off, so they are set up again below the new
                // page's headers.
                m_enColumnas = true;
                m_columna = 0;
                m_yColumnas = m_y;
                m_yFinColumnas = m_y;
            }
        }
        if (antes) antes();
        const double x = m_x;
        m_x = xColumna(m_columna);
        const double y = m_y;
        emite(banda, h);
        m_x = x;
        m_hayContenido = true;
        m_yFinColumnas = std::max(m_yFinColumnas, m_y);
        if (!m_r.columnasDeArribaAbajo) {
            // across: the row's top stays until the last column is filled
            if (++m_columna < m_r.columnas) {
                // The next column starts at the same top. m_yFinColumnas meanwhile keeps the
                // lowest bottom in the row, and the next row starts there once the last column is
                // filled.
                m_y = y;
            } else {
                m_columna = 0;
                m_y = m_yFinColumnas;
            }
        }
    }

    // What follows the detail starts below the longest column.
    void terminaColumnas() {
        if (!m_enColumnas) return;
        m_enColumnas = false;
        m_y = std::max(m_y, m_yFinColumnas);
        m_columna = 0;
    }

    // The wrapped lines of a stretching memo's text that fit in `alto`: the text they hold.
    qsizetype lineasQueCaben(const Preparado& p, const QString& t, double alto) const {
        // line feeds break lines as the painter's drawText breaks them (same length, same indices)
        QString u = t;
        u.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout l(u, m_doc.m_fuentes[size_t(p.fuente)]);
        QTextOption o;
        o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        l.setTextOption(o);
        l.beginLayout();
        double y = 0;
        qsizetype hasta = 0;
        for (QTextLine linea = l.createLine(); linea.isValid(); linea = l.createLine()) {
            // A line has no height or length until its width is set, so this must come before both
            // are read. The minimum of 1 keeps a box without width usable.
            linea.setLineWidth(std::max(1.0, p.c->caja.width()));
            if (y + linea.height() > alto) break;
            y += linea.height();
            hasta = linea.textStart() + linea.textLength();
        }
        l.endLayout();
        return hasta;
    }

    // A band whose stretching memo does not fit the room left: the band with the memo's first
    // lines here, the rest of the memo at the top of the next pages. A memo kept together that
    // fits on one page moves whole instead.
    bool parteMemo(const Banda& banda, double h, const std::function<void()>& antes) {
        const Preparado* memo = nullptr;
        // Only a memo that grows, is not shifted by another component and reaches the band's
        // bottom qualifies, since the later pages receive the memo alone. If several qualify, the
        // last one is split.
        for (const Preparado& p : m_prep.at(&banda))
            if (p.c->visible && p.c->estira && p.fuente >= 0 &&
                (p.c->tipo == Componente::Tipo::Memo || p.c->tipo == Componente::Tipo::MemoDatos) &&
                desplazamiento(banda, *p.c) == 0 && crecimiento(p) > 0 &&
                p.c->caja.top() + p.c->caja.height() + crecimiento(p) >= h - 0.5)
                memo = &p;
        if (!memo) return false;
        const double pagina = m_limite - m_inicioCuerpo;
        if (memo->c->mantenerJunto && h <= pagina + 0.5) return false;
        const QString texto = textoDe(*memo);
        double sitio = m_limite - m_y - memo->c->caja.top();
        qsizetype corte = lineasQueCaben(*memo, texto, sitio);
        // A cut at 0 means no line fits, and one at the end means the memo is not what overflows.
        // Neither is a split, although on a page without content the first case is tried again
        // with at least one unit of room.
        if (corte <= 0 || corte >= texto.size()) {
            if (!m_hayContenido) corte = lineasQueCaben(*memo, texto, std::max(sitio, 1.0));
            if (corte <= 0 || corte >= texto.size()) return false;
        }
        if (antes) antes();
        // From here crecimiento and emite use m_sustituto as this memo's text. It has to be
        // cleared at the end, or the next row would print the last piece again.
        m_sustituido = memo;
        m_sustituto = texto.left(corte);
        emite(banda, m_limite - m_y);
        m_hayContenido = true;
        QString resto = texto.mid(corte);
        while (!resto.isEmpty()) {
            abrePagina();
            sitio = m_limite - m_y;
            corte = lineasQueCaben(*memo, resto, sitio);
            if (corte <= 0) corte = resto.size(); // not one line fits a whole page: placed anyway
            m_sustituto = resto.left(corte);
            const double alto = memo->c->caja.height() + crecimiento(*memo);
            // The base is raised by the memo's offset in the band so that its box starts at m_y:
            // with m_y at 20000 and an offset of 3000, the base is 17000. Given a base, emite does
            // not move m_y, so the next line does.
            emite(banda, alto, [memo](const Componente& c) { return &c == memo->c; }, m_y - memo->c->caja.top());
            m_y += std::min(alto, sitio);
            m_hayContenido = true;
            resto = resto.mid(corte);
        }
        m_sustituido = nullptr;
        m_sustituto.clear();
        return true;
    }

    // A band holding subreports: its own components where they stand, each child
    // report from its subreport's top, continued on the next pages when it does not fit;
    // what shifts relative to a subreport follows its end.
    void colocaConSubreportes(const Reporte& rep, const Banda& banda) {
        const double h = alto(banda);
        if (m_fijo < 0 && m_y + h > m_limite + 0.5 && m_hayContenido) abrePagina();
        const double y0 = m_y;
        const size_t pagina0 = m_doc.m_paginas.size();
        // Subreports and the components that hang from one are held back, because their position
        // is known only when the child has ended.
        const auto seMueve = [&](const Componente& c) {
            if (c.tipo == Componente::Tipo::Subreporte) return true;
            for (const Componente& s : banda.componentes)
                if (s.tipo == Componente::Tipo::Subreporte && !c.relativoA.isEmpty() &&
                    s.nombre.compare(c.relativoA, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        emite(banda, h, [&](const Componente& c) { return !seMueve(c); });
        m_hayContenido = true;
        double fin = y0 + h;
        for (const Componente& c : banda.componentes) {
            if (c.tipo != Componente::Tipo::Subreporte || !c.visible) continue;
            const Subreporte& s = rep.subreportes[size_t(c.subreporte)];
            const bool mismaPagina = m_doc.m_paginas.size() == pagina0;
            if (s.modo == Subreporte::Modo::Seccion) {
                seccion(s);
                fin = m_y;
                continue;
            }
            // While still on the band's page a child starts at its designed top, so subreports can
            // stand side by side. After a page change that position means nothing, and the child
            // follows what came before.
            m_y = mismaPagina ? y0 + c.caja.top() : m_y;
            const double x = m_x;
            m_x += c.caja.left();
            if (s.modo == Subreporte::Modo::Fijo) {
                // The limit and cut flag serve the child's bands. The outer limit is put back
                // afterwards, and m_y too, since a fixed box never pushes the band's end down.
                const double fijo = m_fijo;
                m_fijo = m_y + c.caja.height();
                const double y = m_y;
                m_cortado = false;
                recorre(*s.reporte, false, s.recorreTodo);
                if (m_cortado)
                    omitido(QStringLiteral("%1: el subreporte fijo no cabe en su caja y se corta").arg(s.nombre));
                m_fijo = fijo;
                m_y = y;
                m_x = x;
                continue;
            }
            int inst = -1;
            if (s.mantenerJunto) {
                inst = instancia(&s);
                mantenJunto(&s, inst);
                if (m_doc.m_paginas.size() != pagina0) m_y = m_inicioCuerpo;
                m_midiendo.push_back({{&s, inst}, 0});
            }
            recorre(*s.reporte, false, s.recorreTodo);
            if (inst >= 0) terminaMedida(&s);
            m_x = x;
            const double fin0 = m_y;
            const double debajo = std::max(0.0, banda.alto - c.caja.bottom());
            // what shifts relative to this subreport goes below its end
            const double dy = fin0 - (y0 + c.caja.bottom());
            emite(banda, h, [&](const Componente& k) {
                return !k.relativoA.isEmpty() && k.relativoA.compare(c.nombre, Qt::CaseInsensitive) == 0;
            }, y0 + dy);
            // On the same page the band ends at its lowest part. After a page change the earlier
            // bottom belongs to another page, so only this child's end and the space designed
            // under it count.
            fin = m_doc.m_paginas.size() == pagina0 ? std::max(fin, fin0 + debajo) : fin0 + debajo;
        }
        m_y = fin;
    }

    // A subreport on pages of its own, framed by its own header and footer.
    void seccion(const Subreporte& s) {
        if (m_fijo >= 0) {
            omitido(QStringLiteral("%1: una sección no cabe en un subreporte fijo").arg(s.nombre));
            return;
        }
        const Reporte* anterior = m_pag;
        const Papel* papelAnterior = m_papel;
        const int inicioAnterior = m_inicioSeccion;
        // The parent's page is closed while m_pag and m_papel still describe the parent. The flag
        // then keeps abrePagina from closing it a second time with the section's footer.
        cierraPagina(false);
        m_paginaCerrada = true;
        m_pag = s.reporte.get();
        // its own paper, or the one it inherits; its own job, and the parent's pages after it another
        m_papel = &s.reporte->papel;
        if (s.nuevoTrabajo) ++m_trabajo;
        // The index of the page about to open, which makes it count as a first page. The old value
        // returns below, so the parent's next page is not taken for its first and does not print
        // the title again.
        m_inicioSeccion = int(m_doc.m_paginas.size());
        abrePagina();
        // Set after the page opened and its header was placed, which is in time because page
        // numbers are written only at the very end.
        if (s.reiniciaPagina) m_numeracion.back() = int(m_doc.m_paginas.size()) - 1;
        recorre(*s.reporte, false, s.recorreTodo);
        cierraPagina(true);
        m_paginaCerrada = true;
        m_pag = anterior;
        m_papel = papelAnterior;
        if (s.nuevoTrabajo) ++m_trabajo;
        m_inicioSeccion = inicioAnterior;
        abrePagina();
        // Must follow abrePagina, which clears it. ejecuta uses it to drop this page if nothing is
        // ever placed on it.
        m_trasSeccion = true;
        // the parent's pages go on with numbers of their own
        if (s.reiniciaPagina) m_numeracion.back() = int(m_doc.m_paginas.size()) - 1;
    }

    // --- components ----------------------------------------------------------

    QString textoDe(const Preparado& p) const {
        const Componente& c = *p.c;
        switch (c.tipo) {
        case Componente::Tipo::Etiqueta:
        case Componente::Tipo::Memo:
            return c.texto;
        case Componente::Tipo::Texto:
        case Componente::Tipo::MemoDatos: {
            const Dato* d = celda(p.tabla, p.columna);
            if (!d || (c.blancoSiCero && esCero(*d))) return {};
            if (const auto* b = std::get_if<QByteArray>(d)) return QString::fromLatin1(*b);
            return textoDato(*d, c.formato, m_o.regional);
        }
        case Componente::Tipo::Calculo: {
            const Dato v = valorCalc(p.calc);
            if (c.blancoSiCero && esCero(v)) return {};
            return textoDato(v, c.formato, m_o.regional);
        }
        case Componente::Tipo::Barras:
            return c.texto;
        case Componente::Tipo::BarrasDatos: {
            const Dato* d = celda(p.tabla, p.columna);
            if (!d) return {};
            // No display format is applied, even if the component has one, so that separators or
            // literals do not end up in the encoded data.
            return textoDato(*d, QString(), m_o.regional);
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

    // A figure never prints cut: a one-word text wider than its line's box at the largest size
    // that fits, down to 6 pt; past the box at that size, named, when even that is wider.
    int fuenteQueCabe(const Componente& c, int f, const QString& t, double ancho) {
        QFont q = m_doc.m_fuentes[size_t(f)];
        // The floor is lowered to the font's own size when that is already smaller, so text is
        // never enlarged. The extra unit is the same tolerance that linea uses.
        const int px = pixelesQueCaben(q, t, ancho + 1, std::min(q.pixelSize(), kPisoTexto));
        const QString clave = QStringLiteral("%1@%2").arg(f).arg(px);
        auto it = m_indiceFuentes.constFind(clave);
        // Keeps the given font when its size is unchanged, else reuses one shrunk before, else
        // takes the next free index. That last case is recognised below because an existing index
        // is always smaller than the list's size.
        const int i = px == q.pixelSize() ? f : it != m_indiceFuentes.constEnd() ? *it : int(m_doc.m_fuentes.size());
        if (i == int(m_doc.m_fuentes.size())) {
            q.setPixelSize(px);
            m_doc.m_fuentes.push_back(q);
            m_metricas.emplace_back(q);
            m_indiceFuentes.insert(clave, i);
        }
        if (m_metricas[size_t(i)].horizontalAdvance(t) > ancho + 1)
            omitido(QStringLiteral("el texto %1 de %2 (se imprime a 6 pt)").arg(t, c.nombre));
        return i;
    }

    bool multilinea(const Componente& c, const QString& t) const {
        return c.multilinea || t.contains(QLatin1Char('\n'));
    }

    // How much taller than its box a stretching memo prints.
    double crecimiento(const Preparado& p) const {
        const Componente& c = *p.c;
        if (!c.visible || !c.estira || p.fuente < 0) return 0;
        const QString t = &p == m_sustituido ? m_sustituto : textoDe(p);
        const QRectF r = m_metricas[size_t(p.fuente)].boundingRect(
            QRectF(0, 0, std::max(1.0, c.caja.width()), 1e9), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, t);
        return std::max(0.0, r.height() - c.caja.height());
    }

    // Adds up the growth along the chain of components: if A grows by 3000 and B, hung from A, by
    // 2000, something hung from B moves down 5000. Subreports are left out because
    // colocaConSubreportes positions what follows them.
    double desplazamiento(const Banda& banda, const Componente& c) const {
        if (c.relativoA.isEmpty()) return 0;
        for (const Preparado& p : m_prep.at(&banda))
            if (p.c->nombre.compare(c.relativoA, Qt::CaseInsensitive) == 0 && p.c != &c &&
                p.c->tipo != Componente::Tipo::Subreporte)
                return desplazamiento(banda, *p.c) + crecimiento(p);
        return 0;
    }

    // A band that is not dynamic keeps its designed height whatever its memos hold. A dynamic one
    // reaches the lowest component after shifts and growth but never gets shorter than designed.
    double alto(const Banda& banda) const {
        double h = banda.alto;
        if (!banda.dinamico) return h;
        for (const Preparado& p : m_prep.at(&banda)) {
            const Componente& c = *p.c;
            if (!c.visible || c.tipo == Componente::Tipo::Subreporte) continue;
            const double dy = desplazamiento(banda, c);
            h = std::max(h, c.caja.top() + dy + c.caja.height() + crecimiento(p));
        }
        return h;
    }

    Pagina& pagina() { return m_doc.m_paginas.back(); }

    // A single line: the baseline start of text cut to the box (unless it
    // sizes itself), placed by its alignment.
    Elemento linea(const QString& texto, const QRectF& caja, Alineacion al, int f, bool ajusta, QRgb color) const {
        const QFontMetricsF& fm = m_metricas[size_t(f)];
        QString t = texto;
        double w = fm.horizontalAdvance(t);
        if (!ajusta && w > caja.width() + 1) {
            qsizetype lo = 0, hi = t.size();
            while (lo < hi) {
                // Finds the longest prefix that fits. Rounding up is needed for the loop to end:
                // with 3 and 4 left it tries 4, whereas rounding down would try 3 forever.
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

    // Does no page checks of its own. Without `yBase` it advances m_y by `h`; with it, the caller
    // has chosen the place and must move m_y itself. The filter allows one band to be placed in
    // several steps.
    void emite(const Banda& banda, double h, const std::function<bool(const Componente&)>& filtro = {},
               std::optional<double> yBase = std::nullopt) {
        const double x0 = m_papel->margenIzquierdo + m_x;
        const double y0 = yBase ? *yBase : m_y;
        const double anchoUtil = m_papel->ancho - m_papel->margenIzquierdo - m_papel->margenDerecho - m_x;
        for (const Preparado& p : m_prep.at(&banda)) {
            const Componente& c = *p.c;
            if (!c.visible || (filtro && !filtro(c))) continue;
            if (c.tipo == Componente::Tipo::Subreporte) continue;
            QRectF caja = c.caja.translated(x0, y0 + desplazamiento(banda, c));
            // Stretches from the component's own top to the bottom of the band as placed, so
            // frames and vertical lines follow a band that grew.
            if (c.altoDelPadre) caja.setHeight(h - c.caja.top());
            if (c.anchoDelPadre) caja.setWidth(anchoUtil - c.caja.left());
            switch (c.tipo) {
            case Componente::Tipo::Linea:
                emiteLinea(c, caja);
                continue;
            case Componente::Tipo::Figura:
                emiteFigura(c, caja);
                continue;
            case Componente::Tipo::Imagen:
            case Componente::Tipo::ImagenDatos:
                emiteImagen(p, caja);
                continue;
            case Componente::Tipo::Casilla:
            case Componente::Tipo::CasillaDatos:
                emiteCasilla(p, caja);
                continue;
            default:
                break;
            }
            if (!c.transparente && c.fondo.isValid()) {
                Elemento e;
                e.tipo = Elemento::Tipo::Relleno;
                e.caja = caja;
                e.relleno = c.fondo.rgba();
                pagina().elementos.push_back(e);
            }
            if (c.tipo == Componente::Tipo::Barras || c.tipo == Componente::Tipo::BarrasDatos) {
                emiteBarras(p, caja);
                continue;
            }
            const QRgb color = c.fuente.color.rgba();
            if (c.tipo == Componente::Tipo::Variable && dependeDePagina(c.variable)) {
                // An empty element holds the place in drawing order; resuelvePendientes fills it
                // in. Its index is stored right after the push, before others follow.
                Elemento e;
                e.tipo = Elemento::Tipo::Texto;
                e.fuente = p.fuente;
                e.color = color;
                pagina().elementos.push_back(e);
                m_pendientes.push_back({int(m_doc.m_paginas.size()) - 1, pagina().elementos.size() - 1, c.variable,
                                        caja, c.alineacion, p.fuente});
                continue;
            }
            const QString t = &p == m_sustituido ? m_sustituto : textoDe(p);
            if (t.isEmpty()) continue;
            if (multilinea(c, t)) {
                if (c.estira && banda.dinamico) caja.setHeight(c.caja.height() + crecimiento(p));
                Elemento e;
                e.tipo = Elemento::Tipo::TextoCaja;
                e.fuente = p.fuente;
                e.color = color;
                e.caja = caja;
                e.texto = t;
                e.banderas = banderasAlineacion(c.alineacion) | Qt::AlignTop | Qt::TextWordWrap;
                pagina().elementos.push_back(e);
            } else {
                int f = p.fuente;
                // Only a single word is shrunk; several words too wide for the box are cut by
                // linea. When the font did change, linea is told not to cut, because the text
                // already fits or has been reported.
                if (!c.ajustaAncho && unaPalabra(t) && m_metricas[size_t(f)].horizontalAdvance(t) > caja.width() + 1)
                    f = fuenteQueCabe(c, f, t, caja.width());
                pagina().elementos.push_back(linea(t, caja, c.alineacion, f, c.ajustaAncho || f != p.fuente, color));
            }
        }
        if (!yBase) m_y = y0 + h;
        // a group's or subreport's height: its own bands, not the page's
        if (!m_paginando)
            for (auto& [clave, acumulado] : m_midiendo)
                acumulado += h;
    }

    // The cache key is shared by unchanged copies of an image, so a logo repeated on every page is
    // stored once.
    int imagenDocumento(const QImage& i) {
        const auto it = m_indiceImagenes.constFind(i.cacheKey());
        if (it != m_indiceImagenes.constEnd()) return *it;
        m_doc.m_imagenes.push_back(i);
        const int k = int(m_doc.m_imagenes.size()) - 1;
        m_indiceImagenes.insert(i.cacheKey(), k);
        return k;
    }

    void emiteImagen(const Preparado& p, const QRectF& caja) {
        const Componente& c = *p.c;
        QImage img = c.imagen;
        if (c.tipo == Componente::Tipo::ImagenDatos) {
            const Dato* d = celda(p.tabla, p.columna);
            const auto* b = d ? std::get_if<QByteArray>(d) : nullptr;
            if (!b || b->isEmpty()) return;
            img = imagenPorFirma(*b);
            if (img.isNull()) img = imagenDeGrafico(*b);
            if (img.isNull()) {
                omitido(QStringLiteral("%1: la imagen del campo %2 no es BMP, JPEG ni PNG").arg(c.nombre, c.campo));
                return;
            }
        }
        if (img.isNull()) return;
        // natural size from the picture's own resolution (96 dpi when it has none)
        const double ppmX = img.dotsPerMeterX() > 0 ? img.dotsPerMeterX() : 96 / 0.0254;
        const double ppmY = img.dotsPerMeterY() > 0 ? img.dotsPerMeterY() : 96 / 0.0254;
        QSizeF natural(img.width() * 1e6 / ppmX, img.height() * 1e6 / ppmY);
        QRectF destino;
        if (c.ajustaImagen) {
            QSizeF t = caja.size();
            if (c.proporcion) t = natural.scaled(caja.size(), Qt::KeepAspectRatio);
            destino = QRectF(caja.topLeft(), t);
        } else if (c.ajustaAncho) {
            destino = QRectF(caja.topLeft(), natural);
        } else {
            destino = QRectF(caja.topLeft(), natural);
        }
        // Centring comes before cropping, so a picture larger than its box shows its middle rather
        // than its top left corner.
        if (c.centra) destino.moveCenter(caja.center());
        if (!c.ajustaAncho && !caja.contains(destino)) {
            // a picture larger than its box shows what falls inside it
            const QRectF visible = destino.intersected(caja);
            if (visible.isEmpty()) return;
            // Image pixels per layout unit. For 200 pixels over 50000 units the factor is 0.004,
            // so a visible width of 25000 takes 100 pixels.
            const double sx = img.width() / destino.width(), sy = img.height() / destino.height();
            const QRect fuente(int((visible.left() - destino.left()) * sx), int((visible.top() - destino.top()) * sy),
                               std::max(1, int(visible.width() * sx)), std::max(1, int(visible.height() * sy)));
            img = img.copy(fuente);
            destino = visible;
        }
        Elemento e;
        e.tipo = Elemento::Tipo::Imagen;
        // Only the designed image, still uncropped, goes through the shared index. Pictures from
        // data and cropped copies are added each time.
        e.fuente = c.tipo == Componente::Tipo::Imagen && img.cacheKey() == c.imagen.cacheKey()
                       ? imagenDocumento(img)
                       : int((m_doc.m_imagenes.push_back(img), m_doc.m_imagenes.size() - 1));
        e.caja = destino;
        pagina().elementos.push_back(e);
    }

    void emiteBarras(const Preparado& p, const QRectF& caja) {
        const Componente& c = *p.c;
        const QString datos = textoDe(p);
        if (datos.isEmpty()) return;
        OpcionesBarras o = c.barras;
        o.alto = caja.height();
        // The text's height is passed to the encoder so that it can leave room for it; 0 is passed
        // when the code is to show no text.
        o.altoTexto = c.barras.legible ? m_metricas[size_t(p.fuente)].height() : 0;
        const Barras b = codificaBarras(datos, o);
        if (!b.valido()) {
            omitido(QStringLiteral("%1: \"%2\" no se puede imprimir como código de barras (%3)")
                        .arg(c.nombre, datos, b.error));
            return;
        }
        // A code wider than its box is not cut. Centred, it sticks out equally on both sides;
        // otherwise it runs over the side opposite its alignment.
        double x = caja.left();
        if (c.alineacionBarras == Alineacion::Centro)
            x = caja.left() + (caja.width() - b.ancho) / 2;
        else if (c.alineacionBarras == Alineacion::Derecha)
            x = caja.right() - b.ancho;
        const QPointF origen(x, caja.top());
        for (const QRectF& r : b.barras) {
            Elemento e;
            e.tipo = Elemento::Tipo::Relleno;
            e.caja = r.translated(origen);
            e.relleno = qRgb(0, 0, 0);
            pagina().elementos.push_back(e);
        }
        if (!b.texto.isEmpty())
            pagina().elementos.push_back(linea(b.texto, b.cajaTexto.translated(origen), Alineacion::Centro, p.fuente,
                                               true, c.fuente.color.rgba()));
    }

    // Booleans and integers decide by themselves, whatever texts are configured. For the rest a
    // given true text must match; failing that, any text that is neither empty nor the false text
    // counts as marked. The fixed list serves only when neither is given.
    static bool marcada(const Dato& d, const QString& verdadero, const QString& falso) {
        if (const auto* b = std::get_if<bool>(&d)) return *b;
        if (const auto* i = std::get_if<qint64>(&d)) return *i != 0;
        const QString t = textoDato(d, QString(), Regional{}).trimmed();
        if (!verdadero.isEmpty()) return t.compare(verdadero, Qt::CaseInsensitive) == 0;
        if (!falso.isEmpty()) return t.compare(falso, Qt::CaseInsensitive) != 0 && !t.isEmpty();
        // the ERP's yes/no columns hold "S" and "N"
        for (const char* s : {"S", "SI", "T", "TRUE", "Y", "1"})
            if (t.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) return true;
        return false;
    }

    void emiteCasilla(const Preparado& p, const QRectF& caja) {
        const Componente& c = *p.c;
        bool si = c.marcada;
        if (c.tipo == Componente::Tipo::CasillaDatos) {
            const Dato* d = celda(p.tabla, p.columna);
            si = d && marcada(*d, c.texto, c.formato);
        }
        const double lado = std::min(caja.width(), caja.height());
        const QRectF cuadro(caja.left(), caja.top() + (caja.height() - lado) / 2, lado, lado);
        // The frame is a sixteenth of the side but at least half a point, about 176 units: a side
        // of 3200 gives 200. The box is then drawn in by half of that, so the stroke stays inside
        // the square.
        const double g = std::max(kPunto / 2, lado / 16);
        Elemento e;
        e.tipo = Elemento::Tipo::Rectangulo;
        e.caja = cuadro.adjusted(g / 2, g / 2, -g / 2, -g / 2);
        e.color = c.fuente.color.rgba();
        e.grosor = g;
        pagina().elementos.push_back(e);
        if (!si) return;
        const auto traza = [&](QPointF a, QPointF z) {
            Elemento l;
            l.tipo = Elemento::Tipo::Linea;
            // The rectangle carries the two end points as its corners. The rising stroke of the
            // mark therefore has a negative height, and normalising the rectangle would turn its
            // direction around.
            l.caja = QRectF(a, z);
            l.color = c.fuente.color.rgba();
            l.grosor = g * 1.5;
            pagina().elementos.push_back(l);
        };
        const QRectF k = cuadro.adjusted(lado / 5, lado / 5, -lado / 5, -lado / 5);
        traza({k.left(), k.center().y()}, {k.left() + k.width() / 3, k.bottom()});
        traza({k.left() + k.width() / 3, k.bottom()}, k.topRight());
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
            // The first line lies half its width inside the edge and the second two widths further
            // in, leaving a gap of one width. With a width of 200 the centres are at 100 and 500.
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
        const bool cuadrada = c.forma == Componente::Forma::Cuadrado || c.forma == Componente::Forma::Circulo ||
                              c.forma == Componente::Forma::CuadradoRedondeado;
        if (cuadrada) {
            const double lado = std::min(caja.width(), caja.height());
            caja = QRectF(caja.center().x() - lado / 2, caja.center().y() - lado / 2, lado, lado);
        }
        // Without a pen there is no stroke to make room for, so the shape fills its whole box.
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

    // Runs once all pages exist. A page's number is its distance from the start of its run plus 1.
    // For starts 0, 0, 2, 2, 4 the fourth page is 2 of 2 and the fifth is 1 of 1.
    void resuelvePendientes() {
        const Regional& r = m_o.regional;
        // pages are numbered within their run (a section that starts again counts from 1)
        QHash<int, int> totales;
        for (size_t i = 0; i < m_doc.m_paginas.size(); ++i)
            ++totales[m_numeracion[i]];
        for (const Pendiente& p : m_pendientes) {
            const int inicio = m_numeracion[size_t(p.pagina)];
            const int n = p.pagina - inicio + 1;
            const int total = totales.value(inicio);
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
            // Saved first because the whole element is replaced. The text is written uncut, even
            // when it is wider than the box.
            const QRgb color = e.color;
            e = linea(t, p.caja, p.alineacion, p.fuente, true, color);
        }
    }

    // Declared first because the initialiser of m_papel below reads it, and members are
    // initialised in the order of declaration.
    const Reporte& m_r;
    const Datos& m_datos;
    const Opciones& m_o;
    // Null in a first or only pass. Code that depends on it then falls back to running totals, no
    // keeping together and no known last page.
    const Memoria* m_previa = nullptr;
    QDateTime m_ahora;
    Documento m_doc;
    const Reporte* m_pag = nullptr; // whose header and footer frame the pages
    double m_x = 0;                 // a child report's offset from the left margin
    double m_y = 0;
    double m_limite = 0;
    double m_inicioCuerpo = 0;
    double m_fijo = -1; // the bottom of the fixed subreport being laid out
    bool m_cortado = false;
    // Something of the body is on the page. It guards the page breaks, so that no page is left
    // with headers alone.
    bool m_hayContenido = false;
    bool m_paginaCerrada = false;
    bool m_trasSeccion = false; // the page open was opened after a section
    const Papel* m_papel = &m_r.papel; // the paper of the pages being laid out
    int m_trabajo = 0;                  // the print job of the pages being laid out
    bool m_paginando = false;  // the page's own bands are being placed
    bool m_enColumnas = false; // the detail is being placed in columns on this page
    int m_columna = 0;
    double m_yColumnas = 0;    // where the columns start on this page
    double m_yFinColumnas = 0; // the bottom of the longest column
    const Preparado* m_sustituido = nullptr; // a memo printed in parts: the part shown now
    QString m_sustituto;
    // The index of the first page of the main report or section being laid out, compared in
    // primeraDeSeccion.
    int m_inicioSeccion = 0;
    // per page: the index of the first page of its numbering
    std::vector<int> m_numeracion;
    std::unordered_map<const Banda*, std::vector<Preparado>> m_prep;
    std::vector<Calc> m_calcs;
    std::unordered_map<const Reporte*, std::vector<int>> m_calcsDe;
    // Holds only rows set by mueve. A missing entry is meaningful: the table then follows its
    // master and offers its first row.
    std::unordered_map<const Tabla*, int> m_cursor;
    std::unordered_map<const Tabla*, std::vector<const Tabla*>> m_detalles;
    std::vector<std::pair<const Reporte*, const Grupo*>> m_abiertos;
    // Several measurements can be open at once, for nested groups and subreports, and each band
    // placed adds its height to all of them.
    std::vector<std::pair<std::pair<const void*, int>, double>> m_midiendo;
    std::unordered_map<const void*, int> m_instancias;
    // Parallel to the document's font list: the same index must refer to the same font in both.
    std::vector<QFontMetricsF> m_metricas;
    // Holds two kinds of key: the full description of a designed font, and the index and pixel
    // size of one shrunk by fuenteQueCabe.
    QHash<QString, int> m_indiceFuentes;
    QHash<qint64, int> m_indiceImagenes;
    std::vector<Pendiente> m_pendientes;
    QStringList m_avisados;
    QStringList m_omitidos;
};

namespace {

// Looks for what can be known only after a full layout: totals shown in advance, heights of things
// kept together, or a header that skips the last page. Children are searched too, and a new
// feature that reads m_previa must be added here or it will not take effect.
bool necesitaDosPasadas(const Reporte& r) {
    for (const Banda& b : r.bandas) {
        if (b.tipo == Banda::Tipo::Encabezado && !b.enUltimaPagina) return true;
        for (const Componente& c : b.componentes)
            if (c.anticipa) return true;
    }
    for (const Grupo& g : r.grupos)
        if (g.mantenerJunto) return true;
    for (const Subreporte& s : r.subreportes)
        if (s.mantenerJunto || necesitaDosPasadas(*s.reporte)) return true;
    return false;
}

} // namespace

Documento Reporte::genera(const Datos& datos, const Opciones& opciones) const {
    if (!necesitaDosPasadas(*this)) return Maquetador(*this, datos, opciones, nullptr).ejecuta();
    // the first pass learns the totals, heights and page count the second one places
    Maquetador primera(*this, datos, opciones, nullptr);
    // The document of this pass is discarded and only its memoria is used. `primera` has to
    // outlive the second pass, which keeps a pointer to it.
    primera.ejecuta();
    Maquetador segunda(*this, datos, opciones, &primera.memoria);
    return segunda.ejecuta();
}

} // namespace rpt
