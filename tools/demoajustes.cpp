// Prepares a demo company for the program's first start: brings the program's own schema up to
// date (as the first administrator login would) and saves the configuration dialog with the
// values given set in it, as an administrator would in the dialog: every value goes through the
// dialog's checks, and a value the dialog would refuse stops the tool with nothing stored. Only
// the values given are stored (the dialog's save stores only what was changed in it); without
// any, the dialog is not saved at all.
//
//   demoajustes <data-dir> <company> --server HOST "Name=value"...
//
// Names are the settings' stored names; numbered ones carry their number ("listaprecios1=11").
// Settings of the program that the dialog does not show are stored as given.
// The administrator's password comes from the file named by KVO_FB_PASSWORD_FILE, never from
// the command line.

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/configuracion_dialogo.h"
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
    try {
    ajustes::Configuracion k = ajustes::CargaConfiguracion(c, registro);
    const ajustes::ValoresConfig leidos = k.valores;
    bool enDialogo = false;
    // settings of the program that the dialog does not show are stored as given, after its save
    QList<std::pair<ajustes::Ajuste, QString>> otros;
    for (const QString& par : args.mid(2)) {
        const qsizetype igual = par.indexOf(QLatin1Char('='));
        const ajustes::Ajuste* fuera = nullptr;
        for (const ajustes::Ajuste& x : ajustes::catalogo())
            if (!x.enDialogo && !x.carpeta.porUsuario && x.nombre == par.left(igual)) fuera = &x;
        if (igual > 0 && fuera) {
            otros.append({*fuera, par.mid(igual + 1)});
            continue;
        }
        QString error;
        if (igual <= 0 || !ajustes::PonValor(k.valores, k.listas, par.left(igual), par.mid(igual + 1), &error)) {
            err() << empresa << ": " << (igual <= 0 ? par + QStringLiteral(": not Name=value") : error) << "\n";
            return 2;
        }
        enDialogo = true;
    }
    const ajustes::Rechazo rechazo =
        enDialogo ? ajustes::GuardaConfiguracion(c, registro, k.valores, leidos, k.listas, QString())
                  : ajustes::Rechazo::Ninguno;
    if (rechazo != ajustes::Rechazo::Ninguno) {
        err() << empresa << ": " << ajustes::TextoRechazo(rechazo) << "\n";
        return 2;
    }
    for (const auto& [a, valor] : otros)
        ajustes::Guarda(registro, a, valor);
    } catch (const std::exception& e) {
        err() << empresa << ": " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    c.cerrar();
    return 0;
}
