/*
 * Lets the user move through a grid from its search box and start a search by typing in the grid.
 * TeclaBusquedaEnRejilla turns navigation keys into row moves, which pass through IrARenglon to be
 * kept within the model. TeclaRejillaABusqueda goes the other way, with a caller's rule for which
 * characters start a search. Both answer true for a key they used and false for one left to the
 * caller.
 */
#include "teclas_busqueda.h"

#include <QAbstractItemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>

void IrARenglon(QTableView* grid, int renglon, int columnaMinima) {
    const QAbstractItemModel* modelo = grid->model();
    const int n = modelo ? modelo->rowCount() : 0;
    if (n == 0) return;
    // Moves past an end stop there: row 8 of 10 plus a page of 5 gives 13, cut to 9.
    renglon = std::clamp(renglon, 0, n - 1);
    // Without a current cell the column is -1, so columnaMinima is taken.
    const int col = std::max(grid->currentIndex().column(), columnaMinima);
    const QModelIndex i = modelo->index(renglon, col);
    grid->setCurrentIndex(i);
    grid->scrollTo(i);
}

void MueveRenglones(QTableView* grid, int renglones, int columnaMinima) {
    const QModelIndex actual = grid->currentIndex();
    // No current row counts as row 0, so the first Down lands on row 1.
    IrARenglon(grid, (actual.isValid() ? actual.row() : 0) + renglones, columnaMinima);
}

bool TeclaBusquedaEnRejilla(const QKeyEvent* k, QLineEdit* busca, QTableView* grid, int columnaMinima) {
    // A height of 380 gives 20 rows; the minimum of 1 keeps the page keys moving in a very low
    // grid.
    const int pagina = std::max(1, grid->height() / 19);
    switch (k->key()) {
    case Qt::Key_Escape:
        busca->clear();
        return true;
    case Qt::Key_PageUp:
        MueveRenglones(grid, -pagina, columnaMinima);
        return true;
    case Qt::Key_PageDown:
        MueveRenglones(grid, pagina, columnaMinima);
        return true;
    case Qt::Key_Home:
        IrARenglon(grid, 0, columnaMinima);
        return true;
    case Qt::Key_End:
        IrARenglon(grid, grid->model() ? grid->model()->rowCount() - 1 : 0, columnaMinima);
        return true;
    case Qt::Key_Up:
        MueveRenglones(grid, -1, columnaMinima);
        return true;
    case Qt::Key_Down:
        MueveRenglones(grid, 1, columnaMinima);
        return true;
    default:
        return false;
    }
}

bool TeclaRejillaABusqueda(const QKeyEvent* k, QLineEdit* busca, bool (*iniciaBusqueda)(QChar)) {
    const QString t = k->text();
    const QChar ch = t.size() == 1 ? t[0] : QChar();
    if (!ch.isNull() && iniciaBusqueda(ch) && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        busca->setFocus();
        // The typed character replaces any earlier search.
        busca->setText(QString(ch));
        busca->setCursorPosition(busca->text().size());
        return true;
    }
    if (k->key() == Qt::Key_Escape) {
        busca->clear();
        busca->setFocus();
        return true;
    }
    return false;
}

bool IniciaBusquedaDocumentos(QChar ch) {
    // Letters of any script pass, digits do not.
    return ch.isLetter() || QStringLiteral("!#%+-.?@_").contains(ch);
}

bool IniciaBusquedaArticulos(QChar ch) {
    // Plain ASCII: "ñ" does not start a search here.
    return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
}

bool PasaBusquedaAMayusculas(QLineEdit* busca, const QString& texto) {
    const QString mayus = texto.toUpper();
    // Unchanged text ends it here, so a call from the box's own text-changed signal does not
    // repeat endlessly.
    if (mayus == texto) return false;
    // setText sends the cursor to the end, so its place is kept and put back.
    const int pos = busca->cursorPosition();
    busca->setText(mayus);
    busca->setCursorPosition(pos);
    return true;
}
