/*
 * Finds the database connections, the last sign-in and the companies a user may open, from XML
 * files, settings storage or the configuration database. The XML half keeps the decoded text
 * beside a tree of offsets into it: carga builds both, busca finds a node, ponTexto queues a
 * change, and textoModificado splices the queue into a copy of the text that guarda encodes and
 * writes. The XML and registry readers both build their entries through TConn::desde, whose prefix
 * the other TConn methods extend to full database paths. The database functions share the
 * configuration connection and transaction of the Conexiones passed in; the reading ones leave
 * that transaction open, and only recuerdaEmpresa ends it.
 */
#include "base/registryerp.h"
#include "listaconexiones.h"

#include "base/conexiones.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <algorithm>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

// ---- TConn ---------------------------------------------------------------------------------------

TConn TConn::desde(int protocolo, const QString& servidor, const QString& directorio) {
    // The folder is joined as given, with no separator added after it, so it must already end in
    // one: desde(0, "srv", "C:\Datos\") gives "srv:C:\Datos\", and config() then gives
    // "srv:C:\Datos\System\Config.fdb". Without the final "\" the result would run on as
    // "DatosSystem".
    TConn t;
    if (protocolo == 1)
        t.DB = QStringLiteral("\\\\") + servidor + QLatin1Char('\\') + directorio;
    else if (!servidor.isEmpty())
        t.DB = servidor + QLatin1Char(':') + directorio;
    else
        t.DB = directorio;
    return t;
}

// The style follows the path text and not the platform this program runs on, because the folder
// may be on another machine: "srv:/datos/" gives "/" even when the client is Windows.
QString TConn::separador() const {
    return DB.contains(QLatin1Char('\\')) ? QStringLiteral("\\") : QStringLiteral("/");
}

QString TConn::config() const {
    return DB + QStringLiteral("System") + separador() + QStringLiteral("Config.fdb");
}

QString TConn::metadatos() const {
    return DB + QStringLiteral("System") + separador() + QStringLiteral("Metadatos.fdb");
}

// Company files lie directly in the data folder, beside "System", so no separator is needed here.
QString TConn::empresa(const QString& nombreCorto) const {
    return DB + nombreCorto + QStringLiteral(".fdb");
}

// ---- DocumentoXml --------------------------------------------------------------------------------

DocumentoXml::Nodo* DocumentoXml::Nodo::hijo(const QString& n) const {
    // The comparison is exact, including case and any namespace prefix, since carga stores the
    // qualified name. Later siblings with the same name are not reached through here.
    for (const auto& h : hijos)
        if (h->nombre == n)
            return h.get();
    return nullptr;
}

bool DocumentoXml::carga(const QString& archivo, QString* error) {
    // A document can be loaded again, so everything from the previous load goes first. The queued
    // changes must go along with the tree: they hold raw pointers to its nodes. For the same
    // reason any Nodo* a caller kept is dead after this call.
    m_raiz.reset();
    m_texto.clear();
    m_cambios.clear();
    m_bom.clear();
    m_codificacion.clear();
    auto falla = [&](const QString& motivo) {
        if (error)
            *error = archivo + QStringLiteral(": ") + motivo;
        m_raiz.reset();
        m_texto.clear();
        return false;
    };

    QFile f(archivo);
    if (!f.open(QIODevice::ReadOnly))
        return falla(f.errorString());
    QByteArray bytes = f.readAll();
    f.close();

    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = bytes.left(3);
        m_codificacion = QStringLiteral("UTF-8");
    } else if (bytes.startsWith("\xFF\xFE")) {
        m_bom = bytes.left(2);
        m_codificacion = QStringLiteral("UTF-16LE");
    } else if (bytes.startsWith("\xFE\xFF")) {
        m_bom = bytes.left(2);
        m_codificacion = QStringLiteral("UTF-16BE");
    } else {
        // without a BOM the declaration is plain ASCII in every encoding a file of this kind uses
        static const QRegularExpression decl(
            QStringLiteral(R"(^\s*<\?xml[^>]*?\sencoding\s*=\s*["']([A-Za-z][A-Za-z0-9._-]*)["'])"));
        // Latin-1 maps each byte to one character, so the still undecoded bytes can be searched
        // without failing. Only the first 256 are looked at; a file with no encoding found there
        // is taken as UTF-8.
        const QRegularExpressionMatch m = decl.match(QString::fromLatin1(bytes.left(256)));
        m_codificacion = m.hasMatch() ? m.captured(1) : QStringLiteral("UTF-8");
    }
    // The mark is kept aside for guarda and must not reach the text, where it would count as a
    // character.
    bytes.remove(0, m_bom.size());

    QStringDecoder dec(m_codificacion.toLatin1().constData());
    if (!dec.isValid())
        return falla(QStringLiteral("codificación desconocida ") + m_codificacion);
    // decode() converts lazily, at this assignment to a QString, so hasError() has a meaning only
    // after it.
    m_texto = dec.decode(bytes);
    if (dec.hasError())
        return falla(QStringLiteral("el texto no está en la codificación ") + m_codificacion);

    // The reader is given the decoded string and not the bytes, which makes characterOffset() an
    // index into m_texto. Every offset stored in the nodes depends on that.
    QXmlStreamReader r(m_texto);
    Nodo* actual = nullptr;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        // After readNext this is the position just behind the token, so it marks the end of a tag
        // and its start has to be searched backwards.
        const qsizetype pos = r.characterOffset();
        if (t == QXmlStreamReader::StartElement) {
            auto n = std::make_unique<Nodo>();
            n->nombre = r.qualifiedName().toString();
            n->finInicio = pos;
            // a start tag holds no "<" of its own: attribute values cannot carry one
            n->inicio = m_texto.lastIndexOf(QLatin1Char('<'), pos - 1);
            n->padre = actual;
            // The raw pointer is taken before the move, as n is empty afterwards. Ownership runs
            // from parent to child; padre and actual only point.
            Nodo* nuevo = n.get();
            if (actual)
                actual->hijos.push_back(std::move(n));
            else
                m_raiz = std::move(n);
            actual = nuevo;
        } else if (t == QXmlStreamReader::EndElement) {
            if (!actual)
                break;
            actual->fin = pos;
            // For <A/> the reader reports a start and an end at the same offset, while <A></A> has
            // four characters between them. In "<P><A/></P>" A has finInicio 7 and fin 7, so it is
            // marked vacio, and P has inicioFin 7 and fin 11.
            actual->vacio = pos == actual->finInicio;
            actual->inicioFin = actual->vacio ? actual->inicio : m_texto.lastIndexOf(QStringLiteral("</"), pos - 1);
            actual = actual->padre;
        } else if (t == QXmlStreamReader::Characters) {
            // Text may arrive in several pieces, for instance around a comment or a child element,
            // so it is appended. The white space between children therefore ends up in the
            // parent's texto too.
            if (actual)
                actual->texto += r.text();
        }
    }
    // A syntax error also makes atEnd() true and ends the loop, so a half-built tree is possible
    // here and falla drops it.
    if (r.hasError())
        return falla(QStringLiteral("línea %1, columna %2: %3")
                         .arg(r.lineNumber())
                         .arg(r.columnNumber())
                         .arg(r.errorString()));
    if (!m_raiz)
        return falla(QStringLiteral("no tiene elementos"));
    return true;
}

DocumentoXml::Nodo* DocumentoXml::busca(const QStringList& ruta) const {
    if (!m_raiz || ruta.isEmpty() || m_raiz->nombre != ruta.first())
        return nullptr;
    Nodo* n = m_raiz.get();
    // Each step takes the first child of that name and never goes back: if two siblings share a
    // name and only the second holds the rest of the path, the result is none.
    for (qsizetype i = 1; n && i < ruta.size(); ++i)
        n = n->hijo(ruta.at(i));
    return n;
}

void DocumentoXml::ponTexto(Nodo* n, const QString& hijo, const QString& valor) {
    // There is at most one queued change for each node and child name, and the last value wins.
    // Two would make overlapping edits of the same stretch of text. The tree itself is not
    // touched, so the child's texto goes on showing the loaded value.
    for (Cambio& c : m_cambios) {
        if (c.nodo == n && c.hijo == hijo) {
            c.valor = valor;
            return;
        }
    }
    m_cambios.append(Cambio{n, hijo, valor});
}

// Quotes stay as they are, because the result is used as element content and not inside an
// attribute.
QString DocumentoXml::escapa(const QString& s) const {
    const bool unicode = m_codificacion.startsWith(QLatin1String("UTF"), Qt::CaseInsensitive);
    QString r;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar ch = s.at(i);
        if (ch == QLatin1Char('&'))
            r += QStringLiteral("&amp;");
        else if (ch == QLatin1Char('<'))
            r += QStringLiteral("&lt;");
        else if (ch == QLatin1Char('>'))
            r += QStringLiteral("&gt;");
        else if (ch.unicode() < 0x80 || unicode)
            r += ch;
        else {
            // a character the file's encoding cannot hold goes as a character reference
            QString uno(ch);
            // A character beyond U+FFFF is two QChars; both must be tested and written as one, or
            // the reference would carry half a character.
            if (ch.isHighSurrogate() && i + 1 < s.size())
                uno += s.at(++i);
            // A fresh encoder for each character keeps an earlier failure from sticking to the
            // next one. With ISO-8859-1, "é" passes unchanged and "€" becomes "&#8364;".
            QStringEncoder enc(m_codificacion.toLatin1().constData());
            const QByteArray b = enc.encode(uno);
            if (enc.hasError())
                r += QStringLiteral("&#%1;").arg(uno.toUcs4().value(0));
            else
                r += uno;
        }
    }
    return r;
}

// Changes first become edits expressed in offsets of the loaded text, and are applied only at the
// end. m_texto and the queue stay unchanged, so calling this again gives the same text.
QString DocumentoXml::textoModificado() const {
    struct Edicion {
        qsizetype desde;
        qsizetype hasta;
        QString texto;
    };
    QList<Edicion> ediciones;
    QList<Nodo*> padres; // in the order of their first new child
    QHash<Nodo*, QString> anexos;
    for (const Cambio& c : m_cambios) {
        if (Nodo* h = c.nodo->hijo(c.hijo)) {
            // An empty element has no room for content, so its closing "/>" is replaced:
            // <Usuario/> set to ANA becomes <Usuario>ANA</Usuario>. Otherwise everything between
            // the two tags gives way to the value, nested elements and comments included.
            if (h->vacio)
                ediciones.append({h->fin - 2, h->fin,
                                  QStringLiteral(">") + escapa(c.valor) + QStringLiteral("</") + h->nombre +
                                      QLatin1Char('>')});
            else
                ediciones.append({h->finInicio, h->inicioFin, escapa(c.valor)});
            continue;
        }
        Nodo* p = c.nodo;
        // a new element goes after the last child, indented like it
        QString sangria;
        if (!p->hijos.empty()) {
            const Nodo* ultimo = p->hijos.back().get();
            // The indentation is the text between the last child and whatever precedes it: the
            // child before, or the parent's start tag if there is just one. In "<P>\n  <A/>\n</P>"
            // it is "\n  ", so B lands on its own line under A and the old "\n" still precedes
            // </P>. If a comment stands in that gap, it is not copied and the new element follows
            // without a break.
            const qsizetype antes = p->hijos.size() > 1 ? p->hijos[p->hijos.size() - 2]->fin : p->finInicio;
            const QString entre = m_texto.mid(antes, ultimo->inicio - antes);
            if (entre.trimmed().isEmpty())
                sangria = entre;
        }
        // New children of one parent are gathered into a single insertion, in the order they were
        // set. This matters for an empty parent, whose "/>" can be replaced only once.
        if (!anexos.contains(p))
            padres.append(p);
        anexos[p] += sangria + QLatin1Char('<') + c.hijo + QLatin1Char('>') + escapa(c.valor) + QStringLiteral("</") +
                     c.hijo + QLatin1Char('>');
    }
    for (Nodo* p : padres) {
        if (p->vacio)
            ediciones.append({p->fin - 2, p->fin,
                              QStringLiteral(">") + anexos.value(p) + QStringLiteral("</") + p->nombre +
                                  QLatin1Char('>')});
        else if (!p->hijos.empty())
            ediciones.append({p->hijos.back()->fin, p->hijos.back()->fin, anexos.value(p)});
        else
            ediciones.append({p->inicioFin, p->inicioFin, anexos.value(p)});
    }
    // Edits run from the end of the text to its start, so the offsets of those still to come stay
    // valid. With edits at 40 and 100, doing 40 first would shift the place meant by 100.
    std::stable_sort(ediciones.begin(), ediciones.end(),
                     [](const Edicion& a, const Edicion& b) { return a.desde > b.desde; });
    QString t = m_texto;
    for (const Edicion& e : ediciones)
        t.replace(e.desde, e.hasta - e.desde, e.texto);
    return t;
}

bool DocumentoXml::guarda(const QString& archivo, QString* error) const {
    auto falla = [&](const QString& motivo) {
        if (error)
            *error = archivo + QStringLiteral(": ") + motivo;
        return false;
    };
    if (!m_raiz)
        return falla(QStringLiteral("no hay documento"));
    QStringEncoder enc(m_codificacion.toLatin1().constData());
    if (!enc.isValid())
        return falla(QStringLiteral("codificación desconocida ") + m_codificacion);
    // Encoding comes before the file is opened, so text that does not fit leaves the disk
    // untouched. The values went through escapa, but the names of added elements did not, and
    // these can still fail here.
    const QByteArray cuerpo = enc.encode(textoModificado());
    if (enc.hasError())
        return falla(QStringLiteral("el texto no cabe en la codificación ") + m_codificacion);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure
    // midway keeps the old file. A failed write also makes commit() fail, which is why the two
    // writes are not checked one by one.
    QSaveFile f(archivo);
    if (!f.open(QIODevice::WriteOnly))
        return falla(f.errorString());
    f.write(m_bom);
    f.write(cuerpo);
    if (!f.commit())
        return falla(f.errorString());
    return true;
}

// ---- The ERP's files -----------------------------------------------------------------------------

QString nodoUsuarioXml(const QString& usuarioSO) {
    QString r = usuarioSO;
    // Only these five lowercase vowels are replaced; "Á" or "ñ" pass through unchanged.
    for (const QChar c : {QChar(0xE1), QChar(0xE9), QChar(0xED), QChar(0xF3), QChar(0xFA)})
        r.replace(c, QLatin1Char('_'));
    return r;
}

QString nombreUsuarioSO() {
#ifdef Q_OS_WIN
    return qEnvironmentVariable("USERNAME");
#else
    // The account comes from the effective user id, which the environment cannot alter; USER
    // serves only when that id has no entry in the user database.
    if (const passwd* pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
#endif
}

QList<EntradaConexion> conexionesXml(const DocumentoXml& comun) {
    QList<EntradaConexion> r;
    const DocumentoXml::Nodo* lista = comun.busca({QStringLiteral("ProgramData"), QStringLiteral("LocalMachine"),
                                                   QStringLiteral("Software"), QStringLiteral("Microsip"),
                                                   QStringLiteral("Conexiones")});
    if (!lista)
        return r;
    for (const auto& n : lista->hijos) {
        const DocumentoXml::Nodo* dir = n->hijo(QStringLiteral("Directorio_de_datos"));
        if (!dir)
            continue;
        const DocumentoXml::Nodo* srv = n->hijo(QStringLiteral("Nombre_del_servidor"));
        const DocumentoXml::Nodo* pro = n->hijo(QStringLiteral("Protocolo"));
        // The text must be exactly "1"; a missing element or any other content, even "1" with
        // blanks around it, counts as 0.
        const int protocolo = pro && pro->texto == QLatin1String("1") ? 1 : 0;
        r.append({n->nombre, std::make_shared<TConn>(TConn::desde(protocolo, srv ? srv->texto : QString(),
                                                                   dir->texto))});
    }
    return r;
}

// The node belongs to local and lives as long as its loaded tree. It can be handed to ponTexto of
// that same document.
DocumentoXml::Nodo* barraMicrosipXml(const DocumentoXml& local, const QString& usuarioSO) {
    return local.busca({QStringLiteral("ProgramData"), QStringLiteral("CurrentUser"), nodoUsuarioXml(usuarioSO),
                        QStringLiteral("Software"), QStringLiteral("Microsip"), QStringLiteral("Barra_Microsip")});
}

// ---- Registry ------------------------------------------------------------------------------------

namespace RegistroMicrosip {

namespace {
const QString Organizacion = QStringLiteral("Microsip");
const QString AplicacionConexiones = QStringLiteral("Conexiones");
const QString Barra = QStringLiteral("Barra Microsip");
} // namespace

std::unique_ptr<QSettings> conexiones() {
#ifdef Q_OS_WIN
    // the ERP is a 32-bit program: its machine keys live in the 32-bit view
    return std::make_unique<QSettings>(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones"),
                                       QSettings::Registry32Format);
#else
    auto s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope, Organizacion, AplicacionConexiones);
    // With fallbacks on, QSettings would also look in the organisation-wide file, and its groups
    // would show up as connections.
    s->setFallbacksEnabled(false);
    return s;
#endif
}

std::unique_ptr<QSettings> barra() {
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsip\\Barra Microsip"),
                                       QSettings::Registry32Format);
#else
    auto s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, Organizacion, Barra);
    s->setFallbacksEnabled(false);
    return s;
#endif
}

// The test comes before any read or write in leeBarra and guardaBarra, so that remembering a user
// never creates the key where it did not exist.
bool existeBarra() {
#ifdef Q_OS_WIN
    QSettings padre(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsip"), QSettings::Registry32Format);
    return padre.childGroups().contains(Barra, Qt::CaseInsensitive);
#else
    return QFile::exists(barra()->fileName());
#endif
}

bool leeBarra(QString& usuario, QString& conexion) {
    if (!existeBarra())
        return false;
    auto s = barra();
    usuario = s->value(QStringLiteral("Usuario")).toString();
    conexion = s->value(QStringLiteral("Conexión")).toString();
    return true;
}

bool guardaBarra(const QString& usuario, const QString& conexion) {
    if (!existeBarra())
        return false;
    auto s = barra();
    s->setValue(QStringLiteral("Usuario"), usuario);
    s->setValue(QStringLiteral("Conexión"), conexion);
    // sync() writes at once, so the status read next covers the write itself. A true result thus
    // means that the key existed and that storing reported no error.
    s->sync();
    return s->status() == QSettings::NoError;
}

QList<EntradaConexion> leeConexiones() {
    QList<EntradaConexion> r;
    auto s = conexiones();
    // The group names are listed once, at the top level, before beginGroup moves into one of them.
    // Each beginGroup needs its endGroup, or the next name would be looked up inside the previous
    // group.
    for (const QString& g : s->childGroups()) {
        s->beginGroup(g);
        // A "Protocolo" that is missing or not a number reads as 0. Unlike conexionesXml, a subkey
        // without a folder still gives an entry.
        r.append({g, std::make_shared<TConn>(TConn::desde(s->value(QStringLiteral("Protocolo")).toInt(),
                                                           s->value(QStringLiteral("Nombre del servidor")).toString(),
                                                           s->value(QStringLiteral("Directorio de datos")).toString()))});
        s->endGroup();
    }
    return r;
}

} // namespace RegistroMicrosip

// ---- Configuration database ----------------------------------------------------------------------

namespace EmpresasConfig {

namespace {

std::unique_ptr<fb::Statement> consulta(Conexiones& c, const QString& sql) {
    auto q = std::make_unique<fb::Statement>(c.fbConfig, &c.fbConfigTrans);
    q->setAutoStart(true);
    q->setTrimChar(true);
    q->setSql(sql);
    return q;
}

} // namespace

QStringList empresasDeUsuario(Conexiones& c, const QString& usuario) {
    auto q = consulta(c, QStringLiteral("select usuario_id, acceso_empresas from usuarios "
                                        "where nombre = :n and tipo = 'U'"));
    // User names are compared in capitals, here and in the settings tree, so the typed case does
    // not matter. With no matching row limitado stays false, which leads to the full company list
    // below.
    q->setParam(QStringLiteral("n"), usuario.toUpper());
    q->exec();
    qint64 id = 0;
    bool limitado = false;
    if (q->next()) {
        id = q->field(0).asInt64();
        limitado = q->field(1).asString() == QLatin1String("L");
    }
    q->close();

    if (limitado) {
        q = consulta(c, QStringLiteral("select e.nombre_corto from empresas e join empresas_usuarios eu "
                                       "on eu.empresa_id = e.empresa_id where eu.usuario_id = :u"));
        q->setParam(QStringLiteral("u"), id);
    } else {
        q = consulta(c, QStringLiteral("select nombre_corto from empresas"));
    }
    q->exec();
    QStringList r;
    while (q->next())
        r << q->field(0).asString();
    q->close();
    return r;
}

QString empresaRecordada(Conexiones& c, const QString& usuario) {
    // The tree is walked in one query by joining each element to its parent: the user at the root
    // (padre_id 0), "Microsip" under it, and "Empresa" under that, whose valor is the company's id
    // as text.
    auto q = consulta(c, QStringLiteral(
                             "select e.valor from registry u "
                             "join registry m on m.padre_id = u.elemento_id and m.nombre = 'Microsip' "
                             "join registry e on e.padre_id = m.elemento_id and e.nombre = 'Empresa' "
                             "where u.padre_id = 0 and u.nombre = :u"));
    q->setParam(QStringLiteral("u"), usuario.toUpper());
    q->exec();
    const QString valor = q->next() ? q->field(0).asString().trimmed() : QString();
    q->close();
    bool ok = false;
    // A missing, empty or non-numeric value fails the conversion and counts as nothing remembered.
    // A stored "12" goes on to the lookup, which also ends empty if company 12 no longer exists.
    const qint64 id = valor.toLongLong(&ok);
    if (!ok || id <= 0)
        return QString();
    q = consulta(c, QStringLiteral("select nombre_corto from empresas where empresa_id = :id"));
    q->setParam(QStringLiteral("id"), id);
    q->exec();
    const QString nombre = q->next() ? q->field(0).asString() : QString();
    q->close();
    return nombre;
}

int empresaId(Conexiones& c, const QString& nombreCorto) {
    auto q = consulta(c, QStringLiteral("select empresa_id from empresas where nombre_corto = :n"));
    q->setParam(QStringLiteral("n"), nombreCorto);
    q->exec();
    const int id = q->next() ? q->field(0).asInt() : 0;
    q->close();
    return id;
}

// The parameter hides the function empresaId within this body. The commit is inside the try, so
// its failure also leads to the rollback and false.
bool recuerdaEmpresa(Conexiones& c, const QString& usuario, int empresaId) {
    try {
        registry_erp::escribeValor(c, {usuario.toUpper(), QStringLiteral("Microsip")}, QStringLiteral("Empresa"),
                                   QString::number(empresaId));
        c.TCommit_Config();
        return true;
    } catch (const std::exception&) {
        // The rollback can throw as well, for instance when the connection is lost; this is
        // swallowed so that the caller just gets false.
        try {
            c.TRollback_Config();
        } catch (const std::exception&) {
        }
        return false;
    }
}

} // namespace EmpresasConfig
