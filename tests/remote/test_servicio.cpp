#include "support/testenv.h"

#include "comun/mensajes.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "remote/col_json.h"
#include "remote/col_servidor.h"
#include "shell/actualizacion.h"
#include "shell/configuracion.h"
#include "shell/tfmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace testenv;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

QApplication* app() {
    if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) return a;
    static int argc = 1;
    static char nombre[] = "test_remote";
    static char* argv[] = {nombre, nullptr};
    return new QApplication(argc, argv);
}

void espera(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Mensajes {
    Mensajes() {
        setManejadorMensajes([this](const MensajeMostrado& m) {
            vistos << m;
            if (alMostrar) alMostrar();
            return mb::IdOk;
        });
    }
    ~Mensajes() { setManejadorMensajes({}); }
    QList<MensajeMostrado> vistos;
    std::function<void()> alMostrar;
};

// A handheld on the GUI thread: writes lines, lets the event loop run until the answers come.
class Cliente {
public:
    explicit Cliente(quint16 puerto) {
        s.connectToHost(QHostAddress::LocalHost, puerto);
        QElapsedTimer t;
        t.start();
        while (s.state() != QAbstractSocket::ConnectedState && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    void envia(const QByteArray& linea) { s.write(linea); }
    QJsonObject lineaSiguiente(int ms = 15000) {
        QElapsedTimer t;
        t.start();
        while (!s.canReadLine() && t.elapsed() < ms && s.state() == QAbstractSocket::ConnectedState)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!s.canReadLine()) return {};
        return QJsonDocument::fromJson(s.readLine()).object();
    }
    QJsonObject llama(const QString& metodo, const QJsonValue& params = QJsonValue::Undefined) {
        QJsonObject o{{"jsonrpc", "2.0"}, {"id", ++n}, {"method", metodo}};
        if (!params.isUndefined()) o.insert("params", params);
        envia(QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n");
        const QJsonObject r = lineaSiguiente();
        EXPECT_EQ(r.value("id").toInt(), n) << metodo.toStdString();
        return r;
    }
    QJsonValue resultado(const QString& metodo, const QJsonValue& params = QJsonValue::Undefined) {
        const QJsonObject r = llama(metodo, params);
        EXPECT_FALSE(r.contains("error")) << metodo.toStdString() << ": "
                                          << QJsonDocument(r).toJson().toStdString();
        return r.value("result");
    }
    QTcpSocket s;
    int n = 0;
};

QStringList columnas(const QJsonValue& tabla) {
    QStringList r;
    for (const QJsonValue c : tabla.toObject().value("columns").toArray())
        r << c.toObject().value("name").toString();
    return r;
}

// Rows as text, a cell per column, for comparing with a direct query.
QStringList filasTexto(const QJsonValue& tabla) {
    QStringList r;
    for (const QJsonValue f : tabla.toObject().value("rows").toArray()) {
        QStringList celdas;
        for (const QJsonValue c : f.toArray())
            celdas << (c.isNull() ? QStringLiteral("<null>")
                       : c.isDouble() ? QString::number(c.toDouble(), 'g', 15)
                                      : c.toString());
        r << celdas.join('|');
    }
    return r;
}

class ServicioTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        main = std::make_unique<TfMain>();
        main->FirstTime = false;
        servicio = std::make_unique<TServerContainer2>(*main, quint16(0));
        ASSERT_TRUE(servicio->escuchando()) << servicio->errorEscucha().toStdString();
    }
    void TearDown() override {
        servicio.reset();
        main.reset();
    }
    void conecta() {
        fb::Database& db = main->c.fbDatabase;
        db.setParams(Conexiones::parametros(erp.empresa(QStringLiteral("FERREALAMO")), QStringLiteral("SYSDBA"),
                                            sysdbaPassword()));
        ASSERT_TRUE(main->c.Conectar(db).ok);
        ActualizaDB a(main->c);
        ASSERT_TRUE(a.Ejecuta().versionEscrita);
    }
    QStringList directo(const QString& sql) {
        fb::Transaction tr(main->c.fbDatabase);
        tr.start();
        fb::Statement q(main->c.fbDatabase, &tr);
        q.setSql(sql);
        q.exec();
        QStringList r;
        while (q.next()) {
            QStringList celdas;
            for (int i = 0; i < q.columnCount(); ++i)
                celdas << (q.field(i).isNull() ? QStringLiteral("<null>") : q.field(i).asString());
            r << celdas.join('|');
        }
        q.close();
        tr.commit();
        return r;
    }
    quint16 puerto() const { return servicio->puerto(); }

    ErpCopy erp;
    Mensajes mensajes;
    std::unique_ptr<TfMain> main;
    std::unique_ptr<TServerContainer2> servicio;
};

TEST_F(ServicioTest, BeforeACompanyIsConnectedEachMethodAnswersItsFailureValue) {
    Cliente h(puerto());
    EXPECT_EQ(h.resultado("Checar_Usuario", QJsonArray{"SYSDBA", sysdbaPassword()}), QJsonValue(false));
    EXPECT_FALSE(servicio->metodos(0)->UsuarioValidado);
    EXPECT_EQ(h.resultado("ServidorTxt"), QJsonValue(false));
    for (const char* m : {"Configuracion", "Emp_RFC_EmpId", "Monedas", "Proveedores", "Claves", "Conceptos",
                          "Claves_Proveedores", "Precios_Compra", "Precios_Compra_Det"})
        EXPECT_TRUE(h.resultado(m).isNull()) << m;
    EXPECT_TRUE(h.resultado("Almacen", QJsonArray{1}).isNull());
    // Registry answers its table in every case, here empty with its one column
    const QJsonValue reg = h.resultado("Registry");
    EXPECT_EQ(columnas(reg), QStringList{"VALOR"});
    EXPECT_TRUE(filasTexto(reg).isEmpty());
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

    // MostrarExistencia has no test: its failure is handed over to the desktop
    EXPECT_EQ(h.resultado("MostrarExistencia"), QJsonValue(false));
    espera(400);
    ASSERT_EQ(mensajes.vistos.size(), 1);
    EXPECT_TRUE(mensajes.vistos[0].plano);
    EXPECT_FALSE(mensajes.vistos[0].texto.isEmpty());
}

TEST_F(ServicioTest, UserCheckProvesThePasswordThroughTheServerPerConnection) {
    const Usuario u = usuarioOrdinario(erp); // before the server holds the files
    conecta();
    Cliente a(puerto());
    Cliente b(puerto());
    EXPECT_EQ(a.resultado("Checar_Usuario", QJsonArray{u.nombre, u.password}), QJsonValue(true));
    EXPECT_TRUE(servicio->metodos(0)->UsuarioValidado);
    EXPECT_FALSE(servicio->metodos(1)->UsuarioValidado); // another connection is not validated by it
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
    EXPECT_EQ(filasTexto(t), QStringList{"401|821|S|N|N|N|1|S|N|C"});

    {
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
    EXPECT_EQ(h.resultado("PrecioEditable"), QJsonValue(false));
    ajustes::Guarda(r, ajustes::CostoManual, QStringLiteral("S"));
    EXPECT_EQ(h.resultado("PrecioEditable"), QJsonValue(true));
    EXPECT_TRUE(servicio->metodos(0)->CostoM);
    ajustes::Guarda(r, ajustes::ExistenciaAlmacenVer, QStringLiteral("S"));
    EXPECT_EQ(h.resultado("MostrarExistencia"), QJsonValue(true));
    EXPECT_EQ(h.resultado("BaseLocal"), QJsonValue(false));

    const auto cuenta = [this] { return directo(QStringLiteral("select count(*) from kvo_registro")).value(0); };
    const QString antes = cuenta();
    EXPECT_EQ(h.resultado("RevisarRegistro", QJsonArray{"NoExisteNunca"}), QJsonValue(QString()));
    EXPECT_EQ(cuenta(), antes); // looked up, never created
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
    };
    Cliente h(puerto());
    for (const Caso& c : casos) {
        const QJsonValue t = QString::fromLatin1(c.metodo) == QLatin1String("Almacen")
                                 ? h.resultado(c.metodo, QJsonArray{7})
                                 : h.resultado(c.metodo);
        EXPECT_EQ(columnas(t), c.columnas) << c.metodo;
        const QStringList esperadas = directo(c.sql);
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
    EXPECT_EQ(mensajes.vistos.size(), 1);
}

TEST_F(ServicioTest, ACallSeesOnlyCommittedDataAndLeavesTheDesktopsWritesAlone) {
    conecta();
    Cliente h(puerto());
    const QString antes = filasTexto(h.resultado("Monedas")).join(';');
    Conexiones& c = main->c;
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
    q.execSql(QStringLiteral("update monedas set nombre = 'Peso sin confirmar' where moneda_id = 1"));
    EXPECT_EQ(filasTexto(h.resultado("Monedas")).join(';'), antes);
    EXPECT_EQ(h.resultado("Checar_Usuario", QJsonArray{"SYSDBA", sysdbaPassword()}), QJsonValue(true));
    EXPECT_TRUE(c.fbUpdateTrans.active()); // neither committed nor rolled back by the calls
    c.TCommit();
    EXPECT_TRUE(filasTexto(h.resultado("Monedas")).join(';').contains("Peso sin confirmar"));
}

TEST_F(ServicioTest, TenClientsAtOnceEachGetTheirOwnAnswersInOrder) {
    conecta();
    for (int k = 0; k < 10; ++k)
        main->registro->Guarda(QString(), QString(), QStringLiteral("Inventarios"), QStringLiteral("Cliente%1").arg(k),
                               QStringLiteral("valor %1").arg(k));
    const quint16 p = puerto();
    std::atomic<int> terminados{0};
    std::vector<QStringList> fallas(10);
    std::vector<std::thread> hilos;
    for (int k = 0; k < 10; ++k) {
        hilos.emplace_back([k, p, &terminados, &fallas] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, p);
            if (!s.waitForConnected(10000)) {
                fallas[size_t(k)] << "no conecta";
                ++terminados;
                return;
            }
            QByteArray todo;
            for (int i = 0; i < 6; ++i) {
                const QString m = i % 2 ? QStringLiteral("Monedas") : QStringLiteral("RevisarRegistro");
                QJsonObject o{{"jsonrpc", "2.0"}, {"id", k * 100 + i}, {"method", m}};
                if (i % 2 == 0) o.insert("params", QJsonArray{QStringLiteral("Cliente%1").arg(k)});
                todo += QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
            }
            s.write(todo); // all at once: answers must come back in order
            for (int i = 0; i < 6; ++i) {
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
        h.envia(c.linea + "\n");
        const QJsonObject r = h.lineaSiguiente();
        EXPECT_EQ(r.value("error").toObject().value("code").toInt(), c.codigo) << c.linea.toStdString();
    }
    EXPECT_TRUE(h.resultado("Monedas").isObject()); // the same connection still works

    // a line over 16 MiB: one error answer, then the connection closes
    Cliente grande(puerto());
    grande.envia(QByteArray(colrpc::LineaMaxima + 10, 'a'));
    const QJsonObject r = grande.lineaSiguiente(30000);
    EXPECT_EQ(r.value("error").toObject().value("code").toInt(), colrpc::codigo::SolicitudInvalida);
    QElapsedTimer t;
    t.start();
    while (grande.s.state() != QAbstractSocket::UnconnectedState && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(grande.s.state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(h.resultado("Monedas").isObject());
    Cliente otro(puerto());
    EXPECT_TRUE(otro.resultado("Monedas").isObject());
}

TEST_F(ServicioTest, ManyFailuresNeverStackNotices) {
    Cliente h(puerto());
    int durante = 0;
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
    servicio->detener();
    EXPECT_FALSE(servicio->escuchando());
    EXPECT_EQ(servicio->clientes(), 0);
    QElapsedTimer t;
    t.start();
    while ((a.s.state() != QAbstractSocket::UnconnectedState || b.s.state() != QAbstractSocket::UnconnectedState) &&
           t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(a.s.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(b.s.state(), QAbstractSocket::UnconnectedState);
}

TEST_F(ServicioTest, ABusyPortIsReportedAndTheDesktopKeepsWorking) {
    TServerContainer2 segundo(*main, puerto());
    EXPECT_FALSE(segundo.escuchando());
    espera(100);
    ASSERT_EQ(mensajes.vistos.size(), 1);
    EXPECT_TRUE(mensajes.vistos[0].texto.contains(QString::number(puerto())));
    Cliente h(puerto()); // the first one still serves
    EXPECT_EQ(h.resultado("ServidorTxt"), QJsonValue(false));
}

} // namespace
