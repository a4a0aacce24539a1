// Prepares a demo company for the program's first start: brings the program's own schema up to
// date (as the first administrator login would) and stores settings that the configuration
// dialog would otherwise have to set first.
//
//   demoajustes <data-dir> <company> --server HOST "Name=value"...
//
// The administrator's password comes from the file named by KVO_FB_PASSWORD_FILE, never from
// the command line. Only settings of the program's catalogue are accepted.

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/registro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

QString adminPassword() {
    QFile f(qEnvironmentVariable("KVO_FB_PASSWORD_FILE"));
    if (f.open(QIODevice::ReadOnly)) return QString::fromUtf8(f.readAll()).trimmed();
    return {};
}

bool conecta(Conexiones& c, fb::Database& db, const QString& servidor, const QString& ruta) {
    db.setParams(Conexiones::parametros(servidor + QLatin1Char(':') + ruta, QStringLiteral("SYSDBA"),
                                        adminPassword()));
    const ResultadoConexion r = c.Conectar(db);
    if (!r.ok) err() << ruta << ": " << r.mensaje << "\n";
    return r.ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const qsizetype s = args.indexOf(QStringLiteral("--server"));
    if (args.size() < 4 || s < 0 || s + 1 >= args.size()) {
        err() << "usage: demoajustes <data-dir> <company> --server HOST \"Name=value\"...\n";
        return 2;
    }
    const QString servidor = args.at(s + 1);
    args.remove(s, 2);
    const QDir datos(args.at(0));
    const QString empresa = args.at(1);

    Conexiones c;
    if (!conecta(c, c.fbConfig, servidor, datos.filePath(QStringLiteral("System/Config.fdb"))) ||
        !conecta(c, c.fbMetadatos, servidor, datos.filePath(QStringLiteral("System/Metadatos.fdb"))) ||
        !conecta(c, c.fbDatabase, servidor, datos.filePath(empresa + QStringLiteral(".fdb"))))
        return 1;

    ActualizaDB actualiza(c);
    actualiza.setLog([&empresa](const QString& l) { err() << empresa << ": " << l << "\n"; });
    const ActualizaDB::Resultado r = actualiza.Ejecuta();
    if (r.rechazada || !r.completa) {
        err() << empresa << ": the program's schema could not be brought up to date\n";
        return 1;
    }

    AlmacenRegistro registro(c);
    for (const QString& par : args.mid(2)) {
        const qsizetype igual = par.indexOf(QLatin1Char('='));
        const QString nombre = par.left(igual);
        const ajustes::Ajuste* a = nullptr;
        for (const ajustes::Ajuste& x : ajustes::catalogo())
            if (x.nombre == nombre && x.usuario.isEmpty() && !x.numerado) a = &x;
        if (igual <= 0 || !a) {
            err() << "not a setting of the program: " << par << "\n";
            return 2;
        }
        ajustes::Guarda(registro, *a, par.mid(igual + 1));
    }
    c.cerrar();
    return 0;
}
