#pragma once

// The label window opened through the navigator of a signed-in main window on a copy of the ERP
// double, with the messages it shows answered and recorded.

#include "support/main_prueba.h"

#include "articles/col_Cenefa.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/permisos.h"
#include "comun/mensajes.h"

#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace prueba_cenefa {

using namespace etiquetas;

class Ventana : public ::testing::Test {
protected:
    void SetUp() override {
        main_prueba::preparaEntorno(config, QStringLiteral("CenefaPrueba"));
        qputenv(VariableDatosPrograma, datos.path().toUtf8());
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m.texto;
            mostrados << m;
            return respuesta;
        });
        ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, QStringLiteral("FERREALAMO")));
        registraEtiquetas();
        guarda(ajustes::Rol_clave_etiquetas, QStringLiteral("401"));
        guarda(ajustes::AlmacenLocalizacion, QStringLiteral("161"));
        guarda(ajustes::moneda1, QStringLiteral("1"));
        guarda(ajustes::listaprecios.numero(1), QStringLiteral("11"));
        main->resize(1300, 700);
        main->show();
    }
    void TearDown() override {
        main.reset();
        setManejadorMensajes({});
        qunsetenv(VariableDatosPrograma);
    }
    void guarda(const ajustes::Ajuste& a, const QString& v) { ajustes::Guarda(*main->registro, a, v); }

    // Module 90 with the given word, as the navigator opens it.
    Tfcol_Cenefa* abre(quint32 palabra) {
        Accesos[90] = palabra;
        main->Navega(90);
        prueba::asienta();
        return fcol_Cenefa.data();
    }
    QStringList claves(Tfcol_Cenefa* w) {
        QStringList r;
        for (int i = 0; i < w->core().mArt.rowCount(); ++i)
            r << w->core().mArt.text(i, fClave);
        r.sort();
        return r;
    }
    // The articles' label counts as "KEYxN", sorted.
    QStringList cuentas(Tfcol_Cenefa* w) {
        QStringList r;
        for (int i = 0; i < w->core().mArt.rowCount(); ++i)
            r << w->core().mArt.text(i, fClave) + QLatin1Char('x') + w->core().mArt.text(i, fCantidad);
        r.sort();
        return r;
    }
    // Runs `paso` on the modal dialog once it is up.
    template <class D> void alAbrir(std::function<void(D*)> paso) {
        QTimer::singleShot(0, [paso] {
            for (int i = 0; i < 200; ++i) {
                if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
                    paso(d);
                    return;
                }
                prueba::asienta(10);
            }
        });
    }

    testenv::ErpCopy erp;
    testenv::TempDir config, datos;
    std::unique_ptr<TfMain> main;
    QStringList mensajes;
    QList<MensajeMostrado> mostrados;
    int respuesta = mb::IdYes;
};

} // namespace prueba_cenefa
