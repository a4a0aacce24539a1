// Ctrl+C and SIGTERM end the program as "Salir" does, without questions.

#include "support/main_prueba.h"
#include "support/sql_prueba.h"

#include "shell/senales.h"
#include "shell/servicio_remoto.h"
#include "remote/col_servidor.h"

#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace testenv;

namespace {

// Whether the process has a handler of its own for the signal (Linux's SigCgt mask).
bool atrapa(qint64 pid, int senal) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& linea : f.readAll().split('\n'))
        if (linea.startsWith("SigCgt:")) return (linea.mid(7).trimmed().toULongLong(nullptr, 16) >> (senal - 1)) & 1;
    return false;
}

TEST(Senales, TheRealProgramEndsWithStatusZeroOnSigtermAndSigintWhileItsLoginIsOpen) {
    const QString bin = qEnvironmentVariable("KVO_ALMACEN");
    ASSERT_FALSE(bin.isEmpty());
    for (const int senal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(senal);
        TempDir tmp;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp.path()); // its own instance lock
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KVO_SIN_PRESENTACION"), QStringLiteral("1"));
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "KVO_PROGRAMDATA"})
            env.insert(QString::fromLatin1(v), tmp.path());
        p.setProcessEnvironment(env);
        p.start(bin, {});
        ASSERT_TRUE(p.waitForStarted(10000));
        // until the program has taken the signal over (and its window and login are on their way)
        QElapsedTimer t;
        t.start();
        while (!atrapa(p.processId(), senal) && t.elapsed() < 20000)
            p.waitForFinished(20);
        ASSERT_TRUE(atrapa(p.processId(), senal));
        p.waitForFinished(500); // let it reach its login dialog
        ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
        ::kill(pid_t(p.processId()), senal);
        ASSERT_TRUE(p.waitForFinished(20000)) << "still running after the signal";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }
}

TEST(Senales, ASignalEndsEveryLoopRollsBackOpenWorkAndClosesTheServiceBeforeTheDatabases) {
    TempDir config;
    main_prueba::preparaEntorno(config, QStringLiteral("Senales"));
    ErpCopy erp;
    std::unique_ptr<TfMain> main;
    ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, QStringLiteral("FERREALAMO")));
    auto servicio = creaServicioRemoto(*main, quint16(0));
    ASSERT_TRUE(servicio->escuchando());
    QTcpSocket mano;
    mano.connectToHost(QHostAddress::LocalHost, servicio->puerto());
    ASSERT_TRUE(mano.waitForConnected(5000));
    {
        SenalesTerminar senales;
        // an edit not yet saved, as an open editor holds it
        main->c.TStart();
        fb::Statement q(main->c.fbDatabase, &main->c.fbUpdateTrans);
        q.execSql(QStringLiteral("update monedas set nombre = 'Sin guardar' where moneda_id = 1"));
        bool dialogoTermino = false;
        QTimer::singleShot(0, [&] {
            // a modal window running its own loop when the signal comes
            QDialog editor(main.get());
            QTimer::singleShot(100, [] { ::raise(SIGTERM); });
            editor.exec();
            dialogoTermino = true;
        });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_TRUE(dialogoTermino);
        EXPECT_EQ(senales.recibida(), SIGTERM);
        EXPECT_TRUE(main->c.fbUpdateTrans.active()); // nothing committed on the way
    }
    // what main does after its loop: the service, then the main window with the connections
    servicio.reset();
    EXPECT_TRUE(mano.state() == QAbstractSocket::UnconnectedState || mano.waitForDisconnected(5000));
    main.reset();
    Sql bd(erp.empresa(QStringLiteral("FERREALAMO")));
    EXPECT_NE(bd.valor(QStringLiteral("select nombre from monedas where moneda_id = 1")).trimmed(),
              QStringLiteral("Sin guardar"));
}

} // namespace
