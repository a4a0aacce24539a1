#pragma once

#include "comun/resaltado.h"

#include <QDialog>
#include <QString>
#include <QStringList>

namespace mt {
class Table;
class TableModel;
} // namespace mt

class QAction;
class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableView;

// The columns of the next lookup list, one "field,index,caption,width" per line
// (see GetNames). The caller clears and fills it just before the call.
extern QStringList SLista;
// First and second field of the row accepted last, as text; kept between calls.
extern QString CurrentKey;
extern QString CurrentName;

// Lookup list over a table the caller filled: answers QDialog::Accepted or Rejected.
// An empty SLista answers Rejected without showing anything. SelIndex below 0 lets the list
// choose the search (the second choice when there are two or more). Where and Consulta have
// no effect. mt::Error when SLista names a field the table lacks (a fault of the caller).
int ShowSLista(mt::Table& Tabla, const QString& Title, const QString& Where = QString(), bool Consulta = false,
               int SelIndex = -1);
// Check list: the first line of SLista is the check column (a Bool field); the caller reads
// the ticks in its own table. cx is kept for the callers' sake.
int ShowCLista(mt::Table& Tabla, const QString& Title, const QString& Where = QString(), bool Consulta = false,
               int SelIndex = -1, bool cx = true);

// "Lista": pick one row of the caller's table.
class TFLista : public QDialog {
    Q_OBJECT
public:
    explicit TFLista(mt::Table& tabla, QWidget* parent = nullptr);
    ~TFLista() override;

    // Builds the grid's columns and the search choices from the column lines, sizes and
    // centres the dialog and picks the search choice. False when there are no lines.
    bool Prepara(const QStringList& lineas, int SelIndex = -1);

    // A new search choice: empties the search, orders the table by the search field and,
    // on a filtered table, filters it by the search words.
    void BusquedaClick();
    // Each change of the search text.
    void BuscaChange();
    // "&Aceptar": CurrentKey and CurrentName from the current row, then OK.
    void AceptarClick();

    mt::Table& tabla() const { return m_tabla; }
    // The table row (insertion order) of the grid's current row; -1 when none.
    int filaActual() const;
    // The grid's current position (view order); -1 when none.
    int posicionActual() const;
    void irA(int posicion);

    QTableView* Lista = nullptr;
    QGroupBox* Busqueda = nullptr; // "Búsqueda rápida"
    QButtonGroup* grupoBusqueda = nullptr;
    QLineEdit* Busca = nullptr;
    QPushButton* Aceptar = nullptr;  // "&Aceptar"
    QPushButton* Cancelar = nullptr; // "Ca&ncelar"
    mt::TableModel* Source1 = nullptr;
    ResaltadoDelegate* Resalta = nullptr;

    QStringList lIndex; // the search field of each search choice, in column order
    QStringList ListaP; // the words searched, upper case
    QString CurrentField;
    int FieldIndex = -1;
    bool Actualizar = false;
    QString fFields;
    int anchoColumnas = 0; // sum of size + 1 of the columns counted
    QString campoCheck;    // check list: the field of the check column

protected:
    // The check list's first line is its check column.
    virtual bool conCheck() const { return false; }
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void done(int r) override;

private:
    void quitaFiltro();
    void mueve(int delta);

    mt::Table& m_tabla;
    bool m_filtroPuesto = false;
    bool m_mostrado = false;
};

// The check list: a check column the user ticks, the cells in upper case, and a menu that
// ticks, flips or clears every row shown.
class TFListaCh : public TFLista {
    Q_OBJECT
public:
    explicit TFListaCh(mt::Table& tabla, QWidget* parent = nullptr);

    void SeleccionarTodo();
    void InvertirSeleccion();
    void BorrarSeleccion();

    QAction* aSeleccionarTodo = nullptr;   // "Seleccionar todo"
    QAction* aInvertirSeleccion = nullptr; // "Invertir selección"
    QAction* aBorrarSeleccion = nullptr;   // "Borrar selección"

protected:
    bool conCheck() const override { return true; }

private:
    enum class Marca { Todo, Invertir, Nada };
    void marca(Marca m);
};
