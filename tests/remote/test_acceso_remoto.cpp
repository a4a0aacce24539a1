// The handhelds' sign-in: what proves a user, how often a peer may try, and what a call does when
// the desktop holds a setting locked.

#include "servicio_prueba.h"

#include "base/registro.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

using namespace servicio_prueba;

// The process's environment holds the administrator's credentials, as a server's often does: the
// client library would take them for an attach that carries none.
class CredencialesDelEntorno {
public:
    CredencialesDelEntorno() {
        qputenv("ISC_USER", "SYSDBA");
        qputenv("ISC_PASSWORD", sysdbaPassword().toUtf8());
    }
    ~CredencialesDelEntorno() {
        qunsetenv("ISC_USER");
        qunsetenv("ISC_PASSWORD");
    }
};

class AccesoRemotoTest : public ServicioTest {};

TEST_F(AccesoRemotoTest, AnEmptyUserOrPasswordNeverPassesWhateverTheEnvironmentHolds) {
    CredencialesDelEntorno entorno;
    conecta();
    Cliente h(puerto());
    const std::vector<std::pair<QString, QString>> casos = {
        {"", ""}, {"SYSDBA", ""}, {"", sysdbaPassword()}, {"   ", sysdbaPassword()}};
    for (const auto& [usuario, password] : casos) {
        SCOPED_TRACE(usuario.toStdString() + (password.isEmpty() ? " without password" : " with password"));
        EXPECT_EQ(h.resultado("Checar_Usuario", QJsonArray{usuario, password}), QJsonValue(false));
        EXPECT_FALSE(servicio->metodos(0)->UsuarioValidado);
        EXPECT_FALSE(main->c.FDConnectionColectora.connected());
    }
    // the real administrator still passes
    EXPECT_EQ(h.resultado("Checar_Usuario", QJsonArray{"SYSDBA", sysdbaPassword()}), QJsonValue(true));
    espera(300);
    EXPECT_TRUE(mensajes.vistos.isEmpty()); // a refusal is no error

    // the desktop's own attaches: login and another user's authorisation go through Conectar
    for (const auto& [usuario, password] : casos) {
        fb::Database db;
        db.setParams(Conexiones::parametros(erp.empresa(QStringLiteral("FERREALAMO")), usuario, password));
        const ResultadoConexion r = main->c.Conectar(db);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(db.connected());
        EXPECT_EQ(r.mensaje, QStringLiteral("El nombre de usuario o contraseña no es válido"));
        EXPECT_EQ(r.titulo(), QStringLiteral("Error de datos"));
    }
}

// Time from sending a check to its answer, in ms.
qint64 tiempoDeCheck(Cliente& h, const QString& usuario, const QString& password, QJsonValue* respuesta) {
    QElapsedTimer t;
    t.start();
    *respuesta = h.resultado("Checar_Usuario", QJsonArray{usuario, password});
    return t.elapsed();
}

TEST_F(AccesoRemotoTest, EachFailedCheckDoublesTheWaitOfTheNextUpToTheCapAndAPassClearsIt) {
    const Usuario u = usuarioOrdinario(erp);
    conecta();
    constexpr int base = 200, tope = 1600;
    servicio->setEsperaUsuario(base, tope);
    Cliente h(puerto());
    QJsonValue r;
    tiempoDeCheck(h, u.nombre, "mala", &r);
    EXPECT_EQ(r, QJsonValue(false));
    // after 1, 2, 3 and 4 failures: 200, 400, 800 and 1600 ms
    for (const int minimo : {200, 400, 800, 1600}) {
        SCOPED_TRACE(minimo);
        EXPECT_GE(tiempoDeCheck(h, u.nombre, "mala", &r), minimo);
        EXPECT_EQ(r, QJsonValue(false));
    }
    // after 5 the cap holds (doubling would make it 3200)
    const qint64 conTope = tiempoDeCheck(h, u.nombre, u.password, &r);
    EXPECT_GE(conTope, tope);
    EXPECT_LT(conTope, 2 * tope - 200);
    EXPECT_EQ(r, QJsonValue(true));
    EXPECT_TRUE(servicio->metodos(0)->UsuarioValidado);
    // the pass cleared the count: one failure waits the base again, on any connection of the peer
    tiempoDeCheck(h, u.nombre, "mala", &r);
    Cliente otra(puerto());
    const qint64 trasReinicio = tiempoDeCheck(otra, u.nombre, "mala", &r);
    EXPECT_GE(trasReinicio, base);
    EXPECT_LT(trasReinicio, tope - 200); // not the cap the earlier failures had reached
}

TEST_F(AccesoRemotoTest, TheFirstFailedCheckHoldsTheNextOneASecondWhileEveryoneElseIsServed) {
    servicio->setEsperaUsuario(TServerContainer2::EsperaBaseMs, TServerContainer2::EsperaTopeMs);
    conecta();
    Cliente a(puerto());
    Cliente b(puerto());
    EXPECT_EQ(a.resultado("Checar_Usuario", QJsonArray{"SYSDBA", "mala"}), QJsonValue(false));
    QElapsedTimer t;
    t.start();
    a.envia(R"({"jsonrpc":"2.0","id":50,"method":"Checar_Usuario","params":["SYSDBA","otra"]})"
            "\n");
    // meanwhile the GUI thread answers another client of the same address, and its timers run
    bool temporizador = false;
    QTimer::singleShot(50, [&temporizador] { temporizador = true; });
    EXPECT_TRUE(b.resultado("Monedas").isObject());
    EXPECT_EQ(b.resultado("ServidorTxt"), QJsonValue(false));
    espera(100);
    EXPECT_TRUE(temporizador);
    EXPECT_FALSE(a.s.canReadLine());
    EXPECT_LT(t.elapsed(), 1000);
    const QJsonObject r = a.lineaSiguiente();
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_EQ(r.value("id").toInt(), 50);
    EXPECT_EQ(r.value("result"), QJsonValue(false));
}

TEST_F(AccesoRemotoTest, ParallelChecksFromOneAddressTakeTurnsWhileOthersAreServed) {
    const Usuario u = usuarioOrdinario(erp);
    conecta();
    // the first wait long enough for the other clients' calls on a loaded machine
    constexpr int base = 1000, tope = 2000;
    servicio->setEsperaUsuario(base, tope);
    constexpr int n = 10;
    std::vector<std::unique_ptr<Cliente>> intentos;
    for (int i = 0; i < n; ++i)
        intentos.push_back(std::make_unique<Cliente>(puerto()));
    Cliente otraDireccion(puerto(), QHostAddress(QStringLiteral("127.0.0.2")));
    Cliente mismaDireccion(puerto());
    ASSERT_EQ(otraDireccion.s.localAddress(), QHostAddress(QStringLiteral("127.0.0.2")));

    QElapsedTimer reloj;
    std::vector<qint64> llegada(n, -1); // ms after sending, per connection
    for (int i = 0; i < n; ++i)
        QObject::connect(&intentos[i]->s, &QTcpSocket::readyRead, [&llegada, &reloj, i] {
            if (llegada[i] < 0) llegada[i] = reloj.elapsed();
        });
    const auto respondidas = [&llegada] { return std::count_if(llegada.begin(), llegada.end(), [](qint64 t) { return t >= 0; }); };
    const auto esperaRespuestas = [&](qsizetype cuantas) {
        QElapsedTimer t;
        t.start();
        while (respondidas() < cuantas && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    reloj.start();
    for (int i = 0; i < n; ++i)
        intentos[i]->envia(QStringLiteral(R"({"jsonrpc":"2.0","id":%1,"method":"Checar_Usuario","params":["%2","mala"]})"
                                          "\n")
                               .arg(i + 1)
                               .arg(u.nombre)
                               .toUtf8());
    esperaRespuestas(1);
    ASSERT_GE(respondidas(), 1);

    // while the others wait: another address signs in and is served, as is the address's own other connection
    EXPECT_EQ(otraDireccion.resultado("Checar_Usuario", QJsonArray{u.nombre, u.password}), QJsonValue(true));
    EXPECT_TRUE(otraDireccion.resultado("Monedas").isObject());
    EXPECT_TRUE(mismaDireccion.resultado("Monedas").isObject());
    const qint64 servidos = reloj.elapsed();

    esperaRespuestas(n);
    for (int i = 0; i < n; ++i) {
        const QJsonObject r = intentos[i]->lineaSiguiente(0);
        EXPECT_EQ(r.value("id").toInt(), i + 1);
        EXPECT_EQ(r.value("result"), QJsonValue(false));
    }
    // one at a time: after the k-th failure the next answer waits base * 2^(k-1), at most the cap
    std::vector<qint64> orden = llegada;
    std::sort(orden.begin(), orden.end());
    qint64 debida = base;
    for (int k = 1; k < n; ++k) {
        SCOPED_TRACE(k);
        // (the answers are read on this thread between calls: a few ms of slack for a late read)
        EXPECT_GE(orden[k] - orden[k - 1], debida - 20);
        debida = std::min<qint64>(debida * 2, tope);
    }
    EXPECT_GE(orden[n - 1] - orden[0], base + 2 * base + 7 * tope - 20);
    // the other clients did not wait behind the ten: served before the second check was answered
    EXPECT_LT(servidos, orden[1]);
}

TEST_F(AccesoRemotoTest, ASettingTheDesktopHoldsLockedFailsTheCallAtOnceInsteadOfWaiting) {
    conecta();
    // the desktop is creating the setting a handheld asks for, not yet committed
    Conexiones& c = main->c;
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
    q.execSql(QStringLiteral("insert into kvo_registro (registro_id, nombre, tipo, padre_id, valor) "
                             "values (-1, 'ExistenciaAlmacenVer', 'V', 0, 'S')"));
    Cliente h(puerto());
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(h.resultado("MostrarExistencia"), QJsonValue(false));
    // waiting for the desktop would take 5 s, three times over, on the GUI thread
    EXPECT_LT(t.elapsed(), 4000);
    espera(400);
    ASSERT_EQ(mensajes.vistos.size(), 1);
    EXPECT_TRUE(mensajes.vistos[0].texto.contains(QStringLiteral("KVO_REGISTRO_K1")))
        << mensajes.vistos[0].texto.toStdString();
    EXPECT_FALSE(mensajes.vistos[0].texto.contains(QStringLiteral("lock time-out")));
    EXPECT_TRUE(c.fbUpdateTrans.active()); // the desktop's work is untouched
    c.TCommit();
    EXPECT_EQ(h.resultado("MostrarExistencia"), QJsonValue(true));
}

} // namespace
