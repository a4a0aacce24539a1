/*
 * Turns a report template, as text or as TPF0 binary, into a tree of Objeto and Valor, and writes
 * such a tree back as binary. leeFlujo picks the reader from the first bytes; each reader is a
 * recursive descent over one cursor, where an object reads its properties and children and a value
 * reads the values nested in it. Both readers stop at the first malformed input by throwing
 * ErrorFlujo with a line or byte position, so no partial tree is returned. A Valor's tipo, and for
 * floats its precision, says which of its fields holds the data, and the conversions, the
 * comparison and the writer rely on that.
 */
#include "flujo.h"

#include "fb/codec.h"

#include <QStringDecoder>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace rpt {

// The base exception gets the message through toStdString, which encodes it as UTF-8, while
// m_texto keeps the original QString, so it can be shown without decoding.
ErrorReporte::ErrorReporte(const QString& texto) : std::runtime_error(texto.toStdString()), m_texto(texto) {}

// --- values ------------------------------------------------------------------

Valor Valor::deEntero(qint64 v) {
    Valor r;
    r.tipo = Tipo::Entero;
    r.entero = v;
    return r;
}

// Fills only flotante. A Moneda amount has to go through deMoneda, because comoNumero, the
// comparison and the writer read entero for that precision.
Valor Valor::deFlotante(double v, Precision p) {
    Valor r;
    r.tipo = Tipo::Flotante;
    r.flotante = v;
    r.precision = p;
    return r;
}

// Takes the amount as a whole count of 1/10000 and keeps it in entero, so no cent is lost to
// binary rounding: 12500 stands for 1.25.
Valor Valor::deMoneda(qint64 diezmilesimos) {
    Valor r;
    r.tipo = Tipo::Flotante;
    r.precision = Precision::Moneda;
    r.entero = diezmilesimos;
    return r;
}

Valor Valor::deCadena(const QString& s) {
    Valor r;
    r.tipo = Tipo::Cadena;
    r.texto = s;
    return r;
}

// Has the same payload as a Cadena but a type of its own, so that the writer emits it as a name
// tag and equality keeps it apart from a quoted string with the same letters.
Valor Valor::deIdentificador(const QString& s) {
    Valor r;
    r.tipo = Tipo::Identificador;
    r.texto = s;
    return r;
}

Valor Valor::deBooleano(bool b) {
    Valor r;
    r.tipo = Tipo::Booleano;
    r.booleano = b;
    return r;
}

// Floats go through comoNumero so that currency is scaled first: a Moneda of 12500 gives "1.25".
// Fifteen significant digits hide binary noise, so 0.1 prints as "0.1". Types with no text form
// here, such as sets and binary data, give an empty string.
QString Valor::comoTexto() const {
    switch (tipo) {
    case Tipo::Cadena:
    case Tipo::Identificador:
        return texto;
    case Tipo::Entero:
        return QString::number(entero);
    case Tipo::Flotante:
        return QString::number(comoNumero(), 'g', 15);
    case Tipo::Booleano:
        return booleano ? QStringLiteral("True") : QStringLiteral("False");
    case Tipo::Lista:
        // Goes through comoLineas, which calls comoTexto for each element, so a list inside a list
        // is flattened into lines as well.
        return comoLineas().join(QLatin1Char('\n'));
    default:
        return {};
    }
}

// Text that does not parse as a number gives 0, the same result as a type with no numeric meaning,
// so a caller that must tell them apart has to look at tipo.
double Valor::comoNumero() const {
    switch (tipo) {
    case Tipo::Entero:
        return double(entero);
    case Tipo::Flotante:
        return precision == Precision::Moneda ? double(entero) / 10000.0 : flotante;
    case Tipo::Cadena:
    case Tipo::Identificador:
        return texto.toDouble();
    case Tipo::Booleano:
        return booleano ? 1 : 0;
    default:
        return 0;
    }
}

// Text counts as true only when it spells "True" in any letter case; "1" or "yes" is false. An
// integer is true when it is not zero.
bool Valor::comoBooleano() const {
    switch (tipo) {
    case Tipo::Booleano:
        return booleano;
    case Tipo::Identificador:
    case Tipo::Cadena:
        return texto.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    case Tipo::Entero:
        return entero != 0;
    default:
        return false;
    }
}

// A list gives one line per element. A single string is cut at CR LF pairs only, so a lone line
// feed stays inside its line. Other types give no lines at all.
QStringList Valor::comoLineas() const {
    if (tipo == Tipo::Lista) {
        QStringList l;
        for (const Valor& v : lista)
            l << v.comoTexto();
        return l;
    }
    if (tipo == Tipo::Cadena) return texto.split(QStringLiteral("\r\n"));
    return {};
}

// Compares the type first and then only the field that this type uses, so leftover values in the
// other fields do not matter. There is no conversion: the integer 1 and the float 1.0 are
// different.
bool operator==(const Valor& a, const Valor& b) {
    if (a.tipo != b.tipo) return false;
    switch (a.tipo) {
    case Valor::Tipo::Nulo:
    case Valor::Tipo::Nil:
        return true;
    case Valor::Tipo::Lista:
        return a.lista == b.lista;
    case Valor::Tipo::Entero:
        return a.entero == b.entero;
    case Valor::Tipo::Flotante:
        // The precision is part of the value, since it decides the tag the writer emits: 1.5 as
        // Sencillo differs from 1.5 as Doble. Moneda compares its exact count in entero; the
        // others compare doubles, so a NaN does not equal itself.
        if (a.precision != b.precision) return false;
        return a.precision == Valor::Precision::Moneda ? a.entero == b.entero : a.flotante == b.flotante;
    case Valor::Tipo::Cadena:
    case Valor::Tipo::Identificador:
        return a.texto == b.texto;
    case Valor::Tipo::Booleano:
        return a.booleano == b.booleano;
    case Valor::Tipo::Binario:
        return a.binario == b.binario;
    case Valor::Tipo::Conjunto:
        return a.conjunto == b.conjunto;
    case Valor::Tipo::Coleccion:
        return a.coleccion == b.coleccion;
    }
    return false;
}

// Names match in any letter case and the first match wins when a name is repeated. The result
// points into this object's own list, so it must not be kept across a change to propiedades; it is
// null when the property is absent.
const Valor* Objeto::propiedad(const QString& n) const {
    for (const Propiedad& p : propiedades)
        if (p.nombre.compare(n, Qt::CaseInsensitive) == 0) return &p.valor;
    return nullptr;
}

// --- text form ---------------------------------------------------------------

namespace {

// Tries the encodings from the most certain to the least: a byte order mark means UTF-8 and is
// dropped, then valid UTF-8 is taken as such, and anything else is read as Windows-1252.
QString decodificaTexto(const QByteArray& datos) {
    QByteArray b = datos;
    if (b.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(b.mid(3));
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // held back for a next block, so such data also falls through to Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(b);
    // The error flag is meaningful only once the conversion on the line above has run, so the
    // order of the two matters.
    if (!utf8.hasError()) return s;
    return fb::fromCp1252(b);
}

// #128..#159 are Windows-1252 characters (the C1 controls mean nothing in a
// report); any other number is the character's code.
QChar caracterDeCodigo(uint codigo, bool& ok) {
    // A code above 0xFFFF does not fit one UTF-16 unit; ok reports that and the caller must check
    // it before using the result. For example #233 is é directly, while #128 goes through
    // Windows-1252 and becomes the euro sign.
    ok = codigo <= 0xFFFF;
    if (codigo >= 128 && codigo <= 159) {
        const char c = char(codigo);
        return fb::fromCp1252(&c, 1).at(0);
    }
    return QChar(char16_t(codigo));
}

// Nesting deeper than any template needs is refused before the stack runs out.
constexpr int kProfundidadMaxima = 256;

// Counts one level of recursion for as long as it lives, so every way out of a parsing function, a
// return or an exception, lowers the counter again. excede has to throw, otherwise the recursion
// would simply go on. Level 256 is still accepted and level 257 is refused.
class Nivel {
public:
    Nivel(int& n, const std::function<void()>& excede) : m_n(n) {
        if (++m_n > kProfundidadMaxima) excede();
    }
    ~Nivel() { --m_n; }
    Nivel(const Nivel&) = delete;
    Nivel& operator=(const Nivel&) = delete;

private:
    int& m_n;
};

bool esHex(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Recursive descent reader of the text form. m_i is the only cursor; a parsing method starts at it
// and leaves it just after what it consumed. The reader keeps a reference to the text, so the
// string must outlive it.
class LectorTexto {
public:
    explicit LectorTexto(const QString& s) : m_s(s) {}

    Objeto objetoRaiz() {
        salta();
        Objeto o = objeto();
        // Trailing blanks are skipped before the size test, so a final line break is accepted
        // while a second root object or stray text is refused.
        salta();
        if (m_i < m_s.size()) error(QStringLiteral("texto después del último \"end\""));
        return o;
    }

private:
    [[noreturn]] void error(const QString& que) const {
        // The line number is worked out only here, by counting the line feeds before the cursor,
        // so normal parsing pays nothing for it.
        int linea = 1;
        for (qsizetype k = 0; k < m_i && k < m_s.size(); ++k)
            if (m_s.at(k) == QLatin1Char('\n')) ++linea;
        throw ErrorFlujo(QStringLiteral("Plantilla inválida, línea %1: %2").arg(linea).arg(que));
    }

    void salta() {
        while (m_i < m_s.size()) {
            const QChar c = m_s.at(m_i);
            // NUL characters are skipped like blanks. Since actual() also answers NUL at the end
            // of the text, a NUL seen after salta() can only mean the end.
            if (c.isSpace() || c == QChar(0))
                ++m_i;
            else
                break;
        }
    }

    bool fin() const { return m_i >= m_s.size(); }
    QChar actual() const { return fin() ? QChar() : m_s.at(m_i); }

    static bool inicioIdent(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
    // The dot is part of a name, so a dotted property such as Font.Name is read as a single word
    // and stored under its full name.
    static bool restoIdent(QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.');
    }

    // Skips blanks before the name but not after it. At the end of the text actual() is NUL, which
    // cannot start a name, so a missing name ends in the error and not in an out-of-range read.
    QString identificador() {
        salta();
        if (!inicioIdent(actual())) error(QStringLiteral("se esperaba un nombre"));
        const qsizetype ini = m_i;
        while (!fin() && restoIdent(m_s.at(m_i)))
            ++m_i;
        return m_s.mid(ini, m_i - ini);
    }

    // The next word without consuming it.
    QString miraPalabra() {
        // The blanks are consumed for good; only the word stays unread. An empty result means that
        // the next character cannot start a name, or that the text has ended.
        salta();
        qsizetype k = m_i;
        if (k >= m_s.size() || !inicioIdent(m_s.at(k))) return {};
        while (k < m_s.size() && restoIdent(m_s.at(k)))
            ++k;
        return m_s.mid(m_i, k - m_i);
    }

    void espera(QChar c) {
        salta();
        if (actual() != c) error(QStringLiteral("se esperaba \"%1\"").arg(c));
        ++m_i;
    }

    // Consumes c when it comes next. On a refusal the blanks before it are still gone, which is
    // why cadena() saves its own position before calling it.
    bool acepta(QChar c) {
        salta();
        if (actual() == c) {
            ++m_i;
            return true;
        }
        return false;
    }

    static bool palabraObjeto(const QString& w) {
        return w.compare(QLatin1String("object"), Qt::CaseInsensitive) == 0 ||
               w.compare(QLatin1String("inherited"), Qt::CaseInsensitive) == 0 ||
               w.compare(QLatin1String("inline"), Qt::CaseInsensitive) == 0;
    }
    static bool esEnd(const QString& w) { return w.compare(QLatin1String("end"), Qt::CaseInsensitive) == 0; }

    Objeto objeto() {
        // objeto() and valor() raise the same counter, so objects and values nested in one another
        // share one limit.
        const Nivel nivel(m_profundidad, [this] { error(QStringLiteral("anidamiento excesivo")); });
        Objeto o;
        const QString kw = identificador();
        if (!palabraObjeto(kw)) error(QStringLiteral("se esperaba \"object\""));
        o.heredado = kw.compare(QLatin1String("inherited"), Qt::CaseInsensitive) == 0;
        o.enLinea = kw.compare(QLatin1String("inline"), Qt::CaseInsensitive) == 0;
        const QString primero = identificador();
        // Only the colon tells whether the first word was a name: "object A: B" gives nombre A and
        // clase B, while "object B" gives clase B and leaves nombre empty.
        if (acepta(QLatin1Char(':'))) {
            o.nombre = primero;
            o.clase = identificador();
        } else {
            o.clase = primero;
        }
        if (acepta(QLatin1Char('['))) {
            o.posicion = enteroSimple();
            espera(QLatin1Char(']'));
        }
        // Properties and children may come in any mix; each goes to its own list and keeps its
        // order there, but their order relative to each other is not kept. The checks for the end
        // of the text and for an empty word run first, so each pass consumes something or throws.
        for (;;) {
            salta();
            if (fin())
                error(QStringLiteral("falta \"end\" del objeto %1")
                          .arg(o.nombre.isEmpty() ? o.clase : o.nombre));
            const QString w = miraPalabra();
            if (w.isEmpty()) error(QStringLiteral("se esperaba una propiedad, un objeto o \"end\""));
            if (esEnd(w)) {
                // The word was only looked at, so it is consumed here; otherwise the enclosing
                // object would take this "end" as its own.
                identificador();
                break;
            }
            if (palabraObjeto(w))
                o.hijos.push_back(objeto());
            else
                o.propiedades.push_back(propiedad());
        }
        return o;
    }

    Propiedad propiedad() {
        Propiedad p;
        p.nombre = identificador();
        espera(QLatin1Char('='));
        p.valor = valor();
        return p;
    }

    qint64 enteroSimple() {
        salta();
        const Valor v = numero();
        // numero() also accepts fractions, exponents and suffixes, so an index such as [1.5] is
        // refused here by its type.
        if (v.tipo != Valor::Tipo::Entero) error(QStringLiteral("se esperaba un entero"));
        return v.entero;
    }

    // Reads an optional sign and then either $ hexadecimal or a decimal with an optional type
    // letter. The digits are scanned loosely and the Qt conversion has the last word, so "1.2.3"
    // or a lone "-" gets through the scan and is refused by the conversion.
    Valor numero() {
        const qsizetype ini = m_i;
        bool negativo = false;
        if (actual() == QLatin1Char('-') || actual() == QLatin1Char('+')) {
            negativo = actual() == QLatin1Char('-');
            ++m_i;
        }
        if (actual() == QLatin1Char('$')) {
            ++m_i;
            const qsizetype h = m_i;
            while (!fin() && esHex(m_s.at(m_i)))
                ++m_i;
            bool ok = false;
            // The conversion also fails for a $ with no digits after it and for a value above 64
            // bits, so both end in the error.
            const quint64 u = m_s.mid(h, m_i - h).toULongLong(&ok, 16);
            if (!ok) error(QStringLiteral("número hexadecimal inválido"));
            // "$FFFFFFFF" is the 32-bit pattern, as a 32-bit property holds it
            qint64 v = u <= 0xFFFFFFFFull && u > 0x7FFFFFFFull ? qint64(qint32(quint32(u))) : qint64(u);
            return Valor::deEntero(negativo ? -v : v);
        }
        bool flotante = false;
        while (!fin()) {
            const QChar c = m_s.at(m_i);
            if (c.isDigit()) {
                ++m_i;
            } else if (c == QLatin1Char('.')) {
                flotante = true;
                ++m_i;
            } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && m_i + 1 < m_s.size() &&
                       (m_s.at(m_i + 1).isDigit() || m_s.at(m_i + 1) == QLatin1Char('+') ||
                        m_s.at(m_i + 1) == QLatin1Char('-'))) {
                // An e belongs to the number only when a digit or a sign follows it. Both
                // characters are taken at once, so the sign in "1e-5" does not end the scan.
                flotante = true;
                m_i += 2;
            } else {
                break;
            }
        }
        const QString t = m_s.mid(ini, m_i - ini);
        QChar sufijo;
        // The letter counts as a suffix only when no name character follows it, so the first
        // letter of a longer word is not swallowed. It makes the number a float even without a
        // decimal point: "5s" is a Sencillo.
        if (!fin() && QStringLiteral("sScCdD").contains(m_s.at(m_i)) &&
            (m_i + 1 >= m_s.size() || !restoIdent(m_s.at(m_i + 1)))) {
            sufijo = m_s.at(m_i).toLower();
            ++m_i;
            flotante = true;
        }
        // A whole number too large for 64 bits is not an error here; it falls through and is read
        // as a float.
        if (!flotante) {
            bool ok = false;
            const qint64 v = t.toLongLong(&ok);
            if (ok) return Valor::deEntero(v);
        }
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok) error(QStringLiteral("número inválido \"%1\"").arg(t));
        // Rounding through float gives the same value that the binary reader gets from a vaSingle.
        if (sufijo == QLatin1Char('s'))
            return Valor::deFlotante(double(float(d)), Valor::Precision::Sencillo);
        if (sufijo == QLatin1Char('d')) return Valor::deFlotante(d, Valor::Precision::Fecha);
        // The number before the c is already scaled, so "12500c" is 1.25 and must not be
        // multiplied again.
        if (sufijo == QLatin1Char('c')) // the count of 1/10000, as the binary form stores it
            return Valor::deMoneda(qint64(std::llround(d)));
        return Valor::deFlotante(d);
    }

    // 'quoted' and #nnn pieces written together, pieces joined by "+".
    QString cadena() {
        QString r;
        for (;;) {
            salta();
            bool alguna = false;
            while (!fin()) {
                const QChar c = m_s.at(m_i);
                if (c == QLatin1Char('\'')) {
                    ++m_i;
                    for (;;) {
                        if (fin() || m_s.at(m_i) == QLatin1Char('\n'))
                            error(QStringLiteral("cadena sin cerrar"));
                        const QChar d = m_s.at(m_i++);
                        if (d == QLatin1Char('\'')) {
                            if (actual() == QLatin1Char('\'')) {
                                r += QLatin1Char('\'');
                                ++m_i;
                            } else {
                                break;
                            }
                        } else {
                            r += d;
                        }
                    }
                    alguna = true;
                } else if (c == QLatin1Char('#')) {
                    ++m_i;
                    int base = 10;
                    if (actual() == QLatin1Char('$')) {
                        base = 16;
                        ++m_i;
                    }
                    const qsizetype ini = m_i;
                    while (!fin() && (base == 16 ? esHex(m_s.at(m_i)) : m_s.at(m_i).isDigit()))
                        ++m_i;
                    bool ok = false;
                    const uint codigo = m_s.mid(ini, m_i - ini).toUInt(&ok, base);
                    bool cabe = false;
                    // ok guards against an empty or overflowing number and cabe against a code
                    // above 0xFFFF; both must hold before the character is appended.
                    const QChar ch = ok ? caracterDeCodigo(codigo, cabe) : QChar();
                    if (!ok || !cabe)
                        error(QStringLiteral("carácter #%1 inválido").arg(m_s.mid(ini, m_i - ini)));
                    r += ch;
                    alguna = true;
                } else {
                    break;
                }
            }
            // A pass with no piece at all is an error.
            if (!alguna) error(QStringLiteral("se esperaba una cadena"));
            const qsizetype antes = m_i;
            if (acepta(QLatin1Char('+'))) {
                salta();
                if (actual() == QLatin1Char('\'') || actual() == QLatin1Char('#')) continue;
                // The plus sign did not lead to another piece, so the cursor goes back to before
                // it and its blanks, leaving it for the caller to judge.
                m_i = antes;
            }
            return r;
        }
    }

    // The first character alone decides the kind of value, so each branch can commit without
    // backing up. Containers call back into valor() or propiedad(), which is why a level is
    // counted here too.
    Valor valor() {
        const Nivel nivel(m_profundidad, [this] { error(QStringLiteral("anidamiento excesivo")); });
        salta();
        const QChar c = actual();
        if (c == QLatin1Char('\'') || c == QLatin1Char('#')) return Valor::deCadena(cadena());
        if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('$'))
            return numero();
        if (c == QLatin1Char('[')) {
            ++m_i;
            Valor v;
            v.tipo = Valor::Tipo::Conjunto;
            // The test comes first so that "[]" is an empty set; once there is an element, each
            // comma requires another name after it.
            if (!acepta(QLatin1Char(']'))) {
                do
                    v.conjunto << identificador();
                while (acepta(QLatin1Char(',')));
                espera(QLatin1Char(']'));
            }
            return v;
        }
        if (c == QLatin1Char('(')) {
            ++m_i;
            Valor v;
            v.tipo = Valor::Tipo::Lista;
            while (!acepta(QLatin1Char(')'))) {
                // Checked before each element so that a missing parenthesis is reported as an
                // unclosed list and not as an invalid value.
                if (fin()) error(QStringLiteral("lista sin cerrar"));
                v.lista.push_back(valor());
            }
            return v;
        }
        if (c == QLatin1Char('<')) {
            ++m_i;
            Valor v;
            v.tipo = Valor::Tipo::Coleccion;
            // Each element runs from the word item to its own end, with an optional number in
            // brackets stored in orden. There is no separate end-of-text check because
            // identificador() fails there, and so does the empty word below.
            while (!acepta(QLatin1Char('>'))) {
                const QString w = identificador();
                if (w.compare(QLatin1String("item"), Qt::CaseInsensitive) != 0)
                    error(QStringLiteral("se esperaba \"item\""));
                ElementoColeccion e;
                if (acepta(QLatin1Char('['))) {
                    e.orden = enteroSimple();
                    espera(QLatin1Char(']'));
                }
                for (;;) {
                    const QString p = miraPalabra();
                    if (p.isEmpty()) error(QStringLiteral("se esperaba una propiedad o \"end\""));
                    if (esEnd(p)) {
                        identificador();
                        break;
                    }
                    e.propiedades.push_back(propiedad());
                }
                v.coleccion.push_back(std::move(e));
            }
            return v;
        }
        if (c == QLatin1Char('{')) {
            ++m_i;
            Valor v;
            v.tipo = Valor::Tipo::Binario;
            QByteArray hex;
            for (;;) {
                if (fin()) error(QStringLiteral("datos binarios sin cerrar"));
                const QChar d = m_s.at(m_i++);
                if (d == QLatin1Char('}')) break;
                if (d.isSpace()) continue;
                if (!esHex(d)) error(QStringLiteral("dígito hexadecimal inválido"));
                hex += d.toLatin1();
            }
            // Two digits make one byte. Blanks were already left out, so the digits may be split
            // over lines at any point.
            if (hex.size() % 2) error(QStringLiteral("datos binarios de longitud impar"));
            v.binario = QByteArray::fromHex(hex);
            return v;
        }
        if (inicioIdent(c)) {
            const QString w = identificador();
            // The reserved words are tested before falling back to an identifier, in any letter
            // case, so none of the four can be the name of a constant.
            if (w.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return Valor::deBooleano(true);
            if (w.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return Valor::deBooleano(false);
            if (w.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0) {
                Valor v;
                v.tipo = Valor::Tipo::Nil;
                return v;
            }
            if (w.compare(QLatin1String("Null"), Qt::CaseInsensitive) == 0) return Valor{};
            return Valor::deIdentificador(w);
        }
        error(QStringLiteral("valor inválido"));
    }

    const QString& m_s;
    qsizetype m_i = 0;
    int m_profundidad = 0;
};

// --- binary form -------------------------------------------------------------

enum Etiqueta : quint8 {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaDouble = 21,
};

// 80-bit extended precision, as the binary form stores floats.
double desdeExtendido(const unsigned char* b) {
    quint64 mant = 0;
    for (int i = 7; i >= 0; --i)
        mant = (mant << 8) | b[i];
    const int se = b[8] | (b[9] << 8);
    const bool neg = se & 0x8000;
    const int exp = se & 0x7FFF;
    double r;
    if (exp == 0 && mant == 0)
        r = 0;
    else if (exp == 0x7FFF)
        r = (mant << 1) ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else
        r = std::ldexp(double(mant), exp - 16383 - 63);
    return neg ? -r : r;
}

// The reverse of desdeExtendido. A double has fewer mantissa bits than this format, so finite
// values are stored exactly. Zero skips all the branches and keeps mantissa and exponent 0, with
// the sign bit still written for -0.0.
void aExtendido(double d, unsigned char* b) {
    quint64 mant = 0;
    int exp = 0;
    const bool neg = std::signbit(d);
    if (std::isnan(d)) {
        exp = 0x7FFF;
        mant = 0xC000000000000000ull;
    } else if (std::isinf(d)) {
        exp = 0x7FFF;
        mant = 0x8000000000000000ull;
    } else if (d != 0) {
        int e = 0;
        const double m = std::frexp(std::fabs(d), &e); // [0.5, 1)
        // With m in [0.5, 1) the product lies in [2^63, 2^64), so the top bit is set, as the
        // format wants. For 1.0, m is 0.5 and e is 1, giving mantissa 2^63 and exponent 16383.
        mant = quint64(std::ldexp(m, 64));
        exp = e - 1 + 16383;
    }
    for (int i = 0; i < 8; ++i)
        b[i] = (mant >> (8 * i)) & 0xFF;
    const int se = exp | (neg ? 0x8000 : 0);
    b[8] = se & 0xFF;
    b[9] = (se >> 8) & 0xFF;
}

// Reader of the binary form, with m_i as its byte cursor. Reads go through necesita() before they
// touch the data, and a new one must do the same. The data is held by reference and must outlive
// the reader.
class LectorBinario {
public:
    explicit LectorBinario(const QByteArray& d) : m_d(d) {}

    Objeto raiz() {
        if (!m_d.startsWith("TPF0"))
            throw ErrorFlujo(QStringLiteral("Plantilla inválida: falta la firma TPF0"));
        // Starts just past the four signature bytes. Error positions count from the start of the
        // data, signature included.
        m_i = 4;
        Objeto o = objeto();
        return o;
    }

private:
    [[noreturn]] void error(const QString& que) const {
        throw ErrorFlujo(QStringLiteral("Plantilla inválida, byte %1: %2").arg(m_i).arg(que));
    }

    void necesita(qint64 n) const {
        // Lengths in the stream are signed 32-bit numbers, so a negative one is refused here
        // together with one that runs past the end, before anything is allocated for it.
        if (n < 0 || m_i + n > m_d.size()) error(QStringLiteral("el flujo termina antes de tiempo"));
    }
    quint8 byte() {
        necesita(1);
        return quint8(m_d.at(m_i++));
    }
    quint8 mira() const {
        necesita(1);
        return quint8(m_d.at(m_i));
    }
    template <typename T> T lee() {
        necesita(sizeof(T));
        T v;
        // memcpy is used because a value can start at any byte offset, where reading through a
        // cast pointer would be misaligned.
        std::memcpy(&v, m_d.constData() + m_i, sizeof(T)); // little-endian, as the form is
        m_i += sizeof(T);
        return v;
    }
    QByteArray bytes(qint64 n) {
        necesita(n);
        QByteArray r = m_d.mid(m_i, n);
        m_i += n;
        return r;
    }
    // One length byte and then that many Windows-1252 characters, so at most 255. An empty string
    // is a single zero byte, which is why the loops in this class can take a zero as the end of a
    // list of names.
    QString cadenaCorta() {
        const int n = byte();
        return fb::fromCp1252(bytes(n));
    }

    qint64 entero() {
        const quint8 t = byte();
        switch (t) {
        case vaInt8:
            return lee<qint8>();
        case vaInt16:
            return lee<qint16>();
        case vaInt32:
            return lee<qint32>();
        case vaInt64:
            return lee<qint64>();
        default:
            error(QStringLiteral("se esperaba un entero"));
        }
    }

    Objeto objeto() {
        const Nivel nivel(m_profundidad, [this] { error(QStringLiteral("anidamiento excesivo")); });
        Objeto o;
        // Only looked at, because this byte is either the optional flags prefix or already the
        // length of the class name. A high half of F marks the prefix: F1 is inherited, F4 is
        // inline and F2 says that a position follows, so F3 is inherited with a position.
        quint8 b = mira();
        if ((b & 0xF0) == 0xF0) {
            ++m_i;
            const int banderas = b & 0x0F;
            o.heredado = banderas & 1;
            o.enLinea = banderas & 4;
            if (banderas & 2) o.posicion = entero();
        }
        // The class comes before the name here, the other way round from the text form.
        o.clase = cadenaCorta();
        o.nombre = cadenaCorta();
        // An object must have a class: a zero in that place is the mark that ends a list of
        // children.
        if (o.clase.isEmpty()) error(QStringLiteral("objeto sin clase"));
        // Two lists follow, each closed by a zero byte: first the properties, then the children.
        // The zero is only looked at by the loop and is stepped over afterwards.
        while (mira() != 0)
            o.propiedades.push_back(propiedad());
        ++m_i;
        while (mira() != 0)
            o.hijos.push_back(objeto());
        ++m_i;
        return o;
    }

    Propiedad propiedad() {
        Propiedad p;
        p.nombre = cadenaCorta();
        p.valor = valor();
        return p;
    }

    Valor valor() {
        const Nivel nivel(m_profundidad, [this] { error(QStringLiteral("anidamiento excesivo")); });
        const quint8 t = byte();
        Valor v;
        switch (t) {
        case vaNull:
            return v;
        case vaList:
            v.tipo = Valor::Tipo::Lista;
            // The end mark is tested before each element and skipped after the loop; valor()
            // itself would read it as a null value.
            while (mira() != vaNull)
                v.lista.push_back(valor());
            ++m_i;
            return v;
        case vaInt8:
            return Valor::deEntero(lee<qint8>());
        case vaInt16:
            return Valor::deEntero(lee<qint16>());
        case vaInt32:
            return Valor::deEntero(lee<qint32>());
        case vaInt64:
            return Valor::deEntero(lee<qint64>());
        case vaExtended: {
            // desdeExtendido takes a bare pointer and checks nothing, so the ten bytes have to be
            // there before the call.
            necesita(10);
            const double d = desdeExtendido(reinterpret_cast<const unsigned char*>(m_d.constData() + m_i));
            m_i += 10;
            return Valor::deFlotante(d);
        }
        case vaDouble:
            return Valor::deFlotante(lee<double>(), Valor::Precision::Doble);
        case vaSingle:
            return Valor::deFlotante(double(lee<float>()), Valor::Precision::Sencillo);
        case vaDate:
            return Valor::deFlotante(lee<double>(), Valor::Precision::Fecha);
        case vaCurrency:
            return Valor::deMoneda(lee<qint64>());
        case vaString:
            return Valor::deCadena(cadenaCorta());
        case vaLString: {
            const qint32 n = lee<qint32>();
            return Valor::deCadena(fb::fromCp1252(bytes(n)));
        }
        case vaWString: {
            // n counts UTF-16 units, not bytes. The check divides what remains instead of doubling
            // n, and the length is widened to 64 bits before it is doubled, so a huge count cannot
            // overflow.
            const qint32 n = lee<qint32>();
            if (n < 0 || n > (m_d.size() - m_i) / 2)
                error(QStringLiteral("el flujo termina antes de tiempo"));
            const QByteArray b = bytes(qint64(n) * 2);
            QString s(n, Qt::Uninitialized);
            for (qint32 k = 0; k < n; ++k)
                s[k] = QChar(char16_t(quint8(b[2 * k]) | (quint8(b[2 * k + 1]) << 8)));
            return Valor::deCadena(s);
        }
        case vaUTF8String: {
            const qint32 n = lee<qint32>();
            // Here n counts bytes, so the string can end up with fewer characters than n.
            return Valor::deCadena(QString::fromUtf8(bytes(n)));
        }
        case vaIdent:
            return Valor::deIdentificador(cadenaCorta());
        case vaFalse:
            return Valor::deBooleano(false);
        case vaTrue:
            return Valor::deBooleano(true);
        case vaNil:
            v.tipo = Valor::Tipo::Nil;
            return v;
        case vaBinary: {
            const qint32 n = lee<qint32>();
            v.tipo = Valor::Tipo::Binario;
            v.binario = bytes(n);
            return v;
        }
        case vaSet:
            v.tipo = Valor::Tipo::Conjunto;
            for (;;) {
                const QString s = cadenaCorta();
                // The set has no count; an empty name closes it.
                if (s.isEmpty()) break;
                v.conjunto << s;
            }
            return v;
        case vaCollection:
            v.tipo = Valor::Tipo::Coleccion;
            while (mira() != vaNull) {
                ElementoColeccion e;
                const quint8 m = mira();
                if (m == vaInt8 || m == vaInt16 || m == vaInt32 || m == vaInt64) e.orden = entero();
                // an item is a property list ended by an empty name
                while (mira() != 0)
                    e.propiedades.push_back(propiedad());
                ++m_i;
                v.coleccion.push_back(std::move(e));
            }
            ++m_i;
            return v;
        default:
            // Steps back so that the reported position is that of the unknown tag and not of the
            // byte after it.
            --m_i;
            error(QStringLiteral("tipo de valor desconocido %1").arg(t));
        }
    }

    const QByteArray& m_d;
    qint64 m_i = 0;
    int m_profundidad = 0;
};

// Writes a tree as TPF0 bytes into m_b, choosing tags by the type and precision of each Valor. The
// order of the calls is the order of the format, so no step can be moved without changing what a
// reader sees.
class EscritorBinario {
public:
    QByteArray resultado(const Objeto& raiz) {
        // The assignment also discards whatever an earlier call left in the buffer.
        m_b = "TPF0";
        objeto(raiz);
        return m_b;
    }

private:
    void byte(quint8 b) { m_b.append(char(b)); }
    // Appends the value's bytes as they lie in memory, and the argument's type sets how many. That
    // is why callers cast: pon(qint16(v)) writes two bytes, while the bare qint64 would write
    // eight.
    template <typename T> void pon(T v) { m_b.append(reinterpret_cast<const char*>(&v), sizeof(T)); }

    void cadenaCorta(const QString& s) {
        const QByteArray b = fb::toCp1252(s);
        // The length is a single byte, so a longer name cannot be stored; it is refused instead of
        // cut, and the message shows only its first 40 characters.
        if (b.size() > 255) throw ErrorFlujo(QStringLiteral("Nombre demasiado largo: %1").arg(s.left(40)));
        byte(quint8(b.size()));
        m_b.append(b);
    }

    // Picks the smallest tag that holds the number: 127 fits vaInt8, 128 and 200 need vaInt16, and
    // 40000 needs vaInt32.
    void entero(qint64 v) {
        if (v >= -128 && v <= 127) {
            byte(vaInt8);
            pon(qint8(v));
        } else if (v >= -32768 && v <= 32767) {
            byte(vaInt16);
            pon(qint16(v));
        } else if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max()) {
            byte(vaInt32);
            pon(qint32(v));
        } else {
            byte(vaInt64);
            pon(v);
        }
    }

    void objeto(const Objeto& o) {
        // The prefix byte is written only when a flag is set; a plain object starts directly with
        // its class name. An inherited object with a position gives 1 + 2, so the byte is F3 and
        // the position follows it.
        int banderas = (o.heredado ? 1 : 0) | (o.posicion ? 2 : 0) | (o.enLinea ? 4 : 0);
        if (banderas) {
            byte(quint8(0xF0 | banderas));
            if (o.posicion) entero(*o.posicion);
        }
        cadenaCorta(o.clase);
        cadenaCorta(o.nombre);
        for (const Propiedad& p : o.propiedades)
            propiedad(p);
        // Closes the properties; the zero after the children closes those. Both are written even
        // when the lists are empty, because the reader expects two end marks.
        byte(0);
        for (const Objeto& h : o.hijos)
            objeto(h);
        byte(0);
    }

    void propiedad(const Propiedad& p) {
        cadenaCorta(p.nombre);
        valor(p.valor);
    }

    void cadena(const QString& s) {
        const QByteArray b = fb::toCp1252(s);
        // Converting there and back shows whether Windows-1252 can hold the whole string. If a
        // single character is lost, the string goes out as UTF-16 instead, so no text is damaged.
        if (fb::fromCp1252(b) == s) {
            // Up to 255 bytes take the one-byte length of vaString; from 256 on the four-byte
            // length of vaLString is needed.
            if (b.size() <= 255) {
                byte(vaString);
                byte(quint8(b.size()));
            } else {
                byte(vaLString);
                pon(qint32(b.size()));
            }
            m_b.append(b);
        } else {
            byte(vaWString);
            pon(qint32(s.size()));
            for (QChar c : s)
                pon(quint16(c.unicode()));
        }
    }

    void valor(const Valor& v) {
        switch (v.tipo) {
        case Valor::Tipo::Nulo:
            byte(vaNull);
            break;
        case Valor::Tipo::Nil:
            byte(vaNil);
            break;
        case Valor::Tipo::Lista:
            byte(vaList);
            for (const Valor& e : v.lista)
                valor(e);
            byte(vaNull);
            break;
        case Valor::Tipo::Entero:
            entero(v.entero);
            break;
        case Valor::Tipo::Flotante:
            // The precision read from the template selects the tag, so a single stays a single and
            // a date keeps its own tag although it is stored like a double.
            switch (v.precision) {
            case Valor::Precision::Extendido: {
                byte(vaExtended);
                unsigned char b[10];
                aExtendido(v.flotante, b);
                m_b.append(reinterpret_cast<const char*>(b), 10);
                break;
            }
            case Valor::Precision::Doble:
                byte(vaDouble);
                pon(v.flotante);
                break;
            case Valor::Precision::Sencillo:
                byte(vaSingle);
                pon(float(v.flotante));
                break;
            case Valor::Precision::Fecha:
                byte(vaDate);
                pon(v.flotante);
                break;
            case Valor::Precision::Moneda:
                byte(vaCurrency);
                // The exact count of 1/10000 is written, not flotante, which deMoneda does not
                // fill.
                pon(v.entero);
                break;
            }
            break;
        case Valor::Tipo::Cadena:
            cadena(v.texto);
            break;
        case Valor::Tipo::Identificador:
            byte(vaIdent);
            cadenaCorta(v.texto);
            break;
        case Valor::Tipo::Booleano:
            byte(v.booleano ? vaTrue : vaFalse);
            break;
        case Valor::Tipo::Binario:
            byte(vaBinary);
            pon(qint32(v.binario.size()));
            m_b.append(v.binario);
            break;
        case Valor::Tipo::Conjunto:
            byte(vaSet);
            for (const QString& s : v.conjunto)
                cadenaCorta(s);
            // A zero byte is an empty name, the mark that ends the set when it is read.
            byte(0);
            break;
        case Valor::Tipo::Coleccion:
            byte(vaCollection);
            for (const ElementoColeccion& e : v.coleccion) {
                if (e.orden) entero(*e.orden);
                for (const Propiedad& p : e.propiedades)
                    propiedad(p);
                byte(0);
            }
            byte(vaNull);
            break;
        }
    }

    QByteArray m_b;
};

} // namespace

Objeto leeTexto(const QByteArray& datos) {
    // The decoded text needs a variable of its own because LectorTexto keeps only a reference to
    // it.
    const QString s = decodificaTexto(datos);
    return LectorTexto(s).objetoRaiz();
}

Objeto leeBinario(const QByteArray& datos) {
    return LectorBinario(datos).raiz();
}

bool esBinario(const QByteArray& datos) {
    return datos.startsWith("TPF0");
}

Objeto leeFlujo(const QByteArray& datos) {
    if (esBinario(datos)) return leeBinario(datos);
    if (datos.trimmed().isEmpty()) throw ErrorFlujo(QStringLiteral("La plantilla está vacía"));
    return leeTexto(datos);
}

QByteArray escribeBinario(const Objeto& raiz) {
    return EscritorBinario().resultado(raiz);
}

} // namespace rpt
