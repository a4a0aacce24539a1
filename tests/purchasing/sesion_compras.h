#pragma once

// A signed-in user's connections, settings store and purchase store on a copy of the ERP double
// whose company has the program's own schema; pictures of dialogs on request.

#include "support/testenv.h"

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/registro.h"
#include "purchasing/cmp_documentos.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace compras {

inline const QString Ferre = QStringLiteral("FERREALAMO");

// The program's own schema in the company, as the administrator's update leaves it.
inline void actualiza(const testenv::ErpCopy& erp) {
    Conexiones admin;
    auto conecta = [&admin](fb::Database& db, const QString& archivo) {
        db.setParams(Conexiones::parametros(archivo, QStringLiteral("SYSDBA"), testenv::sysdbaPassword()));
        if (!admin.Conectar(db).ok) throw std::runtime_error("no connection");
    };
    conecta(admin.fbDatabase, erp.empresa(Ferre));
    conecta(admin.fbConfig, erp.config());
    conecta(admin.fbMetadatos, erp.metadatos());
    ActualizaDB a(admin);
    if (!a.Ejecuta().versionEscrita) throw std::runtime_error(a.bitacora().join(QLatin1Char('\n')).toStdString());
}

struct Sesion {
    Sesion(const testenv::ErpCopy& erp, const testenv::Usuario& u) {
        c.fbDatabase.setParams(Conexiones::parametros(erp.empresa(Ferre), u.nombre, u.password));
        const ResultadoConexion r = c.Conectar(c.fbDatabase);
        if (!r.ok) throw std::runtime_error(r.mensaje.toStdString());
        registro = std::make_unique<AlmacenRegistro>(c);
        store = std::make_unique<CmpDocumentos>(c, *registro);
    }
    ~Sesion() {
        store.reset();
        registro.reset();
    }
    Conexiones c;
    std::unique_ptr<AlmacenRegistro> registro;
    std::unique_ptr<CmpDocumentos> store;
};

// A picture of the window for a person to look at, when KVO_CAPTURAS names a folder.
inline void captura(QWidget* w, const char* nombre) {
    const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
    if (!carpeta.isEmpty()) w->grab().save(carpeta + QLatin1Char('/') + QString::fromLatin1(nombre));
}

} // namespace compras
