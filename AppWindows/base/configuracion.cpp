/*
 * Defines the program's settings as Ajuste values and reads and writes them through an
 * AlmacenRegistro. A caller takes a constant, completes it with numero or deUsuario where it is
 * numbered or per user, and passes it to Lee or Guarda. Those check it with usable before the
 * store is touched. The typed versions translate between stored text and yes/no or whole numbers,
 * and a default applies only where a caller asks for one.
 */
#include "configuracion.h"

#include "entorno.h"

#include <QStringList>
#include <stdexcept>

namespace ajustes {

namespace carpetas {
// Globals in one source file are initialised from top to bottom, and each setting copies its
// folder, so the folders must stay above the settings.
const Carpeta Conteos{QStringLiteral("Pravolen"), QStringLiteral("Inventarios")};
// With no first part, ruta gives "Inventarios\UsarSucursales" for a setting kept here.
const Carpeta General{QString(), QStringLiteral("Inventarios")};
const Carpeta Etiquetas{QString(), QStringLiteral("Etiquetas")};
const Carpeta Compras{QString(), QStringLiteral("ComprasVorlanta")};
const Carpeta ImportacionCompras{QStringLiteral("Vorlanta"), QStringLiteral("Compras")};
const Carpeta Raiz{};
} // namespace carpetas

namespace {

using namespace carpetas;

// A setting the configuration dialog shows.
Ajuste d(const Carpeta& c, const char* nombre, Tipo t, std::optional<QString> siFalta,
         bool numerado = false) {
    // Names arrive as UTF-8 because some carry accents. A siFalta of nullopt means that no default
    // is defined, which the entry keeps distinct from a default that is empty.
    Ajuste a;
    a.carpeta = c;
    a.nombre = QString::fromUtf8(nombre);
    a.tipo = t;
    a.siFalta = std::move(siFalta);
    a.numerado = numerado;
    return a;
}

// One it does not show.
Ajuste o(const Carpeta& c, const char* nombre, Tipo t) {
    // These have no default, so LeeComoDialogo gives an empty text when nothing is stored.
    Ajuste a = d(c, nombre, t, std::nullopt);
    a.enDialogo = false;
    return a;
}

// Two spellings of "no" are in use: "N" for Tipo::SN and "No" for Tipo::SiNo. A default must use
// the one that matches its type, or it would differ from what Guarda writes.
const QString N = QStringLiteral("N");
const QString No = QStringLiteral("No");
const QString vacio;

const Carpeta Vorlanta{QStringLiteral("Vorlanta"), QString::fromUtf8("Catálogo de artículos Vorlanta")};
const Carpeta Traspasos{QStringLiteral("Vorlanta"), QStringLiteral("Traspasos")};
// Same two names as Conteos, but the third member makes it per user: its settings must pass
// through deUsuario first.
const Carpeta FiltroConteos{QStringLiteral("Pravolen"), QStringLiteral("Inventarios"), true};
const Carpeta ListaArts{QStringLiteral("ListaArts"), QString(), true};
const Carpeta OrdenCompras{QStringLiteral("Vorlanta"), QStringLiteral("ComprasVorlanta"), true};

} // namespace

// The quoted name is the key under which the value is stored, and it may differ from the
// constant's name, as here. Changing it leaves values already saved under the old key unread.
const Ajuste FolioInventario = d(Conteos, "Folio Inventario", Tipo::Texto, vacio);
const Ajuste CostoManual = d(Conteos, "CostoManual", Tipo::SN, N);
const Ajuste OrdenarArticulosAlf = d(Conteos, "OrdenarArticulosAlf", Tipo::SN, N);
const Ajuste NoArtSinExistencia = d(Conteos, "NoArtSinExistencia", Tipo::SN, N);
const Ajuste UsarSucursales = d(General, "UsarSucursales", Tipo::SN, N);
const Ajuste Sucursal = d(Compras, "Sucursal", Tipo::Entero, vacio);

// Numbered: the stored names are "listaprecios1", "listaprecios2" and so on, obtained with numero.
// Used directly, it makes Lee and Guarda throw.
const Ajuste listaprecios = d(General, "listaprecios", Tipo::Entero, std::nullopt, true);
const Ajuste moneda1 = d(General, "moneda1", Tipo::Entero, std::nullopt);
const Ajuste SeleccionarPrecio = d(General, "SeleccionarPrecio", Tipo::SN, N);
const Ajuste PrecioPromo = d(Etiquetas, "Precio promo", Tipo::SN, N);
const Ajuste ModificaPrecio = d(General, "ModificaPrecio", Tipo::SN, N);
const Ajuste ModifP1 = d(General, "ModifP1", Tipo::SN, N);
const Ajuste Rol_clave_etiquetas = d(General, "Rol_clave_etiquetas", Tipo::Entero, vacio);
const Ajuste ClaveAlterna = d(General, "ClaveAlterna", Tipo::SN, N);
// Defaults are texts even for whole numbers. LeeEntero does not look at them: a missing value
// gives nullopt there, not 0.
const Ajuste Rol_clave_alterna = d(General, "Rol_clave_alterna", Tipo::Entero, QStringLiteral("0"));
const Ajuste CampoPartEtiqueta = d(General, "CampoPartEtiqueta", Tipo::Entero, vacio, true);
const Ajuste AlmacenLocalizacion = d(General, "AlmacenLocalizacion", Tipo::Entero, vacio);
const Ajuste Impresion = d(General, "Impresion", Tipo::Texto, QStringLiteral("C"));
const Ajuste BarTenderExe = d(General, "BarTenderExe", Tipo::Texto, vacio);
const Ajuste BarTenderParams = d(General, "BarTenderParams", Tipo::Texto, QStringLiteral("/P /X"));
// This path and the next are the Windows defaults; ValorSiFalta gives others on other systems.
const Ajuste BarTenderText =
    d(General, "BarTenderText", Tipo::Texto, QStringLiteral("C:\\Ostrevia\\Etiquetas\\ARTS_PRECIO.TXT"));
const Ajuste CarpetaFormatos =
    d(General, "CarpetaFormatos", Tipo::Texto, QStringLiteral("C:\\Ostrevia\\Etiquetas\\Formatos\\"));

const Ajuste serie = d(Compras, "serie", Tipo::Texto, vacio);
const Ajuste serieR = d(Compras, "serieR", Tipo::Texto, vacio);
const Ajuste serieOC = d(Compras, "serieOC", Tipo::Texto, vacio);
const Ajuste almacen = d(Compras, "almacen", Tipo::Entero, QStringLiteral("-1"));
// The yes/no settings of this group are stored as "Si" and "No", unlike the "S" and "N" of those
// above.
const Ajuste fecha_editable = d(Compras, "fecha_editable", Tipo::SiNo, No);
const Ajuste editar_descuento = d(Compras, "editar_descuento", Tipo::SiNo, No);
const Ajuste editar_costo = d(Compras, "editar_costo", Tipo::SiNo, No);
const Ajuste ligar_proveedor = d(Compras, "ligar_proveedor", Tipo::SiNo, No);
// The slash is part of the name, not a separator; ruta joins its parts with a backslash.
const Ajuste PrecioCompraUltCosto = d(Compras, "PrecioCompra/UltCosto", Tipo::Entero, QStringLiteral("1"));
const Ajuste ImpExcelClaveStrC = d(ImportacionCompras, "ImpExcelClaveStrC", Tipo::Texto, QStringLiteral("A"));
const Ajuste ImpExcelNombreStrC =
    d(ImportacionCompras, "ImpExcelNombreStrC", Tipo::Texto, QStringLiteral("B"));
const Ajuste ImpExcelUnidadesStrC =
    d(ImportacionCompras, "ImpExcelUnidadesStrC", Tipo::Texto, QStringLiteral("C"));
const Ajuste ImpExcelCostoStrC = d(ImportacionCompras, "ImpExcelCostoStrC", Tipo::Texto, QStringLiteral("D"));
const Ajuste ImpExcelRenglonC = d(ImportacionCompras, "ImpExcelRenglonC", Tipo::Entero, QStringLiteral("2"));

const Ajuste PrecioArticulosColectora = d(General, "PrecioArticulosColectora", Tipo::Entero, vacio);
const Ajuste DescuentoEditableColectora = d(General, "DescuentoEditableColectora", Tipo::SiNo, No);
const Ajuste CostoEditableColectora = d(General, "CostoEditableColectora", Tipo::SiNo, No);
const Ajuste CostoVisibleColectora = d(General, "CostoVisibleColectora", Tipo::SiNo, No);
const Ajuste LigarDistribuidor = d(General, "LigarDistribuidor", Tipo::SiNo, No);
const Ajuste AcomularArtCol = d(General, "AcomularArtCol", Tipo::SiNo, No);
const Ajuste TipoCostoCol = d(General, "TipoCostoCol", Tipo::Entero, QStringLiteral("0"));
// Typed as text although its default is all digits, so the int version of Guarda refuses it.
const Ajuste Puerto = d(General, "Puerto", Tipo::Texto, QStringLiteral("212"));

const Ajuste PrecioArticulosUnitech = d(General, "PrecioArticulosUnitech", Tipo::Entero, vacio);
const Ajuste com = d(General, "com", Tipo::Entero, QStringLiteral("1"));
const Ajuste pt_address = d(General, "pt_address", Tipo::Texto, QStringLiteral("A"));

// In the root folder, so its path is the bare name.
const Ajuste InvKvo_DB = o(Raiz, "InvKvo_DB", Tipo::Texto);
const Ajuste ExistenciaAlmacenVer = o(Raiz, "ExistenciaAlmacenVer", Tipo::SN);
const Ajuste BaseLocal = o(Raiz, "BaseLocal", Tipo::SN);
const Ajuste exe_ptcomm = o(General, "exe_ptcomm", Tipo::Texto);
const Ajuste Formato = o(General, "Formato", Tipo::Texto);
const Ajuste ArtSinRegistro = o(Etiquetas, "Art s/ registro", Tipo::SN);
// Separate from ImpExcelClaveStrC: both the folder and the name differ, so saving one does not
// change the other.
const Ajuste ImpExcelClaveStr = o(General, "ImpExcelClaveStr", Tipo::Texto);
const Ajuste ImpExcelNombreStr = o(General, "ImpExcelNombreStr", Tipo::Texto);
const Ajuste ImpExcelUnidadesStr = o(General, "ImpExcelUnidadesStr", Tipo::Texto);
const Ajuste ImpExcelRenglon = o(General, "ImpExcelRenglon", Tipo::Entero);
const Ajuste CampoBusquedaAdicional = o(Vorlanta, "Campo de búsqueda adicional Vorlanta", Tipo::SN);
const Ajuste CampoParticular = o(Vorlanta, "Campo particular Vorlanta", Tipo::Entero);
const Ajuste BuscarClavesAlternas = o(Traspasos, "Buscar en claves alternas de artículos Vorlanta", Tipo::SN);
const Ajuste FiltroEstatusFis = o(FiltroConteos, "FiltroEstatusFis", Tipo::Entero);
// The folder has no second part, so for user "ana" the path is "ListaArts\ana\Busqueda".
const Ajuste Busqueda = o(ListaArts, "Busqueda", Tipo::Texto);
const Ajuste orden_tipo = o(OrdenCompras, "orden_tipo", Tipo::Texto);
const Ajuste orden_val = o(OrdenCompras, "orden_val", Tipo::Texto);

const QList<Ajuste>& catalogo() {
    // Built on the first call from copies of the constants, so it must not be called while globals
    // are still being initialised. A new setting has to be added by hand. Numbered and per-user
    // settings appear once, in their incomplete form, and need numero or deUsuario before use.
    static const QList<Ajuste> todos{
        FolioInventario, CostoManual, OrdenarArticulosAlf, NoArtSinExistencia, UsarSucursales, Sucursal,
        listaprecios, moneda1, SeleccionarPrecio, PrecioPromo, ModificaPrecio, ModifP1, Rol_clave_etiquetas,
        ClaveAlterna, Rol_clave_alterna, CampoPartEtiqueta, AlmacenLocalizacion, Impresion, BarTenderExe,
        BarTenderParams, BarTenderText, CarpetaFormatos, serie, serieR, serieOC, almacen, fecha_editable,
        editar_descuento, editar_costo, ligar_proveedor, PrecioCompraUltCosto, ImpExcelClaveStrC,
        ImpExcelNombreStrC, ImpExcelUnidadesStrC, ImpExcelCostoStrC, ImpExcelRenglonC,
        PrecioArticulosColectora, DescuentoEditableColectora, CostoEditableColectora, CostoVisibleColectora,
        LigarDistribuidor, AcomularArtCol, TipoCostoCol, Puerto, PrecioArticulosUnitech, com, pt_address,
        // not in the dialog
        InvKvo_DB, ExistenciaAlmacenVer, BaseLocal, exe_ptcomm, Formato, ArtSinRegistro, ImpExcelClaveStr,
        ImpExcelNombreStr, ImpExcelUnidadesStr, ImpExcelRenglon, CampoBusquedaAdicional, CampoParticular,
        BuscarClavesAlternas, FiltroEstatusFis, Busqueda, orden_tipo, orden_val};
    return todos;
}

// listaprecios.numero(2) is a copy named "listaprecios2". Clearing numerado lets usable accept it
// and makes a second numero call throw. The range of k is not checked.
Ajuste Ajuste::numero(int k) const {
    if (!numerado) throw std::logic_error("setting is not numbered");
    Ajuste a = *this;
    a.nombre += QString::number(k);
    a.numerado = false;
    return a;
}

// An empty user is accepted here but refused later by usable.
Ajuste Ajuste::deUsuario(const QString& u) const {
    if (!carpeta.porUsuario) throw std::logic_error("setting is not per user");
    Ajuste a = *this;
    a.usuario = u;
    return a;
}

// Empty parts are skipped, so no doubled separators appear: CostoManual gives
// "Pravolen\Inventarios\CostoManual". LeeEntero uses it to name the setting in its error text; the
// store receives the parts separately.
QString Ajuste::ruta() const {
    QStringList partes;
    for (const QString* p : {&carpeta.sistema, &carpeta.ventana, &usuario})
        if (!p->isEmpty()) partes << *p;
    partes << nombre;
    return partes.join(QLatin1Char('\\'));
}

namespace {

// A numbered entry without its number, or a per-user one without its user, is a fault of the caller.
const Ajuste& usable(const Ajuste& a) {
    if (a.numerado) throw std::logic_error("numbered setting used without its number");
    if (a.carpeta.porUsuario && a.usuario.isEmpty())
        throw std::logic_error("per-user setting used without a user");
    return a;
}

} // namespace

QString Lee(AlmacenRegistro& r, const Ajuste& a) {
    usable(a);
    return r.Lee(a.usuario, a.carpeta.sistema, a.carpeta.ventana, a.nombre);
}

// A stored empty text counts as missing, so a value saved as blank also reads back as porDefecto.
QString Lee(AlmacenRegistro& r, const Ajuste& a, const QString& porDefecto) {
    const QString v = Lee(r, a);
    return v.isEmpty() ? porDefecto : v;
}

QString ValorSiFalta(const Ajuste& a) {
#ifndef Q_OS_WIN
    const QString carpeta = getProgramData() + QStringLiteral("/Ostrevia/");
    // The match is by name alone, so another setting with the same name in a different folder
    // would get this path too.
    if (a.nombre == BarTenderText.nombre) return carpeta + QStringLiteral("Etiquetas/ARTS_PRECIO.TXT");
    if (a.nombre == CarpetaFormatos.nombre) return carpeta + QStringLiteral("Etiquetas/Formatos/");
#endif
    return a.siFalta.value_or(QString());
}

QString LeeComoDialogo(AlmacenRegistro& r, const Ajuste& a) {
    return Lee(r, a, ValorSiFalta(a));
}

// The comparison is exact: a missing value, "s", or "Si" in an SN setting all read as false. The
// default is not consulted, but the dialog's yes/no settings all default to "N" or "No", so the
// answers agree.
bool LeeSiNo(AlmacenRegistro& r, const Ajuste& a) {
    switch (a.tipo) {
    case Tipo::SN:
        return Lee(r, a) == QLatin1String("S");
    case Tipo::SiNo:
        return Lee(r, a) == QLatin1String("Si");
    default:
        throw std::logic_error("setting is not a yes/no one");
    }
}

// The type is not checked, so a text setting that holds digits can be read as well. " 12 " gives
// 12. "12.5", a number too large for an int, or a text of blanks alone throws, with the setting's
// path in the message.
std::optional<int> LeeEntero(AlmacenRegistro& r, const Ajuste& a) {
    const QString v = Lee(r, a);
    if (v.isEmpty()) return std::nullopt;
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    if (!ok)
        throw ErrorRegistro(
            QStringLiteral("La configuración \"%1\" no es un número entero: \"%2\".").arg(a.ruta(), v));
    return n;
}

// porDefecto replaces a missing value only; a malformed one still throws.
int LeeEntero(AlmacenRegistro& r, const Ajuste& a, int porDefecto) {
    return LeeEntero(r, a).value_or(porDefecto);
}

// Stores the text as given, whatever the type. A word saved in a whole-number setting is noticed
// only when LeeEntero reads it.
void Guarda(AlmacenRegistro& r, const Ajuste& a, const QString& valor) {
    usable(a);
    r.Guarda(a.usuario, a.carpeta.sistema, a.carpeta.ventana, a.nombre, valor);
}

// Writes the words LeeSiNo looks for. In C++ a plain string literal converts to bool before
// QString, so a call with "S" would land here; pass texts as QString.
void Guarda(AlmacenRegistro& r, const Ajuste& a, bool valor) {
    switch (a.tipo) {
    case Tipo::SN:
        Guarda(r, a, valor ? QStringLiteral("S") : QStringLiteral("N"));
        return;
    case Tipo::SiNo:
        Guarda(r, a, valor ? QStringLiteral("Si") : QStringLiteral("No"));
        return;
    default:
        throw std::logic_error("setting is not a yes/no one");
    }
}

// Strict about the type, unlike LeeEntero, so a number cannot end up in a text or yes/no setting
// by this way.
void Guarda(AlmacenRegistro& r, const Ajuste& a, int valor) {
    if (a.tipo != Tipo::Entero) throw std::logic_error("setting is not a whole number");
    Guarda(r, a, QString::number(valor));
}

// Takes part in the transaction the caller supplies and returns the stored text with no default
// applied.
QString Lee(AlmacenRegistro& r, fb::Transaction& tr, const Ajuste& a) {
    usable(a);
    return r.Lee(tr, a.usuario, a.carpeta.sistema, a.carpeta.ventana, a.nombre);
}

// Same checks as the version without a transaction; neither looks at the type of the setting.
void Guarda(AlmacenRegistro& r, fb::Transaction& tr, const Ajuste& a, const QString& valor) {
    usable(a);
    r.Guarda(tr, a.usuario, a.carpeta.sistema, a.carpeta.ventana, a.nombre, valor);
}

} // namespace ajustes
