#pragma once

// A handheld's side of the remote service in window tests: one JSON-RPC call on its connection.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace rpc_prueba {

// One call with the id `id`, the event loop running until its answer comes (15 s at most).
inline QJsonObject llama(QTcpSocket& s, int id, const char* metodo, const QJsonArray& params) {
    const QJsonObject o{{"jsonrpc", "2.0"}, {"id", id}, {"method", metodo}, {"params", params}};
    s.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n");
    QElapsedTimer t;
    t.start();
    while (!s.canReadLine() && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return QJsonDocument::fromJson(s.readLine()).object();
}

} // namespace rpc_prueba
