#pragma once

// What the configuration dialog reads, checks and stores, without windows: its lists of choices
// from the company database, the values it shows, its checks and its save. The dialog, the tests
// and tools/demoajustes go through here.

#include "configuracion.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class AlmacenRegistro;
class Conexiones;

namespace ajustes {

// One entry of a list of choices.
struct Opcion {
    int id = 0;
    QString nombre;
    QString extra; // a price list's id_interno; "S" for the local currency
};

// Every list is read in the company read transaction; errors propagate.
QList<Opcion> LeeSucursales(Conexiones& c); // by name
// The warehouses of the branch (usarSucursales) or all of them; by name or as read.
QList<Opcion> LeeAlmacenes(Conexiones& c, bool usarSucursales, std::optional<int> sucursal, bool porNombre);
QList<Opcion> LeeListasPrecios(Conexiones& c); // by name, id_interno in extra
QList<Opcion> LeeMonedas(Conexiones& c);       // as read, es_moneda_local in extra
QList<Opcion> LeeRoles(Conexiones& c, bool porNombre);
QList<Opcion> LeeAtributos(Conexiones& c); // of ARTICULOS, by name
QStringList LeeSeries(Conexiones& c, const QString& tipoDocto);

struct ListasConfig {
    QList<Opcion> sucursales;
    QList<Opcion> almacenesCompras;   // as read
    QList<Opcion> almacenesEtiquetas; // by name
    QList<Opcion> listasPrecios;      // labels and both collector tabs
    QList<Opcion> monedas;
    QList<Opcion> rolesEtiqueta; // by name
    QList<Opcion> rolesAlterna;  // as read
    QList<Opcion> atributos;
    QStringList seriesC, seriesR, seriesO;
};

// What the dialog shows, and stores as it is. An empty optional is "nothing chosen".
struct ValoresConfig {
    // "Inventarios"
    QString folio; // short form, as typed
    bool costoManual = false;
    bool ordenarAlf = false;
    bool noArtSinExistencia = false;
    bool usarSucursales = false;
    std::optional<int> sucursal;
    // "Configuración Etiquetas"
    QList<int> listasEtiquetas; // ticked ids, in the control's order
    std::optional<int> moneda;
    bool seleccionarPrecio = false;
    bool precioPromo = false;
    bool modificaPrecio = false;
    bool modifP1 = false;
    std::optional<int> rolEtiqueta;
    bool claveAlterna = false;
    std::optional<int> rolAlterna;
    QList<int> atributos; // ticked ids
    std::optional<int> almacenLocalizacion;
    QString barTenderExe, barTenderParams, barTenderText, carpetaFormatos; // as read
    // "Compras"
    QString serie, serieR, serieOC; // empty: none chosen
    std::optional<int> almacen;
    QString fechaEditable, editarDescuento, editarCosto, ligarProveedor; // "No", "Si" or "" (no choice)
    bool ultimoCosto = true;                                              // else purchase prices
    QString excelClave, excelNombre, excelUnidades, excelCosto;
    int excelRenglon = 2;
    // "Aplicación Smartphone"
    std::optional<int> listaColectora; // -1: the empty first entry
    QString descuentoEditableCol, costoEditableCol, costoVisibleCol, ligarDistribuidor, acumularArtCol;
    QString tipoCostoCol; // as read
    QString puerto;
    // "Colectora Unitech"
    std::optional<int> listaUnitech;
    int com = 1;
    QString ptAddress;
};

// What the dialog shows for a "No"/"Si" value: itself, "No" when missing, "" for anything else
// ("ligar_proveedor": "Si" for anything but "No").
QString SiNoMostrado(const Ajuste& a, const QString& guardado);

// The stored values as the dialog shows them; ids that match no entry of their list show nothing.
// Reads through the store (missing values are created empty, as every read of the store does).
ValoresConfig LeeConfiguracion(AlmacenRegistro& r, const ListasConfig& l);

// The lists and values in the dialog's order (the branch before the warehouses).
struct Configuracion {
    ListasConfig listas;
    ValoresConfig valores;
};
Configuracion CargaConfiguracion(Conexiones& c, AlmacenRegistro& r);

enum class Rechazo {
    Ninguno,
    Folio,          // "Indique un folio correcto"
    Sucursal,       // "Seleccione una sucursal."
    ListaEtiquetas, // "Seleccione una lista de precios"
    ClaveAlterna,   // "Debe seleccionar un valor diferente en la clave alterna o cambiar clave etiqueta."
    ColumnaClave,    // "El nombre de la columna para la clave no es válido"
    ColumnaNombre,   // "El nombre de la columna para el nombre no es válido"
    ColumnaUnidades, // "El nombre de la columna para las unidades no es válido"
    ColumnaCosto,    // "El nombre de la columna para el costo no es válido"
};
QString TextoRechazo(Rechazo r);

// The checks of the tab "Inventarios", which store nothing when they refuse.
Rechazo RevisaInventarios(const ValoresConfig& v);
// The Excel columns of the tab "Compras" (column letters, at most 3), which store nothing either.
Rechazo RevisaColumnas(const ValoresConfig& v);

// The save: the checks of "Inventarios" and of the Excel columns; then, in one write transaction of
// its own on the company database, the count settings; a refusal of the label checks commits those
// and stores nothing else; otherwise every other setting, committed, and then the INI values
// "listaprecios<n>" of `ini` emptied. A value of `v` that differs from `leidos` (what the dialog read
// and showed) is stored as chosen; one left as shown is stored only when it still reads as shown
// and is stored in another form (missing, say), so what others stored meanwhile stays; the numbered
// groups go whole by the same rule; "Impresion" is always stored as "C". A database error rolls the
// whole save back and propagates.
Rechazo GuardaConfiguracion(Conexiones& c, AlmacenRegistro& r, const ValoresConfig& v,
                            const ValoresConfig& leidos, const ListasConfig& l, const QString& ini);

// Sets one setting of the dialog by its stored name and text, as the dialog would show it
// ("listaprecios2", "CampoPartEtiqueta1" numbered); false with the reason when the dialog could not
// show it (a setting it does not have, an id not in its list, a value out of range).
bool PonValor(ValoresConfig& v, const ListasConfig& l, const QString& nombre, const QString& valor, QString* error);

} // namespace ajustes
