#pragma once

// The shelf-label list without its window: the list `mArt` and the print table `mArtImp`, the
// settings the label window works with, the row operations every source ends in (`AgregaArt`,
// `AgregaArtnReg`), the sources' readers (collector file, text file, XML, spreadsheet, uploaded
// list, catalogue filter, entry documents) and the week list of the entry-document picker.
//
// Everything is read in the company read transaction; the write transaction is never touched.

#include "fb/currency.h"
#include "fb/statement.h"
#include "memtable/table.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

class AlmacenRegistro;
class ArchivoIni;
class Conexiones;
class ObjetosBase;

namespace sheet {
class Hoja;
}

namespace etiquetas {

// The fixed fields of `mArt` and `mArtImp`, in their order.
enum Campo {
    fImprimir = 0,
    fClave,
    fArticulo,
    fCantidad,
    fConsecutivo,
    fID,
    fDscto,
    fPuntos,
    fClaveAlt,
    fLocalizacion,
    fCostoUltimaCompra,
    fFechaUltimaCompra,
    NumFijos
};

// A source that cannot go on (an unregistered count that is no whole number, a file that cannot
// be read). The caller shows it after its own opening words.
class ErrorEtiquetas : public std::runtime_error {
public:
    explicit ErrorEtiquetas(const QString& texto) : std::runtime_error(texto.toStdString()), m_texto(texto) {}
    const QString& texto() const { return m_texto; }

private:
    QString m_texto;
};

// Texts of the sources.
extern const QString MsgNoRegistrados;   // "Tiene activa la configuración para articulos no registrados."
extern const QString MsgNoEncontrado;    // "No fue posible encontrar el artículo"
// The most labels a line of the list prints: the grid's count box accepts 1 to this.
constexpr qint64 MaxEtiquetas = 9999;
// "La cantidad especificada no es válida (clave K): N", for a count past MaxEtiquetas.
QString MsgCantidadInvalida(const QString& clave, qint64 cantidad);
extern const QString MsgXmlInvalido;     // "El XML no es un tipo de cfdi válido"

// Columns of a spreadsheet import, numbered from 1 (location 0: not used).
struct ColumnasExcel {
    int clave = 1;
    int nombre = 2;
    int unidades = 3;
    int localizacion = 0;
    int primeraFila = 2;
};

struct ResultadoExcel {
    int filas = 0; // data rows from the first to the used range's last
    int importados = 0;
    int ignorados = 0;
    int noEncontrados = 0;
    QString resumen;      // the message shown under "Importar de Excel"
    QString portapapeles; // the reports for the clipboard; empty when there are none
};

// The catalogue filter's choices.
struct FiltroCatalogo {
    bool ultimos = false; // price changed in the period
    QDate inicio, fin;
    bool lineas = false;
    int linea = 0;
    bool almacenes = false; // with stock in the warehouse
    int almacen = 0;
    bool clasificadores = false;
    int clasificador = 0;
    bool todos = false;
};

// One week of the entry-document picker.
struct Semana {
    QDate inicio;
    QDate fin;
    QString texto; // "01: 05-Ene - 11-Ene"
};
// The weeks of a year: from its first Sunday, while a week's first day lies in the year.
QList<Semana> Semanas(int anio);

// The lines of a text file: in the encoding its byte order mark names, else Windows-1252.
QStringList LineasTexto(const QByteArray& datos);

// The count of a text or collector line, as the sources take it.
// The whole number, or 0 for a text that is none; a number past 64 bits is the largest.
qint64 EnteroONada(const QString& texto);

// Starts the program with the arguments in its own folder and waits until it ends, letting
// events run meanwhile (the remote service keeps answering). False when it did not start.
bool ExecAndWait(const QString& programa, const QStringList& argumentos);

// The folder of the collector files ("batch_up.txt", "conteo.txt"): the program's machine-wide folder.
QString CarpetaColectora();

class Etiquetas {
public:
    Etiquetas(Conexiones& c, AlmacenRegistro& r, const QString& archivoIni);
    ~Etiquetas();
    Etiquetas(const Etiquetas&) = delete;
    Etiquetas& operator=(const Etiquetas&) = delete;

    // Information messages (an article not found, a row without a name, an unusable tax
    // procedure); the window shows them, tests collect them.
    std::function<void(const QString&)> Aviso;

    // ---- window state
    mt::Table mArt;
    mt::Table mArtImp;
    QStringList tIDPrecio, tNomPrecio;
    QStringList tIDCampPart, tCampPart;
    QList<bool> campoEsLista; // per tCampPart: a list attribute
    bool conCampPart = false;
    QString Artnagreg;
    bool ConPuntos = false;
    bool precSP = false;
    bool ModificaPrecio = false;
    bool bModifP1 = false;
    bool Bar = false;
    bool SeleccionarPrecio = true; // "N" makes the price-list choice read-only
    QString sRol;
    int iIDRolAlt = 0;
    QString sAlmacenLoc;
    int iMoneda1 = -1;
    QString CarpetaFmt, Fmt, BarExe, BarParam, BarText;
    QString ptComExe, Address;
    int Puerto = 1;
    int suc_id = 0;

    bool registrado() const { return Artnagreg != QLatin1String("S"); }

    // The settings of the window, with the INI file's value where the stored one is empty.
    void CargaConfig();
    // The preselected price lists ("listaprecios<v>") among the ERP's lists (id, name).
    void PreseleccionaListas(const QList<std::pair<int, QString>>& listas);
    // The ERP's points attribute, the head-office branch and the tax procedure's inputs.
    void RevisaErp();
    // The ERP's price lists by name.
    QList<std::pair<int, QString>> ListasPrecios();
    // Rebuilds the dynamic fields of both tables (and empties them).
    void CreaCampos();
    // Stores the mode ("S" / "N").
    void GuardaModo(bool noRegistrados);
    // The print table: one row per label of each ticked row, in entry order, numbered from 1 in
    // `Consecutivo`, with the prices and the configured attributes' values (a list attribute's
    // displayed text). Read in the company read transaction.
    void LlenaTabla();

    // Row operations.
    int Articulo(const QString& clave);
    // Adds a registered row, or more labels to the article's row. False when nothing was added.
    // A count past MaxEtiquetas, or an addition that would pass it, is refused and named (Aviso).
    bool AgregaArt(const QString& Clave, int ID, qint64 Cantidad);
    // Adds an unregistered row; ErrorEtiquetas when the count text is not a whole number.
    bool AgregaArtnReg(const QString& clave, const QString& nombre, const QString& localizacion,
                       const QString& cantidad);
    void Limpia();

    // Sources. Each returns the rows it added.
    // Collector file: "key,count" lines; replaces the list.
    int CargaConteo(const QStringList& lineas);
    // Runs the collector utility with its batch file and reads back "conteo.txt" when it was
    // written during this run. False when the utility did not start or left no file (nothing
    // changes then); ErrorEtiquetas when the file cannot be read.
    bool LeeColectora();
    // Text file in the current mode; replaces the list. ErrorEtiquetas stops it (rows stay).
    int CargaTexto(const QStringList& lineas);
    // XML count file; replaces the list. False for a file that is not a count file.
    bool CargaXml(const QByteArray& datos);
    // The uploaded label list; replaces the list.
    int CargaColectora();
    // Adds the rows of a sheet; ErrorEtiquetas stops it (rows stay, the result is lost).
    ResultadoExcel ImportaExcel(const sheet::Hoja& hoja, const ColumnasExcel& col);
    // The catalogue filter; adds one label per result row.
    int GeneraArts(const FiltroCatalogo& f);
    // The search list: every article with its label key, its name and id.
    void LlenaBusqueda(mt::Table& mArts);
    static std::vector<mt::Field> CamposBusqueda();
    // Entry documents of a period and the lines of one.
    void DocumentosEntrada(mt::Table& docs, const QDate& desde, const QDate& hasta);
    static std::vector<mt::Field> CamposDocumentos();
    void LineasDocumento(mt::Table& lineas, int doctoInId);
    static std::vector<mt::Field> CamposLineas();
    // Replaces the list with a document's lines.
    int CargaDocumento(const mt::Table& lineas);

    // Choices of the catalogue filter, by name: lines, classifiers, warehouses (id, name).
    QList<std::pair<int, QString>> Lineas();
    QList<std::pair<int, QString>> Clasificadores();
    QList<std::pair<int, QString>> Almacenes();
    ArchivoIni& ini() { return *m_ini; }
    AlmacenRegistro& registro() { return m_r; }

    // The price fields of list i (from 1).
    int campoPrecio(int i) const { return NumFijos + 2 * (i - 1); }
    int campoPrecioSN(int i) const { return NumFijos + 2 * (i - 1) + 1; }
    // The editing rule of a price cell.
    bool precioEditable(int fila, int i) const;

    // The statements AgregaArt runs for a new article (for measuring them on their own).
    QString sqlArticulo() const { return m_qArt ? m_qArt->sql() : QString(); }
    QString sqlPrecio() const { return m_qPrecio ? m_qPrecio->sql() : QString(); }

    // Inputs of the tax procedure as prepared (0: not there).
    int parametrosPrecio() const { return m_paramsPrecio; }

private:
    QList<std::pair<int, QString>> lista(const QString& sql);
    QString leeIni(const QString& nombre, const QString& valor, const QString& porDefecto) const;
    void preparaConsulta();
    qint64 etiquetasDe(int ID) const; // the labels of the article's row, 0 without one
    Currency precioConImpuesto(int articulo, Currency lista);

    Conexiones& m_c;
    AlmacenRegistro& m_r;
    std::unique_ptr<ArchivoIni> m_ini;
    std::unique_ptr<ObjetosBase> m_objetosBase;
    std::unique_ptr<fb::Statement> m_qArt;    // the article's row
    std::unique_ptr<fb::Statement> m_qPrecio; // the tax procedure
    std::unique_ptr<fb::Statement> m_qClave;  // a key's article
    std::unique_ptr<fb::Statement> m_qAlt;    // the alternate key
    QHash<int, mt::RowId> m_filaDeId; // article id -> its row
    int m_paramsPrecio = 0;
    bool m_avisoPrecio = false;
};

} // namespace etiquetas
