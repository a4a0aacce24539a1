/*
 * Checks the login from its small parts up to the finished program: path building, the connection
 * list, the dialog's keys, the rewrite of the per-user file, sign-in against a copy of the ERP's
 * databases, and a separate process ended by a signal. The fixtures first point the settings
 * folders at a temporary one, so the order of their members matters. Modal dialogs hold up the
 * code that opened them, so timers running inside the dialogs' event loops answer them. Messages
 * go to a list that the tests then inspect. What reaches the databases is read back over an
 * attachment of the test's own, which sees committed data.
 */
#include "support/app_prueba.h"
#include "support/testenv.h"

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/entorno.h"
#include "comun/mensajes.h"
#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "shell/listaconexiones.h"
#include "shell/tfconecta.h"
#include "shell/tfdbscript.h"
#include "shell/tfmain.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <functional>
#include <initializer_list>
#include <optional>
#include <csignal>

using namespace testenv;

namespace {

// Compared whole, so this is the complete text shown for a wrong password, without the server's
// own error detail.
const QString MsgLoginInvalido = QStringLiteral("El nombre de usuario o contraseña no es válido");
// What an ordinary user gets when the company lacks the schema; the administrator gets a different
// text, ending in "para continuar".
const QString MsgActualizarSysdba =
    QStringLiteral("Es necesario actualizar la base de datos, para hacerlo debe entrar con el usuario SYSDBA");

// Sets an environment variable for one scope.
class Variable {
public:
    // Both the earlier value and whether there was one are read before qputenv overwrites them.
    // The flag is needed because qgetenv returns an empty array both for an unset variable and for
    // one set to nothing.
    Variable(const char* nombre, const QString& valor) : m_nombre(nombre), m_habia(qEnvironmentVariableIsSet(nombre)) {
        m_antes = qgetenv(nombre);
        qputenv(nombre, valor.toLocal8Bit());
    }
    // A variable that did not exist is removed again, not left empty, because code that asks
    // whether it is set would see a difference.
    ~Variable() {
        if (m_habia)
            qputenv(m_nombre, m_antes);
        else
            qunsetenv(m_nombre);
    }

private:
    // The pointer is kept, not a copy, so the name must outlive the object, as a string literal
    // does.
    const char* m_nombre;
    bool m_habia;
    QByteArray m_antes;
};

// Creates the parent folders first, since QFile does not, and replaces any earlier contents. The
// file is closed on return, so the code under test can read it at once. ASSERT_TRUE leaves just
// this function: after a failed open the calling test goes on, with the failure recorded.
void escribeArchivo(const QString& ruta, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(ruta).absolutePath());
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << ruta.toStdString();
    f.write(bytes);
}

// A file that is missing or cannot be opened gives the same empty result as an empty file. It is
// opened without text mode, so CRLF and the other bytes arrive unchanged for exact comparisons.
QByteArray leeArchivo(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ERP's files and the registry's stand-in in folders of the test's own.
class Entorno {
public:
    // The initialisers ask dir for their paths, which works because dir is declared before them.
    Entorno()
        : m_comun("XDG_CONFIG_DIRS", dir.file(QStringLiteral("comun"))),
          m_datos("XDG_DATA_HOME", dir.file(QStringLiteral("local"))),
          m_config("XDG_CONFIG_HOME", dir.file(QStringLiteral("config"))),
          m_programa(VariableDatosPrograma, dir.file(QStringLiteral("programa"))) {
        // QSettings works out its folders once per process, so after an earlier test new variables
        // alone would not move it. setPath holds for the whole process, and each new Entorno sets
        // it again to its own folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.file(QStringLiteral("comun")));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.file(QStringLiteral("config")));
    }
    // The path is worked out at each call from the variables set above, so ask for it while the
    // object lives.
    QString comunXml() const { return rutaProgramDataXml(false); }
    QString localXml() const { return rutaProgramDataXml(true); }

    // The common file with one connection per (name, protocol, server, folder).
    void conexionesXml(std::initializer_list<std::array<QString, 4>> conexiones) const {
        QByteArray x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ProgramData>\r\n <LocalMachine>\r\n  "
                       "<Software>\r\n   <Microsip>\r\n    <Conexiones>\r\n";
        // The array holds name, protocol, server and folder, while the element puts the server
        // first, hence the mixed order of the place markers. {"Local", "2", "", "/srv/erp/"} gives
        // an element Local with an empty server, folder /srv/erp/ and protocol 2. The name becomes
        // an element name, so it can hold no blanks, and the values are not escaped, so they must
        // not contain an ampersand or an angle bracket.
        for (const auto& c : conexiones)
            x += QStringLiteral("     <%1><Nombre_del_servidor>%3</Nombre_del_servidor><Directorio_de_datos>%4"
                                "</Directorio_de_datos><Protocolo>%2</Protocolo></%1>\r\n")
                     .arg(c[0], c[1], c[2], c[3])
                     .toUtf8();
        x += "    </Conexiones>\r\n   </Microsip>\r\n  </Software>\r\n </LocalMachine>\r\n</ProgramData>\r\n";
        escribeArchivo(comunXml(), x);
    }

    // Declared before the variables: it exists when they are given their paths and is removed
    // after they have been restored.
    TempDir dir;

private:
    Variable m_comun, m_datos, m_config, m_programa;
};

// Every message the code under test shows, answered at once.
class Mensajes {
public:
    // The handler keeps a pointer to this object, so it has to stay in place while messages can
    // arrive. Answering IdOk lets the code under test continue as if the user had pressed the
    // button.
    Mensajes() {
        setManejadorMensajes([this](const MensajeMostrado& m) {
            lista.append(m);
            return mb::IdOk;
        });
    }
    // Without this, a message shown after the test would be added to a list that no longer exists.
    ~Mensajes() { setManejadorMensajes({}); }
    QList<MensajeMostrado> lista;
};

// Answers every company choice that opens: notes what it offered and which entry stood selected,
// then picks `elige` (empty: cancels).
class EleccionEmpresa {
public:
    // The dialog opens inside a call that returns only when it is closed, so the answer has to
    // come from a timer. Create this object before the step that may open the choice.
    explicit EleccionEmpresa(const QString& elige = QString()) : m_elige(elige) {
        QObject::connect(&m_t, &QTimer::timeout, [this] { revisa(); });
        m_t.start(5);
    }
    void elige(const QString& nombre) { m_elige = nombre; }
    // Stays 0 when no company choice was shown, which the tests check as well as the exact number
    // of openings.
    int veces = 0;
    QStringList ofrecidas;
    QString seleccionada;
    bool aceptarHabilitado = false;

private:
    // Runs every 5 ms and does nothing until the company dialog is the visible modal window;
    // qobject_cast gives null both for no modal window and for one of another class. What the
    // dialog offered is noted before the click, which can close it.
    void revisa() {
        auto* d = qobject_cast<TfEmpresas*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        ++veces;
        ofrecidas.clear();
        for (int i = 0; i < d->vEmpresas->count(); ++i)
            ofrecidas << d->vEmpresas->item(i)->text();
        // An empty list has no current entry, so the null check comes first and the noted name is
        // then empty.
        seleccionada = d->vEmpresas->currentItem() ? d->vEmpresas->currentItem()->text() : QString();
        aceptarHabilitado = d->bOk->isEnabled();
        const auto items = d->vEmpresas->findItems(m_elige, Qt::MatchExactly);
        // A name that is not in the list is answered with cancel too. Otherwise the dialog would
        // stay open and the test would hang instead of failing.
        if (m_elige.isEmpty() || items.isEmpty()) {
            d->bCancel->click();
            return;
        }
        d->vEmpresas->setCurrentItem(items.first());
        d->bOk->click();
    }
    QString m_elige;
    QTimer m_t;
};

// An attachment of the test's own as the server's administrator.
class Sql {
public:
    using Params = std::initializer_list<std::pair<const char*, fb::ParamValue>>;
    explicit Sql(const QString& archivo) {
        m_db.setParams(server(archivo));
        m_db.connect();
    }
    // Each call runs in a transaction of its own and commits it, so other attachments see the
    // result as soon as it returns. raw goes straight to setSql; the callers pass it for create
    // and grant statements, which have no parameters.
    void exec(const QString& sql, Params ps = {}, bool raw = false) {
        fb::Transaction tr(m_db);
        fb::Statement q(m_db, &tr);
        q.setSql(sql, raw);
        for (const auto& [n, v] : ps)
            q.setParam(QLatin1String(n), v);
        q.exec();
        q.close();
        tr.commit();
    }
    QString valor(const QString& sql, Params ps = {}) {
        fb::Transaction tr(m_db);
        fb::Statement q(m_db, &tr);
        q.setTrimChar(true);
        q.setSql(sql);
        for (const auto& [n, v] : ps)
            q.setParam(QLatin1String(n), v);
        q.exec();
        QString r = QStringLiteral("<none>");
        if (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.columnCount(); ++i)
                cols << (q.field(i).isNull() ? QStringLiteral("<null>") : q.field(i).asString());
            r = cols.join(QLatin1Char(' '));
        }
        q.close();
        tr.commit();
        return r;
    }

private:
    fb::Database m_db;
};

// The remembered company of a user, as the ERP keeps it: types of the three nodes and the value.
QString empresaGuardada(Sql& config, const QString& usuario) {
    return config.valor(QStringLiteral(
                            "select u.tipo, m.tipo, e.tipo, e.valor from registry u "
                            "join registry m on m.padre_id = u.elemento_id and m.nombre = 'Microsip' "
                            "join registry e on e.padre_id = m.elemento_id and e.nombre = 'Empresa' "
                            "where u.padre_id = 0 and u.nombre = :u"),
                        {{"u", usuario}});
}

// ---- Paths -----------------------------------------------------------------------------------------

TEST(TConn, PathsOfTheThreeDatabasesAndWhatTheClientAttaches) {
    const struct {
        int protocolo;
        const char* servidor;
        const char* directorio;
        const char* config;
        const char* metadatos;
        const char* empresa;
        const char* adjunta; // what the configuration connection attaches
    } casos[] = {
        {1, "SRV", "C:\\Datos\\", "\\\\SRV\\C:\\Datos\\System\\Config.fdb", "\\\\SRV\\C:\\Datos\\System\\Metadatos.fdb",
         "\\\\SRV\\C:\\Datos\\FERREALAMO.fdb", "SRV:C:\\Datos\\System\\Config.fdb"},
        {2, "SRV", "C:\\Datos\\", "SRV:C:\\Datos\\System\\Config.fdb", "SRV:C:\\Datos\\System\\Metadatos.fdb",
         "SRV:C:\\Datos\\FERREALAMO.fdb", "SRV:C:\\Datos\\System\\Config.fdb"},
        {2, "", "C:\\Datos\\", "C:\\Datos\\System\\Config.fdb", "C:\\Datos\\System\\Metadatos.fdb",
         "C:\\Datos\\FERREALAMO.fdb", "localhost:C:\\Datos\\System\\Config.fdb"},
        {2, "", "/srv/erp/", "/srv/erp/System/Config.fdb", "/srv/erp/System/Metadatos.fdb", "/srv/erp/FERREALAMO.fdb",
         "localhost:/srv/erp/System/Config.fdb"},
        {0, "erp.local", "/srv/erp/", "erp.local:/srv/erp/System/Config.fdb",
         "erp.local:/srv/erp/System/Metadatos.fdb", "erp.local:/srv/erp/FERREALAMO.fdb",
         "erp.local:/srv/erp/System/Config.fdb"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(std::string(k.servidor) + " " + k.directorio + " protocol " + std::to_string(k.protocolo));
        const TConn t = TConn::desde(k.protocolo, QString::fromUtf8(k.servidor), QString::fromUtf8(k.directorio));
        EXPECT_EQ(t.config(), QString::fromUtf8(k.config));
        EXPECT_EQ(t.metadatos(), QString::fromUtf8(k.metadatos));
        EXPECT_EQ(t.empresa(QStringLiteral("FERREALAMO")), QString::fromUtf8(k.empresa));
        // Takes the path in the ERP's form and turns it into the client's:
        // \\SRV\C:\Datos\System\Config.fdb becomes SRV:C:\Datos\System\Config.fdb. Nothing is
        // attached here, so the user and the password can be arbitrary.
        const fb::ConnectParams p = Conexiones::parametros(t.config(), QStringLiteral("ana"), QStringLiteral("x"));
        EXPECT_EQ(p.database, QString::fromUtf8(k.adjunta));
        EXPECT_EQ(p.role, QStringLiteral("USUARIO_MICROSIP"));
    }
}

// Each accented vowel becomes one underscore, while ñ and existing underscores stay. In
// "úlises_óscar" the ú and the ó are replaced around the underscore already there, which gives two
// in a row: "_lises__scar".
TEST(ProgramDataXml, TheLoginNameLosesItsAccentedVowels) {
    EXPECT_EQ(nodoUsuarioXml(QStringLiteral("José")), QStringLiteral("Jos_"));
    EXPECT_EQ(nodoUsuarioXml(QStringLiteral("María Ibáñez")), QStringLiteral("Mar_a Ib_ñez"));
    EXPECT_EQ(nodoUsuarioXml(QStringLiteral("úlises_óscar")), QStringLiteral("_lises__scar"));
}

// ---- The connection list -----------------------------------------------------------------------------

class ListaTest : public ::testing::Test {
protected:
    // Runs after the fixture's members are built, so the application is asked for with the folders
    // already redirected.
    void SetUp() override { appPrueba(); }

    QStringList entradas(const TfConecta& d) const {
        QStringList r;
        for (int i = 0; i < d.vConexiones->count(); ++i)
            r << d.vConexiones->itemText(i);
        return r;
    }
    // The key names are written with blanks where the XML elements have underscores. sync puts the
    // values on disk at once, so that settings objects opened later find them.
    void conexionRegistro(const QString& nombre, int protocolo, const QString& servidor, const QString& dir) {
        auto s = RegistroMicrosip::conexiones();
        s->beginGroup(nombre);
        s->setValue(QStringLiteral("Protocolo"), protocolo);
        s->setValue(QStringLiteral("Nombre del servidor"), servidor);
        s->setValue(QStringLiteral("Directorio de datos"), dir);
        s->endGroup();
        s->sync();
    }

    // First, so the folders are redirected before the other members are built and go back only
    // after those are gone.
    Entorno env;
    Mensajes mensajes;
    Conexiones c;
};

// Offers several sources at once to show which one counts. The per-user file has a node José and a
// node Jos_; the user José must be looked up as Jos_. Picking the wrong node would show the user
// OTRO and the connection Local instead of ana and Remota.
TEST_F(ListaTest, FromTheCommonXmlWithTheUsersOwnRememberedLogin) {
    env.conexionesXml({{QStringLiteral("Servidor_central"), QStringLiteral("1"), QStringLiteral("SRV"),
                        QStringLiteral("C:\\Microsip datos\\")},
                       {QStringLiteral("Local"), QStringLiteral("2"), QString(), QStringLiteral("/srv/erp/")},
                       {QStringLiteral("Remota"), QStringLiteral("2"), QStringLiteral("erp.local"),
                        QStringLiteral("/srv/erp/")}});
    // an entry without a data folder is not a connection
    QByteArray comun = leeArchivo(env.comunXml());
    // Inserted before the closing tag, so the incomplete entry comes last and the positions of the
    // other three do not change.
    comun.replace("    </Conexiones>",
                  "     <Incompleta><Nombre_del_servidor>SRV</Nombre_del_servidor><Protocolo>2</Protocolo>"
                  "</Incompleta>\r\n    </Conexiones>");
    escribeArchivo(env.comunXml(), comun);
    // the registry is not looked at while the common file exists
    conexionRegistro(QStringLiteral("DelRegistro"), 2, QString(), QStringLiteral("/otra/"));
    escribeArchivo(env.localXml(), QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ProgramData><CurrentUser>"
                                                  "<José><Software><Microsip><Barra_Microsip><Usuario>OTRO</Usuario>"
                                                  "<Conexi_n>Local</Conexi_n></Barra_Microsip></Microsip></Software>"
                                                  "</José><Jos_><Software><Microsip><Barra_Microsip><Usuario>ana"
                                                  "</Usuario><Conexi_n>Remota</Conexi_n></Barra_Microsip></Microsip>"
                                                  "</Software></Jos_></CurrentUser></ProgramData>\n")
                                       .toUtf8());

    TfConecta d(c);
    // Set between construction and show, so the remembered login must not be looked up before the
    // dialog is shown.
    d.UsuarioSO = QStringLiteral("José");
    d.show();
    EXPECT_TRUE(mensajes.lista.isEmpty());
    EXPECT_TRUE(d.bProgData);
    EXPECT_EQ(entradas(d), (QStringList{QStringLiteral("Servidor_central"), QStringLiteral("Local"),
                                        QStringLiteral("Remota")}));
    // the remembered login of Jos_: its connection selected, the password awaits
    EXPECT_EQ(d.vConexiones->currentText(), QStringLiteral("Remota"));
    EXPECT_EQ(d.vUsuario->text(), QStringLiteral("ana"));
    // User and connection are already filled in, so the focus goes to the one field still missing;
    // until it is filled "Aceptar" stays disabled.
    EXPECT_EQ(d.focusWidget(), d.vPass);
    EXPECT_FALSE(d.bOk->isEnabled());
    ASSERT_TRUE(d.BarraM);
    // BarraM is the Barra_Microsip node; three steps up, past Microsip and Software, stands the
    // user's own node.
    EXPECT_EQ(d.BarraM->padre->padre->padre->nombre, QStringLiteral("Jos_"));

    // In the order of the file, which the list keeps, so index i belongs to bases[i]. Each base
    // ends in its folder's separator, ready for a file name to be appended.
    const QStringList bases = {QStringLiteral("\\\\SRV\\C:\\Microsip datos\\"), QStringLiteral("/srv/erp/"),
                               QStringLiteral("erp.local:/srv/erp/")};
    for (int i = 0; i < bases.size(); ++i) {
        d.vConexiones->setCurrentIndex(i);
        ASSERT_TRUE(d.conexionActual());
        EXPECT_EQ(d.conexionActual()->DB, bases[i]);
    }
}

// With no per-user file the first connection is selected, the user field stays empty although
// UsuarioSO is set, and the focus starts there. BarraM is null in that case, so code using it must
// allow for that.
TEST_F(ListaTest, WithoutAFileOfHisOwnTheUserStartsFromTheUserName) {
    env.conexionesXml({{QStringLiteral("Local"), QStringLiteral("2"), QString(), QStringLiteral("/srv/erp/")},
                       {QStringLiteral("Otra"), QStringLiteral("2"), QString(), QStringLiteral("/srv/otra/")}});
    TfConecta d(c);
    d.UsuarioSO = QStringLiteral("ana");
    d.show();
    EXPECT_TRUE(mensajes.lista.isEmpty());
    EXPECT_EQ(d.vConexiones->currentText(), QStringLiteral("Local"));
    EXPECT_TRUE(d.vUsuario->text().isEmpty());
    EXPECT_EQ(d.focusWidget(), d.vUsuario);
    EXPECT_FALSE(d.BarraM);
}

// The demo writes the per-user file the ERP's install leaves, so the login remembers its user.
TEST_F(ListaTest, TheDemosPerUserFileLetsTheLoginRememberUserAndConnection) {
    // Demo is second on purpose for the check: the first entry is what a login with nothing
    // remembered selects, so finding Demo later proves that it was read back.
    env.conexionesXml({{QStringLiteral("Otra"), QStringLiteral("2"), QString(), QStringLiteral("/srv/otra/")},
                       {QStringLiteral("Demo"), QStringLiteral("2"), QStringLiteral("localhost"),
                        QStringLiteral("/srv/erp/")}});
    // beside the test server's script in the source tree
    const QString script =
        QFileInfo(qEnvironmentVariable("KVO_FBSERVER")).absolutePath() + QStringLiteral("/usuario-demo");
    // Called twice on the same file. If the script cannot be found, bash ends with a status other
    // than 0, and the check reports it together with what bash printed.
    const auto corre = [&] {
        QProcess p;
        p.start(QStringLiteral("bash"), {script, env.localXml(), QStringLiteral("José")});
        EXPECT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    corre();
    {
        // The dialog ends with this block, so the one opened later can know the user and the
        // connection only from the file.
        TfConecta d(c);
        d.UsuarioSO = QStringLiteral("José");
        d.show();
        EXPECT_TRUE(mensajes.lista.isEmpty());
        ASSERT_TRUE(d.BarraM); // the node of Jos_ is there to be written
        // GuardaUsuario writes userid, not the text in the user field, so the test fills in what a
        // successful sign-in would leave there. The connection it writes is the one selected in
        // the list.
        d.userid = QStringLiteral("ANA");
        d.vConexiones->setCurrentIndex(1);
        d.GuardaUsuario();
    }
    corre(); // a later start of the demo keeps what was remembered
    TfConecta otra(c);
    otra.UsuarioSO = QStringLiteral("José");
    otra.show();
    EXPECT_TRUE(mensajes.lista.isEmpty());
    EXPECT_EQ(otra.vUsuario->text(), QStringLiteral("ANA"));
    EXPECT_EQ(otra.vConexiones->currentText(), QStringLiteral("Demo"));
    EXPECT_EQ(otra.focusWidget(), otra.vPass);
}

// LocalMachine is never closed, so the file exists but cannot be parsed. The registry holds a
// valid connection, which shows that a broken common file is not replaced by the registry: the
// list stays empty.
TEST_F(ListaTest, AnUnreadableFileIsToldAndLeavesNothingToChoose) {
    escribeArchivo(env.comunXml(), "<?xml version=\"1.0\"?>\n<ProgramData><LocalMachine></ProgramData>\n");
    conexionRegistro(QStringLiteral("DelRegistro"), 2, QString(), QStringLiteral("/otra/"));
    TfConecta d(c);
    d.show();
    ASSERT_EQ(mensajes.lista.size(), 1);
    // Just the beginning is compared, the fixed sentence and the file's path; what follows may
    // vary.
    EXPECT_TRUE(mensajes.lista[0].texto.startsWith(QStringLiteral("No fue posible cargar la configuración XML\r") +
                                                   env.comunXml()))
        << mensajes.lista[0].texto.toStdString();
    EXPECT_EQ(mensajes.lista[0].titulo, QStringLiteral("Aviso del sistema"));
    EXPECT_EQ(d.vConexiones->count(), 0);
    // With user and password filled in, the missing connection is the one reason left for the
    // disabled button.
    d.vUsuario->setText(QStringLiteral("ana"));
    d.vPass->setText(QStringLiteral("x"));
    EXPECT_FALSE(d.bOk->isEnabled());
}

// Here the names keep their blanks and accents, "Mi conexión", because they are not XML element
// names. bProgData tells which source was used: false for the registry, true for the common file.
TEST_F(ListaTest, FromTheRegistryWhenThereIsNoCommonFile) {
    conexionRegistro(QStringLiteral("Central"), 1, QStringLiteral("SRV"), QStringLiteral("C:\\Datos\\"));
    conexionRegistro(QStringLiteral("Mi conexión"), 2, QString(), QStringLiteral("/srv/erp/"));
    {
        auto b = RegistroMicrosip::barra();
        b->setValue(QStringLiteral("Usuario"), QStringLiteral("ana"));
        b->setValue(QStringLiteral("Conexión"), QStringLiteral("Mi conexión"));
        b->sync();
    }
    // where the two keys live here
    EXPECT_EQ(RegistroMicrosip::conexiones()->fileName(),
              env.dir.file(QStringLiteral("comun/Microsip/Conexiones.conf")));
    // The connections lie in the system-wide folder and the remembered login in the user's own, so
    // both redirections of the fixture are needed.
    EXPECT_EQ(RegistroMicrosip::barra()->fileName(),
              env.dir.file(QStringLiteral("config/Microsip/Barra Microsip.conf")));

    TfConecta d(c);
    d.show();
    EXPECT_TRUE(mensajes.lista.isEmpty());
    EXPECT_FALSE(d.bProgData);
    EXPECT_EQ(entradas(d), (QStringList{QStringLiteral("Central"), QStringLiteral("Mi conexión")}));
    EXPECT_EQ(d.vConexiones->currentText(), QStringLiteral("Mi conexión"));
    EXPECT_EQ(d.conexionActual()->DB, QStringLiteral("/srv/erp/"));
    EXPECT_EQ(d.vUsuario->text(), QStringLiteral("ana"));
    // Moves away from the remembered connection, so the save below has to change both values and
    // not just the user.
    d.vConexiones->setCurrentIndex(0);
    EXPECT_EQ(d.conexionActual()->DB, QStringLiteral("\\\\SRV\\C:\\Datos\\"));

    // remembered in the key that exists
    d.userid = QStringLiteral("pedro");
    d.GuardaUsuario();
    {
        auto b = RegistroMicrosip::barra();
        EXPECT_EQ(b->value(QStringLiteral("Usuario")).toString(), QStringLiteral("pedro"));
        EXPECT_EQ(b->value(QStringLiteral("Conexión")).toString(), QStringLiteral("Central"));
    }
    // and never a key made where the ERP has none
    ASSERT_TRUE(QFile::remove(RegistroMicrosip::barra()->fileName()));
    // The dialog loaded the key when it was shown and the file has been removed since. That it
    // does not come back shows that the key's existence is checked when saving, not remembered
    // from the start.
    d.GuardaUsuario();
    EXPECT_FALSE(QFile::exists(RegistroMicrosip::barra()->fileName()));
    EXPECT_TRUE(mensajes.lista.isEmpty());
}

// ---- The dialog's keys ---------------------------------------------------------------------------

TEST_F(ListaTest, AceptarNeedsAUserAPasswordAndAConnectionAndEnterMovesOn) {
    env.conexionesXml({{QStringLiteral("Local"), QStringLiteral("2"), QString(), QStringLiteral("/srv/erp/")}});
    TfConecta d(c);
    d.show();
    // hasFocus is true only in the active window, so the focus checks below would fail if they ran
    // before the dialog is active.
    ASSERT_TRUE(prueba::esperaActiva(&d));
    EXPECT_FALSE(d.bOk->isEnabled());

    const struct {
        const char* usuario;
        const char* password;
        bool conexion;
        bool habilitado;
    } casos[] = {
        {"ana", "x", true, true},   {"  ", "x", true, false},   {" a n ", "x", true, true},
        {"ana", "", true, false},   {"", "x", true, false},     {"ana", "x", false, false},
    };
    // A user made up of blanks counts as empty, while " a n " is accepted, since something remains
    // without them. Index -1 means no connection selected. Each of the three conditions fails
    // alone in some row, so leaving one out of the check would show.
    for (const auto& k : casos) {
        SCOPED_TRACE(std::string("'") + k.usuario + "' '" + k.password + "'");
        d.vConexiones->setCurrentIndex(k.conexion ? 0 : -1);
        d.vUsuario->setText(QString::fromUtf8(k.usuario));
        d.vPass->setText(QString::fromUtf8(k.password));
        EXPECT_EQ(d.bOk->isEnabled(), k.habilitado);
    }

    // typing: Enter goes from the user to the connection, to the password, to "Aceptar"
    d.vConexiones->setCurrentIndex(0);
    d.vUsuario->clear();
    d.vPass->clear();
    d.vUsuario->setFocus();
    prueba::escribe(d.vUsuario, QStringLiteral("ana"));
    EXPECT_EQ(d.vUsuario->text(), QStringLiteral("ana"));
    prueba::tecla(d.vUsuario, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(d.vConexiones->hasFocus());
    prueba::tecla(d.vConexiones, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(d.vPass->hasFocus());
    prueba::escribe(d.vPass, QStringLiteral("secreta"));
    EXPECT_TRUE(d.bOk->isEnabled());
    // Enter in the password field must only move the focus. If it pressed "Aceptar" the login
    // would be tried, and the checks that follow, no message and no connection, would tell.
    prueba::tecla(d.vPass, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(d.bOk->hasFocus());
    // nothing was tried on the way
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(mensajes.lista.isEmpty());
    EXPECT_FALSE(c.fbConfig.connected());
    // One asterisk for each of the seven letters of "secreta"; text() would return the password
    // itself.
    EXPECT_EQ(d.vPass->displayText(), QStringLiteral("*******"));

    prueba::tecla(d.bCancel, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

// Sorting ignores case: ZETA, alfa, Beta become alfa, Beta, ZETA, where a plain comparison of
// codes would put alfa last. A remembered name that is not in the list leaves the first sorted
// entry selected, alfa for OTRA. With no companies nothing is selected and "Aceptar" is disabled.
TEST(TfEmpresasTest, SortedPreselectedAndAcceptedOnlyWithEntries) {
    appPrueba();
    const struct {
        QStringList nombres;
        QString recordada;
        QString seleccionada;
    } casos[] = {
        {{QStringLiteral("ZETA"), QStringLiteral("alfa"), QStringLiteral("Beta")}, QStringLiteral("ZETA"),
         QStringLiteral("ZETA")},
        // a company the user may no longer open is simply not preselected
        {{QStringLiteral("ZETA"), QStringLiteral("alfa"), QStringLiteral("Beta")}, QStringLiteral("OTRA"),
         QStringLiteral("alfa")},
        {{}, QStringLiteral("ZETA"), QString()},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.recordada.toStdString() + " of " + k.nombres.join(QLatin1Char(',')).toStdString());
        TfEmpresas e;
        e.setEmpresas(k.nombres);
        // Empresa works in both directions: set before show it names the entry to preselect, and
        // after acceptance it holds the one chosen.
        e.Empresa = k.recordada;
        e.show();
        ASSERT_TRUE(prueba::esperaActiva(&e));
        EXPECT_EQ(e.windowTitle(), QStringLiteral("Seleccione una empresa"));
        EXPECT_TRUE(e.vEmpresas->hasFocus());
        EXPECT_EQ(e.bOk->isEnabled(), !k.nombres.isEmpty());
        EXPECT_EQ(e.vEmpresas->currentItem() ? e.vEmpresas->currentItem()->text() : QString(), k.seleccionada);
        // The rest needs entries: item(1) would be null in an empty list.
        if (k.nombres.isEmpty())
            continue;
        QStringList orden;
        for (int i = 0; i < e.vEmpresas->count(); ++i)
            orden << e.vEmpresas->item(i)->text();
        EXPECT_EQ(orden, (QStringList{QStringLiteral("alfa"), QStringLiteral("Beta"), QStringLiteral("ZETA")}));

        // Enter in the list moves to "Aceptar"; a double click on an entry accepts it
        prueba::tecla(e.vEmpresas, Qt::Key_Return, QStringLiteral("\r"));
        EXPECT_TRUE(e.bOk->hasFocus());
        EXPECT_TRUE(e.isVisible());
        // An item view receives its mouse events in the viewport, so both the target and the
        // coordinates are the viewport's. After sorting, entry 1 is Beta.
        QWidget* vista = e.vEmpresas->viewport();
        const QPoint p = e.vEmpresas->visualItemRect(e.vEmpresas->item(1)).center();
        const QPointF g = vista->mapToGlobal(QPointF(p));
        // The full sequence of a real double click. The view takes the double click only for the
        // entry pressed just before, so the first press cannot be left out.
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                               QEvent::MouseButtonRelease}) {
            QMouseEvent m(t, QPointF(p), g, Qt::LeftButton,
                          t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            // Delivered before the call returns. The dialog may already be closed when the last
            // release arrives, but it still exists, because it is a local object of this loop.
            QApplication::sendEvent(vista, &m);
        }
        EXPECT_EQ(e.result(), QDialog::Accepted);
        EXPECT_EQ(e.Empresa, QStringLiteral("Beta"));
    }
}

// ---- Remembering the user in the per-user file ------------------------------------------------------

TEST_F(ListaTest, GuardaUsuarioRewritesOnlyTheTwoValuesOfTheUsersFile) {
    // The file belongs to the ERP as well, so the comparison covers its bytes and not just the two
    // values. A parser that wrote the whole document anew would lose comments, quote style,
    // encoding or line ends.
    env.conexionesXml({{QStringLiteral("Local"), QStringLiteral("2"), QString(), QStringLiteral("/srv/erp/")}});
    // In the first case VIEJO becomes ana, and the missing Conexi_n gets a line of its own with
    // its neighbours' twelve blanks and CRLF, while the one-byte ñ stays as it is. In the second
    // the byte order mark remains, and the self-closed Barra_Microsip is opened to hold both
    // values on the same line. In the third both kinds of empty element are filled in place,
    // keeping the order and even the blank inside the Usuario tag.
    const struct {
        const char* nombre;
        QByteArray antes;
        QByteArray despues;
    } casos[] = {
        {"Latin-1, CRLF, comments, other users and attributes; Conexi_n missing",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n"
         "<!-- escrito por el ERP -->\r\n"
         "<ProgramData Version='7.2'>\r\n"
         "  <CurrentUser>\r\n"
         "    <Otro><Software><Microsip><Barra_Microsip><Usuario>OTRO</Usuario></Barra_Microsip></Microsip>"
         "</Software></Otro>\r\n"
         "    <Jos_ Nota=\"a&amp;b\">\r\n"
         "      <Software>\r\n"
         "        <Microsip>\r\n"
         "          <Barra_Microsip Ventana=\"1\">\r\n"
         "            <Usuario>VIEJO</Usuario>\r\n"
         "            <Tama\xf1o>10</Tama\xf1o>\r\n"
         "          </Barra_Microsip>\r\n"
         "          <Empresa>A\xf1o &lt;2025&gt;</Empresa>\r\n"
         "        </Microsip>\r\n"
         "      </Software>\r\n"
         "    </Jos_>\r\n"
         "  </CurrentUser>\r\n"
         "</ProgramData>\r\n",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n"
         "<!-- escrito por el ERP -->\r\n"
         "<ProgramData Version='7.2'>\r\n"
         "  <CurrentUser>\r\n"
         "    <Otro><Software><Microsip><Barra_Microsip><Usuario>OTRO</Usuario></Barra_Microsip></Microsip>"
         "</Software></Otro>\r\n"
         "    <Jos_ Nota=\"a&amp;b\">\r\n"
         "      <Software>\r\n"
         "        <Microsip>\r\n"
         "          <Barra_Microsip Ventana=\"1\">\r\n"
         "            <Usuario>ana</Usuario>\r\n"
         "            <Tama\xf1o>10</Tama\xf1o>\r\n"
         "            <Conexi_n>Local</Conexi_n>\r\n"
         "          </Barra_Microsip>\r\n"
         "          <Empresa>A\xf1o &lt;2025&gt;</Empresa>\r\n"
         "        </Microsip>\r\n"
         "      </Software>\r\n"
         "    </Jos_>\r\n"
         "  </CurrentUser>\r\n"
         "</ProgramData>\r\n"},
        {"UTF-8 with a BOM and an empty Barra_Microsip",
         "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ProgramData><CurrentUser><Jos_><Software>"
         "<Microsip><Barra_Microsip Ventana=\"1\"/><Nota>se\xc3\xb1or</Nota></Microsip></Software></Jos_>"
         "</CurrentUser></ProgramData>",
         "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ProgramData><CurrentUser><Jos_><Software>"
         "<Microsip><Barra_Microsip Ventana=\"1\"><Usuario>ana</Usuario><Conexi_n>Local</Conexi_n>"
         "</Barra_Microsip><Nota>se\xc3\xb1or</Nota></Microsip></Software></Jos_></CurrentUser></ProgramData>"},
        {"empty value elements",
         "<ProgramData><CurrentUser><Jos_><Software><Microsip><Barra_Microsip><Conexi_n></Conexi_n><Usuario />"
         "</Barra_Microsip></Microsip></Software></Jos_></CurrentUser></ProgramData>\n",
         "<ProgramData><CurrentUser><Jos_><Software><Microsip><Barra_Microsip><Conexi_n>Local</Conexi_n>"
         "<Usuario >ana</Usuario></Barra_Microsip></Microsip></Software></Jos_></CurrentUser></ProgramData>\n"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        escribeArchivo(env.localXml(), k.antes);
        // A new dialog for each case, since the file just written has to be loaded from the start.
        TfConecta d(c);
        d.UsuarioSO = QStringLiteral("José");
        d.show();
        EXPECT_TRUE(mensajes.lista.isEmpty());
        ASSERT_TRUE(d.BarraM);
        d.userid = QStringLiteral("ana");
        d.GuardaUsuario();
        EXPECT_EQ(leeArchivo(env.localXml()), k.despues);
        // and the next start reads them back
        TfConecta otra(c);
        // A second dialog proves that the rewritten file can still be parsed and that its values
        // lie where the reader looks for them.
        otra.UsuarioSO = QStringLiteral("José");
        otra.show();
        EXPECT_EQ(otra.vUsuario->text(), QStringLiteral("ana"));
        EXPECT_TRUE(mensajes.lista.isEmpty());
    }
}

// ---- Signing in against the ERP double ------------------------------------------------------------------

class LoginTest : public ::testing::Test {
protected:
    // The two companies of the copy; the tests expect FERREALAMO under id 101 and MATERIALESALAMO
    // under 102.
    const QString Ferre = QStringLiteral("FERREALAMO");
    const QString Materiales = QStringLiteral("MATERIALESALAMO");

    void SetUp() override {
        appPrueba();
        // Written for each test because the copy's folder is known only now. The slash is added
        // since the paths are formed by appending names to the folder, and the empty server makes
        // the client attach through localhost.
        env.conexionesXml({{QStringLiteral("Local"), QStringLiteral("2"), QString(), erp.folder() + QLatin1Char('/')}});
    }

    // An ordinary user limited to FERREALAMO, as the ERP's JUANPEREZ; made before anything attaches.
    Usuario usuarioLimitado() {
        Usuario u = usuarioOrdinario(erp);
        Sql config(erp.config());
        config.exec(QStringLiteral("insert into usuarios (usuario_id, nombre, nombre_completo, tipo, acceso_empresas, "
                                   "es_administrador) values (50, :n, 'Prueba', 'U', 'L', 'N')"),
                    {{"n", u.nombre}});
        // The only company listed for user 50, which is why his sign-in needs no company choice.
        config.exec(QStringLiteral("insert into empresas_usuarios (empresa_id, usuario_id) values (101, 50)"));
        return u;
    }

    // The program's schema at the version this release expects, as far as the login looks at it.
    void esquemaAlDia(const QString& empresa) {
        Sql bd(erp.empresa(empresa));
        bd.exec(QStringLiteral("create table kvo_registro (registro_id integer not null primary key, "
                               "nombre varchar(50) not null, tipo char(1) not null, padre_id integer not null, "
                               "valor varchar(100))"),
                {}, true);
        // The administrator creates the table, but the login reads it as an ordinary user under
        // this role; without the grant the version could not be read.
        bd.exec(QStringLiteral("grant all on kvo_registro to role usuario_microsip"), {}, true);
        // Works because exec committed the create before: the server does not let a statement use
        // a table that is still uncommitted.
        bd.exec(QStringLiteral("insert into kvo_registro values (1, 'InvKvo_DB', 'V', 0, :v)"),
                {{"v", VersionEsquema}});
        // added at this version without a new number: the login asks for it too
        bd.exec(QStringLiteral("create table kvo_folios_cm (tipo_docto char(1) not null, folio varchar(9) not null, "
                               "primary key (tipo_docto, folio))"),
                {}, true);
        bd.exec(QStringLiteral("create table kvo_etiquetas_turno (id integer not null primary key)"), {}, true);
    }

    void recordar(const QString& usuario, const QString& valor) {
        Sql config(erp.config());
        // Called again for each case of a table, so the rows of the last call go first; otherwise
        // the fixed ids would collide. The new rows hang one below the other, 0, 900, 901, 902,
        // the same chain that empresaGuardada follows.
        config.exec(QStringLiteral("delete from registry where elemento_id in (900, 901, 902)"));
        config.exec(QStringLiteral("insert into registry (elemento_id, nombre, tipo, padre_id) values (900, :u, 'L', 0)"),
                    {{"u", usuario}});
        config.exec(QStringLiteral("insert into registry (elemento_id, nombre, tipo, padre_id) "
                                   "values (901, 'Microsip', 'L', 900)"));
        config.exec(QStringLiteral("insert into registry (elemento_id, nombre, tipo, padre_id, valor) "
                                   "values (902, 'Empresa', 'V', 901, :v)"),
                    {{"v", valor}});
    }

    // Types the user and the password as a person does and presses "Aceptar".
    void entra(TfConecta& d, const QString& usuario, const QString& password) {
        // click runs the whole sign-in, with any company choice, before it returns, so whatever
        // answers that dialog must exist beforehand. A failed ASSERT_TRUE leaves only this method;
        // the calling test continues.
        d.vUsuario->clear();
        d.vPass->clear();
        d.vUsuario->setFocus();
        prueba::escribe(d.vUsuario, usuario);
        d.vConexiones->setCurrentIndex(0);
        prueba::escribe(d.vPass, password);
        ASSERT_TRUE(d.bOk->isEnabled());
        d.bOk->click();
    }

    // The order counts here as well: the connections, declared last, go first, before the copy of
    // the databases they are attached to and before the folders are restored.
    Entorno env;
    Mensajes mensajes;
    ErpCopy erp;
    Conexiones c;
};

// The whole way of an ordinary sign-in: blanks removed from the name, the single company taken
// without asking, three databases attached, and both the company and the user remembered.
TEST_F(LoginTest, ALimitedUserTypedWithBlanksSignsInToHisOnlyCompany) {
    const Usuario u = usuarioLimitado();
    esquemaAlDia(Ferre);
    escribeArchivo(env.localXml(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ProgramData><CurrentUser><prueba>"
                                   "<Software><Microsip><Barra_Microsip><Usuario>OTRO</Usuario></Barra_Microsip>"
                                   "</Microsip></Software></prueba></CurrentUser></ProgramData>\n");
    const QString minusculas = u.nombre.toLower();
    // A name such as "abcdef" is typed as " abc  def ", with blanks before, inside and after it.
    // The login has to drop them all, since userid is compared with the plain name below.
    const QString tecleado = QStringLiteral(" ") + minusculas.left(3) + QStringLiteral("  ") + minusculas.mid(3) +
                             QStringLiteral(" ");

    // Not expected to be used; should a choice open after all, it is answered, and the count below
    // fails instead of the test hanging.
    EleccionEmpresa eleccion(Ferre);
    TfConecta d(c);
    d.UsuarioSO = QStringLiteral("prueba");
    d.show();
    ASSERT_TRUE(prueba::esperaActiva(&d));
    EXPECT_EQ(d.vUsuario->text(), QStringLiteral("OTRO"));
    entra(d, tecleado, u.password);

    // Each unexpected message becomes a failure with its own text, which tells more than a list
    // that is not empty.
    for (const MensajeMostrado& m : mensajes.lista)
        ADD_FAILURE() << m.titulo.toStdString() << ": " << m.texto.toStdString();
    EXPECT_EQ(eleccion.veces, 0); // one company: no dialog
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.erpIncompatible());
    EXPECT_EQ(d.userid, minusculas);
    EXPECT_EQ(d.Empresa, Ferre);
    EXPECT_EQ(d.EmpresaID, 101);
    // The three connections must share user and role, so that none of them keeps the
    // administrator's or an earlier user's identity.
    for (fb::Database* db : {&c.fbConfig, &c.fbDatabase, &c.fbMetadatos}) {
        EXPECT_TRUE(db->connected());
        EXPECT_EQ(db->params().user, minusculas);
        EXPECT_EQ(db->params().role, QStringLiteral("USUARIO_MICROSIP"));
    }
    EXPECT_EQ(c.fbDatabase.params().database, serverPath(erp.empresa(Ferre)));
    EXPECT_EQ(c.fbConfig.params().database, serverPath(erp.config()));
    EXPECT_EQ(c.fbMetadatos.params().database, serverPath(erp.metadatos()));

    Sql config(erp.config());
    // The company is remembered by its id, not its name, and under the user's name in capitals
    // although the login and userid are in small letters. The next check shows that no second
    // entry was made under the small-letter name.
    EXPECT_EQ(empresaGuardada(config, u.nombre.toUpper()), QStringLiteral("L L V 101"));
    EXPECT_EQ(empresaGuardada(config, minusculas), QStringLiteral("<none>"));
    const QByteArray local = leeArchivo(env.localXml());
    // OTRO has been replaced, and Conexi_n, which the node did not have, stands directly after it.
    EXPECT_TRUE(local.contains("<Usuario>" + minusculas.toUtf8() + "</Usuario><Conexi_n>Local</Conexi_n>"))
        << local.constData();
}

TEST_F(LoginTest, TheAdministratorChoosesAmongEveryCompanyWithTheRememberedOnePreselected) {
    // the administrator is not asked for the program's schema at login (this copy has none)
    TfConecta d(c);
    d.show();
    // One dialog goes through all rows, so a cancelled choice must leave it usable. Id 999 belongs
    // to no company, so the first entry, FERREALAMO, is preselected. The last row takes a company
    // other than the remembered one, which shows that the user's choice is what gets stored.
    const struct {
        const char* recordada;
        const char* preseleccion;
        QString elige; // empty: cancels
        int id;
    } casos[] = {
        {"102", "MATERIALESALAMO", QString(), 0},
        {"102", "MATERIALESALAMO", QStringLiteral("MATERIALESALAMO"), 102},
        {"999", "FERREALAMO", QStringLiteral("FERREALAMO"), 101},
        {"101", "FERREALAMO", QStringLiteral("MATERIALESALAMO"), 102},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(std::string(k.recordada) + " -> " + k.elige.toStdString());
        // Stored anew for each row, because an accepted login replaces the remembered id with the
        // chosen one.
        recordar(QStringLiteral("SYSDBA"), QString::fromUtf8(k.recordada));
        mensajes.lista.clear();
        EleccionEmpresa eleccion(k.elige);
        // An accepted row leaves its result in the dialog; without the reset the next row's check
        // could pass on the old value.
        d.setResult(0);
        entra(d, QStringLiteral("sysdba"), sysdbaPassword());
        EXPECT_TRUE(mensajes.lista.isEmpty());
        EXPECT_EQ(eleccion.veces, 1);
        EXPECT_EQ(eleccion.ofrecidas, (QStringList{Ferre, Materiales}));
        EXPECT_EQ(eleccion.seleccionada, QString::fromUtf8(k.preseleccion));
        Sql config(erp.config());
        if (k.elige.isEmpty()) {
            // a cancelled choice keeps the dialog open with no company connected
            EXPECT_TRUE(d.isVisible());
            EXPECT_NE(d.result(), QDialog::Accepted);
            EXPECT_FALSE(c.fbDatabase.connected());
            // Cancelling must not touch what was remembered: the value is still the one recordar
            // stored.
            EXPECT_EQ(empresaGuardada(config, QStringLiteral("SYSDBA")), QStringLiteral("L L V ") + k.recordada);
            continue;
        }
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.Empresa, k.elige);
        EXPECT_EQ(d.EmpresaID, k.id);
        EXPECT_EQ(c.fbDatabase.params().database, serverPath(erp.empresa(k.elige)));
        EXPECT_TRUE(c.fbDatabase.connected() && c.fbConfig.connected() && c.fbMetadatos.connected());
        EXPECT_EQ(empresaGuardada(config, QStringLiteral("SYSDBA")), QStringLiteral("L L V %1").arg(k.id));
        // Accepting has hidden the dialog, and the next row types into it again.
        d.show();
    }
}

TEST_F(LoginTest, TheAdministratorIsToldTheSchemaNeedsUpdatingBeforeTheUpgradeWindowOpens) {
    // FERREALAMO has none of the program's schema yet
    TfMain main;
    main.FirstTime = false;
    EleccionEmpresa eleccion(Ferre);
    int ventanas = 0;
    QStringList vistosAlAbrir;
    QTimer mano;
    // Answers the login and the upgrade window as they come up. It types only while the password
    // is empty, so a dialog already filled in is left alone. The company choice has its own timer
    // in eleccion, because entra is still running inside this one while that choice is open.
    QObject::connect(&mano, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<TfConecta*>(w); d && d->isVisible() && d->vPass->text().isEmpty()) {
            entra(*d, QStringLiteral("SYSDBA"), sysdbaPassword());
        } else if (auto* v = qobject_cast<TfDBScript*>(w); v && v->isVisible()) {
            ++ventanas;
            // Copies the messages that exist at the moment the window is open. This proves the
            // order: the final list alone could not tell whether the notice came before or after.
            for (const auto& m : mensajes.lista)
                vistosAlAbrir << m.texto;
            v->close();
        }
    });
    mano.start(5);
    // Returns only after the login and the upgrade window have been closed, so both have to be
    // handled by the timers started before.
    ASSERT_TRUE(main.Acceso());
    mano.stop();
    EXPECT_EQ(ventanas, 1);
    EXPECT_EQ(vistosAlAbrir, QStringList{QStringLiteral("Es necesario actualizar la base de datos para continuar")});
    ASSERT_EQ(mensajes.lista.size(), 1);
    EXPECT_EQ(mensajes.lista[0].titulo, QStringLiteral("Aviso del sistema"));
    // The mask keeps only the bits compared with the icon constant, so the message's other flags
    // do not affect the check.
    EXPECT_EQ(mensajes.lista[0].flags & 0xF0, mb::IconInformation);
}

// One dialog goes through all failures and then signs in, so no failed attempt may leave a state
// that blocks the next.
TEST_F(LoginTest, EveryFailedConnectionIsToldAndKeepsTheDialogOpen) {
    const Usuario u = usuarioLimitado();
    esquemaAlDia(Ferre);
    TfConecta d(c);
    d.show();
    EleccionEmpresa eleccion;
    // The configuration database is attached before the other two: it stays connected when the
    // company or the metadata file is missing, and is not connected when its own file is missing
    // or the password is wrong.
    const struct {
        const char* nombre;
        QString apartado; // a database file taken away for the case
        bool passwordMala;
        bool configConectada;
    } casos[] = {
        {"company database missing", erp.empresa(Ferre), false, true},
        {"metadata database missing", erp.metadatos(), false, true},
        {"configuration database missing", erp.config(), false, false},
        {"wrong password", QString(), true, false},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        mensajes.lista.clear();
        if (!k.apartado.isEmpty()) {
            ASSERT_TRUE(QFile::rename(k.apartado, k.apartado + QStringLiteral(".aparte")));
        }
        entra(d, u.nombre, k.passwordMala ? QStringLiteral("mala") : u.password);
        if (!k.apartado.isEmpty()) {
            // Put back before the checks, because the next row and the final sign-in need every
            // file in its place. A failed assertion inside entra does not skip this, since it ends
            // only entra.
            ASSERT_TRUE(QFile::rename(k.apartado + QStringLiteral(".aparte"), k.apartado));
        }
        EXPECT_TRUE(d.isVisible());
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(c.fbConfig.connected(), k.configConectada);
        ASSERT_EQ(mensajes.lista.size(), 1);
        const MensajeMostrado& m = mensajes.lista[0];
        EXPECT_EQ(m.titulo, QStringLiteral("Error de datos"));
        EXPECT_EQ(m.flags & 0xF0, mb::IconError);
        if (k.passwordMala) {
            EXPECT_EQ(m.texto, MsgLoginInvalido);
        } else {
            // The detail depends on the failure, so only the form is checked: "Error " at the
            // start and a carriage return between the parts.
            EXPECT_TRUE(m.texto.startsWith(QStringLiteral("Error ")) && m.texto.contains(QLatin1Char('\r')))
                << m.texto.toStdString();
        }
    }
    EXPECT_EQ(eleccion.veces, 0);

    // the same dialog signs in once everything is in place
    mensajes.lista.clear();
    entra(d, u.nombre, u.password);
    EXPECT_TRUE(mensajes.lista.isEmpty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.EmpresaID, 101);
}

TEST_F(LoginTest, AnOrdinaryUserIsSentToTheAdministratorOrToTheCallerBySchemaAndErpVersion) {
    const Usuario u = usuarioLimitado();
    EleccionEmpresa eleccion;
    TfConecta d(c);
    d.show();
    ASSERT_TRUE(prueba::esperaActiva(&d));

    // the company has none of the program's schema yet
    entra(d, u.nombre, u.password);
    ASSERT_EQ(mensajes.lista.size(), 1);
    EXPECT_EQ(mensajes.lista[0].texto, MsgActualizarSysdba);
    EXPECT_EQ(mensajes.lista[0].titulo, QStringLiteral("Aviso del sistema"));
    EXPECT_EQ(mensajes.lista[0].flags & 0xF0, mb::IconInformation);
    // The dialog is left ready for the administrator: SYSDBA filled in, the user's password gone,
    // the focus on it. It stays open, so the next attempt needs no new dialog.
    EXPECT_EQ(d.vUsuario->text(), QStringLiteral("SYSDBA"));
    EXPECT_TRUE(d.vPass->text().isEmpty());
    EXPECT_TRUE(d.vPass->hasFocus());
    EXPECT_FALSE(d.bOk->isEnabled());
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.erpIncompatible());

    // an ERP newer than this release knows: nothing shown here, the caller is told
    {
        Sql meta(erp.metadatos());
        // The stored 72301 is read as 7, 23 and 01 and shown as 7.23.1. The row is inserted
        // through a select, so the system's name must match for anything to be added.
        meta.exec(QStringLiteral("insert into versiones_sis (version_sis_id, sistema_id, version_sis) "
                                 "select -1, sistema_id, '72301' from sistemas where nombre = :n"),
                  {{"n", QStringLiteral("Microsip - Administración")}});
    }
    mensajes.lista.clear();
    // The company still lacks the schema, yet the notice about it does not appear again: the ERP's
    // version is judged first and ends the login.
    entra(d, u.nombre, u.password);
    EXPECT_TRUE(mensajes.lista.isEmpty());
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // The result is Rejected, as for a cancelled login, so a caller has to ask erpIncompatible to
    // tell the two apart and then show the text from verificacionLogin.
    EXPECT_TRUE(d.erpIncompatible());
    EXPECT_EQ(d.verificacionLogin().mensaje, Compatibilidad::mensajeMicrosip(QStringLiteral("7.23.1")));
    EXPECT_EQ(d.verificacionLogin().titulo, QStringLiteral("Aviso del sistema"));
    EXPECT_EQ(eleccion.veces, 0);
}

// The login as the program runs it at its first activation: a cancelled login ends the program's
// run (status 0); the administrator goes to the schema upgrade (this copy has no schema of the
// program) with "Base de Datos" enabled, and the caption then names the user and the company.
TEST_F(LoginTest, TheLoginResultGoesToTheCaptionOrEndsTheProgram) {
    qputenv("KVO_SIN_PRESENTACION", "1");
    recordar(QStringLiteral("SYSDBA"), QStringLiteral("101"));
    {
        TfMain main;
        QTimer cancela;
        // Rejects the login as soon as it is the active modal window, as if the user had
        // cancelled.
        QObject::connect(&cancela, &QTimer::timeout, [] {
            if (auto* d = qobject_cast<TfConecta*>(QApplication::activeModalWidget())) d->reject();
        });
        cancela.start(20);
        QTimer seguro; // a login that never ends fails instead of hanging
        seguro.setSingleShot(true);
        // Status 3 differs from the expected 0, so a login that hangs shows as a failed comparison
        // after 60 seconds.
        QObject::connect(&seguro, &QTimer::timeout, [] { QCoreApplication::exit(3); });
        seguro.start(60000);
        main.show();
        EXPECT_EQ(QCoreApplication::exec(), 0);
        seguro.stop();
        EXPECT_FALSE(main.c.fbDatabase.connected());
        // With nobody signed in, the caption stays the product's title and version, without user
        // or company.
        EXPECT_EQ(main.windowTitle(), TfMain::TituloProducto() + QStringLiteral(" v") + TfMain::LeeVersion());
    }
    TfMain main;
    EleccionEmpresa eleccion(Ferre);
    bool entro = false, actualizacion = false, baseDatos = false;
    QTimer dialogos;
    // entro is set before typing, so the login is filled in once, however many ticks find it. The
    // button's state is read while the upgrade window is open, the moment the check is about, and
    // before it is closed.
    QObject::connect(&dialogos, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<TfConecta*>(modal); d && !entro) {
            entro = true;
            entra(*d, QStringLiteral("sysdba"), sysdbaPassword());
        } else if (auto* u = qobject_cast<TfDBScript*>(modal)) {
            actualizacion = true;
            baseDatos = main.botonBaseDatos()->isEnabled();
            u->close();
        }
    });
    dialogos.start(20);
    main.show();
    const QString titulo = QStringLiteral("SYSDBA - ") + QString::fromUtf8("Ferretería El Álamo, S.A. de C.V.");
    // Runs the event loop until the caption fits or 60 seconds pass. The caption has the company's
    // full name, not the database name FERREALAMO, and SYSDBA in capitals although it was typed in
    // small letters.
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.windowTitle() == titulo; }, 60000)) << main.windowTitle().toStdString();
    dialogos.stop();
    EXPECT_TRUE(entro);
    EXPECT_EQ(eleccion.veces, 1);
    EXPECT_TRUE(actualizacion);
    EXPECT_TRUE(baseDatos);
    EXPECT_EQ(main.Usuario, QStringLiteral("SYSDBA"));
    EXPECT_EQ(main.c.fbDatabase.params().database, serverPath(erp.empresa(Ferre)));
}

// ---- The real program, signed in, ended by a signal -------------------------------------------------------

// The X server of one test on a display it picks itself, and the tool that types into it as a person does.
class PantallaX {
public:
    PantallaX() {
        // With -displayfd 1 the server looks for a free display itself and writes its number to
        // standard output once it is ready, so tests running side by side do not collide.
        m_x.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_x.waitForStarted(10000)) return;
        QElapsedTimer t;
        t.start();
        // Waits for a complete line, since the number may arrive in pieces, and gives up after
        // about 20 seconds. A line of 99 makes the display :99; without a number display stays
        // empty.
        while (!m_x.canReadLine() && t.elapsed() < 20000)
            m_x.waitForReadyRead(200);
        const QByteArray n = m_x.readLine().trimmed();
        if (!n.isEmpty()) display = QStringLiteral(":") + QString::fromLatin1(n);
    }
    ~PantallaX() {
        // Asks the server to end first, so it can remove its lock file and socket, and kills it if
        // it has not ended within 5 seconds. The last wait makes sure it is gone before QProcess
        // is destroyed.
        m_x.terminate();
        if (!m_x.waitForFinished(5000)) m_x.kill();
        m_x.waitForFinished(5000);
    }
    // Runs xdotool with `args`; its output, or nothing when it failed or took too long.
    std::optional<QString> xdotool(const QStringList& args) const {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(e);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return std::nullopt;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The first visible window of process `pid` whose name `es` accepts, once there is one.
    QString ventana(qint64 pid, const std::function<bool(const QString&)>& es, int ms = 60000) const {
        QElapsedTimer t;
        t.start();
        // Asks again every 200 ms, because the window appears some time after the process starts.
        // A window that closes between the search and the question for its name yields an empty
        // name, so es should refuse that. Returns an empty text once the time is over.
        while (t.elapsed() < ms) {
            for (const QString& id : ventanas(pid))
                if (es(xdotool({QStringLiteral("getwindowname"), id}).value_or(QString()))) return id;
            QThread::msleep(200);
        }
        return QString();
    }
    // The names of the process's visible windows, one a line, for a failure's message.
    QString nombres(qint64 pid) const {
        QString r;
        for (const QString& id : ventanas(pid))
            r += xdotool({QStringLiteral("getwindowname"), id}).value_or(QString()) + QLatin1Char('\n');
        return r;
    }
    QStringList ventanas(qint64 pid) const {
        // A failed search and one without a match both end as an empty list, which lets ventana
        // simply try again.
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(pid)})
            .value_or(QString())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Such as :99, or empty if the server did not start; check it before using the other methods.
    QString display;

private:
    QProcess m_x;
};

// The program as a user starts it, on a display: the login remembers user and connection, the user types
// the password and signs in; SIGTERM then ends it with status 0. (What a signal does to open work is
// shown in-process: test_senales.cpp.)
TEST_F(LoginTest, TheSignedInProgramEndsWithStatusZeroOnSigterm) {
    const QString bin = qEnvironmentVariable("KVO_ALMACEN");
    ASSERT_FALSE(bin.isEmpty());
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        << "xdotool is missing (scripts/common.sh installs it)";
    // Made before the schema upgrade below attaches to the databases, as the fixture's method
    // requires.
    const Usuario u = usuarioLimitado();
    {
        // the program's schema, as the administrator's upgrade writes it
        Conexiones a;
        for (const auto& [db, ruta] : {std::pair<fb::Database*, QString>{&a.fbConfig, erp.config()},
                                       {&a.fbMetadatos, erp.metadatos()},
                                       {&a.fbDatabase, erp.empresa(Ferre)}}) {
            // The upgrade works on all three databases, so they are attached as the administrator
            // first, and a failed connection stops the test before anything is changed.
            db->setParams(Conexiones::parametros(serverPath(ruta), QStringLiteral("SYSDBA"), sysdbaPassword()));
            ASSERT_TRUE(a.Conectar(*db).ok);
        }
        ActualizaDB up(a);
        ASSERT_TRUE(up.Ejecuta().versionEscrita);
        // The test's own connections are closed before the program starts and opens its own.
        a.cerrar();
    }
    // through the run's server, as another process reaches it
    env.conexionesXml({{QStringLiteral("Local"), QStringLiteral("2"), QStringLiteral("localhost"),
                        erp.folder() + QLatin1Char('/')}});
    // the per-user file as the demo writes it, with the user and the connection remembered
    QProcess demo;
    demo.start(QStringLiteral("bash"),
               {QFileInfo(qEnvironmentVariable("KVO_FBSERVER")).absolutePath() + QStringLiteral("/usuario-demo"),
                env.localXml()});
    ASSERT_TRUE(demo.waitForFinished(20000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    {
        // Neither the script nor this dialog is given a user's name, so both must arrive at the
        // same node by default; BarraM would be null if they did not.
        TfConecta d(c);
        d.show();
        ASSERT_TRUE(d.BarraM);
        d.userid = u.nombre;
        d.vConexiones->setCurrentIndex(0);
        d.GuardaUsuario();
    }

    PantallaX x;
    ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
    TempDir tmp;
    QProcess p;
    // Taken now, after Entorno has set its variables, so the child process reads the same
    // temporary folders with the connection and the remembered user.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("TMPDIR"), tmp.path()); // its own instance lock
    e.insert(QStringLiteral("DISPLAY"), x.display);
    // The windows have to exist on the X server for xdotool to find them, whatever platform the
    // test process itself uses.
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    e.insert(QStringLiteral("KVO_SIN_PRESENTACION"), QStringLiteral("1"));
    p.setProcessEnvironment(e);
    p.start(bin, {});
    ASSERT_TRUE(p.waitForStarted(10000));
    // Each ASSERT below can leave the test early, and this then ends the program. It is declared
    // after the display and the process, so it runs before either is destroyed.
    const auto termina = qScopeGuard([&] {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(10000);
        }
    });

    // the login, its user remembered: the password is all there is to type
    const QString login = x.ventana(p.processId(), [](const QString& n) { return n == TfMain::TituloProducto(); });
    ASSERT_FALSE(login.isEmpty()) << p.readAllStandardError().toStdString();
    // (a notice that the handhelds' port is taken may lie under it: the login is the modal window on top)
    ASSERT_TRUE(x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), login}));
    // The keys go to the window that has the focus, so the step before waits with --sync until the
    // login has it.
    ASSERT_TRUE(x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), u.password}));
    // Enter moves from the password to "Aceptar", the next one presses it
    ASSERT_TRUE(x.xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("200"),
                           QStringLiteral("Return"), QStringLiteral("Return")}));
    // signed in: the caption names the user and the company
    const QString principal = x.ventana(p.processId(), [&](const QString& n) {
        // The company's name is compared only up to its accented letter, so the match does not
        // depend on how that letter comes back. The user stands in the caption in capitals.
        return n.startsWith(u.nombre.toUpper() + QStringLiteral(" - Ferreter"));
    });
    ASSERT_FALSE(principal.isEmpty()) << x.nombres(p.processId()).toStdString()
                                      << p.readAllStandardError().toStdString();
    Sql empresa(erp.empresa(Ferre));
    // Counts the attachments to the company's database that belong to the program's process id.
    // Exactly one shows that the sign-in really reached the database and that the caption is not
    // the only sign of it.
    EXPECT_EQ(empresa.valor(QStringLiteral("select count(*) from mon$attachments where mon$remote_pid = %1")
                                .arg(p.processId())),
              QStringLiteral("1"));

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000)) << "still running after the signal";
    // A process that SIGTERM ends by its default action counts as a crash for QProcess. NormalExit
    // together with status 0 therefore shows that the program took the signal and finished on its
    // own.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

} // namespace
