/*
 * Runs the remote service inside the desktop's process and calls it through real TCP sockets,
 * comparing many of its answers with the same data read straight from the database. conecta opens
 * the company; tests that leave it out see how the service behaves without one. Many failures give
 * the client null or false, and the error's text turns up later in mensajes.vistos, so tests let
 * events run with espera before they count notices. The service answers from the thread that runs
 * the tests, so waiting there must keep events moving.
 */
#include "servicio_prueba.h"

#include "base/actualizacion.h"
#include "base/configuracion.h"
#include "comun/mensajes.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "remote/col_json.h"
#include "remote/col_servidor.h"
#include "shell/servicio_remoto.h"
#include "shell/tfmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace testenv;

namespace {

using namespace servicio_prueba;

// Without a company the methods fall into three groups: some answer false or null quietly, some
// return a JSON-RPC error, and some answer as for any failure and raise a notice on the desktop.
TEST_F(ServicioTest, BeforeACompanyIsConnectedEachMethodAnswersItsFailureValue) {
    Cliente h(puerto());
    // The credentials are good, so the false is due to the missing company and not to the
    // password.
    EXPECT_EQ(h.resultado("Checar_Usuario", QJsonArray{"SYSDBA", sysdbaPassword()}), QJsonValue(false));
    EXPECT_FALSE(servicio->metodos(0)->UsuarioValidado);
    EXPECT_EQ(h.resultado("ServidorTxt"), QJsonValue(false));
    for (const char* m : {"Configuracion", "Emp_RFC_EmpId", "Monedas", "Proveedores", "Claves", "Conceptos",
                          "Claves_Proveedores", "Precios_Compra", "Precios_Compra_Det", "Sucursales", "Articulos",
                          "ViasEmbarque"})
        EXPECT_TRUE(h.resultado(m).isNull()) << m;
    // The parameters fit each method, so the null comes from the missing company and not from the
    // parameter check.
    for (const auto& [m, p] : std::vector<std::pair<const char*, QJsonArray>>{
             {"Almacen", {1}},
             {"SucursalesPermitidas", {"ANA"}},
             {"Articulo", {"TOR0001", 161}},
             {"BuscarArticulos", {"TOR", ""}},
             {"VerExistencia", {"TOR0001"}},
             {"Movimientos_Inventario", {"2025-01-01", "2025-12-31", true, "T", "T", 161}},
             {"Traspasos_Sucursales", {"2025-01-01", "2025-12-31", true, "T", 161, 151, 152}}})
        EXPECT_TRUE(h.resultado(m, p).isNull()) << m;
    // Registry answers its table in every case, here empty with its one column
    const QJsonValue reg = h.resultado("Registry");
    EXPECT_EQ(columnas(reg), QStringList{"VALOR"});
    EXPECT_TRUE(filasTexto(reg).isEmpty());
    // Gives a late notice time to appear; without the wait, an empty list would prove nothing.
    espera(400);
    EXPECT_TRUE(mensajes.vistos.isEmpty());

    // methods without the connection test let their error reach the client, with no notice
    for (const auto& [m, p] : std::vector<std::pair<const char*, QJsonValue>>{
             {"PrecioEditable", QJsonValue::Undefined},
             {"BaseLocal", QJsonValue::Undefined},
             {"RevisarRegistro", QJsonArray{"Folio"}},
             {"ExisteCampo", QJsonArray{"ARTICULOS", "NOMBRE"}}}) {
        const QJsonObject r = h.llama(m, p);
        EXPECT_TRUE(r.contains("error")) << m;
        EXPECT_EQ(r.value("error").toObject().value("code").toInt(), colrpc::codigo::FallaMetodo) << m;
        EXPECT_FALSE(r.value("error").toObject().value("message").toString().isEmpty()) << m;
    }
    espera(400);
    EXPECT_TRUE(mensajes.vistos.isEmpty());

    // methods without the test fail like any other failure: no dataset, the text handed over
    for (const auto& [m, p] : std::vector<std::pair<const char*, QJsonValue>>{
             {"MostrarExistencia", QJsonValue::Undefined},
             {"Movimiento_Inventario_Det", QJsonArray{1, 161}},
             {"Traspasos_Sucursales_Det", QJsonArray{1}}}) {
        // Counted per method: with a wait after each failure, three failures give three notices.
        // Failures that come while a notice is pending are gathered into one, which
        // ManyFailuresNeverStackNotices covers.
        const qsizetype antes = mensajes.vistos.size();
        const QJsonValue r = h.resultado(m, p);
        EXPECT_TRUE(r.isNull() || r == QJsonValue(false)) << m;
        espera(400);
        ASSERT_EQ(mensajes.vistos.size(), antes + 1) << m;
        EXPECT_TRUE(mensajes.vistos.last().plano) << m;
        EXPECT_FALSE(mensajes.vistos.last().texto.isEmpty()) << m;
    }
}

// The outcome of the check is kept in UsuarioValidado of each connection's own method object. The
// test sets it on one connection, fails on the other, then fails on the first to see it cleared.
TEST_F(ServicioTest, UserCheckProvesThePasswordThroughTheServerPerConnection) {
    const Usuario u = usuarioOrdinario(erp); // before the server holds the files
    conecta();
    // The order of the two clients matters: metodos(0) is read as the first one's object and
    // metodos(1) as the second one's.
    Cliente a(puerto());
    Cliente b(puerto());
    EXPECT_EQ(a.resultado("Checar_Usuario", QJsonArray{u.nombre, u.password}), QJsonValue(true));
    EXPECT_TRUE(servicio->metodos(0)->UsuarioValidado);
    EXPECT_FALSE(servicio->metodos(1)->UsuarioValidado); // another connection is not validated by it
    // Parameters can also be sent by name, and a name with Ñ has to survive the trip.
    EXPECT_EQ(b.resultado("Checar_Usuario", QJsonObject{{"USUARIO", u.nombre}, {"CONTRASEÑA", u.password + "x"}}),
              QJsonValue(false));
    EXPECT_FALSE(servicio->metodos(1)->UsuarioValidado);
    // a failed check on the same connection takes the right away
    EXPECT_EQ(a.resultado("Checar_Usuario", QJsonObject{{"USUARIO", u.nombre}, {"CONTRASEÑA", "mala"}}),
              QJsonValue(false));
    EXPECT_FALSE(servicio->metodos(0)->UsuarioValidado);
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty()); // a wrong password is no error
}

// The settings hold free text, while the handheld gets S or N. The comparison is exact: "Si" gives
// S; "No", "si" and a setting never saved give N. Tipo_Costo is passed on as stored.
TEST_F(ServicioTest, ConfiguracionMapsSiToSAndEverythingElseToN) {
    conecta();
    AlmacenRegistro& r = *main->registro;
    ajustes::Guarda(r, ajustes::DescuentoEditableColectora, QStringLiteral("Si"));
    ajustes::Guarda(r, ajustes::CostoEditableColectora, QStringLiteral("No"));
    ajustes::Guarda(r, ajustes::CostoVisibleColectora, QStringLiteral("si")); // not "Si"
    ajustes::Guarda(r, ajustes::AcomularArtCol, QStringLiteral("Si"));
    ajustes::Guarda(r, ajustes::TipoCostoCol, QStringLiteral("1"));
    // LigarDistribuidor never saved

    Cliente h(puerto());
    const QJsonValue t = h.resultado("Configuracion");
    EXPECT_EQ(columnas(t), (QStringList{"Clave_Principal_Art", "Clave_Principal_Proveedor", "Descuento_Editable",
                                        "Costo_Editable", "Costo_Visible", "Ligar_Prov", "Tipo_Costo",
                                        "AcomularArt", "AceptarSinExist", "Metodo_Costeo"}));
    // From the third cell on: S from "Si", N from "No", N from "si", N for the setting never
    // saved, 1 as stored and S from "Si". The ninth cell, N, comes from the ERP's registry table,
    // as the update below shows.
    EXPECT_EQ(filasTexto(t), QStringList{"401|821|S|N|N|N|1|S|N|C"});

    {
        // A transaction of its own, committed before the next call, because the service reads
        // committed data. Just the ninth cell changes, from N to S, without connecting again, so
        // the method reads the registry anew on each call.
        fb::Transaction tr(main->c.fbDatabase);
        tr.start();
        fb::Statement q(main->c.fbDatabase, &tr);
        q.execSql(QStringLiteral("update registry set valor = 'S' where nombre = 'ACEPTAR_SIN_EXIS'"));
        tr.commit();
    }
    EXPECT_EQ(filasTexto(h.resultado("Configuracion")), QStringList{"401|821|S|N|N|N|1|S|S|C"});
}

TEST_F(ServicioTest, SettingsMethodsReadTheirSettingsAndRevisarRegistroCreatesNothing) {
    conecta();
    AlmacenRegistro& r = *main->registro;
    Cliente h(puerto());
    // Not set yet, so the answer is false; once S is saved the same connection answers true, so
    // the setting is read at each call.
    EXPECT_EQ(h.resultado("PrecioEditable"), QJsonValue(false));
    ajustes::Guarda(r, ajustes::CostoManual, QStringLiteral("S"));
    EXPECT_EQ(h.resultado("PrecioEditable"), QJsonValue(true));
    EXPECT_TRUE(servicio->metodos(0)->CostoM);
    ajustes::Guarda(r, ajustes::ExistenciaAlmacenVer, QStringLiteral("S"));
    EXPECT_EQ(h.resultado("MostrarExistencia"), QJsonValue(true));
    EXPECT_EQ(h.resultado("BaseLocal"), QJsonValue(false));

    // Counts the stored settings, so that a lookup which created its missing entry would show as
    // one row more.
    const auto cuenta = [this] { return directo(QStringLiteral("select count(*) from kvo_registro")).value(0); };
    const QString antes = cuenta();
    // A missing setting is answered with an empty string, not with null or an error.
    EXPECT_EQ(h.resultado("RevisarRegistro", QJsonArray{"NoExisteNunca"}), QJsonValue(QString()));
    EXPECT_EQ(cuenta(), antes); // looked up, never created
    // Saved with blanks at both ends to see that they reach the client; the lookup that follows
    // sends its parameter by name.
    r.Guarda(QString(), QString(), QStringLiteral("Inventarios"), QStringLiteral("Prueba"),
             QStringLiteral("  con blancos  "));
    EXPECT_EQ(h.resultado("RevisarRegistro", QJsonObject{{"Campo", "Prueba"}}), QJsonValue("  con blancos  "));

    EXPECT_EQ(h.resultado("ExisteCampo", QJsonArray{"ARTICULOS", "NOMBRE"}), QJsonValue(true));
    EXPECT_EQ(h.resultado("ExisteCampo", QJsonArray{"ARTICULOS", "nombre"}), QJsonValue(false)); // exact
    EXPECT_EQ(h.resultado("ExisteCampo", QJsonArray{"ARTICULOS", "NO_HAY"}), QJsonValue(false));

    const QJsonValue emp = h.resultado("Emp_RFC_EmpId");
    EXPECT_EQ(columnas(emp), (QStringList{"Nombre", "Emp_ID", "RFC"}));
    EXPECT_EQ(filasTexto(emp), QStringList{QString::fromUtf8("Ferretería El Álamo, S.A. de C.V.|2|FAL9803152K1")});
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

TEST_F(ServicioTest, RegistryListsThePoliciesThatExistOrderedByName) {
    conecta();
    {
        // The rows go in against the order of their names, PERMITIR_VALIDAR_TRASPASOS first and
        // with the lower id. The expected S, N puts COMPROBAR_TRASPASOS_DENTRO_DOCUMENTO ahead, so
        // neither id nor insertion order decides. With VALOR as the one column, position is all
        // that tells the client which policy a value belongs to.
        fb::Transaction tr(main->c.fbDatabase);
        tr.start();
        fb::Statement q(main->c.fbDatabase, &tr);
        q.execSql(QStringLiteral("insert into registry (elemento_id, nombre, tipo, padre_id, valor) values "
                                 "(9001, 'PERMITIR_VALIDAR_TRASPASOS', 'V', 276, 'N')"));
        q.execSql(QStringLiteral("insert into registry (elemento_id, nombre, tipo, padre_id, valor) values "
                                 "(9002, 'COMPROBAR_TRASPASOS_DENTRO_DOCUMENTO', 'V', 276, 'S')"));
        tr.commit();
    }
    Cliente h(puerto());
    const QJsonValue t = h.resultado("Registry");
    EXPECT_EQ(columnas(t), QStringList{"VALOR"});
    EXPECT_EQ(filasTexto(t), (QStringList{"S", "N"}));
}

// Each reference method: its columns in order and the rows of the same selection run directly.
TEST_F(ServicioTest, ReferenceDataMethodsReturnTheirColumnsAndRows) {
    conecta();
    struct Caso {
        const char* metodo;
        QStringList columnas;
        QString sql;
    };
    const std::vector<Caso> casos = {
        {"Monedas", {"Moneda_ID", "Nombre", "Es_Predet"}, "select moneda_id, nombre, es_predet from monedas order by nombre"},
        {"Proveedores", {"Proveedor_ID", "Nombre", "COND_PAGO_ID"},
         "select proveedor_id, nombre, cond_pago_id from proveedores order by nombre"},
        {"Claves", {"Clave_Articulo", "Articulo_ID", "Rol_Clave_Art_ID", "Contenido_Empaque"},
         "select ca.clave_articulo, ca.articulo_id, ca.rol_clave_art_id, ca.contenido_empaque from claves_articulos "
         "ca join articulos a on a.articulo_id = ca.articulo_id where a.estatus <> 'B' order by a.articulo_id"},
        {"Claves_Proveedores", {"Clave_Prov_ID", "Clave_Prov", "Proveedor_ID"},
         "select cp.clave_prov_id, cp.clave_prov, cp.proveedor_id from claves_proveedores cp join proveedores p on "
         "p.proveedor_id = cp.proveedor_id where p.estatus = 'N' order by cp.clave_prov"},
        {"Precios_Compra", {"Articulo_ID", "Proveedor_Id", "Precio_Compra_Id"},
         "select articulo_id, proveedor_id, precio_compra_id from precios_compra"},
        {"Precios_Compra_Det",
         {"Precio_Compra_Det_Id", "Precio_Compra_ID", "Precio_Prov_Id", "Precio_Uven", "Precio_Ucom", "Moneda_Id"},
         "select precio_compra_det_id, precio_compra_id, precio_prov_id, precio_uven, precio_ucom, moneda_id from "
         "precios_compra_det"},
        {"Conceptos", {"ID", "Nombre", "Naturaleza"}, "select concepto_in_id, nombre_abrev, naturaleza from conceptos_in"},
        {"Almacen", {"ALMACEN_ID", "NOMBRE", "SUCURSAL"},
         "select almacen_id, nombre, cast(null as integer) from almacenes order by almacen_id"},
        {"Sucursales", {"SUC_ID", "NOMBRE"},
         "select sucursal_id, nombre_abrev from sucursales where activa = 'S' order by sucursal_id"},
        {"ViasEmbarque", {"id", "nombre", "Descuento", "Cantidad"},
         "select via_embarque_id, nombre, null, null from vias_embarque where oculto = 'N' order by via_embarque_id"},
    };
    Cliente h(puerto());
    for (const Caso& c : casos) {
        // Almacen is called with a parameter, the others here with none. The value 7 filters
        // nothing: the expected rows are all the warehouses.
        const QJsonValue t = QString::fromLatin1(c.metodo) == QLatin1String("Almacen")
                                 ? h.resultado(c.metodo, QJsonArray{7})
                                 : h.resultado(c.metodo);
        EXPECT_EQ(columnas(t), c.columnas) << c.metodo;
        const QStringList esperadas = directo(c.sql);
        // Direct reads print decimals with their full scale, while the wire sends plain numbers:
        // "12.5000" has to become "12.5" before the two can be compared. Empty cells and texts
        // with blanks around them stay as they are.
        QStringList normalizadas; // numbers as the wire writes them
        for (const QString& f : esperadas) {
            QStringList cs = f.split('|');
            for (QString& x : cs) {
                bool ok = false;
                const double d = x.toDouble(&ok);
                if (ok && !x.isEmpty() && x.trimmed() == x) x = QString::number(d, 'g', 15);
            }
            normalizadas << cs.join('|');
        }
        // Two empty tables would be equal as well, so a selection without rows is reported as
        // such.
        EXPECT_FALSE(esperadas.isEmpty()) << c.metodo << ": the double has no rows to compare";
        EXPECT_EQ(filasTexto(t), normalizadas) << c.metodo;
    }
    // Almacen with the branch setting: every warehouse carries it
    ajustes::Guarda(*main->registro, ajustes::Sucursal, QStringLiteral("151"));
    for (const QJsonValue f : h.resultado("Almacen", QJsonArray{0}).toObject().value("rows").toArray())
        EXPECT_EQ(f.toArray().at(2).toInt(), 151);
    // a setting that is not a whole number fails like a database error: no dataset, a notice
    ajustes::Guarda(*main->registro, ajustes::Sucursal, QStringLiteral("abc"));
    EXPECT_TRUE(h.resultado("Almacen", QJsonArray{0}).isNull());
    espera(400);
    // The setting "abc" caused the first failure in this test, so one notice in all also says that
    // the calls before it raised none.
    EXPECT_EQ(mensajes.vistos.size(), 1);
}


TEST_F(ServicioTest, BranchesWarehousesAndShippingWaysFollowTheirSelections) {
    conecta(QStringLiteral("MATERIALESALAMO"));
    Cliente h(puerto());
    EXPECT_EQ(filasTexto(h.resultado("Sucursales")), (QStringList{"151|MAT", "152|CEN"}));
    ejecuta({"update sucursales set activa = 'N' where sucursal_id = 152"});
    EXPECT_EQ(filasTexto(h.resultado("Sucursales")), QStringList{"151|MAT"});

    // the user's kind of selection in NOMBRE on every row; the user compared exactly
    const QJsonValue ana = h.resultado("SucursalesPermitidas", QJsonArray{"ANA"});
    EXPECT_EQ(columnas(ana), (QStringList{"SUC_ID", "NOMBRE"}));
    EXPECT_EQ(filasTexto(ana), (QStringList{"151|S", "152|S"}));
    for (const char* otro : {"ana", "JUANPEREZ", ""})
        EXPECT_TRUE(filas(h.resultado("SucursalesPermitidas", QJsonObject{{"Usuario", otro}})).isEmpty()) << otro;

    // with branches used: one row per branch that uses the warehouse; unused ones absent
    ajustes::Guarda(*main->registro, ajustes::UsarSucursales, QStringLiteral("S"));
    // Warehouse 161 is added to a second branch's catalogue, and 162 is marked as not used.
    ejecuta({"insert into sucursales_catalogos_det (sucursal_catalogo_det_id, sucursal_catalogo_id, elemento_id) "
             "values (9001, 175, 161)",
             "update sucursales_catalogos_det set uso_elemento = 'N' where elemento_id = 162"});
    // The parameter 999 names none of the listed warehouses, yet the list comes whole, so it does
    // not select here. 161 appears twice, for branches 151 and 152, 163 once, and 162 not at all.
    EXPECT_EQ(filasTexto(h.resultado("Almacen", QJsonArray{999})),
              (QStringList{QString::fromUtf8("161|Almacén Matriz|151"), QString::fromUtf8("161|Almacén Matriz|152"),
                           QString::fromUtf8("163|Almacén Sucursal Centro|152")}));

    // hidden shipping ways are not sent
    const QJsonValue vias = h.resultado("ViasEmbarque");
    // "<null>" is how filasTexto writes a null cell: the last two columns exist in the table but
    // carry nothing.
    EXPECT_EQ(filasTexto(vias), (QStringList{"141|Camioneta propia|<null>|<null>",
                                             QString::fromUtf8("142|Paquetería|<null>|<null>")}));
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

TEST_F(ServicioTest, ArticulosNeedsAPriceListAndSendsTheInventoriedCatalogue) {
    conecta();
    Cliente h(puerto());
    // No price list is chosen yet; the client gets null and the reason appears as a notice on the
    // desktop.
    EXPECT_TRUE(h.resultado("Articulos").isNull());
    espera(400);
    ASSERT_EQ(mensajes.vistos.size(), 1);
    EXPECT_EQ(mensajes.vistos[0].texto, QString::fromUtf8("Debe seleccionar una lista de precios en configuración."));

    // Stored articles that are no kits, in four states, by id. The whole list of ids is later
    // compared with the answer, so one article too many or too few fails.
    const QStringList esperados = directo(
        "select a.articulo_id from articulos a where a.estatus in ('A', 'C', 'V', 'S') and a.es_almacenable = 'S' "
        "and a.es_juego = 'N' order by a.articulo_id");
    ASSERT_GT(esperados.size(), 1000);
    const QString idTor = directo("select articulo_id from claves_articulos where clave_articulo = 'TOR0001'").value(0);
    const QString idTor2 = directo("select articulo_id from claves_articulos where clave_articulo = 'TOR0002'").value(0);
    struct Caso {
        const char* lista;
        bool conPrecio1; // TOR0001 has none in the distributor list
        bool conPrecio2; // TOR0002 has
    };
    // Three price lists give three outcomes: 12 prices both articles, 13 just TOR0002, and -1
    // neither. An article without a price stays in the list, with a null price.
    for (const Caso& c : {Caso{"12", true, true}, Caso{"13", false, true}, Caso{"-1", false, false}}) {
        ajustes::Guarda(*main->registro, ajustes::PrecioArticulosColectora, QString::fromLatin1(c.lista));
        const QJsonValue t = h.resultado("Articulos");
        ASSERT_TRUE(t.isObject()) << c.lista;
        EXPECT_EQ(columnas(t),
                  (QStringList{"KVO_ART_NOMBRE", "KVO_ART_ID", "KVO_ART_UNIDAD", "KVO_LINEA_ART_ID", "KVO_LINEA_ART_NOMBRE",
                               "KVO_ART_PRECIO", "KVO_ART_SEGUIMIENTO", "KVO_ART_COSTO", "KVO_ART_IMP", "KVO_ART_CUC",
                               "KVO_ART_UNIDAD_COMPRA"}));
        QStringList ids;
        int fTor = -1, fTor2 = -1;
        for (int i = 0; i < filas(t).size(); ++i) {
            ids << QString::number(celda(t, i, "KVO_ART_ID").toInt());
            if (ids.last() == idTor) fTor = i;
            if (ids.last() == idTor2) fTor2 = i;
        }
        EXPECT_EQ(ids, esperados) << c.lista; // kits, services, retired articles absent; by id
        ASSERT_GE(fTor, 0);
        ASSERT_GE(fTor2, 0);
        EXPECT_EQ(celda(t, fTor, "KVO_ART_PRECIO").isNull(), !c.conPrecio1) << c.lista;
        EXPECT_EQ(celda(t, fTor2, "KVO_ART_PRECIO").isNull(), !c.conPrecio2) << c.lista;
        if (c.conPrecio1) {
            const double precio =
                directo(QStringLiteral("select precio from precios_articulos where articulo_id = %1 and "
                                       "precio_empresa_id = %2")
                            .arg(idTor, QString::fromLatin1(c.lista)))
                    .value(0)
                    .toDouble();
            // The price list holds the price before tax; the handheld gets it with 16 percent
            // added, the same rate that KVO_ART_IMP carries. A price of 100 would go out as 116.
            EXPECT_NEAR(celda(t, fTor, "KVO_ART_PRECIO").toDouble(), precio * 1.16, 1e-6) << c.lista;
        }
        EXPECT_DOUBLE_EQ(celda(t, fTor, "KVO_ART_IMP").toDouble(), 16.0);
        const double costo =
            directo(QStringLiteral("select costo from kvo_cmp_art_uno(%1, 0)").arg(idTor)).value(0).toDouble();
        // Half a unit of the fourth decimal is allowed, so a cost rounded to four decimals still
        // passes.
        EXPECT_NEAR(celda(t, fTor, "KVO_ART_COSTO").toDouble(), costo, 0.00005);
    }
    espera(300);
    EXPECT_EQ(mensajes.vistos.size(), 1);
}

// A key that leads to nothing usable still answers one row, with the reason in Mensaje and the
// rest null. A null dataset is kept for failures, which the last part brings about with a second
// principal key.
TEST_F(ServicioTest, ArticuloLooksAKeyUpOrAnswersWhyNot) {
    conecta();
    const QString idTor = directo("select articulo_id from claves_articulos where clave_articulo = 'TOR0001'").value(0);
    // Picks a retired article that is otherwise fit, stored and with a principal key, so that
    // retirement is the one reason left to refuse it.
    const QString baja =
        directo("select first 1 ca.clave_articulo from claves_articulos ca join articulos a on a.articulo_id = "
                "ca.articulo_id where a.estatus = 'B' and a.es_almacenable = 'S' and ca.rol_clave_art_id = 401")
            .value(0);
    ASSERT_FALSE(baja.isEmpty());
    // The package key leads to the same article with a content of 100. TOR0003 gets an empty name,
    // which the method answers as an article that does not exist.
    ejecuta({QStringLiteral("insert into claves_articulos (clave_articulo_id, clave_articulo, articulo_id, "
                            "rol_clave_art_id, contenido_empaque) values (-1, 'CAJA-TOR0001', %1, 402, 100)")
                 .arg(idTor),
             "update articulos set nombre = '' where articulo_id = (select articulo_id from claves_articulos where "
             "clave_articulo = 'TOR0003')"});
    Cliente h(puerto());

    struct Caso {
        QString clave;
        QString mensaje; // empty: a found article
        double cantidad;
    };
    const std::vector<Caso> casos = {
        {"TOR0001", "", 1},
        {"CAJA-TOR0001", "", 100}, // a package key: the principal key, the package's content
        {"NO-EXISTE", QString::fromUtf8("No se encontró ninguna Artículo con esa clave."), 0},
        {"tor0001", QString::fromUtf8("No se encontró ninguna Artículo con esa clave."), 0}, // exact
        {"SERV001", QString::fromUtf8("El artículo no es almacenable."), 0},
        {baja, QString::fromUtf8("El artículo está dado de baja"), 0},
        {"TOR0003", QString::fromUtf8("El artículo no existe"), 0},
    };
    // Day and month without leading zeros and a two-digit year, such as 9/3/25 for 9 March 2025.
    const QString hoy = QDate::currentDate().toString(QStringLiteral("d/M/yy"));
    for (const Caso& c : casos) {
        const QJsonValue t = h.resultado("Articulo", QJsonArray{c.clave, 161});
        ASSERT_EQ(filas(t).size(), 1) << c.clave.toStdString();
        if (!c.mensaje.isEmpty()) {
            // only the message; nothing computed
            for (const QString& col : columnas(t))
                EXPECT_EQ(celda(t, 0, col).isNull(), col != QLatin1String("Mensaje")) << c.clave.toStdString() << col.toStdString();
            EXPECT_EQ(celda(t, 0, "Mensaje").toString(), c.mensaje);
            continue;
        }
        EXPECT_EQ(celda(t, 0, "ID_Articulo").toInt(), idTor.toInt());
        // Holds for CAJA-TOR0001 too: the answer carries the principal key, while Cantidad keeps
        // the 100 of the key that was asked for.
        EXPECT_EQ(celda(t, 0, "Clave").toString(), QStringLiteral("TOR0001"));
        EXPECT_EQ(celda(t, 0, "Cantidad").toDouble(), c.cantidad);
        EXPECT_TRUE(celda(t, 0, "Nombre").toString().startsWith(QStringLiteral("Tornillo para madera")));
        const QStringList exist = directo(QStringLiteral("execute procedure kvo_calc_disp_artalm %1, 161").arg(idTor));
        EXPECT_DOUBLE_EQ(celda(t, 0, "Existencia").toDouble(), exist.value(0).section('|', 0, 0).toDouble());
        EXPECT_GT(celda(t, 0, "Existencia").toDouble(), 0);
        const QStringList costo = directo(QStringLiteral("select costo from kvo_costo_art_alm(%1, 161)").arg(idTor));
        EXPECT_DOUBLE_EQ(celda(t, 0, "Costo").toDouble(), costo.value(0).toDouble());
        EXPECT_EQ(celda(t, 0, "Fecha").toString(), hoy);
        // The date is escaped because it becomes part of a pattern; after it come a blank and a
        // two-digit hour and minute.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(hoy) + " \\d\\d:\\d\\d$")
                        .match(celda(t, 0, "Fecha_Hora").toString())
                        .hasMatch())
            << celda(t, 0, "Fecha_Hora").toString().toStdString();
        EXPECT_EQ(celda(t, 0, "Localizacion").toString(),
                  directo(QStringLiteral("select first 1 localizacion from niveles_articulos where articulo_id = %1")
                              .arg(idTor))
                      .value(0));
        EXPECT_TRUE(celda(t, 0, "Mensaje").isNull());
    }
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty());

    // a second principal key is a failure: no dataset (not the previous rows), the text handed over
    ejecuta({QStringLiteral("insert into claves_articulos (clave_articulo_id, clave_articulo, articulo_id, "
                            "rol_clave_art_id) values (-1, 'TOR0001-BIS', %1, 401)")
                 .arg(idTor)});
    EXPECT_TRUE(h.resultado("Articulo", QJsonArray{"TOR0001", 161}).isNull());
    espera(400);
    // The refusals above raised no notice; this is the first, since two principal keys count as a
    // failure and not as an answer.
    EXPECT_EQ(mensajes.vistos.size(), 1);
}

// Just the typed text is changed to capitals; keys and names are compared as stored. The setup
// makes one key lower-case and one name upper-case, the opposite of their neighbours, to tell the
// two sides apart.
TEST_F(ServicioTest, BuscarArticulosComparesStoredTextWithTheUpperCasedSearch) {
    conecta();
    ejecuta({"update claves_articulos set clave_articulo = 'tor0001' where clave_articulo = 'TOR0001'",
             "update articulos set nombre = 'MARTILLO DE PRUEBA' where articulo_id = (select articulo_id from "
             "claves_articulos where clave_articulo = 'HER0001')"});
    Cliente h(puerto());
    const auto claves = [&](const QJsonValue& t) {
        QStringList r;
        for (int i = 0; i < filas(t).size(); ++i)
            r << celda(t, i, "Clave").toString();
        return r;
    };
    // by key: stored keys against the upper-cased text, the key sent upper-cased
    const QJsonValue t1 = h.resultado("BuscarArticulos", QJsonArray{"tor000", ""});
    EXPECT_EQ(claves(t1).size(), 8); // TOR0002..TOR0009; 'tor0001' has lower-case letters where the text has
    EXPECT_FALSE(claves(t1).contains("TOR0001"));
    const QJsonValue t2 = h.resultado("BuscarArticulos", QJsonArray{"0001", ""});
    EXPECT_TRUE(claves(t2).contains("TOR0001")); // found by the digits, sent upper-cased
    EXPECT_TRUE(claves(t2).contains("HER0001"));
    // "_" is a wildcard
    EXPECT_TRUE(claves(h.resultado("BuscarArticulos", QJsonArray{"h_r0001", ""})).contains("HER0001"));

    // by name: only names stored in capitals match; the name sent upper-cased, the key as stored
    const QJsonValue t3 = h.resultado("BuscarArticulos", QJsonObject{{"Clave", ""}, {"Nombre", "martillo de"}});
    ASSERT_EQ(filas(t3).size(), 1);
    EXPECT_EQ(celda(t3, 0, "Nombre").toString(), QStringLiteral("MARTILLO DE PRUEBA"));
    EXPECT_EQ(celda(t3, 0, "Clave").toString(), QStringLiteral("HER0001"));
    // The stored names begin "Tornillo para", with small letters, so the upper-cased "TORNILLO
    // PARA" meets none of them.
    EXPECT_TRUE(filas(h.resultado("BuscarArticulos", QJsonArray{"", "tornillo para"})).isEmpty());
    ejecuta({"update articulos set nombre = 'tornillo raro' where articulo_id = (select articulo_id from "
             "claves_articulos where clave_articulo = 'TOR0002')"});
    const QJsonValue t4 = h.resultado("BuscarArticulos", QJsonArray{"", "tornillo"});
    EXPECT_TRUE(filas(t4).isEmpty()); // lower-case letters where the text has letters

    // nothing typed: every article with a principal key, by its name as stored
    const QJsonValue todos = h.resultado("BuscarArticulos", QJsonArray{"", ""});
    QStringList nombres;
    for (int i = 0; i < filas(todos).size(); ++i)
        nombres << celda(todos, i, "Nombre").toString();
    // The database sorts by the name as stored and the capitals are made afterwards; sorting the
    // upper-cased names could give another order.
    QStringList esperados;
    for (const QString& n : directo("select a.nombre from claves_articulos ca join articulos a on a.articulo_id = "
                                    "ca.articulo_id where ca.rol_clave_art_id = 401 order by a.nombre"))
        esperados << n.toUpper();
    EXPECT_GT(esperados.size(), 2000);
    EXPECT_EQ(nombres, esperados);
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty());

    // two principal roles: a failure, handed over
    ejecuta({"update roles_claves_articulos set es_ppal = 'S' where rol_clave_art_id = 402"});
    // Role 401 is the principal one to begin with; with 402 also marked there are two, and the
    // search answers null instead of choosing between them.
    EXPECT_TRUE(h.resultado("BuscarArticulos", QJsonArray{"TOR", ""}).isNull());
    espera(400);
    EXPECT_EQ(mensajes.vistos.size(), 1);
}

// The warehouses lead and the article's stock is added to each, so a warehouse without stock still
// has its row, in the order of the ids.
TEST_F(ServicioTest, VerExistenciaReportsEveryWarehouseById) {
    conecta();
    Cliente h(puerto());
    const QJsonValue t = h.resultado("VerExistencia", QJsonArray{"TOR0001"});
    EXPECT_EQ(columnas(t), (QStringList{"Almacen_ID", "Nombre", "Existencia"}));
    const QStringList almacenes = directo("select almacen_id, nombre from almacenes order by almacen_id");
    const QString art = directo("select articulo_id from claves_articulos where clave_articulo = 'TOR0001'").value(0);
    ASSERT_EQ(filas(t).size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QStringList a = almacenes[i].split('|');
        EXPECT_EQ(celda(t, i, "Almacen_ID").toInt(), a[0].toInt());
        EXPECT_EQ(celda(t, i, "Nombre").toString(), a[1]);
        const QString e =
            directo(QStringLiteral("select existencia from get_exis_art_sucursal(%1, %2)").arg(a[0], art)).value(0);
        EXPECT_DOUBLE_EQ(celda(t, i, "Existencia").toDouble(), e.toDouble());
    }
    EXPECT_GT(celda(t, 0, "Existencia").toDouble(), 0);
    // an unknown key: the warehouses, nothing on hand
    const QJsonValue nada = h.resultado("VerExistencia", QJsonArray{"NO-EXISTE"});
    ASSERT_EQ(filas(nada).size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(celda(nada, i, "Existencia").toDouble(), 0.0);
}

TEST_F(ServicioTest, MovimientosInventarioFiltersByStatusAndNatureAndListsItsLines) {
    conecta();
    Cliente h(puerto());
    // Pairs such as "57:A", sorted, so that the comparison rests on which documents come and on
    // their state, not on their order.
    const auto ids = [&](const QJsonValue& t) {
        QStringList r;
        for (int i = 0; i < filas(t).size(); ++i)
            r << QString::number(celda(t, i, "ID").toInt()) + ':' + celda(t, i, "Estatus").toString();
        std::sort(r.begin(), r.end());
        return r;
    };
    // The status is worked out again from cancelado, C for S and A for anything else, so Estatus
    // is checked against the table and not against itself.
    const auto directos = [&](const QString& filtro) {
        QStringList r = directo("select docto_in_id || ':' || iif(cancelado = 'S', 'C', 'A') from doctos_in where "
                                "almacen_id = 163 and fecha between '2025-01-01' and '2025-12-31'" +
                                filtro);
        std::sort(r.begin(), r.end());
        return r;
    };
    // "T" in the fourth and fifth places sets no limit; "S" in the fourth keeps the cancelled
    // documents and "E" in the fifth keeps the entries, as the next calls show.
    const QJsonValue todos =
        h.resultado("Movimientos_Inventario", QJsonArray{"2025-01-01", "2025-12-31T23:59:59.9999", false, "T", "T", 163});
    EXPECT_EQ(columnas(todos),
              (QStringList{"ID", "Folio", "Almacen_id", "Almacen", "Almacen_Destino_id", "Almacen_Destino",
                           "Suc_Origen_ID", "Suc_Origen", "Suc_Destino_ID", "Suc_Destino", "Naturaleza_Concepto", "Fecha",
                           "Usuario", "Estatus", "Concepto_in_id", "Descripcion", "Fecha_Entrega", "Via_Embarque"}));
    EXPECT_EQ(ids(todos), directos(QString()));
    EXPECT_TRUE(ids(todos).join(',').contains(":C")); // the cancelled waste document, marked "C"
    EXPECT_EQ(ids(h.resultado("Movimientos_Inventario", QJsonArray{"2025-01-01", "2025-12-31", true, "S", "T", 163})),
              directos(" and cancelado = 'S'"));
    EXPECT_EQ(ids(h.resultado("Movimientos_Inventario", QJsonArray{"2025-01-01", "2025-12-31", true, "T", "E", 163})),
              directos(" and naturaleza_concepto = 'E'"));
    // both ends included, the time of the parameters dropped
    const QJsonValue enero2 =
        h.resultado("Movimientos_Inventario", QJsonArray{"2025-01-02T18:00:00", "2025-01-02T00:00:00", true, "T", "T", 163});
    // Taken with their hours, the range would run from 18:00 back to 0:00 of one day and hold
    // nothing; rows come because the days alone count.
    ASSERT_FALSE(filas(enero2).isEmpty());
    EXPECT_EQ(celda(enero2, 0, "Fecha").toString(), QStringLiteral("2025-01-02T00:00:00.0000"));
    EXPECT_EQ(celda(enero2, 0, "Almacen").toString(), QStringLiteral("Mostrador"));
    EXPECT_EQ(celda(enero2, 0, "Naturaleza_Concepto").toString(), QStringLiteral("E"));

    // the lines of one document, numbered, with the quantity on hand in the asked warehouse
    const int id = celda(enero2, 0, "ID").toInt();
    // Asks for stock in 162 although the document belongs to 163, so Existencia is seen to follow
    // the parameter and not the document.
    const QJsonValue det = h.resultado("Movimiento_Inventario_Det", QJsonObject{{"ID", id}, {"Almacen", 162}});
    const QStringList lineas =
        directo(QStringLiteral("select d.docto_in_det_id, d.articulo_id, d.clave_articulo, d.unidades, d.tipo_movto, "
                               "d.costo_unitario from doctos_in_det d where d.docto_in_id = %1 "
                               "order by d.docto_in_det_id")
                    .arg(id));
    ASSERT_EQ(filas(det).size(), lineas.size());
    ASSERT_GT(lineas.size(), 1);
    for (int i = 0; i < lineas.size(); ++i) {
        const QStringList l = lineas[i].split('|');
        EXPECT_EQ(celda(det, i, "ID").toInt(), l[0].toInt());
        EXPECT_EQ(celda(det, i, "ID_Articulo").toInt(), l[1].toInt());
        // directo writes a null key as "<null>", so a null cell is turned into the same text
        // first.
        EXPECT_EQ(celda(det, i, "Clave").isNull() ? QStringLiteral("<null>") : celda(det, i, "Clave").toString(), l[2]);
        EXPECT_DOUBLE_EQ(celda(det, i, "Cantidad").toDouble(), l[3].toDouble());
        EXPECT_EQ(celda(det, i, "Tipo_Movto").toString(), l[4]);
        EXPECT_DOUBLE_EQ(celda(det, i, "Costo").toDouble(), l[5].toDouble());
        EXPECT_EQ(celda(det, i, "Partida").toInt(), i + 1);
        const QStringList exist =
            directo(QStringLiteral("execute procedure kvo_calc_disp_artalm %1, 162").arg(l[1]));
        EXPECT_DOUBLE_EQ(celda(det, i, "Existencia").toDouble(), exist.value(0).section('|', 0, 0).toDouble());
    }
    // a document without lines: an empty table, never the previous call's rows
    EXPECT_TRUE(filas(h.resultado("Movimiento_Inventario_Det", QJsonArray{-5, 161})).isEmpty());
}

// The last two parameters are the origin and destination branch, and their order matters: 151 to
// 152 finds the two T transfers, 152 to 151 just C00000001. A warehouse of 0 sets no limit.
TEST_F(ServicioTest, TraspasosSucursalesListsTransfersBetweenTwoBranchesWithTheirLines) {
    conecta(QStringLiteral("MATERIALESALAMO"));
    Cliente h(puerto());
    const auto folios = [&](const QJsonValue& t) {
        QStringList r;
        for (int i = 0; i < filas(t).size(); ++i)
            r << celda(t, i, "Folio").toString().trimmed();
        return r;
    };
    const QJsonValue t =
        h.resultado("Traspasos_Sucursales", QJsonArray{"2025-01-01", "2025-12-31", false, "T", 0, 151, 152});
    EXPECT_EQ(folios(t), (QStringList{"T00000001", "T00000002"}));
    EXPECT_EQ(celda(t, 0, "Fecha").toString(), QStringLiteral("2025-03-10T00:00:00.0000"));
    EXPECT_EQ(celda(t, 0, "Fecha_Entrega").toString(), QStringLiteral("2025-03-12"));
    EXPECT_EQ(celda(t, 0, "Suc_Origen").toString(), QStringLiteral("Matriz"));
    EXPECT_EQ(celda(t, 0, "Suc_Destino").toString(), QStringLiteral("Sucursal Centro"));
    EXPECT_EQ(celda(t, 0, "Almacen").toString(), QString::fromUtf8("Almacén Matriz"));
    EXPECT_EQ(celda(t, 0, "Almacen_Destino").toString(), QString::fromUtf8("Almacén Sucursal Centro"));
    EXPECT_EQ(celda(t, 0, "Via_Embarque").toInt(), 141);
    EXPECT_EQ(celda(t, 0, "Estatus").toString(), QStringLiteral("E"));
    EXPECT_EQ(celda(t, 0, "Usuario").toString(), QStringLiteral("ANA"));
    EXPECT_TRUE(celda(t, 1, "Via_Embarque").isNull());
    EXPECT_EQ(folios(h.resultado("Traspasos_Sucursales", QJsonArray{"2025-01-01", "2025-12-31", true, "P", 163, 151, 152})),
              QStringList{"T00000002"});
    EXPECT_EQ(folios(h.resultado("Traspasos_Sucursales", QJsonArray{"2025-01-01", "2025-12-31", true, "T", 0, 152, 151})),
              QStringList{"C00000001"});
    // Both transfers from 151 to 152 lie before 11 March, the first on the 10th, so a range that
    // starts on the 11th holds none.
    EXPECT_TRUE(
        folios(h.resultado("Traspasos_Sucursales", QJsonArray{"2025-03-11", "2025-04-01", true, "T", 0, 151, 152}))
            .isEmpty());

    const int id = celda(t, 0, "ID").toInt();
    const QJsonValue det = h.resultado("Traspasos_Sucursales_Det", QJsonArray{id});
    ASSERT_EQ(filas(det).size(), 2);
    EXPECT_EQ(celda(det, 0, "Clave").toString(), QStringLiteral("TOR0001"));
    EXPECT_EQ(celda(det, 1, "Clave").toString(), QStringLiteral("TOR0002"));
    EXPECT_EQ(celda(det, 0, "Partida").toInt(), 1);
    EXPECT_EQ(celda(det, 1, "Partida").toInt(), 2);
    EXPECT_DOUBLE_EQ(celda(det, 1, "Cantidad").toDouble(), 12.5);
    EXPECT_TRUE(celda(det, 0, "Nombre").toString().startsWith(QStringLiteral("Tornillo")));
    // the location in the transfer's origin warehouse
    EXPECT_EQ(celda(det, 0, "Localizacion").toString(),
              directo("select n.localizacion from niveles_articulos n join claves_articulos c on c.articulo_id = "
                      "n.articulo_id where c.clave_articulo = 'TOR0001' and n.almacen_id = 161")
                  .value(0)
                  .left(15));
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty());
}

// The desktop and the service share a process but not a transaction. Before the commit a call
// still sees the old currency name, after it the new one, and the calls in between leave the
// desktop's transaction open.
TEST_F(ServicioTest, ACallSeesOnlyCommittedDataAndLeavesTheDesktopsWritesAlone) {
    conecta();
    Cliente h(puerto());
    const QString antes = filasTexto(h.resultado("Monedas")).join(';');
    Conexiones& c = main->c;
    c.TStart();
    // Runs in the desktop's update transaction, opened by TStart just before; its change stays
    // pending until TCommit.
    fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
    q.execSql(QStringLiteral("update monedas set nombre = 'Peso sin confirmar' where moneda_id = 1"));
    EXPECT_EQ(filasTexto(h.resultado("Monedas")).join(';'), antes);
    // The user check goes to the database server too, and must leave the pending change untouched
    // just as a plain read does.
    EXPECT_EQ(h.resultado("Checar_Usuario", QJsonArray{"SYSDBA", sysdbaPassword()}), QJsonValue(true));
    EXPECT_TRUE(c.fbUpdateTrans.active()); // neither committed nor rolled back by the calls
    c.TCommit();
    EXPECT_TRUE(filasTexto(h.resultado("Monedas")).join(';').contains("Peso sin confirmar"));
}

// Ten threads each send six requests in one write and compare ids and values, so an answer that
// went to the wrong client or came out of turn is noticed.
TEST_F(ServicioTest, TenClientsAtOnceEachGetTheirOwnAnswersInOrder) {
    conecta();
    for (int k = 0; k < 10; ++k)
        main->registro->Guarda(QString(), QString(), QStringLiteral("Inventarios"), QStringLiteral("Cliente%1").arg(k),
                               QStringLiteral("valor %1").arg(k));
    const quint16 p = puerto();
    std::atomic<int> terminados{0};
    // One list per thread, sized before they start: each thread writes to its own element, so no
    // lock is needed.
    std::vector<QStringList> fallas(10);
    std::vector<std::thread> hilos;
    for (int k = 0; k < 10; ++k) {
        hilos.emplace_back([k, p, &terminados, &fallas] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, p);
            if (!s.waitForConnected(10000)) {
                fallas[size_t(k)] << "no conecta";
                // Counted on this way out too; otherwise the waiting loop below would run for its
                // full 60 seconds.
                ++terminados;
                return;
            }
            QByteArray todo;
            for (int i = 0; i < 6; ++i) {
                const QString m = i % 2 ? QStringLiteral("Monedas") : QStringLiteral("RevisarRegistro");
                // Ids are unique over all clients: client 3 sends 300 to 305. Even places ask for
                // a setting that is the client's own, odd ones for the currency table.
                QJsonObject o{{"jsonrpc", "2.0"}, {"id", k * 100 + i}, {"method", m}};
                if (i % 2 == 0) o.insert("params", QJsonArray{QStringLiteral("Cliente%1").arg(k)});
                todo += QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
            }
            s.write(todo); // all at once: answers must come back in order
            for (int i = 0; i < 6; ++i) {
                // A timeout leaves the loop; the empty line then read gives an object without id
                // or value, which the checks below record as a failure.
                while (!s.canReadLine())
                    if (!s.waitForReadyRead(20000)) break;
                const QJsonObject r = QJsonDocument::fromJson(s.readLine()).object();
                if (r.value("id").toInt() != k * 100 + i) fallas[size_t(k)] << QStringLiteral("id %1").arg(i);
                if (i % 2 == 0 && r.value("result").toString() != QStringLiteral("valor %1").arg(k))
                    fallas[size_t(k)] << QStringLiteral("valor %1").arg(i);
                if (i % 2 == 1 && !r.value("result").isObject()) fallas[size_t(k)] << QStringLiteral("tabla %1").arg(i);
            }
            ++terminados;
        });
    }
    QElapsedTimer t;
    t.start();
    // The service answers from this thread's event loop, so events must run until the clients are
    // done. Joining the threads first would leave them waiting for answers that nothing produces.
    while (terminados < 10 && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (auto& h : hilos)
        h.join();
    for (int k = 0; k < 10; ++k)
        EXPECT_TRUE(fallas[size_t(k)].isEmpty()) << k << ": " << fallas[size_t(k)].join(", ").toStdString();
}

TEST_F(ServicioTest, BadRequestsAreAnsweredAndTheServerKeepsServing) {
    conecta();
    Cliente h(puerto());
    struct Caso {
        QByteArray linea;
        int codigo;
    };
    // The cases go from broken text, through valid JSON of the wrong shape or version and an
    // unknown method, to parameters of the wrong type, number or name. 1.5 is refused where a
    // whole number is asked for.
    const std::vector<Caso> casos = {
        {"esto no es json", colrpc::codigo::Sintaxis},
        {"[1,2]", colrpc::codigo::SolicitudInvalida},
        {R"({"jsonrpc":"1.0","id":1,"method":"Monedas"})", colrpc::codigo::SolicitudInvalida},
        {R"({"jsonrpc":"2.0","id":2,"method":"NoExiste"})", colrpc::codigo::MetodoDesconocido},
        {R"({"jsonrpc":"2.0","id":3,"method":"Almacen","params":["x"]})", colrpc::codigo::ParametrosInvalidos},
        {R"({"jsonrpc":"2.0","id":4,"method":"Almacen","params":[1.5]})", colrpc::codigo::ParametrosInvalidos},
        {R"({"jsonrpc":"2.0","id":5,"method":"Checar_Usuario","params":["SYSDBA"]})",
         colrpc::codigo::ParametrosInvalidos},
        {R"({"jsonrpc":"2.0","id":6,"method":"Checar_Usuario","params":{"USUARIO":"A","CLAVE":"B"}})",
         colrpc::codigo::ParametrosInvalidos},
        {R"({"jsonrpc":"2.0","id":7,"method":"Monedas","params":[1]})", colrpc::codigo::ParametrosInvalidos},
    };
    for (const Caso& c : casos) {
        // Sent as raw lines, since the first ones could not be built as a request. They share one
        // connection, which has to outlive them all.
        h.envia(c.linea + "\n");
        const QJsonObject r = h.lineaSiguiente();
        EXPECT_EQ(r.value("error").toObject().value("code").toInt(), c.codigo) << c.linea.toStdString();
    }
    EXPECT_TRUE(h.resultado("Monedas").isObject()); // the same connection still works

    // a line over 16 MiB: one error answer, then the connection closes
    Cliente grande(puerto());
    // No newline is sent: the server must answer once the limit is passed and not wait for an end
    // of line.
    grande.envia(QByteArray(colrpc::LineaMaxima + 10, 'a'));
    const QJsonObject r = grande.lineaSiguiente(30000);
    EXPECT_EQ(r.value("error").toObject().value("code").toInt(), colrpc::codigo::SolicitudInvalida);
    QElapsedTimer t;
    t.start();
    // The closing reaches the client as an event, so the loop keeps events running and gives up
    // after ten seconds.
    while (grande.s.state() != QAbstractSocket::UnconnectedState && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(grande.s.state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(h.resultado("Monedas").isObject());

    // the same when the line's end comes in the read that takes it over 16 MiB: a valid
    // request, padded, is refused and not run
    Cliente conFin(puerto());
    const QByteArray cabeza = R"({"jsonrpc":"2.0","id":1,"method":"ServidorTxt","relleno":")";
    // With the closing quote and brace the line is 102 bytes over the limit. It is well-formed
    // JSON, so its size and not its syntax is what gets it refused.
    QByteArray linea = cabeza + QByteArray(colrpc::LineaMaxima + 100 - cabeza.size(), 'a') + "\"}";
    // The first part ends 1000 bytes under the limit; the rest, 1102 bytes and the newline, passes
    // it and ends the line in one go.
    const qsizetype corte = colrpc::LineaMaxima - 1000;
    conFin.envia(linea.left(corte));
    t.restart();
    // Waits until the socket has handed over the first part, so that the two parts are not joined
    // into one write.
    while (conFin.s.bytesToWrite() > 0 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    espera(300); // the server holds the first part, still under the limit and without an end
    conFin.envia(linea.mid(corte) + "\n");
    const QJsonObject rf = conFin.lineaSiguiente(30000);
    EXPECT_FALSE(rf.contains("result"));
    EXPECT_EQ(rf.value("error").toObject().value("code").toInt(), colrpc::codigo::SolicitudInvalida);
    t.restart();
    while (conFin.s.state() != QAbstractSocket::UnconnectedState && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(conFin.s.state(), QAbstractSocket::UnconnectedState);
    Cliente otro(puerto());
    EXPECT_TRUE(otro.resultado("Monedas").isObject());
}

// A client that sends and never reads: the server stops taking its requests once its answers pile
// up (the network holds the rest back), and every answer still comes, in order, once it reads.
TEST_F(ServicioTest, AClientThatDoesNotReadIsHeldBackAndLosesNoAnswer) {
    constexpr qint64 limite = 64 * 1024;
    servicio->setSalidaMaxima(limite);
    Cliente c(puerto());
    c.s.setReadBufferSize(4096); // takes almost nothing off the network while it does not read
    // At some 52 bytes a request, 100000 of them come to about 5 MB, more than the 3 MiB of input
    // the server may hold below; the rest has to wait in the network and in the client.
    constexpr int n = 100000;
    QByteArray todo;
    for (int i = 1; i <= n; ++i)
        todo += R"({"jsonrpc":"2.0","id":)" + QByteArray::number(i) + R"(,"method":"ServidorTxt"})" + "\n";
    c.envia(todo);
    // Time for the service to fill its output up to the limit and stop; the client reads nothing
    // meanwhile.
    espera(1500);
    ASSERT_EQ(servicio->clientes(), 1);
    // The margin of 1024 leaves room for an answer that carries the total past the limit before
    // the server stops.
    EXPECT_LE(servicio->salidaPendiente(0), limite + 1024);
    EXPECT_LE(servicio->entradaPendiente(0), 3 * 1024 * 1024);

    // 0 lifts the limit on the client's buffer, so the answers held back begin to flow.
    c.s.setReadBufferSize(0);
    int esperado = 1;
    // Stops at the first wrong or missing id, so n + 1 is reached only when all the answers came,
    // each in its turn.
    for (; esperado <= n; ++esperado) {
        const QJsonObject r = c.lineaSiguiente(20000);
        if (r.value("id").toInt() != esperado) break;
    }
    EXPECT_EQ(esperado, n + 1) << "answers stopped or came out of order";
}

// Seven failures in all: four calls from the client and three made while the first notice is
// shown. The first has a notice to itself and the other six are gathered in one.
TEST_F(ServicioTest, ManyFailuresNeverStackNotices) {
    Cliente h(puerto());
    int durante = 0;
    // alMostrar runs while a notice is being shown. The counter lets just the first showing add
    // failures, or the second would make more in its turn.
    mensajes.alMostrar = [&] {
        // more failures while the first notice is on screen
        if (durante++ == 0)
            for (int i = 0; i < 3; ++i)
                servicio->atiende(*const_cast<TServerMethods2*>(servicio->metodos(0)),
                                  R"({"jsonrpc":"2.0","id":9,"method":"MostrarExistencia"})");
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h.resultado("MostrarExistencia"), QJsonValue(false));
    espera(1000);
    // the first notice, then one more that counts what came while it was pending or shown
    ASSERT_EQ(mensajes.vistos.size(), 2);
    EXPECT_FALSE(mensajes.vistos[0].texto.contains('\r'));
    EXPECT_TRUE(mensajes.vistos[1].texto.contains(QStringLiteral("6 llamadas remotas fallaron")))
        << mensajes.vistos[1].texto.toStdString();
}

TEST_F(ServicioTest, ShutdownClosesEveryClient) {
    Cliente a(puerto());
    Cliente b(puerto());
    espera(100);
    EXPECT_EQ(servicio->clientes(), 2);
    // detener takes effect before it returns: no listening and no clients, with no events run in
    // between.
    servicio->detener();
    EXPECT_FALSE(servicio->escuchando());
    EXPECT_EQ(servicio->clientes(), 0);
    QElapsedTimer t;
    t.start();
    // The clients learn of the closing through their own sockets, which takes a few rounds of
    // events.
    while ((a.s.state() != QAbstractSocket::UnconnectedState || b.s.state() != QAbstractSocket::UnconnectedState) &&
           t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(a.s.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(b.s.state(), QAbstractSocket::UnconnectedState);
}

TEST_F(ServicioTest, ABusyPortIsReportedAndTheDesktopKeepsWorking) {
    // Asks for the port that the fixture's service already holds. The object is still created, it
    // just does not listen, and the desktop is told through one notice that names the port.
    const auto segundo = creaServicioRemoto(*main, puerto());
    EXPECT_FALSE(segundo->escuchando());
    espera(100);
    ASSERT_EQ(mensajes.vistos.size(), 1);
    EXPECT_TRUE(mensajes.vistos[0].texto.contains(QString::number(puerto())));
    Cliente h(puerto()); // the first one still serves
    EXPECT_EQ(h.resultado("ServidorTxt"), QJsonValue(false));
}

} // namespace
