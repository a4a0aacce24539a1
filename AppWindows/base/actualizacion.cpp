/*
 * Decides whether a company database fits this program and upgrades it when it does not.
 * Compatibilidad does the checking; ActualizaDB::Ejecuta turns down a newer schema, lets Procesa
 * run the SQL scripts, creates the report folders and records the version last. Procesa lets
 * statements fail and afterwards compares what analiza read from their text with the database
 * catalog, so a CREATE that failed because its object was there already does no harm. The
 * Sentencia list carries errors from the run to that comparison, and the version is written only
 * if it found nothing wanting.
 */
#include "actualizacion.h"

#include "conexiones.h"
#include "fb/scriptrunner.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <memory>
#include <mutex>
#include <optional>

// Resources of a static library are registered by hand.
static void iniciaRecursosEsquema() {
    // Q_INIT_RESOURCE may not be used inside a namespace, so this function has to stay outside the
    // one below.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(schema); });
}

namespace {

const QString TituloAviso = QStringLiteral("Aviso del sistema");
const QString MsgActualizar = QStringLiteral("Es necesario actualizar la base de datos para continuar");
const QString MsgVersionNueva =
    QStringLiteral("La base de datos no es compatible, debe actualizar el sistema Puntos Ostrevia");

fb::Tpb lectura() {
    fb::Tpb t;
    t.readOnly = true;
    return t;
}

// Looks in its own read-only transaction, so it sees what is committed at that moment. The name
// must be in capitals, as Firebird stores unquoted names. Views count too, unlike in
// cargaCatalogo.
bool existeTabla(fb::Database& db, const QString& nombre) {
    fb::Transaction tr(db, lectura());
    fb::Statement q(db, &tr);
    q.setSql(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = :n"));
    q.setParam(QStringLiteral("n"), nombre);
    q.exec();
    const bool hay = q.next() && q.field(0).asInt() > 0;
    q.close();
    tr.commit();
    return hay;
}

} // namespace

// Compatibilidad ---------------------------------------------------------------------------

QString Compatibilidad::versionTexto(const QString& v) {
    // One digit, two digits, then up to two more without their leading zero: "72205" gives
    // "7.22.5", "722" gives "7.22". Shorter input just yields fewer parts, and an empty string
    // stays empty.
    QString r = v.left(1);
    if (v.size() > 1) r += QLatin1Char('.') + v.mid(1, 2);
    if (v.size() > 3) r += QLatin1Char('.') + QString::number(v.mid(3, 2).toInt());
    return r;
}

QString Compatibilidad::mensajeMicrosip(const QString& versionM) {
    return QStringLiteral("El Vorlanta ") + AnioSistema +
           QStringLiteral(" no es compatible con la versión de Microsip ") + versionM;
}

// Besides its answer it leaves the readable version in VersionM, which VerificaDB puts into its
// message; call it before reading that field.
bool Compatibilidad::VersionMicrosip() {
    fb::Statement q(m_c.fbMetadatos, &m_c.fbMetaTrans);
    q.setAutoStart(true);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("SELECT substring(max(v.version_sis) from 1 for 3), max(v.version_sis) version "
                            "FROM versiones_sis v JOIN sistemas s on s.sistema_id = v.sistema_id "
                            "WHERE s.nombre = :sistema"));
    q.setParam(QStringLiteral("sistema"), QStringLiteral("Microsip - Administración"));
    q.exec();
    int primeros = 0;
    QString version;
    if (q.next()) {
        primeros = q.field(0).asString().trimmed().toInt();
        version = q.field(1).asString().trimmed();
    }
    q.close();
    VersionM = versionTexto(version);
    // Only the first three characters of the highest version decide: 72205 counts as 722 and
    // passes, 73001 counts as 730 and does not.
    return primeros <= 722;
}

bool Compatibilidad::existeRegistro() {
    return existeTabla(m_c.fbDatabase, QStringLiteral("KVO_REGISTRO"));
}

QString Compatibilidad::versionEsquema() {
    // A database error becomes the version "0" instead of an exception, while a missing row gives
    // an empty string. Callers can therefore compare the result without a try of their own.
    try {
        fb::Transaction tr(m_c.fbDatabase, lectura());
        fb::Statement q(m_c.fbDatabase, &tr);
        q.setSql(QStringLiteral(
            "select valor from kvo_registro where padre_id = 0 and nombre = :n and tipo = 'V'"));
        q.setParam(QStringLiteral("n"), QStringLiteral("InvKvo_DB"));
        q.exec();
        QString v;
        if (q.next()) v = q.field(0).asString();
        q.close();
        tr.commit();
        return v;
    } catch (const fb::Error&) {
        return QStringLiteral("0");
    }
}

// The checks run from the outside in: the host system's version, then the registry table, then the
// schema version kept in that table. For the login the upgrade and newer-version cases leave the
// message empty and speak through aviso alone; the host system's message is set either way.
Verificacion Compatibilidad::VerificaDB(bool paraLogin) {
    Verificacion r;
    r.titulo = TituloAviso;
    if (!VersionMicrosip()) {
        r.aviso = Verificacion::MicrosipIncompatible;
        r.mensaje = mensajeMicrosip(VersionM);
        return r;
    }
    if (!existeRegistro()) {
        r.aviso = Verificacion::Actualizar;
        if (!paraLogin) r.mensaje = MsgActualizar;
        return r;
    }
    const QString v = versionEsquema();
    // tables added without a new version: a company upgraded before they came still needs the upgrade
    if (v == VersionEsquema && existeTabla(m_c.fbDatabase, QStringLiteral("KVO_FOLIOS_CM")) &&
        existeTabla(m_c.fbDatabase, QStringLiteral("KVO_ETIQUETAS_TURNO"))) {
        r.ok = true;
        return r;
    }
    // Versions are compared as text, so their form must keep them in order when sorted that way.
    // An equal version with one of the two tables absent is not greater and ends in the upgrade
    // branch.
    if (v > VersionEsquema) {
        r.aviso = Verificacion::VersionNueva;
        if (!paraLogin) r.mensaje = MsgVersionNueva;
    } else {
        r.aviso = Verificacion::Actualizar;
        if (!paraLogin) r.mensaje = MsgActualizar;
    }
    return r;
}

// Copies MsgActualizar during static initialisation, so it has to stay below that constant in this
// same file.
const QString Compatibilidad::TextoActualizar = MsgActualizar;

// ActualizaDB ------------------------------------------------------------------------------

const QString ActualizaDB::MensajeRechazo =
    QStringLiteral("La base de datos no es compatible, es necesario actualizar el sistema Puntos Ostrevia ");

QStringList ActualizaDB::scripts() {
    iniciaRecursosEsquema();
    QStringList r;
    // The order is that of execution, tables before the data that goes into them, and it pairs by
    // index with avisos in Procesa: a new script needs its notice at the same place there. A
    // missing resource throws std::runtime_error, which the fb::Error handlers of the upgrade let
    // through.
    for (const char* nombre : {"tablas", "datos", "indices", "procedimientos", "permisos"}) {
        QFile f(QStringLiteral(":/schema/%1.sql").arg(QLatin1String(nombre)));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(std::string("schema script missing from the resources: ") + nombre);
        r << QString::fromUtf8(f.readAll());
    }
    return r;
}

void ActualizaDB::Log(const QString& texto) {
    // An empty text makes a blank line without the time.
    const QString linea = texto.isEmpty() ? QString()
                                          : QLocale().toString(QTime::currentTime(), QLocale::ShortFormat) +
                                                QStringLiteral(": ") + texto;
    m_bitacora << linea;
    if (m_log) m_log(linea);
}

QString ActualizaDB::Objeto::descripcion() const {
    switch (tipo) {
    case Tabla:
        return QStringLiteral("la tabla ") + nombre;
    case Columna:
        return QStringLiteral("la columna %1 de %2").arg(nombre, tabla);
    case TipoColumna:
        return QStringLiteral("el tipo %1 de la columna %2 de %3").arg(detalle, nombre, tabla);
    case Restriccion:
        return QStringLiteral("la restricción %1 de %2").arg(nombre, tabla);
    case Indice:
        return QStringLiteral("el índice %1 de %2").arg(nombre, tabla);
    case Secuencia:
        return QStringLiteral("la secuencia ") + nombre;
    case Disparador:
        return QStringLiteral("el disparador ") + nombre;
    case Procedimiento:
        return QStringLiteral("el procedimiento ") + nombre;
    case Permiso: {
        // Turns the catalog's one-letter privileges back into words, the reverse of letras in
        // analiza; a letter not listed is shown as it is. For a permission nombre holds the
        // letter, tabla the object and detalle the grantee.
        static const QHash<QString, QString> palabras = {{QStringLiteral("S"), QStringLiteral("SELECT")},
                                                         {QStringLiteral("I"), QStringLiteral("INSERT")},
                                                         {QStringLiteral("U"), QStringLiteral("UPDATE")},
                                                         {QStringLiteral("D"), QStringLiteral("DELETE")},
                                                         {QStringLiteral("R"), QStringLiteral("REFERENCES")},
                                                         {QStringLiteral("X"), QStringLiteral("EXECUTE")},
                                                         {QStringLiteral("G"), QStringLiteral("USAGE")}};
        return QStringLiteral("el permiso %1 sobre %2 para %3")
            .arg(palabras.value(nombre, nombre), tabla, detalle);
    }
    }
    return nombre;
}

namespace {

// Splits at the commas outside parentheses.
QStringList partesDeNivel(const QString& s) {
    // "A NUMERIC(18,2), B INTEGER" gives two parts, because the comma of the type is met at level
    // 1. What follows the last comma is added after the loop, so there is at least one part, even
    // for empty text.
    QStringList r;
    int nivel = 0;
    qsizetype desde = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'(')
            ++nivel;
        else if (c == u')')
            --nivel;
        else if (c == u',' && nivel == 0) {
            r << s.mid(desde, i - desde).trimmed();
            desde = i + 1;
        }
    }
    r << s.mid(desde).trimmed();
    return r;
}

QRegularExpression rx(const char* patron) {
    return QRegularExpression(QLatin1String(patron), QRegularExpression::CaseInsensitiveOption |
                                                         QRegularExpression::DotMatchesEverythingOption);
}

// A constraint is known by what it is, not by its name, so that one made by an
// older release under another name counts: "PRIMARY KEY:A,B", "UNIQUE:C",
// "FOREIGN KEY:D", "CHECK:". Empty when the text is no constraint.
QString claseRestriccion(const QString& definicion) {
    // Expects single-spaced text, as simplified() in analiza leaves it. "CONSTRAINT PK_T PRIMARY
    // KEY (a, b)" gives "PRIMARY KEY:A,B", the form cargaCatalogo builds from the system tables;
    // the two must change together.
    static const QRegularExpression r =
        rx(R"(^(?:CONSTRAINT \w+ )?(PRIMARY KEY|UNIQUE|FOREIGN KEY|CHECK) ?(?:\(([^)]*)\))?)");
    const QRegularExpressionMatch m = r.match(definicion);
    if (!m.hasMatch()) return {};
    const QString clase = m.captured(1).toUpper();
    QStringList columnas;
    // A CHECK has no column list to compare, so the checks of a table share the one key "CHECK:".
    if (clase != QLatin1String("CHECK")) {
        for (const QString& c : m.captured(2).split(QLatin1Char(',')))
            columnas << c.trimmed().toUpper();
    }
    return clase + QLatin1Char(':') + columnas.join(QLatin1Char(','));
}

} // namespace

// What a statement of the scripts makes, read from its text.
ActualizaDB::Sentencia ActualizaDB::analiza(const fb::ScriptStatement& st) {
    static const QRegularExpression creaTabla = rx(R"(^CREATE TABLE (\w+) \((.*)\)$)");
    static const QRegularExpression creaIndice =
        rx(R"(^CREATE (?:UNIQUE )?(?:(?:ASC|ASCENDING|DESC|DESCENDING) )?INDEX (\w+) ON (\w+))");
    // Has to be tried before agregaColumna, whose pattern would also match here and take the word
    // CONSTRAINT for a column name.
    static const QRegularExpression agregaRestriccion =
        rx(R"(^ALTER TABLE (\w+) ADD (CONSTRAINT (\w+) .*)$)");
    static const QRegularExpression agregaColumna = rx(R"(^ALTER TABLE (\w+) ADD (\w+) )");
    static const QRegularExpression cambiaTipo =
        rx(R"(^ALTER TABLE (\w+) ALTER (?:COLUMN )?(\w+) TYPE (.+)$)");
    static const QRegularExpression creaSecuencia = rx(R"(^CREATE (?:SEQUENCE|GENERATOR) (\w+)$)");
    static const QRegularExpression creaDisparador = rx(R"(^CREATE (OR ALTER )?TRIGGER (\w+) FOR (\w+))");
    static const QRegularExpression creaProcedimiento = rx(R"(^CREATE (OR ALTER )?PROCEDURE (\w+))");
    static const QRegularExpression otorga = rx(
        R"(^GRANT (.+) ON (?:TABLE |PROCEDURE |SEQUENCE |GENERATOR )?(\w+) TO (?:ROLE |USER |PROCEDURE |TRIGGER )?(\w+)(?: WITH GRANT OPTION)?$)");

    Sentencia s;
    s.st = st;
    // The patterns are written for single spaces and no line breaks, so they are matched against
    // this text and not against the original.
    const QString t = st.text.simplified();
    QRegularExpressionMatch m;
    // Unquoted names are stored in capitals and the catalog sets are compared exactly, so names
    // are raised here. The lambda holds m by reference and thus reads whichever match was assigned
    // last.
    auto mayus = [&m](int i) { return m.captured(i).toUpper(); };

    if ((m = creaTabla.match(t)).hasMatch()) {
        const QString tabla = mayus(1);
        // One statement yields several objects: "CREATE TABLE T (A INTEGER, PRIMARY KEY (A))"
        // gives the table T, its column A and the constraint "PRIMARY KEY:A". A table from an
        // older release that lacks a newer column is thus reported by that column.
        s.objetos << Objeto{Objeto::Tabla, tabla, {}, {}};
        for (const QString& parte : partesDeNivel(m.captured(2))) {
            const QString primera = parte.section(QLatin1Char(' '), 0, 0).toUpper();
            const QString clase = claseRestriccion(parte);
            if (!clase.isEmpty()) {
                // An unnamed constraint is called by its kind in the log; the lookup goes by
                // clase, not by this name.
                const QString nombre = primera == QLatin1String("CONSTRAINT")
                                           ? parte.section(QLatin1Char(' '), 1, 1).toUpper()
                                           : clase.section(QLatin1Char(':'), 0, 0);
                s.objetos << Objeto{Objeto::Restriccion, nombre, tabla, clase};
            } else {
                s.objetos << Objeto{Objeto::Columna, primera, tabla, {}};
            }
        }
    } else if ((m = creaIndice.match(t)).hasMatch()) {
        s.objetos << Objeto{Objeto::Indice, mayus(1), mayus(2), {}};
    } else if ((m = agregaRestriccion.match(t)).hasMatch()) {
        s.objetos << Objeto{Objeto::Restriccion, mayus(3), mayus(1), claseRestriccion(m.captured(2))};
    } else if ((m = agregaColumna.match(t)).hasMatch()) {
        s.objetos << Objeto{Objeto::Columna, mayus(2), mayus(1), {}};
    } else if ((m = cambiaTipo.match(t)).hasMatch()) {
        QString tipo = mayus(3);
        // "NUMERIC(18, 2)" must become "NUMERIC(18,2)", the form that the pattern in existe
        // accepts.
        tipo.remove(QLatin1Char(' '));
        s.objetos << Objeto{Objeto::TipoColumna, mayus(2), mayus(1), tipo};
    } else if ((m = creaSecuencia.match(t)).hasMatch()) {
        s.objetos << Objeto{Objeto::Secuencia, mayus(1), {}, {}};
    } else if ((m = creaDisparador.match(t)).hasMatch()) {
        // With OR ALTER the object being there proves nothing, as it may be the former body.
        // reemplaza makes Procesa count a failure of such a statement even though the object is
        // found.
        s.reemplaza = !m.captured(1).isEmpty();
        s.objetos << Objeto{Objeto::Disparador, mayus(2), mayus(3), {}};
    } else if ((m = creaProcedimiento.match(t)).hasMatch()) {
        s.reemplaza = !m.captured(1).isEmpty();
        s.objetos << Objeto{Objeto::Procedimiento, mayus(2), {}, {}};
    } else if ((m = otorga.match(t)).hasMatch()) {
        static const QHash<QString, QString> letras = {{QStringLiteral("SELECT"), QStringLiteral("S")},
                                                       {QStringLiteral("INSERT"), QStringLiteral("I")},
                                                       {QStringLiteral("UPDATE"), QStringLiteral("U")},
                                                       {QStringLiteral("DELETE"), QStringLiteral("D")},
                                                       {QStringLiteral("REFERENCES"), QStringLiteral("R")},
                                                       {QStringLiteral("EXECUTE"), QStringLiteral("X")},
                                                       {QStringLiteral("USAGE"), QStringLiteral("G")}};
        s.reemplaza = true;
        QStringList privilegios;
        for (const QString& p : m.captured(1).toUpper().split(QLatin1Char(','))) {
            const QString palabra = p.trimmed();
            // The catalog keeps a row per privilege, so ALL is spread into the five letters it
            // stands for on a table, and each one is looked up by itself.
            if (palabra == QLatin1String("ALL"))
                privilegios << QStringLiteral("S") << QStringLiteral("I") << QStringLiteral("U")
                            << QStringLiteral("D") << QStringLiteral("R");
            else
                privilegios << letras.value(palabra, palabra);
        }
        for (const QString& p : privilegios)
            s.objetos << Objeto{Objeto::Permiso, p, mayus(2), mayus(3)};
    } else {
        // data and anything else: nothing to look up, a failure is a failure
        s.reemplaza = true;
    }
    return s;
}

// What the database holds, as sets of text keys. Keys of several parts are joined with "|" in the
// column order of the queries in cargaCatalogo, and existe must join them in that same order.
struct ActualizaDB::Catalogo {
    QSet<QString> tablas, columnas, restricciones, indices, secuencias, disparadores, procedimientos,
        permisos;
};

void ActualizaDB::cargaCatalogo() {
    auto cat = std::make_shared<Catalogo>();
    fb::Database& db = m_c.fbDatabase;
    fb::Transaction tr(db, lectura());
    fb::TransactionGuard guarda(tr);
    fb::Statement q(db, &tr);
    q.setTrimChar(true);
    // System names may come padded with blanks, so each part is trimmed before joining; a padded
    // key would not be found by existe.
    auto carga = [&q](const char* sql, QSet<QString>& destino) {
        q.setSql(QLatin1String(sql));
        q.exec();
        while (q.next()) {
            QStringList partes;
            for (int i = 0; i < q.columnCount(); ++i)
                partes << q.field(i).asString().trimmed();
            destino.insert(partes.join(QLatin1Char('|')));
        }
        q.close();
    };
    // The condition leaves views out, so a view with the name of a table does not pass for it.
    carga("select rdb$relation_name from rdb$relations where rdb$view_blr is null", cat->tablas);
    carga("select rdb$relation_name, rdb$field_name from rdb$relation_fields", cat->columnas);
    // constraints by table, kind and columns in order
    q.setSql(
        QStringLiteral("select rc.rdb$constraint_name, rc.rdb$relation_name, rc.rdb$constraint_type, "
                       "s.rdb$field_name from rdb$relation_constraints rc left join rdb$index_segments s "
                       "on s.rdb$index_name = rc.rdb$index_name "
                       "order by rc.rdb$constraint_name, s.rdb$field_position"));
    q.exec();
    // The query gives a row per constraint column, sorted by constraint and position. Columns pile
    // up here while the name stays the same, and cierra stores the finished key when it changes.
    // Two rows with A and B become "T|PRIMARY KEY:A,B".
    QString actual, clave;
    QStringList columnas;
    const auto cierra = [&] {
        // The first change of name comes before there is a constraint to store.
        if (!actual.isEmpty()) cat->restricciones.insert(clave + columnas.join(QLatin1Char(',')));
    };
    while (q.next()) {
        const QString nombre = q.field(0).asString().trimmed();
        if (nombre != actual) {
            cierra();
            actual = nombre;
            clave = q.field(1).asString().trimmed() + QLatin1Char('|') + q.field(2).asString().trimmed() +
                    QLatin1Char(':');
            columnas.clear();
        }
        // Constraints without an index, such as CHECK, get a null column from the left join and
        // keep an empty list.
        if (!q.field(3).isNull()) columnas << q.field(3).asString().trimmed();
    }
    // The last constraint has no change of name after it and would be lost without this call.
    cierra();
    q.close();

    carga("select rdb$relation_name, rdb$index_name from rdb$indices", cat->indices);
    carga("select rdb$generator_name from rdb$generators", cat->secuencias);
    carga("select rdb$relation_name, rdb$trigger_name from rdb$triggers", cat->disparadores);
    carga("select rdb$procedure_name from rdb$procedures", cat->procedimientos);
    carga("select rdb$relation_name, rdb$user, rdb$privilege from rdb$user_privileges", cat->permisos);
    guarda.commit();
    // Handed over once everything was read, so a failed query does not leave a half-filled catalog
    // behind.
    m_cat = std::move(cat);
}

bool ActualizaDB::existe(const Objeto& o) {
    // cargaCatalogo must have run before, since m_cat is used without a test. All kinds but the
    // column type are answered from it in memory; that one leaves the switch and asks the
    // database.
    const Catalogo& c = *m_cat;
    const QChar sep = QLatin1Char('|');
    switch (o.tipo) {
    case Objeto::Tabla:
        return c.tablas.contains(o.nombre);
    case Objeto::Columna:
        return c.columnas.contains(o.tabla + sep + o.nombre);
    case Objeto::Restriccion:
        return c.restricciones.contains(o.tabla + sep + o.detalle);
    case Objeto::Indice:
        return c.indices.contains(o.tabla + sep + o.nombre);
    case Objeto::Secuencia:
        return c.secuencias.contains(o.nombre);
    case Objeto::Disparador:
        return c.disparadores.contains(o.tabla + sep + o.nombre);
    case Objeto::Procedimiento:
        return c.procedimientos.contains(o.nombre);
    case Objeto::Permiso:
        return c.permisos.contains(o.tabla + sep + o.detalle + sep + o.nombre);
    case Objeto::TipoColumna:
        break;
    }

    // A type change: a domain by name, an exact numeric by precision and scale.
    fb::Database& db = m_c.fbDatabase;
    fb::Transaction tr(db, lectura());
    fb::TransactionGuard guarda(tr);
    fb::Statement q(db, &tr);
    q.setTrimChar(true);
    q.setSql(QStringLiteral(
        "select rf.rdb$field_source, f.rdb$field_type, f.rdb$field_precision, f.rdb$field_scale "
        "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
        "where rf.rdb$relation_name = :t and rf.rdb$field_name = :c"));
    q.setParam(QStringLiteral("t"), o.tabla);
    q.setParam(QStringLiteral("c"), o.nombre);
    q.exec();
    // No row means that the column itself is not there, so the type change cannot have been
    // applied.
    if (!q.next()) return false;
    static const QRegularExpression exacto(QStringLiteral("^(?:NUMERIC|DECIMAL)\\((\\d+),(\\d+)\\)$"));
    const QRegularExpressionMatch m = exacto.match(o.detalle);
    if (m.hasMatch()) {
        const int tipo = q.field(1).asInt();
        const bool entero = tipo == 7 || tipo == 8 || tipo == 16; // smallint, integer, bigint storage
        // Firebird stores the scale as a negative number: NUMERIC(18,2) has precision 18 and scale
        // -2, hence the sign. NUMERIC and DECIMAL are not told apart.
        return entero && q.field(2).asInt() == m.captured(1).toInt() &&
               -q.field(3).asInt() == m.captured(2).toInt();
    }
    // Any other type is taken for a domain, whose name is the field source of a column declared
    // with it.
    return q.field(0).asString().trimmed() == o.detalle;
}

bool ActualizaDB::Procesa() {
    static const QStringList avisos = {
        QStringLiteral(" - Se crearon las tablas"), QStringLiteral(" - Se insertaron los datos"),
        QStringLiteral(" - Se crearon los índices"), QStringLiteral(" - Se crearon los procedimientos"),
        QStringLiteral(" - Se dieron permisos")};

    Log(QStringLiteral("Inicia"));
    m_sentencias.clear();
    const QStringList textos = scripts();
    for (int i = 0; i < textos.size(); ++i) {
        const QList<fb::ScriptStatement> lista = fb::splitScript(textos[i]);
        // m_sentencias runs on across the scripts, so this script's statement k is found at base +
        // k.
        const qsizetype base = m_sentencias.size();
        for (const fb::ScriptStatement& st : lista)
            m_sentencias << analiza(st);

        fb::Transaction tr(m_c.fbDatabase);
        fb::ScriptRunner runner(tr);
        runner.setContinueOnError(true);
        // failures are judged after the run by what exists
        runner.setErrorHandler([&](const fb::ScriptStatement& st, const fb::Error& e) {
            // The index comes from the address, which works as long as the runner hands over the
            // very elements of lista. The range test below ignores a statement from elsewhere.
            const qsizetype k = &st - lista.constData();
            if (k >= 0 && k < lista.size()) {
                Sentencia& s = m_sentencias[base + k];
                s.fallo = true;
                s.error = e.text();
            }
        });
        try {
            runner.run(lista);
        } catch (const fb::Error& e) {
            // the script stopped (the connection was lost): what did not run carries this error
            if (tr.active()) {
                try {
                    // On a lost connection the rollback can fail as well; the error that matters
                    // is e, which is logged below.
                    tr.rollback();
                } catch (const fb::Error&) {
                }
            }
            // Marks the whole script, including statements that ran before the stop, because their
            // work was not seen through. A statement that failed by itself keeps its own, more
            // telling error.
            for (qsizetype k = base; k < m_sentencias.size(); ++k) {
                Sentencia& s = m_sentencias[k];
                s.detenida = true;
                if (!s.fallo) s.error = e.text();
            }
            Log(e.text());
        }
        Log(avisos[i]);
    }

    bool completa = true;
    try {
        // Read after the last script, so the catalog shows the outcome of the whole run.
        cargaCatalogo();
        for (const Sentencia& s : std::as_const(m_sentencias)) {
            bool informada = false;
            // A plain CREATE TABLE on a second run fails, but its table and columns are found, so
            // nothing is logged and completa stays true. If one is absent, the line names it
            // together with the statement's error.
            for (const Objeto& o : s.objetos) {
                if (!existe(o)) {
                    Log(QStringLiteral("Falta ") + o.descripcion() +
                        (s.error.isEmpty() ? QString() : QStringLiteral(": ") + s.error));
                    completa = false;
                    informada = true;
                }
            }
            // the script stopped (its error is logged already): nothing of it counts as applied
            if (s.detenida && s.reemplaza)
                completa = false;
            else if (s.fallo && s.reemplaza && !informada) {
                // Reached when the objects are there, or none are known, and yet the statement had
                // to take effect. Data statements have no object to name, so their text is shown.
                // informada avoids a second line for a failure already reported as missing.
                const QString que =
                    s.objetos.isEmpty() ? s.st.text.simplified() : s.objetos.first().descripcion();
                Log(QStringLiteral("No se aplicó ") + que + QStringLiteral(": ") + s.error);
                completa = false;
            }
        }
    } catch (const fb::Error& e) {
        Log(QStringLiteral("No se pudo revisar la base de datos: ") + e.text());
        // A catalog that cannot be read proves nothing, so the upgrade counts as incomplete and
        // the version is not written.
        completa = false;
    }
    // The snapshot is valid for this run alone; the next one loads its own.
    m_cat.reset();
    if (!completa) Log(QStringLiteral("La versión de la base de datos no se actualizó"));

    Log(QString());
    Log(QStringLiteral("* Terminado *"));
    return completa;
}

bool ActualizaDB::CarpetasReporte() {
    try {
        m_c.TStart_Config();
        fb::Statement q(m_c.fbConfig, &m_c.fbConfigTrans);
        // The transaction is started by hand above and closed by hand below, so that the three
        // folders are created together or not at all. The statements must not start one
        // themselves.
        q.setAutoStart(false);
        fb::Statement ins(m_c.fbConfig, &m_c.fbConfigTrans);
        ins.setAutoStart(false);
        ins.setSql(QStringLiteral("INSERT INTO rb_folder (name, parent_id) VALUES (:name, :parent_id)"));
        q.setSql(
            QStringLiteral("SELECT folder_id FROM rb_folder WHERE name = :name and parent_id = :parent_id"));

        auto busca = [&q](const QString& nombre, qint64 padre) -> std::optional<qint64> {
            q.setParam(QStringLiteral("name"), nombre);
            q.setParam(QStringLiteral("parent_id"), padre);
            q.exec();
            std::optional<qint64> id;
            if (q.next() && !q.field(0).isNull()) id = q.field(0).asInt64();
            q.close();
            return id;
        };
        // The names form a path, starting from parent 0: the ID found or created for one folder
        // becomes the parent of the next. Folders that exist already are reused, so repeating the
        // run adds no duplicates.
        qint64 padre = 0;
        for (const QString& nombre :
             {QStringLiteral("Ostrevia"), QStringLiteral("Inventarios"), QStringLiteral("Formas")}) {
            std::optional<qint64> id = busca(nombre, padre);
            if (!id) {
                ins.setParam(QStringLiteral("name"), nombre);
                ins.setParam(QStringLiteral("parent_id"), padre);
                ins.exec();
                // The insert does not return the new ID, so it is looked up again. If there is
                // still none, the throw leads to the rollback below, because the next folder would
                // have no parent.
                id = busca(nombre, padre);
                if (!id)
                    throw fb::Error(0,
                                    QStringLiteral("La carpeta ") + nombre + QStringLiteral(" no se creó"));
            }
            padre = *id;
        }
        m_c.TCommit_Config();
        return true;
    } catch (const fb::Error& e) {
        try {
            // A failing rollback is swallowed so that the log shows the first error, the cause.
            m_c.TRollback_Config();
        } catch (const fb::Error&) {
        }
        Log(QStringLiteral("Error al crear las carpetas para los reportes:"));
        Log(e.text());
        return false;
    }
}

bool ActualizaDB::escribeVersion() {
    try {
        fb::Transaction tr(m_c.fbDatabase);
        fb::TransactionGuard guarda(tr);
        fb::Statement q(m_c.fbDatabase, &tr);
        // MATCHING finds the row by parent and name, so an upgrade overwrites the value instead of
        // adding a second row. Name, type and parent must stay those that versionEsquema asks for,
        // or the new version would not be seen.
        q.setSql(QStringLiteral("UPDATE OR INSERT INTO KVO_REGISTRO (NOMBRE, TIPO, PADRE_ID, VALOR) "
                                "VALUES (:n, 'V', 0, :v) MATCHING (PADRE_ID, NOMBRE)"));
        q.setParam(QStringLiteral("n"), QStringLiteral("InvKvo_DB"));
        q.setParam(QStringLiteral("v"), VersionEsquema);
        q.exec();
        guarda.commit();
        return true;
    } catch (const fb::Error& e) {
        Log(QStringLiteral("No se pudo guardar la versión de la base de datos:"));
        Log(e.text());
        return false;
    }
}

ActualizaDB::Resultado ActualizaDB::Ejecuta() {
    Resultado r;
    Compatibilidad comp(m_c);
    try {
        // The version is asked for only if its table exists. A newer database is refused here,
        // before a script has touched it.
        if (comp.existeRegistro() && comp.versionEsquema() > VersionEsquema) {
            r.rechazada = true;
            r.mensaje = MensajeRechazo;
            return r;
        }
    } catch (const fb::Error&) {
        // an unreadable version does not stop the upgrade
    }
    r.completa = Procesa();
    // The folders are tried even after an incomplete run, and their failure does not hold back the
    // version, which hangs on completa alone. Leaving the version unwritten keeps the old value in
    // place.
    r.carpetas = CarpetasReporte();
    if (r.completa) r.versionEscrita = escribeVersion();
    return r;
}
