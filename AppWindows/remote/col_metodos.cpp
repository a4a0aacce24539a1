#include "col_metodos.h"

#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/registro.h"
#include "inventory/inv_documentos.h"
#include "inventory/inv_traspasos.h"
#include "purchasing/cmp_documentos.h"
#include "purchasing/cmp_folios.h"
#include "fb/error.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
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
    case Type::DateTime: return QVariant::fromValue(f.asTimestamp());
    case Type::Bool: return f.asBool();
    case Type::Bytes: return f.asBytes();
    case Type::Decimal: return QVariant::fromValue(f.asDecimal());
    case Type::Text: return f.asString();
    }
    return QVariant();
}

const QString kSinRegistro = QStringLiteral("No hay almacén de configuración abierto.");
const QString kSinUsuario = QStringLiteral("Usuario no validado: llame a Checar_Usuario antes de enviar datos.");
const QString kSinEmpresa = QStringLiteral("No hay una empresa conectada en el servidor.");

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
    mSucursales.setFields({campo("SUC_ID", Type::Integer), campo("NOMBRE", Type::Text, 200)});
    MemArticulos.setFields({campo("KVO_ART_NOMBRE", Type::Text, 200), campo("KVO_ART_ID", Type::Integer),
                            campo("KVO_ART_UNIDAD", Type::Text, 20), campo("KVO_LINEA_ART_ID", Type::Integer),
                            campo("KVO_LINEA_ART_NOMBRE", Type::Text, 200), campo("KVO_ART_PRECIO", Type::Double),
                            campo("KVO_ART_SEGUIMIENTO", Type::Text, 10), campo("KVO_ART_COSTO", Type::Money),
                            campo("KVO_ART_IMP", Type::Double), campo("KVO_ART_CUC", Type::Double),
                            campo("KVO_ART_UNIDAD_COMPRA", Type::Text, 20)});
    mAlmacen.setFields({campo("id", Type::Integer), campo("nombre", Type::Text, 50), campo("Descuento", Type::Double),
                        campo("Cantidad", Type::Money)});
    mDetalle.setFields({campo("ID", Type::Integer), campo("ID_Articulo", Type::Integer), campo("Clave", Type::Text, 20),
                        campo("Nombre", Type::Text, 200), campo("U_Medida", Type::Text, 20),
                        campo("Cantidad", Type::Double), campo("Tipo_Movto", Type::Text, 20),
                        campo("Existencia", Type::Double), campo("Costo", Type::Double),
                        campo("Partida", Type::Integer), campo("Fecha", Type::Text, 20),
                        campo("Fecha_Hora", Type::Text, 20), campo("Folio", Type::Text, 20),
                        campo("Usuario", Type::Text, 20), campo("ID_Almacen", Type::Integer),
                        campo("Mensaje", Type::Text, 50), campo("Localizacion", Type::Text, 15)});
    mMovInv.setFields({campo("ID", Type::Integer), campo("Folio", Type::Text, 10), campo("Almacen_id", Type::Integer),
                       campo("Almacen", Type::Text, 100), campo("Almacen_Destino_id", Type::Integer),
                       campo("Almacen_Destino", Type::Text, 100), campo("Suc_Origen_ID", Type::Integer),
                       campo("Suc_Origen", Type::Text, 100), campo("Suc_Destino_ID", Type::Integer),
                       campo("Suc_Destino", Type::Text, 100), campo("Naturaleza_Concepto", Type::Text, 10),
                       campo("Fecha", Type::DateTime), campo("Usuario", Type::Text, 100),
                       campo("Estatus", Type::Text, 10), campo("Concepto_in_id", Type::Integer),
                       campo("Descripcion", Type::Text, 200), campo("Fecha_Entrega", Type::Date),
                       campo("Via_Embarque", Type::Integer)});
    mExistAlm.setFields(
        {campo("Almacen_ID", Type::Integer), campo("Nombre", Type::Text, 100), campo("Existencia", Type::Double)});
    mArtVer.setFields({campo("ID", Type::Integer), campo("Clave", Type::Text, 10), campo("Nombre", Type::Text, 200),
                       campo("Unidad_Venta", Type::Text, 20), campo("Puntos", Type::Integer),
                       campo("Valor_Puntos", Type::Integer), campo("Precio", Type::Money),
                       campo("Descuento", Type::Double), campo("Promocion", Type::Text, 100),
                       campo("Precio2", Type::Money), campo("nomprec2", Type::Text, 100)});
    mPuntos_Clientes.setFields(
        {campo("Nombre", Type::Text, 100), campo("Puntos", Type::Integer), campo("Clave", Type::Text, 50)});
    LimpiaMemoria();
}

TServerMethods2::~TServerMethods2() {
    LimpiaMemoria();
}

bool TServerMethods2::conectado() const {
    return m_e.c && m_e.c->fbDatabase.connected();
}

void TServerMethods2::exigeUsuario() const {
    if (!UsuarioValidado) throw std::runtime_error(kSinUsuario.toStdString());
    if (!conectado()) throw std::runtime_error(kSinEmpresa.toStdString());
}

int columnaRemota(const mt::Table& t, const QString& nombre) {
    const int i = t.indexOf(nombre);
    if (i < 0) throw std::runtime_error(QStringLiteral("Falta la columna %1.").arg(nombre).toStdString());
    return i;
}

namespace {
void exigeColumna(const mt::Table& t, int columna) {
    if (columna < 0 || columna >= t.fieldCount())
        throw std::runtime_error(QStringLiteral("Falta la columna %1 (se cuentan desde 0).").arg(columna).toStdString());
}
[[noreturn]] void noLegible(const mt::Table& t, int fila, int columna, const char* como) {
    throw std::runtime_error(QStringLiteral("El valor de %1 en el renglón %2 no es %3.")
                                 .arg(t.field(columna).name)
                                 .arg(fila + 1)
                                 .arg(QString::fromUtf8(como))
                                 .toStdString());
}
} // namespace

QString textoRemoto(const mt::Table& t, int fila, int columna) {
    exigeColumna(t, columna);
    if (t.field(columna).type == Type::Bytes) noLegible(t, fila, columna, "un texto");
    return t.isNull(fila, columna) ? QString() : t.text(fila, columna);
}

double numeroRemoto(const mt::Table& t, int fila, int columna) {
    exigeColumna(t, columna);
    double d = 0;
    bool ok = false;
    if (!t.isNull(fila, columna)) {
        switch (t.field(columna).type) {
        case Type::Integer:
        case Type::Int64:
        case Type::Double:
        case Type::Money:
        case Type::Decimal:
            d = t.real(fila, columna);
            ok = true;
            break;
        case Type::Text: d = QLocale::c().toDouble(t.text(fila, columna).trimmed(), &ok); break;
        default: break;
        }
    }
    if (!ok || !std::isfinite(d)) noLegible(t, fila, columna, "un número");
    return d;
}

qint64 enteroRemoto(const mt::Table& t, int fila, int columna) {
    const double d = numeroRemoto(t, fila, columna);
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) noLegible(t, fila, columna, "un entero");
    return qint64(d);
}

QString fechaRemota(const mt::Table& t, int fila, int columna) {
    exigeColumna(t, columna);
    if (t.isNull(fila, columna)) return QString();
    switch (t.field(columna).type) {
    case Type::Date: return t.date(fila, columna).toString(QStringLiteral("yyyy-MM-dd"));
    case Type::DateTime: return t.dateTime(fila, columna).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    default: return textoRemoto(t, fila, columna);
    }
}

namespace {
QString numeroSubido(double d) {
    return QString::number(d, 'g', 15);
}
QString renglonClave(int fila, const QString& clave) {
    return QStringLiteral("renglón %1, clave %2").arg(fila + 1).arg(clave);
}
// Values the desktop refuses, refused in uploads with the same words: `donde` names the row and key.
[[noreturn]] void cantidadNoValida(const QString& donde, double cantidad) {
    throw std::runtime_error(
        QStringLiteral("La cantidad especificada no es válida (%1): %2").arg(donde, numeroSubido(cantidad)).toStdString());
}

// Movement and transfer lines: the nearest whole number (halves to even) at least 1.
void exigeUnidades(const QString& clave, int fila, double cantidad) {
    if (std::nearbyint(cantidad) < 1) cantidadNoValida(renglonClave(fila, clave), cantidad);
}
} // namespace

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

ValorRemoto TServerMethods2::tablaDe(mt::Table& t, const QString& sql, const Enlaza& enlaza, Prueba prueba,
                                     const PorFila& porFila) {
    t.clear();
    if (prueba == Prueba::Conexion && !conectado()) return {};
    try {
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(sql);
            if (enlaza) enlaza(q);
            q.exec();
            const int n = t.fieldCount();
            const int columnas = std::min(n, q.columnCount()); // the rest stay empty
            mt::UpdateGuard g(t);
            while (q.next()) {
                QVariantList fila;
                fila.reserve(n);
                for (int i = 0; i < n; ++i)
                    fila << (i < columnas ? valorDe(q.field(i), t.field(i).type) : QVariant());
                if (porFila) porFila(tr, fila);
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

QVariant TServerMethods2::existencia(fb::Statement& spExiste, qint64 articulo, qint64 almacen) {
    if (!spExiste.prepared()) spExiste.setSql(QStringLiteral("execute procedure KVO_CALC_DISP_ARTALM :art, :alm"));
    spExiste.setParam(QStringLiteral("art"), articulo);
    spExiste.setParam(QStringLiteral("alm"), almacen);
    spExiste.exec();
    QVariant r;
    if (spExiste.next() && !spExiste.field(0).isNull()) r = spExiste.field(0).asDouble();
    spExiste.close();
    return r;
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
                                      "where sc.nom_tabla = 'ALMACENES' and scd.uso_elemento = 'S' "
                                      "order by sc.sucursal_id, scd.elemento_id"));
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

ValorRemoto TServerMethods2::Articulos() {
    MemArticulos.clear();
    if (!conectado()) return {};
    qint64 lista = 0;
    try {
        const QString t = ajustes::Lee(registro(), ajustes::PrecioArticulosColectora);
        if (t.isEmpty()) {
            if (m_e.entrega) m_e.entrega(QStringLiteral("Debe seleccionar una lista de precios en configuración."));
            return {};
        }
        bool ok = false;
        lista = t.trimmed().toLongLong(&ok);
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

QVariant texto(const fb::Field& f) {
    return f.isNull() ? QVariant() : QVariant(f.asString());
}

} // namespace

ValorRemoto TServerMethods2::Articulo(const QString& Clave, int Almacen) {
    mDetalle.clear();
    if (!conectado()) return {};
    const int cMensaje = mDetalle.fieldIndex(u"Mensaje");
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
            qint64 id = 0;
            QVariant contenido;
            if (q.next()) {
                id = q.field(0).isNull() ? 0 : q.field(0).asInt64();
                if (!q.field(1).isNull()) contenido = q.field(1).asDouble();
            }
            q.close();
            if (id == 0) {
                mensaje(QStringLiteral("No se encontró ninguna Artículo con esa clave."));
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
            if (nombre.toString().isEmpty()) {
                mensaje(QStringLiteral("El artículo no existe"));
                return;
            }
            if (almacenable.toString() == QLatin1String("N")) {
                mensaje(QStringLiteral("El artículo no es almacenable."));
                return;
            }
            if (estatus.toString() == QLatin1String("B")) {
                mensaje(QStringLiteral("El artículo está dado de baja"));
                return;
            }
            fb::Statement sp(m_e.c->fbDatabase, &tr);
            const QVariant exist = existencia(sp, id, Almacen);
            q.setSql(QStringLiteral("select first 1 costo from kvo_costo_art_alm(:art, :alm)"));
            q.setParam(QStringLiteral("art"), id);
            q.setParam(QStringLiteral("alm"), qint64(Almacen));
            q.exec();
            QVariant costo;
            if (q.next() && !q.field(0).isNull()) costo = q.field(0).asDouble();
            q.close();
            const QDateTime ahora = QDateTime::currentDateTime();
            const QString fecha = fechaCorta(ahora);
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

ValorRemoto TServerMethods2::BuscarArticulos(const QString& Clave, const QString& Nombre) {
    // Stored keys and names are compared with the upper-cased text; "%" and "_" in it are
    // wildcards. More than one principal role fails the singleton select.
    const bool porClave = !Clave.isEmpty();
    QString patron = QLatin1Char('%') + (porClave ? Clave : Nombre).toUpper() + QLatin1Char('%');
    // The pattern gets a slot of its own, not the column's: a text as long as the column, with the
    // two "%", still finds what contains it. Runs of "%" match what one does.
    static const QRegularExpression variosPorciento(QStringLiteral("%{2,}"));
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
        for (int i = 0; i < mDetalle.rowCount(); ++i)
            if (!mDetalle.isNull(i, f)) mDetalle.setValue(i, f, mDetalle.text(i, f).toUpper());
    }
    return r;
}

ValorRemoto TServerMethods2::VerExistencia(const QString& Articulo) {
    // every warehouse of the company, by id
    return tablaDe(mExistAlm,
                   QStringLiteral("select a.almacen_id, a.nombre, (select first 1 e.existencia from "
                                  "get_exis_art_sucursal(a.almacen_id, (select ca.articulo_id from claves_articulos ca "
                                  "where ca.clave_articulo = :clave)) e) from almacenes a order by a.almacen_id"),
                   [&](fb::Statement& q) { ParametroBusqueda(q, QStringLiteral("clave"), Articulo); });
}

ValorRemoto TServerMethods2::Movimientos_Inventario(const fb::Timestamp& Fecha1, const fb::Timestamp& Fecha2,
                                                    bool Todos, const QString& Estatus, const QString& Naturaleza,
                                                    int Almacen) {
    Q_UNUSED(Todos); // sent by handhelds; it never changed the selection
    QString sql = QStringLiteral(
        "select di.docto_in_id, di.folio, di.almacen_id, a.nombre, di.almacen_destino_id, cast(null as varchar(1)), "
        "di.sucursal_id, cast(null as varchar(1)), cast(null as integer), cast(null as varchar(1)), "
        "di.naturaleza_concepto, di.fecha, di.usuario_creador, iif(di.cancelado = 'S', 'C', 'A'), di.concepto_in_id, "
        "di.descripcion, cast(null as date), cast(null as integer) "
        "from doctos_in di join almacenes a on a.almacen_id = di.almacen_id join conceptos_in c on "
        "c.concepto_in_id = di.concepto_in_id "
        "where di.fecha between :f1 and :f2 and di.almacen_id = :alm");
    const bool conEstatus = Estatus != QLatin1String("T");
    const bool conNaturaleza = Naturaleza != QLatin1String("T");
    if (conEstatus) sql += QStringLiteral(" and di.cancelado = :estatus");
    if (conNaturaleza) sql += QStringLiteral(" and di.naturaleza_concepto = :naturaleza");
    sql += QStringLiteral(" order by di.fecha, di.docto_in_id");
    return tablaDe(mMovInv, sql, [&](fb::Statement& q) {
        q.setParam(QStringLiteral("f1"), Fecha1.date);
        q.setParam(QStringLiteral("f2"), Fecha2.date);
        q.setParam(QStringLiteral("alm"), qint64(Almacen));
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
            fila[7] = existencia(*sp, fila[1].toLongLong(), Almacen);
            fila[9] = ++partida;
        });
}

ValorRemoto TServerMethods2::Traspasos_Sucursales(const fb::Timestamp& Fecha1, const fb::Timestamp& Fecha2,
                                                  bool Todos, const QString& Estatus, int Almacen, int Envia,
                                                  int Recibe) {
    Q_UNUSED(Todos);   // sent by handhelds; neither ever changed the selection
    Q_UNUSED(Almacen);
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

// ---- price checkers and loyalty points ----

namespace {

// The statement's column as a table field of the same kind, name and size.
mt::Field campoDe(const fb::Statement& q, int i) {
    using K = fb::Statement::Kind;
    const fb::Statement::Column& c = q.column(i);
    mt::Field f;
    f.name = q.columnName(i);
    switch (q.columnKind(i)) {
    case K::Text:
        f.type = Type::Text;
        f.size = int(c.length); // single-byte text: bytes are characters
        break;
    case K::Integer: f.type = Type::Integer; break;
    case K::Int64: f.type = Type::Int64; break;
    case K::Scaled:
        if (c.scale >= -4) {
            f.type = Type::Money;
        } else {
            f.type = Type::Decimal;
            f.scale = -c.scale;
        }
        break;
    case K::Double: f.type = Type::Double; break;
    case K::Date: f.type = Type::Date; break;
    case K::Timestamp: f.type = Type::DateTime; break;
    case K::Boolean: f.type = Type::Bool; break;
    case K::Blob: f.type = Type::Bytes; break;
    case K::Time:
    case K::TextBlob:
    case K::Null: f.type = Type::Text; break;
    }
    return f;
}

const QString kTablaPuntos = QStringLiteral("KVO_PUNTOS");

} // namespace

void TServerMethods2::CopiaCampos(fb::Statement& fuente, mt::Table& destino, bool conActual) {
    std::vector<mt::Field> campos;
    const int n = fuente.columnCount();
    for (int i = 0; i < n; ++i)
        campos.push_back(campoDe(fuente, i));
    destino.setFields(campos);
    mt::UpdateGuard g(destino);
    auto copia = [&] {
        QVariantList fila;
        fila.reserve(n);
        for (int i = 0; i < n; ++i)
            fila << valorDe(fuente.field(i), campos[size_t(i)].type);
        destino.append(fila);
    };
    if (conActual) copia();
    while (fuente.next())
        copia();
}

bool TServerMethods2::puntosExisten() {
    if (!m_e.c) throw std::runtime_error(kSinRegistro.toStdString());
    if (!m_existencias) m_existencias = std::make_unique<Existencias>(*m_e.c);
    return m_existencias->ExisteTabla(kTablaPuntos);
}

QString TServerMethods2::sentenciaArticulosVerificador() {
    // An article's first key is its key with the lowest id; articles without keys are left out.
    // The lowest ids are grouped once: a subquery per article scans the keys per article.
    return QStringLiteral("select a.articulo_id, c.clave_articulo from articulos a join (select articulo_id, "
                          "min(clave_articulo_id) as primera from claves_articulos group by articulo_id) m on "
                          "m.articulo_id = a.articulo_id join claves_articulos c on c.clave_articulo_id = m.primera "
                          "order by a.articulo_id");
}

QString TServerMethods2::sentenciaPromocion() {
    return QStringLiteral("select nombre_art, unidad_venta, puntos, valor_puntos, precio, descuento, promocion, "
                          "precio2, nomprec2 from kvo_puntos_promo_art(:clave, :puntos)");
}

QString TServerMethods2::sentenciaPuntosCliente() {
    // The sum keeps the name the database gives it; coalesce inside so no movements read 0. The
    // key drives the join (a customer without that key has no row anyway), so no customer scan.
    return QStringLiteral("select c.nombre as nombre_cliente, sum(coalesce(iif(e.naturaleza = 'E', e.valor_puntos, "
                          "-e.valor_puntos), 0)) from claves_clientes l join clientes c on c.cliente_id = "
                          "l.cliente_id left join kvo_puntos e on e.cliente_id = c.cliente_id and e.tipo_docto <> 'X' "
                          "where l.clave_cliente = :clave group by c.nombre");
}

ValorRemoto TServerMethods2::ActualizaParams(const QString& Version) {
    mDatos.setFields({});
    if (!conectado()) return &mDatos;
    const ValorRemoto r = datosDe([&] {
        // the version is committed first: it stays recorded when the settings cannot be read
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral("update kvo_conf_verificador set version_verif = :version"));
            q.setParam(QStringLiteral("version"), Version);
            q.exec();
        });
        enTransaccion([&](fb::Transaction& tr) {
            copiaConsulta(tr, QStringLiteral(
                "select tiempo_entre_imagenes, tiempo_producto_mostrar, checar_actualizaciones, color_cantidad, "
                "color_lista_precios, color_nombre_art, color_precio_art, color_puntos_kvo, color_valor_puntos, "
                "color_string_suma, color_total, color_promocion, color_string_antes, color_precio_anterior, "
                "ultima_actualizacion, tam_cantidad, tam_lista_precios, tam_nombre_art, tam_precio_art, "
                "tam_puntos_kvo, tam_valor_puntos, tam_string_suma, tam_total, tam_promocion, tam_string_antes, "
                "tam_precio_anterior, color_precio_art2, tam_precio_art2, activarvoz, decirprecio, decirpromo, "
                "decirpuntos from kvo_conf_verificador"));
        });
    });
    LimpiaMemoria();
    return r;
}

bool TServerMethods2::UltimaActualiza(const fb::Timestamp& Fecha) {
    LimpiaMemoria();
    // an empty value is the date-time origin
    fb::Timestamp guardada{QDate(1899, 12, 30), 0};
    try {
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral("select first 1 ultima_actualizacion from kvo_conf_verificador"));
            q.exec();
            if (q.next() && !q.field(0).isNull()) guardada = q.field(0).asTimestamp();
            q.close();
        });
    } catch (const std::exception& e) {
        falla(e);
        return false;
    }
    return !(guardada == Fecha);
}

qint64 TServerMethods2::Version_Precios() {
    if (!conectado()) return 0;
    qint64 v = 0;
    try {
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral("select first 1 version_precios from kvo_conf_verificador2"));
            q.exec();
            if (q.next() && !q.field(0).isNull()) v = q.field(0).asInt64();
            q.close();
        });
    } catch (const std::exception& e) {
        falla(e);
        return 0;
    }
    return v;
}

ValorRemoto TServerMethods2::ArticulosVerificador() {
    mArtVer.clear();
    QString clave; // the key being processed, told with a failure
    try {
        enTransaccion([&](fb::Transaction& tr) {
            const QString puntos = puntosExisten() ? QStringLiteral("S") : QStringLiteral("N");
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(sentenciaArticulosVerificador());
            q.exec();
            fb::Statement sp(m_e.c->fbDatabase, &tr);
            sp.setSql(sentenciaPromocion());
            sp.prepare();
            const int n = mArtVer.fieldCount();
            mt::UpdateGuard g(mArtVer);
            while (q.next()) {
                clave = q.field(1).asString();
                sp.setParam(QStringLiteral("clave"), clave);
                sp.setParam(QStringLiteral("puntos"), puntos);
                sp.exec();
                QVariantList fila;
                fila.reserve(n);
                fila << q.field(0).asInt64() << QVariant();
                const bool hay = sp.next();
                for (int i = 2; i < n; ++i)
                    fila << (hay ? valorDe(sp.field(i - 2), mArtVer.field(i).type) : QVariant());
                sp.close();
                mArtVer.append(fila);
            }
            q.close();
        });
    } catch (const std::exception& e) {
        mArtVer.clear();
        if (m_e.entrega) m_e.entrega(textoDeError(e) + QLatin1Char(' ') + clave);
        LimpiaMemoria();
        return {};
    }
    LimpiaMemoria();
    return &mArtVer;
}

ValorRemoto TServerMethods2::Claves_Verificador() {
    // every key of every article, any status and role; no package content
    return tablaDe(MemClaves, QStringLiteral("select ca.clave_articulo, ca.articulo_id, ca.rol_clave_art_id, "
                                             "cast(null as double precision) from claves_articulos ca join articulos "
                                             "a on a.articulo_id = ca.articulo_id order by ca.articulo_id, "
                                             "ca.clave_articulo_id"));
}

ValorRemoto TServerMethods2::PuntosArticulo(const QString& Clave, bool Puntos) {
    return datosDe([&] {
        enTransaccion([&](fb::Transaction& tr) {
            // the switch is the company's, never the kiosk's parameter
            const QString puntos = puntosExisten() ? QStringLiteral("S") : QStringLiteral("N");
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(sentenciaPromocion());
            // a key longer than a parameter names nothing: the columns without a row
            const bool cabe = q.fits(QStringLiteral("clave"), Clave);
            if (!cabe && !Puntos) {
                CopiaCampos(q, mDatos);
                return;
            }
            if (cabe) {
                q.setParam(QStringLiteral("clave"), Clave);
                q.setParam(QStringLiteral("puntos"), puntos);
                q.exec();
            }
            if (!Puntos) {
                CopiaCampos(q, mDatos);
                q.close();
                return;
            }
            const bool hay = cabe && q.next();
            if (hay && !q.field(0).isNull() && !q.field(0).asString().isEmpty()) {
                CopiaCampos(q, mDatos, true);
                q.close();
                return;
            }
            // no article for the key: the customer whose card it is
            q.close();
            q.setSql(sentenciaPuntosCliente());
            if (!q.fits(QStringLiteral("clave"), Clave)) {
                CopiaCampos(q, mDatos);
                return;
            }
            q.setParam(QStringLiteral("clave"), Clave);
            q.exec();
            CopiaCampos(q, mDatos);
            q.close();
        });
    });
}

ValorRemoto TServerMethods2::Clientes_Puntos() {
    // a customer with two cards of the role is listed once per card
    return tablaDe(mPuntos_Clientes,
                   QStringLiteral("select c.nombre, sum(coalesce(iif(e.naturaleza = 'E', e.valor_puntos, "
                                  "-e.valor_puntos), 0)), l.clave_cliente from claves_clientes l join "
                                  "roles_claves_clientes r on r.rol_clave_cli_id = l.rol_clave_cli_id join clientes c "
                                  "on c.cliente_id = l.cliente_id left join kvo_puntos e on e.cliente_id = "
                                  "c.cliente_id and e.tipo_docto <> 'X' where r.nombre = 'Clave Puntos' "
                                  "group by c.nombre, l.clave_cliente order by c.nombre, l.clave_cliente"));
}

bool TServerMethods2::ExistePuntos() {
    bool r = false;
    try {
        r = puntosExisten();
    } catch (const std::exception& e) {
        falla(e);
        r = false;
    }
    LimpiaMemoria();
    return r;
}

ValorRemoto TServerMethods2::GetDatosImagenes() {
    mImagenes.setFields({campo("NOMBRE", Type::Text, 100), campo("IMAGE", Type::Bytes)});
    try {
        QList<std::pair<QVariant, QString>> lista;
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral("select nombre, ruta_imagen from kvo_imagenes order by img_id"));
            q.exec();
            while (q.next())
                lista.append({valorDe(q.field(0), Type::Text), q.field(1).asString()});
            q.close();
        });
        // only the files the company names, each a regular file within the limits
        qint64 total = 0;
        mt::UpdateGuard g(mImagenes);
        for (const auto& [nombre, ruta] : lista) {
            const QFileInfo fi(ruta);
            if (!fi.exists())
                throw std::runtime_error(QStringLiteral("No se encontró la imagen \"%1\".").arg(ruta).toStdString());
            if (!fi.isFile())
                throw std::runtime_error(QStringLiteral("\"%1\" no es un archivo.").arg(ruta).toStdString());
            if (fi.size() > ImagenMaxima)
                throw std::runtime_error(QStringLiteral("La imagen \"%1\" pasa de %2 MiB.")
                                             .arg(ruta)
                                             .arg(ImagenMaxima / (1024 * 1024))
                                             .toStdString());
            QFile f(ruta);
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error(
                    QStringLiteral("No se pudo leer la imagen \"%1\": %2").arg(ruta, f.errorString()).toStdString());
            const QByteArray datos = f.read(ImagenMaxima + 1); // a file that grew since is still caught
            if (f.error() != QFileDevice::NoError)
                throw std::runtime_error(
                    QStringLiteral("No se pudo leer la imagen \"%1\": %2").arg(ruta, f.errorString()).toStdString());
            if (datos.size() > ImagenMaxima)
                throw std::runtime_error(QStringLiteral("La imagen \"%1\" pasa de %2 MiB.")
                                             .arg(ruta)
                                             .arg(ImagenMaxima / (1024 * 1024))
                                             .toStdString());
            total += datos.size();
            if (total > ImagenesMaximas)
                throw std::runtime_error(QStringLiteral("Las imágenes pasan de %1 MiB en total; la última es \"%2\".")
                                             .arg(ImagenesMaximas / (1024 * 1024))
                                             .arg(ruta)
                                             .toStdString());
            mImagenes.append({nombre, datos});
        }
    } catch (const std::exception& e) {
        mImagenes.clear();
        falla(e);
        LimpiaMemoria();
        return {};
    }
    LimpiaMemoria();
    return &mImagenes;
}

ValorRemoto TServerMethods2::GetNombreImagen() {
    const ValorRemoto r = datosDe([&] {
        enTransaccion([&](fb::Transaction& tr) {
            copiaConsulta(tr, QStringLiteral("select img_id, nombre from kvo_imagenes order by img_id"));
        });
    });
    LimpiaMemoria();
    return r;
}

ValorRemoto TServerMethods2::datosDe(const std::function<void()>& llena) {
    mDatos.setFields({});
    try {
        llena();
    } catch (const std::exception& e) {
        mDatos.setFields({});
        falla(e);
    }
    return &mDatos;
}

void TServerMethods2::copiaConsulta(fb::Transaction& tr, const QString& sql) {
    fb::Statement q(m_e.c->fbDatabase, &tr);
    q.setSql(sql);
    q.exec();
    CopiaCampos(q, mDatos);
    q.close();
}

// ---- uploads ----

void TServerMethods2::Recibir_Etiquetas(const mt::Table& Claves) {
    exigeUsuario();
    // every row read before anything is written: a bad one leaves the previous list as it was
    QList<std::pair<QString, double>> filas;
    for (int i = 0; i < Claves.rowCount(); ++i) {
        const QString clave = textoRemoto(Claves, i, 0);
        if (clave.size() > ClaveEtiquetaMaxima)
            throw std::runtime_error(QStringLiteral("La clave %1 excede %2 caracteres.")
                                         .arg(clave)
                                         .arg(ClaveEtiquetaMaxima)
                                         .toStdString());
        filas.append({clave, numeroRemoto(Claves, i, 1)});
    }
    enTransaccion([&](fb::Transaction& tr) {
        fb::Statement q(m_e.c->fbDatabase, &tr);
        q.execSql(QStringLiteral("DELETE FROM KVO_ETIQUETAS_COLECTORA"));
        q.setSql(QStringLiteral("INSERT INTO KVO_ETIQUETAS_COLECTORA (CLAVE, CANTIDAD) VALUES (:clave, :cantidad)"));
        for (const auto& [clave, cantidad] : filas) {
            q.setParam(QStringLiteral("clave"), clave);
            q.setParam(QStringLiteral("cantidad"), cantidad);
            q.exec();
        }
    });
}

// ---- count uploads ----

namespace {

const QString kFalloInventario = QStringLiteral("No se pudo insertar el inventario correctamente ");

// An uploaded text parameter that must hold a whole number.
qint64 enteroDeTexto(const QString& texto, const char* parametro) {
    bool ok = false;
    const qint64 n = texto.trimmed().toLongLong(&ok);
    if (!ok || n < -2147483648LL || n > 2147483647LL)
        throw std::runtime_error(
            QStringLiteral("El parámetro %1 (\"%2\") no es un entero.").arg(QLatin1String(parametro), texto).toStdString());
    return n;
}

// A quantity with "." as its decimal separator.
double cantidadDeTexto(const QString& texto) {
    bool ok = false;
    const double d = QLocale::c().toDouble(texto.trimmed(), &ok);
    if (!ok || !std::isfinite(d))
        throw std::runtime_error(QStringLiteral("La cantidad \"%1\" no es un número.").arg(texto).toStdString());
    return d;
}

} // namespace

const QString TServerMethods2::TextoSinEncabezado =
    QStringLiteral("No hay inventario abierto en esta conexión: llame a Recibir_Inventario antes de enviar líneas.");

ServicioConteos::Subida& TServerMethods2::subidaConteos() {
    if (!m_subidaConteos) m_subidaConteos = std::make_unique<ServicioConteos::Subida>(m_e.c->fbDatabase);
    return *m_subidaConteos;
}

void TServerMethods2::Recibir_Inventario(const QString& FOLIO, const QString& ALMACEN_ID,
                                         const QString& FECHA_HORA_CREACION, const QString& FECHA_CREACION,
                                         const QString& FECHA_ENVIO, const QString& VACIO, const QString& U_CAPTURA,
                                         int Sucursal) {
    // lines sent after a failed header must not join the previous count
    FolioPK.clear();
    m_folioConteo.clear();
    if (!conectado()) throw std::runtime_error(kSinEmpresa.toStdString());
    exigeUsuario();
    try {
        EncabezadoSubido e;
        e.folio = FOLIO;
        e.almacenId = int(enteroDeTexto(ALMACEN_ID, "ALMACEN_ID"));
        e.fechaHoraCreacion = FECHA_HORA_CREACION;
        e.fechaCreacion = FECHA_CREACION;
        e.fechaEnvio = FECHA_ENVIO;
        e.vacio = VACIO;
        e.usuario = U_CAPTURA;
        e.sucursalId = Sucursal;
        qint64 id = 0;
        enTransaccion([&](fb::Transaction& tr) {
            subidaConteos().ReemplazaFolio(tr, e.folio);
            id = subidaConteos().InsertaEncabezado(tr, e);
        });
        FolioPK = QString::number(id);
        m_folioConteo = e.folio;
    } catch (const std::exception& e) {
        // no result to carry the failure: the client gets it as an error too
        const QString texto = kFalloInventario + textoDeError(e);
        if (m_e.entrega) m_e.entrega(texto);
        throw std::runtime_error(texto.toStdString());
    }
}

void TServerMethods2::Recibir_Inventario_Detalle(const QString& ARTICULO_ID, const QString& F_CAPTURA,
                                                 const QString& ARTICULO_CLAVE, const QString& U_CAPTURA,
                                                 const QString& ALMACEN, const QString& FOLIO,
                                                 const QString& CANTIDAD, const QString&, const QString&) {
    exigeUsuario();
    try {
        if (FolioPK.isEmpty()) throw std::runtime_error(TextoSinEncabezado.toStdString());
        LineaSubida l;
        l.articuloId = enteroDeTexto(ARTICULO_ID, "ARTICULO_ID");
        l.fechaCaptura = F_CAPTURA;
        l.clave = ARTICULO_CLAVE;
        l.usuario = U_CAPTURA;
        l.almacenId = int(enteroDeTexto(ALMACEN, "ALMACEN"));
        l.folio = FOLIO;
        l.cantidad = cantidadDeTexto(CANTIDAD);
        // 0 is a count (counted, none found)
        if (l.cantidad < 0) cantidadNoValida(QStringLiteral("clave ") + l.clave, l.cantidad);
        const qint64 conteo = FolioPK.toLongLong();
        enTransaccion([&](fb::Transaction& tr) {
            subidaConteos().BloqueaPendiente(tr, conteo, m_folioConteo);
            switch (subidaConteos().PruebaArticulo(tr, l.articuloId)) {
            case ServicioConteos::Subida::Articulo::Omitido: return;
            case ServicioConteos::Subida::Articulo::NoExiste:
                throw std::runtime_error(ServicioConteos::Subida::TextoArticuloNoExiste(l.articuloId).toStdString());
            case ServicioConteos::Subida::Articulo::Inventariable: break;
            }
            subidaConteos().InsertaLinea(tr, conteo, l);
        });
    } catch (const std::exception& e) {
        falla(e);
        throw;
    }
}

bool TServerMethods2::Recibir_Inventario_Fisico(const mt::Table& Maestro, const mt::Table& Detalle) {
    try {
        exigeUsuario();
    } catch (const std::exception&) {
        return false;
    }
    try {
        if (Maestro.rowCount() < 1) throw std::runtime_error("El conjunto Maestro no tiene renglones.");
        EncabezadoSubido e;
        e.folio = textoRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Folio")));
        e.almacenId = int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Almacen_Id"))));
        e.fechaCreacion = fechaRemota(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Fecha_Creacion")));
        e.fechaHoraCreacion = fechaRemota(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Fecha_Hora_Creacion")));
        e.fechaEnvio = fechaRemota(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Fecha_Envio")));
        e.vacio = textoRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Vacio")));
        e.usuario = textoRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("usuario_creador")));
        e.sucursalId = int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Sucursal_Id"))));
        const int cArticulo = columnaRemota(Detalle, QStringLiteral("Articulo_ID"));
        const int cCaptura = columnaRemota(Detalle, QStringLiteral("F_Captura"));
        const int cClave = columnaRemota(Detalle, QStringLiteral("Articulo_Clave"));
        const int cCantidad = columnaRemota(Detalle, QStringLiteral("Cantidad"));
        const int cUsuario = columnaRemota(Detalle, QStringLiteral("U_Captura"));
        const int cAlmacen = columnaRemota(Detalle, QStringLiteral("Almacen"));
        const int cFolio = columnaRemota(Detalle, QStringLiteral("Folio"));
        QList<LineaSubida> lineas;
        lineas.reserve(Detalle.rowCount());
        for (int i = 0; i < Detalle.rowCount(); ++i) {
            LineaSubida l;
            l.articuloId = enteroRemoto(Detalle, i, cArticulo);
            l.fechaCaptura = fechaRemota(Detalle, i, cCaptura);
            l.clave = textoRemoto(Detalle, i, cClave);
            l.cantidad = numeroRemoto(Detalle, i, cCantidad);
            if (l.cantidad < 0) cantidadNoValida(renglonClave(i, l.clave), l.cantidad);
            l.usuario = textoRemoto(Detalle, i, cUsuario);
            l.almacenId = int(enteroRemoto(Detalle, i, cAlmacen));
            l.folio = textoRemoto(Detalle, i, cFolio);
            lineas << l;
        }
        bool omitido = false;
        struct Abandona {};
        try {
            enTransaccion([&](fb::Transaction& tr) {
                ServicioConteos::Subida& s = subidaConteos();
                s.ReemplazaFolio(tr, e.folio);
                const qint64 id = s.InsertaEncabezado(tr, e);
                for (const LineaSubida& l : lineas) {
                    switch (s.PruebaArticulo(tr, l.articuloId)) {
                    case ServicioConteos::Subida::Articulo::Omitido: omitido = true; throw Abandona{};
                    case ServicioConteos::Subida::Articulo::NoExiste:
                        throw std::runtime_error(
                            ServicioConteos::Subida::TextoArticuloNoExiste(l.articuloId).toStdString());
                    case ServicioConteos::Subida::Articulo::Inventariable: break;
                    }
                    s.InsertaLinea(tr, id, l);
                }
            });
        } catch (const Abandona&) {
        }
        // a kit or an article not inventoried abandons the whole count without a word
        return !omitido;
    } catch (const std::exception& e) {
        if (m_e.entrega) m_e.entrega(kFalloInventario + textoDeError(e));
        return false;
    }
}

QString TServerMethods2::ChecarEstatusInv(const QString& Folio) {
    if (!conectado()) return QString();
    QString letra;
    try {
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setTrimChar(true);
            q.setSql(QStringLiteral("select ") + QLatin1String(sql_conteo::LetraDerivada) +
                     QStringLiteral(" from kvo_inventario_fisico i join almacenes a on a.almacen_id = i.almacen_id "
                                    "left join doctos_invfis d on d.docto_invfis_id = i.docto_invfis_id "
                                    "where i.folio = :folio and i.kvo_in_id > 0"));
            // a folio longer than the column names no count
            if (!q.fits(QStringLiteral("folio"), Folio)) return;
            q.setParam(QStringLiteral("folio"), Folio);
            q.exec();
            if (q.next()) letra = q.field(0).asString();
            q.close();
        });
    } catch (const std::exception& e) {
        falla(e);
        return QString();
    }
    return letra;
}

// ---- movement and transfer uploads ----

namespace {

const QString kFalloTraspaso = QStringLiteral("No se pudo insertar el traspaso correctamente ");

// A date: a date or date-time column, or a text "yyyy-MM-dd" (a time after it is ignored).
QDate fechaDeTabla(const mt::Table& t, int fila, int columna) {
    if (t.isNull(fila, columna))
        throw std::runtime_error(
            QStringLiteral("El valor de %1 en el renglón %2 no es una fecha.").arg(t.field(columna).name).arg(fila + 1).toStdString());
    QDate d;
    switch (t.field(columna).type) {
    case Type::Date:
    case Type::DateTime: d = t.date(fila, columna); break;
    case Type::Text: d = QDate::fromString(t.text(fila, columna).trimmed().left(10), Qt::ISODate); break;
    default: break;
    }
    if (!d.isValid())
        throw std::runtime_error(
            QStringLiteral("El valor de %1 en el renglón %2 no es una fecha.").arg(t.field(columna).name).arg(fila + 1).toStdString());
    return d;
}

Currency dineroDe(double d) {
    const std::optional<Currency> c = Currency::fromString(QString::number(d, 'f', 4));
    if (!c) throw std::runtime_error(QStringLiteral("El importe %1 no es válido.").arg(d).toStdString());
    return *c;
}

} // namespace

const mt::Table* TServerMethods2::resultado(const QString& mensaje, const QString& folio) {
    mResultado.setFields({campo("Mensaje", Type::Text, int(std::max<qsizetype>(100, mensaje.size()))),
                          campo("Folio", Type::Text, 20)});
    mResultado.append({mensaje, folio});
    return &mResultado;
}

ValorRemoto TServerMethods2::Recibir_Mov_Inv(const mt::Table& Maestro, const mt::Table& Detalle) {
    mResultado.clear();
    try {
        exigeUsuario();
    } catch (const std::exception&) {
        return {};
    }
    QString texto;
    try {
        if (Maestro.rowCount() < 1) throw std::runtime_error("El conjunto Maestro no tiene renglones.");
        DocumentoInventario d;
        d.origen = DocumentoInventario::Origen::Colectora;
        const int reemplazar = int(enteroRemoto(Maestro, 0, 0));
        d.conceptoId = int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Concepto"))));
        d.sucursalId = int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Sucursal"))));
        d.almacenId = int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Almacen"))));
        const QString naturaleza = textoRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Naturaleza")));
        if (naturaleza != QLatin1String("E") && naturaleza != QLatin1String("S"))
            throw std::runtime_error(
                QStringLiteral("La naturaleza \"%1\" no es E (entrada) ni S (salida).").arg(naturaleza).toStdString());
        d.naturaleza = naturaleza.at(0);
        d.fecha = fechaDeTabla(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Fecha")));
        d.descripcion = textoRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Observaciones")));
        d.usuario = textoRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Usuario")));
        d.almacenDestinoId = int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Destino"))));
        const int cArt = columnaRemota(Detalle, QStringLiteral("ID_ART"));
        const int cClave = columnaRemota(Detalle, QStringLiteral("Clave"));
        const int cCantidad = columnaRemota(Detalle, QStringLiteral("Cantidad"));
        const int cCosto = columnaRemota(Detalle, QStringLiteral("Costo"));
        // without manual cost the store takes the average cost and the uploaded one is not looked at
        const bool costoManual = ajustes::LeeSiNo(registro(), ajustes::CostoManual);
        for (int i = 0; i < Detalle.rowCount(); ++i) {
            LineaInventario l;
            l.articuloId = int(enteroRemoto(Detalle, i, cArt));
            if (l.articuloId <= 0) continue;
            l.clave = textoRemoto(Detalle, i, cClave);
            l.cantidad = numeroRemoto(Detalle, i, cCantidad);
            exigeUnidades(l.clave, i, l.cantidad);
            const double costo = numeroRemoto(Detalle, i, cCosto);
            l.costo = dineroDe(costo);
            if (costoManual && l.costo < Currency())
                throw std::runtime_error(QStringLiteral("El costo especificado no es válido (%1): %2")
                                             .arg(renglonClave(i, l.clave), numeroSubido(costo))
                                             .toStdString());
            d.lineas << l;
        }
        InvDocumentos documentos(*m_e.c, registro());
        ResultadoInventario r;
        enTransaccion([&](fb::Transaction& tr) {
            r = documentos.GuardarSubida(tr, d, reemplazar);
            if (!r.ok) throw std::runtime_error(r.texto.toStdString());
        });
        return resultado(QString(), d.folio);
    } catch (const std::exception& e) {
        texto = textoDeError(e);
    }
    // a refusal (the folio, the document to replace) answers its own text; an error the whole one
    const bool propio = texto == InvDocumentos::MsgSinFolio;
    if (m_e.entrega) m_e.entrega(kFalloInventario + texto);
    return resultado(propio ? texto : kFalloInventario + texto, QString());
}

ValorRemoto TServerMethods2::Recibir_Traspaso(const mt::Table& Maestro, const mt::Table& Detalle) {
    mResultado.clear();
    try {
        exigeUsuario();
    } catch (const std::exception&) {
        return {};
    }
    QString texto;
    bool propio = false;
    try {
        if (Maestro.rowCount() < 1) throw std::runtime_error("El conjunto Maestro no tiene renglones.");
        TraspasoSubido t;
        auto entero = [&](const char* c) { return int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QString::fromLatin1(c)))); };
        auto texto0 = [&](const char* c) { return textoRemoto(Maestro, 0, columnaRemota(Maestro, QString::fromLatin1(c))); };
        t.id = int(enteroRemoto(Maestro, 0, 0));
        t.sucursal = entero("Sucursal");
        t.almacen = entero("Almacen");
        t.sucursalDestino = entero("Sucursal_Destino");
        t.almacenDestino = entero("Destino");
        t.fecha = fechaDeTabla(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Fecha")));
        t.fechaEntrega = fechaDeTabla(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Fecha_Entrega")));
        t.via = entero("Via_Embarque");
        t.observaciones = texto0("Observaciones");
        t.estatus = texto0("Estatus");
        t.usuario = texto0("Usuario");
        const int cArt = columnaRemota(Detalle, QStringLiteral("ID_ART"));
        const int cClave = columnaRemota(Detalle, QStringLiteral("Clave"));
        const int cCantidad = columnaRemota(Detalle, QStringLiteral("Cantidad"));
        for (int i = 0; i < Detalle.rowCount(); ++i) {
            LineaTraspaso l;
            l.articuloId = enteroRemoto(Detalle, i, cArt);
            if (l.articuloId <= 0) continue;
            l.clave = textoRemoto(Detalle, i, cClave);
            l.cantidad = numeroRemoto(Detalle, i, cCantidad);
            exigeUnidades(l.clave, i, l.cantidad);
            t.lineas << l;
        }
        // read, unused, as the desktop's setting is read for every movement upload
        CostoM = ajustes::LeeSiNo(registro(), ajustes::CostoManual);
        InvTraspasos traspasos(m_e.c->fbDatabase);
        ResultadoTraspaso r;
        enTransaccion([&](fb::Transaction& tr) {
            r = traspasos.Guarda(tr, t);
            if (!r.ok) {
                propio = true;
                throw std::runtime_error(r.texto.toStdString());
            }
        });
        return resultado(QString(), r.folio);
    } catch (const std::exception& e) {
        texto = textoDeError(e);
    }
    if (m_e.entrega) m_e.entrega(kFalloTraspaso + texto);
    return resultado(propio && texto == InvTraspasos::MsgSinFolio ? texto : kFalloTraspaso + texto, QString());
}

bool TServerMethods2::Recibir_Observacion(const mt::Table& Maestro) {
    if (!conectado()) return false;
    try {
        exigeUsuario();
    } catch (const std::exception&) {
        return false;
    }
    try {
        if (Maestro.rowCount() < 1) throw std::runtime_error("El conjunto Maestro no tiene renglones.");
        auto col = [&](const char* c) { return columnaRemota(Maestro, QString::fromLatin1(c)); };
        ObservacionTraspaso o;
        o.traspasoId = int(enteroRemoto(Maestro, 0, col("Docto_id")));
        o.articuloId = enteroRemoto(Maestro, 0, col("Articulo_id"));
        o.accion = textoRemoto(Maestro, 0, col("Accion"));
        auto unidades = [&](const char* c) {
            const double d = numeroRemoto(Maestro, 0, col(c));
            if (d < 0) cantidadNoValida(QString::fromLatin1(c), d);
            return d;
        };
        o.esperadas = unidades("Esperadas");
        o.capturadas = unidades("Capturadas");
        o.aceptadas = unidades("Aceptadas");
        o.resuelta = textoRemoto(Maestro, 0, col("Resuelta")) == QLatin1String("S");
        o.observaciones = textoRemoto(Maestro, 0, col("Observaciones"));
        o.usuarioResuelve = textoRemoto(Maestro, 0, col("Usuario_Resuelve"));
        const int cFecha = col("Fecha_Hora_resuelta");
        if (!Maestro.isNull(0, cFecha)) {
            QString f = fechaRemota(Maestro, 0, cFecha);
            o.fechaHoraResuelta = QDateTime::fromString(f, Qt::ISODateWithMs);
            if (!o.fechaHoraResuelta.isValid()) o.fechaHoraResuelta = QDateTime::fromString(f.replace(' ', 'T'), Qt::ISODate);
            if (!o.fechaHoraResuelta.isValid())
                throw std::runtime_error(QStringLiteral("El valor de Fecha_Hora_resuelta no es una fecha y hora.").toStdString());
        }
        InvTraspasos traspasos(m_e.c->fbDatabase);
        bool ok = false;
        enTransaccion([&](fb::Transaction& tr) {
            ok = traspasos.Observacion(tr, o);
            if (!ok) throw std::runtime_error(InvTraspasos::MsgNoExiste(o.traspasoId).toStdString());
        });
        return ok;
    } catch (const std::exception& e) {
        falla(e);
        return false;
    }
}

bool TServerMethods2::Estatus_Traspaso(int ID, const QString& Estatus, const QString& Usuario, int Via) {
    try {
        exigeUsuario();
    } catch (const std::exception&) {
        return false;
    }
    try {
        InvTraspasos traspasos(m_e.c->fbDatabase);
        enTransaccion([&](fb::Transaction& tr) {
            if (!traspasos.Estatus(tr, ID, Estatus, Usuario, Via))
                throw std::runtime_error(InvTraspasos::MsgNoExiste(ID).toStdString());
        });
        return true;
    } catch (const std::exception& e) {
        falla(e);
        return false;
    }
}

// ---- purchase upload ----

namespace {

const QString kFalloCompra = QStringLiteral("No se pudo insertar la compra correctamente ");

// Money as uploaded, to four decimals: a money or decimal column exactly, a number or a text
// holding one rounded to four decimals.
Currency dineroRemoto(const mt::Table& t, int fila, int columna) {
    const mt::Type tipo = t.field(columna).type;
    if (!t.isNull(fila, columna) && (tipo == Type::Money)) return t.money(fila, columna);
    if (!t.isNull(fila, columna) && tipo == Type::Text) {
        if (const std::optional<Currency> c = Currency::fromString(t.text(fila, columna).trimmed())) return *c;
    }
    return dineroDe(numeroRemoto(t, fila, columna));
}

fb::Decimal decimalDe(double d, int escala) {
    const double f = std::pow(10.0, escala);
    if (!std::isfinite(d) || std::fabs(d * f) >= 9e18)
        throw std::runtime_error(QStringLiteral("El número %1 no es válido.").arg(d).toStdString());
    return fb::Decimal{qint64(std::llround(d * f)), escala};
}

} // namespace

const QString TServerMethods2::TextoPlazoSinCompra =
    QStringLiteral("El documento no es la última compra recibida en esta conexión.");

bool TServerMethods2::Recibir_Compra(const mt::Table& Maestro, const mt::Table& Detalle) {
    // a later PlazoProveedor acts only on this upload, once it is stored
    m_ultimaCompra = 0;
    m_compraConVencimientos = false;
    PlazoProv = 0;
    try {
        exigeUsuario();
    } catch (const std::exception&) {
        return false;
    }
    try {
        if (Maestro.rowCount() < 1) throw std::runtime_error("El conjunto Maestro no tiene renglones.");
        const QString tipo = textoRemoto(Maestro, 0, 0);
        if (tipo != QLatin1String("O") && tipo != QLatin1String("R") && tipo != QLatin1String("C"))
            throw std::runtime_error(
                QStringLiteral("El tipo de documento \"%1\" no es O, R ni C.").arg(tipo).toStdString());
        exstsuc = ExisteCampo(QStringLiteral("DOCTOS_PV"), QStringLiteral("SUCURSAL_ID"));
        DocumentoCompra d;
        d.tipo = tipo.at(0);
        d.nuevo = true;
        d.folio = textoRemoto(Maestro, 0, 1);
        d.fecha = fechaDeTabla(Maestro, 0, 2);
        d.claveProv = textoRemoto(Maestro, 0, 3);
        d.proveedorId = int(enteroRemoto(Maestro, 0, 4));
        // the supplier's own folio as uploaded: never widened, never cut
        d.folioProv = textoRemoto(Maestro, 0, 5);
        if (d.folioProv.size() > cmp::LargoFolio)
            throw std::runtime_error(QStringLiteral("El folio del proveedor \"%1\" tiene más de %2 caracteres.")
                                         .arg(d.folioProv)
                                         .arg(cmp::LargoFolio)
                                         .toStdString());
        d.almacenId = int(enteroRemoto(Maestro, 0, 6));
        d.monedaId = int(enteroRemoto(Maestro, 0, 7));
        d.descripcion = textoRemoto(Maestro, 0, 12);
        d.plazoProv = int(enteroRemoto(Maestro, 0, 13));
        d.estatus = tipo == QLatin1String("C") ? QStringLiteral("N") : QStringLiteral("P");
        SubidaCompra sub;
        sub.tipoDscto = textoRemoto(Maestro, 0, 8);
        sub.dsctoPctje = decimalDe(numeroRemoto(Maestro, 0, 9), cmp::EscalaPorcentaje);
        sub.dsctoImporte = dineroRemoto(Maestro, 0, 10);
        sub.importeNeto = dineroRemoto(Maestro, 0, 11);
        sub.usuario = textoRemoto(Maestro, 0, 14);
        if (exstsuc) sub.sucursalId = int(enteroRemoto(Maestro, 0, 15));
        for (int i = 0; i < Detalle.rowCount(); ++i) {
            LineaCompra l;
            l.articuloId = int(enteroRemoto(Detalle, i, 1));
            l.clave = textoRemoto(Detalle, i, 3);
            // an upload brings no names; any text marks the row as a line
            l.articulo = l.clave.isEmpty() ? QString::number(l.articuloId) : l.clave;
            const double unidades = numeroRemoto(Detalle, i, 4);
            l.cantidad = decimalDe(unidades, cmp::EscalaCantidad);
            l.unidad = textoRemoto(Detalle, i, 6);
            l.recibido = decimalDe(numeroRemoto(Detalle, i, 7), cmp::EscalaCantidad);
            l.partida = int(enteroRemoto(Detalle, i, 11));
            l.contenido = decimalDe(numeroRemoto(Detalle, i, 15), cmp::EscalaCantidad);
            l.nota = textoRemoto(Detalle, i, 20);
            l.descuento = decimalDe(numeroRemoto(Detalle, i, 22), cmp::EscalaPorcentaje);
            l.neto = dineroRemoto(Detalle, i, 33);
            l.precio = dineroRemoto(Detalle, i, 34);
            if (l.articuloId > 0) {
                if (l.cantidad.value <= 0) cantidadNoValida(renglonClave(i, l.clave), unidades);
                if (l.precio < Currency())
                    throw std::runtime_error(QStringLiteral("El precio especificado no es válido (%1): %2")
                                                 .arg(renglonClave(i, l.clave),
                                                      numeroSubido(double(l.precio.raw()) / Currency::rawPerUnit))
                                                 .toStdString());
            }
            d.lineas << l;
        }
        CmpDocumentos documentos(*m_e.c, registro());
        ResultadoCompra r;
        int condicion = 0;
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            if (exstsuc) {
                q.setSql(QStringLiteral("select first 1 sucursal_id from sucursales where es_matriz = 'S' "
                                        "order by sucursal_id"));
                q.exec();
                suc_id = q.next() ? q.field(0).asInt() : 0;
                q.close();
            }
            q.setSql(QStringLiteral("select cond_pago_id from proveedores where proveedor_id = :p"));
            q.setParam(QStringLiteral("p"), qint64(d.proveedorId));
            q.exec();
            condicion = q.next() ? q.field(0).asInt() : 0;
            q.close();
            sub.vencimientosDesde = QDateTime::currentDateTime();
            sub.condicionVencimientos = condicion;
            r = documentos.GuardarSubida(d, sub, tr);
            if (!r.ok) throw std::runtime_error(r.texto.toStdString());
        });
        PlazoProv = condicion;
        m_ultimaCompra = d.id;
        m_compraConVencimientos = d.tipo == QLatin1Char('C');
        return true;
    } catch (const std::exception& e) {
        if (m_e.entrega) m_e.entrega(kFalloCompra + textoDeError(e));
        return false;
    }
}

void TServerMethods2::PlazoProveedor(int IDDOC) {
    if (!conectado()) throw std::runtime_error(kSinEmpresa.toStdString());
    exigeUsuario();
    if (m_ultimaCompra == 0 || IDDOC != m_ultimaCompra) throw std::runtime_error(TextoPlazoSinCompra.toStdString());
    // the upload of a purchase wrote them already
    if (m_compraConVencimientos) return;
    CmpDocumentos documentos(*m_e.c, registro());
    enTransaccion([&](fb::Transaction& tr) {
        documentos.PlazoProveedor(IDDOC, PlazoProv, QDate::currentDate(), tr);
    });
    m_compraConVencimientos = true;
}

// ---- the published list ----

namespace {
using TP = TipoParametro;
QString s(const QVariant& v) { return v.toString(); }
int n(const QVariant& v) { return int(v.toLongLong()); }
bool b(const QVariant& v) { return v.toBool(); }
fb::Timestamp t(const QVariant& v) { return v.value<fb::Timestamp>(); }
const mt::Table& d(const QVariant& v) { return *v.value<TablaRemota>(); }
ParametroRemoto p(const char* nombre, TP tipo) { return {QString::fromUtf8(nombre), tipo}; }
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
        m("Sucursales", {}, [](TServerMethods2& o, const QVariantList&) { return o.Sucursales(); }),
        m("SucursalesPermitidas", {p("Usuario", TP::Texto)},
          [](TServerMethods2& o, const QVariantList& a) { return o.SucursalesPermitidas(s(a[0])); }),
        m("Articulos", {}, [](TServerMethods2& o, const QVariantList&) { return o.Articulos(); }),
        m("ViasEmbarque", {}, [](TServerMethods2& o, const QVariantList&) { return o.ViasEmbarque(); }),
        m("Articulo", {p("Clave", TP::Texto), p("Almacen", TP::Entero)},
          [](TServerMethods2& o, const QVariantList& a) { return o.Articulo(s(a[0]), n(a[1])); }),
        m("BuscarArticulos", {p("Clave", TP::Texto), p("Nombre", TP::Texto)},
          [](TServerMethods2& o, const QVariantList& a) { return o.BuscarArticulos(s(a[0]), s(a[1])); }),
        m("VerExistencia", {p("Articulo", TP::Texto)},
          [](TServerMethods2& o, const QVariantList& a) { return o.VerExistencia(s(a[0])); }),
        m("Movimientos_Inventario",
          {p("Fecha1", TP::FechaHora), p("Fecha2", TP::FechaHora), p("Todos", TP::Booleano), p("Estatus", TP::Texto),
           p("Naturaleza", TP::Texto), p("Almacen", TP::Entero)},
          [](TServerMethods2& o, const QVariantList& a) {
              return o.Movimientos_Inventario(t(a[0]), t(a[1]), b(a[2]), s(a[3]), s(a[4]), n(a[5]));
          }),
        m("Movimiento_Inventario_Det", {p("ID", TP::Entero), p("Almacen", TP::Entero)},
          [](TServerMethods2& o, const QVariantList& a) { return o.Movimiento_Inventario_Det(n(a[0]), n(a[1])); }),
        m("Traspasos_Sucursales",
          {p("Fecha1", TP::FechaHora), p("Fecha2", TP::FechaHora), p("Todos", TP::Booleano), p("Estatus", TP::Texto),
           p("Almacen", TP::Entero), p("Envia", TP::Entero), p("Recibe", TP::Entero)},
          [](TServerMethods2& o, const QVariantList& a) {
              return o.Traspasos_Sucursales(t(a[0]), t(a[1]), b(a[2]), s(a[3]), n(a[4]), n(a[5]), n(a[6]));
          }),
        m("Traspasos_Sucursales_Det", {p("ID", TP::Entero)},
          [](TServerMethods2& o, const QVariantList& a) { return o.Traspasos_Sucursales_Det(n(a[0])); }),
        m("ExisteCampo", {{QStringLiteral("Tabla"), TP::Texto}, {QStringLiteral("Campo"), TP::Texto}},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto { return o.ExisteCampo(s(a[0]), s(a[1])); }),
        m("ActualizaParams", {p("Version", TP::Texto)},
          [](TServerMethods2& o, const QVariantList& a) { return o.ActualizaParams(s(a[0])); }),
        m("UltimaActualiza", {p("Fecha", TP::FechaHora)},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto { return o.UltimaActualiza(t(a[0])); }),
        m("Version_Precios", {}, [](TServerMethods2& o, const QVariantList&) -> ValorRemoto { return o.Version_Precios(); }),
        m("ArticulosVerificador", {}, [](TServerMethods2& o, const QVariantList&) { return o.ArticulosVerificador(); }),
        m("Claves_Verificador", {}, [](TServerMethods2& o, const QVariantList&) { return o.Claves_Verificador(); }),
        m("PuntosArticulo", {p("Clave", TP::Texto), p("Puntos", TP::Booleano)},
          [](TServerMethods2& o, const QVariantList& a) { return o.PuntosArticulo(s(a[0]), b(a[1])); }),
        m("Clientes_Puntos", {}, [](TServerMethods2& o, const QVariantList&) { return o.Clientes_Puntos(); }),
        m("ExistePuntos", {}, [](TServerMethods2& o, const QVariantList&) -> ValorRemoto { return o.ExistePuntos(); }),
        m("GetDatosImagenes", {}, [](TServerMethods2& o, const QVariantList&) { return o.GetDatosImagenes(); }),
        m("GetNombreImagen", {}, [](TServerMethods2& o, const QVariantList&) { return o.GetNombreImagen(); }),
        m("Recibir_Inventario",
          {p("FOLIO", TP::Texto), p("ALMACEN_ID", TP::Texto), p("FECHA_HORA_CREACION", TP::Texto),
           p("FECHA_CREACION", TP::Texto), p("FECHA_ENVIO", TP::Texto), p("VACIO", TP::Texto),
           p("U_CAPTURA", TP::Texto), p("Sucursal", TP::Entero)},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto {
              o.Recibir_Inventario(s(a[0]), s(a[1]), s(a[2]), s(a[3]), s(a[4]), s(a[5]), s(a[6]), n(a[7]));
              return {};
          }),
        m("Recibir_Inventario_Detalle",
          {p("ARTICULO_ID", TP::Texto), p("F_CAPTURA", TP::Texto), p("ARTICULO_CLAVE", TP::Texto),
           p("U_CAPTURA", TP::Texto), p("ALMACEN", TP::Texto), p("FOLIO", TP::Texto), p("CANTIDAD", TP::Texto),
           p("SERIE", TP::Texto), p("LOTE", TP::Texto)},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto {
              o.Recibir_Inventario_Detalle(s(a[0]), s(a[1]), s(a[2]), s(a[3]), s(a[4]), s(a[5]), s(a[6]), s(a[7]),
                                           s(a[8]));
              return {};
          }),
        m("Recibir_Inventario_Fisico", {p("Maestro", TP::Tabla), p("Detalle", TP::Tabla)},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto {
              return o.Recibir_Inventario_Fisico(d(a[0]), d(a[1]));
          }),
        m("ChecarEstatusInv", {p("Folio", TP::Texto)},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto { return o.ChecarEstatusInv(s(a[0])); }),
        m("Recibir_Mov_Inv", {p("Maestro", TP::Tabla), p("Detalle", TP::Tabla)},
          [](TServerMethods2& o, const QVariantList& a) { return o.Recibir_Mov_Inv(d(a[0]), d(a[1])); }),
        m("Recibir_Traspaso", {p("Maestro", TP::Tabla), p("Detalle", TP::Tabla)},
          [](TServerMethods2& o, const QVariantList& a) { return o.Recibir_Traspaso(d(a[0]), d(a[1])); }),
        m("Recibir_Observacion", {p("Maestro", TP::Tabla)},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto { return o.Recibir_Observacion(d(a[0])); }),
        m("Estatus_Traspaso", {p("ID", TP::Entero), p("Estatus", TP::Texto), p("Usuario", TP::Texto), p("Via", TP::Entero)},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto {
              return o.Estatus_Traspaso(n(a[0]), s(a[1]), s(a[2]), n(a[3]));
          }),
        m("Recibir_Compra", {p("Maestro", TP::Tabla), p("Detalle", TP::Tabla)},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto { return o.Recibir_Compra(d(a[0]), d(a[1])); }),
        m("PlazoProveedor", {p("IDDOC", TP::Entero)},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto {
              o.PlazoProveedor(n(a[0]));
              return {};
          }),
        m("Recibir_Etiquetas", {p("Claves", TP::Tabla)},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto {
              o.Recibir_Etiquetas(d(a[0]));
              return {};
          }),
    };
    return lista;
}

const MetodoRemoto* buscaMetodo(const QString& nombre) {
    for (const MetodoRemoto& x : metodosRemotos())
        if (x.nombre == nombre) return &x;
    return nullptr;
}
