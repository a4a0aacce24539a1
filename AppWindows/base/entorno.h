#pragma once

#include "fb/statement.h"

#include <QMap>
#include <QString>
#include <stdexcept>

class Conexiones;

// A per-window setting or a settings file that cannot be read or written as asked.
class ErrorConfig : public std::runtime_error {
public:
    explicit ErrorConfig(const QString& texto);
    const QString& texto() const { return m_texto; }

private:
    QString m_texto;
};

// ---- Special folders -------------------------------------------------------------------------

enum class CarpetaEspecial {
    AppDataLocal,  // the user's own application data (the ERP's per-user ProgramData.xml)
    AppDataComun,  // the machine's common application data, read-only for users (the ERP's common file)
    DatosPrograma, // the program's machine-wide folder that every user of the program can write
};

// Environment variable that moves the program's machine-wide folder (default /var/lib).
inline constexpr const char* VariableDatosPrograma = "KVO_PROGRAMDATA";

// The folder's path without a trailing separator, or empty when the system cannot give it.
QString GetSpecialFolderPath(CarpetaEspecial folder);
// Local: the user's application data; otherwise the common application data.
QString getConfigFolder(bool Local);
// The program's machine-wide folder.
QString getProgramData();
// The ERP's ProgramData.xml: the per-user one (Local) or the common one; empty when the folder is unknown.
QString rutaProgramDataXml(bool Local);

// Makes sure the label-settings folder getProgramData() + "/Ostrevia/" exists and sets
// fConfigProgData() to its "etiquetas.ini". False when the folder cannot be made.
bool CheckConfig();
const QString& fConfigProgData();

// ---- Per-window integers ---------------------------------------------------------------------

// Per-window integers of the current user: the registry key "Software\Dravonix\" + Forma on
// Windows, the user's configuration file elsewhere. A Forma or nombre holding "/" or "\" names
// one window and one value, never nested ones.
int LeeConfig(const QString& Forma, const QString& nombre,
              int Default); // throws ErrorConfig when not an integer
void GuardaConfig(const QString& Forma, const QString& nombre, int Valor);

// The organisation part of that location ("Dravonix"); tests move it, and the file's folder
// through QSettings::setPath or XDG_CONFIG_HOME.
QString organizacionConfig();
void setOrganizacionConfig(const QString& organizacion);

// ---- Existence of database objects -----------------------------------------------------------

// Looks objects up in the company database's system tables through the read transaction, so a
// check never ends the write transaction (which may hold an editor's lock).
class ObjetosBase {
public:
    explicit ObjetosBase(Conexiones& c);
    ObjetosBase(const ObjetosBase&) = delete;
    ObjetosBase& operator=(const ObjetosBase&) = delete;

    // Names as passed (callers pass upper case).
    bool ExisteCampo(const QString& Tabla, const QString& Campo);
    // The declared length in characters of a text column; 0 when the column is unknown or not text.
    int LargoCampo(const QString& Tabla, const QString& Campo);
    // Blanks, carriage returns and line feeds removed, upper case; answered once per run.
    bool ExisteSP(const QString& SP);
    // Blanks removed, upper case; not cached.
    bool ExisteTabla(const QString& nombre);

    const QMap<QString, bool>& lstExisteSP() const { return m_sp; }

private:
    int cuenta(const QString& sql, const QString& p1, const QString& v1, const QString& p2 = QString(),
               const QString& v2 = QString());

    fb::Statement Query;
    QMap<QString, bool> m_sp;
};

// ---- The program's text scrambler --------------------------------------------------------------

// Three decimal digits per character; a trailing group of fewer than three digits is ignored, and
// decoding stops at a group that is not three digits.
QString Desencripta2(const QString& Texto);
QString Encripta2(const QString& Texto);

// The administrator's user name as the program keeps it.
extern const char* const AdministradorCifrado;
QString NombreAdministrador();
