#pragma once

// A company of a copy of the ERP double with the program's own schema, two ordinary users and the
// signed-in user's permission words restored after each test.

#include "support/sql_prueba.h"
#include "support/testenv.h"

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/entorno.h"
#include "base/permisos.h"
#include "fb/database.h"

#include <QList>
#include <array>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

namespace permisos_prueba {

using namespace testenv;

const QString Empresa = QStringLiteral("FERREALAMO");
const QString SinEsquema = QStringLiteral("MATERIALESALAMO"); // left without the program's own tables

class PermisosPrueba : public ::testing::Test {
protected:
    void SetUp() override {
        m_accesos = Accesos;
        // made before anything attaches: the grants go into the files directly
        jefe = usuarioOrdinario(erp);
        cajero = usuarioOrdinario(erp);
        conecta(c, erp.empresa(Empresa), QStringLiteral("SYSDBA"), sysdbaPassword());
        conecta(c.fbConfig, erp.config());
        conecta(c.fbMetadatos, erp.metadatos());
        ActualizaDB a(c);
        ASSERT_TRUE(a.Ejecuta().versionEscrita) << a.bitacora().join(QLatin1Char('\n')).toStdString();
        bd = std::make_unique<Sql>(erp.empresa(Empresa));
    }
    void TearDown() override { Accesos = m_accesos; }
    void conecta(Conexiones& con, const QString& file, const QString& usuario, const QString& password) {
        con.fbDatabase.setParams(Conexiones::parametros(file, usuario, password));
        const ResultadoConexion r = con.Conectar(con.fbDatabase);
        ASSERT_TRUE(r.ok) << r.mensaje.toStdString();
    }
    void conecta(fb::Database& db, const QString& file) {
        db.setParams(Conexiones::parametros(file, QStringLiteral("SYSDBA"), sysdbaPassword()));
        const ResultadoConexion r = c.Conectar(db);
        ASSERT_TRUE(r.ok) << r.mensaje.toStdString();
    }
    void permiso(const QString& usuario, qint64 modulo, qint64 acceso) {
        bd->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (:m, :u, :a)"),
                 {{"m", modulo}, {"u", usuario}, {"a", acceso}});
    }
    static QList<int> habilitados() {
        QList<int> r;
        for (int m = -2; m < NumModulos + 2; ++m)
            if (AccionHabilitada(m)) r << m;
        return r;
    }
    // Attachments of a user to the company database, as the server sees them.
    qint64 conexionesDe(const QString& usuario) {
        return bd->entero(QStringLiteral("select count(*) from mon$attachments where mon$user = :u"),
                          {{"u", usuario}});
    }

    ErpCopy erp;
    Usuario jefe, cajero;
    Conexiones c;
    std::unique_ptr<Sql> bd;

private:
    std::array<quint32, NumModulos> m_accesos{};
};

} // namespace permisos_prueba
