#pragma once

// The movement windows in a main window: the steps every movement test's fixture shares.

#include "support/app_prueba.h"

#include "articles/cat_articulos_lista.h"
#include "inventory/tfinv_movimientos.h"
#include "inventory/tflistamovimientos.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"
#include "shell/tfmain.h"

#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace movimientos_prueba {

// The main window signed in as SYSDBA with the article picker and the movement list (module 131)
// registered, shown at a size that holds the windows.
inline void muestraMain(TfMain& main) {
    main.Usuario = QStringLiteral("SYSDBA");
    registraSelectorArticulos();
    registraMovimientos();
    main.aplicaAccesos();
    main.resize(1300, 800);
    main.show();
}

// Module 131 as the ribbon opens it.
inline TfListaMovimientos* abreLista(TfMain& main) {
    main.Navega(131);
    QCoreApplication::processEvents();
    return fListaMovimientos.data();
}

// Makes the document the list's current row; false when it is not listed.
inline bool eligeFila(TfListaMovimientos* l, int id) {
    for (int p = 0; p < l->Modelo->rowCount(); ++p)
        if (l->mInventarios->integer(l->Modelo->tableRow(p), TfListaMovimientos::fID) == id) {
            l->Grid->setCurrentIndex(l->Modelo->index(p, 0));
            return true;
        }
    return false;
}

// Runs f on the movement window once the list shows it (`abrir` opens it), after its activation
// when `activa`; a stored document's move to its first line is awaited first. Whatever f left
// open is closed without a question.
inline void enEditor(const std::function<void()>& abrir, const std::function<void(Tfinv_movimientos*)>& f,
                     bool activa) {
    bool hecho = false;
    QTimer sondeo;
    sondeo.setInterval(20);
    QObject::connect(&sondeo, &QTimer::timeout, [&] {
        TfListaMovimientos* l = fListaMovimientos.data();
        Tfinv_movimientos* ed = l ? l->editor() : nullptr;
        if (hecho || !ed || !ed->isVisible()) return;
        hecho = true;
        sondeo.stop();
        QPointer<Tfinv_movimientos> vivo(ed);
        if (activa) prueba::esperaActiva(ed);
        // a stored document's grid moves to its first line a moment after its load
        if (!ed->Nuevo && ed->Modelo->rowCount() > 0)
            prueba::asientaHasta([ed] { return ed->Grid->currentIndex().isValid(); }, 2000);
        f(ed);
        if (vivo && vivo->enModal()) {
            vivo->Guardado = true;
            vivo->Termina(0);
        }
    });
    sondeo.start();
    abrir();
    sondeo.stop();
    EXPECT_TRUE(hecho);
}

} // namespace movimientos_prueba
