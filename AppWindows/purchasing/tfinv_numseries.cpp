/*
 * Edits the serial numbers of a purchase line, one per row, in an in-memory table shown by the
 * grid. A number arrives typed or scanned through the edit hook into ClaveEscrita, or picked from
 * the F4 list into SerieElegida; both refuse repeated numbers and those on hand in the warehouse.
 * A typed number is stored with id 0 and a picked one with the id it already has. A null id marks
 * a row with no accepted number, which keyPressEvent reads as the end of the list.
 */
#include "purchasing/tfinv_numseries.h"

#include "base/avisos.h"
#include "comun/lista.h"
#include "comun/mensajes.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QApplication>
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

Tfinv_numseries::Tfinv_numseries(Conexiones& c, int articuloId, int almacenId, const QString& articulo,
                                 const QString& unidades, const QString& unidad,
                                 const QList<cmp::RenglonDiscreto>& renglones, const QStringList& otrasLineas,
                                 bool editable, QWidget* parent)
    : DialogoDiscretos(c, articuloId, almacenId, QStringLiteral("Números de serie"), articulo, unidades, unidad,
                       {{QStringLiteral("Id"), mt::Type::Integer},
                        {QStringLiteral("Clave"), mt::Type::Text, 50},
                        {QStringLiteral("Cons"), mt::Type::Integer}},
                       QStringLiteral("1 número de serie"), QStringLiteral("%1 números de serie"), editable, 150,
                       parent),
      m_otras(otrasLineas) {
    modelo->setColumns({{QStringLiteral("Clave"), QStringLiteral("Números de serie"), 220, {}, {}, false, editable}});
    // There is a single column, so the hook ignores its number and handles each committed edit
    // itself.
    modelo->setEditHook([this](int row, int, const QVariant& value, int role) {
        if (role != Qt::EditRole) return false;
        ClaveEscrita(modelo->tableRow(row), value.toString());
        return true;
    });

    for (const cmp::RenglonDiscreto& x : renglones) {
        const int r = mDetalle->append();
        mDetalle->set(r, fId, x.id);
        mDetalle->set(r, fClave, x.clave);
        mDetalle->set(r, fCons, x.cons);
        // New rows continue from the highest number loaded, so after Cons 2 and 5 the next one is
        // 6.
        m_cons = std::max(m_cons, x.cons);
    }
    actualizaPie();
}

// fila is the row being edited, left out so that it does not clash with itself; -1 leaves out
// none, as SerieElegida needs when no row has been chosen yet.
bool Tfinv_numseries::repetida(int fila, const QString& clave) const {
    if (m_otras.contains(clave)) return true;
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (r != fila && mDetalle->text(r, fClave) == clave) return true;
    return false;
}

void Tfinv_numseries::ClaveEscrita(int fila, const QString& texto) {
    if (fila < 0) return;
    const QString clave = texto.trimmed();
    // Before the dialog is ready, and while the F4 list is open, the text is stored as it comes,
    // without checks.
    if (!Ready) {
        mDetalle->set(fila, fClave, clave);
        return;
    }
    // Empties the row but leaves it in the grid. With cons true the row also loses its number and
    // takes a new one at the next accepted key.
    auto limpia = [this, fila](bool cons) {
        mDetalle->setNull(fila, fClave);
        mDetalle->setNull(fila, fId);
        if (cons) mDetalle->setNull(fila, fCons);
    };
    // The order matters: the in-memory comparison runs before the warehouse query, so a repeated
    // number costs no database call and gets its own message.
    if (clave.isEmpty()) {
        limpia(false);
    } else if (repetida(fila, clave)) {
        limpia(true);
        aviso(QStringLiteral("El número de serie ya está en la lista"));
    } else if (cmp::SerieEnExistencia(m_c, m_articulo, m_almacen, clave) > 0) {
        limpia(false);
        aviso(QStringLiteral("La serie ya se encuentra asignada al artículo."));
    } else {
        // The id is 0 even if the article already has this number registered; ClaveEscrita checks
        // only stock, while SerieElegida looks the id up.
        mDetalle->set(fila, fId, 0);
        mDetalle->set(fila, fClave, clave);
        if (mDetalle->isNull(fila, fCons)) mDetalle->set(fila, fCons, ++m_cons);
        // the next number gets a row of its own: the Enter that ends each scanned number posts its
        // cell and goes no further, so the next scan would replace this one
        if (fila == mDetalle->rowCount() - 1) {
            renglonVacio();
            cxGrid1->setCurrentIndex(modelo->indexOfRow(mDetalle->rowCount() - 1, 0));
        }
    }
    actualizaPie();
}

void Tfinv_numseries::F4Click() {
    // The state of "Aceptar" doubles as the edit-mode flag, so the list does not open when the
    // line cannot be changed.
    if (!bAceptar->isEnabled()) return;
    mt::Table lista({{QStringLiteral("Clave"), mt::Type::Text}});
    for (const QString& s : cmp::SeriesDelArticulo(m_c, m_articulo))
        lista.append({s});
    // SLista lives outside this class and may hold the columns of an earlier list, so it is
    // emptied before this one is described.
    SLista.clear();
    SLista << QStringLiteral("Clave,,Clave,200");
    // Ready is off while the list is open, so an edit committed meanwhile does not trigger lookups
    // or messages. Starting tWait afterwards keeps keyPressEvent from acting on Enter until the
    // pause ends, including one left over from closing the list.
    Ready = false;
    const int r = ShowSLista(lista, QStringLiteral("Lista de series"));
    Ready = true;
    tWait->start();
    if (r == QDialog::Accepted) SerieElegida(CurrentKey);
}

// All checks come before the table is touched, so a refused number leaves the grid as it was.
void Tfinv_numseries::SerieElegida(const QString& clave) {
    if (repetida(-1, clave)) {
        aviso(QStringLiteral("El número de serie ya está en la lista"));
        return;
    }
    const int id = cmp::ExisteSerie(m_c, m_articulo, clave);
    if (id == 0) {
        aviso(QStringLiteral("La serie no existe"));
        return;
    }
    // as when typed: a number on hand in the warehouse is not received twice
    if (cmp::SerieEnExistencia(m_c, m_articulo, m_almacen, clave) > 0) {
        aviso(QStringLiteral("La serie ya se encuentra asignada al artículo."));
        return;
    }
    // Reuses a blank row when there is one: the current row first, then the first blank from the
    // top, and only then an appended row.
    int fila = -1;
    const int actual = modelo->tableRow(cxGrid1->currentIndex());
    if (actual >= 0 && mDetalle->text(actual, fClave).isEmpty()) fila = actual;
    else
        for (int r = 0; r < mDetalle->rowCount() && fila < 0; ++r)
            if (mDetalle->text(r, fClave).isEmpty()) fila = r;
    if (fila < 0) fila = mDetalle->append();
    mDetalle->set(fila, fId, id);
    mDetalle->set(fila, fClave, clave);
    // Takes a fresh number even if the reused row had one, so gaps in Cons are possible.
    mDetalle->set(fila, fCons, ++m_cons);
    renglonVacio();
    actualizaPie();
    cxGrid1->setCurrentIndex(modelo->index(modelo->rowCount() - 1, 0));
}

void Tfinv_numseries::keyPressEvent(QKeyEvent* e) {
    if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_B) {
        BorraRenglon(modelo->tableRow(cxGrid1->currentIndex()));
        return;
    }
    if (e->key() == Qt::Key_F4) {
        F4Click();
        return;
    }
    // Enter on an accepted number opens the next row, and on a blank one moves to "Aceptar". Both
    // ways end here, because QDialog would answer Enter by pressing a default button.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && Ready && !tWait->isActive()) {
        const int r = modelo->tableRow(cxGrid1->currentIndex());
        if (r < 0 || mDetalle->isNull(r, fId)) {
            bAceptar->setFocus();
        } else {
            renglonVacio();
            cxGrid1->setCurrentIndex(modelo->index(modelo->rowCount() - 1, 0));
        }
        return;
    }
    QDialog::keyPressEvent(e);
}

cmp::Discreto Tfinv_numseries::crea(const QString& clave) {
    return cmp::AgregaSerie(m_c, m_articulo, clave);
}

// Blank rows are skipped. An id of 0 marks a number with no id yet, and only id, key and Cons are
// filled in.
QList<cmp::RenglonDiscreto> Tfinv_numseries::renglones() const {
    QList<cmp::RenglonDiscreto> r;
    for (int i = 0; i < mDetalle->rowCount(); ++i) {
        if (mDetalle->text(i, fClave).isEmpty()) continue;
        cmp::RenglonDiscreto x;
        x.id = mDetalle->isNull(i, fId) ? 0 : mDetalle->integer(i, fId);
        x.clave = mDetalle->text(i, fClave);
        x.cons = mDetalle->integer(i, fCons);
        r << x;
    }
    return r;
}
