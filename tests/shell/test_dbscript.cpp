/*
 * Drives the database upgrade window with real widgets and checks its log, its messages and what
 * ends up stored. The fixture opens three databases through the connections object under test,
 * plus a separate attachment that reads results from outside. Message boxes go to a handler that
 * records them and answers OK. One test builds the window itself; the others call
 * AbreActualizacionDB, which blocks while the window is up, so alAbrir has to be called beforehand
 * to schedule the work done inside it.
 */
#include "support/app_prueba.h"
#include "support/testenv.h"

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "comun/mensajes.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "shell/tfdbscript.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace testenv;

namespace {

const QString Empresa = QStringLiteral("MATERIALESALAMO");

// The log of one complete run, in order. The empty entry is a blank row, which carries no time.
const QStringList LineasNormales = {
    QStringLiteral("Inicia"),
    QStringLiteral(" - Se crearon las tablas"),
    QStringLiteral(" - Se insertaron los datos"),
    QStringLiteral(" - Se crearon los índices"),
    QStringLiteral(" - Se crearon los procedimientos"),
    QStringLiteral(" - Se dieron permisos"),
    QString(),
    QStringLiteral("* Terminado *"),
};

// The memo's lines without their time; a line without a valid time fails the test.
QStringList textos(const QPlainTextEdit* log) {
    QStringList r;
    // Splitting an empty text would give one empty entry, so an empty log has to be handled apart
    // to come back as no lines.
    if (log->document()->isEmpty()) return r;
    for (const QString& linea : log->toPlainText().split(QLatin1Char('\n'))) {
        if (linea.isEmpty()) {
            r << linea;
            continue;
        }
        // The separator includes the space, so the colon inside the time does not match: "10:35:
        // Inicia" is cut at 5, leaving "10:35" as the time and the text from 7 on.
        const qsizetype sep = linea.indexOf(QStringLiteral(": "));
        EXPECT_GT(sep, 0) << linea.toStdString();
        EXPECT_TRUE(QLocale().toTime(linea.left(sep), QLocale::ShortFormat).isValid()) << linea.toStdString();
        r << linea.mid(sep + 2);
    }
    return r;
}

// The upgrade window while it is shown modally.
TfDBScript* ventanaVisible() {
    if (auto* d = qobject_cast<TfDBScript*>(QApplication::activeModalWidget())) return d;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfDBScript*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Runs f on the next modal upgrade window, then closes it.
void alAbrir(std::function<void(TfDBScript&)> f) {
    // The timer has no parent, so the callback must dispose of it on both ways out, found or given
    // up.
    auto* espera = new QTimer;
    auto intentos = std::make_shared<int>(0);
    QObject::connect(espera, &QTimer::timeout, [espera, intentos, f] {
        TfDBScript* d = ventanaVisible();
        if (!d) {
            // With a 10 ms interval, 500 fruitless ticks are about five seconds; the next one
            // records the failure.
            if (++*intentos > 500) {
                ADD_FAILURE() << "the upgrade window did not appear";
                espera->stop();
                espera->deleteLater();
            }
            return;
        }
        // Stopped before f runs, because events processed inside f could otherwise fire the timer
        // again and run f twice.
        espera->stop();
        espera->deleteLater();
        f(*d);
        // Closing ends the modal wait, so the blocked call in the test can return.
        d->close();
    });
    espera->start(10);
}

class DBScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        appPrueba();
        conecta(c.fbDatabase, erp.empresa(Empresa));
        conecta(c.fbConfig, erp.config());
        conecta(c.fbMetadatos, erp.metadatos());
        bd.setParams(server(erp.empresa(Empresa)));
        bd.connect();
        // Installed after the connections are open. It captures the fixture, so TearDown has to
        // remove it before the fixture is destroyed.
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes.push_back(m);
            return mb::IdOk;
        });
    }
    void TearDown() override { setManejadorMensajes({}); }
    void conecta(fb::Database& db, const QString& file) {
        db.setParams(Conexiones::parametros(file, QStringLiteral("SYSDBA"), sysdbaPassword()));
        const ResultadoConexion r = c.Conectar(db);
        ASSERT_TRUE(r.ok) << r.mensaje.toStdString();
    }
    // What another attachment sees committed.
    QString valor(const QString& sql) {
        fb::Transaction tr(bd);
        fb::Statement q(bd, &tr);
        q.setSql(sql);
        q.exec();
        const QString r = q.next() ? q.field(0).asString().trimmed() : QStringLiteral("<none>");
        q.close();
        tr.commit();
        return r;
    }
    void exec(const QString& sql) {
        fb::Transaction tr(bd);
        fb::Statement q(bd, &tr);
        q.setSql(sql);
        q.exec();
        tr.commit();
    }
    QString version() {
        return valor(
            QStringLiteral("select valor from kvo_registro where padre_id = 0 and nombre = 'InvKvo_DB'"));
    }

    // Declared first and therefore destroyed last, after the connections that use its files.
    ErpCopy erp;
    Conexiones c;
    fb::Database bd;
    std::vector<MensajeMostrado> mensajes;
};

TEST_F(DBScriptTest, TheWindowRunsTheUpgradeAndShowsEachLineAsItComes) {
    TfDBScript w(c);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Base de datos"));
    ASSERT_EQ(w.paginas->count(), 1);
    EXPECT_EQ(w.paginas->tabText(0), QStringLiteral("Actualizar"));
    EXPECT_EQ(w.lAviso->text(),
              QStringLiteral("Cierre todas las otras sesiones de Microsip y Sistemas Ostrevia "
                             "que tenga abiertas antes de actualizar la base de datos"));
    EXPECT_EQ(w.bInicia->text(), QStringLiteral("Actualizar DB"));
    EXPECT_TRUE(w.vLog->isReadOnly());

    // what the window looked like as each line arrived
    struct Estado {
        int lineas;
        bool boton;
        bool reloj;
    };
    std::vector<Estado> estados;
    // The slot runs inside each text change, so it samples the button and cursor while the upgrade
    // is still in progress.
    QObject::connect(w.vLog, &QPlainTextEdit::textChanged, [&] {
        const QCursor* cur = QGuiApplication::overrideCursor();
        estados.push_back({w.vLog->document()->blockCount(), w.bInicia->isEnabled(),
                           cur && cur->shape() == Qt::WaitCursor});
    });

    prueba::clic(w.bInicia);
    EXPECT_EQ(textos(w.vLog), LineasNormales);
    EXPECT_TRUE(mensajes.empty());
    EXPECT_EQ(version(), QStringLiteral("000015"));
    EXPECT_TRUE(w.actualizada());
    EXPECT_TRUE(w.bInicia->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // One change per line is expected: the first sample sees 1 block and the eighth sees 8. A line
    // added in two steps would break the count.
    ASSERT_EQ(estados.size(), std::size_t(LineasNormales.size()));
    for (std::size_t i = 0; i < estados.size(); ++i) {
        EXPECT_EQ(estados[i].lineas, int(i) + 1) << i;
        EXPECT_FALSE(estados[i].boton) << i;
        EXPECT_TRUE(estados[i].reloj) << i;
    }

    // again: the same lines once more, nothing else
    prueba::clic(w.bInicia);
    // The second run appends to the log instead of clearing it, giving 16 lines.
    EXPECT_EQ(textos(w.vLog), LineasNormales + LineasNormales);
    EXPECT_TRUE(mensajes.empty());
}

TEST_F(DBScriptTest, TheButtonCommitsFirstAndOpensTheWindowModally) {
    // work of the company write transaction still open when the button is pressed
    c.TStart();
    c.Query.execSql(QStringLiteral("update registry set valor = 'antes' where nombre = 'RFC'"));

    QString vistoDesdeFuera;
    bool modal = false;
    alAbrir([&](TfDBScript& w) {
        modal = w.isModal() || w.windowModality() != Qt::NonModal;
        // Read before the click, so a commit made by the upgrade itself cannot explain the value
        // seen.
        vistoDesdeFuera = valor(QStringLiteral("select valor from registry where nombre = 'RFC'"));
        prueba::clic(w.bInicia);
        EXPECT_EQ(textos(w.vLog), LineasNormales);
    });
    EXPECT_TRUE(AbreActualizacionDB(c));
    EXPECT_TRUE(modal);
    EXPECT_EQ(vistoDesdeFuera, QStringLiteral("antes"));
    EXPECT_FALSE(c.fbUpdateTrans.active());
    EXPECT_EQ(version(), QStringLiteral("000015"));

    // opened and closed without running: nothing was written
    alAbrir([](TfDBScript&) {});
    // False although the first opening left the database at 000015: the result tells whether this
    // window ran the upgrade, not which version is stored.
    EXPECT_FALSE(AbreActualizacionDB(c));
}

TEST_F(DBScriptTest, ANewerDatabaseIsRefused) {
    {
        // The upgrade runs first so that the version row exists; the update below would change
        // nothing without it.
        ActualizaDB a(c);
        ASSERT_TRUE(a.Ejecuta().versionEscrita);
    }
    exec(QStringLiteral(
        "update kvo_registro set valor = '000016' where padre_id = 0 and nombre = 'InvKvo_DB'"));

    alAbrir([&](TfDBScript& w) {
        // The stored 000016 is above the 000015 an upgrade writes, so the click must log nothing
        // and leave the window open with its button usable.
        prueba::clic(w.bInicia);
        EXPECT_TRUE(w.vLog->document()->isEmpty()) << w.vLog->toPlainText().toStdString();
        EXPECT_TRUE(w.bInicia->isEnabled());
        EXPECT_TRUE(w.isVisible());
    });
    EXPECT_FALSE(AbreActualizacionDB(c));
    // Asserted, not just expected, because the next lines index the first message.
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_EQ(mensajes[0].texto,
              QStringLiteral(
                  "La base de datos no es compatible, es necesario actualizar el sistema Puntos Ostrevia "));
    EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Aviso del sistema"));
    // The refusal must leave the newer version number as it was.
    EXPECT_EQ(version(), QStringLiteral("000016"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
