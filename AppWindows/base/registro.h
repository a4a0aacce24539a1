#pragma once

#include "fb/statement.h"
#include "fb/transaction.h"

#include <QMap>
#include <QString>
#include <stdexcept>

class Conexiones;

// A setting the store refuses before writing anything (a name or a value too long, a value of the
// wrong kind). The text names the setting.
class ErrorRegistro : public std::runtime_error {
public:
    explicit ErrorRegistro(const QString& texto);
    const QString& texto() const { return m_texto; }

private:
    QString m_texto;
};

// The program's settings tree KVO_REGISTRO in the company database: folders (TIPO "F") and values
// (TIPO "V"), a value addressed by system, window and user folder names, each present only when
// not empty.
//
// Every call commits at once in a short transaction of its own on the company attachment, so a
// setting read or written in the middle of an action never commits or rolls back the action's
// work (which sits in fbUpdateTrans). Reading a value that does not exist creates it, and its
// folders, empty. The forms that take a transaction write inside the caller's transaction
// instead, for a value that must change together with a document; folders they create are not
// cached, so a rollback leaves nothing behind.
//
// The store must be destroyed before the Conexiones it was made with.
class AlmacenRegistro {
public:
    static constexpr int LargoNombre = 50;  // NOMBRE varchar(50), in Windows-1252 bytes
    static constexpr int LargoValor = 100;  // VALOR varchar(100)
    static constexpr int EsperaBloqueo = 5; // seconds the own transaction waits for another writer

    explicit AlmacenRegistro(Conexiones& c);
    ~AlmacenRegistro();
    AlmacenRegistro(const AlmacenRegistro&) = delete;
    AlmacenRegistro& operator=(const AlmacenRegistro&) = delete;

    // Reads (lectura) or writes the value `dato` under sistema/ventana/usuario.
    void Registro(const QString& usuario, const QString& sistema, const QString& ventana, const QString& dato,
                  QString& valor, bool lectura);
    // Writes "S" for true, "N" for false.
    void Registro(const QString& usuario, const QString& sistema, const QString& ventana, const QString& dato,
                  bool valor);
    void Registro(const QString&, const QString&, const QString&, const QString&, const char*) = delete;

    // The same inside the caller's transaction (started when it is not active; never committed here).
    void Registro(fb::Transaction& tr, const QString& usuario, const QString& sistema, const QString& ventana,
                  const QString& dato, QString& valor, bool lectura);

    // Plain forms of the above.
    QString Lee(const QString& usuario, const QString& sistema, const QString& ventana, const QString& dato);
    void Guarda(const QString& usuario, const QString& sistema, const QString& ventana, const QString& dato,
                const QString& valor);
    QString Lee(fb::Transaction& tr, const QString& usuario, const QString& sistema, const QString& ventana,
                const QString& dato);
    void Guarda(fb::Transaction& tr, const QString& usuario, const QString& sistema, const QString& ventana,
                const QString& dato, const QString& valor);

    // Resolves the folder path (creating missing folders); answers the last folder's id, 0 at the
    // root. Own transaction, committed; the id is cached once committed.
    int LeeRegPadreID(const QString& ventana, const QString& sistema, QString& valor, const QString& usuario,
                      bool lectura);
    int LeeRegPadreID(fb::Transaction& tr, const QString& ventana, const QString& sistema, QString& valor,
                      const QString& usuario, bool lectura);

    // Finds, creates or updates one node under Padre; answers its REGISTRO_ID.
    int LeeRegistro(const QString& nombre, const QString& Tipo, QString& V, bool Lectura, int Padre);
    int LeeRegistro(fb::Transaction& tr, const QString& nombre, const QString& Tipo, QString& V, bool Lectura,
                    int Padre);

    // Folder-id cache: key system + "*" + window + "*" + user, the id of the path's last folder.
    static QString claveCache(const QString& sistema, const QString& ventana, const QString& usuario);
    const QMap<QString, int>& regCache() const { return m_regCache; }

    // While it lives, the store's own transaction does not wait for another writer and is not
    // tried again: a lock gives its conflict error at once. For calls on the GUI thread that must
    // never freeze it (the remote service's).
    class SinEspera {
    public:
        explicit SinEspera(AlmacenRegistro* r);
        ~SinEspera();
        SinEspera(const SinEspera&) = delete;
        SinEspera& operator=(const SinEspera&) = delete;

    private:
        AlmacenRegistro* m_r;
        bool m_antes = true;
    };

    // The current process-wide store (set by its owner), used by the free functions below.
    static AlmacenRegistro* actual();
    static void setActual(AlmacenRegistro* almacen);

private:
    void preparaSQLReg();
    void verificaLargos(const QString& usuario, const QString& sistema, const QString& ventana,
                        const QString& dato, const QString* valor) const;
    template <typename F> auto enTransaccionPropia(F&& trabajo);
    int padre(fb::Transaction& tr, const QString& ventana, const QString& sistema, const QString& usuario,
              bool lectura, bool cachear);
    int nodo(fb::Transaction& tr, const QString& nombre, const QString& Tipo, QString& V, bool Lectura,
             int Padre);
    int busca(fb::Transaction& tr, const QString& nombre, int Padre, QString* valor);
    qint64 actualiza(fb::Transaction& tr, const QString& nombre, const QString& Tipo, const QString* valor,
                     int Padre);

    fb::Database& m_db;
    fb::Transaction m_tr; // the store's own short transaction
    fb::Statement qReg;
    fb::Statement qRegUpd;
    fb::Statement qRegIns;
    bool m_preparado = false;
    bool m_espera = true; // the own transaction waits for another writer (see SinEspera)
    QMap<QString, int> m_regCache;
    QMap<QString, int> m_pendientes; // folders resolved by the running own transaction, cached at its commit
};

// The process-wide store (AlmacenRegistro::actual()); throws when none is set.
void Registro(const QString& usuario, const QString& sistema, const QString& ventana, const QString& dato,
              QString& valor, bool lectura);
void Registro(const QString& usuario, const QString& sistema, const QString& ventana, const QString& dato,
              bool valor);
void Registro(const QString&, const QString&, const QString&, const QString&, const char*) = delete;
