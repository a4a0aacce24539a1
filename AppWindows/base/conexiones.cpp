/*
 * Manages four database connections, the transactions on them and the statements that run in those
 * transactions. Conectar turns a failed attach into a result for the caller to show, while
 * ChecarUsuario uses an attach as a password test. The T... methods start and end transactions
 * only when their state calls for it, so nested use is harmless to work in progress. creaQuery
 * picks the transaction from the database and the intended use. cerrar ends the transactions,
 * frees the statements and detaches, in that order.
 */
#include "conexiones.h"

const QString Conexiones::Rol = QStringLiteral("USUARIO_MICROSIP");

QString ResultadoConexion::titulo() const {
    return errorDatos ? QStringLiteral("Error de datos") : QStringLiteral("Aviso del sistema");
}

// Members are built in declaration order, databases first, then transactions, then statements, and
// destroyed in reverse. Keep that order in the class, since each refers to one built before it.
// Query gets no auto-commit here: its work stays in fbUpdateTrans until TCommit or TRollback.
Conexiones::Conexiones()
    : fbViewTrans(fbDatabase), fbUpdateTrans(fbDatabase), fbConfigTrans(fbConfig), fbMetaTrans(fbMetadatos),
      ViewColectora(FDConnectionColectora, fb::Tpb::serverDefaults()),
      TranColectora(FDConnectionColectora, fb::Tpb::serverDefaults()), Query(fbDatabase, &fbUpdateTrans),
      QueryM(fbMetadatos, &fbMetaTrans) {
    fbDatabase.setAutoReconnect(true);
    Query.setAutoStart(true);
    Query.setTrimChar(true);
    QueryM.setAutoStart(true);
    QueryM.setTrimChar(true);
}

Conexiones::~Conexiones() { cerrar(); }

QString Conexiones::rutaServidor(const QString& ruta) {
    // "\\srv\datos\x.fdb" becomes "srv:datos\x.fdb". With no backslash after the server name there
    // is no folder to split off, and the path is returned as it came.
    if (ruta.startsWith(QLatin1String("\\\\"))) {
        const QString resto = ruta.mid(2);
        const qsizetype sep = resto.indexOf(QLatin1Char('\\'));
        if (sep > 0)
            return resto.left(sep) + QLatin1Char(':') + resto.mid(sep + 1);
        return ruta;
    }
    // "C:\x.fdb" has its colon at 1, so it becomes "localhost:C:\x.fdb"; "srv:/x.fdb" has it at 3
    // and is kept. A path without a colon gives -1 and also gets the prefix.
    const qsizetype colon = ruta.indexOf(QLatin1Char(':'));
    // a host has two characters or more (a drive letter has one) and is not a path itself
    if (colon > 1 && !ruta.startsWith(QLatin1Char('/')) && !ruta.startsWith(QLatin1Char('\\')))
        return ruta;
    return QStringLiteral("localhost:") + ruta;
}

fb::ConnectParams Conexiones::parametros(const QString& ruta, const QString& usuario, const QString& password) {
    fb::ConnectParams p;
    p.database = rutaServidor(ruta);
    p.user = usuario;
    p.password = password;
    p.role = Rol;
    p.dialect = 3;
    return p;
}

// A user made of blanks counts as missing, but a password made of blanks is accepted.
bool Conexiones::credencialesCompletas(const fb::ConnectParams& p) {
    return !p.user.trimmed().isEmpty() && !p.password.isEmpty();
}

// Does not throw for fb::Error or std::exception; the caller must look at ok. DB needs its
// parameters set beforehand.
ResultadoConexion Conexiones::Conectar(fb::Database& DB) {
    ResultadoConexion r;
    if (!credencialesCompletas(DB.params())) {
        // the client library would fill a missing user or password from the process's environment
        r.ok = false;
        r.errorDatos = true;
        r.codigo = fb::gds::login;
        r.mensaje = QStringLiteral("El nombre de usuario o contraseña no es válido");
        return r;
    }
    try {
        DB.connect();
    } catch (const fb::Error& e) {
        r.ok = false;
        r.codigo = e.code();
        // A nonzero code is reported as a database error with its number; code 0 gets the general
        // connection text and leaves errorDatos false.
        if (e.code() != 0) {
            r.errorDatos = true;
            if (e.code() == fb::gds::login)
                r.mensaje = QStringLiteral("El nombre de usuario o contraseña no es válido");
            else
                r.mensaje = QStringLiteral("Error ") + QString::number(e.code()) + QLatin1Char('\r') + e.text();
        } else {
            r.mensaje = QStringLiteral("Ocurrió un error al conectarse a la base de datos:") + QLatin1Char('\r') +
                        e.text();
        }
    } catch (const std::exception& e) {
        r.ok = false;
        r.mensaje = QStringLiteral("Ocurrió un error al conectarse a la base de datos:") + QLatin1Char('\r') +
                    QString::fromLocal8Bit(e.what());
    }
    return r;
}

// A transaction already open is joined, not restarted, so GetNextCatId can call this in the middle
// of an action. TCommit and TRollback end only the write transaction; the view one stays open.
void Conexiones::TStart() {
    if (!fbUpdateTrans.active())
        fbUpdateTrans.start();
    if (!fbViewTrans.active())
        fbViewTrans.start();
}

void Conexiones::TCommit() {
    if (fbUpdateTrans.active())
        fbUpdateTrans.commit();
}

void Conexiones::TRollback() {
    if (fbUpdateTrans.active())
        fbUpdateTrans.rollback();
}

void Conexiones::TStart_Config() {
    if (!fbConfigTrans.active())
        fbConfigTrans.start();
}

void Conexiones::TCommit_Config() {
    if (fbConfigTrans.active())
        fbConfigTrans.commit();
}

void Conexiones::TRollback_Config() {
    if (fbConfigTrans.active())
        fbConfigTrans.rollback();
}

// error, when given, is filled on success too. The configuration transaction is left open for the
// reads and writes that follow.
bool Conexiones::ConectaConfig(ResultadoConexion* error) {
    ResultadoConexion r = Conectar(fbConfig);
    if (error)
        *error = r;
    if (!r.ok)
        return false;
    TStart_Config();
    return true;
}

// Compares addresses, so pass the member itself, not a copy. Anything other than the first three
// databases is taken as the collector. Configuration and metadata return the same transaction here
// and in transaccionEscritura, so a commit of their writes also ends their reads.
fb::Transaction& Conexiones::transaccionLectura(fb::Database& db) {
    if (&db == &fbDatabase)
        return fbViewTrans;
    if (&db == &fbConfig)
        return fbConfigTrans;
    if (&db == &fbMetadatos)
        return fbMetaTrans;
    return ViewColectora;
}

fb::Transaction& Conexiones::transaccionEscritura(fb::Database& db) {
    if (&db == &fbDatabase)
        return fbUpdateTrans;
    if (&db == &fbConfig)
        return fbConfigTrans;
    if (&db == &fbMetadatos)
        return fbMetaTrans;
    return TranColectora;
}

// Without Conn the statement runs on the company database. The returned pointer is not the
// caller's to delete and dies in cerrar. Nom need not be unique: each call adds another entry.
fb::Statement* Conexiones::creaQuery(bool view, const QString& Nom, fb::Database* Conn) {
    fb::Database& db = Conn ? *Conn : fbDatabase;
    auto q = std::make_unique<fb::Statement>(db, view ? &transaccionLectura(db) : &transaccionEscritura(db));
    q->setAutoStart(true);
    q->setTrimChar(true);
    q->setAutoCommit(!view);
    fb::Statement* raw = q.get();
    ListaQ.push_back(std::move(q));
    m_nombres.emplace_back(Nom, raw);
    return raw;
}

// Firebird generators stand outside transaction control: a rollback does not give the number back,
// so gaps are normal.
int Conexiones::GetNextCatId() {
    TStart();
    Query.setSql(QStringLiteral("select gen_id(id_catalogos,1) from rdb$database"));
    Query.exec();
    Query.next();
    const int id = Query.field(0).asInt();
    Query.close();
    return id;
}

// With Incrementa false the step is 0, which reads the current value without taking it; another
// connection may draw the next one meanwhile.
int Conexiones::GetNextFolioDoc(bool Incrementa) {
    TStart();
    Query.setSql(QStringLiteral("select gen_id(id_doctos,") + (Incrementa ? QStringLiteral("1") : QStringLiteral("0")) +
                 QStringLiteral(") from rdb$database"));
    Query.exec();
    Query.next();
    const int id = Query.field(0).asInt();
    Query.close();
    return id;
}

bool Conexiones::ChecarUsuario(fb::Database& DB, const QString& NameDB, const QString& usuario,
                               const QString& pass) {
    // An attach left from before would prove nothing about this password, so it is dropped before
    // the new parameters are set.
    DB.disconnect();
    DB.setParams(parametros(NameDB, usuario, pass));
    if (!credencialesCompletas(DB.params()))
        return false;
    try {
        DB.connect();
    } catch (const fb::Error& e) {
        // Any nonzero code counts as a refusal, a missing database included; an error with code 0
        // goes on to the caller.
        if (e.code() != 0)
            return false;
        throw;
    }
    return DB.connected();
}

void Conexiones::cerrar() {
    // Each transaction has its own try, so a lost connection does not keep the others from being
    // ended.
    for (fb::Transaction* t : {&fbUpdateTrans, &fbConfigTrans, &fbMetaTrans, &TranColectora}) {
        try {
            t->rollback();
        } catch (const fb::Error&) {
        }
    }
    for (fb::Transaction* t : {&fbViewTrans, &ViewColectora}) {
        try {
            t->commit();
        } catch (const fb::Error&) {
        }
    }
    // Frees what creaQuery handed out, so those pointers are dead from here on. m_nombres holds
    // bare pointers to the same statements and must be emptied with them.
    ListaQ.clear();
    m_nombres.clear();
    fbDatabase.disconnect();
    fbConfig.disconnect();
    fbMetadatos.disconnect();
    FDConnectionColectora.disconnect();
}

void ParametroBusqueda(fb::Statement& q, const QString& nombre, const QString& texto) {
    if (q.fits(nombre, texto))
        q.setParam(nombre, texto);
    else
        q.setNull(nombre);
}
