/*
 * Shows the lines it is given in a read-only table, one row per line in the order received, under
 * a short explanatory text. All the cells are filled in the constructor as finished text, so the
 * list passed in is not needed afterwards.
 */
#include "sin_recalculo.h"

#include "inventory/tfinv_mov.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

TSinRecalculo::TSinRecalculo(const QList<LineaConteo>& lineas, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Toma de inventario original"));
    setModal(true);
    // TomaOriginal() in the count window creates this dialog on the stack, so closing it must not
    // delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    lbTexto = new QLabel(
        QStringLiteral("Esta pantalla le muestra la captura original del inventario físico antes de "
                       "enviarse a Microsip."),
        this);
    lbTexto->setWordWrap(true);
    lbTexto->setMargin(8);
    // The row count is fixed here because setItem() does not add rows; each item set below then
    // belongs to the table.
    Grid = new QTableWidget(int(lineas.size()), 6, this);
    Grid->setHorizontalHeaderLabels({QStringLiteral("Clave"), QStringLiteral("Nombre"),
                                     QStringLiteral("Unidad"), QStringLiteral("Cantidad"),
                                     QStringLiteral("Existencia"), QStringLiteral("Fecha y Hora Captura")});
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->verticalHeader()->hide();
    // Numbers arrive already formatted, so the flag changes only their alignment.
    auto celda = [](const QString& t, bool numero = false) {
        auto* i = new QTableWidgetItem(t);
        if (numero) i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return i;
    };
    for (int r = 0; r < lineas.size(); ++r) {
        const LineaConteo& l = lineas[r];
        Grid->setItem(r, 0, celda(l.clave));
        Grid->setItem(r, 1, celda(l.nombre));
        Grid->setItem(r, 2, celda(l.unidad));
        Grid->setItem(r, 3, celda(FormatoNumero(l.cantidad, 2, 2), true));
        // A line with no stored quantity gets a blank cell, which keeps it apart from one that had
        // 0.00.
        Grid->setItem(r, 4,
                      celda(l.existenciaEnvio ? FormatoNumero(*l.existenciaEnvio, 2, 2) : QString(), true));
        Grid->setItem(r, 5, celda(l.fechaHora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))));
    }
    Grid->setColumnWidth(1, 320);
    Grid->setColumnWidth(5, 150);
    auto* raiz = new QVBoxLayout(this);
    raiz->addWidget(lbTexto);
    raiz->addWidget(Grid, 1);
    resize(900, 500);
}
