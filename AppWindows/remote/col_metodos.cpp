#include "col_metodos.h"

#include "fb/error.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "shell/conexiones.h"
#include "shell/configuracion.h"
#include "shell/registro.h"

#include <stdexcept>
#ifdef __linux__
#include <malloc.h>
#endif

namespace {

using mt::Type;

mt::Field campo(const char* nombre, Type t, int largo = 0) {
    mt::Field f;
    f.name = QString::fromLatin1(nombre);
    f.type = t;
    f.size = largo;
    return f;
}

// The working set is trimmed around connections and large answers, as the long-running
// desktop process keeps little of what a handheld downloads.
void LimpiaMemoria() {
#ifdef __linux__
    malloc_trim(0);
#endif
}

} // namespace

QString textoDeError(const std::exception& e) {
    if (auto fe = dynamic_cast<const fb::Error*>(&e)) return fe->text();
    if (auto re = dynamic_cast<const ErrorRegistro*>(&e)) return re->texto();
    if (auto me = dynamic_cast<const mt::Error*>(&e)) return me->text();
    return QString::fromUtf8(e.what());
}

namespace {

// One statement column into the table's field of the same position.
QVariant valorDe(const fb::Field& f, Type t) {
    if (f.isNull()) return QVariant();
    switch (t) {
    case Type::Integer:
    case Type::Int64: return f.asInt64();
    case Type::Double: return f.asDouble();
    case Type::Money: return QVariant::fromValue(f.asCurrency());
    case Type::Date: return f.asDate();
    case Type::DateTime: return f.asDateTime();
    case Type::Bool: return f.asBool();
    case Type::Bytes: return f.asBytes();
    case Type::Decimal: return QVariant::fromValue(f.asDecimal());
    case Type::Text: return f.asString();
    }
    return QVariant();
}

const QString kSinRegistro = QStringLiteral("No hay almacén de configuración abierto.");

} // namespace

TServerMethods2::TServerMethods2(EntornoRemoto entorno) : m_e(std::move(entorno)) {
    mConfiguracion.setFields({campo("Clave_Principal_Art", Type::Integer),
                              campo("Clave_Principal_Proveedor", Type::Integer),
                              campo("Descuento_Editable", Type::Text, 10), campo("Costo_Editable", Type::Text, 10),
                              campo("Costo_Visible", Type::Text, 10), campo("Ligar_Prov", Type::Text, 10),
                              campo("Tipo_Costo", Type::Text, 20), campo("AcomularArt", Type::Text, 1),
                              campo("AceptarSinExist", Type::Text, 10), campo("Metodo_Costeo", Type::Text, 10)});
    MemEmp_RFC.setFields({campo("Nombre", Type::Text, 50), campo("Emp_ID", Type::Integer),
                          campo("RFC", Type::Text, 50)});
    mDatos.setFields({campo("VALOR", Type::Text, 500)});
    MemAlmacenes.setFields(
        {campo("ALMACEN_ID", Type::Integer), campo("NOMBRE", Type::Text, 200), campo("SUCURSAL", Type::Integer)});
    MemClaves.setFields({campo("Clave_Articulo", Type::Text, 20), campo("Articulo_ID", Type::Integer),
                         campo("Rol_Clave_Art_ID", Type::Integer), campo("Contenido_Empaque", Type::Double)});
    mClaves_Proveedores.setFields({campo("Clave_Prov_ID", Type::Integer), campo("Clave_Prov", Type::Text, 20),
                                   campo("Proveedor_ID", Type::Integer)});
    mProveedores.setFields({campo("Proveedor_ID", Type::Integer), campo("Nombre", Type::Text, 200),
                            campo("COND_PAGO_ID", Type::Integer)});
    mMonedas.setFields(
        {campo("Moneda_ID", Type::Integer), campo("Nombre", Type::Text, 30), campo("Es_Predet", Type::Text, 10)});
    mPrecios_Compra.setFields({campo("Articulo_ID", Type::Integer), campo("Proveedor_Id", Type::Integer),
                               campo("Precio_Compra_Id", Type::Integer)});
    mPrecios_Compra_Det.setFields({campo("Precio_Compra_Det_Id", Type::Integer),
                                   campo("Precio_Compra_ID", Type::Integer), campo("Precio_Prov_Id", Type::Integer),
                                   campo("Precio_Uven", Type::Double), campo("Precio_Ucom", Type::Double),
                                   campo("Moneda_Id", Type::Integer)});
    mConceptos.setFields(
        {campo("ID", Type::Integer), campo("Nombre", Type::Text, 100), campo("Naturaleza", Type::Text, 5)});
    LimpiaMemoria();
}

TServerMethods2::~TServerMethods2() {
    LimpiaMemoria();
}

bool TServerMethods2::conectado() const {
    return m_e.c && m_e.c->fbDatabase.connected();
}

AlmacenRegistro& TServerMethods2::registro() const {
    AlmacenRegistro* r = m_e.registro ? m_e.registro() : nullptr;
    if (!r) throw std::runtime_error(kSinRegistro.toStdString());
    return *r;
}

void TServerMethods2::falla(const std::exception& e) {
    if (m_e.entrega) m_e.entrega(textoDeError(e));
}

void TServerMethods2::enTransaccion(const std::function<void(fb::Transaction&)>& trabajo) {
    if (!m_e.c) throw std::runtime_error(kSinRegistro.toStdString());
    // write, nowait, rec_version, read_committed: a row the desktop holds locked fails at once
    fb::Transaction tr(m_e.c->fbDatabase);
    fb::TransactionGuard guarda(tr);
    trabajo(tr);
    guarda.commit();
}

ValorRemoto TServerMethods2::tablaDe(mt::Table& t, const QString& sql) {
    t.clear();
    if (!conectado()) return {};
    try {
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(sql);
            q.exec();
            const int n = t.fieldCount();
            mt::UpdateGuard g(t);
            while (q.next()) {
                QVariantList fila;
                fila.reserve(n);
                for (int i = 0; i < n; ++i)
                    fila << valorDe(q.field(i), t.field(i).type);
                t.append(fila);
            }
            q.close();
        });
    } catch (const std::exception& e) {
        t.clear();
        falla(e);
        return {};
    }
    return &t;
}

// ---- user and settings ----

bool TServerMethods2::Checar_Usuario(const QString& USUARIO, const QString& CONTRASENA) {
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
    UsuarioValidado = ok;
    return ok;
}

ValorRemoto TServerMethods2::Configuracion() {
    mConfiguracion.clear();
    if (!conectado()) return {};
    try {
        AlmacenRegistro& r = registro();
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
        QVariant rolArt = 0, rolProv = 0, metodo;
        QString aceptar = QStringLiteral("N");
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral("select first 1 rol_clave_art_id from roles_claves_articulos where es_ppal = 'S'"));
            q.exec();
            if (q.next() && !q.field(0).isNull()) rolArt = q.field(0).asInt64();
            q.close();
            q.setSql(QStringLiteral(
                "select first 1 rol_clave_prov_id from roles_claves_proveedores where es_ppal = 'S'"));
            q.exec();
            if (q.next() && !q.field(0).isNull()) rolProv = q.field(0).asInt64();
            q.close();
            q.setSql(QStringLiteral("select first 1 valor from registry where nombre = 'ACEPTAR_SIN_EXIS'"));
            q.exec();
            if (q.next() && q.field(0).asString() == QLatin1String("S")) aceptar = QStringLiteral("S");
            q.close();
            q.setSql(QStringLiteral(
                "select first 1 valor from registry where padre_id = 276 and nombre = 'METODO_COSTEO'"));
            q.exec();
            if (q.next() && !q.field(0).isNull()) metodo = q.field(0).asString();
            q.close();
        });
        mConfiguracion.append(
            {rolArt, rolProv, descuento, costoEd, costoVis, ligar, tipoCosto, acumular, aceptar, metodo});
    } catch (const std::exception& e) {
        mConfiguracion.clear();
        falla(e);
        return {};
    }
    return &mConfiguracion;
}

bool TServerMethods2::PrecioEditable() {
    // no connection test and no hand-over: an error of the store reaches the client
    CostoM = ajustes::Lee(registro(), ajustes::CostoManual) == QLatin1String("S");
    return CostoM;
}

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

bool TServerMethods2::BaseLocal() {
    return ajustes::Lee(registro(), ajustes::BaseLocal) == QLatin1String("S");
}

bool TServerMethods2::ServidorTxt() {
    return false;
}

QString TServerMethods2::RevisarRegistro(const QString& Campo) {
    // Looked up, never created: a client must not add settings rows with names of its choosing.
    QString valor;
    enTransaccion([&](fb::Transaction& tr) {
        fb::Statement q(m_e.c->fbDatabase, &tr);
        q.setSql(QStringLiteral("select v.valor from kvo_registro f join kvo_registro v on v.padre_id = "
                                "f.registro_id where f.padre_id = 0 and f.nombre = 'Inventarios' and "
                                "f.tipo = 'F' and v.nombre = :campo and v.tipo = 'V'"));
        q.setParam(QStringLiteral("campo"), Campo);
        q.exec();
        if (q.next()) valor = q.field(0).asString();
        q.close();
    });
    return valor;
}

ValorRemoto TServerMethods2::Registry() {
    // The answer is mDatos whatever happens; ordered by the value's name so the order is stable.
    const ValorRemoto r = tablaDe(
        mDatos, QStringLiteral("Select Valor from registry Where Tipo='V' and Nombre in('PERMITIR_AUTORIZAR_TRASPASOS',"
                               "'PERMITIR_VALIDAR_TRASPASOS','COMPROBAR_TRASPASOS_DENTRO_DOCUMENTO') order by Nombre"));
    Q_UNUSED(r);
    LimpiaMemoria();
    return &mDatos;
}

ValorRemoto TServerMethods2::Emp_RFC_EmpId() {
    MemEmp_RFC.clear();
    if (!conectado()) return {};
    try {
        QVariant nombre, id, rfc;
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral("select h.nombre, h.valor, h.elemento_id from registry p join registry h on "
                                    "h.padre_id = p.elemento_id where p.padre_id = 0 and p.nombre = 'DatosEmpresa' "
                                    "and upper(h.nombre) in ('NOMBRE', 'RFC')"));
            q.exec();
            while (q.next()) {
                const QString n = q.field(0).asString();
                const QVariant v = q.field(1).isNull() ? QVariant() : QVariant(q.field(1).asString());
                if (n.compare(QLatin1String("Nombre"), Qt::CaseInsensitive) == 0) {
                    nombre = v;
                    id = q.field(2).asInt64();
                } else {
                    rfc = v;
                }
            }
            q.close();
        });
        MemEmp_RFC.append({nombre, id, rfc});
    } catch (const std::exception& e) {
        MemEmp_RFC.clear();
        falla(e);
        return {};
    }
    return &MemEmp_RFC;
}

bool TServerMethods2::ExisteCampo(const QString& Tabla, const QString& Campo) {
    int n = 0;
    enTransaccion([&](fb::Transaction& tr) {
        fb::Statement q(m_e.c->fbDatabase, &tr);
        q.setSql(QStringLiteral(
            "select count(*) from rdb$relation_fields where rdb$relation_name = :t and rdb$field_name = :f"));
        q.setParam(QStringLiteral("t"), Tabla);
        q.setParam(QStringLiteral("f"), Campo);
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
    QVariant suc;
    bool usaSucursales = false;
    try {
        AlmacenRegistro& r = registro();
        usaSucursales = ajustes::Lee(r, ajustes::UsarSucursales) == QLatin1String("S");
        if (!usaSucursales) {
            const QString t = ajustes::Lee(r, ajustes::Sucursal);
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
    if (usaSucursales)
        return tablaDe(MemAlmacenes,
                       QStringLiteral("select scd.elemento_id, a.nombre, sc.sucursal_id from sucursales_catalogos sc "
                                      "join sucursales_catalogos_det scd on scd.sucursal_catalogo_id = "
                                      "sc.sucursal_catalogo_id join almacenes a on a.almacen_id = scd.elemento_id "
                                      "where sc.nom_tabla = 'ALMACENES' and scd.uso_elemento = 'S'"));
    const ValorRemoto v = tablaDe(MemAlmacenes, QStringLiteral("select almacen_id, nombre, cast(null as integer) "
                                                               "from almacenes order by almacen_id"));
    if (std::holds_alternative<const mt::Table*>(v)) {
        mt::UpdateGuard g(MemAlmacenes);
        for (int i = 0; i < MemAlmacenes.rowCount(); ++i)
            MemAlmacenes.setValue(i, 2, suc);
    }
    return v;
}

ValorRemoto TServerMethods2::Claves() {
    return tablaDe(MemClaves, QStringLiteral("select ca.clave_articulo, ca.articulo_id, ca.rol_clave_art_id, "
                                             "ca.contenido_empaque from claves_articulos ca join articulos a on "
                                             "a.articulo_id = ca.articulo_id where a.estatus in ('A', 'C', 'V', 'S') "
                                             "order by a.articulo_id"));
}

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

// ---- the published list ----

namespace {
using TP = TipoParametro;
QString s(const QVariant& v) { return v.toString(); }
int n(const QVariant& v) { return int(v.toLongLong()); }
template <class F> MetodoRemoto m(const char* nombre, QList<ParametroRemoto> ps, F f) {
    return MetodoRemoto{QString::fromUtf8(nombre), std::move(ps), f};
}
} // namespace

const QList<MetodoRemoto>& metodosRemotos() {
    static const QList<MetodoRemoto> lista = {
        m("Checar_Usuario", {{QStringLiteral("USUARIO"), TP::Texto}, {QStringLiteral("CONTRASEÑA"), TP::Texto}},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto { return o.Checar_Usuario(s(a[0]), s(a[1])); }),
        m("Configuracion", {}, [](TServerMethods2& o, const QVariantList&) { return o.Configuracion(); }),
        m("PrecioEditable", {}, [](TServerMethods2& o, const QVariantList&) -> ValorRemoto { return o.PrecioEditable(); }),
        m("MostrarExistencia", {},
          [](TServerMethods2& o, const QVariantList&) -> ValorRemoto { return o.MostrarExistencia(); }),
        m("BaseLocal", {}, [](TServerMethods2& o, const QVariantList&) -> ValorRemoto { return o.BaseLocal(); }),
        m("ServidorTxt", {}, [](TServerMethods2& o, const QVariantList&) -> ValorRemoto { return o.ServidorTxt(); }),
        m("RevisarRegistro", {{QStringLiteral("Campo"), TP::Texto}},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto { return o.RevisarRegistro(s(a[0])); }),
        m("Registry", {}, [](TServerMethods2& o, const QVariantList&) { return o.Registry(); }),
        m("Emp_RFC_EmpId", {}, [](TServerMethods2& o, const QVariantList&) { return o.Emp_RFC_EmpId(); }),
        m("Almacen", {{QStringLiteral("Sucursal"), TP::Entero}},
          [](TServerMethods2& o, const QVariantList& a) { return o.Almacen(n(a[0])); }),
        m("Claves", {}, [](TServerMethods2& o, const QVariantList&) { return o.Claves(); }),
        m("Claves_Proveedores", {}, [](TServerMethods2& o, const QVariantList&) { return o.Claves_Proveedores(); }),
        m("Proveedores", {}, [](TServerMethods2& o, const QVariantList&) { return o.Proveedores(); }),
        m("Monedas", {}, [](TServerMethods2& o, const QVariantList&) { return o.Monedas(); }),
        m("Precios_Compra", {}, [](TServerMethods2& o, const QVariantList&) { return o.Precios_Compra(); }),
        m("Precios_Compra_Det", {}, [](TServerMethods2& o, const QVariantList&) { return o.Precios_Compra_Det(); }),
        m("Conceptos", {}, [](TServerMethods2& o, const QVariantList&) { return o.Conceptos(); }),
        m("ExisteCampo", {{QStringLiteral("Tabla"), TP::Texto}, {QStringLiteral("Campo"), TP::Texto}},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto { return o.ExisteCampo(s(a[0]), s(a[1])); }),
    };
    return lista;
}

const MetodoRemoto* buscaMetodo(const QString& nombre) {
    for (const MetodoRemoto& x : metodosRemotos())
        if (x.nombre == nombre) return &x;
    return nullptr;
}
