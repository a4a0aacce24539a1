/*
 * Embeds a toolbar and its body in a borrowed main-window frame.
 */
#include "marco_barra.h"

#include <QMainWindow>
#include <QToolBar>

QMainWindow* marcoDeBarra(QToolBar* barra, QWidget* cuerpo, QWidget* padre) {
    auto* marco = new QMainWindow(padre);
    // QMainWindow makes itself a top-level window even with a parent; this flag undoes that.
    marco->setWindowFlags(Qt::Widget);
    marco->setAnimated(false);
    marco->setContextMenuPolicy(Qt::PreventContextMenu);
    barra->setMovable(false);
    barra->setFloatable(false);
    marco->addToolBar(barra);
    marco->setCentralWidget(cuerpo);
    return marco;
}
