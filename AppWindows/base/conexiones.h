#pragma once

#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QString>
#include <memory>
#include <vector>

// Outcome of Conectar, turned into a message box by the window that asked.
struct ResultadoConexion {
    bool ok = true;
    bool errorDatos = false; // a database error: shown under "Error de datos" with the error icon
    qint64 codigo = 0;
    QString mensaje;

    QString titulo() const;
};

// The program's connections to the ERP's databases, their transactions, the
// statement factory and the key generators. Owned by the main window; tests and
// the remote service use it without any window.
class Conexiones {
public:
    static const QString Rol; // "USUARIO_MICROSIP"

    Conexiones();
    ~Conexiones();
    Conexiones(const Conexiones&) = delete;
    Conexiones& operator=(const Conexiones&) = delete;

    // The program always goes through a server, because the server proves passwords:
    // a path without a host is taken as "localhost:" + path, and "\\server\folder"
    // (which has no transport here) as "server:folder".
    static QString rutaServidor(const QString& ruta);

    // Connection parameters as every connection uses them (lc_ctype NONE, the ERP's role).
    static fb::ConnectParams parametros(const QString& ruta, const QString& usuario, const QString& password);

    // Both a user and a password: without either the client library takes the process's
    // ISC_USER/ISC_PASSWORD, so every attach the program makes is refused without them.
    static bool credencialesCompletas(const fb::ConnectParams& p);

    // Connect DB; on failure the result carries the message the caller shows.
    ResultadoConexion Conectar(fb::Database& DB);

    void TStart();
    void TCommit();
    void TRollback();
    void TStart_Config();
    void TCommit_Config();
    void TRollback_Config();

    bool ConectaConfig(ResultadoConexion* error = nullptr);
    void DesconectaConfig() {}

    // A statement owned by this object (freed with it). view: read transaction with
    // start-transaction and trim; otherwise the write transaction, also with auto-commit.
    fb::Statement* creaQuery(bool view, const QString& Nom, fb::Database* Conn = nullptr);

    int GetNextCatId();
    int GetNextFolioDoc(bool Incrementa);

    // Proves a user's password by connecting DB to NameDB with it.
    bool ChecarUsuario(fb::Database& DB, const QString& NameDB, const QString& usuario, const QString& pass);

    void GuardaLog(const QString&) {}

    // Rolls back open write transactions, ends the read ones, then detaches company,
    // configuration, metadata and collector connections in that order.
    void cerrar();

    fb::Transaction& transaccionLectura(fb::Database& db);
    fb::Transaction& transaccionEscritura(fb::Database& db);

    fb::Database fbDatabase;
    fb::Database fbConfig;
    fb::Database fbMetadatos;
    fb::Database FDConnectionColectora;

    fb::Transaction fbViewTrans;
    fb::Transaction fbUpdateTrans;
    fb::Transaction fbConfigTrans;
    fb::Transaction fbMetaTrans;
    fb::Transaction ViewColectora;
    fb::Transaction TranColectora;

    fb::Statement Query;  // company database, write transaction, trimmed, no auto-commit
    fb::Statement QueryM; // metadata database

private:
    std::vector<std::unique_ptr<fb::Statement>> ListaQ;
    std::vector<std::pair<QString, fb::Statement*>> m_nombres;
};

// Binds a text that a look-up compares for equality. A text longer than the parameter's declared
// size cannot equal any stored value (and would fail the statement), so it is bound as NULL, which
// matches nothing: the look-up answers "not found".
void ParametroBusqueda(fb::Statement& q, const QString& nombre, const QString& texto);

// The company write transaction of one action: started (TStart) when the guard is made,
// rolled back unless the action reached its commit.
class AccionEscritura {
public:
    explicit AccionEscritura(Conexiones& c) : m_c(c) { m_c.TStart(); }
    ~AccionEscritura() { rollback(); }
    AccionEscritura(const AccionEscritura&) = delete;
    AccionEscritura& operator=(const AccionEscritura&) = delete;
    void commit() {
        m_c.TCommit();
        m_hecho = true;
    }
    void rollback() {
        if (m_hecho)
            return;
        m_hecho = true;
        try {
            m_c.TRollback();
        } catch (const std::exception&) {
            // a lost connection has no transaction left to end
        }
    }

private:
    Conexiones& m_c;
    bool m_hecho = false;
};
