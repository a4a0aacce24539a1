#pragma once

// A company of the ERP double with the program's schema, a session on it and the label core,
// for the label tests.

#include "support/sql_prueba.h"
#include "support/testenv.h"

#include "articles/col_etiquetas.h"
#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/registro.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace prueba_etiquetas {

// A label program that writes its working folder and each argument, one a line, into
// "llamada.txt" beside itself; its path.
inline QString programaFalso(const QString& carpeta) {
    QDir().mkpath(carpeta);
    const QString ruta = carpeta + QStringLiteral("/etiquetador");
    QFile f(ruta);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$(dirname \"$0\")/llamada.tmp\"\n"
            "mv \"$(dirname \"$0\")/llamada.tmp\" \"$(dirname \"$0\")/llamada.txt\"\n");
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return ruta;
}

// What the label program of `carpeta` was given; empty when it did not run within the time.
inline QStringList llamadaFalsa(const QString& carpeta, int ms = 10000) {
    const QString ruta = carpeta + QStringLiteral("/llamada.txt");
    QDeadlineTimer fin(ms);
    while (!QFile::exists(ruta) && !fin.hasExpired()) QThread::msleep(20);
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList r = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!r.isEmpty() && r.last().isEmpty()) r.removeLast();
    return r;
}

inline const QString Ferre = QStringLiteral("FERREALAMO");
inline const QString Materiales = QStringLiteral("MATERIALESALAMO");

// The company with the program's schema, upgraded as SYSDBA.
inline void actualiza(const testenv::ErpCopy& erp, const QString& empresa) {
    Conexiones admin;
    const QString pw = testenv::sysdbaPassword();
    admin.fbDatabase.setParams(Conexiones::parametros(erp.empresa(empresa), QStringLiteral("SYSDBA"), pw));
    ASSERT_TRUE(admin.Conectar(admin.fbDatabase).ok);
    admin.fbConfig.setParams(Conexiones::parametros(erp.config(), QStringLiteral("SYSDBA"), pw));
    ASSERT_TRUE(admin.Conectar(admin.fbConfig).ok);
    admin.fbMetadatos.setParams(Conexiones::parametros(erp.metadatos(), QStringLiteral("SYSDBA"), pw));
    ASSERT_TRUE(admin.Conectar(admin.fbMetadatos).ok);
    ActualizaDB a(admin);
    ASSERT_TRUE(a.Ejecuta().versionEscrita) << a.bitacora().join(QLatin1Char('\n')).toStdString();
}

// A session with the label core; settings are stored before `core()` reads them.
class Base : public ::testing::Test {
protected:
    void abre(const QString& empresa = Ferre) {
        actualiza(erp, empresa);
        bd = std::make_unique<testenv::Sql>(erp.empresa(empresa));
        conecta(empresa);
    }
    // A new session: a procedure the old one ran can then be replaced.
    void conecta(const QString& empresa) {
        et.reset();
        registro.reset();
        c = std::make_unique<Conexiones>();
        c->fbDatabase.setParams(
            Conexiones::parametros(erp.empresa(empresa), QStringLiteral("SYSDBA"), testenv::sysdbaPassword()));
        ASSERT_TRUE(c->Conectar(c->fbDatabase).ok);
        registro = std::make_unique<AlmacenRegistro>(*c);
        if (!guardados) guardados = true;
        else return;
        guarda(ajustes::Rol_clave_etiquetas, QStringLiteral("401"));
        guarda(ajustes::AlmacenLocalizacion, QStringLiteral("161"));
        guarda(ajustes::moneda1, QStringLiteral("1"));
    }
    void TearDown() override {
        et.reset();
        registro.reset();
        c.reset();
        bd.reset();
    }
    void guarda(const ajustes::Ajuste& a, const QString& v) { ajustes::Guarda(*registro, a, v); }
    // The core as the window sets it up when shown.
    etiquetas::Etiquetas& core() {
        et = std::make_unique<etiquetas::Etiquetas>(*c, *registro, dir.file(QStringLiteral("etiquetas.ini")));
        et->Aviso = [this](const QString& t) { avisos << t; };
        et->CargaConfig();
        et->RevisaErp();
        et->PreseleccionaListas(et->ListasPrecios());
        et->CreaCampos();
        return *et;
    }
    int id(const QString& clave) {
        return int(bd->exec(QStringLiteral("SELECT ARTICULO_ID FROM CLAVES_ARTICULOS WHERE CLAVE_ARTICULO = :c"),
                            {{"c", clave}}));
    }
    // The row of an article in the list, -1 when absent.
    int fila(int articulo) { return et->mArt.find(etiquetas::fID, articulo); }
    QStringList claves() {
        QStringList r;
        for (int i = 0; i < et->mArt.rowCount(); ++i)
            r << et->mArt.text(i, etiquetas::fClave) + QLatin1Char('x') + et->mArt.text(i, etiquetas::fCantidad);
        return r;
    }

    testenv::ErpCopy erp;
    testenv::TempDir dir;
    std::unique_ptr<testenv::Sql> bd;
    std::unique_ptr<Conexiones> c;
    std::unique_ptr<AlmacenRegistro> registro;
    std::unique_ptr<etiquetas::Etiquetas> et;
    QStringList avisos;
    bool guardados = false;
};

} // namespace prueba_etiquetas
