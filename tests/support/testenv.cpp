/*
 * Gives tests their databases and users by two routes: embedded() opens a file directly, server()
 * reaches it through localhost with a password. Databases are created or copied as files in a
 * temporary folder, and a test may then attach to them by either route. A user is created through
 * the server, while its role is granted in the files by the embedded route. Missing settings and
 * failed copies throw std::runtime_error.
 */
#include "testenv.h"

#include "fb/statement.h"
#include "fb/transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <stdexcept>

namespace testenv {

namespace {
// An empty variable counts as unset, so callers can use the result without checking it.
QString requireEnv(const char* name) {
    const QString v = qEnvironmentVariable(name);
    if (v.isEmpty())
        throw std::runtime_error(std::string("environment variable not set: ") + name +
                                 " (run the tests through ctest)");
    return v;
}
} // namespace

QString fbRoot() { return requireEnv("KVO_FB_ROOT"); }

// Read on the first call and kept for the rest of the process; trimmed() drops the file's final
// newline, which would otherwise become part of the password.
QString sysdbaPassword() {
    static QString pw;
    if (pw.isEmpty()) {
        QFile f(fbRoot() + QStringLiteral("/sysdba.password"));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the test server's administrator password");
        pw = QString::fromUtf8(f.readAll()).trimmed();
    }
    return pw;
}

QString templatesDir() { return requireEnv("KVO_ERP_TEMPLATES"); }

QString serverPath(const QString& file) { return QStringLiteral("localhost:") + file; }

// There is no host in the path and no password: the embedded engine opens the file in this process
// and does not ask for one.
fb::ConnectParams embedded(const QString& file) {
    fb::ConnectParams p;
    p.database = file;
    p.user = QStringLiteral("SYSDBA");
    return p;
}

fb::ConnectParams server(const QString& file, const QString& user, const QString& password, const QString& role) {
    fb::ConnectParams p;
    p.database = serverPath(file);
    p.user = user;
    // Only SYSDBA gets the stored password in place of an empty one; for another user an empty
    // password is passed on as it is.
    p.password = password.isEmpty() && user == QLatin1String("SYSDBA") ? sysdbaPassword() : password;
    p.role = role;
    return p;
}

// Letters and digits only, so the result fits between the quotes in createUser(); look-alikes such
// as l, I, O, 0 and 1 are left out. The - 1 excludes the terminating null: 56 characters, indexes
// 0 to 55.
QString randomPassword() {
    static const char chars[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString s;
    for (int i = 0; i < 12; ++i)
        s.append(QLatin1Char(chars[QRandomGenerator::global()->bounded(int(sizeof chars - 1))]));
    return s;
}

void createUser(const QString& name, const QString& password) {
    // any database of the server will do; the security database is the server's own
    TempDir dir;
    const QString file = createEmptyDatabase(dir, QStringLiteral("users.fdb"));
    // Declared after `dir`, so the connection object is destroyed before the folder that holds its
    // file is removed.
    fb::Database db;
    db.setParams(server(file));
    db.connect();
    fb::Transaction tr(db);
    fb::Statement q(db, &tr);
    // Both values are pasted into the statement, so `password` must not contain an apostrophe. For
    // a name that already exists this resets the password.
    q.setSql(QStringLiteral("CREATE OR ALTER USER %1 PASSWORD '%2'").arg(name, password), true);
    q.exec();
    tr.commit();
}

void restartServer() {
    // execute() waits for the command to end; it returns a negative value if the command cannot
    // start or crashes, which also counts as a failure.
    const int rc = QProcess::execute(requireEnv("KVO_FBSERVER"), {QStringLiteral("restart"), fbRoot()});
    if (rc != 0)
        throw std::runtime_error("server restart failed");
}

// The X's are replaced to make a unique name, and QTemporaryDir deletes the folder with its
// contents on destruction.
TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/kvo-test-XXXXXX")) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
}

QString createEmptyDatabase(const TempDir& dir, const QString& name) {
    const QString file = dir.file(name);
    fb::Database::createDatabase(embedded(file));
    return file;
}

ErpCopy::ErpCopy() {
    const QString src = templatesDir();
    QDirIterator it(src, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // The relative path is kept, so System/Config.fdb lands where config() looks for it.
        // QFile::copy creates no folders, hence the mkpath() before it.
        const QString rel = QDir(src).relativeFilePath(from);
        const QString to = m_dir.file(rel);
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (!QFile::copy(from, to))
            throw std::runtime_error("cannot copy a template database");
        // The copy takes over the template's permissions, so a read-only template would otherwise
        // give a database that cannot be written.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    }
}

QString ErpCopy::config() const { return m_dir.file(QStringLiteral("System/Config.fdb")); }
QString ErpCopy::metadatos() const { return m_dir.file(QStringLiteral("System/Metadatos.fdb")); }
QString ErpCopy::empresa(const QString& nombreCorto) const { return m_dir.file(nombreCorto + QStringLiteral(".fdb")); }

QStringList ErpCopy::databases() const {
    QStringList files;
    QDirIterator it(m_dir.path(), {QStringLiteral("*.fdb")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The iterator promises no order; sorting makes the list repeatable.
    files.sort();
    return files;
}

Usuario usuarioOrdinario(const ErpCopy& erp) {
    static int n = 0;
    Usuario u;
    // The process id separates test programs running in parallel and the counter separates users
    // within one: process 4321 gives KVOT4321_1, then KVOT4321_2.
    u.nombre = QStringLiteral("KVOT%1_%2").arg(QCoreApplication::applicationPid()).arg(++n);
    u.password = randomPassword();
    createUser(u.nombre, u.password);
    // A user belongs to the server but a role grant is stored in each database, so every file
    // needs its own. The files are opened directly, so call this before anything attaches to them
    // through the server.
    for (const QString& file : erp.databases()) {
        fb::Database db;
        db.setParams(embedded(file));
        db.connect();
        fb::Transaction tr(db);
        fb::Statement q(db, &tr);
        q.setSql(QStringLiteral("GRANT USUARIO_MICROSIP TO %1").arg(u.nombre), true);
        q.exec();
        tr.commit();
    }
    return u;
}

} // namespace testenv
