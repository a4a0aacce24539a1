#pragma once

#include <QChar>
#include <QString>

class QKeyEvent;
class QLineEdit;
class QTableView;

// Keys shared by the windows that pair a search box with a grid (the document lists, the
// article picker, the document editors).

// Makes the grid's row `renglon` current (clamped to the rows shown) and brings it into sight; the
// column stays, but never left of `columnaMinima`. Nothing on an empty grid.
void IrARenglon(QTableView* grid, int renglon, int columnaMinima = 0);
// Moves the grid's current row by `renglones`, counting from the first row when there is none.
void MueveRenglones(QTableView* grid, int renglones, int columnaMinima = 0);

// A key pressed in the search box that moves in the grid: Page Up and Page Down by the grid's
// height divided by 19 rows, Home, End, Up and Down; Escape clears the box. True when it was one
// of those and has been handled.
bool TeclaBusquedaEnRejilla(const QKeyEvent* k, QLineEdit* busca, QTableView* grid, int columnaMinima = 0);

// A key pressed in the grid: a sign for which `iniciaBusqueda` answers true (typed without Ctrl
// or Alt) moves the focus to the search box and puts that sign in it, with the caret after it;
// Escape clears the box and focuses it. True when the key was taken.
bool TeclaRejillaABusqueda(const QKeyEvent* k, QLineEdit* busca, bool (*iniciaBusqueda)(QChar));

// The signs that start a search in the document lists: letters and ! # % + - . ? @ _ (not digits).
bool IniciaBusquedaDocumentos(QChar ch);
// The signs that start a search in the article picker: the digits and the letters A to Z, a to z.
bool IniciaBusquedaArticulos(QChar ch);

// The search boxes take upper case only: a text with lower case is written back in upper case,
// keeping the caret, and the answer is true (the box then signals the upper-case text anew).
bool PasaBusquedaAMayusculas(QLineEdit* busca, const QString& texto);
