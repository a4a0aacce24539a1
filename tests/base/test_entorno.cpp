/*
 * Exercises services that work without any window: looking up database objects, keeping integers
 * per window, finding folders from the environment, reading and writing INI files, and turning
 * text into digits and back. The database tests use a second connection to change the schema or to
 * see what has been committed. The settings and INI tests also look at the written file by another
 * route, QSettings or raw bytes, so that matching mistakes in writer and reader do not cancel out.
 * Environment variables and the settings organisation belong to the whole process, so they are put
 * back after use.
 */
#include "registro_prueba.h"

#include "base/entorno.h"
#include "base/inifile.h"
#include "fb/codec.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>

using namespace registro_prueba;

namespace {

// Sets (or unsets, with a null value) an environment variable for one scope.
class Variable {
public:
    // A null value unsets the variable, while "" leaves it set but empty. m_habia records whether
    // it existed at all, because the saved text alone would not tell these two states apart when
    // restoring.
    Variable(const char* nombre, const char* valor)
        : m_nombre(nombre), m_habia(qEnvironmentVariableIsSet(nombre)) {
        // Read before the variable is overwritten below; afterwards the old text would be gone.
        m_antes = qgetenv(nombre);
        if (valor)
            qputenv(nombre, valor);
        else
            qunsetenv(nombre);
    }
    ~Variable() {
        if (m_habia)
            qputenv(m_nombre, m_antes);
        else
            qunsetenv(m_nombre);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as the literals and the
    // constant used here do.
    const char* m_nombre;
    bool m_habia;
    QByteArray m_antes;
};

// ---- Existence checks ------------------------------------------------------------------------

class ExistenciasTest : public ::testing::Test {
protected:
    void SetUp() override { base.conecta(c); }
    // Declared before the connections so that it is destroyed after them.
    BaseRegistro base;
    Conexiones c;
};

TEST_F(ExistenciasTest, AnswersFromTheSystemTablesWithTheNamesCleaned) {
    // ExisteTabla and ExisteSP drop blanks and line ends, even inside the name, and ignore case: "
    // kvo_ registro " finds KVO_REGISTRO. ExisteCampo does no such cleaning, so its callers must
    // pass names in upper case.
    ObjetosBase e(c);
    EXPECT_TRUE(e.ExisteCampo(QStringLiteral("KVO_REGISTRO"), QStringLiteral("NOMBRE")));
    EXPECT_FALSE(e.ExisteCampo(QStringLiteral("kvo_registro"), QStringLiteral("NOMBRE"))); // names as passed
    EXPECT_FALSE(e.ExisteCampo(QStringLiteral("DOCTOS_PV"),
                               QStringLiteral("SUCURSAL_ID"))); // this company has no branches
    EXPECT_TRUE(e.ExisteCampo(QStringLiteral("DOCTOS_PV"), QStringLiteral("DOCTO_PV_ID")));
    EXPECT_TRUE(e.ExisteTabla(QStringLiteral(" kvo_ registro ")));
    EXPECT_FALSE(e.ExisteTabla(QStringLiteral("KVO_PUNTOS")));
    EXPECT_TRUE(e.ExisteSP(QStringLiteral(" kvo_get_dscto_art\r\n")));
    EXPECT_FALSE(e.ExisteSP(QStringLiteral("KVO_NUEVO")));
    EXPECT_EQ(e.lstExisteSP().value(QStringLiteral("KVO_GET_DSCTO_ART")), true);
    // The default given here is true, so getting false shows that the "does not exist" answer is
    // kept in the list as well.
    EXPECT_EQ(e.lstExisteSP().value(QStringLiteral("KVO_NUEVO"), true), false);
}

TEST_F(ExistenciasTest, ProceduresAreAskedOncePerRunTablesEveryTime) {
    ObjetosBase e(c);
    Observador otro(base.ruta());
    // Each statement runs in its own transaction on the second connection and is committed at
    // once, so the checks made through the other connection can see the new schema.
    auto ddl = [&](const char* sql) {
        fb::Transaction tr(otro.db());
        fb::Statement q(otro.db(), &tr);
        q.setSql(QString::fromLatin1(sql), true);
        q.exec();
        tr.commit();
    };
    ddl("create procedure KVO_VIEJO as begin end");
    // Asked with blanks and in lower case, then later as "KVO_VIEJO": the cached answer is found
    // again because the cleaned name is the key.
    EXPECT_TRUE(e.ExisteSP(QStringLiteral(" kvo_viejo ")));
    EXPECT_FALSE(e.ExisteSP(QStringLiteral("kvo_nuevo")));
    EXPECT_FALSE(e.ExisteTabla(QStringLiteral("KVO_NUEVA")));
    ddl("drop procedure KVO_VIEJO");
    ddl("create procedure KVO_NUEVO as begin end");
    ddl("create table KVO_NUEVA (A integer)");
    // Both answers are now out of date. Code that creates or drops a procedure cannot rely on an
    // ObjetosBase that has already been asked about it.
    EXPECT_TRUE(e.ExisteSP(QStringLiteral("KVO_VIEJO"))); // both from the cache
    EXPECT_FALSE(e.ExisteSP(QStringLiteral("KVO_NUEVO")));
    EXPECT_TRUE(e.ExisteTabla(QStringLiteral("KVO_NUEVA"))); // asked again
    // The cache belongs to the object, so a new one asks the database again and sees both changes.
    ObjetosBase nueva(c);
    EXPECT_TRUE(nueva.ExisteSP(QStringLiteral("KVO_NUEVO")));
    EXPECT_FALSE(nueva.ExisteSP(QStringLiteral("KVO_VIEJO")));
}

TEST_F(ExistenciasTest, ChecksLeaveTheWriteTransactionAndItsWorkAlone) {
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
    // Left uncommitted while the checks run, so that a commit or rollback made by one of them
    // would show.
    q.execSql(QStringLiteral("insert into kvo_temporal (id) values (1)"));
    ObjetosBase e(c);
    e.ExisteCampo(QStringLiteral("KVO_TEMPORAL"), QStringLiteral("ID"));
    e.ExisteSP(QStringLiteral("KVO_COSTO_ART_ALM"));
    e.ExisteTabla(QStringLiteral("KVO_TEMPORAL"));
    EXPECT_TRUE(c.fbUpdateTrans.active());
    Observador otro(base.ruta());
    // Zero rows seen from outside show that the checks did not commit the insert; the count after
    // the rollback shows that it could still be undone.
    EXPECT_EQ(otro.entero(QStringLiteral("select count(*) from kvo_temporal")), 0);
    c.TRollback();
    q.execSql(QStringLiteral("select count(*) from kvo_temporal"));
    q.next();
    EXPECT_EQ(q.field(0).asInt(), 0);
}

// ---- Per-window integers ---------------------------------------------------------------------

class LeeConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both formats are sent to the temporary folder, so neither the program's settings nor the
        // file opened directly by a test touches the user's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        antes = organizacionConfig();
        // a name of its own per test: QSettings keeps what it read for the whole process
        setOrganizacionConfig(QStringLiteral("DravonixPrueba%1").arg(++n));
    }
    void TearDown() override { setOrganizacionConfig(antes); }
    QString archivo() const { return dir.file(organizacionConfig() + QStringLiteral(".conf")); }

    testenv::TempDir dir;
    QString antes;
    // Static because a new fixture object is made for each test; a plain member would start again
    // at 0 and repeat the organisation name.
    static int n;
};
int LeeConfigTest::n = 0;

TEST_F(LeeConfigTest, StoresIntegersPerWindowInTheTestsOwnFile) {
    EXPECT_EQ(LeeConfig(QStringLiteral("Inventarios"), QStringLiteral("ANA_filtro"), 3), 3);
    GuardaConfig(QStringLiteral("Inventarios"), QStringLiteral("ANA_filtro"), 5);
    // The lowest int, written as a subtraction because 2147483648 by itself does not fit an int.
    // It also shows that the same name under two windows holds two values.
    GuardaConfig(QStringLiteral("Compras"), QStringLiteral("ANA_filtro"), -2147483647 - 1);
    EXPECT_EQ(LeeConfig(QStringLiteral("Inventarios"), QStringLiteral("ANA_filtro"), 3), 5);
    EXPECT_EQ(LeeConfig(QStringLiteral("Compras"), QStringLiteral("ANA_filtro"), 3), -2147483647 - 1);
    EXPECT_EQ(LeeConfig(QStringLiteral("Compras"), QStringLiteral("LUIS_filtro"), 0), 0);
    EXPECT_TRUE(QFile::exists(archivo())) << archivo().toStdString();
}

TEST_F(LeeConfigTest, SeparatorsInANameNeverOpenNestedGroups) {
    // QSettings reads a slash as a group separator. The name with "%2F" is there to catch a plain
    // replacement of the slash, which would make it collide with "Lista/Compras"; the values 10 to
    // 13 tell the four windows apart.
    const QStringList ventanas{QStringLiteral("Lista/Compras"), QStringLiteral("Lista\\Compras"),
                               QStringLiteral("Lista%2FCompras"), QStringLiteral("Lista")};
    for (int i = 0; i < ventanas.size(); ++i)
        GuardaConfig(ventanas[i], QStringLiteral("a/b"), i + 10);
    for (int i = 0; i < ventanas.size(); ++i)
        EXPECT_EQ(LeeConfig(ventanas[i], QStringLiteral("a/b"), -1), i + 10) << ventanas[i].toStdString();
    EXPECT_EQ(LeeConfig(QStringLiteral("Lista"), QStringLiteral("a"), -1), -1);

    QSettings s(archivo(), QSettings::IniFormat);
    EXPECT_EQ(s.childGroups().size(), ventanas.size());
    // The list of groups is taken once, before beginGroup changes what childGroups returns. Each
    // endGroup goes back to the top, or the next group would be looked up inside the last one.
    for (const QString& g : s.childGroups()) {
        s.beginGroup(g);
        EXPECT_TRUE(s.childGroups().isEmpty()) << g.toStdString();
        EXPECT_EQ(s.childKeys().size(), 1) << g.toStdString();
        s.endGroup();
    }
}

TEST_F(LeeConfigTest, AValueThatIsNotAnIntegerFailsToTheCaller) {
    GuardaConfig(QStringLiteral("Inventarios"), QStringLiteral("bien"), 1);
    {
        // Written around GuardaConfig, which takes only integers. The block ends the QSettings
        // object, and sync has written the file, before LeeConfig reads it.
        QSettings s(archivo(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Inventarios/texto"), QStringLiteral("doce"));
        s.setValue(QStringLiteral("Inventarios/enorme"), QStringLiteral("99999999999"));
        s.sync();
    }
    for (const char* nombre : {"texto", "enorme"}) {
        // A try block instead of EXPECT_THROW, so that the message can be checked for the
        // setting's name. "enorme" is all digits but above 2147483647, and must fail rather than
        // wrap or give the default 0.
        try {
            LeeConfig(QStringLiteral("Inventarios"), QString::fromLatin1(nombre), 0);
            ADD_FAILURE() << nombre;
        } catch (const ErrorConfig& e) {
            EXPECT_TRUE(e.texto().contains(QString::fromLatin1(nombre))) << e.what();
        }
    }
}

// ---- Special folders and the label settings file ---------------------------------------------

TEST(CarpetasEspeciales, FollowTheEnvironmentWithTheirDefaults) {
    const QString home = QDir::homePath();
    // A null pointer means unset and "" set but empty; for the program folder both give the
    // default. The second case loses its trailing slash and takes the first of two folders. The
    // third skips a relative path and an empty entry to reach "/opt/otra".
    const struct {
        const char* datos;
        const char* configDirs;
        const char* programa;
        QString local, comun, progData;
    } casos[] = {
        {nullptr, nullptr, nullptr, home + QStringLiteral("/.local/share"), QStringLiteral("/etc/xdg"),
         QStringLiteral("/var/lib")},
        {"/srv/datos/", "/opt/xdg:/etc/xdg", "/srv/programa/", QStringLiteral("/srv/datos"),
         QStringLiteral("/opt/xdg"), QStringLiteral("/srv/programa")},
        {"relativa", "relativa::/opt/otra", "", home + QStringLiteral("/.local/share"),
         QStringLiteral("/opt/otra"), QStringLiteral("/var/lib")},
    };
    for (const auto& k : casos) {
        Variable a("XDG_DATA_HOME", k.datos), b("XDG_CONFIG_DIRS", k.configDirs),
            p(VariableDatosPrograma, k.programa);
        EXPECT_EQ(getConfigFolder(true), k.local);
        EXPECT_EQ(getConfigFolder(false), k.comun);
        EXPECT_EQ(GetSpecialFolderPath(CarpetaEspecial::AppDataComun), k.comun);
        EXPECT_EQ(getProgramData(), k.progData);
        EXPECT_EQ(rutaProgramDataXml(true), k.local + QStringLiteral("/Microsip/ProgramData.xml"));
        EXPECT_EQ(rutaProgramDataXml(false), k.comun + QStringLiteral("/Microsip/ProgramData.xml"));
    }
}

TEST(CarpetasEspeciales, CheckConfigMakesTheLabelFolder) {
    testenv::TempDir dir;
    {
        // The "comun" folder does not exist yet, so CheckConfig has to make both levels. The block
        // restores the variable before the second part sets it again.
        Variable p(VariableDatosPrograma, (dir.path() + QStringLiteral("/comun")).toLocal8Bit().constData());
        EXPECT_TRUE(CheckConfig());
        EXPECT_TRUE(QDir(dir.file(QStringLiteral("comun/Ostrevia"))).exists());
        EXPECT_EQ(fConfigProgData(), dir.path() + QStringLiteral("/comun/Ostrevia/etiquetas.ini"));
        EXPECT_TRUE(CheckConfig()); // already there
    }
    // A plain file stands where the parent folder is needed, so nothing can be created below it;
    // CheckConfig reports that by returning false.
    QFile bloqueo(dir.file(QStringLiteral("archivo")));
    ASSERT_TRUE(bloqueo.open(QIODevice::WriteOnly));
    bloqueo.close();
    Variable p(VariableDatosPrograma, bloqueo.fileName().toLocal8Bit().constData());
    EXPECT_FALSE(CheckConfig()); // a file where the folder should be
}

class IniTest : public ::testing::Test {
protected:
    // Gives the file untouched by any INI rules; one that cannot be opened counts as empty.
    QByteArray bytes() const {
        QFile f(ruta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void escribe(const QByteArray& b) {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
    }
    testenv::TempDir dir;
    // Built from dir, which therefore has to be declared first.
    QString ruta = dir.file(QStringLiteral("etiquetas.ini"));
};

TEST_F(IniTest, ValuesComeBackByteForByte) {
    // Texts that INI readers often alter: quotes at the ends, outer blanks, commas, comment signs,
    // and sequences that QSettings would read as escapes or typed values.
    const QStringList valores{
        QStringLiteral("C:\\Ostrevia\\Etiquetas\\ARTS_PRECIO.TXT"),
        QStringLiteral("/P /X"),
        QStringLiteral("uno,dos, tres"),
        QStringLiteral("\"entre comillas\""),
        QStringLiteral("'simples' y \"dobles"),
        QStringLiteral("  blancos alrededor  "),
        QStringLiteral("a=b;c#d [e]"),
        QStringLiteral("año, ñandú, €"),
        QStringLiteral("%U0041 @Variant(x) \\\\n"),
        QString(),
    };
    ArchivoIni ini(ruta);
    for (int i = 0; i < valores.size(); ++i)
        ini.WriteString(QStringLiteral("Inventarios"), QStringLiteral("v%1").arg(i), valores[i]);
    for (int i = 0; i < valores.size(); ++i) {
        EXPECT_EQ(
            ini.ReadString(QStringLiteral("Inventarios"), QStringLiteral("v%1").arg(i), QStringLiteral("?")),
            valores[i]);
        // and in the file exactly as given, in the file's code page
        EXPECT_TRUE(
            bytes().contains("\r\nv" + QByteArray::number(i) + '=' + fb::toCp1252(valores[i]) + "\r\n"))
            << i;
    }
    // A new file gets CR LF line ends; the next test shows that a file written with plain LF keeps
    // its own.
    EXPECT_TRUE(bytes().startsWith("[Inventarios]\r\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Inventarios"), QStringLiteral("falta"), QStringLiteral("def")),
              QStringLiteral("def"));
}

TEST_F(IniTest, AWriteChangesOnlyItsLine) {
    const QByteArray antes = "; comentario\n"
                             "[Otra]\n"
                             "pt_address = B\n"
                             "\n"
                             "[INVENTARIOS]\n"
                             "ListaPrecios1=5\n"
                             "com=2\n"
                             "\n"
                             "[Final]\n"
                             "x=1\n";
    escribe(antes);
    ArchivoIni ini(ruta);
    // Section and key names match without regard to case, and blanks around the key are ignored,
    // but the blank after the equals sign belongs to the value.
    EXPECT_EQ(ini.ReadString(QStringLiteral("otra"), QStringLiteral("PT_ADDRESS"), QString()),
              QStringLiteral(" B"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Inventarios"), QStringLiteral("listaprecios1"), 0), 5);

    // The key keeps its spelling in the file, "ListaPrecios1". A new key goes after the last line
    // of its section, before the blank line, and a new section goes at the end of the file.
    ini.WriteString(QStringLiteral("Inventarios"), QStringLiteral("listaprecios1"), QString());
    ini.WriteInteger(QStringLiteral("Inventarios"), QStringLiteral("listaprecios2"), 7);
    ini.WriteBool(QStringLiteral("Nueva"), QStringLiteral("RB_todos"), true);
    EXPECT_EQ(bytes(), QByteArray("; comentario\n"
                                  "[Otra]\n"
                                  "pt_address = B\n"
                                  "\n"
                                  "[INVENTARIOS]\n"
                                  "ListaPrecios1=\n"
                                  "com=2\n"
                                  "listaprecios2=7\n"
                                  "\n"
                                  "[Final]\n"
                                  "x=1\n"
                                  "[Nueva]\n"
                                  "RB_todos=1\n"));
    // An empty value is no integer, so the caller's default 9 comes back even though the key
    // exists.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Inventarios"), QStringLiteral("listaprecios1"), 9), 9);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Nueva"), QStringLiteral("rb_todos"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Nueva"), QStringLiteral("RB_lineas"), false));

    ini.DeleteKey(QStringLiteral("Inventarios"), QStringLiteral("com"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Inventarios"), QStringLiteral("com")));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("final")));
}

TEST_F(IniTest, WhatCannotBeStoredIsRefusedAndTheFileKept) {
    escribe("[Inventarios]\r\ncom=2\r\n");
    ArchivoIni ini(ruta);
    for (const QString& v : {QStringLiteral("dos\r\nlineas"), QStringLiteral("salto\n")})
        EXPECT_THROW(ini.WriteString(QStringLiteral("Inventarios"), QStringLiteral("com"), v), ErrorConfig);
    // Such names would not read back as keys: the first would be cut at its own equals sign, the
    // others taken for a comment, a section header or no name at all.
    for (const QString& k : {QStringLiteral("a=b"), QStringLiteral(";com"), QStringLiteral("[x]"), QString()})
        EXPECT_THROW(ini.WriteString(QStringLiteral("Inventarios"), k, QStringLiteral("1")), ErrorConfig);
    EXPECT_THROW(ini.WriteString(QStringLiteral("a]b"), QStringLiteral("com"), QStringLiteral("1")),
                 ErrorConfig);
    EXPECT_EQ(bytes(), QByteArray("[Inventarios]\r\ncom=2\r\n"));

    // Reading from a missing folder just gives the default, whereas writing does not create the
    // folder and throws.
    ArchivoIni sinCarpeta(dir.file(QStringLiteral("no/existe/etiquetas.ini")));
    EXPECT_EQ(
        sinCarpeta.ReadString(QStringLiteral("Inventarios"), QStringLiteral("com"), QStringLiteral("1")),
        QStringLiteral("1"));
    EXPECT_THROW(
        sinCarpeta.WriteString(QStringLiteral("Inventarios"), QStringLiteral("com"), QStringLiteral("1")),
        ErrorConfig);
}

// ---- The text scrambler ----------------------------------------------------------------------

TEST(Desencripta2, DecodesWhatEncripta2Stores) {
    // worked by hand: 255 complemented is 0, with the first counter value 53 (0x35) it is 0x35,
    // and its halves swapped give 0x53, "S"
    EXPECT_EQ(Desencripta2(QStringLiteral("255")), QStringLiteral("S"));
    EXPECT_EQ(NombreAdministrador(), QStringLiteral("SYSDBA"));
    // Ties the encoder to the stored constant; a change made alike in both directions would still
    // pass the round trips below, but not this.
    EXPECT_EQ(Encripta2(QStringLiteral("SYSDBA")), QString::fromLatin1(AdministradorCifrado));

    const QStringList textos{QString(), QStringLiteral("SYSDBA"), QStringLiteral("Ñandú, año 2023 — € ¿?"),
                             QString(300, QLatin1Char('a')) + QStringLiteral("fin")};
    for (const QString& t : textos) {
        const QString c = Encripta2(t);
        // Three digits for each byte of the Windows-1252 text, in which the euro sign and the long
        // dash take one byte each.
        EXPECT_EQ(c.size(), fb::toCp1252(t).size() * 3);
        EXPECT_FALSE(c.contains(QRegularExpression(QStringLiteral("[^0-9]"))));
        EXPECT_EQ(Desencripta2(c), t);
    }
    // the counter restarts: the same letter does not give the same digits throughout
    const QString largo = Encripta2(QString(80, QLatin1Char('a')));
    EXPECT_NE(largo.mid(0, 3), largo.mid(3, 3));
    // Characters 0 and 70 come out alike, so the counter is back at its first value by then.
    // Character 70 starts at digit 210 of the 240.
    EXPECT_EQ(largo.mid(0, 3), largo.mid(70 * 3, 3));
}

TEST(Desencripta2, IgnoresAnIncompleteTrailingGroup) {
    const QString c = Encripta2(QStringLiteral("AB"));
    EXPECT_EQ(Desencripta2(c + QStringLiteral("12")), QStringLiteral("AB"));
    EXPECT_EQ(Desencripta2(c + QStringLiteral("1")), QStringLiteral("AB"));
    // A group that is not a number ends the decoding: the valid groups after "1x3" add nothing to
    // "AB".
    EXPECT_EQ(Desencripta2(c + QStringLiteral("1x3") + c), QStringLiteral("AB"));
}

} // namespace
