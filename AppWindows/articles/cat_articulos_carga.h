#pragma once

// The article list's data, without windows: the load query, the attribute column check, the
// loader into the in-memory table, the key rules and the row filter.

#include "memtable/table.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class AlmacenRegistro;
class Conexiones;
namespace fb {
class Database;
class Transaction;
} // namespace fb

namespace articulos {

// Fields of the article table, in this order; the attribute column, when there is one, last.
enum CampoArt {
    fARTICULO_ID,
    fCLAVE_ARTICULO,
    fNOMBRE,
    fES_ALMACENABLE,
    fES_JUEGO,
    fESTATUS,
    fLINEA,
    fUNIDAD_VENTA,
    fUNIDAD_COMPRA,
    fFECHA_ULTIMA_COMPRA,
    fGRUPO,
    fATRIBUTO,
};

constexpr int LargoClave = 350;
constexpr int LargoAtributo = 100;
constexpr QChar SeparadorClaves = u'^';

std::vector<mt::Field> CamposArticulos(const QString& NomCol);

// ---- the attribute column ----------------------------------------------------------------------

// A column name as the catalogue may give it: letters, digits, "_" and "$" only, nothing else.
bool NombreColumnaValido(const QString& nombre);

// The column of LIBRES_ARTICULOS named `columna` in any case, as the system table spells it (the one
// spelt as given first): a quoted "marca" is no column MARCA. Empty when either name is not a plain
// identifier or the table has no such column. Read in the read transaction.
QString ColumnaLibresArticulos(Conexiones& c, const QString& columna);

struct Atributo {
    QString CamPart; // caption
    QString NomCol;  // the column of LIBRES_ARTICULOS in its stored form; empty: no column
    bool configurado() const { return !NomCol.isEmpty(); }
};

// The column as the ERP's catalogue names it (ATRIBUTOS), kept only when the name is a plain
// identifier that exists among the columns of LIBRES_ARTICULOS (compared in upper case) and is
// not one of the list's own fields. Read in the read transaction.
Atributo BuscaAtributo(Conexiones& c, int atributoId);
// The same, driven by the settings "Campo de búsqueda adicional Vorlanta" and "Campo particular
// Vorlanta"; no column when they do not ask for one or do not name a usable attribute.
Atributo LeeAtributo(Conexiones& c, AlmacenRegistro& r);

// ---- the load --------------------------------------------------------------------------------

struct OpcionesCarga {
    bool TodasLasClaves = false; // every key joined by "^", else the principal one
    bool Compras = false;        // only the articles with a purchase price of the supplier
    QString NomCol;              // the attribute column, already checked; empty: none
};

// The one query of the load. In purchases mode it takes the parameter ":clave_prov".
QString SqlArticulos(const OpcionesCarga& o);

// The supplier id bound to ":clave_prov": the decimal text of the id; anything else (an editor
// without supplier) matches no supplier.
std::optional<qint64> IdProveedor(const QString& Cve_Prov);

// Runs the query on `db` in `tr` and appends one row per result row to `t`, whose fields must be
// CamposArticulos(o.NomCol). `progreso` is called after every 35th row with the rows read so far.
// Answers the rows appended; a database failure propagates and leaves the rows read until then.
int CargaArticulos(fb::Database& db, fb::Transaction& tr, mt::Table& t, const OpcionesCarga& o,
                   const QString& Cve_Prov, const std::function<void(int)>& progreso = {});

// The sorted indexes of the list: iID, iArticulo, iClave, iLin, iGrp.
void IndicesArticulos(mt::Table& t);

// ---- statuses --------------------------------------------------------------------------------

// What a status letter shows: "A" "Activo" ... "B" "Baja"; anything else empty.
QString TextoEstatus(QStringView letra);
// The entries of the status filter, by index.
QStringList FiltrosEstatus();
// The letter a filter index asks for; empty for 0 ("Todos") or an index out of range.
QString LetraFiltro(int indice);

// ---- keys ------------------------------------------------------------------------------------

// The row's keys joined by "^" pass when at least one of them holds every word. A row without
// keys never passes; no words: every row with a key passes.
bool PasanClaves(QStringView claves, const QStringList& palabras);
// The first key holding every word, compared as the keys are given; empty when none does or
// when there are no words.
QString ClaveCoincidente(const QString& claves, const QStringList& palabras);
// The key a key cell shows: the first key without words; with words the first key holding them
// all, or the last key when none does.
QString ClaveMostrada(const QString& claves, const QStringList& palabras);

// ---- the row filter --------------------------------------------------------------------------

enum class Busqueda { Clave, Linea, Nombre, Atributo };

// The setting's text for a search column ("Clave", "Línea", "Nombre"; the attribute as "Nombre"),
// and back (anything else: Nombre).
QString TextoBusqueda(Busqueda b);
Busqueda BusquedaDeTexto(const QString& s);

class FiltroArticulos {
public:
    int Estatus = 0; // filter index, 0..5
    Busqueda Columna = Busqueda::Nombre;
    int Campo = fNOMBRE; // the field searched
    QStringList ListaP;  // the search words, upper case

    void ponTexto(const QString& texto); // ListaP := the words of the text
    bool acepta(const mt::RowRef& r) const;
    mt::RowFilter filtro() const {
        return [this](const mt::RowRef& r) { return acepta(r); };
    }
};

} // namespace articulos
