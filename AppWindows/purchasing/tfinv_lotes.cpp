/*
 * Edits the batches of a purchase line in an in-memory table shown by the grid. The edit hook
 * sends typed keys to ClaveEscrita and typed units to UnidadesEscritas, and the row's fId links
 * the two: null means no accepted key, 0 a key with no batch found, and another value the batch
 * that was found. Units are taken only once fId is set, so the key has to come first.
 * rechazoAlAceptar and crea supply the checks and the creation for the shared dialog, and
 * renglones turns the table back into a list.
 */
#include "purchasing/tfinv_lotes.h"

#include "base/avisos.h"
#include "comun/mensajes.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

// The order of these fields must match enum Campo, and the order of the columns set below must
// match enum Columna, since cells are addressed by those numbers.
Tfinv_lotes::Tfinv_lotes(Conexiones& c, int articuloId, int almacenId, const QString& articulo,
                         const QString& unidades, const QString& unidad, const QList<cmp::RenglonDiscreto>& renglones,
                         bool editable, QWidget* parent)
    : DialogoDiscretos(c, articuloId, almacenId, QStringLiteral("Lotes"), articulo, unidades, unidad,
                       {{QStringLiteral("Id"), mt::Type::Integer},
                        {QStringLiteral("Clave"), mt::Type::Text, 50},
                        {QStringLiteral("fechacad"), mt::Type::Date},
                        {QStringLiteral("unidades"), mt::Type::Double},
                        {QStringLiteral("Cons"), mt::Type::Integer}},
                       QStringLiteral("1 lote"), QStringLiteral("%1 lotes"), editable, 300, parent) {
    modelo->setColumns({{QStringLiteral("Clave"), QStringLiteral("Lote"), 160, {}, {}, false, editable},
                        {QStringLiteral("fechacad"), QStringLiteral("Caducidad"), 100, {}, {}, false, editable},
                        {QStringLiteral("unidades"), QStringLiteral("Unidades"), 90, {}, {}, false, editable}});
    // Keys and units are written to the table by their own methods, so the hook answers true for
    // them; an expiry edit gets no special treatment and answers false.
    modelo->setEditHook([this](int row, int column, const QVariant& value, int role) {
        if (role != Qt::EditRole) return false;
        const int r = modelo->tableRow(row);
        if (column == cLote) {
            ClaveEscrita(r, value.toString());
            return true;
        }
        if (column == cUnidades) {
            UnidadesEscritas(r, value);
            return true;
        }
        return false;
    });

    for (const cmp::RenglonDiscreto& x : renglones) {
        const int r = mDetalle->append();
        mDetalle->set(r, fId, x.id);
        mDetalle->set(r, fClave, x.clave);
        // A row without a valid date keeps a null expiry, which crea tests for.
        if (x.fecha.isValid()) mDetalle->setValue(r, fFechaCad, x.fecha);
        mDetalle->set(r, fUnidades, x.unidades.toDouble());
        mDetalle->set(r, fCons, x.cons);
        m_cons = std::max(m_cons, x.cons);
    }
    // Rows that came without usable numbers still count: three rows with Cons 0 leave m_cons at 3,
    // and the next new row gets 4.
    if (m_cons < mDetalle->rowCount()) m_cons = mDetalle->rowCount();
    actualizaPie();
}

// Rewrites the whole row from the typed key: number, id, key and expiry. The key is compared with
// the other rows before the database is asked.
void Tfinv_lotes::ClaveEscrita(int fila, const QString& texto) {
    if (fila < 0) return;
    const QString clave = texto.trimmed();
    // Until the dialog is ready the text is only stored, with no lookup, message or numbering.
    if (!Ready) {
        mDetalle->set(fila, fClave, clave);
        return;
    }
    // The number is given once per row; retyping the key keeps it.
    if (mDetalle->isNull(fila, fCons)) mDetalle->set(fila, fCons, ++m_cons);
    // The comparison is exact, case included, after trimming. A repeated key is wiped together
    // with its id, so UnidadesEscritas will send the user back to this cell. Unique keys also let
    // crea find a row by its key alone.
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (r != fila && !clave.isEmpty() && mDetalle->text(r, fClave) == clave) {
            mDetalle->setNull(fila, fClave);
            mDetalle->setNull(fila, fId);
            aviso(QStringLiteral("El lote ya está en la lista"), TituloAviso, mb::IconInformation);
            actualizaPie();
            return;
        }
    if (clave.isEmpty()) {
        mDetalle->setNull(fila, fClave);
        mDetalle->setNull(fila, fId);
        actualizaPie();
        return;
    }
    const std::optional<cmp::LoteExistente> l = cmp::BuscaLote(m_c, m_articulo, m_almacen, clave);
    // The 0 for an unknown key is not null, so the row accepts units before its batch exists.
    mDetalle->set(fila, fId, l ? l->id : 0);
    // The expiry is overwritten on each accepted key: the found batch's date, or today's as a
    // starting value.
    if (l && l->fecha.isValid()) mDetalle->setValue(fila, fFechaCad, l->fecha);
    else mDetalle->setValue(fila, fFechaCad, QDate::currentDate());
    mDetalle->set(fila, fClave, clave);
    actualizaPie();
    const QModelIndex i = modelo->indexOfRow(fila, cUnidades);
    cxGrid1->setCurrentIndex(i);
}

void Tfinv_lotes::UnidadesEscritas(int fila, const QVariant& valor) {
    if (fila < 0) return;
    // Without an accepted key the units are not stored and the cursor goes back to the "Lote"
    // cell.
    if (mDetalle->isNull(fila, fId)) {
        cxGrid1->setCurrentIndex(modelo->indexOfRow(fila, cLote));
        return;
    }
    const QString t = valor.toString().trimmed();
    if (t.isEmpty()) {
        mDetalle->setNull(fila, fUnidades);
        return;
    }
    bool ok = false;
    const double u = t.toDouble(&ok);
    // "2,5" is no number here: said, not dropped in silence
    if (!ok || u < 0) {
        aviso(TextoCantidadInvalida, TituloAviso, mb::IconInformation);
        return;
    }
    // Kept to four decimals, the same precision renglones writes out: 1.23456 becomes 12345.6,
    // rounds to 12346 and is stored as 1.2346.
    mDetalle->set(fila, fUnidades, std::round(u * 10000.0) / 10000.0);
    // Goes backwards because a removal shifts the rows after it. fila may be shifted too, so it is
    // not used from here on; the cursor goes to the last row instead.
    for (int r = mDetalle->rowCount() - 1; r >= 0; --r)
        if (mDetalle->text(r, fClave).isEmpty()) mDetalle->remove(r);
    renglonVacio();
    actualizaPie();
    cxGrid1->setCurrentIndex(modelo->index(modelo->rowCount() - 1, cLote));
}

void Tfinv_lotes::keyPressEvent(QKeyEvent* e) {
    if ((e->modifiers() & Qt::ControlModifier) && (e->key() == Qt::Key_B || e->key() == Qt::Key_Period)) {
        BorraRenglon(modelo->tableRow(cxGrid1->currentIndex()));
        return;
    }
    // Enter on a "Lote" cell with no accepted key means the list is finished and moves to
    // "Aceptar". While tWait runs, Enter skips this branch and goes to QDialog.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && Ready && !tWait->isActive() &&
        cxGrid1->currentIndex().column() == cLote) {
        const int r = modelo->tableRow(cxGrid1->currentIndex());
        if (r < 0 || mDetalle->isNull(r, fId)) {
            bAceptar->setFocus();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

// Rows without a key are ignored, so a trailing blank row does not block acceptance. Zero can be
// typed in the grid but is refused here.
QString Tfinv_lotes::rechazoAlAceptar() const {
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (!mDetalle->text(r, fClave).isEmpty() && (mDetalle->isNull(r, fUnidades) || mDetalle->real(r, fUnidades) <= 0))
            return TextoCantidadInvalida;
    return {};
}

// If the row has no expiry, the date passed on is a null QDate.
cmp::Discreto Tfinv_lotes::crea(const QString& clave) {
    // keys are one to a row: the row's expiry goes with its new batch
    QDate fecha;
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (mDetalle->text(r, fClave) == clave && !mDetalle->isNull(r, fFechaCad)) fecha = mDetalle->date(r, fFechaCad);
    return cmp::AgregaLote(m_c, m_articulo, clave, fecha);
}

QList<cmp::RenglonDiscreto> Tfinv_lotes::renglones() const {
    QList<cmp::RenglonDiscreto> r;
    for (int i = 0; i < mDetalle->rowCount(); ++i) {
        if (mDetalle->text(i, fClave).isEmpty()) continue;
        cmp::RenglonDiscreto x;
        x.id = mDetalle->isNull(i, fId) ? 0 : mDetalle->integer(i, fId);
        x.clave = mDetalle->text(i, fClave);
        x.fecha = mDetalle->date(i, fFechaCad);
        // Going through text with four decimals drops the binary residue of the double:
        // 0.30000000000000004 becomes "0.3000". If the text cannot be read as a Decimal, the units
        // are 0.
        x.unidades = fb::Decimal::fromString(QString::number(mDetalle->real(i, fUnidades), 'f', 4))
                         .value_or(fb::Decimal{0, 4});
        x.cons = mDetalle->integer(i, fCons);
        r << x;
    }
    return r;
}
