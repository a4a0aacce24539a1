#pragma once

// The remote service's container: a TCP server on the GUI thread speaking JSON-RPC 2.0, one
// JSON text per line, with one TServerMethods2 per client connection. Calls run one at a time
// on the GUI thread, so they never interleave with a desktop action's database work.

#include "col_metodos.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <deque>
#include <memory>
#include <vector>

class QTcpSocket;

class TServerContainer2 : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 PuertoServicio = 212;

    // Listens on the port (0: any free one) with the connections, settings store and failure
    // hand-over of its environment; whether it could is told by escuchando().
    TServerContainer2(EntornoRemoto entorno, quint16 puerto, QObject* parent = nullptr);
    ~TServerContainer2() override;

    bool escuchando() const { return DSTCPServerTransport1.isListening(); }
    quint16 puerto() const { return DSTCPServerTransport1.serverPort(); }
    QString errorEscucha() const { return m_error; }
    int clientes() const { return int(m_conexiones.size()); }
    // The method object of the i-th open connection, in connection order.
    const TServerMethods2* metodos(int i) const { return m_conexiones.at(size_t(i))->metodos.get(); }

    // Stops listening and closes every client; their method objects go with them.
    void detener();

    // Answers a client has not taken yet, in bytes, above which its further requests wait (and the
    // network holds them back) until it has read. Tests set a small one.
    static constexpr qint64 SalidaMaxima = 64 * 1024 * 1024;
    void setSalidaMaxima(qint64 bytes) { m_salidaMaxima = bytes; }
    // What the i-th connection holds: answers not yet taken, requests read but not yet run.
    qint64 salidaPendiente(int i) const;
    qint64 entradaPendiente(int i) const;

    // One request line in, its answer line out (empty for a notification).
    QByteArray atiende(TServerMethods2& metodos, const QByteArray& linea);

    // Each failed user check from one peer address doubles the wait before that address's next check
    // is answered: base after the first failure, never more than the cap; a check that passes clears
    // it. An address's waiting checks take turns in arrival order, each answered once the previous
    // one was and the wait then due has passed, whatever connection they came on. The wait holds only
    // that connection's requests. Tests lower both.
    static constexpr int EsperaBaseMs = 1000;
    static constexpr int EsperaTopeMs = 30000;
    void setEsperaUsuario(int baseMs, int topeMs) {
        m_esperaBase = baseMs;
        m_esperaTope = topeMs;
    }

    // The plain-words notice shown when the port cannot be bound.
    static QString avisoPuerto(quint16 puerto, const QString& error);

private:
    // A request read and checked, ready to run (m null: `error` is its answer).
    struct Llamada {
        QJsonValue id;
        bool notificacion = false;
        const MetodoRemoto* m = nullptr;
        QVariantList args;
        QByteArray error;
    };
    struct Conexion {
        QPointer<QTcpSocket> socket;
        std::unique_ptr<TServerMethods2> metodos;
        QString par; // the peer's address
        QByteArray pendiente;
        bool cerrando = false;
        bool esperando = false; // a user check waits for its peer's delay
    };
    struct Fallos {
        int n = 0;
        qint64 hasta = 0; // ms of m_reloj before the next check is answered
    };
    // An address's user checks waiting for their turn, oldest first.
    struct Turno {
        Conexion* cx = nullptr;
        Llamada l;
    };
    struct Turnos {
        std::deque<Turno> cola;
        bool programado = false; // a timer takes up the first
    };

    void inicia(quint16 puerto);
    void nuevaConexion();
    void lee(Conexion* cx);
    void quita(Conexion* cx);
    bool vive(const Conexion* cx) const;
    Llamada prepara(const QByteArray& linea) const;
    QByteArray ejecuta(TServerMethods2& metodos, const Llamada& l);
    // Runs one call and writes its answer; false when the call ended the connection or the service.
    bool responde(Conexion* cx, const Llamada& l);
    void anotaCheck(const QString& par, bool paso);
    qint64 faltaPara(const QString& par) const; // ms before the address's next check may be answered
    bool checkEspera(const QString& par) const;
    void esperaCheck(const QString& par);
    void programaTurno(Turnos& t, const QString& par, qint64 ms);
    void tomaTurno(const QString& par);

    EntornoRemoto m_entorno;
    QTcpServer DSTCPServerTransport1;
    std::vector<std::unique_ptr<Conexion>> m_conexiones;
    qint64 m_salidaMaxima = SalidaMaxima;
    QString m_error;
    bool m_ocupado = false; // a call is running
    int m_esperaBase = EsperaBaseMs;
    int m_esperaTope = EsperaTopeMs;
    QElapsedTimer m_reloj;
    QHash<QString, Fallos> m_fallos;
    QHash<QString, Turnos> m_turnos;
};

// The running program's container (null when none).
extern TServerContainer2* ServerContainer2;
