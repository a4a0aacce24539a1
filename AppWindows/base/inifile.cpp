/*
 * Edits an INI file as a list of raw byte lines. Each public call loads the list with carga, finds
 * the section's span with buscaSeccion and the key's line with buscaClave; a write then changes
 * that list and hands it to guarda. No state is kept between calls but the path. Names pass
 * through seccion and clave first, which refuse what could not be read back. Values stay bytes
 * throughout, and only ReadString and WriteString convert them to and from text.
 */
#include "inifile.h"

#include "entorno.h"
#include "fb/codec.h"

#include <QFile>
#include <QSaveFile>
#include <vector>

namespace {

// The file as lines without their terminators.
struct Contenido {
    std::vector<QByteArray> lineas;
    QByteArray fin = "\r\n"; // the file's own line ending; a new file gets the Windows one
};

Contenido carga(const QString& ruta) {
    Contenido c;
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) return c; // a missing file reads as empty
    const QByteArray datos = f.readAll();
    // A single "\r\n" anywhere selects the Windows ending for the whole file, since guarda writes
    // one ending after every line; "\n" is chosen only when all the breaks are bare.
    if (!datos.isEmpty() && !datos.contains("\r\n") && datos.contains('\n')) c.fin = "\n";
    qsizetype inicio = 0;
    while (inicio < datos.size()) {
        qsizetype nl = datos.indexOf('\n', inicio);
        // A last line without a terminator runs to the end of the data. A final terminator adds no
        // empty line: "a\r\nb\r\n" gives "a" and "b", because inicio is then 6, the size.
        if (nl < 0) nl = datos.size();
        QByteArray linea = datos.mid(inicio, nl - inicio);
        if (linea.endsWith('\r')) linea.chop(1);
        c.lineas.push_back(linea);
        inicio = nl + 1;
    }
    return c;
}

void guarda(const QString& ruta, const Contenido& c) {
    // QSaveFile writes to a temporary file and commit puts it in place of the old one, so a failed
    // save leaves the old file whole. It also remembers a failed write, which is why only commit
    // is checked.
    QSaveFile f(ruta);
    if (!f.open(QIODevice::WriteOnly))
        throw ErrorConfig(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(ruta, f.errorString()));
    for (const QByteArray& l : c.lineas) {
        f.write(l);
        f.write(c.fin);
    }
    if (!f.commit())
        throw ErrorConfig(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(ruta, f.errorString()));
}

bool igual(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The section named in a "[name]" line.
std::optional<QByteArray> seccionDe(const QByteArray& linea) {
    // Blanks around the line and inside the brackets are dropped, and text after the first "]" is
    // ignored: "  [ Uno ] x" names "Uno".
    const QByteArray t = linea.trimmed();
    if (!t.startsWith('[')) return std::nullopt;
    const qsizetype cierre = t.indexOf(']');
    if (cierre < 0) return std::nullopt;
    return t.mid(1, cierre - 1).trimmed();
}

// Where a section's lines are: its header line and the line after its last one.
struct Rango {
    // -1 means the section was not found; fin is one past the last line, so an empty section has
    // fin == cabecera + 1.
    qsizetype cabecera = -1;
    qsizetype fin = -1;
};

// The first section of that name wins, and the next header of any name ends it. With the lines
// "[A]", "x=1", "[B]", section A gives cabecera 0 and fin 2; the last section of a file ends at
// the line count.
Rango buscaSeccion(const Contenido& c, const QByteArray& seccion) {
    Rango r;
    for (qsizetype i = 0; i < qsizetype(c.lineas.size()); ++i) {
        const auto s = seccionDe(c.lineas[size_t(i)]);
        if (!s) continue;
        if (r.cabecera >= 0) {
            r.fin = i;
            return r;
        }
        if (igual(*s, seccion)) r.cabecera = i;
    }
    if (r.cabecera >= 0) r.fin = qsizetype(c.lineas.size());
    return r;
}

// The line of the key inside the section, and the position of its "=".
qsizetype buscaClave(const Contenido& c, const Rango& r, const QByteArray& clave, qsizetype* igualEn) {
    if (r.cabecera < 0) return -1;
    for (qsizetype i = r.cabecera + 1; i < r.fin; ++i) {
        const QByteArray& l = c.lineas[size_t(i)];
        const QByteArray t = l.trimmed();
        if (t.startsWith(';') || t.startsWith('#')) continue;
        // The first "=" splits the line, so a value may hold more of them. The position is counted
        // in the untrimmed line, as callers cut that line there: in "  Ancho = 5" it is 8, and the
        // value is " 5".
        const qsizetype eq = l.indexOf('=');
        if (eq < 0) continue;
        if (igual(l.left(eq).trimmed(), clave)) {
            if (igualEn) *igualEn = eq;
            return i;
        }
    }
    return -1;
}

// A section or key name; `prohibido` would end it early when the file is read back.
QByteArray nombre(const QString& s, char prohibido) {
    // Trimmed because the readers trim the names they find; a blank kept here would never match.
    const QByteArray b = fb::toCp1252(s).trimmed();
    if (b.isEmpty() || b.contains('\n') || b.contains('\r') || b.contains('\0') || b.contains(prohibido))
        throw ErrorConfig(QStringLiteral("Nombre no válido en el archivo de configuración: \"%1\"").arg(s));
    return b;
}

QByteArray seccion(const QString& s) {
    return nombre(s, ']');
}
QByteArray clave(const QString& s) {
    const QByteArray b = nombre(s, '=');
    // a key read back as a comment or a section header would be lost
    if (b.startsWith(';') || b.startsWith('#') || b.startsWith('['))
        throw ErrorConfig(QStringLiteral("Nombre no válido en el archivo de configuración: \"%1\"").arg(s));
    return b;
}

} // namespace

// A key with nothing after "=" gives an empty array, not nullopt. A name that clave or seccion
// refuses throws here too, even though nothing is written.
std::optional<QByteArray> ArchivoIni::leeBytes(const QString& Section, const QString& Ident) const {
    const Contenido c = carga(m_ruta);
    qsizetype eq = -1;
    const qsizetype i = buscaClave(c, buscaSeccion(c, seccion(Section)), clave(Ident), &eq);
    if (i < 0) return std::nullopt;
    return c.lineas[size_t(i)].mid(eq + 1);
}

// Replaces the value of an existing key, adds the key to an existing section, or adds both at the
// end of the file. Names and value are checked before the file is loaded, so a refused call leaves
// it untouched.
void ArchivoIni::escribeBytes(const QString& Section, const QString& Ident, const QByteArray& Value) {
    const QByteArray s = seccion(Section);
    const QByteArray k = clave(Ident);
    if (Value.contains('\n') || Value.contains('\r') || Value.contains('\0'))
        throw ErrorConfig(
            QStringLiteral("El valor de \"%1\" no puede guardarse en %2: tiene un salto de línea.")
                .arg(Ident, m_ruta));
    Contenido c = carga(m_ruta);
    const Rango r = buscaSeccion(c, s);
    qsizetype eq = -1;
    const qsizetype i = buscaClave(c, r, k, &eq);
    if (i >= 0) {
        QByteArray& l = c.lineas[size_t(i)];
        // Keeps the key's own spelling and the blanks before "=": writing 7 over " ancho =5" gives
        // " ancho =7".
        l = l.left(eq + 1) + Value;
    } else if (r.cabecera >= 0) {
        // after the section's last line that is not blank
        qsizetype donde = r.fin;
        // With "[A]", "x=1", "", "[B]", donde goes from 3 to 2, so the new key follows "x=1" and
        // the blank line still parts the sections. The header is the lower limit: in a section
        // without keys the new one goes right below it.
        while (donde - 1 > r.cabecera && c.lineas[size_t(donde - 1)].trimmed().isEmpty())
            --donde;
        c.lineas.insert(c.lineas.begin() + donde, k + '=' + Value);
    } else {
        // Empty lines at the end of the file are dropped, so the new header comes straight after
        // the last line with content.
        while (!c.lineas.empty() && c.lineas.back().isEmpty())
            c.lineas.pop_back();
        c.lineas.push_back('[' + s + ']');
        c.lineas.push_back(k + '=' + Value);
    }
    guarda(m_ruta, c);
}

// Default stands in only for a missing key; "Ident=" gives an empty string.
QString ArchivoIni::ReadString(const QString& Section, const QString& Ident, const QString& Default) const {
    const auto v = leeBytes(Section, Ident);
    return v ? fb::fromCp1252(*v) : Default;
}

int ArchivoIni::ReadInteger(const QString& Section, const QString& Ident, int Default) const {
    const auto v = leeBytes(Section, Ident);
    if (!v) return Default;
    bool ok = false;
    // Blanks around the number are allowed. A number too large for int, such as 3000000000, fails
    // the conversion and gives Default as well.
    const int n = v->trimmed().toInt(&ok);
    return ok ? n : Default;
}

bool ArchivoIni::ReadBool(const QString& Section, const QString& Ident, bool Default) const {
    // Default travels as 1 or 0, so text that is not a number, such as "true", gives Default and
    // not true.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void ArchivoIni::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
    escribeBytes(Section, Ident, fb::toCp1252(Value));
}

void ArchivoIni::WriteInteger(const QString& Section, const QString& Ident, int Value) {
    escribeBytes(Section, Ident, QByteArray::number(Value));
}

void ArchivoIni::WriteBool(const QString& Section, const QString& Ident, bool Value) {
    escribeBytes(Section, Ident, Value ? QByteArray("1") : QByteArray("0"));
}

bool ArchivoIni::SectionExists(const QString& Section) const {
    // A header without keys counts as an existing section.
    return buscaSeccion(carga(m_ruta), seccion(Section)).cabecera >= 0;
}

bool ArchivoIni::ValueExists(const QString& Section, const QString& Ident) const {
    return leeBytes(Section, Ident).has_value();
}

// Removes the first line that matches and keeps the section's header even when no key is left
// under it.
void ArchivoIni::DeleteKey(const QString& Section, const QString& Ident) {
    Contenido c = carga(m_ruta);
    const qsizetype i = buscaClave(c, buscaSeccion(c, seccion(Section)), clave(Ident), nullptr);
    // A missing key returns before guarda, so the file is neither rewritten nor created.
    if (i < 0) return;
    c.lineas.erase(c.lineas.begin() + i);
    guarda(m_ruta, c);
}
