/*
 * Shows a computed preview in a read-only modal dialog, with a text panel above a grid. The
 * preview's rows are copied into a memory table, a table model gives its fields their titles,
 * widths and one number format, and the view displays that model. The data goes in once, in the
 * constructor, and later changes to the preview do not reach the window.
 */
#include "previsualizacion.h"

#include "memtable/table.h"
#include "memtable/tablemodel.h"
#include "report/formato.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

TPrevio::TPrevio(const Previo& previo, QWidget* parent) : QDialog(parent) {
    setWindowTitle(EnvioConteos::CaptionPrevio);
    setModal(true);

    Panel = new QLabel(EnvioConteos::LineasPrevio.join(QLatin1Char('\n')), this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameShape(QFrame::StyledPanel);
    Panel->setMargin(6);

    // The rows appended below give their values by position, so this field order and that list
    // must change together.
    Datos = new mt::Table({{QStringLiteral("CLAVE"), mt::Type::Text},
                           {QStringLiteral("NOMBRE"), mt::Type::Text},
                           {QStringLiteral("CANTIDAD"), mt::Type::Double},
                           {QStringLiteral("EXISTENCIA"), mt::Type::Double},
                           {QStringLiteral("ENTRADAS"), mt::Type::Double},
                           {QStringLiteral("SALIDAS"), mt::Type::Double},
                           {QStringLiteral("TOTAL"), mt::Type::Double}},
                          this);
    Datos->beginUpdate();
    for (const FilaPrevio& f : previo.filas)
        Datos->append({f.clave, f.nombre, f.cantidad, f.existencia, f.entradas, f.salidas, f.total});
    Datos->endUpdate();

    // Titles are taken by position, t[0] to t[6], so ColumnasPrevio needs at least seven entries
    // in this column order.
    const QStringList& t = EnvioConteos::ColumnasPrevio;
    // Looked up once by name; the format lambda keeps its own copy of the index because it runs
    // long after this constructor has ended.
    const int cantidad = Datos->fieldIndex(QStringLiteral("CANTIDAD"));
    Modelo = new mt::TableModel(Datos, this);
    Modelo->setColumns({
        {QStringLiteral("CLAVE"), t[0], 110},
        {QStringLiteral("NOMBRE"), t[1], 320},
        {QStringLiteral("CANTIDAD"),
         t[2],
         90,
         {},
         [cantidad](const mt::RowRef& r) {
             return rpt::formateaNumero(r.real(cantidad), QStringLiteral("#,##0.00"));
         }},
        {QStringLiteral("EXISTENCIA"), t[3], 90},
        {QStringLiteral("ENTRADAS"), t[4], 90},
        {QStringLiteral("SALIDAS"), t[5], 90},
        {QStringLiteral("TOTAL"), t[6], 220},
    });

    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setModel(Modelo);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->verticalHeader()->hide();
    for (int c = 0; c < Modelo->columnCount(); ++c)
        Grid->setColumnWidth(c, Modelo->column(c).width);

    auto* caja = new QVBoxLayout(this);
    caja->addWidget(Panel);
    caja->addWidget(Grid, 1);
    resize(1060, 520);
}

void TPrevio::Muestra(const Previo& previo, QWidget* parent) {
    auto* w = new TPrevio(previo, parent);
    // With this attribute exec() deletes the dialog before it returns, so w must not be used after
    // that call.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->exec();
}
