#pragma once

// The main window of the window tests, signed in as SYSDBA on a company of a copy of the ERP
// double's databases, with the program's own schema written.

#include "support/app_prueba.h"
#include "support/testenv.h"

#include "base/actualizacion.h"
#include "base/entorno.h"
#include "base/global.h"
#include "base/permisos.h"
#include "shell/tfmain.h"

#include <QSettings>
#include <gtest/gtest.h>
#include <memory>

namespace main_prueba {

// Before the main window: the application, no start-up presentation, and settings and
// per-window integers in the test's own folder under an organisation no other test of the
// process uses (`prefijo` and a number).
inline void preparaEntorno(const testenv::TempDir& config, const QString& prefijo) {
    appPrueba();
    qputenv("KVO_SIN_PRESENTACION", "1");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    static int n = 0;
    setOrganizacionConfig(prefijo + QString::number(++n));
}

// A main window connected as SYSDBA to the configuration, metadata and `empresa` databases of
// the copy, the own schema written and every permission granted. Check with
// ASSERT_NO_FATAL_FAILURE.
inline void abreMain(std::unique_ptr<TfMain>& main, const testenv::ErpCopy& erp, const QString& empresa) {
    main = std::make_unique<TfMain>();
    main->FirstTime = false;
    auto conecta = [&](fb::Database& db, const QString& ruta) {
        db.setParams(Conexiones::parametros(ruta, QStringLiteral("SYSDBA"), testenv::sysdbaPassword()));
        ASSERT_TRUE(main->c.Conectar(db).ok);
    };
    conecta(main->c.fbConfig, erp.config());
    conecta(main->c.fbMetadatos, erp.metadatos());
    conecta(main->c.fbDatabase, erp.empresa(empresa));
    ActualizaDB up(main->c);
    ASSERT_TRUE(up.Ejecuta().versionEscrita);
    FijaAccesos(AccesoAdministrador);
    GlobalClavePers = QStringLiteral("SYSDBA");
}

} // namespace main_prueba
