#pragma once

#include "fb/sqlscript.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class Conexiones;

// The schema version this release expects at the root value "InvKvo_DB".
inline const QString VersionEsquema = QStringLiteral("000015");
// The release year shown when the ERP is too new for this release.
inline const QString AnioSistema = QStringLiteral("2023");

// What VerificaDB found, for the caller to show and act on.
struct Verificacion {
    enum Aviso {
        Ninguno,              // all is well
        MicrosipIncompatible, // the ERP is newer than this release knows: the program ends
        Actualizar,           // the own schema is missing or older: the upgrade is needed
        VersionNueva,         // the own schema belongs to a newer release
    };

    bool ok = false;
    Aviso aviso = Ninguno;
    // Empty when nothing is to be shown (the schema cases with paraLogin).
    QString mensaje;
    QString titulo = QStringLiteral("Aviso del sistema");

    bool terminar() const { return aviso == MicrosipIncompatible; }
    bool requiereActualizar() const { return aviso == Actualizar; }
    bool versionNueva() const { return aviso == VersionNueva; }
};

// Checks that the ERP and the company database's own schema are ones this
// release works with. Window-free: the caller shows the message.
class Compatibilidad {
public:
    explicit Compatibilidad(Conexiones& c) : m_c(c) {}

    // Highest version of the ERP's administration system in the metadata
    // database, accepted up to 722 in its first three digits. Sets VersionM.
    // Database errors propagate.
    bool VersionMicrosip();
    QString VersionM;

    Verificacion VerificaDB(bool paraLogin);
    static const QString TextoActualizar; // "Es necesario actualizar la base de datos para continuar"

    // "72301" -> "7.23.1"
    static QString versionTexto(const QString& versionSis);
    static QString mensajeMicrosip(const QString& versionM);

    // Whether KVO_REGISTRO exists, and its root value "InvKvo_DB" ("0" when the
    // read fails, empty when the value is missing). Creates nothing.
    bool existeRegistro();
    QString versionEsquema();

private:
    Conexiones& m_c;
};

// The upgrade of the own schema: runs the five scripts, checks that every
// object they make exists, creates the report folders and, only when the schema
// is complete, writes the version. Window-free; the log goes to a callback.
class ActualizaDB {
public:
    using FuncionLog = std::function<void(const QString& linea)>;

    explicit ActualizaDB(Conexiones& c) : m_c(c) {}

    // Every log line as shown: "<short time>: <text>", or empty.
    void setLog(FuncionLog f) { m_log = std::move(f); }
    const QStringList& bitacora() const { return m_bitacora; }

    struct Resultado {
        bool rechazada = false; // the database belongs to a newer release: nothing ran
        QString mensaje;        // the refusal's text, shown under "Aviso del sistema"
        bool completa = false;  // every object of the schema exists
        bool carpetas = false;  // the report folders exist
        bool versionEscrita = false;
    };

    // The whole upgrade as the "Actualizar DB" button runs it.
    Resultado Ejecuta();

    // The five scripts in order, then the check of the objects they make.
    // True when the schema is complete.
    bool Procesa();
    // The report folders in the configuration database; false (and logged) on failure.
    bool CarpetasReporte();

    static const QString MensajeRechazo;

    // The scripts as stored (tables, data, indexes, procedures, grants).
    static QStringList scripts();

private:
    struct Objeto {
        enum Tipo {
            Tabla,
            Columna,
            TipoColumna,
            Restriccion,
            Indice,
            Secuencia,
            Disparador,
            Procedimiento,
            Permiso
        };
        Tipo tipo;
        QString nombre;  // the object; for a privilege, its letter
        QString tabla;   // table of a column, constraint, index or trigger; object of a privilege
        QString detalle; // kind and columns of a constraint; type of a column change; grantee of a privilege
        QString descripcion() const;
    };
    struct Sentencia {
        fb::ScriptStatement st;
        QList<Objeto> objetos;
        bool reemplaza = false; // create-or-alter, data, grants: a failure is never "already there"
        bool fallo = false;
        bool detenida = false; // its script stopped before the end
        QString error;
    };
    static Sentencia analiza(const fb::ScriptStatement& st);
    bool existe(const Objeto& o);
    void cargaCatalogo();
    bool escribeVersion();
    void Log(const QString& texto);

    Conexiones& m_c;
    FuncionLog m_log;
    QStringList m_bitacora;
    QList<Sentencia> m_sentencias;

    // what the database holds, read once for the check
    struct Catalogo;
    std::shared_ptr<Catalogo> m_cat;
};
