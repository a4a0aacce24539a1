/*
 * Feeds the configuration dialog: loads its choice lists from the database and its values from the
 * settings store, checks edited values and writes them back. CargaConfiguracion reads the lists
 * first, because LeeConfiguracion accepts a stored id or series only if its list holds it. The
 * caller keeps those values as the snapshot the dialog opened with; PonValor can change a copy by
 * setting name. GuardaConfiguracion then compares the edited values, the snapshot and a fresh
 * reading, all put in stored form by the same functions, so that an untouched setting does not
 * overwrite what someone else stored meanwhile.
 */
#include "configuracion_dialogo.h"

#include "conexiones.h"
#include "folios.h"
#include "inifile.h"
#include "registro.h"

#include "fb/statement.h"

#include <QRegularExpression>
#include <functional>

namespace ajustes {

namespace {

// The exact texts of the two yes/no kinds. Comparisons are case-sensitive, so a stored "s" counts
// as not "S".
const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");
const QString Si = QStringLiteral("Si");
const QString No = QStringLiteral("No");

// Runs a list query whose columns are taken by position: id, name and, when there is a third, a
// mark kept in extra. A null mark leaves extra empty. The optional callback binds parameters,
// which has to happen between setSql and exec.
QList<Opcion> opciones(Conexiones& c, const QString& sql, const std::function<void(fb::Statement&)>& params = {}) {
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setTrimChar(true);
    q.setSql(sql);
    if (params) params(q);
    q.exec();
    QList<Opcion> r;
    while (q.next()) {
        Opcion o{q.field(0).asInt(), q.field(1).asString(), QString()};
        // Trimmed because callers compare the mark exactly, with "L" for price lists and "S" for
        // currencies; padding would hide the default entry.
        if (q.columnCount() > 2 && !q.field(2).isNull()) o.extra = q.field(2).asString().trimmed();
        r << o;
    }
    q.close();
    return r;
}

bool contiene(const QList<Opcion>& l, int id) {
    for (const Opcion& o : l)
        if (o.id == id) return true;
    return false;
}

// Whole number from stored text, blanks around it ignored: " 12 " gives 12. Empty text, letters or
// a number too big for int give none, which callers treat as nothing chosen.
std::optional<int> entero(const QString& t) {
    bool ok = false;
    const int n = t.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// The stored id when it names an entry of the list.
std::optional<int> idEn(const QList<Opcion>& l, const QString& t) {
    const std::optional<int> n = entero(t);
    return n && contiene(l, *n) ? n : std::nullopt;
}

// The reverse of idEn for saving. The text for "none chosen" differs from one setting to another,
// so the caller passes it.
QString texto(std::optional<int> id, const QString& ninguno) {
    return id ? QString::number(*id) : ninguno;
}

QString sn(bool v) { return v ? S : N; }

// Folio pattern: up to three capital letters, then at least one digit. "ABC12" and "12" match;
// "ABCD1", "12A" and lower-case letters do not, so callers turn the text to upper case first.
const QRegularExpression& reFolio() {
    static const QRegularExpression re(QStringLiteral("^[A-Z]{0,3}[0-9]+$"));
    return re;
}

// One to three letters in either case: "b" and "AC" pass, while "", "A1" and "ABCD" do not.
bool columnaExcel(const QString& t) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z]{1,3}$"));
    return re.match(t).hasMatch();
}

} // namespace

QList<Opcion> LeeSucursales(Conexiones& c) {
    return opciones(c, QStringLiteral("select sucursal_id, nombre from sucursales order by nombre"));
}

// With branches in use, only the warehouses tied to the branch in its catalogue are listed; no
// branch is searched as id 0. Both queries name the warehouse table "a", so the same order clause
// fits either one.
QList<Opcion> LeeAlmacenes(Conexiones& c, bool usarSucursales, std::optional<int> sucursal, bool porNombre) {
    const QString orden = porNombre ? QStringLiteral(" order by a.nombre") : QString();
    if (!usarSucursales)
        return opciones(c, QStringLiteral("select a.almacen_id, a.nombre from almacenes a") + orden);
    return opciones(c,
                    QStringLiteral("select a.almacen_id, a.nombre from sucursales_catalogos_det d "
                                   "join sucursales_catalogos s on s.sucursal_catalogo_id = d.sucursal_catalogo_id "
                                   "join almacenes a on a.almacen_id = d.elemento_id "
                                   "where s.sucursal_id = :s and s.nom_tabla = 'ALMACENES'") +
                        orden,
                    [&](fb::Statement& q) { q.setParam(QStringLiteral("s"), qint64(sucursal.value_or(0))); });
}

QList<Opcion> LeeListasPrecios(Conexiones& c) {
    return opciones(
        c, QStringLiteral("select precio_empresa_id, nombre, id_interno from precios_empresa order by nombre"));
}

// The third column marks the local currency, which LeeConfiguracion preselects when no currency is
// stored.
QList<Opcion> LeeMonedas(Conexiones& c) {
    return opciones(c, QStringLiteral("select moneda_id, nombre, es_moneda_local from monedas"));
}

QList<Opcion> LeeRoles(Conexiones& c, bool porNombre) {
    return opciones(c, QStringLiteral("select rol_clave_art_id, nombre from roles_claves_articulos") +
                           (porNombre ? QStringLiteral(" order by nombre") : QString()));
}

QList<Opcion> LeeAtributos(Conexiones& c) {
    return opciones(c, QStringLiteral("select atributo_id, nombre from atributos where clave_objeto = 'ARTICULOS' "
                                      "order by nombre"));
}

// Series of one document type. They are trimmed because the stored series is later looked up by
// exact text, and a padded one would never be found.
QStringList LeeSeries(Conexiones& c, const QString& tipoDocto) {
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("select serie from folios_compras where tipo_docto = :t order by serie"));
    q.setParam(QStringLiteral("t"), tipoDocto);
    q.exec();
    QStringList r;
    while (q.next())
        r << q.field(0).asString().trimmed();
    q.close();
    return r;
}

// What a Si/No choice shows for its stored text. ligar_proveedor is special: any text other than
// empty or "No" shows as Si. For the others, empty text takes siFalta, or No without one, and
// unknown text gives an empty string, so neither choice is shown.
QString SiNoMostrado(const Ajuste& a, const QString& guardado) {
    if (a.nombre == ligar_proveedor.nombre && a.carpeta.ventana == ligar_proveedor.carpeta.ventana)
        return guardado.isEmpty() || guardado == No ? No : Si;
    if (guardado.isEmpty()) return a.siFalta.value_or(No);
    return guardado == Si || guardado == No ? guardado : QString();
}

// Turns the stored texts into the dialog's values, with l deciding which ids and series are still
// valid. It serves both to open the dialog and, within GuardaConfiguracion, to see what the store
// holds by then; a default added here therefore appears in both readings and is not mistaken for a
// change.
ValoresConfig LeeConfiguracion(AlmacenRegistro& r, const ListasConfig& l) {
    ValoresConfig v;
    auto lee = [&r](const Ajuste& a) { return Lee(r, a); };
    auto leeSN = [&r](const Ajuste& a) { return Lee(r, a) == S; };
    auto leeSiNo = [&r](const Ajuste& a) { return SiNoMostrado(a, Lee(r, a)); };
    auto leeTexto = [&r](const Ajuste& a) { return Lee(r, a, ValorSiFalta(a)); };

    // "Inventarios"
    v.usarSucursales = leeSN(UsarSucursales);
    const QString suc = lee(Sucursal);
    if (suc != N) v.sucursal = idEn(l.sucursales, suc);
    v.folio = FolioCorto(lee(FolioInventario));
    v.costoManual = leeSN(CostoManual);
    v.ordenarAlf = leeSN(OrdenarArticulosAlf);
    v.noArtSinExistencia = leeSN(NoArtSinExistencia);
    // "Configuración Etiquetas": the lists ticked by id, in the control's order
    QList<int> guardadas;
    // Reads as many numbered settings as there are lists now. The ids are gathered first and then
    // matched in list order: stored "9", "5" with lists 5, 7, 9 ticks 5 and then 9. Empty settings
    // and ids no longer listed drop out.
    for (int n = 1; n <= l.listasPrecios.size(); ++n)
        if (const std::optional<int> id = entero(lee(listaprecios.numero(n)))) guardadas << *id;
    for (const Opcion& o : l.listasPrecios)
        if (guardadas.contains(o.id)) v.listasEtiquetas << o.id;
    // With no valid list stored, the first one marked "L" is ticked; if none has the mark, the
    // choice stays empty and saving it as it is gets refused.
    if (v.listasEtiquetas.isEmpty())
        for (const Opcion& o : l.listasPrecios)
            if (o.extra == QLatin1String("L")) {
                v.listasEtiquetas << o.id;
                break;
            }
    const QString moneda = lee(moneda1);
    // Only an empty setting falls back to the local currency. Saving without a currency stores
    // "-1", which is not empty, so the next reading looks it up in the list instead of choosing
    // the default again.
    if (moneda.isEmpty()) {
        for (const Opcion& o : l.monedas)
            if (o.extra == S) {
                v.moneda = o.id;
                break;
            }
    } else {
        v.moneda = idEn(l.monedas, moneda);
    }
    v.seleccionarPrecio = leeSN(SeleccionarPrecio);
    v.precioPromo = leeSN(PrecioPromo);
    v.modificaPrecio = leeSN(ModificaPrecio);
    v.modifP1 = leeSN(ModifP1);
    v.rolEtiqueta = idEn(l.rolesEtiqueta, lee(Rol_clave_etiquetas));
    v.claveAlterna = leeSN(ClaveAlterna);
    v.rolAlterna = idEn(l.rolesAlterna, lee(Rol_clave_alterna));
    QList<int> campos;
    // Same gathering as for the price lists, but without a default: no attribute ticked is a valid
    // state.
    for (int k = 1; k <= l.atributos.size(); ++k)
        if (const std::optional<int> id = entero(lee(CampoPartEtiqueta.numero(k)))) campos << *id;
    for (const Opcion& o : l.atributos)
        if (campos.contains(o.id)) v.atributos << o.id;
    v.almacenLocalizacion = idEn(l.almacenesEtiquetas, lee(AlmacenLocalizacion));
    v.barTenderExe = leeTexto(BarTenderExe);
    v.barTenderParams = leeTexto(BarTenderParams);
    v.barTenderText = leeTexto(BarTenderText);
    v.carpetaFormatos = leeTexto(CarpetaFormatos);
    // "Compras"
    auto leeSerie = [&](const Ajuste& a, const QStringList& series) {
        // A series that is no longer among those of its document type shows as empty.
        const QString s = lee(a);
        return series.contains(s) ? s : QString();
    };
    v.serie = leeSerie(serie, l.seriesC);
    v.serieR = leeSerie(serieR, l.seriesR);
    v.serieOC = leeSerie(serieOC, l.seriesO);
    v.almacen = idEn(l.almacenesCompras, lee(almacen));
    v.fechaEditable = leeSiNo(fecha_editable);
    v.editarDescuento = leeSiNo(editar_descuento);
    v.editarCosto = leeSiNo(editar_costo);
    v.ligarProveedor = leeSiNo(ligar_proveedor);
    // Anything but "0" counts as the last cost, an empty or missing setting included.
    v.ultimoCosto = lee(PrecioCompraUltCosto) != QLatin1String("0");
    v.excelClave = leeTexto(ImpExcelClaveStrC);
    v.excelNombre = leeTexto(ImpExcelNombreStrC);
    v.excelUnidades = leeTexto(ImpExcelUnidadesStrC);
    v.excelCosto = leeTexto(ImpExcelCostoStrC);
    const std::optional<int> renglon = entero(lee(ImpExcelRenglonC));
    // A missing, non-numeric or out-of-range row falls back to 2. The limits match the ones
    // PonValor applies.
    v.excelRenglon = renglon && *renglon >= 1 && *renglon <= 65535 ? *renglon : 2;
    // "Aplicación Smartphone"
    const QString col = lee(PrecioArticulosColectora);
    // -1 is a choice of its own that no price list carries, so it is recognised before the lookup,
    // which would turn it into none.
    v.listaColectora = col.trimmed() == QLatin1String("-1") ? std::optional<int>(-1) : idEn(l.listasPrecios, col);
    v.descuentoEditableCol = leeSiNo(DescuentoEditableColectora);
    v.costoEditableCol = leeSiNo(CostoEditableColectora);
    v.costoVisibleCol = leeSiNo(CostoVisibleColectora);
    v.ligarDistribuidor = leeSiNo(LigarDistribuidor);
    v.acumularArtCol = leeSiNo(AcomularArtCol);
    v.tipoCostoCol = leeTexto(TipoCostoCol);
    v.puerto = leeTexto(Puerto);
    // "Colectora Unitech"
    v.listaUnitech = idEn(l.listasPrecios, lee(PrecioArticulosUnitech));
    const std::optional<int> puertoCom = entero(lee(com));
    // The port number must lie between 1 and 19; "0", "20" or empty text give 1.
    v.com = puertoCom && *puertoCom >= 1 && *puertoCom <= 19 ? *puertoCom : 1;
    v.ptAddress = leeTexto(pt_address).toUpper();
    return v;
}

// Gathers everything the dialog needs to open. The order matters: the branches come before the
// warehouses, which depend on the chosen branch, and the lists come before the values, which are
// validated against them.
Configuracion CargaConfiguracion(Conexiones& c, AlmacenRegistro& r) {
    Configuracion k;
    ListasConfig& l = k.listas;
    l.sucursales = LeeSucursales(c);
    // These two settings are read here ahead of LeeConfiguracion because they decide which
    // warehouses are listed. A stored branch that is no longer in the list counts as none.
    const bool usar = Lee(r, UsarSucursales) == S;
    const std::optional<int> suc = idEn(l.sucursales, Lee(r, Sucursal));
    l.almacenesCompras = LeeAlmacenes(c, usar, suc, false);
    l.almacenesEtiquetas = LeeAlmacenes(c, usar, suc, true);
    l.seriesC = LeeSeries(c, QStringLiteral("C"));
    l.seriesR = LeeSeries(c, QStringLiteral("R"));
    l.seriesO = LeeSeries(c, QStringLiteral("O"));
    l.listasPrecios = LeeListasPrecios(c);
    l.monedas = LeeMonedas(c);
    l.rolesEtiqueta = LeeRoles(c, true);
    l.rolesAlterna = LeeRoles(c, false);
    l.atributos = LeeAtributos(c);
    k.valores = LeeConfiguracion(r, l);
    return k;
}

// The message to show for a refusal; Ninguno gives empty text.
QString TextoRechazo(Rechazo r) {
    switch (r) {
    case Rechazo::Folio:
        return QStringLiteral("Indique un folio correcto");
    case Rechazo::Sucursal:
        return QStringLiteral("Seleccione una sucursal.");
    case Rechazo::ListaEtiquetas:
        return QStringLiteral("Seleccione una lista de precios");
    case Rechazo::ClaveAlterna:
        return QStringLiteral("Debe seleccionar un valor diferente en la clave alterna o cambiar clave etiqueta.");
    case Rechazo::ColumnaClave:
        return QStringLiteral("El nombre de la columna para la clave no es válido");
    case Rechazo::ColumnaNombre:
        return QStringLiteral("El nombre de la columna para el nombre no es válido");
    case Rechazo::ColumnaUnidades:
        return QStringLiteral("El nombre de la columna para las unidades no es válido");
    case Rechazo::ColumnaCosto:
        return QStringLiteral("El nombre de la columna para el costo no es válido");
    case Rechazo::Ninguno:
        break;
    }
    return {};
}

// An empty folio is allowed. Otherwise it must fit the pattern once in upper case and
// obtenConsecutivo must not give 0 for it. The folio is checked before the branch, so when both
// are wrong the folio is the one reported.
Rechazo RevisaInventarios(const ValoresConfig& v) {
    const QString folio = v.folio.toUpper();
    if (!folio.isEmpty() && (!reFolio().match(folio).hasMatch() || obtenConsecutivo(folio) == 0))
        return Rechazo::Folio;
    if (v.usarSucursales && (!v.sucursal || *v.sucursal < 1)) return Rechazo::Sucursal;
    return Rechazo::Ninguno;
}

Rechazo RevisaColumnas(const ValoresConfig& v) {
    // the purchase import reads these as column letters: anything else fails it later
    if (!columnaExcel(v.excelClave)) return Rechazo::ColumnaClave;
    if (!columnaExcel(v.excelNombre)) return Rechazo::ColumnaNombre;
    if (!columnaExcel(v.excelUnidades)) return Rechazo::ColumnaUnidades;
    if (!columnaExcel(v.excelCosto)) return Rechazo::ColumnaCosto;
    return Rechazo::Ninguno;
}

namespace {

using Guardados = QList<std::pair<const Ajuste*, QString>>;

// How the save stores the values of the tab "Inventarios".
Guardados formaInventarios(const ValoresConfig& v) {
    // Changes to the forms below reach the snapshot and the fresh reading too, since all three go
    // through this function. Upper case here makes "a12" and "A12" count as the same folio, as in
    // RevisaInventarios.
    const QString folio = v.folio.toUpper();
    // The empty folio that RevisaInventarios lets through is stored as nine zeros.
    return {
        {&FolioInventario, folio.isEmpty() ? QStringLiteral("000000000") : FolioCompleto(folio, 9)},
        {&CostoManual, sn(v.costoManual)},
        {&OrdenarArticulosAlf, sn(v.ordenarAlf)},
        {&NoArtSinExistencia, sn(v.noArtSinExistencia)},
    };
}

// How the save stores every other value, the numbered groups apart.
Guardados formaResto(const ValoresConfig& v) {
    // The order of the entries must not depend on the values, because the save compares three of
    // these lists by position. "None chosen" is written as "-1" for the currency and the purchase
    // warehouse, "0" for the alternate key role and empty text for the other ids. Column letters
    // and the address are turned to upper case here, so differing only in case is not a change by
    // the user.
    return {
        {&moneda1, texto(v.moneda, QStringLiteral("-1"))},
        {&SeleccionarPrecio, sn(v.seleccionarPrecio)},
        {&ModificaPrecio, sn(v.modificaPrecio)},
        {&BarTenderExe, v.barTenderExe},
        {&BarTenderParams, v.barTenderParams},
        {&BarTenderText, v.barTenderText},
        {&CarpetaFormatos, v.carpetaFormatos},
        {&ModifP1, sn(v.modifP1)},
        {&ClaveAlterna, sn(v.claveAlterna)},
        {&PrecioPromo, sn(v.precioPromo)},
        {&Rol_clave_etiquetas, texto(v.rolEtiqueta, QString())},
        {&Rol_clave_alterna, texto(v.rolAlterna, QStringLiteral("0"))},
        {&AlmacenLocalizacion, texto(v.almacenLocalizacion, QString())},
        {&PrecioArticulosColectora, texto(v.listaColectora, QString())},
        {&DescuentoEditableColectora, v.descuentoEditableCol},
        {&CostoEditableColectora, v.costoEditableCol},
        {&CostoVisibleColectora, v.costoVisibleCol},
        {&LigarDistribuidor, v.ligarDistribuidor},
        {&AcomularArtCol, v.acumularArtCol},
        {&TipoCostoCol, v.tipoCostoCol},
        {&Puerto, v.puerto},
        {&PrecioArticulosUnitech, texto(v.listaUnitech, QString())},
        {&com, QString::number(v.com)},
        {&pt_address, v.ptAddress.toUpper()},
        {&UsarSucursales, sn(v.usarSucursales)},
        {&Sucursal, texto(v.sucursal, QString())},
        {&almacen, texto(v.almacen, QStringLiteral("-1"))},
        {&serie, v.serie},
        {&serieOC, v.serieOC},
        {&serieR, v.serieR},
        {&fecha_editable, v.fechaEditable},
        {&editar_costo, v.editarCosto},
        {&editar_descuento, v.editarDescuento},
        {&ligar_proveedor, v.ligarProveedor},
        {&ImpExcelClaveStrC, v.excelClave.toUpper()},
        {&ImpExcelNombreStrC, v.excelNombre.toUpper()},
        {&ImpExcelUnidadesStrC, v.excelUnidades.toUpper()},
        {&ImpExcelCostoStrC, v.excelCosto.toUpper()},
        {&ImpExcelRenglonC, QString::number(v.excelRenglon)},
        {&PrecioCompraUltCosto, v.ultimoCosto ? QStringLiteral("1") : QStringLiteral("0")},
    };
}

// The ticked entries of a numbered group, in the control's order; ids no longer listed dropped.
QList<int> marcadasEn(const QList<Opcion>& lista, const QList<int>& ticks) {
    QList<int> r;
    for (const Opcion& o : lista)
        if (ticks.contains(o.id)) r << o.id;
    return r;
}

} // namespace

// Stores the edited values v. leidos is the reading the dialog opened with and l the lists it
// showed; an empty ini means there is no INI file to update. The result tells what was refused: a
// refusal by the first two checks writes nothing, while a later one still keeps the tab
// "Inventarios".
Rechazo GuardaConfiguracion(Conexiones& c, AlmacenRegistro& r, const ValoresConfig& v,
                            const ValoresConfig& leidos, const ListasConfig& l, const QString& ini) {
    if (const Rechazo k = RevisaInventarios(v); k != Rechazo::Ninguno) return k;
    if (const Rechazo k = RevisaColumnas(v); k != Rechazo::Ninguno) return k;
    // what the dialog would show now: a value that reads otherwise than when it opened was stored
    // meanwhile by another user or window (the next count folio, the Excel columns)
    const ValoresConfig ahora = LeeConfiguracion(r, l);
    // The writes below go through this one transaction, and both ways out after this point commit
    // it: the refusal with the count settings alone, the normal end with everything.
    fb::Transaction tr(c.fbDatabase);
    fb::TransactionGuard guarda(tr);
    auto g = [&](const Ajuste& a, const QString& valor) { Guarda(r, tr, a, valor); };
    // a value the user changed is stored as chosen; one left as shown is stored only when nobody
    // changed it meanwhile and the store holds it otherwise than shown (missing, or in another form)
    auto cambios = [&](const Guardados& nuevos, const Guardados& viejos, const Guardados& actuales) {
        for (qsizetype i = 0; i < nuevos.size(); ++i) {
            // With "5" shown at opening and "6" stored meanwhile, an untouched field keeps the
            // "6", while a user's "7" replaces it. With a column stored as "b" and untouched, all
            // three forms read "B" but the store does not, so "B" is written.
            const auto& [a, valor] = nuevos[i];
            if (valor != viejos[i].second ||
                (actuales[i].second == viejos[i].second && Lee(r, tr, *a) != valor))
                g(*a, valor);
        }
    };
    // the numbered groups whole, by the same rule over their ticks
    auto grupo = [&](const Ajuste& a, const QStringList& nuevos, const QStringList& viejos,
                     const QStringList& actuales) {
        // A group is written whole or not at all, since writing single positions could mix the
        // user's ticks with another window's. When nobody changed the ticks, the loop looks for a
        // first position stored differently from the wanted text, such as a default that was shown
        // but never saved.
        bool escribe = nuevos != viejos;
        if (!escribe && actuales == viejos)
            for (int n = 1; n <= nuevos.size() && !escribe; ++n)
                escribe = Lee(r, tr, a.numero(n)) != nuevos[n - 1];
        if (escribe)
            for (int n = 1; n <= nuevos.size(); ++n)
                g(a.numero(n), nuevos[n - 1]);
    };

    // Written ahead of the remaining checks so that these settings survive a refusal there.
    cambios(formaInventarios(v), formaInventarios(leidos), formaInventarios(ahora));

    const QList<int> listas = marcadasEn(l.listasPrecios, v.listasEtiquetas);
    Rechazo rechazo = Rechazo::Ninguno;
    if (listas.isEmpty())
        rechazo = Rechazo::ListaEtiquetas;
    else if (v.claveAlterna && v.rolAlterna == v.rolEtiqueta) // two empty choices are equal too
        rechazo = Rechazo::ClaveAlterna;
    // UsarSucursales and Sucursal are not among the settings kept here, although RevisaInventarios
    // checks the branch: they belong to formaResto, which is written further down.
    if (rechazo != Rechazo::Ninguno) {
        // the count settings stay stored
        guarda.commit();
        return rechazo;
    }

    // the lists in order, the settings past them emptied
    const int cuantas = std::max(int(l.listasPrecios.size()), int(listas.size()));
    // Closes the gaps and fills up with empty texts: with lists 5, 7, 9 and 5 and 9 ticked the
    // settings become "5", "9", "". The fixed length lets the three versions be compared and
    // clears ids left over from a longer selection.
    auto enOrden = [cuantas](const QList<int>& ids) {
        QStringList t;
        for (int n = 1; n <= cuantas; ++n)
            t << (n <= ids.size() ? QString::number(ids[n - 1]) : QString());
        return t;
    };
    grupo(listaprecios, enOrden(listas), enOrden(marcadasEn(l.listasPrecios, leidos.listasEtiquetas)),
          enOrden(marcadasEn(l.listasPrecios, ahora.listasEtiquetas)));
    // attributes by their place in the list: the n-th setting holds the n-th attribute's id when ticked
    auto porLugar = [&l](const QList<int>& ticks) {
        // Here the gaps stay: with attributes 11, 12, 13 and 11 and 13 ticked the settings become
        // "11", "", "13". An id of 0 is written as empty.
        QStringList t;
        for (const Opcion& o : l.atributos)
            t << (o.id && ticks.contains(o.id) ? QString::number(o.id) : QString());
        return t;
    };
    grupo(CampoPartEtiqueta, porLugar(v.atributos), porLugar(leidos.atributos), porLugar(ahora.atributos));
    // Written without comparing, as the dialog offers no other value for it.
    g(Impresion, QStringLiteral("C"));
    cambios(formaResto(v), formaResto(leidos), formaResto(ahora));
    guarda.commit();

    // the label window's INI fallback no longer applies
    if (!ini.isEmpty()) {
        // Done after the commit, so the INI file is not touched unless the settings were stored.
        // Only keys already there are emptied; none is added.
        ArchivoIni f(ini);
        const QString seccion = QStringLiteral("Inventarios");
        for (int n = 1; n <= l.listasPrecios.size(); ++n) {
            const QString clave = QStringLiteral("listaprecios") + QString::number(n);
            if (f.ValueExists(seccion, clave)) f.WriteString(seccion, clave, QString());
        }
    }
    return Rechazo::Ninguno;
}

// Sets one value by its setting name, with the text in stored form. Names and texts are matched
// exactly. On false, v is as it was and error, if given, holds "name=value: reason". Conditions
// between settings, such as a branch being required, are left to GuardaConfiguracion.
bool PonValor(ValoresConfig& v, const ListasConfig& l, const QString& nombre, const QString& valor, QString* error) {
    auto falla = [&](const QString& porque) {
        if (error) *error = nombre + QStringLiteral("=") + valor + QStringLiteral(": ") + porque;
        return false;
    };
    auto siNoN = [&](bool& campo) {
        if (valor != S && valor != N) return falla(QStringLiteral("not S or N"));
        campo = valor == S;
        return true;
    };
    auto siNo = [&](QString& campo) {
        if (valor != Si && valor != No) return falla(QStringLiteral("not Si or No"));
        campo = valor;
        return true;
    };
    auto id = [&](std::optional<int>& campo, const QList<Opcion>& lista) {
        // Empty text is the way to choose none; any other text has to be an id of the list.
        if (valor.isEmpty()) {
            campo.reset();
            return true;
        }
        const std::optional<int> n = idEn(lista, valor);
        if (!n) return falla(QStringLiteral("not an id of its list"));
        campo = n;
        return true;
    };
    auto serieDe = [&](QString& campo, const QStringList& series) {
        if (!valor.isEmpty() && !series.contains(valor)) return falla(QStringLiteral("not a series of its kind"));
        campo = valor;
        return true;
    };
    auto columna = [&](QString& campo) {
        if (!columnaExcel(valor)) return falla(QStringLiteral("not one to three column letters"));
        campo = valor.toUpper();
        return true;
    };
    auto rango = [&](int& campo, int desde, int hasta) {
        const std::optional<int> n = entero(valor);
        if (!n || *n < desde || *n > hasta) return falla(QStringLiteral("out of range"));
        campo = *n;
        return true;
    };
    // numbered ones
    static const QRegularExpression numerado(QStringLiteral("^(listaprecios|CampoPartEtiqueta)([1-9][0-9]*)$"));
    // The number is checked only against the size of the list; the place itself is not kept,
    // because saving puts the ticks back in list order. listaprecios1 has to be applied before the
    // others: after listaprecios2=9, a listaprecios1=5 would clear the 9. Attributes have no such
    // reset and add to the ones already ticked.
    if (const auto m = numerado.match(nombre); m.hasMatch()) {
        const bool esLista = m.captured(1) == QLatin1String("listaprecios");
        const QList<Opcion>& lista = esLista ? l.listasPrecios : l.atributos;
        QList<int>& ticks = esLista ? v.listasEtiquetas : v.atributos;
        const int n = m.captured(2).toInt();
        if (n > lista.size()) return falla(QStringLiteral("more than there are entries"));
        // Accepted, but it leaves the ticks as they are, even for listaprecios1.
        if (valor.isEmpty()) return true;
        const std::optional<int> i = idEn(lista, valor);
        if (!i) return falla(QStringLiteral("not an id of its list"));
        if (esLista && n == 1) ticks.clear(); // the first one replaces the list shown by default
        if (!ticks.contains(*i)) ticks << *i;
        return true;
    }
    if (nombre == FolioInventario.nombre) {
        // Tried on a copy so that a bad folio does not reach v. Only the folio refusal counts
        // here: the branch may still be unset because its own setting has not been applied yet.
        ValoresConfig prueba = v;
        prueba.folio = valor;
        if (RevisaInventarios(prueba) == Rechazo::Folio) return falla(TextoRechazo(Rechazo::Folio));
        v.folio = FolioCorto(valor);
        return true;
    }
    if (nombre == CostoManual.nombre) return siNoN(v.costoManual);
    if (nombre == OrdenarArticulosAlf.nombre) return siNoN(v.ordenarAlf);
    if (nombre == NoArtSinExistencia.nombre) return siNoN(v.noArtSinExistencia);
    if (nombre == UsarSucursales.nombre) return siNoN(v.usarSucursales);
    if (nombre == Sucursal.nombre) return id(v.sucursal, l.sucursales);
    if (nombre == moneda1.nombre) return id(v.moneda, l.monedas);
    if (nombre == SeleccionarPrecio.nombre) return siNoN(v.seleccionarPrecio);
    if (nombre == PrecioPromo.nombre) return siNoN(v.precioPromo);
    if (nombre == ModificaPrecio.nombre) return siNoN(v.modificaPrecio);
    if (nombre == ModifP1.nombre) return siNoN(v.modifP1);
    if (nombre == Rol_clave_etiquetas.nombre) return id(v.rolEtiqueta, l.rolesEtiqueta);
    if (nombre == ClaveAlterna.nombre) return siNoN(v.claveAlterna);
    if (nombre == Rol_clave_alterna.nombre) return id(v.rolAlterna, l.rolesAlterna);
    if (nombre == AlmacenLocalizacion.nombre) return id(v.almacenLocalizacion, l.almacenesEtiquetas);
    if (nombre == serie.nombre) return serieDe(v.serie, l.seriesC);
    if (nombre == serieR.nombre) return serieDe(v.serieR, l.seriesR);
    if (nombre == serieOC.nombre) return serieDe(v.serieOC, l.seriesO);
    if (nombre == almacen.nombre) return id(v.almacen, l.almacenesCompras);
    if (nombre == fecha_editable.nombre) return siNo(v.fechaEditable);
    if (nombre == editar_descuento.nombre) return siNo(v.editarDescuento);
    if (nombre == editar_costo.nombre) return siNo(v.editarCosto);
    if (nombre == ligar_proveedor.nombre) return siNo(v.ligarProveedor);
    if (nombre == PrecioCompraUltCosto.nombre) {
        if (valor != QLatin1String("0") && valor != QLatin1String("1")) return falla(QStringLiteral("not 0 or 1"));
        v.ultimoCosto = valor == QLatin1String("1");
        return true;
    }
    if (nombre == ImpExcelClaveStrC.nombre) return columna(v.excelClave);
    if (nombre == ImpExcelNombreStrC.nombre) return columna(v.excelNombre);
    if (nombre == ImpExcelUnidadesStrC.nombre) return columna(v.excelUnidades);
    if (nombre == ImpExcelCostoStrC.nombre) return columna(v.excelCosto);
    if (nombre == ImpExcelRenglonC.nombre) return rango(v.excelRenglon, 1, 65535);
    if (nombre == PrecioArticulosColectora.nombre) {
        // The same special choice LeeConfiguracion accepts; id() would refuse it because no price
        // list has that id.
        if (valor.trimmed() == QLatin1String("-1")) {
            v.listaColectora = -1;
            return true;
        }
        return id(v.listaColectora, l.listasPrecios);
    }
    if (nombre == DescuentoEditableColectora.nombre) return siNo(v.descuentoEditableCol);
    if (nombre == CostoEditableColectora.nombre) return siNo(v.costoEditableCol);
    if (nombre == CostoVisibleColectora.nombre) return siNo(v.costoVisibleCol);
    if (nombre == LigarDistribuidor.nombre) return siNo(v.ligarDistribuidor);
    if (nombre == AcomularArtCol.nombre) return siNo(v.acumularArtCol);
    if (nombre == Puerto.nombre) {
        v.puerto = valor;
        return true;
    }
    // kept as they were read: a preset value is what the dialog then keeps
    if (nombre == BarTenderExe.nombre) return (v.barTenderExe = valor, true);
    if (nombre == BarTenderParams.nombre) return (v.barTenderParams = valor, true);
    if (nombre == BarTenderText.nombre) return (v.barTenderText = valor, true);
    if (nombre == CarpetaFormatos.nombre) return (v.carpetaFormatos = valor, true);
    if (nombre == TipoCostoCol.nombre) {
        if (valor != QLatin1String("0") && valor != QLatin1String("1")) return falla(QStringLiteral("not 0 or 1"));
        v.tipoCostoCol = valor;
        return true;
    }
    // There is no field to set: "C" is accepted because the save writes just that, and any other
    // text is refused.
    if (nombre == Impresion.nombre) return valor == QLatin1String("C") || falla(QStringLiteral("always C"));
    if (nombre == PrecioArticulosUnitech.nombre) return id(v.listaUnitech, l.listasPrecios);
    if (nombre == com.nombre) return rango(v.com, 1, 19);
    if (nombre == pt_address.nombre) {
        v.ptAddress = valor.toUpper();
        return true;
    }
    // Also reached by a numbered name without a valid number, such as "listaprecios" or
    // "listaprecios0", since the pattern needs a first digit from 1 to 9.
    return falla(QStringLiteral("not a setting the configuration dialog edits"));
}

} // namespace ajustes
