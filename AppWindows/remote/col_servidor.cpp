/*
 * Runs the TCP service through which handhelds and price checkers call TServerMethods2, with one
 * JSON request per line. Each connection has its own method object; lee cuts the lines, prepara
 * parses and checks a request, and responde runs it through ejecuta and writes the answer. Calls
 * run one at a time under m_ocupado, and since a call may spin a nested event loop, its connection
 * may be gone when it returns. Checar_Usuario has a further step: failures are counted by address
 * in m_fallos, and checks that must wait line up in m_turnos until a timer takes them.
 */
#include "col_servidor.h"

#include "col_json.h"

#include "base/registro.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cmath>

// Set by the first container that finds it null and cleared only by that same one, so a second
// container neither replaces nor clears it.
TServerContainer2* ServerContainer2 = nullptr;

// ---- container ----

TServerContainer2::TServerContainer2(EntornoRemoto entorno, quint16 puerto, QObject* parent)
    : QObject(parent), m_entorno(std::move(entorno)) {
    inicia(puerto);
    if (!ServerContainer2) ServerContainer2 = this;
}

TServerContainer2::~TServerContainer2() {
    detener();
    if (ServerContainer2 == this) ServerContainer2 = nullptr;
}

QString TServerContainer2::avisoPuerto(quint16 puerto, const QString& error) {
    return QStringLiteral("El servicio para colectoras no pudo abrir el puerto %1 (%2).\r"
                          "Las colectoras y verificadores no podrán conectarse; el resto del programa "
                          "funciona normalmente.")
        .arg(puerto)
        .arg(error);
}

// A port that cannot be opened does not throw: the reason stays in m_error and the container lives
// on without serving.
void TServerContainer2::inicia(quint16 puerto) {
    // The waits in m_fallos are moments on this clock, so it must run before any check is counted.
    m_reloj.start();
    connect(&DSTCPServerTransport1, &QTcpServer::newConnection, this, &TServerContainer2::nuevaConexion);
    if (!DSTCPServerTransport1.listen(QHostAddress::Any, puerto)) m_error = DSTCPServerTransport1.errorString();
}

void TServerContainer2::detener() {
    DSTCPServerTransport1.close();
    // The list is moved out first, so during the teardown vive answers false for every connection.
    auto conexiones = std::move(m_conexiones);
    m_conexiones.clear();
    // A timer already armed still fires, but tomaTurno then finds no entry for its address and
    // returns.
    m_turnos.clear();
    for (auto& cx : conexiones) {
        if (cx->socket) {
            // abort() can emit disconnected, which would call quita in the middle of this loop.
            cx->socket->disconnect(this);
            cx->socket->abort();
            delete cx->socket.data();
        }
        cx->metodos.reset();
    }
}

// at() throws std::out_of_range for an index outside the list; the same holds for
// entradaPendiente.
qint64 TServerContainer2::salidaPendiente(int i) const {
    const Conexion& cx = *m_conexiones.at(size_t(i));
    return cx.socket ? cx.socket->bytesToWrite() : 0;
}

// Adds the bytes already taken into pendiente to those still in the socket's buffer. What the
// network holds back beyond that is not counted.
qint64 TServerContainer2::entradaPendiente(int i) const {
    const Conexion& cx = *m_conexiones.at(size_t(i));
    return cx.pendiente.size() + (cx.socket ? cx.socket->bytesAvailable() : 0);
}

void TServerContainer2::nuevaConexion() {
    while (QTcpSocket* s = DSTCPServerTransport1.nextPendingConnection()) {
        // The server owns the sockets it hands out; from here on the container is the parent.
        s->setParent(this);
        auto cx = std::make_unique<Conexion>();
        cx->socket = s;
        cx->metodos = std::make_unique<TServerMethods2>(m_entorno);
        // one address whether it came over IPv4 or as IPv4 mapped into IPv6
        bool v4 = false;
        const quint32 ip4 = s->peerAddress().toIPv4Address(&v4);
        // This text is the key of m_fallos and m_turnos, so all clients behind one address share
        // its failures and its queue.
        cx->par = v4 ? QHostAddress(ip4).toString() : s->peerAddress().toString();
        // The handlers below keep this plain pointer. It survives the move into the list, because
        // only the unique_ptr moves, and quita cuts the socket's signals before the object is
        // freed.
        Conexion* p = cx.get();
        m_conexiones.push_back(std::move(cx));
        // a client that sends without reading is held back by the network, not by our memory
        s->setReadBufferSize(1024 * 1024);
        connect(s, &QTcpSocket::readyRead, this, [this, p] { lee(p); });
        // Resumes a lee that stopped because too many answers were unsent. Lines already in
        // pendiente bring no new readyRead, so without this they could stay there.
        connect(s, &QTcpSocket::bytesWritten, this, [this, p] {
            if (p->socket && p->socket->bytesToWrite() <= m_salidaMaxima) lee(p);
        });
        connect(s, &QTcpSocket::disconnected, this, [this, p] { quita(p); });
    }
}

void TServerContainer2::quita(Conexion* cx) {
    for (auto it = m_conexiones.begin(); it != m_conexiones.end(); ++it) {
        if (it->get() != cx) continue;
        // Taken out of the list before the erase, so the object lives until the return, after its
        // turn and its signals are gone.
        std::unique_ptr<Conexion> propia = std::move(*it);
        m_conexiones.erase(it);
        // its waiting check gives up its turn (an armed timer finds the queue as it is then)
        if (auto t = m_turnos.find(propia->par); t != m_turnos.end()) {
            std::erase_if(t->cola, [cx](const Turno& x) { return x.cx == cx; });
            // With a timer armed the entry stays; tomaTurno removes it when it finds the queue
            // empty.
            if (t->cola.empty() && !t->programado) m_turnos.erase(t);
        }
        if (propia->socket) {
            propia->socket->disconnect(this);
            // This runs inside the socket's own disconnected signal, so the socket must not be
            // destroyed until control is back in the event loop.
            propia->socket->deleteLater();
        }
        return; // the method object goes with it
    }
}

// Compares addresses only and never reads through cx before it is found, so it can be asked about
// a connection that has been freed. One that is closing counts as gone.
bool TServerContainer2::vive(const Conexion* cx) const {
    for (const auto& c : m_conexiones)
        if (c.get() == cx) return c->socket && !c->cerrando;
    return false;
}

// A passed check forgets the address's failures. Otherwise the wait doubles with each failure in a
// row up to m_esperaTope: with a base of 1000 ms and a top of 5000, four failures give 1000, 2000,
// 4000 and 5000.
void TServerContainer2::anotaCheck(const QString& par, bool paso) {
    if (paso) {
        m_fallos.remove(par);
        return;
    }
    Fallos& f = m_fallos[par];
    ++f.n;
    qint64 espera = m_esperaBase;
    // Stops once the top is reached, so a long run of failures cannot overflow espera.
    for (int i = 1; i < f.n && espera < m_esperaTope; ++i)
        espera *= 2;
    f.hasta = m_reloj.elapsed() + std::min<qint64>(espera, m_esperaTope);
}

// Runs one call and writes its answer. False means that the connection is closing or no longer
// exists, so the caller must not touch cx afterwards.
bool TServerContainer2::responde(Conexion* cx, const Llamada& l) {
    m_ocupado = true;
    QByteArray respuesta;
    try {
        respuesta = ejecuta(*cx->metodos, l);
    } catch (...) {
        // If the flag stayed set, lee and tomaTurno would keep putting off every later request.
        m_ocupado = false;
        throw;
    }
    m_ocupado = false;
    // the call may have ended the connection (or the whole service) in a nested loop
    if (!vive(cx)) return false;
    // The outcome is read from the method object and not from the answer, so a check sent as a
    // notification counts too. A request that prepara refused has l.m null and is not counted.
    if (l.m && l.m->nombre == QLatin1String("Checar_Usuario")) anotaCheck(cx->par, cx->metodos->UsuarioValidado);
    if (!respuesta.isEmpty()) cx->socket->write(respuesta);
    return true;
}

// Runs the requests of one client until its input ends, its answers pile up, or a check has to
// wait. It does nothing while the client waits for its turn; tomaTurno calls it again then.
void TServerContainer2::lee(Conexion* cx) {
    if (cx->cerrando || !cx->socket || cx->esperando) return;
    if (m_ocupado) {
        // a nested event loop inside a call: take this client up once the call is over
        QPointer<QTcpSocket> s = cx->socket;
        QTimer::singleShot(1, this, [this, s, cx] {
            for (auto& c : m_conexiones)
                if (c.get() == cx && s) lee(cx);
        });
        return;
    }
    for (;;) {
        // the client has not taken its answers: its next requests wait (bytesWritten resumes)
        if (cx->socket->bytesToWrite() > m_salidaMaxima) return;
        // pendiente can still hold whole lines from an earlier read, so it is searched before the
        // socket is asked for more.
        qsizetype fin = cx->pendiente.indexOf('\n');
        if (fin < 0 && cx->socket->bytesAvailable() > 0) {
            // read no more than one line can hold: requests not yet run stay in the network. Ask
            // for what has come, never for the limit: read(n) makes a buffer of n bytes first.
            const qint64 cabe = colrpc::LineaMaxima + 2 - cx->pendiente.size();
            // Keeps pendiente at no more than LineaMaxima + 2 bytes: with 100 bytes already there,
            // at most LineaMaxima - 98 are added.
            cx->pendiente.append(cx->socket->read(std::min(cx->socket->bytesAvailable(), cabe)));
            fin = cx->pendiente.indexOf('\n');
        }
        // a line over the limit, whether or not its end has come in the same read: answer once and close
        if ((fin < 0 ? cx->pendiente.size() : fin) > colrpc::LineaMaxima) {
            // From here on lee ignores the client's input and vive reports the connection as gone.
            cx->cerrando = true;
            cx->pendiente.clear();
            cx->socket->write(colrpc::respuestaError(QJsonValue::Null, colrpc::codigo::SolicitudInvalida,
                                                     QStringLiteral("La solicitud excede 16 MiB.")));
            // Unlike abort(), this sends what is still to be written before closing, so the client
            // can receive the error.
            cx->socket->disconnectFromHost();
            return;
        }
        // No complete line yet. If the socket is empty too, the next readyRead brings control back
        // here.
        if (fin < 0) {
            if (cx->socket->bytesAvailable() > 0) continue;
            return;
        }
        QByteArray linea = cx->pendiente.left(fin);
        cx->pendiente.remove(0, fin + 1);
        // Lines may end in CR LF as well as LF. Blank ones are skipped without an answer.
        if (linea.endsWith('\r')) linea.chop(1);
        if (linea.trimmed().isEmpty()) continue;
        const Llamada l = prepara(linea);
        if (l.m && l.m->nombre == QLatin1String("Checar_Usuario") && checkEspera(cx->par)) {
            // this connection waits (its later requests with it) behind its address's earlier checks;
            // the loop serves everyone else
            cx->esperando = true;
            m_turnos[cx->par].cola.push_back({cx, l});
            esperaCheck(cx->par);
            return;
        }
        if (!responde(cx, l)) return;
    }
}

// Milliseconds until the address may check again; zero or less means now. A failure at 5000 with a
// wait of 2000 sets hasta to 7000, so at 5500 there are 1500 left.
qint64 TServerContainer2::faltaPara(const QString& par) const {
    const auto f = m_fallos.constFind(par);
    return f == m_fallos.cend() ? 0 : f->hasta - m_reloj.elapsed();
}

// An entry in m_turnos is reason enough to wait even when no delay is due, so a new check cannot
// overtake those in line.
bool TServerContainer2::checkEspera(const QString& par) const {
    return m_turnos.contains(par) || faltaPara(par) > 0;
}

// programado keeps an address to one timer at a time. The timer holds the address and not the
// entry, which may be gone when it fires.
void TServerContainer2::programaTurno(Turnos& t, const QString& par, qint64 ms) {
    t.programado = true;
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, this, [this, par] { tomaTurno(par); });
}

// Arms the timer for the next check in line, unless one is armed already. An empty entry is
// removed here, or checkEspera would go on sending that address's checks to the queue.
void TServerContainer2::esperaCheck(const QString& par) {
    auto it = m_turnos.find(par);
    if (it == m_turnos.end() || it->programado) return;
    if (it->cola.empty()) {
        m_turnos.erase(it);
        return;
    }
    programaTurno(*it, par, std::max<qint64>(faltaPara(par), 0));
}

void TServerContainer2::tomaTurno(const QString& par) {
    auto it = m_turnos.find(par);
    if (it == m_turnos.end()) return;
    it->programado = false;
    const qint64 falta = faltaPara(par);
    // The wait is at least 1 ms, because a timer of 0 would fire on each pass of the nested loop
    // while the call is still running.
    if (m_ocupado || falta > 0) {
        // a call runs in a nested loop, or the timer came early: try again after it
        programaTurno(*it, par, std::max<qint64>(falta, 1));
        return;
    }
    if (it->cola.empty()) {
        m_turnos.erase(it);
        return;
    }
    // Copied before pop_front destroys the original. Its cx is still valid, since quita takes a
    // connection's turns out of the queue before freeing it.
    const Turno t = it->cola.front();
    it->cola.pop_front();
    Conexion* cx = t.cx;
    cx->esperando = false;
    // the queue stays while the check runs, so that a check arriving meanwhile lines up behind it
    const bool sigue = vive(cx) && responde(cx, t.l);
    // the next one waits for what this answer made due
    esperaCheck(par);
    // Takes up the requests that came in behind the check.
    if (sigue) lee(cx);
}

namespace {

using colrpc::ErrorProtocolo;
namespace cod = colrpc::codigo;

QString tipoTexto(TipoParametro t) {
    switch (t) {
    case TipoParametro::Texto: return QStringLiteral("texto");
    case TipoParametro::Entero: return QStringLiteral("entero");
    case TipoParametro::Booleano: return QStringLiteral("true/false");
    case TipoParametro::FechaHora: return QStringLiteral("fecha \"AAAA-MM-DD\" o \"AAAA-MM-DDTHH:MM:SS.ffff\"");
    case TipoParametro::Tabla: return QStringLiteral("un conjunto de datos");
    }
    return QString();
}

// Converts strictly by the declared type: a number in quotes is refused for Entero. mal always
// throws; its return type is there only so that each case can write return mal().
QVariant argumento(const ParametroRemoto& p, const QJsonValue& v) {
    auto mal = [&p]() -> QVariant {
        throw ErrorProtocolo(cod::ParametrosInvalidos,
                             QStringLiteral("El parámetro %1 debe ser %2.").arg(p.nombre, tipoTexto(p.tipo)));
    };
    switch (p.tipo) {
    case TipoParametro::Texto:
        if (!v.isString()) return mal();
        return v.toString();
    case TipoParametro::Entero: {
        if (!v.isDouble()) return mal();
        const double d = v.toDouble();
        // JSON numbers arrive as double. 5.0 is accepted, while 5.5 and 2147483648 are refused,
        // the last for being outside the signed 32-bit range.
        if (!std::isfinite(d) || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) return mal();
        return qint64(d);
    }
    case TipoParametro::Booleano:
        if (!v.isBool()) return mal();
        return v.toBool();
    case TipoParametro::FechaHora: {
        const auto t = v.isString() ? colrpc::leeFechaHora(v.toString()) : std::nullopt;
        if (!t) return mal();
        return QVariant::fromValue(*t);
    }
    case TipoParametro::Tabla: {
        auto t = std::make_shared<mt::Table>();
        try {
            colrpc::decodificaTabla(v, *t);
        } catch (const ErrorProtocolo& e) {
            // The decoder's text is kept with the parameter's name in front, so the client learns
            // which table was wrong.
            throw ErrorProtocolo(cod::ParametrosInvalidos, QStringLiteral("El parámetro %1: %2").arg(p.nombre, e.texto()));
        }
        return QVariant::fromValue(TablaRemota(std::move(t)));
    }
    }
    return mal();
}

// Gives the arguments in the declared order, whether they came as an array by position or as an
// object by name. There are no optional ones: too few, too many or unknown names throw.
QVariantList argumentos(const MetodoRemoto& m, const QJsonValue& params) {
    QVariantList r;
    const auto& ps = m.parametros;
    if (params.isUndefined() || params.isNull()) {
        if (!ps.isEmpty())
            throw ErrorProtocolo(cod::ParametrosInvalidos,
                                 QStringLiteral("%1 espera %2 parámetros.").arg(m.nombre).arg(ps.size()));
        return r;
    }
    if (params.isArray()) {
        const QJsonArray a = params.toArray();
        if (a.size() != ps.size())
            throw ErrorProtocolo(cod::ParametrosInvalidos,
                                 QStringLiteral("%1 espera %2 parámetros.").arg(m.nombre).arg(ps.size()));
        for (qsizetype i = 0; i < a.size(); ++i)
            r << argumento(ps[i], a.at(i));
        return r;
    }
    const QJsonObject o = params.toObject();
    // Unknown names are looked for before missing ones, so a misspelled name is reported as
    // unknown and not as a missing parameter.
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool conocido = false;
        for (const ParametroRemoto& p : ps)
            conocido = conocido || p.nombre == it.key();
        if (!conocido)
            throw ErrorProtocolo(cod::ParametrosInvalidos,
                                 QStringLiteral("%1 no tiene el parámetro %2.").arg(m.nombre, it.key()));
    }
    for (const ParametroRemoto& p : ps) {
        if (!o.contains(p.nombre))
            throw ErrorProtocolo(cod::ParametrosInvalidos, QStringLiteral("Falta el parámetro %1.").arg(p.nombre));
        r << argumento(p, o.value(p.nombre));
    }
    return r;
}

// The table is encoded at once, because the pointer leads to data that the next call on the same
// method object may replace. A value of no listed kind becomes null.
QJsonValue aJson(const ValorRemoto& v) {
    if (std::holds_alternative<bool>(v)) return std::get<bool>(v);
    // JSON numbers are doubles here, exact for integers up to 9007199254740992.
    if (std::holds_alternative<qint64>(v)) return double(std::get<qint64>(v));
    if (std::holds_alternative<QString>(v)) return std::get<QString>(v);
    if (std::holds_alternative<const mt::Table*>(v)) return colrpc::codificaTabla(*std::get<const mt::Table*>(v));
    return QJsonValue::Null;
}

} // namespace

// Turns a line into a call without running it. A protocol error does not leave this method: its
// answer is kept in l.error with l.m null, and ejecuta returns it when the call's turn comes.
TServerContainer2::Llamada TServerContainer2::prepara(const QByteArray& linea) const {
    Llamada l;
    l.id = QJsonValue::Null;
    try {
        // The id is passed by address so that it can be filled in before a later error throws, and
        // the error answer can then carry it.
        const colrpc::Solicitud s = colrpc::leeSolicitud(linea, &l.id);
        l.notificacion = s.notificacion;
        const MetodoRemoto* m = buscaMetodo(s.metodo);
        if (!m) throw ErrorProtocolo(cod::MetodoDesconocido, QStringLiteral("Método desconocido: %1").arg(s.metodo));
        l.args = argumentos(*m, s.params);
        l.m = m;
    } catch (const ErrorProtocolo& e) {
        l.m = nullptr;
        // A notification gets no answer, not even for an unknown method or wrong arguments.
        if (!l.notificacion) l.error = colrpc::respuestaError(l.id, e.codigo(), e.texto());
    }
    return l;
}

// Gives the bytes to send, or none for a notification, whether the call worked or failed.
QByteArray TServerContainer2::ejecuta(TServerMethods2& metodos, const Llamada& l) {
    if (!l.m) return l.error;
    QJsonValue resultado;
    // a setting row the desktop holds locked fails the call at once instead of freezing the GUI thread
    AlmacenRegistro::SinEspera sinEspera(m_entorno.registro ? m_entorno.registro() : nullptr);
    // A protocol error keeps its own code, while other exceptions go out as FallaMetodo. Encoding
    // the result is inside the try as well, so its errors are answered the same way.
    try {
        resultado = aJson(l.m->llama(metodos, l.args));
    } catch (const ErrorProtocolo& e) {
        if (l.notificacion) return {};
        return colrpc::respuestaError(l.id, e.codigo(), e.texto());
    } catch (const std::exception& e) {
        // the methods that let their error reach the client
        if (l.notificacion) return {};
        return colrpc::respuestaError(l.id, cod::FallaMetodo, textoDeError(e));
    }
    if (l.notificacion) return {};
    return colrpc::respuesta(l.id, resultado);
}

// Runs one line directly on the given method object: no connection, no queue for checks, no count
// of failures, and m_ocupado is left alone.
QByteArray TServerContainer2::atiende(TServerMethods2& metodos, const QByteArray& linea) {
    return ejecuta(metodos, prepara(linea));
}
