#pragma once

// Where the host ERP keeps its database connections, the user and connection last used to sign
// in, and the company last opened; window-free, so the login dialog and tests share it.
//
// Sources, read as the ERP writes them:
// - the common ProgramData.xml (rutaProgramDataXml(false)): connections under
//   ProgramData/LocalMachine/Software/Microsip/Conexiones, one child element each;
// - the per-user ProgramData.xml (rutaProgramDataXml(true)): the remembered user and connection
//   under ProgramData/CurrentUser/<login name>/Software/Microsip/Barra_Microsip;
// - without the common file, the registry through QSettings in its native format:
//     HKLM "SOFTWARE\Microsip\Conexiones" (one subkey per connection: "Protocolo",
//     "Nombre del servidor", "Directorio de datos") is organisation "Microsip", application
//     "Conexiones", system scope: on Linux <first of XDG_CONFIG_DIRS>/Microsip/Conexiones.conf,
//     one group per connection;
//     HKCU "Software\Microsip\Barra Microsip" ("Usuario", "Conexión") is organisation "Microsip",
//     application "Barra Microsip", user scope: on Linux
//     <XDG_CONFIG_HOME>/Microsip/Barra Microsip.conf.
// - the configuration database: users, companies and the settings tree `registry`.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class Conexiones;
class QSettings;

// The database folder of one connection, as the database client takes it as a path prefix.
struct TConn {
    QString DB;

    // Protocol 1: "\\" + server + "\" + folder; otherwise server + ":" + folder, or the folder
    // alone without a server.
    static TConn desde(int protocolo, const QString& servidor, const QString& directorio);

    // "\" when DB holds one, else "/".
    QString separador() const;
    QString config() const;    // DB + "System" + sep + "Config.fdb"
    QString metadatos() const; // DB + "System" + sep + "Metadatos.fdb"
    QString empresa(const QString& nombreCorto) const; // DB + short name + ".fdb"
};

// One entry of the connection list; conn is empty when its settings could not be read.
struct EntradaConexion {
    QString nombre;
    std::shared_ptr<TConn> conn;
};

// ---- XML ---------------------------------------------------------------------------------------

// An XML file read into elements that remember where they stand in the text, so that setting a
// few values rewrites only those values: every other element, attribute, comment, the
// declaration, the line ends and the file's encoding stay as they were.
class DocumentoXml {
public:
    struct Nodo {
        QString nombre;
        QString texto; // the character data directly inside
        Nodo* padre = nullptr;
        std::vector<std::unique_ptr<Nodo>> hijos;
        qsizetype inicio = 0;    // '<' of the start tag
        qsizetype finInicio = 0; // after the start tag
        qsizetype inicioFin = 0; // '<' of the end tag
        qsizetype fin = 0;       // after the end tag
        bool vacio = false;      // written as <x/>

        // The first child element of that name, or none.
        Nodo* hijo(const QString& n) const;
    };

    DocumentoXml() = default;
    DocumentoXml(const DocumentoXml&) = delete;
    DocumentoXml& operator=(const DocumentoXml&) = delete;

    // False with the reason in error (file, line and what is wrong); the document is then empty.
    bool carga(const QString& archivo, QString* error);
    // The element at a path of names from the root element (ruta[0] names the root), or none.
    Nodo* busca(const QStringList& ruta) const;
    Nodo* raiz() const { return m_raiz.get(); }

    // Sets the text of n's first child element named hijo, adding the element at the end of n
    // when it is missing. Takes effect in the text written by guarda.
    void ponTexto(Nodo* n, const QString& hijo, const QString& valor);
    // Writes the text with the changes, in the file's own encoding. False with the reason.
    bool guarda(const QString& archivo, QString* error) const;
    // The text as guarda would write it, before encoding.
    QString textoModificado() const;
    const QString& codificacion() const { return m_codificacion; }

private:
    QString escapa(const QString& s) const;

    QString m_texto;
    QString m_codificacion; // as declared, or "UTF-8"/"UTF-16LE"/"UTF-16BE" from the BOM
    QByteArray m_bom;
    std::unique_ptr<Nodo> m_raiz;
    struct Cambio {
        Nodo* nodo;
        QString hijo;
        QString valor;
    };
    QList<Cambio> m_cambios;
};

// The node name the ERP gives a Windows user in the per-user file: "á", "é", "í", "ó" and "ú"
// each become "_" (José -> Jos_).
QString nodoUsuarioXml(const QString& usuarioSO);
// The login name of the user running the program.
QString nombreUsuarioSO();

// The connections of the common file, in document order; an entry without "Directorio_de_datos"
// is left out, and "Protocolo" "1" takes the "\\server\folder" form.
QList<EntradaConexion> conexionesXml(const DocumentoXml& comun);
// The Barra_Microsip element of the login user in the per-user file, or none.
DocumentoXml::Nodo* barraMicrosipXml(const DocumentoXml& local, const QString& usuarioSO);

// ---- Registry ----------------------------------------------------------------------------------

namespace RegistroMicrosip {
std::unique_ptr<QSettings> conexiones(); // HKLM SOFTWARE\Microsip\Conexiones
std::unique_ptr<QSettings> barra();      // HKCU Software\Microsip\Barra Microsip
bool existeBarra();
// The remembered user and connection; false (both left alone) when the key does not exist.
bool leeBarra(QString& usuario, QString& conexion);
// Writes them only when the key exists; answers whether it did.
bool guardaBarra(const QString& usuario, const QString& conexion);
// The connection subkeys in their stored order.
QList<EntradaConexion> leeConexiones();
} // namespace RegistroMicrosip

// ---- Configuration database --------------------------------------------------------------------

// Reads and writes of the login on the configuration database, through its connection and its
// transaction (started when not active). Database errors propagate.
namespace EmpresasConfig {
// The short names the user may open: those joined to the user when the user's companies are
// limited ("L"), otherwise every company (also for a name without a user row).
QStringList empresasDeUsuario(Conexiones& c, const QString& usuario);
// The remembered company's short name (registry <USER>/Microsip/Empresa), or empty.
QString empresaRecordada(Conexiones& c, const QString& usuario);
// empresa_id of a short name, 0 when there is none.
int empresaId(Conexiones& c, const QString& nombreCorto);
// Stores <USER>/Microsip/Empresa := empresaId and commits; any failure rolls back and answers
// false, nothing is shown.
bool recuerdaEmpresa(Conexiones& c, const QString& usuario, int empresaId);
} // namespace EmpresasConfig
