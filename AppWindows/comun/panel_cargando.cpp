/*
 * Builds a hidden notice as a child of a list and, on request, sizes, centres and raises it; the
 * panel finds its list through its parent, so it must stay a child of it.
 */
#include "panel_cargando.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

QFrame* CreaPanelCargando(QWidget* lista) {
    auto* p = new QFrame(lista);
    p->setFrameShape(QFrame::Box);
    p->setAutoFillBackground(true);
    p->setStyleSheet(QStringLiteral("QFrame { background: white; }"));
    auto* av = new QVBoxLayout(p);
    av->setContentsMargins(24, 14, 24, 14);
    auto* l1 = new QLabel(QStringLiteral("Cargando el listado"), p);
    QFont f = l1->font();
    f.setBold(true);
    l1->setFont(f);
    l1->setAlignment(Qt::AlignCenter);
    auto* l2 = new QLabel(QStringLiteral("por favor espere"), p);
    l2->setAlignment(Qt::AlignCenter);
    av->addWidget(l1);
    av->addWidget(l2);
    p->hide();
    return p;
}

void MuestraPanelCargando(QFrame* panel) {
    QWidget* lista = panel->parentWidget();
    panel->adjustSize();
    // In an 800 by 600 list, a 200 by 60 panel widens to 240 and lands at x 280, y 270.
    const QSize s = panel->size().expandedTo(QSize(240, 0));
    panel->setGeometry((lista->width() - s.width()) / 2, (lista->height() - s.height()) / 2, s.width(),
                       s.height());
    panel->show();
    panel->raise();
}
