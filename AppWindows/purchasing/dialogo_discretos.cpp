/*
 * Lets the user enter keys for one article, one to a grid row, and turns them into ids on
 * accepting. The constructor builds the widgets, and showEvent makes sure there is a row to type
 * in and starts the wait. Accepting checks the list as a whole first, then calls crea for the keys
 * still without an id, and closes. Ready and tWait are shared by showEvent and aviso, which both
 * start the wait again once typing may resume.
 */
#include "purchasing/dialogo_discretos.h"

#include "base/avisos.h"
#include "comun/mensajes.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

// campos must contain the fields at fClaveComun and fIdComun, which the methods below read by
// number. varios needs a %1 for the count, while uno is shown as it stands.
DialogoDiscretos::DialogoDiscretos(Conexiones& c, int articuloId, int almacenId, const QString& titulo,
                                   const QString& articulo, const QString& unidades, const QString& unidad,
                                   std::vector<mt::Field> campos, const QString& uno, const QString& varios,
                                   bool editable, int esperaMs, QWidget* parent)
    : QDialog(parent), m_c(c), m_articulo(articuloId), m_almacen(almacenId), m_uno(uno), m_varios(varios) {
    setWindowTitle(titulo);
    auto* lay = new QVBoxLayout(this);
    mArticulo = new QPlainTextEdit(articulo, this);
    mArticulo->setReadOnly(true);
    mArticulo->setMaximumHeight(50);
    lay->addWidget(mArticulo);
    auto* fila = new QHBoxLayout;
    fila->addWidget(new QLabel(QStringLiteral("Unidades:"), this));
    eUnidades = new QLineEdit(unidades, this);
    eUnidades->setReadOnly(true);
    fila->addWidget(eUnidades);
    lUnidad = new QLabel(unidad, this);
    fila->addWidget(lUnidad);
    fila->addStretch();
    bAgregarSerie = new QPushButton(QStringLiteral("Agregar una serie"), this);
    bAgregarSerie->setEnabled(false);
    fila->addWidget(bAgregarSerie);
    lay->addLayout(fila);

    // campos is moved from here, so nothing below may read it.
    mDetalle = new mt::Table(std::move(campos), this);
    modelo = new mt::TableModel(mDetalle, this);
    cxGrid1 = new QTableView(this);
    cxGrid1->setModel(modelo);
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    lay->addWidget(cxGrid1);
    lPie = new QLabel(this);
    lay->addWidget(lPie);
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    bAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    // This state also governs deletion: BorraRenglon does nothing while the button is disabled.
    bAceptar->setEnabled(editable);
    bCancel = new QPushButton(QStringLiteral("Cancelar"), this);
    botones->addWidget(bAceptar);
    botones->addWidget(bCancel);
    lay->addLayout(botones);
    connect(bAceptar, &QPushButton::clicked, this, &DialogoDiscretos::bAceptarClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);

    tWait = new QTimer(this);
    // Each start counts esperaMs once, and starting it while it runs begins the count again.
    tWait->setSingleShot(true);
    tWait->setInterval(esperaMs);
}

void DialogoDiscretos::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The row must exist before the current cell is set to row 0 below.
    if (mDetalle->isEmpty()) renglonVacio();
    cxGrid1->setFocus();
    cxGrid1->setCurrentIndex(modelo->index(0, 0));
    // Only the first showing starts the wait here, since Ready stays true afterwards.
    if (!Ready) {
        Ready = true;
        tWait->start();
    }
}

int DialogoDiscretos::aviso(const QString& texto, const QString& titulo, int flags) {
    // while a message is open typed keys are not looked up; a short wait follows its close
    Ready = false;
    QApplication::beep();
    // An empty title or flags of 0 take the defaults, so callers may pass just the text.
    const int r = MsgBox(texto, titulo.isEmpty() ? TituloAviso : titulo, flags ? flags : mb::IconInformation);
    Ready = true;
    tWait->start();
    return r;
}

void DialogoDiscretos::renglonVacio() {
    mDetalle->append();
}

void DialogoDiscretos::BorraRenglon(int fila) {
    // Ignores a row number out of range, such as -1 for no current row.
    if (fila < 0 || fila >= mDetalle->rowCount() || !bAceptar->isEnabled()) return;
    mDetalle->remove(fila);
    // Deleting the last row leaves a blank one, so the grid always has somewhere to type.
    if (mDetalle->isEmpty()) renglonVacio();
    actualizaPie();
}

// Blank rows do not count: two keys and a blank row give 2. Zero also uses the plural text, with 0
// in it.
QString DialogoDiscretos::pie() const {
    int n = 0;
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (!mDetalle->text(r, fClaveComun).isEmpty()) ++n;
    return n == 1 ? m_uno : m_varios.arg(n);
}

void DialogoDiscretos::actualizaPie() {
    lPie->setText(pie());
}

void DialogoDiscretos::bAceptarClick() {
    // Tested before crea is called, so a refused list creates nothing.
    if (const QString r = rechazoAlAceptar(); !r.isEmpty()) {
        aviso(r, TituloAviso, mb::IconInformation);
        return;
    }
    for (int r = 0; r < mDetalle->rowCount(); ++r) {
        const QString clave = mDetalle->text(r, fClaveComun);
        // Skips blank rows and keys that already have an id. With A (id 5), a blank row and B (no
        // id), only B goes to crea.
        if (clave.isEmpty() || mDetalle->integer(r, fIdComun) > 0) continue;
        const cmp::Discreto d = crea(clave);
        if (d.id > 0) {
            mDetalle->set(r, fIdComun, d.id);
        } else {
            // the row stays without an id: neither the line nor the store carries it
            mDetalle->setNull(r, fIdComun);
            aviso(d.error, QStringLiteral("Error"), mb::IconError);
        }
    }
    // Reached even after an error above, so whoever reads the rows must check the id of each.
    accept();
}
