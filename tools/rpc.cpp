// rpc HOST PORT METHOD [params-json]: calls one method of the remote service and prints the
// answer line (the result, or the error object) on standard output.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 4 || a.size() > 5) {
        std::fprintf(stderr, "uso: rpc HOST PUERTO METODO [parametros-json]\n");
        return 2;
    }
    QJsonObject req{{"jsonrpc", "2.0"}, {"id", 1}, {"method", a[3]}};
    if (a.size() == 5) {
        QJsonParseError e{};
        const QJsonDocument p = QJsonDocument::fromJson(a[4].toUtf8(), &e);
        if (e.error != QJsonParseError::NoError || (!p.isArray() && !p.isObject())) {
            std::fprintf(stderr, "parametros: se espera un arreglo u objeto JSON\n");
            return 2;
        }
        req.insert("params", p.isArray() ? QJsonValue(p.array()) : QJsonValue(p.object()));
    }
    QTcpSocket s;
    s.connectToHost(a[1], quint16(a[2].toUInt()));
    if (!s.waitForConnected(10000)) {
        std::fprintf(stderr, "%s\n", qPrintable(s.errorString()));
        return 1;
    }
    s.write(QJsonDocument(req).toJson(QJsonDocument::Compact) + "\n");
    while (!s.canReadLine())
        if (!s.waitForReadyRead(600000)) {
            std::fprintf(stderr, "sin respuesta: %s\n", qPrintable(s.errorString()));
            return 1;
        }
    const QByteArray linea = s.readLine();
    std::fwrite(linea.constData(), 1, size_t(linea.size()), stdout);
    return QJsonDocument::fromJson(linea).object().contains("error") ? 3 : 0;
}
