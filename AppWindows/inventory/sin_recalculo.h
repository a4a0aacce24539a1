#pragma once

#include "inventory/inv_conteos.h"

#include <QDialog>

class QLabel;
class QTableWidget;

// "Toma de inventario original": a count's lines as they were captured and stored, with the
// quantity on hand each article had when the count was sent.
class TSinRecalculo : public QDialog {
    Q_OBJECT
public:
    explicit TSinRecalculo(const QList<LineaConteo>& lineas, QWidget* parent = nullptr);

    QLabel* lbTexto;
    QTableWidget* Grid;
};
