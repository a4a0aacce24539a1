#include "reporte.h"

#include "parametros.h"

#include "fb/statement.h"
#include "fb/transaction.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <functional>

namespace rpt {

Q_LOGGING_CATEGORY(lcReporte, "kvo.report")

int Tabla::columna(const QString& nombre) const {
    for (int i = 0; i < columnas.size(); ++i)
        if (columnas.at(i).compare(nombre, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

namespace {

// 1/72 inch and 1/96 inch in thousandths of a millimetre
constexpr double kPunto = 25400.0 / 72.0;
constexpr double kPixel = 25400.0 / 96.0;

bool mismaClase(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

double numero(const Objeto& o, const char* p, double porOmision) {
    const Valor* v = o.propiedad(QLatin1String(p));
    return v ? v->comoNumero() : porOmision;
}

QString texto(const Objeto& o, const char* p, const QString& porOmision = {}) {
    const Valor* v = o.propiedad(QLatin1String(p));
    return v ? v->comoTexto() : porOmision;
}

bool booleano(const Objeto& o, const char* p, bool porOmision) {
    const Valor* v = o.propiedad(QLatin1String(p));
    return v ? v->comoBooleano() : porOmision;
}

// The colour constants of the classic component library (0x00BBGGRR).
QColor colorClasico(const Valor& v, const QColor& porOmision) {
    static const QHash<QString, QRgb> nombres = {
        {QStringLiteral("clblack"), 0x000000},         {QStringLiteral("clmaroon"), 0x800000},
        {QStringLiteral("clgreen"), 0x008000},         {QStringLiteral("clolive"), 0x808000},
        {QStringLiteral("clnavy"), 0x000080},          {QStringLiteral("clpurple"), 0x800080},
        {QStringLiteral("clteal"), 0x008080},          {QStringLiteral("clgray"), 0x808080},
        {QStringLiteral("clsilver"), 0xC0C0C0},        {QStringLiteral("clred"), 0xFF0000},
        {QStringLiteral("cllime"), 0x00FF00},          {QStringLiteral("clyellow"), 0xFFFF00},
        {QStringLiteral("clblue"), 0x0000FF},          {QStringLiteral("clfuchsia"), 0xFF00FF},
        {QStringLiteral("claqua"), 0x00FFFF},          {QStringLiteral("clwhite"), 0xFFFFFF},
        {QStringLiteral("clmoneygreen"), 0xC0DCC0},    {QStringLiteral("clskyblue"), 0xA6CAF0},
        {QStringLiteral("clcream"), 0xFFFBF0},         {QStringLiteral("clmedgray"), 0xA0A0A4},
        {QStringLiteral("clltgray"), 0xC0C0C0},        {QStringLiteral("cldkgray"), 0x808080},
        {QStringLiteral("clwindow"), 0xFFFFFF},        {QStringLiteral("clwindowtext"), 0x000000},
        {QStringLiteral("clbtnface"), 0xF0F0F0},       {QStringLiteral("clbtntext"), 0x000000},
        {QStringLiteral("clbtnshadow"), 0xA0A0A0},     {QStringLiteral("clhighlight"), 0x3399FF},
        {QStringLiteral("clhighlighttext"), 0xFFFFFF}, {QStringLiteral("clinfobk"), 0xFFFFE1},
    };
    if (v.tipo == Valor::Tipo::Identificador) {
        const QString n = v.texto.toLower();
        if (n == QLatin1String("clnone")) return QColor();
        if (n == QLatin1String("cldefault")) return porOmision;
        const auto it = nombres.constFind(n);
        return it == nombres.constEnd() ? porOmision : QColor::fromRgb(*it);
    }
    if (v.tipo == Valor::Tipo::Entero) {
        const quint32 n = quint32(v.entero);
        if (n == 0x1FFFFFFF) return QColor();  // clNone
        if (n & 0xFF000000) return porOmision; // system colours and clDefault
        return QColor(int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF));
    }
    return porOmision;
}

QColor color(const Objeto& o, const char* p, const QColor& porOmision) {
    const Valor* v = o.propiedad(QLatin1String(p));
    return v ? colorClasico(*v, porOmision) : porOmision;
}

Fuente fuenteDe(const Objeto& o) {
    Fuente f;
    f.nombre = texto(o, "Font.Name", f.nombre);
    if (const Valor* s = o.propiedad(QStringLiteral("Font.Size")))
        f.puntos = s->comoNumero();
    else if (const Valor* h = o.propiedad(QStringLiteral("Font.Height")))
        f.puntos = std::abs(h->comoNumero()) * 72.0 / 96.0;
    if (f.puntos <= 0) f.puntos = 10;
    if (const Valor* e = o.propiedad(QStringLiteral("Font.Style"))) {
        for (const QString& s : e->conjunto) {
            f.negrita |= mismaClase(s, "fsBold");
            f.cursiva |= mismaClase(s, "fsItalic");
            f.subrayada |= mismaClase(s, "fsUnderline");
            f.tachada |= mismaClase(s, "fsStrikeOut");
        }
    }
    f.color = color(o, "Font.Color", Qt::black);
    if (!f.color.isValid()) f.color = Qt::black;
    return f;
}

Qt::PenStyle estiloPluma(const QString& s) {
    if (mismaClase(s, "psDash")) return Qt::DashLine;
    if (mismaClase(s, "psDot")) return Qt::DotLine;
    if (mismaClase(s, "psDashDot")) return Qt::DashDotLine;
    if (mismaClase(s, "psDashDotDot")) return Qt::DashDotDotLine;
    if (mismaClase(s, "psClear")) return Qt::NoPen;
    return Qt::SolidLine;
}

struct Conocido {
    const char* clase;
    Componente::Tipo tipo;
};

const Conocido kComponentes[] = {
    {"TppLabel", Componente::Tipo::Etiqueta}, {"TppDBText", Componente::Tipo::Texto},
    {"TppMemo", Componente::Tipo::Memo},      {"TppDBMemo", Componente::Tipo::MemoDatos},
    {"TppDBCalc", Componente::Tipo::Calculo}, {"TppSystemVariable", Componente::Tipo::Variable},
    {"TppLine", Componente::Tipo::Linea},     {"TppShape", Componente::Tipo::Figura},
};

struct Reconocedor {
    Reporte& r;
    std::function<void(const QString&)> aviso;

    void omite(const Objeto& o, const QString& donde) {
        aviso(QStringLiteral("Se omite %1 (%2) en %3: clase no soportada")
                  .arg(o.nombre.isEmpty() ? QStringLiteral("un objeto") : o.nombre, o.clase, donde));
    }

    QString referencia(const Objeto& o, const char* p) {
        // a pipeline or group named by its component name, as identifier or string
        return texto(o, p).trimmed();
    }

    void componente(const Objeto& o, Banda& b) {
        if (mismaClase(o.clase, "TppRegion")) {
            for (const Objeto& h : o.hijos)
                componente(h, b);
            return;
        }
        const Conocido* k = nullptr;
        for (const Conocido& c : kComponentes)
            if (mismaClase(o.clase, c.clase)) k = &c;
        if (!k) {
            omite(o, b.nombre);
            return;
        }
        Componente c;
        c.tipo = k->tipo;
        c.clase = o.clase;
        c.nombre = o.nombre;
        c.caja = QRectF(numero(o, "mmLeft", 0), numero(o, "mmTop", 0), numero(o, "mmWidth", 0),
                        numero(o, "mmHeight", 0));
        c.visible = booleano(o, "Visible", true);
        c.fuente = fuenteDe(o);
        QString al = texto(o, "TextAlignment");
        if (al.isEmpty()) al = texto(o, "Alignment");
        if (mismaClase(al, "taRightJustified"))
            c.alineacion = Alineacion::Derecha;
        else if (mismaClase(al, "taCentered"))
            c.alineacion = Alineacion::Centro;
        c.ajustaAncho = booleano(o, "AutoSize", false);
        c.multilinea = booleano(o, "WordWrap", false);
        c.estira = booleano(o, "Stretch", false);
        c.transparente = booleano(o, "Transparent", true);
        c.fondo = color(o, "Color", QColor());
        c.pipeline = referencia(o, "DataPipeline");
        c.campo = texto(o, "DataField");
        c.formato = texto(o, "DisplayFormat");
        c.blancoSiCero = booleano(o, "BlankWhenZero", false);
        c.altoDelPadre = booleano(o, "ParentHeight", false);
        c.anchoDelPadre = booleano(o, "ParentWidth", false);

        switch (c.tipo) {
        case Componente::Tipo::Etiqueta:
            c.texto = texto(o, "Caption");
            break;
        case Componente::Tipo::Memo: {
            const Valor* l = o.propiedad(QStringLiteral("Lines.Strings"));
            if (!l) l = o.propiedad(QStringLiteral("Lines"));
            c.texto = l ? l->comoLineas().join(QLatin1Char('\n')) : QString();
            c.multilinea = true;
            break;
        }
        case Componente::Tipo::MemoDatos:
            c.multilinea = true;
            break;
        case Componente::Tipo::Calculo: {
            const QString t = texto(o, "DBCalcType", QStringLiteral("dcSum"));
            if (mismaClase(t, "dcCount"))
                c.calculo = Componente::Calculo::Cuenta;
            else if (mismaClase(t, "dcMin"))
                c.calculo = Componente::Calculo::Minimo;
            else if (mismaClase(t, "dcMax"))
                c.calculo = Componente::Calculo::Maximo;
            else if (mismaClase(t, "dcAverage"))
                c.calculo = Componente::Calculo::Promedio;
            else if (!mismaClase(t, "dcSum"))
                aviso(QStringLiteral("%1: cálculo %2 no soportado, se suma").arg(o.nombre, t));
            c.grupoReinicio = referencia(o, "ResetGroup");
            break;
        }
        case Componente::Tipo::Variable: {
            const QString t = texto(o, "VarType", QStringLiteral("vtDate"));
            static const std::pair<const char*, Componente::Variable> tipos[] = {
                {"vtPageNo", Componente::Variable::Pagina},
                {"vtPageNoDesc", Componente::Variable::PaginaDesc},
                {"vtPageSet", Componente::Variable::PaginaDe},
                {"vtPageSetDesc", Componente::Variable::PaginaDeDesc},
                {"vtPageCount", Componente::Variable::Paginas},
                {"vtDate", Componente::Variable::Fecha},
                {"vtTime", Componente::Variable::Hora},
                {"vtDateTime", Componente::Variable::FechaHora},
                {"vtPrintDateTime", Componente::Variable::FechaImpresion},
            };
            bool encontrado = false;
            for (const auto& [n, v] : tipos) {
                if (mismaClase(t, n)) {
                    c.variable = v;
                    encontrado = true;
                }
            }
            if (!encontrado) {
                aviso(QStringLiteral("Se omite %1: variable %2 no soportada").arg(o.nombre, t));
                return;
            }
            break;
        }
        case Componente::Tipo::Linea: {
            const QString p = texto(o, "Position", QStringLiteral("lpTop"));
            if (mismaClase(p, "lpBottom"))
                c.posicionLinea = Componente::PosicionLinea::Abajo;
            else if (mismaClase(p, "lpLeft"))
                c.posicionLinea = Componente::PosicionLinea::Izquierda;
            else if (mismaClase(p, "lpRight"))
                c.posicionLinea = Componente::PosicionLinea::Derecha;
            c.lineaDoble = mismaClase(texto(o, "Style"), "lsDouble");
            if (const Valor* w = o.propiedad(QStringLiteral("Weight")))
                c.grosorPluma = w->comoNumero() * kPunto;
            else
                c.grosorPluma = numero(o, "Pen.Width", 1) * kPixel;
            c.colorPluma = color(o, "Pen.Color", Qt::black);
            c.estiloPluma = estiloPluma(texto(o, "Pen.Style"));
            break;
        }
        case Componente::Tipo::Figura: {
            const QString f = texto(o, "Shape", QStringLiteral("stRectangle"));
            static const std::pair<const char*, Componente::Forma> formas[] = {
                {"stSquare", Componente::Forma::Cuadrado},
                {"stRoundRect", Componente::Forma::RectRedondeado},
                {"stRoundSquare", Componente::Forma::CuadradoRedondeado},
                {"stEllipse", Componente::Forma::Elipse},
                {"stCircle", Componente::Forma::Circulo},
            };
            for (const auto& [n, v] : formas)
                if (mismaClase(f, n)) c.forma = v;
            c.grosorPluma = numero(o, "Pen.Width", 1) * kPixel;
            c.colorPluma = color(o, "Pen.Color", Qt::black);
            c.estiloPluma = estiloPluma(texto(o, "Pen.Style"));
            c.relleno = color(o, "Brush.Color", Qt::white);
            c.conRelleno = !mismaClase(texto(o, "Brush.Style"), "bsClear") && c.relleno.isValid();
            break;
        }
        default:
            break;
        }
        if (!o.hijos.empty())
            for (const Objeto& h : o.hijos)
                omite(h, o.nombre);
        b.componentes.push_back(std::move(c));
    }

    int banda(const Objeto& o, Banda::Tipo t, int grupo = -1) {
        Banda b;
        b.tipo = t;
        b.nombre = o.nombre;
        b.alto = numero(o, "mmHeight", 0);
        b.dinamico = mismaClase(texto(o, "PrintHeight"), "phDynamic");
        b.visible = booleano(o, "Visible", true);
        b.enPrimeraPagina = booleano(o, "PrintOnFirstPage", true);
        b.enUltimaPagina = booleano(o, "PrintOnLastPage", true);
        b.grupo = grupo;
        for (const Objeto& h : o.hijos)
            componente(h, b);
        r.bandas.push_back(std::move(b));
        return int(r.bandas.size()) - 1;
    }

    void grupo(const Objeto& o) {
        Grupo g;
        g.nombre = o.nombre;
        g.campo = texto(o, "BreakName");
        g.pipeline = referencia(o, "DataPipeline");
        g.nuevaPagina = booleano(o, "NewPage", false);
        g.repiteEncabezado = booleano(o, "ReprintOnSubsequentPage", false);
        const bool personalizado = mismaClase(texto(o, "BreakType"), "btCustomField");
        r.grupos.push_back(g);
        const int indice = int(r.grupos.size()) - 1;
        for (const Objeto& h : o.hijos) {
            if (mismaClase(h.clase, "TppGroupHeaderBand"))
                r.grupos[size_t(indice)].encabezado = banda(h, Banda::Tipo::EncabezadoGrupo, indice);
            else if (mismaClase(h.clase, "TppGroupFooterBand"))
                r.grupos[size_t(indice)].pie = banda(h, Banda::Tipo::PieGrupo, indice);
            else
                omite(h, o.nombre);
        }
        if (personalizado) breakPersonalizado.push_back(indice);
    }
    std::vector<int> breakPersonalizado;

    // A break on a component: the data field that component shows.
    void resuelveBreaks() {
        for (int i : breakPersonalizado) {
            Grupo& g = r.grupos[size_t(i)];
            bool resuelto = false;
            for (const Banda& b : r.bandas) {
                for (const Componente& c : b.componentes) {
                    if (c.tipo == Componente::Tipo::Texto &&
                        c.nombre.compare(g.campo, Qt::CaseInsensitive) == 0) {
                        g.campo = c.campo;
                        if (!c.pipeline.isEmpty()) g.pipeline = c.pipeline;
                        resuelto = true;
                    }
                }
            }
            if (!resuelto)
                aviso(QStringLiteral("%1: el corte por %2 no es un campo de datos").arg(g.nombre, g.campo));
        }
    }

    void vista(const Objeto& o) {
        VistaDatos v;
        v.nombre = o.nombre;
        v.clase = o.clase;
        std::function<void(const Objeto&)> busca = [&](const Objeto& h) {
            if (h.clase.endsWith(QLatin1String("Pipeline"), Qt::CaseInsensitive)) {
                if (!h.nombre.isEmpty() && !v.pipelines.contains(h.nombre, Qt::CaseInsensitive))
                    v.pipelines << h.nombre;
                return; // its fields describe the columns, which come from the query itself
            }
            if (mismaClase(h.clase, "TdaSQL")) {
                const Valor* s = h.propiedad(QStringLiteral("SQLText.Strings"));
                if (!s) s = h.propiedad(QStringLiteral("SQLText"));
                if (s) v.sql = s->comoLineas().join(QLatin1Char('\n'));
                const QString p = texto(h, "DataPipelineName").trimmed();
                if (!p.isEmpty() && !v.pipelines.contains(p, Qt::CaseInsensitive)) v.pipelines << p;
                return; // its tables, fields and criteria are what the SQL text already says
            }
            for (const Objeto& n : h.hijos)
                busca(n);
        };
        for (const Objeto& h : o.hijos)
            busca(h);
        if (v.sql.trimmed().isEmpty()) aviso(QStringLiteral("La vista %1 no tiene SQL").arg(o.nombre));
        r.vistas.push_back(std::move(v));
    }

    void moduloDatos(const Objeto& o) {
        static const QRegularExpression consulta(QStringLiteral("^Tda\\w*QueryDataView$"),
                                                 QRegularExpression::CaseInsensitiveOption);
        for (const Objeto& h : o.hijos) {
            if (consulta.match(h.clase).hasMatch())
                vista(h);
            else
                omite(h, o.nombre);
        }
    }

    void papel(const Objeto& o) {
        Papel& p = r.papel;
        // sizes given in the report's units when the thousandths are missing
        const QString u = texto(o, "Units", QStringLiteral("utInches"));
        double factor = 25400; // inches
        if (mismaClase(u, "utMillimeters"))
            factor = 1000;
        else if (mismaClase(u, "utMMThousandths"))
            factor = 1;
        else if (mismaClase(u, "utScreenPixels") || mismaClase(u, "utPrinterPixels"))
            factor = kPixel;
        auto medida = [&](const char* mm, const char* otra, double porOmision) {
            if (const Valor* v = o.propiedad(QLatin1String(mm))) return v->comoNumero();
            if (const Valor* v = o.propiedad(QLatin1String(otra))) return v->comoNumero() * factor;
            return porOmision;
        };
        p.nombre = texto(o, "PrinterSetup.PaperName", p.nombre);
        struct Conocido {
            const char* nombre;
            double ancho, alto;
        };
        static const Conocido conocidos[] = {
            {"Letter", 215900, 279400},    {"Carta", 215900, 279400}, {"Legal", 215900, 355600},
            {"Oficio", 215900, 340000},    {"A4", 210000, 297000},    {"A5", 148000, 210000},
            {"Executive", 184150, 266700},
        };
        for (const Conocido& c : conocidos) {
            if (p.nombre.startsWith(QLatin1String(c.nombre), Qt::CaseInsensitive)) {
                p.ancho = c.ancho;
                p.alto = c.alto;
            }
        }
        p.ancho = medida("PrinterSetup.mmPaperWidth", "PrinterSetup.PaperWidth", p.ancho);
        p.alto = medida("PrinterSetup.mmPaperHeight", "PrinterSetup.PaperHeight", p.alto);
        p.horizontal = mismaClase(texto(o, "PrinterSetup.Orientation"), "poLandscape");
        if (p.horizontal && p.ancho < p.alto) std::swap(p.ancho, p.alto);
        p.margenArriba = medida("PrinterSetup.mmMarginTop", "PrinterSetup.MarginTop", p.margenArriba);
        p.margenAbajo = medida("PrinterSetup.mmMarginBottom", "PrinterSetup.MarginBottom", p.margenAbajo);
        p.margenIzquierdo = medida("PrinterSetup.mmMarginLeft", "PrinterSetup.MarginLeft", p.margenIzquierdo);
        p.margenDerecho = medida("PrinterSetup.mmMarginRight", "PrinterSetup.MarginRight", p.margenDerecho);
        p.documento = texto(o, "PrinterSetup.DocumentName");
        p.impresora = texto(o, "PrinterSetup.PrinterName");
        p.copias = int(numero(o, "PrinterSetup.Copies", 1));
        if (p.ancho <= 0 || p.alto <= 0 || p.margenArriba + p.margenAbajo >= p.alto ||
            p.margenIzquierdo + p.margenDerecho >= p.ancho)
            throw ErrorReporte(QStringLiteral("La plantilla tiene un tamaño de papel o márgenes inválidos"));
    }

    void reporte(const Objeto& o) {
        r.nombre = o.nombre;
        papel(o);
        r.pipelinePrincipal = referencia(o, "DataPipeline");
        if (r.pipelinePrincipal.isEmpty()) r.pipelinePrincipal = texto(o, "DataPipelineName").trimmed();
        static const std::pair<const char*, Banda::Tipo> bandas[] = {
            {"TppTitleBand", Banda::Tipo::Titulo},
            {"TppHeaderBand", Banda::Tipo::Encabezado},
            {"TppColumnHeaderBand", Banda::Tipo::EncabezadoColumnas},
            {"TppDetailBand", Banda::Tipo::Detalle},
            {"TppColumnFooterBand", Banda::Tipo::PieColumnas},
            {"TppFooterBand", Banda::Tipo::Pie},
            {"TppSummaryBand", Banda::Tipo::Resumen},
        };
        for (const Objeto& h : o.hijos) {
            bool hecho = false;
            for (const auto& [clase, tipo] : bandas) {
                if (mismaClase(h.clase, clase)) {
                    banda(h, tipo);
                    hecho = true;
                }
            }
            if (hecho) continue;
            if (mismaClase(h.clase, "TppGroup"))
                grupo(h);
            else if (mismaClase(h.clase, "TdaDataModule"))
                moduloDatos(h);
            else
                omite(h, o.nombre);
        }
        resuelveBreaks();
    }
};

const Objeto* buscaReporte(const Objeto& o) {
    if (mismaClase(o.clase, "TppReport")) return &o;
    for (const Objeto& h : o.hijos)
        if (const Objeto* r = buscaReporte(h)) return r;
    return nullptr;
}

} // namespace

void Reporte::aviso(const QString& t) {
    avisos << t;
    qCWarning(lcReporte).noquote() << t;
}

Reporte Reporte::desdeArbol(const Objeto& raiz) {
    const Objeto* o = buscaReporte(raiz);
    if (!o) throw ErrorReporte(QStringLiteral("La plantilla no contiene un reporte"));
    Reporte r;
    Reconocedor rec{r, [&r](const QString& t) { r.aviso(t); }};
    rec.reporte(*o);
    return r;
}

Reporte Reporte::desdeFlujo(const QByteArray& flujo) {
    return desdeArbol(leeFlujo(flujo));
}

QStringList Reporte::parametros() const {
    QStringList r;
    for (const VistaDatos& v : vistas)
        for (const QString& n : nombresParametros(v.sql))
            if (!r.contains(n, Qt::CaseInsensitive)) r << n;
    return r;
}

void Reporte::sustituyeParametros(qint64 id) {
    for (VistaDatos& v : vistas) {
        const QStringList nombres = nombresParametros(v.sql);
        if (!nombres.isEmpty()) v.sql = ParseSQL(v.sql, nombres, id);
    }
}

namespace {

enum class Clase { Desconocida, Nula, Entero, Decimal, Doble, Cadena, Variante };

Dato dato(const fb::Field& f, Clase& clase) {
    switch (clase) {
    case Clase::Entero:
        return f.isNull() ? Dato{} : Dato{f.asInt64()};
    case Clase::Decimal:
        return f.isNull() ? Dato{} : Dato{f.asDecimal()};
    case Clase::Doble:
        return f.isNull() ? Dato{} : Dato{f.asDouble()};
    case Clase::Cadena:
        return f.isNull() ? Dato{} : Dato{f.asString()};
    default:
        break;
    }
    const QVariant v = f.asVariant();
    if (!v.isValid()) return {};
    switch (v.typeId()) {
    case QMetaType::LongLong:
        clase = Clase::Entero;
        return v.toLongLong();
    case QMetaType::Double: {
        // scaled integers stay exact; binary floats are doubles (they read with 8 decimals)
        try {
            const fb::Decimal d = f.asDecimal();
            if (d.scale != 8) {
                clase = Clase::Decimal;
                return d;
            }
        } catch (const fb::Error&) {
            // a float too large for 8 decimals
        }
        clase = Clase::Doble;
        return v.toDouble();
    }
    case QMetaType::QString:
        clase = Clase::Cadena;
        return v.toString();
    case QMetaType::QDate:
        clase = Clase::Variante;
        return v.toDate();
    case QMetaType::QTime:
        clase = Clase::Variante;
        return v.toTime();
    case QMetaType::QDateTime:
        clase = Clase::Variante;
        return v.toDateTime();
    case QMetaType::Bool:
        clase = Clase::Variante;
        return v.toBool();
    case QMetaType::QByteArray:
        clase = Clase::Variante;
        return v.toByteArray();
    default:
        clase = Clase::Variante;
        return v.toString();
    }
}

} // namespace

Datos Reporte::consulta(fb::Database& db, fb::Transaction& tr) const {
    Datos datos;
    for (const VistaDatos& v : vistas) {
        if (v.sql.trimmed().isEmpty()) continue;
        fb::Statement q(db, &tr);
        q.setTrimChar(true);
        // parameters were written into the text (ParseSQL); nothing is left to bind
        q.setSql(v.sql, true);
        q.exec();
        Tabla t;
        const int n = q.columnCount();
        for (int i = 0; i < n; ++i)
            t.columnas << q.columnName(i);
        std::vector<Clase> clases(size_t(n), Clase::Desconocida);
        while (q.next()) {
            std::vector<Dato> fila;
            fila.reserve(size_t(n));
            for (int i = 0; i < n; ++i)
                fila.push_back(dato(q.field(i), clases[size_t(i)]));
            t.filas.push_back(std::move(fila));
        }
        q.close();
        for (const QString& p : v.pipelines)
            datos.insert(p.toUpper(), t);
    }
    return datos;
}

} // namespace rpt
