#pragma once

class QFrame;
class QWidget;

// The "Cargando el listado" / "por favor espere" notice a list shows over itself while it loads.
QFrame* CreaPanelCargando(QWidget* lista);
// Centres the notice over its list (at least 240 pixels wide) and brings it to the front.
void MuestraPanelCargando(QFrame* panel);
