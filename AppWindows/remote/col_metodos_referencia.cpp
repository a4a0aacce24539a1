/*
 * Answers handheld clients' read requests about the company, its settings, articles, stock and
 * documents, mainly by running Firebird selects. Most methods load their rows into a member table
 * and return a ValorRemoto that points at it, or an empty one when the method gives up. Several
 * methods share a table: mDetalle serves article look-ups and document lines, mMovInv both
 * document lists, mSucursales both branch lists, so an answer must be used before the next call
 * that fills the same table. Columns go by position, which is why many selects pad with typed
 * nulls. Failures caught here are passed to falla, while the methods without a try block let the
 * exception reach their caller.
 */
#include "col_metodos_comun.h"

#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/registro.h"
#include "fb/transaction.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace metodos_remotos;

// ---- user and settings ----

bool TServerMethods2::Checar_Usuario(const QString& USUARIO, const QString& CONTRASENA) {
    // Stays false when there is no connection, so an offline check counts as a rejected one.
    bool ok = false;
    if (conectado()) {
        try {
            ok = m_e.c->ChecarUsuario(m_e.c->FDConnectionColectora, m_e.c->fbDatabase.params().database, USUARIO,
                                      CONTRASENA);
        } catch (const std::exception& e) {
            ok = false;
            falla(e);
        }
    }
    // Set on every path, not just on success: a rejected, failed or offline check also withdraws
    // the validation left by an earlier good one.
    UsuarioValidado = ok;
    return ok;
}

// Builds a single row of ten values from two sources, the settings store and direct queries, and
// appends it only once everything has been read, so the client sees a full row or nothing.
ValorRemoto TServerMethods2::Configuracion() {
    mConfiguracion.clear();
    if (!conectado()) return {};
    try {
        AlmacenRegistro& r = registro();
        // These settings hold the word "Si", compared exactly; "si", "S" or an empty value all
        // give "N". Other settings in this class are compared with "S" instead, so the two tests
        // are not interchangeable.
        auto siNo = [&r](const ajustes::Ajuste& a) {
            return ajustes::Lee(r, a) == QLatin1String("Si") ? QStringLiteral("S") : QStringLiteral("N");
        };
        // settings first: the store commits its own transaction
        const QString descuento = siNo(ajustes::DescuentoEditableColectora);
        const QString costoEd = siNo(ajustes::CostoEditableColectora);
        const QString costoVis = siNo(ajustes::CostoVisibleColectora);
        const QString ligar = siNo(ajustes::LigarDistribuidor);
        const QString acumular = siNo(ajustes::AcomularArtCol);
        const QString tipoCosto = ajustes::Lee(r, ajustes::TipoCostoCol);
        // These defaults are the answer when a query finds no row or a null: 0 for both roles and
        // a null costing method.
        QVariant rolArt = 0, rolProv = 0, metodo;
        QString aceptar = QStringLiteral("N");
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral("select first 1 rol_clave_art_id from roles_claves_articulos where es_ppal = 'S'"));
            q.exec();
            if (q.next() && !q.field(0).isNull()) rolArt = q.field(0).asInt64();
            // The one statement serves four queries in turn, so its cursor is closed before the
            // next SQL text is set.
            q.close();
            q.setSql(QStringLiteral(
                "select first 1 rol_clave_prov_id from roles_claves_proveedores where es_ppal = 'S'"));
            q.exec();
            if (q.next() && !q.field(0).isNull()) rolProv = q.field(0).asInt64();
            q.close();
            q.setSql(QStringLiteral("select first 1 valor from registry where nombre = 'ACEPTAR_SIN_EXIS'"));
            q.exec();
            // Only an exact "S" switches this on; a missing row or another value leaves the "N"
            // set above.
            if (q.next() && q.field(0).asString() == QLatin1String("S")) aceptar = QStringLiteral("S");
            q.close();
            q.setSql(QStringLiteral(
                "select first 1 valor from registry where padre_id = 276 and nombre = 'METODO_COSTEO'"));
            q.exec();
            if (q.next() && !q.field(0).isNull()) metodo = q.field(0).asString();
            q.close();
        });
        // The values must stay in the order of the table's columns, since nothing here names them.
        mConfiguracion.append(
            {rolArt, rolProv, descuento, costoEd, costoVis, ligar, tipoCosto, acumular, aceptar, metodo});
    } catch (const std::exception& e) {
        mConfiguracion.clear();
        falla(e);
        return {};
    }
    return &mConfiguracion;
}

// The answer is also kept in CostoM. If the read throws, the assignment never happens and CostoM
// keeps its previous value.
bool TServerMethods2::PrecioEditable() {
    // no connection test and no hand-over: an error of the store reaches the client
    CostoM = ajustes::Lee(registro(), ajustes::CostoManual) == QLatin1String("S");
    return CostoM;
}

// A failed read is handed to falla and answered as false, so the client cannot tell it from a
// setting that is off.
bool TServerMethods2::MostrarExistencia() {
    bool r = false;
    try {
        r = ajustes::Lee(registro(), ajustes::ExistenciaAlmacenVer) == QLatin1String("S");
    } catch (const std::exception& e) {
        falla(e);
        r = false;
    }
    LimpiaMemoria();
    return r;
}

// Has no try block, so an error of the settings store goes to the caller rather than turning into
// false.
bool TServerMethods2::BaseLocal() {
    return ajustes::Lee(registro(), ajustes::BaseLocal) == QLatin1String("S");
}

bool TServerMethods2::ServidorTxt() {
    return false;
}

// Returns an empty string when no value of that name is found; a failing query throws to the
// caller.
QString TServerMethods2::RevisarRegistro(const QString& Campo) {
    // Looked up, never created: a client must not add settings rows with names of its choosing.
    QString valor;
    enTransaccion([&](fb::Transaction& tr) {
        fb::Statement q(m_e.c->fbDatabase, &tr);
        // The table is joined to itself: f is the root entry 'Inventarios' (parent 0, type 'F')
        // and v its direct child of type 'V' with the requested name. Values nested deeper are not
        // found.
        q.setSql(QStringLiteral("select v.valor from kvo_registro f join kvo_registro v on v.padre_id = "
                                "f.registro_id where f.padre_id = 0 and f.nombre = 'Inventarios' and "
                                "f.tipo = 'F' and v.nombre = :campo and v.tipo = 'V'"));
        ParametroBusqueda(q, QStringLiteral("campo"), Campo);
        q.exec();
        if (q.next()) valor = q.field(0).asString();
        q.close();
    });
    return valor;
}

ValorRemoto TServerMethods2::Registry() {
    // The answer is mDatos whatever happens; ordered by the value's name so the order is stable.
    // mDatos is shared with the price-checker methods: its one column is set again at every call.
    mDatos.setFields({campo("VALOR", Type::Text, 500)});
    // Only the values are returned, without their names, so the client has to go by position.
    // Sorting by name puts COMPROBAR_TRASPASOS_DENTRO_DOCUMENTO first although it is last in the
    // list, then PERMITIR_AUTORIZAR_TRASPASOS, then PERMITIR_VALIDAR_TRASPASOS. A name without a
    // row moves the later ones up.
    const ValorRemoto r = tablaDe(
        mDatos, QStringLiteral("Select Valor from registry Where Tipo='V' and Nombre in('PERMITIR_AUTORIZAR_TRASPASOS',"
                               "'PERMITIR_VALIDAR_TRASPASOS','COMPROBAR_TRASPASOS_DENTRO_DOCUMENTO') order by Nombre"));
    Q_UNUSED(r);
    LimpiaMemoria();
    return &mDatos;
}

// Folds two registry rows, the company's name and its RFC, into one row of name, id and RFC.
ValorRemoto TServerMethods2::Emp_RFC_EmpId() {
    MemEmp_RFC.clear();
    if (!conectado()) return {};
    try {
        QVariant nombre, id, rfc;
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            // The names are matched in upper case here and without regard to case in the loop
            // below. Both tests have to stay that way, or a row stored as "NOMBRE" would be taken
            // for the RFC.
            q.setSql(QStringLiteral("select h.nombre, h.valor, h.elemento_id from registry p join registry h on "
                                    "h.padre_id = p.elemento_id where p.padre_id = 0 and p.nombre = 'DatosEmpresa' "
                                    "and upper(h.nombre) in ('NOMBRE', 'RFC')"));
            q.exec();
            while (q.next()) {
                const QString n = q.field(0).asString();
                const QVariant v = q.field(1).isNull() ? QVariant() : QVariant(q.field(1).asString());
                if (n.compare(QLatin1String("Nombre"), Qt::CaseInsensitive) == 0) {
                    nombre = v;
                    // The id is the elemento_id of the name's row; that of the RFC row is not
                    // used.
                    id = q.field(2).asInt64();
                } else {
                    // The where clause admits just two names, so whatever is not the name is the
                    // RFC. Adding a third name to the query would need its own branch here.
                    rfc = v;
                }
            }
            q.close();
        });
        // Appended even if the query found nothing, in which case the client gets one row of three
        // nulls rather than an empty table.
        MemEmp_RFC.append({nombre, id, rfc});
    } catch (const std::exception& e) {
        MemEmp_RFC.clear();
        falla(e);
        return {};
    }
    return &MemEmp_RFC;
}

// Looks the column up in Firebird's system tables, which hold unquoted identifiers in upper case.
// The names are passed on as received, so callers should give them in upper case. A failing query
// throws instead of answering false.
bool TServerMethods2::ExisteCampo(const QString& Tabla, const QString& Campo) {
    int n = 0;
    enTransaccion([&](fb::Transaction& tr) {
        fb::Statement q(m_e.c->fbDatabase, &tr);
        q.setSql(QStringLiteral(
            "select count(*) from rdb$relation_fields where rdb$relation_name = :t and rdb$field_name = :f"));
        ParametroBusqueda(q, QStringLiteral("t"), Tabla);
        ParametroBusqueda(q, QStringLiteral("f"), Campo);
        q.exec();
        if (q.next()) n = q.field(0).asInt();
        q.close();
    });
    return n > 0;
}

// ---- reference data ----

ValorRemoto TServerMethods2::Almacen(int Sucursal) {
    Q_UNUSED(Sucursal); // the handheld sends it; it never restricted the rows
    MemAlmacenes.clear();
    if (!conectado()) return {};
    // Stays null when branches are in use or no branch is configured; in the second case the null
    // ends up in the branch column of the rows.
    QVariant suc;
    bool usaSucursales = false;
    try {
        AlmacenRegistro& r = registro();
        usaSucursales = ajustes::Lee(r, ajustes::UsarSucursales) == QLatin1String("S");
        if (!usaSucursales) {
            const QString t = ajustes::Lee(r, ajustes::Sucursal);
            // An empty setting is accepted and means no branch. Text that is not a whole number,
            // such as "3a", throws, is caught just below and ends the call without an answer.
            if (!t.isEmpty()) {
                bool ok = false;
                const int n = t.toInt(&ok);
                if (!ok)
                    throw std::runtime_error(
                        QStringLiteral("\"%1\" no es un número entero válido").arg(t).toStdString());
                suc = qint64(n);
            }
        }
    } catch (const std::exception& e) {
        falla(e);
        return {};
    }
    // With branches in use the rows come from the branch assignments, so a warehouse assigned to
    // two branches appears twice, once with each sucursal_id, and one without an assignment marked
    // 'S' does not appear.
    if (usaSucursales)
        return tablaDe(MemAlmacenes,
                       QStringLiteral("select scd.elemento_id, a.nombre, sc.sucursal_id from sucursales_catalogos sc "
                                      "join sucursales_catalogos_det scd on scd.sucursal_catalogo_id = "
                                      "sc.sucursal_catalogo_id join almacenes a on a.almacen_id = scd.elemento_id "
                                      "where sc.nom_tabla = 'ALMACENES' and scd.uso_elemento = 'S' "
                                      "order by sc.sucursal_id, scd.elemento_id"));
    // The third column is selected as a typed null to keep the same three-column layout as the
    // branch query; its value is filled in afterwards.
    const ValorRemoto v = tablaDe(MemAlmacenes, QStringLiteral("select almacen_id, nombre, cast(null as integer) "
                                                               "from almacenes order by almacen_id"));
    // The result holds a table pointer only if the query gave one; otherwise it is returned
    // untouched. With "3" configured, every row gets 3 as its branch.
    if (std::holds_alternative<const mt::Table*>(v)) {
        mt::UpdateGuard g(MemAlmacenes);
        for (int i = 0; i < MemAlmacenes.rowCount(); ++i)
            MemAlmacenes.setValue(i, 2, suc);
    }
    return v;
}

// Uses the same four article states as sentenciaArticulos, but not its conditions on stockable
// articles and kits, so keys can arrive here for articles that Articulos leaves out. Sorting by
// article keeps the keys of one article together.
ValorRemoto TServerMethods2::Claves() {
    return tablaDe(MemClaves, QStringLiteral("select ca.clave_articulo, ca.articulo_id, ca.rol_clave_art_id, "
                                             "ca.contenido_empaque from claves_articulos ca join articulos a on "
                                             "a.articulo_id = ca.articulo_id where a.estatus in ('A', 'C', 'V', 'S') "
                                             "order by a.articulo_id"));
}

// Limited to suppliers in state 'N', whereas Proveedores lists them without a filter; a supplier
// can therefore appear there and have no keys here.
ValorRemoto TServerMethods2::Claves_Proveedores() {
    return tablaDe(mClaves_Proveedores,
                   QStringLiteral("select cp.clave_prov_id, cp.clave_prov, cp.proveedor_id from claves_proveedores cp "
                                  "join proveedores p on p.proveedor_id = cp.proveedor_id where p.estatus = 'N' "
                                  "order by cp.clave_prov"));
}

ValorRemoto TServerMethods2::Proveedores() {
    return tablaDe(mProveedores,
                   QStringLiteral("select proveedor_id, nombre, cond_pago_id from proveedores order by nombre"));
}

ValorRemoto TServerMethods2::Monedas() {
    return tablaDe(mMonedas, QStringLiteral("select moneda_id, nombre, es_predet from monedas order by nombre"));
}

// Gives the headers; the lines come from Precios_Compra_Det and refer to them by precio_compra_id.
// Neither query sorts, so clients must match by id and not rely on row order.
ValorRemoto TServerMethods2::Precios_Compra() {
    return tablaDe(mPrecios_Compra,
                   QStringLiteral("select articulo_id, proveedor_id, precio_compra_id from precios_compra"));
}

ValorRemoto TServerMethods2::Precios_Compra_Det() {
    return tablaDe(mPrecios_Compra_Det,
                   QStringLiteral("select precio_compra_det_id, precio_compra_id, precio_prov_id, precio_uven, "
                                  "precio_ucom, moneda_id from precios_compra_det"));
}

ValorRemoto TServerMethods2::Conceptos() {
    return tablaDe(mConceptos, QStringLiteral("select concepto_in_id, nombre_abrev, naturaleza from conceptos_in"));
}

// Lists the active branches with their short name. SucursalesPermitidas fills the same table with
// another meaning in the second column, so the two answers cannot be kept side by side.
ValorRemoto TServerMethods2::Sucursales() {
    return tablaDe(mSucursales, QStringLiteral("select sucursal_id, nombre_abrev from sucursales where activa = 'S' "
                                               "order by sucursal_id"));
}

ValorRemoto TServerMethods2::SucursalesPermitidas(const QString& Usuario) {
    // NOMBRE carries the user's kind of selection, the same on every row, as handhelds expect
    return tablaDe(mSucursales,
                   QStringLiteral("select usd.sucursal_id, us.tipo_sel_elems from usuarios_sucursales us join "
                                  "usuarios_sucursales_det usd on usd.usuario_sucursal_id = us.usuario_sucursal_id "
                                  "where us.usuario = :usuario order by usd.usuario_sucursal_det_id"),
                   [&](fb::Statement& q) { ParametroBusqueda(q, QStringLiteral("usuario"), Usuario); });
}

// Builds the select whose column order MemArticulos depends on. The price is the list price times
// the tax factor plus one: 100 with a factor of 0.16 gives 116. If either subselect finds nothing,
// the product is null. The separate tax percentage is the highest one linked to the article, so 8
// and 16 give 16. The caller must bind :lista, which is used twice.
QString TServerMethods2::sentenciaArticulos() {
    return QStringLiteral(
        "select a.nombre, a.articulo_id, a.unidad_venta, la.linea_articulo_id, la.nombre, "
        "(select first 1 cast(p.precio_unitario as double precision) from get_precio_art(a.articulo_id, :lista, "
        "'1', current_date, :lista) p) * "
        "((select first 1 cast(f.factor_pctje as double precision) from factores_impto_art_si(a.articulo_id, 'N', "
        "0, 0, 0, 'N') f) + 1), "
        "a.seguimiento, "
        "(select first 1 c.costo from kvo_cmp_art_uno(a.articulo_id, 0) c), "
        "(select round(max(i.pctje_impuesto), 4) from impuestos i join impuestos_articulos ia on "
        "ia.impuesto_id = i.impuesto_id where ia.articulo_id = a.articulo_id), "
        "a.contenido_unidad_compra, a.unidad_compra "
        "from articulos a left join lineas_articulos la on la.linea_articulo_id = a.linea_articulo_id "
        "where a.estatus in ('A', 'C', 'V', 'S') and a.es_almacenable = 'S' and a.es_juego = 'N' "
        "order by a.articulo_id");
}

// Reads the configured price list first, since sentenciaArticulos cannot run without it, and gives
// up before the query if it is missing or malformed.
ValorRemoto TServerMethods2::Articulos() {
    MemArticulos.clear();
    if (!conectado()) return {};
    qint64 lista = 0;
    try {
        const QString t = ajustes::Lee(registro(), ajustes::PrecioArticulosColectora);
        // An unset list is not treated as an exception: the user is told through the entrega
        // callback, if one is set, and the answer is empty.
        if (t.isEmpty()) {
            if (m_e.entrega) m_e.entrega(QStringLiteral("Debe seleccionar una lista de precios en configuración."));
            return {};
        }
        bool ok = false;
        lista = t.trimmed().toLongLong(&ok);
        // Parsed as 64 bits and then held to the signed 32-bit range, so 2147483648 parses but is
        // refused here, with the same message as text that is no number. Zero and negative numbers
        // pass.
        if (!ok || lista < -2147483648LL || lista > 2147483647LL)
            throw std::runtime_error(QStringLiteral("\"%1\" no es un número entero válido").arg(t).toStdString());
    } catch (const std::exception& e) {
        falla(e);
        return {};
    }
    const ValorRemoto r = tablaDe(
        MemArticulos, sentenciaArticulos(),
        [lista](fb::Statement& q) { q.setParam(QStringLiteral("lista"), lista); });
    LimpiaMemoria();
    return r;
}

// Loads shipping methods into mAlmacen, with two typed nulls filling the columns that have no
// counterpart here.
ValorRemoto TServerMethods2::ViasEmbarque() {
    return tablaDe(mAlmacen, QStringLiteral("select via_embarque_id, nombre, cast(null as double precision), "
                                            "cast(null as numeric(18,4)) from vias_embarque where oculto = 'N' "
                                            "order by via_embarque_id"));
}

// ---- article look-ups and document lists ----

namespace {

// The current date as handhelds show it: day/month/two-digit year, no leading zeros.
QString fechaCorta(const QDateTime& ahora) {
    return ahora.date().toString(QStringLiteral("d/M/yy"));
}

// Keeps a database null as a null QVariant, so that it stays distinct from an empty string in the
// answer.
QVariant texto(const fb::Field& f) {
    return f.isNull() ? QVariant() : QVariant(f.asString());
}

} // namespace

// Resolves the key to an article id, checks the article, then adds stock and cost for the
// warehouse. A completed call leaves one row in mDetalle: either the article or a row with just a
// message explaining why there is none. An exception leaves the table empty.
ValorRemoto TServerMethods2::Articulo(const QString& Clave, int Almacen) {
    mDetalle.clear();
    if (!conectado()) return {};
    const int cMensaje = mDetalle.fieldIndex(u"Mensaje");
    // Builds a row as wide as the table, null everywhere but in Mensaje, so it keeps working if
    // columns are added.
    auto mensaje = [&](const QString& m) {
        QVariantList fila;
        for (int i = 0; i < mDetalle.fieldCount(); ++i)
            fila << (i == cMensaje ? QVariant(m) : QVariant());
        mDetalle.append(fila);
    };
    try {
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral(
                "select articulo_id, contenido_empaque from claves_articulos where clave_articulo = :clave"));
            ParametroBusqueda(q, QStringLiteral("clave"), Clave);
            q.exec();
            // Zero stands for not found; it covers both an unknown key and a key row whose article
            // id is null.
            qint64 id = 0;
            QVariant contenido;
            if (q.next()) {
                id = q.field(0).isNull() ? 0 : q.field(0).asInt64();
                if (!q.field(1).isNull()) contenido = q.field(1).asDouble();
            }
            q.close();
            if (id == 0) {
                mensaje(QStringLiteral("No se encontró ninguna Artículo con esa clave."));
                // Leaves only the lambda. The transaction helper still finishes normally and the
                // method returns the table with the message row, as do the later returns in this
                // block.
                return;
            }
            // a second principal key of the article makes the singleton select fail: a failure
            q.setSql(QStringLiteral(
                "select a.articulo_id, a.nombre, a.es_almacenable, a.estatus, a.unidad_venta, "
                "(select ca.clave_articulo from claves_articulos ca join roles_claves_articulos r on "
                "r.rol_clave_art_id = ca.rol_clave_art_id where ca.articulo_id = a.articulo_id and "
                "r.nombre containing 'Clave principal'), "
                "(select first 1 n.localizacion from niveles_articulos n where n.articulo_id = a.articulo_id) "
                "from articulos a where a.articulo_id = :id"));
            q.setParam(QStringLiteral("id"), id);
            q.exec();
            QVariant nombre, almacenable, estatus, unidad, principal, localizacion;
            if (q.next()) {
                nombre = texto(q.field(1));
                almacenable = texto(q.field(2));
                estatus = texto(q.field(3));
                unidad = texto(q.field(4));
                principal = texto(q.field(5));
                localizacion = texto(q.field(6));
            }
            q.close();
            // Covers both a missing article row, where the variables are still null, and an
            // article whose name is empty.
            if (nombre.toString().isEmpty()) {
                mensaje(QStringLiteral("El artículo no existe"));
                return;
            }
            // The checks run in order and the first that applies decides the message: an article
            // that is both non-stockable and in state 'B' is reported as not stockable.
            if (almacenable.toString() == QLatin1String("N")) {
                mensaje(QStringLiteral("El artículo no es almacenable."));
                return;
            }
            if (estatus.toString() == QLatin1String("B")) {
                mensaje(QStringLiteral("El artículo está dado de baja"));
                return;
            }
            // The stock look-up gets a statement of its own, separate from q, which is reused
            // right after it for the cost.
            fb::Statement sp(m_e.c->fbDatabase, &tr);
            const QVariant exist = existencia(sp, id, Almacen);
            q.setSql(QStringLiteral("select first 1 costo from kvo_costo_art_alm(:art, :alm)"));
            q.setParam(QStringLiteral("art"), id);
            q.setParam(QStringLiteral("alm"), qint64(Almacen));
            q.exec();
            // Stays null if the procedure returns no row or a null, so an unknown cost is not
            // shown as zero.
            QVariant costo;
            if (q.next() && !q.field(0).isNull()) costo = q.field(0).asDouble();
            q.close();
            // The clock is read once, so that the date column and the date-and-time column cannot
            // disagree around midnight.
            const QDateTime ahora = QDateTime::currentDateTime();
            const QString fecha = fechaCorta(ahora);
            // Seventeen values by position, with nulls where this look-up has nothing to offer,
            // Mensaje included. On 5 March 2024 at 09:07 the two date columns read "5/3/24" and
            // "5/3/24 09:07".
            mDetalle.append({QVariant(), id, principal, nombre, unidad, contenido, QVariant(), exist, costo, QVariant(),
                             fecha, fecha + QLatin1Char(' ') + ahora.time().toString(QStringLiteral("HH:mm")),
                             QVariant(), QVariant(), QVariant(), QVariant(), localizacion});
        });
    } catch (const std::exception& e) {
        mDetalle.clear();
        falla(e);
        return {};
    }
    return &mDetalle;
}

// Searches by key if one is given and otherwise by name; when both arrive, the name is ignored.
// Only keys with the principal role are considered, so an article without one is not found even by
// name.
ValorRemoto TServerMethods2::BuscarArticulos(const QString& Clave, const QString& Nombre) {
    // Stored keys and names are compared with the upper-cased text; "%" and "_" in it are
    // wildcards. More than one principal role fails the singleton select.
    const bool porClave = !Clave.isEmpty();
    // The text may match anywhere: "ab" becomes "%AB%". With both arguments empty the pattern is
    // "%%", reduced below to "%", which matches any name that is not null.
    QString patron = QLatin1Char('%') + (porClave ? Clave : Nombre).toUpper() + QLatin1Char('%');
    // The pattern gets a slot of its own, not the column's: a text as long as the column, with the
    // two "%", still finds what contains it. Runs of "%" match what one does.
    static const QRegularExpression variosPorciento(QStringLiteral("%{2,}"));
    // For example, "ab%" first gives "%AB%%" and here becomes "%AB%", with the same matches.
    patron.replace(variosPorciento, QStringLiteral("%"));
    const ValorRemoto r = tablaDe(
        mDetalle,
        QStringLiteral("select cast(null as integer), a.articulo_id, ca.clave_articulo, a.nombre from "
                       "claves_articulos ca join articulos a on a.articulo_id = ca.articulo_id where "
                       "ca.rol_clave_art_id = (select rol_clave_art_id from roles_claves_articulos where es_ppal = "
                       "'S') and ") +
            (porClave ? QStringLiteral("ca.clave_articulo") : QStringLiteral("a.nombre")) +
            QStringLiteral(" like cast(:patron as varchar(32765)) order by a.nombre"),
        // a pattern longer than any text column has more characters to match than any value holds
        [&](fb::Statement& q) { ParametroBusqueda(q, QStringLiteral("patron"), patron); });
    if (std::holds_alternative<const mt::Table*>(r)) {
        // the column the search went by comes back upper-cased, the other as stored
        const int f = porClave ? 2 : 3;
        mt::UpdateGuard g(mDetalle);
        // Nulls are skipped so they do not turn into empty strings. The rows were sorted by the
        // database beforehand, and changing the text here does not reorder them.
        for (int i = 0; i < mDetalle.rowCount(); ++i)
            if (!mDetalle.isNull(i, f)) mDetalle.setValue(i, f, mDetalle.text(i, f).toUpper());
    }
    return r;
}

// The key is resolved inside the stock subselect, not in the outer query, so an unknown key still
// lists the warehouses. A key shared by two articles makes that inner select fail.
ValorRemoto TServerMethods2::VerExistencia(const QString& Articulo) {
    // every warehouse of the company, by id
    return tablaDe(mExistAlm,
                   QStringLiteral("select a.almacen_id, a.nombre, (select first 1 e.existencia from "
                                  "get_exis_art_sucursal(a.almacen_id, (select ca.articulo_id from claves_articulos ca "
                                  "where ca.clave_articulo = :clave)) e) from almacenes a order by a.almacen_id"),
                   [&](fb::Statement& q) { ParametroBusqueda(q, QStringLiteral("clave"), Articulo); });
}

// Lists inventory documents of one warehouse between two dates, both included. Estatus and
// Naturaleza narrow the list unless they are "T".
ValorRemoto TServerMethods2::Movimientos_Inventario(const fb::Timestamp& Fecha1, const fb::Timestamp& Fecha2,
                                                    bool Todos, const QString& Estatus, const QString& Naturaleza,
                                                    int Almacen) {
    Q_UNUSED(Todos); // sent by handhelds; it never changed the selection
    // The eighteen columns line up with those of Traspasos_Sucursales, which fills the same table;
    // the typed nulls hold the places that only transfers use. A column added to one select has to
    // be added to the other.
    QString sql = QStringLiteral(
        "select di.docto_in_id, di.folio, di.almacen_id, a.nombre, di.almacen_destino_id, cast(null as varchar(1)), "
        "di.sucursal_id, cast(null as varchar(1)), cast(null as integer), cast(null as varchar(1)), "
        "di.naturaleza_concepto, di.fecha, di.usuario_creador, iif(di.cancelado = 'S', 'C', 'A'), di.concepto_in_id, "
        "di.descripcion, cast(null as date), cast(null as integer) "
        "from doctos_in di join almacenes a on a.almacen_id = di.almacen_id join conceptos_in c on "
        "c.concepto_in_id = di.concepto_in_id "
        "where di.fecha between :f1 and :f2 and di.almacen_id = :alm");
    // "T" means no filter. Any other Estatus is compared with the stored cancelado flag, so
    // cancelled documents are asked for with "S", although the result shows them as "C" and the
    // rest as "A".
    const bool conEstatus = Estatus != QLatin1String("T");
    const bool conNaturaleza = Naturaleza != QLatin1String("T");
    if (conEstatus) sql += QStringLiteral(" and di.cancelado = :estatus");
    if (conNaturaleza) sql += QStringLiteral(" and di.naturaleza_concepto = :naturaleza");
    sql += QStringLiteral(" order by di.fecha, di.docto_in_id");
    return tablaDe(mMovInv, sql, [&](fb::Statement& q) {
        // Only the date part of the timestamps is used; a time of day sent by the client has no
        // effect.
        q.setParam(QStringLiteral("f1"), Fecha1.date);
        q.setParam(QStringLiteral("f2"), Fecha2.date);
        q.setParam(QStringLiteral("alm"), qint64(Almacen));
        // The same flags that added the clauses decide the binding, so a parameter is set only
        // when its name is in the SQL.
        if (conEstatus) ParametroBusqueda(q, QStringLiteral("estatus"), Estatus);
        if (conNaturaleza) ParametroBusqueda(q, QStringLiteral("naturaleza"), Naturaleza);
    });
}

ValorRemoto TServerMethods2::Movimiento_Inventario_Det(int ID, int Almacen) {
    // no connection test: before a company is connected the statement fails and is handed over
    std::unique_ptr<fb::Statement> sp;
    int partida = 0;
    return tablaDe(
        mDetalle,
        QStringLiteral("select did.docto_in_det_id, did.articulo_id, did.clave_articulo, a.nombre, a.unidad_venta, "
                       "did.unidades, did.tipo_movto, cast(null as double precision), did.costo_unitario "
                       "from doctos_in_det did join articulos a on a.articulo_id = did.articulo_id "
                       "where did.docto_in_id = :id order by did.docto_in_det_id"),
        [&](fb::Statement& q) { q.setParam(QStringLiteral("id"), qint64(ID)); }, Prueba::Ninguna,
        [&](fb::Transaction& tr, QVariantList& fila) {
            if (!sp) sp = std::make_unique<fb::Statement>(m_e.c->fbDatabase, &tr);
            // Replaces the null placeholder in column 7 with the article's stock in the given
            // warehouse, which costs one look-up per line.
            fila[7] = existencia(*sp, fila[1].toLongLong(), Almacen);
            fila[9] = ++partida;
        });
}

// Lists transfers from one branch to another between two dates, both included. Envia and Recibe
// must both match; unlike Estatus, they have no value that means any branch.
ValorRemoto TServerMethods2::Traspasos_Sucursales(const fb::Timestamp& Fecha1, const fb::Timestamp& Fecha2,
                                                  bool Todos, const QString& Estatus, int Almacen, int Envia,
                                                  int Recibe) {
    Q_UNUSED(Todos);   // sent by handhelds; neither ever changed the selection
    Q_UNUSED(Almacen);
    // The joins are inner ones, so a transfer whose origin or destination lacks its warehouse or
    // branch row is left out.
    QString sql = QStringLiteral(
        "select ti.traspaso_in_id, ti.folio, ti.almacen_origen_id, a.nombre, ti.almacen_destino_id, a2.nombre, "
        "ti.sucursal_origen_id, s.nombre, ti.sucursal_destino_id, s2.nombre, cast(null as varchar(1)), ti.fecha, "
        "ti.usuario_creador, ti.estatus, cast(null as integer), ti.descripcion, ti.fecha_entrega, ti.via_embarque_id "
        "from traspasos_in ti join almacenes a on a.almacen_id = ti.almacen_origen_id "
        "join almacenes a2 on a2.almacen_id = ti.almacen_destino_id "
        "join sucursales s on s.sucursal_id = ti.sucursal_origen_id "
        "join sucursales s2 on s2.sucursal_id = ti.sucursal_destino_id "
        "where ti.fecha between :f1 and :f2 and ti.sucursal_origen_id = :envia and ti.sucursal_destino_id = :recibe");
    const bool conEstatus = Estatus != QLatin1String("T");
    if (conEstatus) sql += QStringLiteral(" and ti.estatus = :estatus");
    sql += QStringLiteral(" order by ti.fecha, ti.traspaso_in_id");
    return tablaDe(mMovInv, sql, [&](fb::Statement& q) {
        q.setParam(QStringLiteral("f1"), Fecha1.date);
        q.setParam(QStringLiteral("f2"), Fecha2.date);
        q.setParam(QStringLiteral("envia"), qint64(Envia));
        q.setParam(QStringLiteral("recibe"), qint64(Recibe));
        // Bound only when the clause was added above; here the value is compared with the
        // transfer's own estatus, not with a cancelled flag as in Movimientos_Inventario.
        if (conEstatus) ParametroBusqueda(q, QStringLiteral("estatus"), Estatus);
    });
}

ValorRemoto TServerMethods2::Traspasos_Sucursales_Det(int ID) {
    // no connection test, as Movimiento_Inventario_Det
    return tablaDe(
        mDetalle,
        QStringLiteral("select tid.traspaso_in_det_id, tid.articulo_id, tid.clave_articulo, a.nombre, a.unidad_venta, "
                       "tid.unidades, cast(null as varchar(1)), cast(null as double precision), "
                       "cast(null as double precision), tid.posicion, cast(null as varchar(1)), "
                       "cast(null as varchar(1)), cast(null as varchar(1)), cast(null as varchar(1)), "
                       "cast(null as integer), cast(null as varchar(1)), "
                       "(select first 1 n.localizacion from niveles_articulos n where n.articulo_id = tid.articulo_id "
                       "and n.almacen_id = ti.almacen_origen_id) "
                       "from traspasos_in_det tid join articulos a on a.articulo_id = tid.articulo_id "
                       "join traspasos_in ti on ti.traspaso_in_id = tid.traspaso_in_id "
                       "where tid.traspaso_in_id = :id order by tid.posicion, tid.traspaso_in_det_id"),
        [&](fb::Statement& q) { q.setParam(QStringLiteral("id"), qint64(ID)); }, Prueba::Ninguna);
}
