/*
 * Turns the XML of a label form into a Plantilla, or throws ErrorPlantilla with a message for the
 * user. leePlantilla takes bytes and leeArchivo a path; both hand them to one Lector, which walks
 * the XML once from front to back: root, first report page, its bands, their views. Parts it does
 * not draw are named in omitidos and skipped, while broken values and exceeded limits end the
 * reading. The totals per label are checked after the walk, because they add up over the bands.
 * plantillaIntegrada builds a template directly in code and passes through none of these checks.
 */
#include "plantilla.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <optional>

namespace etq {

namespace {

// The data set a data band must name to be read. The pattern in maquetados and the texts of
// plantillaIntegrada spell the same name out, so a change here has to be made there too.
const QString Datos = QStringLiteral("frxDBDataset");

// A number of the file, "." as point; `def` when absent. Refuses what no label can hold.
double numero(const QXmlStreamAttributes& a, const char* nombre, double def, double min, double max,
              const QString& de) {
    const QString n = QString::fromLatin1(nombre);
    if (!a.hasAttribute(n)) return def;
    bool ok = false;
    const double v = a.value(n).toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min || v > max)
        throw ErrorPlantilla(QStringLiteral("La forma tiene un valor no válido en %1: %2=\"%3\"")
                                 .arg(de, n, a.value(n).toString().left(40)));
    return v;
}

// `def` applies only when the attribute is missing; any value other than "True" in any case or "1"
// reads as false, even where `def` is true.
bool verdadero(const QXmlStreamAttributes& a, const char* nombre, bool def) {
    const QString n = QString::fromLatin1(nombre);
    if (!a.hasAttribute(n)) return def;
    const QString v = a.value(n).toString().trimmed();
    return v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
}

QString texto(const QXmlStreamAttributes& a, const char* nombre) {
    return a.value(QString::fromLatin1(nombre)).toString();
}

constexpr double MaxPixeles = 20000; // about 5 m
// Bounds the page's own measures, which are in millimetres; bands and views are measured in pixels
// and use MaxPixeles.
constexpr double MaxMm = 2000;

// Starts from the font passed in, so a missing name or size keeps the caller's. Font.Height wins
// over Font.Size and loses its sign: -13 gives 13 pixels. A size in points is converted at 96
// pixels an inch, so 10 gives 13.33, and its maximum of 750 gives the same 1000 pixels that
// Font.Height allows.
Fuente fuenteDe(const QXmlStreamAttributes& a, const QString& de, Fuente f) {
    if (a.hasAttribute(QStringLiteral("Font.Name"))) f.nombre = texto(a, "Font.Name");
    if (a.hasAttribute(QStringLiteral("Font.Height")))
        f.pixeles = std::abs(numero(a, "Font.Height", -13, -1000, 1000, de));
    else if (a.hasAttribute(QStringLiteral("Font.Size")))
        f.pixeles = numero(a, "Font.Size", 10, 1, 750, de) * 96.0 / 72.0;
    // A Font.Height of 0 passes the range check, so it is raised here to keep the size at one
    // pixel or more.
    if (f.pixeles < 1) f.pixeles = 1;
    // A sum of bits: 3 is bold and italic, 4 underlined. Unlike name and size, a missing
    // Font.Style clears all three flags instead of keeping those of the font passed in.
    const int estilo = int(numero(a, "Font.Style", 0, 0, 15, de));
    f.negrita = estilo & 1;
    f.cursiva = estilo & 2;
    f.subrayada = estilo & 4;
    return f;
}

// The error of a template that cannot be read, naming its file when there is one.
ErrorPlantilla noSeLee(const QString& archivo, const QString& t) {
    // %1 takes the path together with its trailing space, so the sentence reads well with or
    // without a file. The detail is appended after arg(), so a percent sign in it is left alone.
    return ErrorPlantilla(QStringLiteral("La forma %1no se puede leer: ")
                              .arg(archivo.isEmpty() ? QString() : QDir::toNativeSeparators(archivo) + QLatin1Char(' ')) +
                          t);
}

ErrorPlantilla demasiadoGrande(const QString& archivo) {
    return noSeLee(archivo, QStringLiteral("el archivo es demasiado grande"));
}

// Reads one template and is then spent, since lee() moves the result out. leePagina, leeBanda and
// salta share a contract: each is called with the reader on an element's start and returns once
// its end has been consumed. Breaking it makes the enclosing loop take a child's end for its own.
class Lector {
public:
    Lector(const QByteArray& xml, const Limites& l, const QString& archivo) : m_x(xml), m_l(l), m_archivo(archivo) {}

    Plantilla lee() {
        if (!m_x.readNextStartElement()) falla(QStringLiteral("no es un archivo XML de forma"));
        if (m_x.name() != QLatin1String("TfrxReport")) falla(QStringLiteral("no es una forma de etiquetas"));
        // The root was read without siguiente(), which does the counting, so its level is entered
        // by hand. It is not counted in m_elementos.
        m_prof = 1;
        bool pagina = false;
        while (siguiente()) {
            const QString clase = m_x.name().toString();
            const QString nombre = texto(m_x.attributes(), "Name");
            // Only the first report page is laid out; a later one goes to the other branch and is
            // listed as left out.
            if (clase == QLatin1String("TfrxReportPage") && !pagina) {
                pagina = true;
                leePagina();
            } else {
                // only a report page draws: datasets, variables, styles and dialog pages hold
                // nothing for the paper, and are not worth a question at every print
                if (clase == QLatin1String("TfrxReportPage")) omite(nombre, clase);
                salta();
            }
        }
        if (m_x.hasError()) falla(m_x.errorString());
        if (!pagina) falla(QStringLiteral("no tiene página"));
        bool datos = false;
        // Sums over all bands, groups included. A bar code counts as a view, but its text does not
        // count towards the characters.
        qsizetype vistas = 0, caracteres = 0;
        for (const Banda& b : m_p.bandas) {
            datos |= b.tipo == Banda::Tipo::Datos;
            vistas += qsizetype(b.vistas.size());
            for (const Vista& v : b.vistas)
                if (v.tipo == Vista::Tipo::Memo) caracteres += maquetados(v.texto);
        }
        if (!datos) falla(QStringLiteral("no tiene banda de datos ligada a ") + Datos);
        // a group header can print with every label
        if (vistas > m_l.vistasPorEtiqueta)
            falla(QStringLiteral("tiene %1 vistas por etiqueta; el límite es %2").arg(vistas).arg(m_l.vistasPorEtiqueta));
        if (caracteres > m_l.caracteresPorEtiqueta)
            falla(QStringLiteral("sus textos suman %1 caracteres por etiqueta; el límite es %2")
                      .arg(caracteres)
                      .arg(m_l.caracteresPorEtiqueta));
        return std::move(m_p);
    }

private:
    [[noreturn]] void falla(const QString& t) { throw noSeLee(m_archivo, t); }

    // The characters a memo's text lays out: its own, and each field's declared width.
    qsizetype maquetados(const QString& t) const {
        // Accepts a field with or without angle brackets, [frxDBDataset."x"] or
        // [<frxDBDataset."x">], with spaces between the marks. Other expressions do not match and
        // count at their written length.
        static const QRegularExpression campo(QStringLiteral("\\[\\s*<?\\s*frxDBDataset\\.\"([^\"]*)\"\\s*>?\\s*\\]"));
        qsizetype n = t.size();
        auto it = campo.globalMatch(t);
        while (it.hasNext()) {
            const auto m = it.next();
            // Replaces the field's written length by its declared width. With a width of 12,
            // `Precio: [frxDBDataset."Precio"]` counts 31 + 12 - 23 = 20. The name is lowered
            // before the lookup, so the keys of anchoCampos must be lower case; a field not found
            // there counts anchoSinTamano.
            n += m_l.anchoCampos.value(m.captured(1).toLower(), m_l.anchoSinTamano) - m.capturedLength();
        }
        return n;
    }

    void omite(const QString& nombre, const QString& clase) {
        const QString t = nombre.isEmpty() ? clase : nombre + QStringLiteral(" (") + clase + QLatin1Char(')');
        // Repeated entries are listed once, in the order first met.
        if (!m_p.omitidos.contains(t)) m_p.omitidos << t;
    }

    // The next child element of the current one; false at its end.
    bool siguiente() {
        // Text and comments between elements are passed over. A true result leaves the reader on
        // the child's start, and the caller must consume that child to its end before calling
        // again.
        while (!m_x.atEnd()) {
            const auto t = m_x.readNext();
            if (t == QXmlStreamReader::DTD) falla(QStringLiteral("declara un tipo de documento"));
            if (t == QXmlStreamReader::StartElement) {
                // With the root at 1, a page is at 2, a band at 3 and a view at 4. salta() calls
                // itself once per level, so this limit also bounds its recursion.
                if (++m_prof > m_l.profundidad) falla(QStringLiteral("anida demasiados elementos"));
                // Skipped elements count as well, because salta() advances through here.
                if (++m_elementos > m_l.elementos) falla(QStringLiteral("tiene demasiados elementos"));
                return true;
            }
            if (t == QXmlStreamReader::EndElement) {
                --m_prof;
                return false;
            }
        }
        if (m_x.hasError()) falla(m_x.errorString());
        return false;
    }

    // Past the end of the current element, counting what it holds.
    void salta() {
        while (siguiente()) salta();
    }

    void leePagina() {
        // Taken before siguiente() moves the reader on, since the reader gives the attributes of
        // the element it stands on.
        const QXmlStreamAttributes a = m_x.attributes();
        const QString de = texto(a, "Name");
        m_p.anchoPapel = numero(a, "PaperWidth", 210, 1, MaxMm, de);
        m_p.altoPapel = numero(a, "PaperHeight", 297, 1, MaxMm, de);
        if (texto(a, "Orientation") == QLatin1String("poLandscape")) std::swap(m_p.anchoPapel, m_p.altoPapel);
        m_p.margenIzq = numero(a, "LeftMargin", 10, 0, MaxMm, de);
        m_p.margenDer = numero(a, "RightMargin", 10, 0, MaxMm, de);
        m_p.margenArriba = numero(a, "TopMargin", 10, 0, MaxMm, de);
        m_p.margenAbajo = numero(a, "BottomMargin", 10, 0, MaxMm, de);
        // Compared after the landscape swap, so against the final sides. Equality is refused too:
        // margins of 10 and 10 need a paper wider than 20.
        if (m_p.margenIzq + m_p.margenDer >= m_p.anchoPapel || m_p.margenArriba + m_p.margenAbajo >= m_p.altoPapel)
            falla(QStringLiteral("los márgenes no dejan lugar en el papel"));
        // The fraction is dropped and 0 becomes 1, so columnas is at least 1.
        m_p.columnas = std::max(1, int(numero(a, "Columns", 1, 0, 100, de)));
        m_p.anchoColumna = numero(a, "ColumnWidth", 0, 0, MaxMm, de);
        // Groups are kept with their Top until the page ends, because the order of the bands in
        // the file need not be their order on paper.
        std::vector<std::pair<double, Banda>> grupos;
        std::optional<Banda> datos;
        while (siguiente()) {
            const QString clase = m_x.name().toString();
            const QXmlStreamAttributes b = m_x.attributes();
            const QString nombre = texto(b, "Name");
            const bool esDatos = clase == QLatin1String("TfrxMasterData");
            const bool esGrupo = clase == QLatin1String("TfrxGroupHeader");
            // The first master band bound to Datos is taken. A second one, or one bound to another
            // data set, is listed as left out.
            if (esDatos && !datos && (texto(b, "DataSetName") == Datos || texto(b, "DataSet") == Datos)) {
                datos = leeBanda(Banda::Tipo::Datos);
            } else if (esGrupo) {
                const double arriba = numero(b, "Top", 0, -MaxPixeles, MaxPixeles, nombre);
                Banda g = leeBanda(Banda::Tipo::Grupo);
                grupos.emplace_back(arriba, std::move(g));
            } else {
                omite(nombre, clase);
                salta();
            }
        }
        // outer groups sit above inner ones
        std::stable_sort(grupos.begin(), grupos.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        // Whatever the order in the file, bandas ends up with the groups from top to bottom and
        // the data band last. Groups with an equal Top keep the file's order.
        for (auto& g : grupos) m_p.bandas.push_back(std::move(g.second));
        if (datos) m_p.bandas.push_back(std::move(*datos));
    }

    Banda leeBanda(Banda::Tipo tipo) {
        const QXmlStreamAttributes a = m_x.attributes();
        Banda b;
        b.tipo = tipo;
        b.nombre = texto(a, "Name");
        b.alto = numero(a, "Height", 0, 0, MaxPixeles, b.nombre);
        b.condicion = texto(a, "Condition");
        while (siguiente()) {
            const QString clase = m_x.name().toString();
            const QXmlStreamAttributes v = m_x.attributes();
            Vista w;
            w.nombre = texto(v, "Name");
            bool conocida = true;
            if (clase == QLatin1String("TfrxMemoView")) {
                w.tipo = Vista::Tipo::Memo;
            } else if (clase == QLatin1String("TfrxBarCodeView")) {
                w.tipo = Vista::Tipo::Barras;
            } else if (clase == QLatin1String("TfrxLineView")) {
                w.tipo = Vista::Tipo::Linea;
            } else if (clase == QLatin1String("TfrxShapeView")) {
                w.tipo = Vista::Tipo::Rectangulo;
                const QString forma = texto(v, "Shape");
                // A shape that names no kind is taken as a rectangle; any other kind is left out
                // and reported.
                conocida = forma.isEmpty() || forma == QLatin1String("skRectangle");
            } else {
                conocida = false;
            }
            if (!conocida) {
                omite(w.nombre, clase);
                salta();
                continue;
            }
            // Position and size may be negative and are stored with their sign.
            w.izq = numero(v, "Left", 0, -MaxPixeles, MaxPixeles, w.nombre);
            w.arriba = numero(v, "Top", 0, -MaxPixeles, MaxPixeles, w.nombre);
            w.ancho = numero(v, "Width", 0, -MaxPixeles, MaxPixeles, w.nombre);
            w.alto = numero(v, "Height", 0, -MaxPixeles, MaxPixeles, w.nombre);
            w.fuente = fuenteDe(v, w.nombre, w.fuente);
            const QString h = texto(v, "HAlign");
            // Any other value, or none, falls back to left, and below to top, without being
            // reported.
            w.halin = h == QLatin1String("haCenter") ? Vista::HAlin::Centro
                      : h == QLatin1String("haRight") ? Vista::HAlin::Der
                                                       : Vista::HAlin::Izq;
            const QString va = texto(v, "VAlign");
            w.valin = va == QLatin1String("vaCenter") ? Vista::VAlin::Centro
                      : va == QLatin1String("vaBottom") ? Vista::VAlin::Abajo
                                                         : Vista::VAlin::Arriba;
            w.ajusta = verdadero(v, "WordWrap", true);
            w.grosor = numero(v, "Frame.Width", 1, 0, 100, w.nombre);
            switch (w.tipo) {
            case Vista::Tipo::Memo: {
                // The first of these attributes that is present wins, even when it is empty; the
                // later ones are then not looked at.
                for (const char* n : {"Text", "Memo.UTF8W", "Memo.UTF8", "Memo.Text"})
                    if (v.hasAttribute(QString::fromLatin1(n))) {
                        w.texto = texto(v, n);
                        break;
                    }
                // Done before the length check, so a line break counts as one character.
                w.texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                if (w.texto.size() > m_l.caracteresMemo)
                    falla(QStringLiteral("el texto de %1 tiene %2 caracteres; el límite es %3")
                              .arg(w.nombre)
                              .arg(w.texto.size())
                              .arg(m_l.caracteresMemo));
                const QString kind = texto(v, "DisplayFormat.Kind");
                // A format of another kind loses only the format: the memo stays and prints its
                // value without it, and the omission is reported.
                if (kind.isEmpty() || kind == QLatin1String("fkNumeric")) w.formato = texto(v, "DisplayFormat.FormatStr");
                else if (!texto(v, "DisplayFormat.FormatStr").isEmpty())
                    omite(w.nombre, QStringLiteral("formato ") + kind);
                break;
            }
            case Vista::Tipo::Barras:
                w.simbologia = v.hasAttribute(QStringLiteral("BarType")) ? texto(v, "BarType") : QStringLiteral("bcCode128");
                w.texto = texto(v, "Expression");
                // Expression comes first, then DataField, then the literal Text. A DataField of
                // clave becomes <frxDBDataset."clave">, the form plantillaIntegrada uses.
                if (w.texto.isEmpty() && !texto(v, "DataField").isEmpty())
                    w.texto = QStringLiteral("<%1.\"%2\">").arg(Datos, texto(v, "DataField"));
                // Has to be set before the fallback to Text, which would otherwise pass for an
                // expression.
                w.expresion = !w.texto.isEmpty();
                if (w.texto.isEmpty()) w.texto = texto(v, "Text");
                w.muestraTexto = verdadero(v, "ShowText", true);
                if (numero(v, "Rotation", 0, -360, 360, w.nombre) != 0) {
                    omite(w.nombre, QStringLiteral("código de barras girado"));
                    // The element must be consumed before moving on: otherwise the next
                    // siguiente() would meet this view's own end and finish the band early. The
                    // continue belongs to the while loop, so the view is not stored.
                    salta();
                    continue;
                }
                break;
            case Vista::Tipo::Linea:
                w.diagonal = verdadero(v, "Diagonal", false);
                break;
            case Vista::Tipo::Rectangulo:
                break;
            }
            b.vistas.push_back(std::move(w));
            // Runs through the view's children to its end, so that the loop's next siguiente()
            // finds the next view and not this one's end.
            salta();
        }
        return b;
    }

    QXmlStreamReader m_x;
    Limites m_l;
    QString m_archivo;
    Plantilla m_p;
    int m_prof = 0;
    int m_elementos = 0;
};

Plantilla lee(const QByteArray& xml, const Limites& limites, const QString& archivo) {
    // Refuses oversized input before any parsing starts.
    if (xml.size() > limites.bytes) throw demasiadoGrande(archivo);
    return Lector(xml, limites, archivo).lee();
}

} // namespace

Plantilla leePlantilla(const QByteArray& xml, const Limites& limites) {
    return lee(xml, limites, QString());
}

Plantilla leeArchivo(const QString& archivo, const Limites& limites) {
    QFile f(archivo);
    if (!f.open(QIODevice::ReadOnly))
        throw ErrorPlantilla(QStringLiteral("No se pudo abrir la forma ") + archivo + QStringLiteral(": ") + f.errorString());
    if (f.size() > limites.bytes) throw demasiadoGrande(archivo);
    // Reads at most one byte over the limit, so a file that yields more than size() reported is
    // refused by lee() instead of being cut short and parsed: with a limit of 1000, the 1001st
    // byte gives it away.
    return lee(f.read(limites.bytes + 1), limites, archivo);
}

// Three columns of 30 mm plus the side margins take 92.5 of the 98 mm. At 96 pixels an inch a band
// of 108 is about 28.6 mm, so three rows take 85.7 of the 88 mm between the margins. Changing one
// of these measures means redoing both sums.
Plantilla plantillaIntegrada() {
    Plantilla p;
    p.anchoPapel = 98;
    p.altoPapel = 90;
    p.margenIzq = 1.5;
    p.margenDer = 1;
    p.margenArriba = 1;
    p.margenAbajo = 1;
    p.columnas = 3;
    p.anchoColumna = 30;
    // with no price list chosen the labels still print, the price left empty
    p.opcionales << QStringLiteral("Precio");

    // Has no views of its own and is added before the data band, the same order leePagina
    // produces.
    Banda grupo;
    grupo.tipo = Banda::Tipo::Grupo;
    grupo.nombre = QStringLiteral("GroupHeader1");
    grupo.condicion = QStringLiteral("frxDBDataset.\"Consecutivo\"");
    p.bandas.push_back(grupo);

    // This band and the three memos below do not set tipo: they keep the initial values of Banda
    // and Vista and depend on them.
    Banda datos;
    datos.nombre = QStringLiteral("MasterData1");
    datos.alto = 108;
    // A bold font copied into each memo, which then sets its own size. The bar code does not take
    // it and changes only the size of its default font.
    Fuente f;
    f.negrita = true;

    Vista nombre;
    nombre.nombre = QStringLiteral("Memo1");
    nombre.izq = 2, nombre.arriba = 2, nombre.ancho = 54, nombre.alto = 54;
    nombre.texto = QStringLiteral("[frxDBDataset.\"articulo\"]");
    nombre.fuente = f;
    nombre.fuente.pixeles = 9;
    nombre.halin = Vista::HAlin::Centro;
    datos.vistas.push_back(nombre);

    Vista titulo;
    titulo.nombre = QStringLiteral("Memo2");
    titulo.izq = 58, titulo.arriba = 4, titulo.ancho = 53, titulo.alto = 16;
    titulo.texto = QStringLiteral("Precio $");
    titulo.fuente = f;
    titulo.fuente.pixeles = 11;
    titulo.halin = Vista::HAlin::Centro;
    datos.vistas.push_back(titulo);

    Vista precio;
    precio.nombre = QStringLiteral("Memo3");
    precio.izq = 58, precio.arriba = 22, precio.ancho = 53, precio.alto = 20;
    precio.texto = QStringLiteral("[frxDBDataset.\"Precio\"]");
    precio.fuente = f;
    precio.fuente.pixeles = 13;
    precio.halin = Vista::HAlin::Centro;
    precio.formato = QStringLiteral("%2.2n");
    datos.vistas.push_back(precio);

    Vista barras;
    barras.tipo = Vista::Tipo::Barras;
    barras.nombre = QStringLiteral("BarCode1");
    barras.izq = 2, barras.arriba = 58, barras.ancho = 109, barras.alto = 48;
    barras.texto = QStringLiteral("<frxDBDataset.\"clave\">");
    // Marks the text as a field to evaluate, as leeBanda does for Expression and DataField, and
    // not as the literal content of the bars.
    barras.expresion = true;
    barras.simbologia = QStringLiteral("bcCode128");
    barras.fuente.pixeles = 11;
    barras.halin = Vista::HAlin::Centro;
    datos.vistas.push_back(barras);

    p.bandas.push_back(datos);
    return p;
}

} // namespace etq
