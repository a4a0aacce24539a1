/*
 * Tests a settings store that keeps values in a database table as a tree of folders, reached by
 * system, window and user name. A call without a transaction commits its own work at once; a call
 * given the caller's transaction leaves the commit or rollback to the caller. Folder ids are
 * cached only when they are committed, and concurrent writers of one setting wait for each other
 * and end with a single row. The tests write through a store and judge the result mainly through
 * obs, which sees only committed rows.
 */
#include "registro_prueba.h"

#include "base/registro.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace registro_prueba;

namespace {

const QString Pravolen = QStringLiteral("Pravolen");
const QString Inventarios = QStringLiteral("Inventarios");
const QString Folio = QStringLiteral("Folio Inventario");

class RegistroTest : public ::testing::Test {
protected:
    void SetUp() override {
        base.conecta(c);
        obs = std::make_unique<Observador>(base.ruta());
    }

    // A row written by the action in the company write transaction, seen only by that transaction.
    void insertaTemporal(int id) {
        // Leaves the transaction open, so the row counts in temporalesDeLaAccion but not in
        // temporalesVistos until someone commits.
        c.TStart();
        fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
        q.setSql(QStringLiteral("insert into kvo_temporal (id) values (:id)"));
        q.setParam(QStringLiteral("id"), qint64(id));
        q.exec();
    }
    int temporalesVistos() { return obs->entero(QStringLiteral("select count(*) from kvo_temporal")); }
    int temporalesDeLaAccion() {
        fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
        q.execSql(QStringLiteral("select count(*) from kvo_temporal"));
        q.next();
        return q.field(0).asInt();
    }

    // Declared first and so destroyed last, after obs and c, which are both connected to it.
    BaseRegistro base;
    Conexiones c;
    std::unique_ptr<Observador> obs;
};

TEST_F(RegistroTest, ReadingAMissingValueCreatesItAndItsFoldersEmptyForEveryone) {
    AlmacenRegistro r(c);
    QString valor = QStringLiteral("basura");
    // With the last argument true, valor is output only: the text it held is replaced by the
    // stored value, which is empty here because it has just been created.
    r.Registro(QString(), Pravolen, Inventarios, Folio, valor, true);
    EXPECT_EQ(valor, QString());

    // committed at once: another attachment sees the whole path
    const auto sis = obs->nodo({Pravolen});
    const auto ven = obs->nodo({Pravolen, Inventarios});
    const auto val = obs->nodo({Pravolen, Inventarios, Folio});
    ASSERT_TRUE(sis && ven && val);
    EXPECT_EQ(sis->tipo, QStringLiteral("F"));
    EXPECT_EQ(sis->padre, 0);
    EXPECT_EQ(ven->tipo, QStringLiteral("F"));
    EXPECT_TRUE(ven->nulo);
    EXPECT_EQ(val->tipo, QStringLiteral("V"));
    EXPECT_FALSE(val->nulo);
    EXPECT_EQ(val->valor, QString());
    // The cache key takes system, window and user in that order, unlike Registro, which takes the
    // user first. It leads to the id of the folder that holds the value, not of the value itself.
    EXPECT_EQ(r.regCache().value(AlmacenRegistro::claveCache(Pravolen, Inventarios, QString())), ven->id);
    EXPECT_FALSE(c.fbUpdateTrans.active());

    // a second read finds the rows and adds none
    const int filas = obs->filasRegistro();
    EXPECT_EQ(r.Lee(QString(), Pravolen, Inventarios, Folio), QString());
    EXPECT_EQ(obs->filasRegistro(), filas);
}

TEST_F(RegistroTest, WritesUpdateTheOneRowOfTheValue) {
    AlmacenRegistro r(c);
    r.Guarda(QString(), QString(), Inventarios, QStringLiteral("com"), QStringLiteral("3"));
    const int filas = obs->filasRegistro();
    r.Guarda(QString(), QString(), Inventarios, QStringLiteral("com"), QStringLiteral("4"));
    r.Guarda(QString(), QString(), Inventarios, QStringLiteral("com"), QStringLiteral("4"));
    EXPECT_EQ(obs->filasRegistro(), filas);
    EXPECT_EQ(obs->nodo({Inventarios, QStringLiteral("com")})->valor, QStringLiteral("4"));

    // A bool is stored as the text S or N, which Lee returns as it is.
    r.Registro(QString(), Pravolen, Inventarios, QStringLiteral("CostoManual"), true);
    EXPECT_EQ(obs->nodo({Pravolen, Inventarios, QStringLiteral("CostoManual")})->valor, QStringLiteral("S"));
    r.Registro(QString(), Pravolen, Inventarios, QStringLiteral("CostoManual"), false);
    EXPECT_EQ(obs->nodo({Pravolen, Inventarios, QStringLiteral("CostoManual")})->valor, QStringLiteral("N"));
    EXPECT_EQ(r.Lee(QString(), Pravolen, Inventarios, QStringLiteral("CostoManual")), QStringLiteral("N"));
}

TEST_F(RegistroTest, EachNonEmptyFolderNameIsOneLevelInTheOrderSystemWindowUser) {
    const struct {
        const char* usuario;
        const char* sistema;
        const char* ventana;
        QStringList ruta; // folders expected above the value
    } casos[] = {
        {"", "", "", {}},
        {"", "", "Etiquetas", {QStringLiteral("Etiquetas")}},
        {"", "Vorlanta", "Compras", {QStringLiteral("Vorlanta"), QStringLiteral("Compras")}},
        {"ANA",
         "Pravolen",
         "Inventarios",
         {QStringLiteral("Pravolen"), QStringLiteral("Inventarios"), QStringLiteral("ANA")}},
        {"ANA", "ListaArts", "", {QStringLiteral("ListaArts"), QStringLiteral("ANA")}},
        {"ANA", "", "", {QStringLiteral("ANA")}},
    };
    AlmacenRegistro r(c);
    // ANA ends up under Inventarios, under ListaArts and at the root as three separate folders,
    // because a name is looked up within its parent.
    for (const auto& k : casos) {
        const QString u = QString::fromLatin1(k.usuario), s = QString::fromLatin1(k.sistema),
                      v = QString::fromLatin1(k.ventana);
        // The value stored is the expected folder path itself, so a value that landed in another
        // folder is recognised by its text.
        r.Guarda(u, s, v, QStringLiteral("Dato"), k.ruta.join(QLatin1Char('/')));
        QStringList ruta = k.ruta;
        ruta << QStringLiteral("Dato");
        const auto n = obs->nodo(ruta);
        ASSERT_TRUE(n) << ruta.join(QLatin1Char('/')).toStdString();
        EXPECT_EQ(n->valor, k.ruta.join(QLatin1Char('/')));
        for (qsizetype i = 1; i <= k.ruta.size(); ++i)
            EXPECT_EQ(obs->nodo(ruta.mid(0, i))->tipo, QStringLiteral("F"));
        // only folders below the root are cached
        const auto cache = r.regCache().constFind(AlmacenRegistro::claveCache(s, v, u));
        // A value at the root has no folder id to keep, so the lookup must miss.
        if (k.ruta.isEmpty())
            EXPECT_EQ(cache, r.regCache().cend());
        else
            EXPECT_EQ(cache.value(), obs->nodo(k.ruta)->id);
        EXPECT_EQ(r.Lee(u, s, v, QStringLiteral("Dato")), k.ruta.join(QLatin1Char('/')));
    }
}

TEST_F(RegistroTest, TheStoreNeverCommitsOrRollsBackTheActionsWork) {
    AlmacenRegistro r(c);
    insertaTemporal(1);
    EXPECT_EQ(r.Lee(QString(), Pravolen, Inventarios, Folio), QString()); // a missing value: created
    r.Guarda(QString(), QString(), Inventarios, QStringLiteral("com"), QStringLiteral("2"));

    // the settings are committed, the action's row is not
    EXPECT_TRUE(obs->nodo({Pravolen, Inventarios, Folio}));
    EXPECT_EQ(obs->nodo({Inventarios, QStringLiteral("com")})->valor, QStringLiteral("2"));
    EXPECT_TRUE(c.fbUpdateTrans.active());
    EXPECT_EQ(temporalesVistos(), 0);
    EXPECT_EQ(temporalesDeLaAccion(), 1);

    // a settings error leaves the action alone too
    EXPECT_THROW(
        r.Guarda(QString(), QString(), Inventarios, QStringLiteral("com"), QString(101, QLatin1Char('x'))),
        ErrorRegistro);
    EXPECT_TRUE(c.fbUpdateTrans.active());
    EXPECT_EQ(temporalesDeLaAccion(), 1);

    // Only the action's row is lost; the settings were committed separately and stay.
    c.TRollback();
    EXPECT_EQ(temporalesVistos(), 0);
    EXPECT_TRUE(obs->nodo({Pravolen, Inventarios, Folio}));
    EXPECT_EQ(obs->nodo({Inventarios, QStringLiteral("com")})->valor, QStringLiteral("2"));
}

TEST_F(RegistroTest, AValueWrittenInTheCallersTransactionGoesWithIt) {
    AlmacenRegistro r(c);
    c.TStart();
    r.Guarda(c.fbUpdateTrans, QString(), Pravolen, Inventarios, Folio, QStringLiteral("A00000002"));
    // The caller's transaction sees its own uncommitted value, while obs still finds an empty
    // table on the next line.
    EXPECT_EQ(r.Lee(c.fbUpdateTrans, QString(), Pravolen, Inventarios, Folio), QStringLiteral("A00000002"));
    EXPECT_EQ(obs->filasRegistro(), 0);
    // An id from a transaction that may still be rolled back must not be cached: later writes
    // would hang their values under a folder that does not exist.
    EXPECT_TRUE(r.regCache().isEmpty());
    c.TRollback();

    // neither the value nor its folders, nor a cached id of them
    EXPECT_EQ(obs->filasRegistro(), 0);
    EXPECT_TRUE(r.regCache().isEmpty());
    EXPECT_EQ(r.Lee(QString(), Pravolen, Inventarios, Folio), QString());
    const auto ven = obs->nodo({Pravolen, Inventarios});
    ASSERT_TRUE(ven);
    EXPECT_EQ(obs->nodo({Pravolen, Inventarios, Folio})->padre, ven->id);

    // committed with the caller's commit, in a folder that now exists and is cached
    c.TStart();
    r.Guarda(c.fbUpdateTrans, QString(), Pravolen, Inventarios, Folio, QStringLiteral("A00000003"));
    // Still the empty value that the earlier Lee created, because the new one waits for TCommit.
    EXPECT_EQ(obs->nodo({Pravolen, Inventarios, Folio})->valor, QString());
    c.TCommit();
    EXPECT_EQ(obs->nodo({Pravolen, Inventarios, Folio})->valor, QStringLiteral("A00000003"));
}

TEST_F(RegistroTest, NamesAndValuesOverTheirLimitsAreRefusedBeforeAnyWrite) {
    AlmacenRegistro r(c);
    const QString n50(50, QChar(0x00F1)); // "ñ": one byte in Windows-1252
    const QString v100 = QStringLiteral("€") + QString(99, QLatin1Char('v'));
    // Exactly at both limits, 50 for names and 100 for the value. In UTF-8 the names would take
    // 100 bytes and the value 102, so a check that counted UTF-8 bytes would wrongly refuse them.
    r.Guarda(n50, n50, n50, n50, v100);
    EXPECT_EQ(r.Lee(n50, n50, n50, n50), v100);
    const int filas = obs->filasRegistro();

    const QString largo(51, QChar(0x00E9));
    const QString nuevo = QStringLiteral("Nuevo");
    const struct {
        QString usuario, sistema, ventana, dato, valor;
        bool lectura;
        // For a name that is too long this is the name itself, for a value the full path of its
        // setting.
        QString nombrado; // the text must name this
        int limite;
    } casos[] = {
        {QString(), nuevo, nuevo, largo, QString(), true, largo, 50},
        {QString(), nuevo, nuevo, largo, QStringLiteral("x"), false, largo, 50},
        {QString(), largo, nuevo, QStringLiteral("Dato"), QStringLiteral("x"), false, largo, 50},
        {QString(), nuevo, largo, QStringLiteral("Dato"), QString(), true, largo, 50},
        {largo, nuevo, nuevo, QStringLiteral("Dato"), QStringLiteral("x"), false, largo, 50},
        {QString(), nuevo, nuevo, QStringLiteral("Dato"), v100 + QLatin1Char('v'), false,
         QStringLiteral("Nuevo\\Nuevo\\Dato"), 100},
    };
    for (const auto& k : casos) {
        // Each case runs twice, in the store's own transaction and in one opened by the caller.
        for (bool propia : {true, false}) {
            SCOPED_TRACE(k.nombrado.left(10).toStdString() + (propia ? " own" : " caller's"));
            QString v = k.valor;
            try {
                if (propia) {
                    r.Registro(k.usuario, k.sistema, k.ventana, k.dato, v, k.lectura);
                } else {
                    c.TStart();
                    r.Registro(c.fbUpdateTrans, k.usuario, k.sistema, k.ventana, k.dato, v, k.lectura);
                }
                // Records the failure without leaving the function, so the rollback below still
                // runs.
                ADD_FAILURE() << "not refused";
            } catch (const ErrorRegistro& e) {
                EXPECT_TRUE(e.texto().contains(k.nombrado)) << e.what();
                EXPECT_TRUE(e.texto().contains(QString::number(k.limite))) << e.what();
            }
            // Counts from inside the caller's transaction, where folders written ahead of the
            // refusal would show although uncommitted. The statement is closed before the rollback
            // ends that transaction.
            if (!propia) {
                fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
                q.execSql(QStringLiteral("select count(*) from kvo_registro"));
                q.next();
                EXPECT_EQ(q.field(0).asInt(), filas);
                q.close();
                c.TRollback();
            }
            EXPECT_EQ(obs->filasRegistro(), filas);
        }
    }
}

// Two program instances: each its own connection and store.
struct Instancia {
    // The comma expression connects c first and then hands it to r, so the store is built on a
    // connected object. It relies on c being declared before r.
    explicit Instancia(const BaseRegistro& base) : r((base.conecta(c), c)) {}
    Conexiones c;
    AlmacenRegistro r;
};

TEST_F(RegistroTest, TheSecondWriterOfANewSettingUpdatesItInsteadOfFailing) {
    // In the first round the folders are new as well; in the second they exist already, so the two
    // writers meet on the value row alone. After a commit B has to update A's row, after a
    // rollback it inserts its own.
    for (const bool gana : {true, false}) {
        SCOPED_TRACE(gana ? "the first commits" : "the first rolls back");
        const QString dato = gana ? QStringLiteral("Primero") : QStringLiteral("Segundo");
        Instancia a(base), b(base);
        // the first writer has created the folders and the value, not yet committed
        a.c.TStart();
        a.r.Guarda(a.c.fbUpdateTrans, QString(), Pravolen, Inventarios, dato, QStringLiteral("de A"));
        auto segundo = std::async(std::launch::async, [&] {
            b.r.Guarda(QString(), Pravolen, Inventarios, dato, QStringLiteral("de B"));
        });
        // it waits for the first writer rather than failing at once
        EXPECT_EQ(segundo.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        if (gana)
            a.c.TCommit();
        else
            a.c.TRollback();
        // get() rethrows whatever the thread threw, so a lock or duplicate error would surface
        // here.
        EXPECT_NO_THROW(segundo.get());
        const auto n = obs->nodo({Pravolen, Inventarios, dato});
        ASSERT_TRUE(n);
        EXPECT_EQ(n->valor, QStringLiteral("de B"));
    }
    EXPECT_EQ(obs->entero(QStringLiteral("select count(*) from kvo_registro where nombre = 'Pravolen'")), 1);
}

TEST_F(RegistroTest, AReaderThatLosesTheRaceReadsTheWinnersValue) {
    Instancia a(base), b(base);
    a.c.TStart();
    a.r.Guarda(a.c.fbUpdateTrans, QString(), QString(), Inventarios, QStringLiteral("com"),
               QStringLiteral("7"));
    // Lee would create the missing value itself, but a is already inserting that row, so the
    // reader must wait and then return 7 instead of an empty text.
    auto lector = std::async(std::launch::async, [&] {
        return b.r.Lee(QString(), QString(), Inventarios, QStringLiteral("com"));
    });
    // Gives the reader time to reach the wait. A slower start does no harm, since it would then
    // simply find the committed 7.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    a.c.TCommit();
    EXPECT_EQ(lector.get(), QStringLiteral("7"));
    EXPECT_EQ(obs->nodo({Inventarios, QStringLiteral("com")})->valor, QStringLiteral("7"));
}

TEST_F(RegistroTest, AWriterThatWaitedOnAnUpdateTriesAgain) {
    AlmacenRegistro r(c);
    // The row exists beforehand, so this conflict comes from two updates, not from two inserts as
    // in the tests above.
    r.Guarda(QString(), QString(), Inventarios, QStringLiteral("com"), QStringLiteral("1"));
    Instancia a(base), b(base);
    a.c.TStart();
    a.r.Guarda(a.c.fbUpdateTrans, QString(), QString(), Inventarios, QStringLiteral("com"),
               QStringLiteral("2"));
    auto segundo = std::async(std::launch::async, [&] {
        b.r.Guarda(QString(), QString(), Inventarios, QStringLiteral("com"), QStringLiteral("3"));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    a.c.TCommit();
    EXPECT_NO_THROW(segundo.get());
    EXPECT_EQ(obs->nodo({Inventarios, QStringLiteral("com")})->valor, QStringLiteral("3"));
}

TEST_F(RegistroTest, WritersRacingOnNewSettingsAllSucceed) {
    Instancia a(base), b(base);
    std::atomic<int> listos{0};
    auto escritor = [&](AlmacenRegistro& r, const QString& quien) {
        // Holds each thread until the other has started, so that their loops overlap.
        ++listos;
        while (listos < 2)
            std::this_thread::yield();
        // The names repeat after 3, 5 and 7 steps, so values share folders, while Dato0 to Dato29
        // stay distinct. Both writers go through the same 30 paths in the same order and compete
        // for the same rows.
        for (int i = 0; i < 30; ++i)
            r.Guarda(QStringLiteral("U%1").arg(i % 3), QStringLiteral("S%1").arg(i % 5),
                     QStringLiteral("V%1").arg(i % 7), QStringLiteral("Dato%1").arg(i), quien);
    };
    // std::async copies its arguments, so std::ref is needed to hand over the store itself.
    auto fa = std::async(std::launch::async, escritor, std::ref(a.r), QStringLiteral("A"));
    auto fb_ = std::async(std::launch::async, escritor, std::ref(b.r), QStringLiteral("B"));
    EXPECT_NO_THROW(fa.get());
    EXPECT_NO_THROW(fb_.get());
    EXPECT_EQ(obs->entero(QStringLiteral("select count(*) from kvo_registro where tipo = 'V'")), 30);
    // Looks for a name that occurs twice under one parent, which would mean that both writers
    // created it.
    EXPECT_EQ(obs->entero(QStringLiteral("select count(*) from (select padre_id, nombre from kvo_registro "
                                         "group by 1, 2 having count(*) > 1)")),
              0);
}

TEST_F(RegistroTest, AnOrdinaryUserReadsAndCreatesSettingsThroughTheRole) {
    const QString usuario = QStringLiteral("KVOREGISTRO");
    const QString pw = testenv::randomPassword();
    testenv::createUser(usuario, pw);
    {
        // The grant is committed before the new user connects, since he reaches the settings
        // through this role.
        fb::Transaction tr(obs->db());
        fb::Statement q(obs->db(), &tr);
        q.setSql(QStringLiteral("GRANT USUARIO_MICROSIP TO KVOREGISTRO"), true);
        q.exec();
        tr.commit();
    }
    Conexiones u;
    u.fbDatabase.setParams(Conexiones::parametros(base.ruta(), usuario, pw));
    ASSERT_TRUE(u.Conectar(u.fbDatabase).ok);
    AlmacenRegistro r(u);
    EXPECT_EQ(r.Lee(usuario, Pravolen, Inventarios, QStringLiteral("FiltroEstatusFis")), QString());
    r.Guarda(usuario, Pravolen, Inventarios, QStringLiteral("FiltroEstatusFis"), QStringLiteral("2"));
    u.TStart();
    r.Guarda(u.fbUpdateTrans, QString(), Pravolen, Inventarios, Folio, QStringLiteral("B00000001"));
    u.TCommit();
    EXPECT_EQ(obs->nodo({Pravolen, Inventarios, usuario, QStringLiteral("FiltroEstatusFis")})->valor,
              QStringLiteral("2"));
    EXPECT_EQ(obs->nodo({Pravolen, Inventarios, Folio})->valor, QStringLiteral("B00000001"));
}

TEST_F(RegistroTest, TheFreeFunctionsUseTheCurrentStore) {
    QString v = QStringLiteral("9");
    // There is no current store yet, and the free function reports that instead of silently
    // dropping the value.
    EXPECT_THROW(Registro(QString(), QString(), Inventarios, QStringLiteral("com"), v, false),
                 std::logic_error);
    {
        AlmacenRegistro r(c);
        // The pointer does not keep the store alive. Its end of life clears the current store, as
        // checked after the block.
        AlmacenRegistro::setActual(&r);
        Registro(QString(), QString(), Inventarios, QStringLiteral("com"), v, false);
        Registro(QString(), QString(), Inventarios, QStringLiteral("ModifP1"), true);
        EXPECT_EQ(obs->nodo({Inventarios, QStringLiteral("com")})->valor, QStringLiteral("9"));
        EXPECT_EQ(obs->nodo({Inventarios, QStringLiteral("ModifP1")})->valor, QStringLiteral("S"));
    }
    EXPECT_EQ(AlmacenRegistro::actual(), nullptr); // a destroyed store is no longer current
}

} // namespace
