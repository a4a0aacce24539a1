/*
 * Finds the program's folders, keeps per-window integers in QSettings, answers whether database
 * objects exist, and scrambles short texts into digits. The folder functions build on
 * GetSpecialFolderPath, which reads the environment afresh on each call; CheckConfig stores the
 * label INI path that fConfigProgData returns, so it has to run first. LeeConfig and GuardaConfig
 * share the organisation name and the same escaping, so a value is found again under the names it
 * was saved with. ObjetosBase sends its catalogue queries through one reused statement.
 */
#include "entorno.h"

#include "conexiones.h"
#include "fb/codec.h"

#include <QDir>
#include <QSettings>
#include <QVariant>

#include <limits>
#include <memory>

// The base class gets UTF-8 bytes for what(), while m_texto keeps the QString so that texto()
// needs no conversion back.
ErrorConfig::ErrorConfig(const QString& texto) : std::runtime_error(texto.toStdString()), m_texto(texto) {}

// ---- Special folders -------------------------------------------------------------------------

namespace {

QString sinSeparadorFinal(QString ruta) {
    // The size check keeps a lone "/" as the root instead of turning it into an empty path, which
    // callers read as an unknown folder.
    while (ruta.size() > 1 && (ruta.endsWith(QLatin1Char('/')) || ruta.endsWith(QLatin1Char('\\'))))
        ruta.chop(1);
    return ruta;
}

#ifndef Q_OS_WIN
// XDG base directories: relative paths in the variables are ignored, as the XDG rules say.
QString xdgDataHome() {
    const QString v = qEnvironmentVariable("XDG_DATA_HOME");
    if (!v.isEmpty() && QDir::isAbsolutePath(v)) return v;
    const QString home = QDir::homePath();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.local/share");
}

QString xdgPrimerConfigDir() {
    const QStringList dirs =
        qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The first absolute entry wins and the rest are not consulted: "conf:/opt/a:/opt/b" gives
    // "/opt/a".
    for (const QString& d : dirs)
        if (QDir::isAbsolutePath(d)) return d;
    return QStringLiteral("/etc/xdg");
}
#endif

QString g_fConfigProgData;

} // namespace

QString GetSpecialFolderPath(CarpetaEspecial folder) {
    QString ruta;
    switch (folder) {
    case CarpetaEspecial::AppDataLocal:
#ifdef Q_OS_WIN
        ruta = qEnvironmentVariable("LOCALAPPDATA");
#else
        ruta = xdgDataHome();
#endif
        break;
    case CarpetaEspecial::AppDataComun:
#ifdef Q_OS_WIN
        ruta = qEnvironmentVariable("ProgramData");
#else
        ruta = xdgPrimerConfigDir();
#endif
        break;
    case CarpetaEspecial::DatosPrograma:
        ruta = qEnvironmentVariable(VariableDatosPrograma);
        if (ruta.isEmpty()) {
#ifdef Q_OS_WIN
            ruta = qEnvironmentVariable("ProgramData");
#else
            ruta = QStringLiteral("/var/lib");
#endif
        }
        break;
    }
    // Separators become "/" before the trim, and an unknown folder stays empty so that callers can
    // test for it with isEmpty().
    return ruta.isEmpty() ? QString() : sinSeparadorFinal(QDir::fromNativeSeparators(ruta));
}

QString getConfigFolder(bool Local) {
    return GetSpecialFolderPath(Local ? CarpetaEspecial::AppDataLocal : CarpetaEspecial::AppDataComun);
}

QString getProgramData() {
    return GetSpecialFolderPath(CarpetaEspecial::DatosPrograma);
}

QString rutaProgramDataXml(bool Local) {
    const QString carpeta = getConfigFolder(Local);
    return carpeta.isEmpty() ? QString() : carpeta + QStringLiteral("/Microsip/ProgramData.xml");
}

bool CheckConfig() {
    const QString base = getProgramData();
    if (base.isEmpty()) {
        // Drops the path of an earlier successful call, so that fConfigProgData() doesn't keep
        // naming a file in a folder that is no longer known.
        g_fConfigProgData.clear();
        return false;
    }
    const QString carpeta = base + QStringLiteral("/Ostrevia/");
    g_fConfigProgData = carpeta + QStringLiteral("etiquetas.ini");
    // mkpath also succeeds when the folder already exists. The INI path was set just above, so it
    // stays set even when this returns false.
    return QDir().mkpath(carpeta);
}

// Returns a reference to the shared string: it is empty until CheckConfig has run, and a later
// CheckConfig changes what a kept reference shows.
const QString& fConfigProgData() {
    return g_fConfigProgData;
}

// ---- Per-window integers ---------------------------------------------------------------------

namespace {

QString g_organizacion = QStringLiteral("Dravonix");

// QSettings takes "/" and "\" as group separators: a window's name is one group, a value's name one key.
QString escapa(const QString& s) {
    QString r;
    r.reserve(s.size());
    for (const QChar ch : s) {
        // "%" is escaped as well so that two different names can't meet in one key: "a/b" becomes
        // "a%2Fb", while a literal "a%2Fb" becomes "a%252Fb".
        if (ch == QLatin1Char('%'))
            r += QStringLiteral("%25");
        else if (ch == QLatin1Char('/'))
            r += QStringLiteral("%2F");
        else if (ch == QLatin1Char('\\'))
            r += QStringLiteral("%5C");
        else
            r += ch;
    }
    return r;
}

// A new object is opened for every read or write, so a change made by setOrganizacionConfig
// applies from the next call. Outside Windows the application name is left empty, which selects
// the organisation's own file.
std::unique_ptr<QSettings> abreConfig() {
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\") + g_organizacion,
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, g_organizacion,
                                       QString());
#endif
}

} // namespace

QString organizacionConfig() {
    return g_organizacion;
}

void setOrganizacionConfig(const QString& organizacion) {
    g_organizacion = organizacion;
}

int LeeConfig(const QString& Forma, const QString& nombre, int Default) {
    auto s = abreConfig();
    s->beginGroup(escapa(Forma));
    const QVariant v = s->value(escapa(nombre));
    // Only a missing value yields Default; a value that is present but isn't an integer throws
    // further down.
    if (!v.isValid()) return Default;
    bool ok = false;
    int r = 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const qlonglong n = v.toLongLong(&ok);
        // An integer outside the range of int clears ok, so the narrowed r below is never
        // returned: 3000000000 ends in the exception.
        ok = ok && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
        r = int(n);
        break;
    }
    // QSettings hands values back as text when they come from an INI-style file, so what
    // GuardaConfig stored as a number is parsed here. Empty text fails the conversion and throws.
    case QMetaType::QString:
    case QMetaType::QByteArray:
        r = v.toString().toInt(&ok);
        break;
    // Other types leave ok false and so are reported as not an integer.
    default:
        break;
    }
    if (!ok)
        throw ErrorConfig(
            QStringLiteral("El valor \"%1\" de \"%2\" no es un número entero.").arg(nombre, Forma));
    return r;
}

void GuardaConfig(const QString& Forma, const QString& nombre, int Valor) {
    auto s = abreConfig();
    s->beginGroup(escapa(Forma));
    s->setValue(escapa(nombre), Valor);
    s->endGroup();
    // Forces the write now, because status() can only report a failed write once it has been
    // attempted; otherwise the error would surface after this function had returned.
    s->sync();
    if (s->status() != QSettings::NoError)
        throw ErrorConfig(QStringLiteral("No se pudo guardar el valor \"%1\" de \"%2\" en %3.")
                              .arg(nombre, Forma, s->fileName()));
}

// ---- Existence of database objects -----------------------------------------------------------

ObjetosBase::ObjetosBase(Conexiones& c) : Query(c.fbDatabase, &c.fbViewTrans) {
    Query.setAutoStart(true);
    Query.setAutoCommit(false);
    Query.setTrimChar(true);
}

// Runs a query of one or two parameters and returns the first column of its first row, or 0 when
// there is no row. An empty p2 means the query has a single parameter.
int ObjetosBase::cuenta(const QString& sql, const QString& p1, const QString& v1, const QString& p2,
                        const QString& v2) {
    // the same question again keeps its prepared statement (a reconnection prepares it anew)
    if (Query.sql() != sql || !Query.prepared()) Query.setSql(sql);
    Query.setParam(p1, v1);
    if (!p2.isEmpty()) Query.setParam(p2, v2);
    Query.exec();
    const int n = Query.next() ? Query.field(0).asInt() : 0;
    // The value is copied out first; closing the cursor leaves the statement ready for the next
    // question.
    Query.close();
    return n;
}

bool ObjetosBase::ExisteCampo(const QString& Tabla, const QString& Campo) {
    return cuenta(QStringLiteral("select count(*) from rdb$relation_fields where rdb$relation_name = :t and "
                                 "rdb$field_name = :f"),
                  QStringLiteral("t"), Tabla, QStringLiteral("f"), Campo) > 0;
}

// Uses cuenta to fetch a length instead of a count. The join goes from the column to the field
// definition that holds its length; coalesce turns the null of a non-text column into 0, the same
// answer as for no row.
int ObjetosBase::LargoCampo(const QString& Tabla, const QString& Campo) {
    return cuenta(QStringLiteral("select coalesce(f.rdb$character_length, 0) from rdb$relation_fields r join "
                                 "rdb$fields f on f.rdb$field_name = r.rdb$field_source where r.rdb$relation_name = :t "
                                 "and r.rdb$field_name = :f"),
                  QStringLiteral("t"), Tabla, QStringLiteral("f"), Campo);
}

bool ObjetosBase::ExisteSP(const QString& SP) {
    QString nombre = SP;
    nombre.remove(QLatin1Char(' ')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    nombre = nombre.toUpper();
    const auto it = m_sp.constFind(nombre);
    if (it != m_sp.cend()) return it.value();
    const bool existe =
        cuenta(QStringLiteral("select count(*) from rdb$procedures where rdb$procedure_name = :s"),
               QStringLiteral("s"), nombre) > 0;
    // A negative answer is cached too, so a procedure created after the first question stays
    // unknown to this object.
    m_sp.insert(nombre, existe);
    return existe;
}

bool ObjetosBase::ExisteTabla(const QString& nombre) {
    QString n = nombre;
    n.remove(QLatin1Char(' '));
    return cuenta(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = :n"),
                  QStringLiteral("n"), n.toUpper()) > 0;
}

// ---- The program's text scrambler --------------------------------------------------------------

namespace {

constexpr int InicioContador = 53;
constexpr int LimiteContador = 122; // the counter runs 53, 54, ..., 122, then 53 again

// Key byte for position i, repeating every 70 positions: 0 gives 53, 69 gives 122 and 70 gives 53
// again.
int contador(qsizetype i) {
    return InicioContador + int(i % (LimiteContador - InicioContador + 1));
}

// Swaps the two halves of the byte, 0x41 to 0x14. Applying it twice restores the byte, so both
// directions use it; the cast drops the bits shifted above the eighth.
unsigned char giraMitades(unsigned char b) {
    return static_cast<unsigned char>((b << 4) | (b >> 4));
}

} // namespace

QString Desencripta2(const QString& Texto) {
    QByteArray bytes;
    for (qsizetype g = 0; g + 3 <= Texto.size(); g += 3) {
        int n = 0;
        bool digitos = true;
        for (qsizetype k = g; k < g + 3; ++k) {
            const QChar ch = Texto.at(k);
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) {
                digitos = false;
                break;
            }
            n = n * 10 + (ch.unicode() - '0');
        }
        if (!digitos) break;
        unsigned char b = static_cast<unsigned char>(~n & 0xFF);
        // bytes.size() is the index of the byte being decoded, because it hasn't been appended
        // yet; it must match the i that Encripta2 used.
        b = static_cast<unsigned char>(b ^ contador(bytes.size()));
        bytes.append(char(giraMitades(b)));
    }
    return fb::fromCp1252(bytes);
}

// Works on the Windows-1252 bytes of the text. For "A" (0x41) the swap gives 0x14, the XOR with 53
// gives 0x21 and the complement gives 222, written "222"; Desencripta2 undoes these steps in
// reverse order.
QString Encripta2(const QString& Texto) {
    const QByteArray bytes = fb::toCp1252(Texto);
    QString r;
    r.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        unsigned char b = giraMitades(static_cast<unsigned char>(bytes.at(i)));
        b = static_cast<unsigned char>(b ^ contador(i));
        const int n = ~b & 0xFF;
        // Padding to three digits is what lets the decoder cut the text into fixed groups: 7 is
        // written "007".
        r += QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
    }
    return r;
}

const char* const AdministradorCifrado = "255092253131226209";

QString NombreAdministrador() {
    return Desencripta2(QString::fromLatin1(AdministradorCifrado));
}
