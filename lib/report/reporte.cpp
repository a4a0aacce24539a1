/*
 * Turns a tree of form objects into a Reporte of bands, components, groups, subreports and data
 * views, then runs the views' SQL and returns their rows by pipeline name. Reading starts in
 * desdeFlujo or desdeArbol, where a Reconocedor walks the tree, fills the Reporte it holds by
 * reference and passes what it cannot honour to two callbacks. When the SQL names parameters,
 * sustituyeParametros has to come before consulta, which supplies no values except the master keys
 * of linked views. consulta prepares the views, wraps the linked ones in a filtered query, runs
 * masters before details and reads everything inside a savepoint.
 */
#include "reporte.h"

#include "parametros.h"

#include "fb/statement.h"
#include "fb/transaction.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <functional>
#include <numeric>
#include <memory>

namespace rpt {

Q_LOGGING_CATEGORY(lcReporte, "kvo.report")

int Tabla::columna(const QString& nombre) const {
    // Names match without regard to case and the first match wins when two columns share a name;
    // -1 means there is no such column.
    for (int i = 0; i < columnas.size(); ++i)
        if (columnas.at(i).compare(nombre, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

namespace {

// 1/72 inch and 1/96 inch in thousandths of a millimetre
constexpr double kPunto = 25400.0 / 72.0;
constexpr double kPixel = 25400.0 / 96.0;

// Serves for enumeration values such as psDash as well as for class names, since the template's
// spelling of both is compared without regard to case.
bool mismaClase(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The fallback applies only when the property is absent. One that is present goes through
// comoNumero, so callers that cannot accept zero test for it themselves, as fuenteDe and the bar
// width do.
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
    // These values are 0xRRGGBB, the order QRgb uses, not the 0x00BBGGRR of the integer form
    // handled below. Keys must stay in lower case because the identifier is lowered before the
    // lookup; a key in mixed case would never be found.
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
        // An invalid QColor stands for "no colour"; callers that need a real one must test
        // isValid(), as fuenteDe does.
        if (n == QLatin1String("clnone")) return QColor();
        if (n == QLatin1String("cldefault")) return porOmision;
        // An unknown name falls back to the caller's colour. fromRgb ignores the alpha bits, so
        // the table entries come out opaque although their top byte is zero.
        const auto it = nombres.constFind(n);
        return it == nombres.constEnd() ? porOmision : QColor::fromRgb(*it);
    }
    if (v.tipo == Valor::Tipo::Entero) {
        // The unsigned conversion keeps the top bits of a negative number, so system colours
        // stored as negative integers are still caught by the mask below.
        const quint32 n = quint32(v.entero);
        if (n == 0x1FFFFFFF) return QColor();  // clNone
        if (n & 0xFF000000) return porOmision; // system colours and clDefault
        // Red is in the low byte: 0x00FF8000 gives red 0, green 128 and blue 255.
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
    // Font.Size wins when both are present. Font.Height is in pixels at 96 per inch and may be
    // negative, so its sign is dropped: -16 gives 16 * 72 / 96 = 12 points.
    if (const Valor* s = o.propiedad(QStringLiteral("Font.Size")))
        f.puntos = s->comoNumero();
    else if (const Valor* h = o.propiedad(QStringLiteral("Font.Height")))
        f.puntos = std::abs(h->comoNumero()) * 72.0 / 96.0;
    // A size of zero or less would leave text with no height to lay out, so it becomes 10 points.
    if (f.puntos <= 0) f.puntos = 10;
    if (const Valor* e = o.propiedad(QStringLiteral("Font.Style"))) {
        // Each name in the set can only switch a flag on, so the order of the names does not
        // matter and unknown names are ignored.
        for (const QString& s : e->conjunto) {
            f.negrita |= mismaClase(s, "fsBold");
            f.cursiva |= mismaClase(s, "fsItalic");
            f.subrayada |= mismaClase(s, "fsUnderline");
            f.tachada |= mismaClase(s, "fsStrikeOut");
        }
    }
    f.color = color(o, "Font.Color", Qt::black);
    // clNone arrives here as an invalid colour, and text needs a real one.
    if (!f.color.isValid()) f.color = Qt::black;
    return f;
}

// An absent or unknown style ends as a solid line, so a stroke disappears only when the template
// says psClear.
Qt::PenStyle estiloPluma(const QString& s) {
    if (mismaClase(s, "psDash")) return Qt::DashLine;
    if (mismaClase(s, "psDot")) return Qt::DotLine;
    if (mismaClase(s, "psDashDot")) return Qt::DashDotLine;
    if (mismaClase(s, "psDashDotDot")) return Qt::DashDotDotLine;
    if (mismaClase(s, "psClear")) return Qt::NoPen;
    return Qt::SolidLine;
}

// Pairs a template class name with the component type it becomes.
struct Conocido {
    const char* clase;
    Componente::Tipo tipo;
};

// A class missing from this table is reported and left out of its band. Adding one here also needs
// a case in the switch of componente() if it has properties of its own.
const Conocido kComponentes[] = {
    {"TppLabel", Componente::Tipo::Etiqueta},        {"TppDBText", Componente::Tipo::Texto},
    {"TppMemo", Componente::Tipo::Memo},             {"TppDBMemo", Componente::Tipo::MemoDatos},
    {"TppDBCalc", Componente::Tipo::Calculo},        {"TppSystemVariable", Componente::Tipo::Variable},
    {"TppLine", Componente::Tipo::Linea},            {"TppShape", Componente::Tipo::Figura},
    {"TppImage", Componente::Tipo::Imagen},          {"TppDBImage", Componente::Tipo::ImagenDatos},
    {"TppBarCode", Componente::Tipo::Barras},        {"TppDBBarCode", Componente::Tipo::BarrasDatos},
    {"TppCheckBox", Componente::Tipo::Casilla},      {"TppDBCheckBox", Componente::Tipo::CasillaDatos},
    {"TppSubReport", Componente::Tipo::Subreporte},
};

// Properties that change what prints and that the layout does not follow: named to the
// user when a template sets them to anything but their default.
struct NoAtendida {
    const char* propiedad;
    const char* porOmision; // the value that needs nothing
};
const NoAtendida kNoAtendidas[] = {
    {"Angle", "0"},
    {"Rotation", "0"},
    {"Orientation", "orLeftToRight"},
    {"PrintCount", "0"},
    {"OnGetText", ""},
    {"OnPrint", ""},
    {"OnCalc", ""},
};

// Fills one Reporte, which must outlive it. A subreport gets a recogniser of its own with copies
// of the same callbacks, so notices from any depth reach the outermost report while group indexes
// stay local to each one.
struct Reconocedor {
    Reporte& r;
    std::function<void(const QString&)> aviso;
    std::function<void(const QString&)> omitido; // told to the user before printing

    // What is left out, logged and told to the user alike.
    void avisaYOmite(const QString& t) {
        aviso(t);
        omitido(t);
    }

    // An object without a name is identified by its class alone, so that a notice still points at
    // something.
    static QString quien(const Objeto& o) {
        return o.nombre.isEmpty() ? o.clase : QStringLiteral("%1 (%2)").arg(o.nombre, o.clase);
    }

    void omite(const Objeto& o, const QString& donde) {
        // The log gets a line for every omitted object, but the user is told only when something
        // would be missing from the print, which is what the tests below decide.
        aviso(QStringLiteral("Se omite %1 (%2) en %3: clase no soportada")
                  .arg(o.nombre.isEmpty() ? QStringLiteral("un objeto") : o.nombre, o.clase, donde));
        if (mismaClase(o.clase, "TppParameterList")) return; // parameters come from the SQL: nothing is missing
        if (mismaClase(o.clase, "TraCodeModule"))
            omitido(QStringLiteral("el código de la plantilla (%1) no se ejecuta").arg(quien(o)));
        else if (mismaClase(o.clase, "TppVariable"))
            omitido(QStringLiteral("%1: las variables de la plantilla no se calculan").arg(quien(o)));
        else
            omitido(quien(o));
    }

    void revisaPropiedades(const Objeto& o) {
        for (const NoAtendida& n : kNoAtendidas) {
            const Valor* v = o.propiedad(QLatin1String(n.propiedad));
            if (!v) continue;
            // A boolean is spelled out by hand, so both the comparison and the notice work on
            // text, and one table can cover numbers, identifiers and strings.
            const QString t = v->tipo == Valor::Tipo::Booleano ? (v->booleano ? QStringLiteral("True")
                                                                              : QStringLiteral("False"))
                                                              : v->comoTexto();
            // Templates may write out a property that has its default value; that changes nothing
            // on paper and needs no notice.
            if (t.compare(QLatin1String(n.porOmision), Qt::CaseInsensitive) == 0) continue;
            omitido(QStringLiteral("%1.%2 = %3 no se atiende").arg(o.nombre, QLatin1String(n.propiedad), t));
        }
    }

    QString referencia(const Objeto& o, const char* p) {
        // a pipeline or group named by its component name, as identifier or string
        return texto(o, p).trimmed();
    }

    void componente(const Objeto& o, Banda& b) {
        // A region leaves no component of its own. Its children go straight into the band with the
        // coordinates they carry, no offset added, and nested regions unfold the same way through
        // the recursion.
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
        // The mm properties are already in thousandths of a millimetre, so they are taken without
        // the conversion that pen widths and paper sizes need.
        c.caja = QRectF(numero(o, "mmLeft", 0), numero(o, "mmTop", 0), numero(o, "mmWidth", 0),
                        numero(o, "mmHeight", 0));
        c.visible = booleano(o, "Visible", true);
        c.fuente = fuenteDe(o);
        QString al = texto(o, "TextAlignment");
        // TextAlignment wins over Alignment. Any value other than the two tested below leaves the
        // alignment that Componente starts with.
        if (al.isEmpty()) al = texto(o, "Alignment");
        if (mismaClase(al, "taRightJustified"))
            c.alineacion = Alineacion::Derecha;
        else if (mismaClase(al, "taCentered"))
            c.alineacion = Alineacion::Centro;
        c.ajustaAncho = booleano(o, "AutoSize", false);
        c.multilinea = booleano(o, "WordWrap", false);
        c.estira = booleano(o, "Stretch", false);
        c.transparente = booleano(o, "Transparent", true);
        // An absent Color and clNone both give an invalid colour, so the two cases are the same
        // from here on.
        c.fondo = color(o, "Color", QColor());
        c.pipeline = referencia(o, "DataPipeline");
        c.campo = texto(o, "DataField");
        c.formato = texto(o, "DisplayFormat");
        c.blancoSiCero = booleano(o, "BlankWhenZero", false);
        c.altoDelPadre = booleano(o, "ParentHeight", false);
        c.anchoDelPadre = booleano(o, "ParentWidth", false);
        c.anticipa = booleano(o, "LookAhead", false);
        c.mantenerJunto = booleano(o, "KeepTogether", false);
        c.relativoA = referencia(o, "ShiftRelativeTo");
        // Runs before the switch, so unsupported settings are reported even for a component that
        // is dropped further down.
        revisaPropiedades(o);

        // In this switch a return drops the component and a break keeps it, because the push_back
        // comes after the switch. Only the subreport case adds the component itself before
        // returning.
        switch (c.tipo) {
        case Componente::Tipo::Etiqueta:
            c.texto = texto(o, "Caption");
            break;
        case Componente::Tipo::Memo: {
            const Valor* l = o.propiedad(QStringLiteral("Lines.Strings"));
            if (!l) l = o.propiedad(QStringLiteral("Lines"));
            c.texto = l ? l->comoLineas().join(QLatin1Char('\n')) : QString();
            // Overrides the WordWrap value read above: a memo has several lines whatever the
            // template says about wrapping.
            c.multilinea = true;
            break;
        }
        case Componente::Tipo::MemoDatos:
            c.multilinea = true;
            break;
        case Componente::Tipo::Calculo: {
            // An absent type counts as dcSum, which has no assignment below: it leaves the
            // calculation at the value Componente starts with. Changing that initial value would
            // change every sum.
            const QString t = texto(o, "DBCalcType", QStringLiteral("dcSum"));
            if (mismaClase(t, "dcCount"))
                c.calculo = Componente::Calculo::Cuenta;
            else if (mismaClase(t, "dcMin"))
                c.calculo = Componente::Calculo::Minimo;
            else if (mismaClase(t, "dcMax"))
                c.calculo = Componente::Calculo::Maximo;
            else if (mismaClase(t, "dcAverage"))
                c.calculo = Componente::Calculo::Promedio;
            else if (!mismaClase(t, "dcSum")) {
                // any other total would be a wrong figure: it prints nothing, and the user is told
                avisaYOmite(QStringLiteral("%1: el cálculo %2 no se atiende").arg(quien(o), t));
                return;
            }
            // Kept as a name, not an index, because the group may not have been read yet.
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
            // An unknown variable is dropped, since keeping it would print whichever variable
            // Componente starts with in its place.
            if (!encontrado) {
                avisaYOmite(QStringLiteral("%1: la variable %2 no se atiende").arg(quien(o), t));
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
            // Weight is in points and Pen.Width in pixels, hence the two factors. Weight wins when
            // present; with neither, the line is one pixel thick, about 264.58 thousandths of a
            // millimetre.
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
            // stRectangle is not in the table: it and any unknown shape keep the form Componente
            // starts with.
            for (const auto& [n, v] : formas)
                if (mismaClase(f, n)) c.forma = v;
            c.grosorPluma = numero(o, "Pen.Width", 1) * kPixel;
            c.colorPluma = color(o, "Pen.Color", Qt::black);
            c.estiloPluma = estiloPluma(texto(o, "Pen.Style"));
            c.relleno = color(o, "Brush.Color", Qt::white);
            // There is a fill only when the brush is not clear and its colour is real, so a
            // Brush.Color of clNone leaves the figure hollow as bsClear does. An absent colour
            // means white and does fill.
            c.conRelleno = !mismaClase(texto(o, "Brush.Style"), "bsClear") && c.relleno.isValid();
            break;
        }
        case Componente::Tipo::Imagen:
        case Componente::Tipo::ImagenDatos: {
            c.ajustaImagen = booleano(o, "Stretch", false);
            c.centra = booleano(o, "Center", false);
            c.proporcion = booleano(o, "MaintainAspectRatio", false);
            // An ImagenDatos has no picture in the template, so only the fixed image is decoded
            // here.
            if (c.tipo == Componente::Tipo::Imagen) {
                const Valor* d = o.propiedad(QStringLiteral("Picture.Data"));
                if (!d || d->tipo != Valor::Tipo::Binario) break; // an empty picture prints nothing
                // Filled only when the data begins with a class name, so the notice below may have
                // to go without it. Data that is present but cannot be decoded drops the
                // component, while a missing picture keeps it with a null image.
                QString clase;
                c.imagen = imagenDeGrafico(d->binario, &clase);
                if (c.imagen.isNull()) {
                    omitido(QStringLiteral("%1: imagen %2 no soportada").arg(quien(o), clase));
                    aviso(QStringLiteral("Se omite la imagen de %1 (%2)").arg(o.nombre, clase));
                    return;
                }
            }
            break;
        }
        case Componente::Tipo::Barras:
        case Componente::Tipo::BarrasDatos: {
            const QString t = texto(o, "BarCodeType", QStringLiteral("bcCode39"));
            // An unknown symbology drops the component, because the same data drawn in another one
            // would not read as the template intended.
            const auto sim = simbologiaDe(t);
            if (!sim) {
                omitido(QStringLiteral("%1: código de barras %2 no soportado").arg(quien(o), t));
                aviso(QStringLiteral("Se omite %1: código de barras %2 no soportado").arg(o.nombre, t));
                return;
            }
            c.barras.simbologia = *sim;
            c.barras.legible = booleano(o, "PrintHumanReadable", true);
            c.barras.digitoControl = booleano(o, "CalcCheckDigit", true);
            // The width of the narrowest unit comes from mmBarWidth when that is positive,
            // otherwise from BarWidth in inches: the fallback 0.01 gives 0.01 * 25400 = 254
            // thousandths of a millimetre.
            c.barras.modulo = numero(o, "mmBarWidth", 0);
            if (c.barras.modulo <= 0) c.barras.modulo = numero(o, "BarWidth", 0.01) * 25400; // inches
            if (c.tipo == Componente::Tipo::Barras) c.texto = texto(o, "Data");
            const QString al = texto(o, "AlignBarCode", QStringLiteral("ahLeft"));
            if (mismaClase(al, "ahCenter"))
                c.alineacionBarras = Alineacion::Centro;
            else if (mismaClase(al, "ahRight"))
                c.alineacionBarras = Alineacion::Derecha;
            break;
        }
        case Componente::Tipo::Casilla:
            c.marcada = booleano(o, "Checked", false);
            break;
        case Componente::Tipo::CasillaDatos:
            c.texto = texto(o, "BooleanTrue"); // the value read as checked, when the template says
            // formato, which holds the display format in other components, here carries the value
            // that reads as unchecked.
            c.formato = texto(o, "BooleanFalse");
            break;
        case Componente::Tipo::Subreporte:
            c.subreporte = subreporte(o);
            if (c.subreporte < 0) return;
            b.componentes.push_back(std::move(c));
            // Returns before the loop below, which would report the child report as an omitted
            // object although subreporte() has just read it.
            return;
        default:
            break;
        }
        // Components other than regions and subreports have no place for children, so each child
        // is reported under its parent's name.
        if (!o.hijos.empty())
            for (const Objeto& h : o.hijos)
                omite(h, o.nombre);
        b.componentes.push_back(std::move(c));
    }

    int subreporte(const Objeto& o) {
        const Objeto* hijo = nullptr;
        for (const Objeto& h : o.hijos)
            if (mismaClase(h.clase, "TppChildReport")) hijo = &h;
        // Stops the whole load, unlike an unsupported component, which is only reported.
        if (!hijo)
            throw ErrorReporte(QStringLiteral("El subreporte %1 no tiene reporte").arg(o.nombre));
        Subreporte s;
        s.nombre = o.nombre;
        // pbChild is accepted without an assignment and leaves the mode Subreporte starts with. An
        // unknown mode throws, since it decides where the whole subreport would print.
        const QString modo = texto(o, "PrintBehavior", QStringLiteral("pbChild"));
        if (mismaClase(modo, "pbFixed"))
            s.modo = Subreporte::Modo::Fijo;
        else if (mismaClase(modo, "pbSection"))
            s.modo = Subreporte::Modo::Seccion;
        else if (!mismaClase(modo, "pbChild"))
            throw ErrorReporte(QStringLiteral("El subreporte %1 tiene un modo %2 desconocido").arg(o.nombre, modo));
        s.nuevoTrabajo = booleano(o, "NewPrintJob", false);
        // The fallback depends on the mode, so s.modo must be settled first: a section restarts
        // its page numbers unless told otherwise, and the other modes carry on.
        s.reiniciaPagina = booleano(o, "ResetPageNo", s.modo == Subreporte::Modo::Seccion);
        s.papelDelPadre = booleano(o, "ParentPrinterSetup", true);
        s.recorreTodo = booleano(o, "TraverseAllData", false);
        s.mantenerJunto = booleano(o, "KeepTogether", false);
        // A print job of its own makes sense only for a section, so the setting is cleared for the
        // other modes.
        if (s.modo != Subreporte::Modo::Seccion && s.nuevoTrabajo) s.nuevoTrabajo = false;
        auto rep = std::make_shared<Reporte>();
        // The new recogniser writes into the child's Reporte, so nested subreports, bands and
        // groups are numbered within that child and not within r.
        Reconocedor sub{*rep, aviso, omitido};
        // a section prints on its parent's paper unless it has its own (its child report's
        // PrinterSetup, what it leaves out taken from the parent's)
        rep->papel = r.papel;
        // papel() keeps the values already in place for whatever the stream leaves out, so the
        // parent's paper has to be copied before this call.
        if (!s.papelDelPadre && s.modo == Subreporte::Modo::Seccion) sub.papel(*hijo);
        // Passing true makes a data module inside the child report count as omitted: views are
        // read only for the outermost report.
        sub.cuerpo(*hijo, true);
        s.reporte = rep;
        r.subreportes.push_back(std::move(s));
        // The index is the position in r.subreportes, which Componente::subreporte stores; entries
        // must not be removed or reordered afterwards.
        return int(r.subreportes.size()) - 1;
    }

    // grupo is the index of the owning group, or -1 for a band outside any group. The result is
    // the band's index in r.bandas rather than a pointer, because later push_backs may move the
    // bands in memory.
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
        g.mantenerJunto = booleano(o, "KeepTogether", false);
        // With btCustomField, BreakName names a component instead of a data field, and that
        // component may sit in a band not yet read, so the name is resolved later.
        const bool personalizado = mismaClase(texto(o, "BreakType"), "btCustomField");
        // The group is stored before its children are read so that its bands can carry its index.
        // From here on g is a stale copy: header and footer are written through r.grupos.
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
    // Indexes into r.grupos of the groups whose break still names a component. grupo() fills it
    // and resuelveBreaks() reads it once the body is complete.
    std::vector<int> breakPersonalizado;

    // A break on a component: the data field that component shows.
    void resuelveBreaks() {
        for (int i : breakPersonalizado) {
            Grupo& g = r.grupos[size_t(i)];
            bool resuelto = false;
            for (const Banda& b : r.bandas) {
                for (const Componente& c : b.componentes) {
                    // Only data text components qualify, because they are the ones that show a
                    // field of a pipeline directly.
                    if (c.tipo == Componente::Tipo::Texto &&
                        c.nombre.compare(g.campo, Qt::CaseInsensitive) == 0) {
                        // If BreakName is ppDBText1 and that component shows the field CLIENTE,
                        // the group's break becomes CLIENTE. The component's pipeline replaces the
                        // group's own only when it names one.
                        g.campo = c.campo;
                        if (!c.pipeline.isEmpty()) g.pipeline = c.pipeline;
                        resuelto = true;
                    }
                }
            }
            // A break that cannot be resolved is reported and keeps the name it had, and the group
            // stays in the report.
            if (!resuelto)
                avisaYOmite(QStringLiteral("%1: el corte por %2 no es un campo de datos").arg(g.nombre, g.campo));
        }
    }

    void vista(const Objeto& o) {
        // Collects the pipeline names, the SQL and the master link of one view. The names matter
        // beyond this method: consulta files the same rows under each of them.
        VistaDatos v;
        v.nombre = o.nombre;
        v.clase = o.clase;
        // the links: TppMasterFieldLink children of the pipeline, or link objects of the SQL object
        std::function<void(const Objeto&)> enlaces = [&](const Objeto& p) {
            for (const Objeto& e : p.hijos) {
                // A pipeline also has children that describe fields; only classes with Link in
                // their name carry a master and detail pair.
                if (!e.clase.contains(QLatin1String("Link"), Qt::CaseInsensitive)) continue;
                const QString m = texto(e, "MasterFieldName").trimmed();
                const QString d = texto(e, "DetailFieldName").trimmed();
                // A link without both fields cannot become a condition, and dropping it would let
                // the detail return rows that belong to other masters.
                if (m.isEmpty() || d.isEmpty())
                    throw ErrorReporte(QStringLiteral("El enlace %1 de la vista %2 no nombra sus campos")
                                           .arg(quien(e), o.nombre));
                const QString orden = texto(e, "DetailSortOrder", QStringLiteral("soAscending"));
                if (!mismaClase(orden, "soAscending") && !mismaClase(orden, "soDescending"))
                    omitido(QStringLiteral("%1.DetailSortOrder = %2 no se atiende: las filas van en orden ascendente")
                                .arg(e.nombre.isEmpty() ? e.clase : e.nombre, orden));
                // The flag orders the master's keys in consulta, and with them the sequence in
                // which the detail blocks are read. It does not sort the rows within a block.
                v.enlaces.push_back({m, d, mismaClase(orden, "soDescending")});
            }
        };
        std::function<void(const Objeto&)> busca = [&](const Objeto& h) {
            if (h.clase.endsWith(QLatin1String("Pipeline"), Qt::CaseInsensitive)) {
                // Names are kept once whatever their case, because the pipeline object and the SQL
                // object may both give the same one.
                if (!h.nombre.isEmpty() && !v.pipelines.contains(h.nombre, Qt::CaseInsensitive))
                    v.pipelines << h.nombre;
                QString m = texto(h, "MasterDataPipelineName").trimmed();
                if (m.isEmpty()) m = texto(h, "MasterDataPipeline").trimmed();
                if (!m.isEmpty()) {
                    v.maestro = m;
                    // Remembers which pipeline declared the master, so that error messages can
                    // name it.
                    v.objetoEnlace = h.nombre;
                }
                enlaces(h);
                return; // its fields describe the columns, which come from the query itself
            }
            if (mismaClase(h.clase, "TdaSQL")) {
                // The SQL may be stored as a list of strings or as a single property; comoLineas
                // covers both, and the lines are joined again with line breaks.
                const Valor* s = h.propiedad(QStringLiteral("SQLText.Strings"));
                if (!s) s = h.propiedad(QStringLiteral("SQLText"));
                if (s) v.sql = s->comoLineas().join(QLatin1Char('\n'));
                const QString p = texto(h, "DataPipelineName").trimmed();
                if (!p.isEmpty() && !v.pipelines.contains(p, Qt::CaseInsensitive)) v.pipelines << p;
                enlaces(h);
                return; // its tables, fields and criteria are what the SQL text already says
            }
            for (const Objeto& n : h.hijos)
                busca(n);
        };
        for (const Objeto& h : o.hijos)
            busca(h);
        if (v.sql.trimmed().isEmpty())
            avisaYOmite(QStringLiteral("la vista %1 no tiene SQL").arg(o.nombre)); // its pipelines print blank
        // consulta looks only at maestro to decide whether a view is a detail, so links without a
        // master would be ignored and every row returned.
        if (!v.enlaces.empty() && v.maestro.isEmpty())
            throw ErrorReporte(QStringLiteral("La vista %1 tiene enlaces y no nombra su pipeline maestro").arg(o.nombre));
        // The opposite case: a master without links would leave consulta with an empty condition
        // after its "where". Past this point a view has both or neither.
        if (!v.maestro.isEmpty() && v.enlaces.empty())
            throw ErrorReporte(QStringLiteral("El pipeline %1 depende de %2 sin campos de enlace")
                                   .arg(v.objetoEnlace, v.maestro));
        r.vistas.push_back(std::move(v));
    }

    void moduloDatos(const Objeto& o) {
        // The middle part may be empty or any word characters, so one pattern covers the query
        // views of different data access layers. Other children of the module are reported as
        // omitted.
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
        // Converts a measure in the report's units to thousandths of a millimetre; unknown units
        // count as inches.
        double factor = 25400; // inches
        if (mismaClase(u, "utMillimeters"))
            factor = 1000;
        else if (mismaClase(u, "utMMThousandths"))
            factor = 1;
        else if (mismaClase(u, "utScreenPixels") || mismaClase(u, "utPrinterPixels"))
            factor = kPixel;
        // The property in thousandths wins, then the one in the report's units, then the value
        // given. For example, PaperWidth 8.5 in inches becomes 8.5 * 25400 = 215900.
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
        // a size by name only when the stream names it (a child report keeps its parent's otherwise)
        const bool nombrado = o.propiedad(QStringLiteral("PrinterSetup.PaperName")) != nullptr;
        // The name is matched by its beginning, so "A4 210 x 297 mm" still gives 210000 by 297000.
        // Explicit sizes are read after this loop and overwrite what the name gave.
        for (const Conocido& c : conocidos) {
            if (nombrado && p.nombre.startsWith(QLatin1String(c.nombre), Qt::CaseInsensitive)) {
                p.ancho = c.ancho;
                p.alto = c.alto;
            }
        }
        p.ancho = medida("PrinterSetup.mmPaperWidth", "PrinterSetup.PaperWidth", p.ancho);
        p.alto = medida("PrinterSetup.mmPaperHeight", "PrinterSetup.PaperHeight", p.alto);
        // Tested for presence first, so that a section with no orientation of its own keeps the
        // one copied from its parent.
        if (o.propiedad(QStringLiteral("PrinterSetup.Orientation")))
            p.horizontal = mismaClase(texto(o, "PrinterSetup.Orientation"), "poLandscape");
        // Swaps only when the width is still the shorter side: Letter goes from 215900 x 279400 to
        // 279400 x 215900, while paper already given or inherited in landscape is not turned back.
        if (p.horizontal && p.ancho < p.alto) std::swap(p.ancho, p.alto);
        p.margenArriba = medida("PrinterSetup.mmMarginTop", "PrinterSetup.MarginTop", p.margenArriba);
        p.margenAbajo = medida("PrinterSetup.mmMarginBottom", "PrinterSetup.MarginBottom", p.margenAbajo);
        p.margenIzquierdo = medida("PrinterSetup.mmMarginLeft", "PrinterSetup.MarginLeft", p.margenIzquierdo);
        p.margenDerecho = medida("PrinterSetup.mmMarginRight", "PrinterSetup.MarginRight", p.margenDerecho);
        p.documento = texto(o, "PrinterSetup.DocumentName");
        p.impresora = texto(o, "PrinterSetup.PrinterName");
        // A count of zero or less prints one copy, and anything above 999 is held at 999.
        p.copias = std::clamp(int(numero(o, "PrinterSetup.Copies", 1)), 1, 999);
        p.intercaladas = booleano(o, "PrinterSetup.Collation", true);
        const QString dx = texto(o, "PrinterSetup.Duplex", QStringLiteral("dpNone"));
        if (mismaClase(dx, "dpHorizontal"))
            p.duplex = Papel::Duplex::Horizontal;
        else if (mismaClase(dx, "dpVertical"))
            p.duplex = Papel::Duplex::Vertical;
        // Guarantees that some room is left between the margins in both directions, so the layout
        // can rely on a positive printable area.
        if (p.ancho <= 0 || p.alto <= 0 || p.margenArriba + p.margenAbajo >= p.alto ||
            p.margenIzquierdo + p.margenDerecho >= p.ancho)
            throw ErrorReporte(QStringLiteral("La plantilla tiene un tamaño de papel o márgenes inválidos"));
    }

    void reporte(const Objeto& o) {
        // The paper must be settled before the body, because each subreport found in the body
        // copies r.papel as its starting point.
        papel(o);
        cuerpo(o, false);
    }

    // What a report and a child report share: pipeline, bands, groups, columns.
    void cuerpo(const Objeto& o, bool hijo) {
        r.nombre = o.nombre;
        // At least one column, so a template with zero or a negative number is laid out as a
        // single column.
        r.columnas = std::max(1, int(numero(o, "Columns", 1)));
        r.anchoColumna = numero(o, "mmColumnWidth", 0);
        r.columnasDeArribaAbajo = !mismaClase(texto(o, "ColumnTraversal"), "ctLeftToRight");
        if (const Valor* p = o.propiedad(QStringLiteral("ColumnPositions.Strings"))) {
            for (const QString& t : p->comoLineas())
                r.posicionesColumnas.push_back(t.toDouble());
        }
        revisaPropiedades(o);
        r.pipelinePrincipal = referencia(o, "DataPipeline");
        // The reference to the component is preferred; its plain name serves when there is no
        // reference.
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
            // Bands are stored in the order in which the template lists them, not in print order;
            // their type tells them apart.
            if (hecho) continue;
            // Groups and the data module follow their own paths. A data module inside a child
            // report fails the second test and ends among the omitted objects.
            if (mismaClase(h.clase, "TppGroup"))
                grupo(h);
            else if (mismaClase(h.clase, "TdaDataModule") && !hijo)
                moduloDatos(h);
            else
                omite(h, o.nombre);
        }
        // The header band's last page setting is copied to the report. Without a header band the
        // report keeps its initial value, and with several the last one decides.
        for (const Banda& b : r.bandas)
            if (b.tipo == Banda::Tipo::Encabezado) r.encabezadoEnUltimaPagina = b.enUltimaPagina;
        // Has to come last: a break may name a component in any band, including bands read after
        // the group.
        resuelveBreaks();
    }
};

const Objeto* buscaReporte(const Objeto& o) {
    // Depth first, and the first match wins. The whole class name is compared, so a TppChildReport
    // is not mistaken for the report. The pointer leads into the caller's tree and lasts only as
    // long as the tree does.
    if (mismaClase(o.clase, "TppReport")) return &o;
    for (const Objeto& h : o.hijos)
        if (const Objeto* r = buscaReporte(h)) return r;
    return nullptr;
}

} // namespace

void Reporte::aviso(const QString& t) {
    // Every notice is kept, repeats included, whereas omitidos holds each text once.
    avisos << t;
    qCWarning(lcReporte).noquote() << t;
}

Reporte Reporte::desdeArbol(const Objeto& raiz) {
    const Objeto* o = buscaReporte(raiz);
    if (!o) throw ErrorReporte(QStringLiteral("La plantilla no contiene un reporte"));
    Reporte r;
    // Both lambdas refer to the local r, which is valid because the recogniser and the copies it
    // hands to subreports are used only until this function returns.
    Reconocedor rec{r, [&r](const QString& t) { r.aviso(t); },
                    [&r](const QString& t) {
                        // A template may repeat the same unsupported object many times; the user
                        // reads each message once.
                        if (!r.omitidos.contains(t)) r.omitidos << t;
                    }};
    rec.reporte(*o);
    return r;
}

Reporte Reporte::desdeFlujo(const QByteArray& flujo) {
    return desdeArbol(leeFlujo(flujo));
}

QStringList Reporte::parametros() const {
    // Names are gathered across all views in order of first appearance. Those that differ only in
    // case count as one, in the spelling met first.
    QStringList r;
    for (const VistaDatos& v : vistas)
        for (const QString& n : nombresParametros(v.sql))
            if (!r.contains(n, Qt::CaseInsensitive)) r << n;
    return r;
}

void Reporte::sustituyeParametros(qint64 id) {
    for (VistaDatos& v : vistas) {
        const QStringList nombres = nombresParametros(v.sql);
        // Overwrites the view's SQL, so the parameter names are lost: a run for another id has to
        // start from a Reporte that still has its original text. The same id goes to every view.
        if (!nombres.isEmpty()) v.sql = ParseSQL(v.sql, nombres, id);
    }
}

namespace {

// What a column turned out to hold, remembered from one row to the next so that later cells can be
// read with the matching accessor directly.
enum class Clase { Desconocida, Nula, Entero, Decimal, Doble, Cadena, Variante };

Dato dato(const fb::Field& f, Clase& clase) {
    // Once the column's kind is known the variant is skipped. A null gives a blank Dato and leaves
    // the kind as it was.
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
    // A null says nothing about the column, so its kind stays undecided and the next row tries
    // again.
    if (!v.isValid()) return {};
    switch (v.typeId()) {
    case QMetaType::LongLong:
        clase = Clase::Entero;
        return v.toLongLong();
    case QMetaType::Double: {
        // scaled integers stay exact; binary floats are doubles (they read with 8 decimals)
        try {
            // A column with two decimals arrives with scale 2 and stays an exact Decimal; a binary
            // float arrives with scale 8 and goes on to be read as a double.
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
        // Dates, times, booleans and bytes have no short path in the first switch: this mark sends
        // each later cell through the variant again.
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

namespace {

bool esExecuteBlock(const QString& sql) {
    // Skips leading blanks and both kinds of SQL comment, so "-- nota" followed by a line with
    // EXECUTE BLOCK is still recognised. Such a block can return rows and also write, so its text
    // is tested before anything is prepared.
    static const QRegularExpression re(
        QStringLiteral("^(?:\\s+|--[^\\n]*(?:\\n|$)|/\\*.*?\\*/)*EXECUTE\\s+BLOCK\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re.match(sql).hasMatch();
}

fb::ParamValue parametro(const Dato& d) {
    // Passes each kind of cell on as the same kind of parameter, with no trip through text, so a
    // master key is bound with the exact value that was read.
    return std::visit(
        [](const auto& v) -> fb::ParamValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return std::monostate{};
            else
                return v;
        },
        d);
}

// The order of two cells of one column: blank first, numbers by value, then by kind.
int comparaDatos(const Dato& a, const Dato& b) {
    // Yields nothing for a kind that is not numeric, which lets integers, decimals and doubles be
    // compared with one another by value.
    const auto numero = [](const Dato& d) -> std::optional<double> {
        if (const auto* i = std::get_if<qint64>(&d)) return double(*i);
        if (const auto* x = std::get_if<fb::Decimal>(&d)) return x->toDouble();
        if (const auto* f = std::get_if<double>(&d)) return *f;
        return std::nullopt;
    };
    // Reduces an ordering or a compare() result to -1, 0 or 1, so the caller can reverse it with a
    // minus sign.
    const auto signo = [](auto o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); };
    if (std::holds_alternative<fb::Decimal>(a) && std::holds_alternative<fb::Decimal>(b)) {
        const auto o = std::get<fb::Decimal>(a) <=> std::get<fb::Decimal>(b);
        return o < 0 ? -1 : (o > 0 ? 1 : 0);
    }
    // Integers are compared as integers because a double cannot tell large ones apart:
    // 9007199254740992 and 9007199254740993 would come out equal, and two master keys would then
    // share one block.
    if (std::holds_alternative<qint64>(a) && std::holds_alternative<qint64>(b))
        return signo(std::get<qint64>(a) <=> std::get<qint64>(b));
    const auto na = numero(a), nb = numero(b);
    if (na && nb) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
    // Cells of different kinds that are not both numbers are ordered by their position in the
    // variant, which keeps the order consistent for the sort.
    if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
    return std::visit(
        [&](const auto& x) -> int {
            using T = std::decay_t<decltype(x)>;
            // Both cells hold the same alternative here, since the indexes were compared above, so
            // this get cannot throw.
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else if constexpr (std::is_same_v<T, QString>)
                return signo(x.compare(y));
            else if constexpr (std::is_same_v<T, QByteArray>)
                return signo(x.compare(y));
            else
                return x < y ? -1 : (y < x ? 1 : 0);
        },
        a);
}

// One view, prepared, with what its run needs.
struct Preparada {
    // Points into Reporte::vistas, which consulta, being const, does not change while these
    // entries exist.
    const VistaDatos* vista = nullptr;
    // A detail's statement is prepared twice: first with its own SQL to learn its columns, then
    // wrapped with the link conditions.
    std::unique_ptr<fb::Statement> q;
    QStringList columnas;
    // An index into the prepared list, not into vistas, because views without SQL are skipped; -1
    // for a view with no master.
    int maestra = -1;                // index of the master's view
    std::vector<int> columnasMaestro; // the master's columns bound, in link order
};

} // namespace

Datos Reporte::consulta(fb::Database& db, fb::Transaction& tr) const {
    // Every view is prepared and checked before any of them runs: only queries.
    std::vector<Preparada> ps;
    for (const VistaDatos& v : vistas) {
        // A view without SQL gets no entry at all, so its pipelines are absent from the result.
        if (v.sql.trimmed().isEmpty()) continue;
        const QString noConsulta =
            QStringLiteral("La vista de datos %1 de la forma no es una consulta; no se ejecutó ninguna vista")
                .arg(v.nombre);
        if (esExecuteBlock(v.sql)) throw ErrorReporte(noConsulta);
        Preparada p;
        p.vista = &v;
        p.q = std::make_unique<fb::Statement>(db, &tr);
        p.q->setTrimChar(true);
        // parameters were written into the text (ParseSQL); nothing is left to bind
        p.q->setSql(v.sql, true);
        p.q->prepare();
        if (!p.q->isSelect()) throw ErrorReporte(noConsulta);
        for (int i = 0; i < p.q->columnCount(); ++i)
            p.columnas << p.q->columnName(i);
        ps.push_back(std::move(p));
    }
    auto vistaDe = [&](const QString& pipeline) {
        for (size_t i = 0; i < ps.size(); ++i)
            if (ps[i].vista->pipelines.contains(pipeline, Qt::CaseInsensitive)) return int(i);
        return -1;
    };
    static const QRegularExpression identificador(QStringLiteral("^[A-Za-z0-9_$]+$"));
    // A second pass, because a master may be listed after its detail and its columns must be known
    // before the link can be checked.
    for (size_t i = 0; i < ps.size(); ++i) {
        Preparada& p = ps[i];
        const VistaDatos& v = *p.vista;
        if (v.maestro.isEmpty()) continue;
        p.maestra = vistaDe(v.maestro);
        if (p.maestra < 0)
            throw ErrorReporte(QStringLiteral("El pipeline maestro %1 de %2 no está en la forma").arg(v.maestro, v.objetoEnlace));
        // the linked fields: the detail's own columns, quoted in their stored form; the values bound
        QStringList condiciones;
        for (const VistaDatos::Enlace& e : v.enlaces) {
            // The field name is escaped and anchored, so a $ in it is taken literally and ID does
            // not match ID_CLIENTE. Case is ignored.
            const int m = int(ps[size_t(p.maestra)].columnas.indexOf(
                QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(e.campoMaestro)),
                                   QRegularExpression::CaseInsensitiveOption)));
            if (m < 0)
                throw ErrorReporte(QStringLiteral("El campo %1 del enlace de %2 no está en el pipeline maestro %3")
                                       .arg(e.campoMaestro, v.objetoEnlace, v.maestro));
            // Counts the matches as well as finding one, because a name that fits two columns
            // would leave the condition ambiguous.
            int d = -1, veces = 0;
            for (int k = 0; k < p.columnas.size(); ++k) {
                if (p.columnas[k].compare(e.campoDetalle, Qt::CaseInsensitive) == 0) {
                    d = k;
                    ++veces;
                }
            }
            // The name is about to be written between quotes in the SQL, so only letters, digits,
            // _ and $ are accepted.
            if (d < 0 || !identificador.match(p.columnas[d]).hasMatch())
                throw ErrorReporte(QStringLiteral("El campo %1 del enlace de %2 no es una columna de la vista %3")
                                       .arg(e.campoDetalle, v.objetoEnlace, v.nombre));
            if (veces > 1)
                throw ErrorReporte(QStringLiteral("La vista %1 tiene dos columnas %2: el enlace no sabe cuál usar")
                                       .arg(v.nombre, e.campoDetalle));
            // This list and the conditions grow together: the k-th question mark takes its value
            // from the k-th column here.
            p.columnasMaestro.push_back(m);
            condiciones << QStringLiteral("\"%1\" = ?").arg(p.columnas[d]);
        }
        for (int k = 0; k < p.columnas.size(); ++k)
            for (int j = k + 1; j < p.columnas.size(); ++j)
                if (p.columnas[k].compare(p.columnas[j], Qt::CaseInsensitive) == 0)
                    throw ErrorReporte(QStringLiteral("La vista %1 tiene dos columnas %2: una vista de detalle "
                                                      "necesita nombres de columna únicos")
                                           .arg(v.nombre, p.columnas[k]));
        // a closing semicolon ends a statement, not a derived table
        QString interior = v.sql;
        while (!interior.isEmpty() && (interior.back().isSpace() || interior.back() == QLatin1Char(';')))
            interior.chop(1);
        // The line break before the closing parenthesis keeps a trailing "--" comment in the view
        // from swallowing it. Both texts go in through one arg() call, so a %2 inside the view's
        // own SQL stays as written. Two links give: where "A" = ? and "B" = ?.
        p.q->setSql(QStringLiteral("select * from (\n%1\n) kvo_detalle where %2")
                        .arg(interior, condiciones.join(QStringLiteral(" and "))),
                    true);
        p.q->prepare();
    }
    // masters before their details; a circle of links is an error
    std::vector<int> orden, estado(ps.size(), 0);
    std::function<void(int)> visita = [&](int i) {
        if (estado[size_t(i)] == 2) return;
        // Meeting a view still in progress means its chain of masters leads back to itself; a view
        // that is its own master ends here too.
        if (estado[size_t(i)] == 1)
            throw ErrorReporte(QStringLiteral("Los enlaces de la vista %1 forman un círculo").arg(ps[size_t(i)].vista->nombre));
        estado[size_t(i)] = 1;
        if (ps[size_t(i)].maestra >= 0) visita(ps[size_t(i)].maestra);
        estado[size_t(i)] = 2;
        orden.push_back(i);
    };
    for (size_t i = 0; i < ps.size(); ++i)
        visita(int(i));

    // The rows are read inside a savepoint that is then rolled back: a procedure that
    // writes leaves nothing, and the caller's own uncommitted rows stay as they were.
    fb::Statement sp(db, &tr);
    sp.execSql(QStringLiteral("SAVEPOINT KVO_REPORTE"));
    // Rolling back to a savepoint leaves it in place, so it is released as well. ONLY limits the
    // release to this one, without touching savepoints set after it.
    auto deshaz = [&] {
        fb::Statement r(db, &tr);
        r.execSql(QStringLiteral("ROLLBACK TO SAVEPOINT KVO_REPORTE"));
        r.execSql(QStringLiteral("RELEASE SAVEPOINT KVO_REPORTE ONLY"));
    };
    Datos datos;
    // Parallel to ps and sized beforehand, so a detail can hold a reference to its master's table
    // while its own is being filled.
    std::vector<Tabla> tablas(ps.size());
    try {
        for (int i : orden) {
            Preparada& p = ps[size_t(i)];
            Tabla& t = tablas[size_t(i)];
            t.columnas = p.columnas;
            const int n = int(p.columnas.size());
            // Declared outside lee, so the kinds learned in one run of a detail also serve its
            // following runs.
            std::vector<Clase> clases(size_t(n), Clase::Desconocida);
            // Runs the statement with the parameters bound at that moment and appends its rows to
            // t, so repeated calls accumulate. Closing the cursor lets the same prepared statement
            // run again.
            auto lee = [&] {
                p.q->exec();
                while (p.q->next()) {
                    std::vector<Dato> fila;
                    fila.reserve(size_t(n));
                    for (int k = 0; k < n; ++k)
                        fila.push_back(dato(p.q->field(k), clases[size_t(k)]));
                    t.filas.push_back(std::move(fila));
                }
                p.q->close();
            };
            if (p.maestra < 0) {
                lee();
            } else {
                // the master's rows in the links' sort order; one run of the detail per key
                const Tabla& m = tablas[size_t(p.maestra)];
                const auto& enlaces = p.vista->enlaces;
                t.maestro = p.vista->maestro.toUpper();
                // One entry for each master row, a half-open range of row numbers in this table;
                // equal ends mean the master has no detail rows.
                t.bloques.assign(m.filas.size(), {0, 0});
                std::vector<int> orden(m.filas.size());
                std::iota(orden.begin(), orden.end(), 0);
                // Compares two master rows by the link columns in link order; the first difference
                // decides, reversed when that link is descending.
                const auto compara = [&](int a, int b) {
                    for (size_t k = 0; k < enlaces.size(); ++k) {
                        const size_t c = size_t(p.columnasMaestro[k]);
                        const int r = comparaDatos(m.filas[size_t(a)][c], m.filas[size_t(b)][c]);
                        if (r != 0) return enlaces[k].descendente ? -r : r;
                    }
                    return 0;
                };
                // Sorting row numbers leaves the master's table untouched, and a stable sort keeps
                // rows with equal keys in the master's order.
                std::stable_sort(orden.begin(), orden.end(), [&](int a, int b) { return compara(a, b) < 0; });
                for (size_t j = 0; j < orden.size(); ++j) {
                    const int fm = orden[j];
                    // Rows with equal keys are now neighbours and share one block. With master
                    // keys 7, 3, 7, where 3 has two detail rows and 7 has five, the detail runs
                    // twice and the blocks are {2,7}, {0,2}, {2,7}.
                    if (j > 0 && compara(orden[j - 1], fm) == 0) {
                        t.bloques[size_t(fm)] = t.bloques[size_t(orden[j - 1])];
                        continue;
                    }
                    const int desde = int(t.filas.size());
                    for (size_t k = 0; k < p.columnasMaestro.size(); ++k)
                        p.q->setParam(int(k), parametro(m.filas[size_t(fm)][size_t(p.columnasMaestro[k])]));
                    lee();
                    t.bloques[size_t(fm)] = {desde, int(t.filas.size())};
                }
            }
        }
    } catch (...) {
        try {
            deshaz();
        } catch (const fb::Error&) {
            // the first failure is the one to tell
        }
        throw;
    }
    // By now every row has been copied into tablas, so undoing the savepoint does not affect the
    // result.
    deshaz();
    // Each pipeline of a view gets the same table. Keys are in upper case, as is Tabla::maestro,
    // so lookups have to use upper case too.
    for (size_t i = 0; i < ps.size(); ++i)
        for (const QString& n : ps[i].vista->pipelines)
            datos.insert(n.toUpper(), tablas[i]);
    return datos;
}

QImage imagenDeGrafico(const QByteArray& datos, QString* clase) {
    // the graphic's class name as a short string, then its bytes
    QByteArray cuerpo = datos;
    if (!datos.isEmpty()) {
        // The first byte is read as unsigned, since a plain char could turn a value above 127
        // negative. With 7 followed by TBitmap, the graphic itself begins at byte 8.
        const int n = quint8(datos.at(0));
        if (n > 0 && n < datos.size()) {
            const QByteArray c = datos.mid(1, n);
            bool nombre = true;
            // Data without a class name also has a first byte that could pass for a length.
            // Requiring letters, digits or underscores tells them apart: a bare JPEG starts with
            // 255, but the bytes after it are no name.
            for (char ch : c)
                nombre &= (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
            if (nombre) {
                // clase is written only when a name is found; otherwise the caller's string keeps
                // its value and the whole data is taken as the image.
                if (clase) *clase = QString::fromLatin1(c);
                cuerpo = datos.mid(1 + n);
            }
        }
    }
    return imagenPorFirma(cuerpo);
}

QImage imagenPorFirma(const QByteArray& d) {
    // a bitmap goes after its length; JPEG and PNG stand alone or after one
    static const std::pair<QByteArray, const char*> firmas[] = {
        {QByteArray("BM"), "BMP"},
        {QByteArray("\xFF\xD8\xFF", 3), "JPEG"},
        {QByteArray("\x89PNG\r\n\x1A\n", 8), "PNG"},
    };
    // Offset 0 is the image on its own and offset 4 is the image after a four-byte length. The
    // length is skipped, not checked.
    for (int desde : {0, 4}) {
        for (const auto& [firma, formato] : firmas) {
            // The comparison is strict, so there must be at least one byte after the signature;
            // shorter or empty data matches nothing and gives a null image.
            if (d.size() > desde + firma.size() && d.mid(desde, firma.size()) == firma) {
                QImage i;
                if (i.loadFromData(reinterpret_cast<const uchar*>(d.constData()) + desde, int(d.size() - desde),
                                   formato))
                    return i;
                // Once a signature has matched, a failed decode ends the search with a null image
                // instead of trying the other offset or formats.
                return {};
            }
        }
    }
    return {};
}

} // namespace rpt
