#pragma once

#include "inventory/inv_envio.h"

#include <QDialog>

class QLabel;
class QTableView;
namespace mt {
class Table;
class TableModel;
} // namespace mt

// "Previsualización": the rows a send would write (or a combined send), shown read-only before
// sending. A plain modal window.
class TPrevio : public QDialog {
    Q_OBJECT
public:
    TPrevio(const Previo& previo, QWidget* parent);

    // Shows the window modally over parent; it is freed when closed.
    static void Muestra(const Previo& previo, QWidget* parent);

    QLabel* Panel = nullptr;
    QTableView* Grid = nullptr;
    mt::Table* Datos = nullptr; // Clave, Nombre, Cantidad, Existencia, Entradas, Salidas, Total
    mt::TableModel* Modelo = nullptr;
};
