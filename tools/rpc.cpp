// rpc HOST PORT METHOD [params-json] [METHOD [params-json]]...: calls the methods of the remote service
// one after another on one connection (an upload needs the user check on its own connection) and prints
// each answer line (the result, or the error object) on standard output.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 4) {
        std::fprintf(stderr, "uso: rpc HOST PUERTO METODO [parametros-json] [METODO [parametros-json]]...\n");
        return 2;
    }
    QList<QJsonObject> llamadas;
    for (int i = 3; i < a.size(); ++i) {
        QJsonObject req{{"jsonrpc", "2.0"}, {"id", int(llamadas.size()) + 1}, {"method", a[i]}};
        if (i + 1 < a.size() && (a[i + 1].startsWith(u'[') || a[i + 1].startsWith(u'{'))) {
            QJsonParseError e{};
            const QJsonDocument p = QJsonDocument::fromJson(a[++i].toUtf8(), &e);
            if (e.error != QJsonParseError::NoError || (!p.isArray() && !p.isObject())) {
                std::fprintf(stderr, "parametros de %s: se espera un arreglo u objeto JSON\n",
                             qPrintable(req.value("method").toString()));
                return 2;
            }
            req.insert("params", p.isArray() ? QJsonValue(p.array()) : QJsonValue(p.object()));
        }
        llamadas << req;
    }
    QTcpSocket s;
    s.connectToHost(a[1], quint16(a[2].toUInt()));
    if (!s.waitForConnected(10000)) {
        std::fprintf(stderr, "%s\n", qPrintable(s.errorString()));
        return 1;
    }
    int estado = 0;
    for (const QJsonObject& req : llamadas) {
        s.write(QJsonDocument(req).toJson(QJsonDocument::Compact) + "\n");
        while (!s.canReadLine())
            if (!s.waitForReadyRead(600000)) {
                std::fprintf(stderr, "sin respuesta: %s\n", qPrintable(s.errorString()));
                return 1;
            }
        const QByteArray linea = s.readLine();
        std::fwrite(linea.constData(), 1, size_t(linea.size()), stdout);
        std::fflush(stdout);
        if (QJsonDocument::fromJson(linea).object().contains("error")) estado = 3;
    }
    return estado;
}
