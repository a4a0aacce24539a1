// Creates the host ERP's databases of the test double from erp/erp.manifest,
// runs extra scripts on a database, and creates server users.
//
// A manifest entry ending in "/" is a folder of report templates (erp/reportes/):
// each "<folder>/<folder>/<name>.txt" under it becomes an RB_ITEM row named
// <name> in the RB_FOLDER chain of those folder names, made where missing.
//
//   erpdb create <erp-dir> <target-dir> [--server HOST]
//   erpdb script <database> <script>... [--server HOST]
//   erpdb users <database> <users-file> --server HOST
//
// The administrator's password comes from the file named by KVO_FB_PASSWORD_FILE
// (or ISC_PASSWORD), never from the command line. Without --server the embedded
// engine is used (no password check), which is how fixtures are made.

#include "fb/codec.h"
#include "fb/database.h"
#include "fb/scriptrunner.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>

namespace {

// Every message of the tool goes through this one buffered stream, so text may show late unless it
// is flushed; runScripts flushes after each error and each file to keep progress visible.
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

// The password file wins: once it opens, its text is returned even when empty, and ISC_PASSWORD is
// read only if no file is named or it cannot be opened. Trimming drops the file's final newline,
// so a password cannot begin or end with white space.
QString adminPassword() {
    const QString file = qEnvironmentVariable("KVO_FB_PASSWORD_FILE");
    if (!file.isEmpty()) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            return QString::fromUtf8(f.readAll()).trimmed();
    }
    return qEnvironmentVariable("ISC_PASSWORD");
}

// Creating, connecting and dropping all take their parameters from here, so they name a database
// the same way: server "db1" and path "/data/x.fdb" give "db1:/data/x.fdb", no server gives the
// bare path.
fb::ConnectParams params(const QString& path, const QString& server) {
    fb::ConnectParams p;
    p.database = server.isEmpty() ? path : server + QLatin1Char(':') + path;
    p.user = QStringLiteral("SYSDBA");
    if (!server.isEmpty())
        p.password = adminPassword();
    return p;
}

// Throws instead of returning empty text, which would pass for a script with nothing to do.
QString readScript(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + file).toStdString());
    return QString::fromUtf8(f.readAll()); // scripts are stored in UTF-8
}

// Runs the files in the order given, with a new transaction and runner for each. A failing
// statement clears ok through the handler while the run goes on, but an unreadable file throws and
// ends the whole run.
bool runScripts(fb::Database& db, const QStringList& files) {
    bool ok = true;
    for (const QString& file : files) {
        QElapsedTimer t;
        t.start();
        fb::Transaction tr(db);
        fb::ScriptRunner runner(tr);
        runner.setContinueOnError(true);
        runner.setErrorHandler([&](const fb::ScriptStatement& s, const fb::Error& e) {
            ok = false;
            err() << file << ":" << s.line << ": " << e.text() << "\n" << s.text.left(200) << "\n";
            err().flush();
        });
        runner.run(readScript(file));
        err() << "  " << QFileInfo(file).fileName() << " " << t.elapsed() << " ms\n";
        err().flush();
    }
    return ok;
}

// The id of the folder `name` under `parent`, made when missing.
qint64 folderId(fb::Database& db, fb::Transaction& tr, const QString& name, qint64 parent) {
    fb::Statement q(db, &tr);
    // Should several rows match, the lowest id wins, so repeated calls agree. Reading in the
    // caller's transaction also finds folders inserted for earlier files and not yet committed.
    q.setSql(QStringLiteral("SELECT FIRST 1 FOLDER_ID FROM RB_FOLDER WHERE NAME = :name AND PARENT_ID = "
                            ":parent ORDER BY FOLDER_ID"));
    q.setParam(QStringLiteral("name"), name);
    q.setParam(QStringLiteral("parent"), parent);
    q.exec();
    if (q.next())
        return q.field(0).asInt64();
    q.close();
    fb::Statement ins(db, &tr);
    // The id used is the one RETURNING reports for the stored row, not the -1 passed in.
    ins.setSql(QStringLiteral(
        "INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (-1, :name, :parent) RETURNING FOLDER_ID"));
    ins.setParam(QStringLiteral("name"), name);
    ins.setParam(QStringLiteral("parent"), parent);
    ins.exec();
    if (!ins.next())
        throw std::runtime_error(("no id for folder " + name).toStdString());
    return ins.field(0).asInt64();
}

// Every "*.txt" under dir into RB_ITEM, its stream stored as the file's bytes.
bool loadTemplates(fb::Database& db, const QString& dir) {
    // A missing folder counts as a failure but does not throw, so create still handles the
    // remaining entries.
    if (!QFileInfo(dir).isDir()) {
        err() << "no template folder " << dir << "\n";
        return false;
    }
    QStringList files;
    QDirIterator it(dir, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Directory iteration promises no order; sorting makes the rows go in the same order on every
    // run.
    files.sort();
    fb::Transaction tr(db);
    tr.start();
    for (const QString& file : files) {
        // "Ventas/Facturas/a.txt" gives three parts; the loop below walks the first two, each
        // folder becoming the parent of the next. A file directly under dir skips the loop and
        // keeps folder 0.
        const QStringList parts = QDir(dir).relativeFilePath(file).split(QLatin1Char('/'));
        qint64 folder = 0;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            folder = folderId(db, tr, parts[i], folder);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read " + file).toStdString());
        fb::Statement ins(db, &tr);
        ins.setSql(QStringLiteral("INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME, ITEM_TYPE, TEMPLATE) "
                                  "VALUES (-1, :folder, :name, 1, :template)"));
        ins.setParam(QStringLiteral("folder"), folder);
        // Only the last suffix is dropped: "factura.v2.txt" is stored as "factura.v2".
        ins.setParam(QStringLiteral("name"), QFileInfo(file).completeBaseName());
        ins.setParam(QStringLiteral("template"), f.readAll());
        ins.exec();
        err() << "  " << parts.join(QLatin1Char('/')) << "\n";
    }
    tr.commit();
    return true;
}

// An unreadable manifest or a line without a colon stops at once, leaving databases from earlier
// lines in place. Failed statements or a missing template folder only clear ok, so the other
// databases are still built and the result is 1.
int create(const QString& erpDir, const QString& target, const QString& server) {
    QFile manifest(erpDir + QStringLiteral("/erp.manifest"));
    if (!manifest.open(QIODevice::ReadOnly)) {
        err() << "cannot read " << manifest.fileName() << "\n";
        return 1;
    }
    bool ok = true;
    const QStringList lines = QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            err() << "bad manifest line: " << line << "\n";
            return 1;
        }
        const QString rel = line.left(colon).trimmed();
        QStringList scripts, templates;
        // For "System/A.fdb: a.sql reportes/" this puts a.sql in scripts and reportes/ in
        // templates, both under erpDir. Names are split at spaces, so none can contain one.
        for (const QString& s : line.mid(colon + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            (s.endsWith(QLatin1Char('/')) ? templates : scripts) << erpDir + QLatin1Char('/') + s;
        const QString path = QDir(target).absoluteFilePath(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // An existing database is replaced, losing its data. The check looks at this machine's
        // file system, so with a server both sides must see the target under the same absolute
        // path.
        if (QFileInfo::exists(path)) {
            // through a server the file belongs to the server's account: let it drop it
            if (server.isEmpty())
                QFile::remove(path);
            else
                fb::Database::dropDatabase(params(path, server));
        }
        err() << path << "\n";
        fb::Database::createDatabase(params(path, server));
        fb::Database db;
        db.setParams(params(path, server));
        db.connect();
        // The call stands left of && so that it runs even after an earlier failure. Scripts go
        // first because loadTemplates needs the RB_FOLDER and RB_ITEM tables to exist.
        ok = runScripts(db, scripts) && ok;
        for (const QString& dir : templates)
            ok = loadTemplates(db, dir) && ok;
    }
    return ok ? 0 : 1;
}

// Each line holds a name and a password; all users share one transaction, committed after the last
// line.
int users(const QString& dbPath, const QString& file, const QString& server) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        err() << "cannot read " << file << "\n";
        return 1;
    }
    fb::Database db;
    db.setParams(params(dbPath, server));
    db.connect();
    fb::Transaction tr(db);
    tr.start();
    static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    for (const QString& raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A password containing white space yields more than two parts and is refused. The message
        // omits the line so that no password reaches the log.
        const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")));
        if (parts.size() != 2 || !name.match(parts[0]).hasMatch()) {
            err() << "bad user line\n";
            return 1;
        }
        // DDL takes no parameters: the name is checked above, the password quoted
        QString pw = parts[1];
        // The password a'b becomes a''b, which SQL reads back as a single quote inside the
        // literal.
        pw.replace(QLatin1Char('\''), QStringLiteral("''"));
        fb::Statement q(db, &tr);
        // Passing both values to one arg call keeps a "%1" inside the password from being
        // replaced. An existing user gets the new password, so the file can be run again.
        q.setSql(QStringLiteral("CREATE OR ALTER USER %1 PASSWORD '%2'").arg(parts[0].toUpper(), pw), true);
        q.exec();
    }
    tr.commit();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString server;
    // The option and its value are removed wherever they stand, so the commands below can count
    // and index plain arguments.
    const qsizetype s = args.indexOf(QStringLiteral("--server"));
    if (s >= 0 && s + 1 < args.size()) {
        server = args[s + 1];
        args.remove(s, 2);
    }
    try {
        if (args.size() == 3 && args[0] == QLatin1String("create"))
            return create(args[1], args[2], server);
        if (args.size() >= 3 && args[0] == QLatin1String("script")) {
            fb::Database db;
            // A relative path is resolved against the current directory here, while users passes
            // its path on as given.
            db.setParams(params(QFileInfo(args[1]).absoluteFilePath(), server));
            db.connect();
            return runScripts(db, args.mid(2)) ? 0 : 1;
        }
        if (args.size() == 3 && args[0] == QLatin1String("users"))
            return users(args[1], args[2], server);
    } catch (const fb::Error& e) {
        err() << "error " << e.code() << ": " << e.text() << "\n";
        return 1;
    } catch (const std::exception& e) {
        err() << e.what() << "\n";
        return 1;
    }
    // Reached when no command matched; 2 marks wrong usage, apart from 1 for work that failed.
    err() << "usage: erpdb create <erp-dir> <target-dir> [--server HOST]\n"
             "       erpdb script <database> <script>... [--server HOST]\n"
             "       erpdb users <database> <users-file> --server HOST\n";
    return 2;
}
