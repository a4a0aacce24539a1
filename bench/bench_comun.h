#pragma once
// What the program's benchmarks share: timing and the connection to the company database
// named on the command line ("<database> [server-host]").

#include "base/conexiones.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {

inline double ms(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

inline double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `trabajo` on a thread of its own while this (the GUI) thread serves a remote service's
// calls; ms it took.
inline double conServicio(const std::function<void()>& trabajo) {
    std::atomic<bool> listo{false};
    QElapsedTimer t;
    t.start();
    std::thread h([&] {
        trabajo();
        listo = true;
    });
    while (!listo)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    h.join();
    return double(t.nsecsElapsed()) / 1e6;
}

// The company database of argv[1], embedded, or through argv[2]'s server (password from ISC_PASSWORD).
inline fb::ConnectParams parametros(int argc, char** argv) {
    const QString ruta = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString host = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    fb::ConnectParams p;
    p.database = host.isEmpty() ? ruta : host + QLatin1Char(':') + ruta;
    p.user = QStringLiteral("SYSDBA");
    p.password = host.isEmpty() ? QString() : qEnvironmentVariable("ISC_PASSWORD");
    p.role = Conexiones::Rol;
    return p;
}

// The program's attach refuses an empty password; the embedded engine checks none, so without a
// server the benchmarks attach through the database layer itself.
inline ResultadoConexion conectaBase(Conexiones& c, fb::Database& db) {
    if (!db.params().password.isEmpty()) return c.Conectar(db);
    ResultadoConexion r;
    try {
        db.connect();
    } catch (const fb::Error& e) {
        r.ok = false;
        r.mensaje = e.text();
    }
    return r;
}

// A database file of the run as SYSDBA, embedded or through `host`'s server (password from ISC_PASSWORD).
inline fb::ConnectParams parametrosArchivo(const QString& file, const QString& host) {
    fb::ConnectParams p =
        Conexiones::parametros(file, QStringLiteral("SYSDBA"), qEnvironmentVariable("ISC_PASSWORD"));
    p.database = host.isEmpty() ? file : host + QLatin1Char(':') + file;
    return p;
}

// Attaches `db` of the program's connections to that file; throws with the reason on failure.
inline void conectaArchivo(Conexiones& c, fb::Database& db, const QString& file, const QString& host) {
    db.setParams(parametrosArchivo(file, host));
    const ResultadoConexion r = conectaBase(c, db);
    if (!r.ok) throw std::runtime_error(r.mensaje.toStdString());
}

// Connects the program's company connection; says why on failure.
inline bool conecta(Conexiones& c, const fb::ConnectParams& p) {
    c.fbDatabase.setParams(p);
    const ResultadoConexion rc = conectaBase(c, c.fbDatabase);
    if (!rc.ok)
        std::fprintf(stderr, "%s\n", rc.mensaje.toLocal8Bit().constData());
    return rc.ok;
}

} // namespace bench
