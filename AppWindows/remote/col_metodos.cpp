/*
 * Backs the calls a remote client makes on one connection, from finding a method by name to
 * producing its answer. buscaMetodo returns an entry of metodosRemotos, whose lambda unpacks the
 * converted arguments and calls the member of TServerMethods2. A member that answers a dataset can
 * use tablaDe, which fills a table owned by the object and returns a pointer to it, so the rows
 * must be used before a later call refills that table. The cell readers and precondition checks
 * throw to their caller, while tablaDe catches, hands the text to the desktop and answers no
 * dataset.
 */
#include "col_metodos_comun.h"

// The object and what every method shares (reading uploaded values, transactions, result tables),
// and at the end the published list of every method with its parameters. The methods themselves
// live by area: col_metodos_referencia (user, settings, reference data, look-ups),
// _verificador (price checkers, points), _etiquetas, _inventario (count, movement and transfer
// uploads) and _compras.

#include "base/conexiones.h"
#include "base/entorno.h"
#include "base/registro.h"
#include "inventory/inv_existencia.h"
#include "fb/error.h"
#include "fb/transaction.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

using namespace metodos_remotos;

// Tries the exception types that carry their own QString text first and falls back to what(), read
// as UTF-8. The errors thrown in this unit are built with toStdString, which writes UTF-8, so
// accented words such as "renglón" come back intact through that fallback.
QString textoDeError(const std::exception& e) {
    if (auto fe = dynamic_cast<const fb::Error*>(&e)) return fe->text();
    if (auto re = dynamic_cast<const ErrorRegistro*>(&e)) return re->texto();
    if (auto me = dynamic_cast<const mt::Error*>(&e)) return me->text();
    return QString::fromUtf8(e.what());
}

// Only database errors are reworded, by their code through textoRechazo. Other exceptions, such as
// an unreadable cell in the uploaded table, keep the text textoDeError gives them.
QString textoDeSubida(const std::exception& e) {
    if (auto fe = dynamic_cast<const fb::Error*>(&e)) return textoRechazo(fe->code(), fe->text());
    return textoDeError(e);
}

namespace {

const QString kSinUsuario = QStringLiteral("Usuario no validado: llame a Checar_Usuario antes de enviar datos.");

} // namespace

// Defines the fields of the result tables that have a fixed layout. Order matters as much as name:
// tablaDe puts column 0 of a query into field 0, column 1 into field 1 and so on without comparing
// names, so a field moved or inserted here needs the same change in the SELECT that fills the
// table. The type matters too, because it tells valorDe how to convert the database value.
// mImagenes and mResultado are not given fields here.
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
    // KVO_ART_COSTO is Money and so travels with at most four decimals, while KVO_ART_PRECIO
    // beside it is a Double. Changing either type also changes the type name that clients see in
    // the column list.
    MemArticulos.setFields({campo("KVO_ART_NOMBRE", Type::Text, 200), campo("KVO_ART_ID", Type::Integer),
                            campo("KVO_ART_UNIDAD", Type::Text, 20), campo("KVO_LINEA_ART_ID", Type::Integer),
                            campo("KVO_LINEA_ART_NOMBRE", Type::Text, 200), campo("KVO_ART_PRECIO", Type::Double),
                            campo("KVO_ART_SEGUIMIENTO", Type::Text, 10), campo("KVO_ART_COSTO", Type::Money),
                            campo("KVO_ART_IMP", Type::Double), campo("KVO_ART_CUC", Type::Double),
                            campo("KVO_ART_UNIDAD_COMPRA", Type::Text, 20)});
    mAlmacen.setFields({campo("id", Type::Integer), campo("nombre", Type::Text, 50), campo("Descuento", Type::Double),
                        campo("Cantidad", Type::Money)});
    // Fecha and Fecha_Hora are Text here, so they reach the client as strings in whatever form the
    // filling code gives them, unlike the typed dates of mMovInv.
    mDetalle.setFields({campo("ID", Type::Integer), campo("ID_Articulo", Type::Integer), campo("Clave", Type::Text, 20),
                        campo("Nombre", Type::Text, 200), campo("U_Medida", Type::Text, 20),
                        campo("Cantidad", Type::Double), campo("Tipo_Movto", Type::Text, 20),
                        campo("Existencia", Type::Double), campo("Costo", Type::Double),
                        campo("Partida", Type::Integer), campo("Fecha", Type::Text, 20),
                        campo("Fecha_Hora", Type::Text, 20), campo("Folio", Type::Text, 20),
                        campo("Usuario", Type::Text, 20), campo("ID_Almacen", Type::Integer),
                        campo("Mensaje", Type::Text, 50), campo("Localizacion", Type::Text, 15)});
    // Fecha carries a time and Fecha_Entrega does not, so on the wire the first reads like
    // "2024-03-05T10:30:00.0000" and the second like "2024-03-05".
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

// The pointer is tested first, so a program without a Conexiones object counts as not connected
// instead of being dereferenced.
bool TServerMethods2::conectado() const {
    return m_e.c && m_e.c->fbDatabase.connected();
}

// The sign-in is tested before the company, so a client that has not signed in is told so even
// when no company is connected either. Both cases throw; usuarioAceptado tests the same two
// conditions for callers that want a plain answer.
void TServerMethods2::exigeUsuario() const {
    if (!UsuarioValidado) throw std::runtime_error(kSinUsuario.toStdString());
    if (!conectado()) throw std::runtime_error(kSinEmpresa.toStdString());
}

// Turns the negative index of a missing column into an exception that names the column, so the
// result can go straight to the cell readers as a valid position.
int columnaRemota(const mt::Table& t, const QString& nombre) {
    const int i = t.indexOf(nombre);
    if (i < 0) throw std::runtime_error(QStringLiteral("Falta la columna %1.").arg(nombre).toStdString());
    return i;
}

namespace {
// Uploads read by position may bring fewer columns than the method asks for, so the index is
// checked before the table is touched. Valid positions run from 0 to fieldCount() - 1: in a table
// of two columns, asking for column 2 throws.
void exigeColumna(const mt::Table& t, int columna) {
    if (columna < 0 || columna >= t.fieldCount())
        throw std::runtime_error(QStringLiteral("Falta la columna %1 (se cuentan desde 0).").arg(columna).toStdString());
}
// Reads the column's name for the message, so the column must already have passed exigeColumna.
// Rows are counted from 1 in the text: fila 0 is reported as "renglón 1". Being noreturn, it lets
// the readers go on as if the value were valid after the call.
[[noreturn]] void noLegible(const mt::Table& t, int fila, int columna, const char* como) {
    throw std::runtime_error(QStringLiteral("El valor de %1 en el renglón %2 no es %3.")
                                 .arg(t.field(columna).name)
                                 .arg(fila + 1)
                                 .arg(QString::fromUtf8(como))
                                 .toStdString());
}
} // namespace

// The type is tested before the cell, so a bytes column is refused even where the value is null.
// In other column types null becomes an empty text, which callers cannot tell apart from a stored
// empty text.
QString textoRemoto(const mt::Table& t, int fila, int columna) {
    exigeColumna(t, columna);
    if (t.field(columna).type == Type::Bytes) noLegible(t, fila, columna, "un texto");
    return t.isNull(fila, columna) ? QString() : t.text(fila, columna);
}

// Collects the outcome in ok and reports in one place: a null cell, a date, boolean or bytes
// column and an unparsable text all leave ok false and end in the same "un número" error. No value
// is ever replaced by 0.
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
        // The C locale makes the decimal point independent of the machine's regional settings: "
        // 12.50 " reads as 12.5 everywhere. An empty or blank text does not parse and is refused.
        case Type::Text: d = QLocale::c().toDouble(t.text(fila, columna).trimmed(), &ok); break;
        default: break;
        }
    }
    // A successful parse is not enough, since texts such as "inf" and "nan" can parse as doubles;
    // the finite test keeps them out of quantities and costs.
    if (!ok || !std::isfinite(d)) noLegible(t, fila, columna, "un número");
    return d;
}

// Going through double loses nothing here, because a double holds every 32-bit integer exactly.
// 12, 12.0 and the text "12" give 12; 12.5 is refused because its floor is 12, and 2147483648
// because it is one above the upper limit. The range is tested before the cast, and an Int64
// column is held to the same limits.
qint64 enteroRemoto(const mt::Table& t, int fila, int columna) {
    const double d = numeroRemoto(t, fila, columna);
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) noLegible(t, fila, columna, "un entero");
    return qint64(d);
}

// Null is handled before the type, so the date readers are not asked for a value that is absent,
// and the caller gets an empty text. Types other than dates go through textoRemoto, which passes
// text on without checking that it is a date and refuses bytes.
QString fechaRemota(const mt::Table& t, int fila, int columna) {
    exigeColumna(t, columna);
    if (t.isNull(fila, columna)) return QString();
    switch (t.field(columna).type) {
    case Type::Date: return t.date(fila, columna).toString(QStringLiteral("yyyy-MM-dd"));
    case Type::DateTime: return t.dateTime(fila, columna).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    default: return textoRemoto(t, fila, columna);
    }
}

// Asks the environment for the store at each call instead of keeping the pointer, so a store that
// appears or goes away later is noticed. An unset function and a null result both end in the same
// exception, and callers get a reference they need not test.
AlmacenRegistro& TServerMethods2::registro() const {
    AlmacenRegistro* r = m_e.registro ? m_e.registro() : nullptr;
    if (!r) throw std::runtime_error(kSinRegistro.toStdString());
    return *r;
}

// Without an entrega function the text is dropped silently. It does not rethrow, so the caller
// must still choose what to answer.
void TServerMethods2::falla(const std::exception& e) {
    if (m_e.entrega) m_e.entrega(textoDeError(e));
}

// Errors from trabajo pass through to the caller, so a method that must answer instead of failing
// needs its own catch around this call, as tablaDe has.
void TServerMethods2::enTransaccion(const std::function<void(fb::Transaction&)>& trabajo) {
    if (!m_e.c) throw std::runtime_error(kSinRegistro.toStdString());
    // write, nowait, rec_version, read_committed: a row the desktop holds locked fails at once
    fb::Transaction tr(m_e.c->fbDatabase);
    // Declared after tr and therefore destroyed before it: when trabajo throws, the guard ends the
    // transaction while the transaction object still exists.
    fb::TransactionGuard guarda(tr);
    trabajo(tr);
    // Reached only when trabajo returned normally. A failing commit throws from here, so the
    // caller must not treat the work as stored until enTransaccion itself has returned.
    guarda.commit();
}

// Runs the query in its own transaction and copies the rows into t, whose field list sets the
// number and type of the values. There are three outcomes: a pointer to t with rows, a pointer to
// t without rows when the query found none, and no dataset when the company is not connected or
// something failed. Clients can thus tell "nothing found" from "could not be read".
ValorRemoto TServerMethods2::tablaDe(mt::Table& t, const QString& sql, const Enlaza& enlaza, Prueba prueba,
                                     const PorFila& porFila) {
    // Emptied before the connection test, so rows of an earlier call do not survive a call that
    // stops early. The fields stay in place; fieldCount below relies on them.
    t.clear();
    if (prueba == Prueba::Conexion && !conectado()) return {};
    try {
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(sql);
            if (enlaza) enlaza(q);
            q.exec();
            const int n = t.fieldCount();
            // The shorter of the two sides limits the reading. With a table of three fields and a
            // query of two columns, the third value is a null QVariant, which porFila may then
            // fill in; query columns beyond the table's fields are ignored.
            const int columnas = std::min(n, q.columnCount()); // the rest stay empty
            mt::UpdateGuard g(t);
            while (q.next()) {
                QVariantList fila;
                fila.reserve(n);
                for (int i = 0; i < n; ++i)
                    fila << (i < columnas ? valorDe(q.field(i), t.field(i).type) : QVariant());
                // Runs before the append, so what it changes in fila is what gets stored. The
                // query's cursor is still open at this point, so any look-up it makes in tr needs
                // a statement other than q. If it throws, the whole result is discarded, not just
                // this row.
                if (porFila) porFila(tr, fila);
                t.append(fila);
            }
            // The cursor is closed inside the work function, before enTransaccion commits the
            // transaction it reads in.
            q.close();
        });
    } catch (const std::exception& e) {
        // A failure can come after some rows were appended, or from the commit after all of them.
        // Clearing keeps a partial list from being taken for a complete one.
        t.clear();
        falla(e);
        return {};
    }
    return &t;
}

// The caller supplies the statement, so one can serve many articles in a loop. Null and zero stay
// distinct: an absent figure gives a null QVariant, while a stock of 0 gives 0.0.
QVariant TServerMethods2::existencia(fb::Statement& spExiste, qint64 articulo, qint64 almacen) {
    const std::optional<fb::Decimal> e = LeeExistencia(spExiste, articulo, almacen);
    return e ? QVariant(e->toDouble()) : QVariant();
}

// ---- the published list ----

namespace {
using TP = TipoParametro;
// These one-letter helpers unpack arguments for the lambdas below. They report no error on a wrong
// type, since QVariant then yields a default value, so the helper used must match the
// TipoParametro declared at that position.
QString s(const QVariant& v) { return v.toString(); }
int n(const QVariant& v) { return int(v.toLongLong()); }
bool b(const QVariant& v) { return v.toBool(); }
fb::Timestamp t(const QVariant& v) { return v.value<fb::Timestamp>(); }
// The shared pointer returned by value() is a temporary, but the one inside the argument list
// keeps the table alive, so the reference holds for as long as that list does. It must be used on
// a TP::Tabla argument only: any other would give a null pointer to dereference.
const mt::Table& d(const QVariant& v) { return *v.value<TablaRemota>(); }
ParametroRemoto p(const char* nombre, TP tipo) { return {QString::fromUtf8(nombre), tipo}; }
// F ends up in a std::function that returns ValorRemoto, so the lambda's result must convert to
// it: a bool, qint64 or QString becomes the alternative of that type. Members that return void
// need a lambda with an explicit "return {}", which is the null answer.
template <class F> MetodoRemoto m(const char* nombre, QList<ParametroRemoto> ps, F f) {
    return MetodoRemoto{QString::fromUtf8(nombre), std::move(ps), f};
}
} // namespace

// Built once, on the first call, and never changed afterwards, so references and pointers to its
// entries stay valid. Each entry ties a published name and parameter list to a lambda that reads
// the arguments by index, so a parameter inserted in the middle shifts the indexes after it.
// Renaming a parameter or method here changes what clients must send, whatever the C++ member is
// called.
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
              // The last three arguments are all integers, so the compiler would accept them
              // swapped. Only the order Almacen, Envia, Recibe in the list above keeps 4, 5 and 6
              // right.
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
              // The warehouse and the dates are declared as text and passed on as they came, so
              // converting them is left to the method; only the branch arrives as an integer.
              o.Recibir_Inventario(s(a[0]), s(a[1]), s(a[2]), s(a[3]), s(a[4]), s(a[5]), s(a[6]), n(a[7]));
              return {};
          }),
        m("Recibir_Inventario_Detalle",
          {p("ARTICULO_ID", TP::Texto), p("F_CAPTURA", TP::Texto), p("ARTICULO_CLAVE", TP::Texto),
           p("U_CAPTURA", TP::Texto), p("ALMACEN", TP::Texto), p("FOLIO", TP::Texto), p("CANTIDAD", TP::Texto),
           p("SERIE", TP::Texto), p("LOTE", TP::Texto)},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto {
              // All nine arguments are texts, so neither the argument types nor the compiler
              // reveals a wrong order; this call must match both the list above and the member's
              // declaration.
              o.Recibir_Inventario_Detalle(s(a[0]), s(a[1]), s(a[2]), s(a[3]), s(a[4]), s(a[5]), s(a[6]), s(a[7]),
                                           s(a[8]));
              return {};
          }),
        m("Recibir_Inventario_Fisico", {p("Maestro", TP::Tabla), p("Detalle", TP::Tabla)},
          [](TServerMethods2& o, const QVariantList& a) -> ValorRemoto {
              // Both tables are passed by reference into the argument list, so the method may read
              // them during the call but must copy whatever it wants to keep.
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
              // The member returns nothing, so the client gets a null answer whether or not any
              // due date was written.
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

// Compares names exactly, so "claves" does not find "Claves", unlike the columns of uploaded
// tables, which ignore case. An unknown name gives null, which the caller must test. A found entry
// belongs to the static list and must not be deleted.
const MetodoRemoto* buscaMetodo(const QString& nombre) {
    for (const MetodoRemoto& x : metodosRemotos())
        if (x.nombre == nombre) return &x;
    return nullptr;
}
