#pragma once

// The remote service's tests: a signed-out main window with its service on a free port, handhelds
// as TCP clients on the GUI thread, and the notices the desktop would show.

#include "support/testenv.h"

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
#include <memory>
#include <thread>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace servicio_prueba {

using namespace testenv;

inline QApplication* app() {
    if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) return a;
    static int argc = 1;
    static char nombre[] = "test_remote";
    static char* argv[] = {nombre, nullptr};
    return new QApplication(argc, argv);
}

inline void espera(int ms) {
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
    explicit Cliente(quint16 puerto, const QHostAddress& desde = QHostAddress()) {
        // another peer address: a socket bound to another loopback address (127.0.0.2)
        if (!desde.isNull()) s.bind(desde);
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

inline QStringList columnas(const QJsonValue& tabla) {
    QStringList r;
    for (const QJsonValue c : tabla.toObject().value("columns").toArray())
        r << c.toObject().value("name").toString();
    return r;
}

// Rows as text, a cell per column, for comparing with a direct query.
inline QStringList filasTexto(const QJsonValue& tabla) {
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

// Small helpers over a wire table.
inline QJsonArray filas(const QJsonValue& tabla) {
    return tabla.toObject().value("rows").toArray();
}
inline QJsonValue celda(const QJsonValue& tabla, int fila, const QString& columna) {
    const int c = int(columnas(tabla).indexOf(columna));
    return filas(tabla).at(fila).toArray().at(c);
}

class ServicioTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        main = std::make_unique<TfMain>();
        main->FirstTime = false;
        servicio = creaServicioRemoto(*main, quint16(0));
        ASSERT_TRUE(servicio->escuchando()) << servicio->errorEscucha().toStdString();
        // failed user checks delay the next one from this address; not what most tests look at
        servicio->setEsperaUsuario(1, 1);
    }
    void TearDown() override {
        servicio.reset();
        main.reset();
    }
    void conecta(const QString& empresa = QStringLiteral("FERREALAMO")) {
        fb::Database& db = main->c.fbDatabase;
        db.setParams(Conexiones::parametros(erp.empresa(empresa), QStringLiteral("SYSDBA"), sysdbaPassword()));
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
    // Statements run and committed at once, as another program's writes would be.
    void ejecuta(const QStringList& sentencias) {
        fb::Transaction tr(main->c.fbDatabase);
        tr.start();
        fb::Statement q(main->c.fbDatabase, &tr);
        for (const QString& x : sentencias)
            q.execSql(x);
        tr.commit();
    }
    quint16 puerto() const { return servicio->puerto(); }
    // The notices handed to the desktop, which shows them once the call has answered: their texts
    // once `esperados` came (a little longer for none, so that a stray one is caught); emptied.
    QStringList avisos(int esperados = 0) {
        QElapsedTimer t;
        t.start();
        while (mensajes.vistos.size() < esperados && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        espera(esperados ? 30 : 150);
        QStringList r;
        for (const MensajeMostrado& m : mensajes.vistos)
            r << m.texto;
        mensajes.vistos.clear();
        return r;
    }

    ErpCopy erp;
    Mensajes mensajes;
    std::unique_ptr<TfMain> main;
    std::unique_ptr<TServerContainer2> servicio;
};

} // namespace servicio_prueba
