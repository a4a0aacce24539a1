#pragma once

#include "fb/database.h"

#include <QString>
#include <QTemporaryDir>

// Shared fixtures: the run's private Firebird server, its administrator, and
// per-test copies of the ERP double's template databases.
namespace testenv {

QString fbRoot();
QString sysdbaPassword();
QString templatesDir();

// A path as the server sees it ("localhost:" + path reaches the run's server).
QString serverPath(const QString& file);

fb::ConnectParams embedded(const QString& file);
fb::ConnectParams server(const QString& file, const QString& user = QStringLiteral("SYSDBA"),
                         const QString& password = QString(), const QString& role = QString());

// A fresh password for a user created by a test (never a fixed one).
QString randomPassword();
// CREATE OR ALTER USER on the run's server.
void createUser(const QString& name, const QString& password);

void restartServer();

// A folder of the test's own.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// An empty database made with the embedded engine.
QString createEmptyDatabase(const TempDir& dir, const QString& name = QStringLiteral("test.fdb"));

// A copy of every template database (the connection folder with "System/").
class ErpCopy {
public:
    ErpCopy();
    QString folder() const { return m_dir.path(); }
    QString config() const;
    QString metadatos() const;
    QString empresa(const QString& nombreCorto) const;

    // Every database file of the copy.
    QStringList databases() const;

private:
    TempDir m_dir;
};

// A new ordinary user of the run's server (a unique name, a fresh password), granted
// the ERP's role in every database of the copy, as the ERP does for its users.
// Tests run in parallel: never share a user name whose password another test may reset.
struct Usuario {
    QString nombre;
    QString password;
};
Usuario usuarioOrdinario(const ErpCopy& erp);

} // namespace testenv
