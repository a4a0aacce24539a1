#pragma once

#include "registro.h"

#include <QList>
#include <QString>
#include <optional>

// The catalogue of the program's settings in the settings tree: where each one lives, what kind
// of text it holds and what the configuration dialog shows (and then saves) when it is missing.
// Every window reads and writes its settings through these entries, so that a setting's folder is
// written in one place only.
namespace ajustes {

enum class Tipo {
    Texto,
    Entero, // a whole number as decimal text (an id, a port, a row)
    SN,     // "S" / "N"
    SiNo,   // "Si" / "No", the purchase and handheld choices
};

struct Carpeta {
    QString sistema;
    QString ventana;
    bool porUsuario = false; // below the signed-in user's own folder
};

namespace carpetas {
extern const Carpeta Conteos;            // "Pravolen" / "Inventarios"
extern const Carpeta General;            // "Inventarios"
extern const Carpeta Etiquetas;          // "Etiquetas"
extern const Carpeta Compras;            // "ComprasVorlanta"
extern const Carpeta ImportacionCompras; // "Vorlanta" / "Compras"
extern const Carpeta Raiz;               // the root of the tree
} // namespace carpetas

struct Ajuste {
    Carpeta carpeta;
    QString nombre;
    Tipo tipo = Tipo::Texto;
    // What the configuration dialog shows, and saves, when the value is missing or empty. None
    // when the dialog derives it from the ERP's tables (price lists, currency) or does not show
    // the setting at all.
    std::optional<QString> siFalta;
    bool enDialogo = true;
    bool numerado = false; // "listaprecios1", "listaprecios2", ...: use numero(k)
    QString usuario;       // of a per-user setting: use deUsuario()

    Ajuste numero(int k) const;
    Ajuste deUsuario(const QString& usuario) const;
    // Where the store keeps it, as the setting's path in messages ("Pravolen\Inventarios\CostoManual").
    QString ruta() const;
};

// ---- Tab "Inventarios" ----
extern const Ajuste FolioInventario;
extern const Ajuste CostoManual;
extern const Ajuste OrdenarArticulosAlf;
extern const Ajuste NoArtSinExistencia;
extern const Ajuste UsarSucursales;
extern const Ajuste Sucursal;
// ---- Tab "Configuración Etiquetas" ----
extern const Ajuste listaprecios; // numbered
extern const Ajuste moneda1;
extern const Ajuste SeleccionarPrecio;
extern const Ajuste PrecioPromo; // "Precio promo"
extern const Ajuste ModificaPrecio;
extern const Ajuste ModifP1;
extern const Ajuste Rol_clave_etiquetas;
extern const Ajuste ClaveAlterna;
extern const Ajuste Rol_clave_alterna;
extern const Ajuste CampoPartEtiqueta; // numbered
extern const Ajuste AlmacenLocalizacion;
extern const Ajuste Impresion;
extern const Ajuste BarTenderExe;
extern const Ajuste BarTenderParams;
extern const Ajuste BarTenderText;
extern const Ajuste CarpetaFormatos;
// ---- Tab "Compras" ----
extern const Ajuste serie;
extern const Ajuste serieR;
extern const Ajuste serieOC;
extern const Ajuste almacen;
extern const Ajuste fecha_editable;
extern const Ajuste editar_descuento;
extern const Ajuste editar_costo;
extern const Ajuste ligar_proveedor;
extern const Ajuste PrecioCompraUltCosto; // "PrecioCompra/UltCosto"
extern const Ajuste ImpExcelClaveStrC;
extern const Ajuste ImpExcelNombreStrC;
extern const Ajuste ImpExcelUnidadesStrC;
extern const Ajuste ImpExcelCostoStrC;
extern const Ajuste ImpExcelRenglonC;
// ---- Tab "Aplicación Smartphone" ----
extern const Ajuste PrecioArticulosColectora;
extern const Ajuste DescuentoEditableColectora;
extern const Ajuste CostoEditableColectora;
extern const Ajuste CostoVisibleColectora;
extern const Ajuste LigarDistribuidor;
extern const Ajuste AcomularArtCol;
extern const Ajuste TipoCostoCol;
extern const Ajuste Puerto;
// ---- Tab "Colectora Unitech" ----
extern const Ajuste PrecioArticulosUnitech;
extern const Ajuste com;
extern const Ajuste pt_address;

// ---- Settings the dialog does not show ----
extern const Ajuste InvKvo_DB;            // schema version, at the root
extern const Ajuste ExistenciaAlmacenVer; // root
extern const Ajuste BaseLocal;            // root
extern const Ajuste exe_ptcomm;
extern const Ajuste Formato;
extern const Ajuste ArtSinRegistro; // "Art s/ registro"
extern const Ajuste ImpExcelClaveStr;
extern const Ajuste ImpExcelNombreStr;
extern const Ajuste ImpExcelUnidadesStr;
extern const Ajuste ImpExcelRenglon;
extern const Ajuste CampoBusquedaAdicional; // "Campo de búsqueda adicional Vorlanta"
extern const Ajuste CampoParticular;        // "Campo particular Vorlanta"
extern const Ajuste BuscarClavesAlternas;   // "Buscar en claves alternas de artículos Vorlanta"
extern const Ajuste FiltroEstatusFis;       // per user
extern const Ajuste Busqueda;               // per user
extern const Ajuste orden_tipo;             // per user
extern const Ajuste orden_val;              // per user

// Every entry above, the dialog's in the order of its tabs first.
const QList<Ajuste>& catalogo();

// The stored text; a missing value is created empty and reads empty.
QString Lee(AlmacenRegistro& r, const Ajuste& a);
// The stored text, or porDefecto when it is empty.
QString Lee(AlmacenRegistro& r, const Ajuste& a, const QString& porDefecto);
// What the configuration dialog shows, and saves, when the value is missing: siFalta, except the
// label program's paths, which lie under the machine-wide folder outside Windows.
QString ValorSiFalta(const Ajuste& a);
// The stored text, or what the configuration dialog shows when it is empty.
QString LeeComoDialogo(AlmacenRegistro& r, const Ajuste& a);
// "S" (SN) or "Si" (SiNo).
bool LeeSiNo(AlmacenRegistro& r, const Ajuste& a);
// None when empty; ErrorRegistro when the text is not a whole number.
std::optional<int> LeeEntero(AlmacenRegistro& r, const Ajuste& a);
int LeeEntero(AlmacenRegistro& r, const Ajuste& a, int porDefecto);

void Guarda(AlmacenRegistro& r, const Ajuste& a, const QString& valor);
void Guarda(AlmacenRegistro& r, const Ajuste& a, bool valor); // "S"/"N" or "Si"/"No" by the setting's kind
void Guarda(AlmacenRegistro& r, const Ajuste& a, int valor);
void Guarda(AlmacenRegistro& r, const Ajuste& a, const char*) = delete;

// Inside the caller's transaction (a value that must change together with a document).
QString Lee(AlmacenRegistro& r, fb::Transaction& tr, const Ajuste& a);
void Guarda(AlmacenRegistro& r, fb::Transaction& tr, const Ajuste& a, const QString& valor);

} // namespace ajustes
