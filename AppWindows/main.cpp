#include "articles/cat_articulos_lista.h"
#include "articles/col_Cenefa.h"
#include "articles/col_articulos.h"
#include "comun/aplicacion.h"
#include "inventory/tflistainventarios.h"
#include "inventory/tflistamovimientos.h"
#include "inventory/tfrep_diferencias.h"
#include "purchasing/cmp_maestro.h"
#include "shell/senales.h"
#include "shell/servicio_remoto.h"
#include "shell/tfconfig.h"
#include "shell/tfmodseguridad.h"
#include "shell/tfmain.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QTranslator>
#include <unistd.h>

int main(int argc, char** argv) {
    // one instance per user: a second start ends at once, without a message
    QLockFile instancia(QDir::tempPath() + QStringLiteral("/Pravolen-%1.lock").arg(getuid()));
    instancia.setStaleLockTime(0); // stale only when its process is gone
    if (!instancia.tryLock(0))
        return 0;

    Aplicacion app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Almacen"));
    QApplication::setApplicationVersion(QStringLiteral(KVO_VERSION));
    // "$", "," and "." for the whole process, whatever the system says
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Qt's own dialogs (page setup, files) speak the program's language
    QTranslator qt;
    if (qt.load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qt);

    // before the first attach: Ctrl+C and SIGTERM end the loop; the destructors below close in order
    SenalesTerminar senales;
    TfMain w;
    auto contenedorRemoto = creaServicioRemoto(w); // listens from now on; goes before the databases
    registraSelectorArticulos();
    registraColectora();
    registraSeguridad();
    registraConfiguracion();
    registraEtiquetas();
    registraInventarios();
    registraMovimientos();
    registraDiferencias();
    registraCompras();
    w.show();
    return app.exec();
}
