/*
 * Tests the permission check that lets a second user authorise what the current one may not do.
 * TieneAcceso looks for the requested bits in Accesos and, if they are not all there, asks a
 * yes/no question; a yes leads to the TfAcceso dialog, where another user logs in and has his own
 * rights checked. AutorizaAcceso goes straight to that dialog. Since the dialog blocks its caller,
 * a test first arms alAbrirAcceso with the steps to perform and then makes the call. Messages are
 * recorded and answered by the fixture's handler.
 */
#include "support/app_prueba.h"
#include "support/permisos_prueba.h"
#include "support/sql_prueba.h"
#include "support/testenv.h"

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/entorno.h"
#include "base/global.h"
#include "base/permisos.h"
#include "comun/mensajes.h"
#include "comun/tfacceso.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

using namespace testenv;

namespace {

using namespace permisos_prueba;

// The middle of the sentence is the action text given to TieneAcceso, here "hacer una compra
// nueva"; \r separates the two lines of the message.
const QString PreguntaCompra =
    QStringLiteral("No tiene permisos para hacer una compra nueva\r¿Desea que otro usuario lo autorice?");
const QString MsgSinAcceso = QStringLiteral("El usuario seleccionado no tiene acceso");
const QString MsgLoginInvalido = QStringLiteral("El nombre de usuario o contraseña no es válido");

// The authorisation dialog while it is shown modally.
TfAcceso* accesoVisible() {
    // The cast gives null when there is no modal widget or it is of another class, and the search
    // then goes on through the visible top-level windows.
    if (auto* d = qobject_cast<TfAcceso*>(QApplication::activeModalWidget())) return d;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfAcceso*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Runs f on the next authorisation dialog from inside its modal loop. When none shows up
// in time, the test fails and the run goes on.
void alAbrirAcceso(std::function<void(TfAcceso&)> f) {
    // Allocated on the heap because it has to outlive this function: it ticks later, while the
    // caller is blocked in the dialog's loop. It removes itself through deleteLater, since a timer
    // must not be deleted inside its own signal.
    auto* espera = new QTimer;
    // Shared because the lambda's captured copies are const; the pointer lets the count go on from
    // one tick to the next.
    auto intentos = std::make_shared<int>(0);
    QObject::connect(espera, &QTimer::timeout, [espera, intentos, f] {
        TfAcceso* d = accesoVisible();
        if (!d) {
            // 500 ticks of 10 ms give the dialog about five seconds; the next tick without it
            // reports the failure.
            if (++*intentos > 500) {
                ADD_FAILURE() << "the authorisation dialog did not appear";
                espera->deleteLater();
                espera->stop();
            }
            return;
        }
        // Stopped before f runs: f processes events, and another tick would start the same steps
        // again on the same dialog.
        espera->stop();
        espera->deleteLater();
        // Keyboard focus needs an active window, and the steps check hasFocus().
        EXPECT_TRUE(prueba::esperaActiva(d));
        f(*d);
        // a dialog the step left open is cancelled so that the test does not hang
        if (d->isVisible()) d->bCancel->click();
    });
    espera->start(10);
}

// Types a user and a password the way a person does: Enter moves on, Enter on "Aceptar" accepts.
void entra(TfAcceso& d, const QString& usuario, const QString& password) {
    // Cleared because a refused attempt leaves the dialog open, and its text would otherwise mix
    // with the new one.
    d.vUser->clear();
    d.vPass->clear();
    d.vUser->setFocus();
    prueba::escribe(d.vUser, usuario);
    prueba::tecla(d.vUser, Qt::Key_Return, QStringLiteral("\r"));
    // Checked between the fields so that a failure shows which Enter did not move the focus on.
    EXPECT_TRUE(d.vPass->hasFocus());
    prueba::escribe(d.vPass, password);
    prueba::tecla(d.vPass, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(d.bOk->hasFocus());
    prueba::tecla(d.bOk, Qt::Key_Return, QStringLiteral("\r"));
}

class PermisosTest : public permisos_prueba::PermisosPrueba {
protected:
    void SetUp() override {
        appPrueba();
        PermisosPrueba::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this test
        // the setup would go on with a broken fixture.
        if (HasFatalFailure()) return;
        setConexionesGlobales(&c);
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes.push_back(m);
            // The mask keeps the button kind and drops the icon and default-button flags, so a
            // yes/no question is recognised whatever its icon. Other messages get OK.
            return (m.flags & 0x0F) == mb::YesNo ? respuesta : mb::IdOk;
        });
    }
    void TearDown() override {
        // Both hooks refer to this fixture or its connection, so they are removed before the base
        // class tears down.
        setManejadorMensajes({});
        setConexionesGlobales(nullptr);
        PermisosPrueba::TearDown();
    }

    std::vector<MensajeMostrado> mensajes;
    // Yes by default, so that TieneAcceso goes on to the dialog; a test that wants the refusal
    // sets IdNo.
    int respuesta = mb::IdYes;
};

TEST_F(PermisosTest, TieneAccesoPassesWithEveryBitAndAsksOtherwise) {
    // 6 is binary 110, so it holds 2 and 4. Asking for 4 or for 6 passes, while 5 (4 + 1) is
    // refused below because bit 1 is absent: all the requested bits must be present.
    Accesos[129] = 6;
    EXPECT_TRUE(TieneAcceso(129, 4, QStringLiteral("hacer una compra nueva")));
    EXPECT_TRUE(TieneAcceso(129, 6, QStringLiteral("hacer una compra nueva")));
    EXPECT_TRUE(mensajes.empty());

    respuesta = mb::IdNo;
    const struct {
        int modulo;
        quint32 nivel;
    } negados[] = {{129, 1}, {129, 5}, {129, 8}, {132, 4}, {200, 4}, {-1, 4}};
    for (const auto& n : negados) {
        mensajes.clear();
        EXPECT_FALSE(TieneAcceso(n.modulo, n.nivel, QStringLiteral("hacer una compra nueva"))) << n.modulo;
        ASSERT_EQ(mensajes.size(), 1u);
        EXPECT_EQ(mensajes[0].texto, PreguntaCompra);
        EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Permisos"));
        // DefButton2 makes No the default, so a plain Enter does not start an authorisation.
        EXPECT_EQ(mensajes[0].flags, mb::YesNo | mb::IconQuestion | mb::DefButton2);
    }
    EXPECT_EQ(accesoVisible(), nullptr);
}

TEST_F(PermisosTest, AnotherUserAuthorisesWhenHisWordHoldsTheBits) {
    // The chief's word is 5, and 5 & 4 is not zero, so he can authorise option 4. The cashier's is
    // 10, and 10 & 4 is 0, so a correct password still ends in a refusal.
    permiso(jefe.nombre, 129, 4 | 1);
    permiso(cajero.nombre, 129, 2 | 8); // other options of the module
    Accesos[129] = 2;

    // typed in lower case: the field turns it to upper case
    alAbrirAcceso([&](TfAcceso& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Acceso al sistema"));
        EXPECT_TRUE(d.vUser->hasFocus());
        entra(d, jefe.nombre.toLower(), jefe.password);
        EXPECT_EQ(d.vUser->text(), jefe.nombre);
    });
    // Blocks until the steps armed above have closed the dialog, which is why they may capture
    // local variables by reference.
    EXPECT_TRUE(TieneAcceso(129, 4, QStringLiteral("hacer una compra nueva")));
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_EQ(mensajes[0].texto, PreguntaCompra);
    // the dialog's own connection ends with it
    EXPECT_EQ(conexionesDe(jefe.nombre), 0);

    mensajes.clear();
    alAbrirAcceso([&](TfAcceso& d) { entra(d, cajero.nombre, cajero.password); });
    EXPECT_FALSE(TieneAcceso(129, 4, QStringLiteral("hacer una compra nueva")));
    // First the question, then the refusal.
    ASSERT_EQ(mensajes.size(), 2u);
    EXPECT_EQ(mensajes[1].texto, MsgSinAcceso);
    EXPECT_EQ(mensajes[1].titulo, TituloAviso);
    EXPECT_EQ(conexionesDe(cajero.nombre), 0);

    // no row for the module at all
    mensajes.clear();
    alAbrirAcceso([&](TfAcceso& d) { entra(d, jefe.nombre, jefe.password); });
    // AutorizaAcceso asks no question, so the refusal is the single message. The chief has rights
    // on module 129 but none on 131.
    EXPECT_FALSE(AutorizaAcceso(131, 2));
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_EQ(mensajes[0].texto, MsgSinAcceso);
}

TEST_F(PermisosTest, AWrongPasswordKeepsTheDialogOpenAndTheCallersWork) {
    permiso(jefe.nombre, 129, 4);
    // the caller's action has uncommitted work when it asks
    c.TStart();
    // Left uncommitted so that the end of the test can show that neither the failed logins nor the
    // good one touched this transaction.
    c.Query.execSql(QStringLiteral("update registry set valor = 'pendiente' where nombre = 'RFC'"));

    alAbrirAcceso([&](TfAcceso& d) {
        const struct {
            QString usuario, password;
        } malos[] = {{jefe.nombre, QStringLiteral("no-es-la-suya")},
                     {jefe.nombre, QString()},
                     {QString(), jefe.password},
                     {QStringLiteral("NO_EXISTE"), jefe.password}};
        for (const auto& m : malos) {
            mensajes.clear();
            entra(d, m.usuario, m.password);
            EXPECT_TRUE(d.isVisible());
            // A fatal failure here leaves just the lambda; alAbrirAcceso then cancels the dialog,
            // so the test still ends.
            ASSERT_EQ(mensajes.size(), 1u) << m.usuario.toStdString();
            EXPECT_EQ(mensajes[0].texto, MsgLoginInvalido);
            EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Error de datos"));
            EXPECT_EQ(mensajes[0].flags, mb::IconError);
            EXPECT_TRUE(d.vUser->hasFocus());
        }
        mensajes.clear();
        // blanks typed inside the name do not count
        entra(d, QStringLiteral(" ") + jefe.nombre.left(3) + QStringLiteral(" ") + jefe.nombre.mid(3),
              jefe.password);
        // The blanks typed in front and after the third letter are gone from userid.
        EXPECT_EQ(d.userid, jefe.nombre);
    });
    EXPECT_TRUE(AutorizaAcceso(129, 4));
    EXPECT_TRUE(mensajes.empty());
    EXPECT_TRUE(c.fbUpdateTrans.active());
    // Committing and counting one row proves that the pending update survived the whole dialog.
    c.TCommit();
    EXPECT_EQ(bd->entero(QStringLiteral("select count(*) from registry where valor = 'pendiente'")), 1);
}

TEST_F(PermisosTest, CancellingTheDialogRefuses) {
    permiso(jefe.nombre, 129, 4);
    // Each way of leaving needs a dialog of its own, so the loop arms the steps again before each
    // call.
    const std::function<void(TfAcceso&)> maneras[] = {
        [](TfAcceso& d) { prueba::clic(d.bCancel); },
        [](TfAcceso& d) { prueba::tecla(d.vUser, Qt::Key_Escape); },
        [](TfAcceso& d) { d.close(); },
        // a proved password, then cancel: still no
        [&](TfAcceso& d) {
            prueba::escribe(d.vUser, jefe.nombre);
            prueba::escribe(d.vPass, jefe.password);
            prueba::clic(d.bCancel);
        },
    };
    int i = 0;
    for (const auto& f : maneras) {
        alAbrirAcceso(f);
        EXPECT_FALSE(AutorizaAcceso(129, 4)) << i++;
    }
    EXPECT_TRUE(mensajes.empty());
    EXPECT_EQ(conexionesDe(jefe.nombre), 0);
}

TEST_F(PermisosTest, TheAdministratorIsAskedForOption21AndAuthorisesHimself) {
    CargaAccesos(c, NombreAdministrador());
    alAbrirAcceso([](TfAcceso& d) { entra(d, QStringLiteral("sysdba"), sysdbaPassword()); });
    // 1u << 20 is the 21st option counting from 1. The question appears although the
    // administrator's rights were just loaded, so those do not include this bit.
    EXPECT_TRUE(TieneAcceso(129, 1u << 20, QStringLiteral("eliminar XML")));
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_EQ(mensajes[0].texto,
              QStringLiteral("No tiene permisos para eliminar XML\r¿Desea que otro usuario lo autorice?"));
}

TEST_F(PermisosTest, TheAdministratorAuthorisesWithoutAnyLookUp) {
    // a company without the program's tables: a look-up there would fail
    Conexiones otra;
    conecta(otra, erp.empresa(SinEsquema), QStringLiteral("SYSDBA"), sysdbaPassword());
    alAbrirAcceso([](TfAcceso& d) { entra(d, QStringLiteral("sysdba"), sysdbaPassword()); });
    // This overload is given the connections to work with, so the check runs against otra and not
    // against the global c.
    EXPECT_TRUE(AutorizaAcceso(otra, 129, 4));
    EXPECT_TRUE(mensajes.empty());

    // anyone else is looked up, and the failed look-up refuses
    alAbrirAcceso([&](TfAcceso& d) { entra(d, jefe.nombre, jefe.password); });
    // The password is right here; the refusal comes from the look-up, whose error message must
    // name KVO_PERMISOS.
    EXPECT_FALSE(AutorizaAcceso(otra, 129, 4));
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Error de datos"));
    EXPECT_TRUE(mensajes[0].texto.contains(QStringLiteral("KVO_PERMISOS"), Qt::CaseInsensitive))
        << mensajes[0].texto.toStdString();
}

} // namespace
