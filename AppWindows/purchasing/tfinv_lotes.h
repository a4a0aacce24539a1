#pragma once

#include "purchasing/cmp_discretos.h"

#include <QDialog>

class Conexiones;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
namespace mt {
class Table;
class TableModel;
} // namespace mt

// "Lotes": the batches received on one purchase line, with their units. A typed key is looked up
// among the article's batches on hand in the warehouse; a key not known yet becomes a new batch
// when accepted (committed at once, in a transaction of its own).
class Tfinv_lotes : public QDialog {
    Q_OBJECT
public:
    // `editable`: the editor is in edit mode ("Aceptar" enabled).
    Tfinv_lotes(Conexiones& c, int articuloId, int almacenId, const QString& articulo, const QString& unidades,
                const QString& unidad, const QList<cmp::RenglonDiscreto>& renglones, bool editable,
                QWidget* parent = nullptr);

    // The rows as they stand (after "Aceptar": those with an id are the line's).
    QList<cmp::RenglonDiscreto> renglones() const;
    QString pie() const; // the footer of "Lote"

    // A key typed in the row's "Lote" cell, and units in its "Unidades" cell, as the grid commits them.
    void ClaveEscrita(int fila, const QString& clave);
    void UnidadesEscritas(int fila, const QVariant& unidades);
    void BorraRenglon(int fila); // Ctrl+B, Ctrl+"."
    void bAceptarClick();

    bool Ready = false;
    QTimer* tWait = nullptr;
    QTableView* cxGrid1 = nullptr;
    QPlainTextEdit* mArticulo = nullptr;
    QLineEdit* eUnidades = nullptr;
    QLabel* lUnidad = nullptr;
    QLabel* lPie = nullptr;
    QPushButton* bAceptar = nullptr;
    QPushButton* bCancel = nullptr;
    QPushButton* bAgregarSerie = nullptr;
    mt::Table* mDetalle = nullptr;
    mt::TableModel* modelo = nullptr;

    enum Campo { fId, fClave, fFechaCad, fUnidades, fCons };
    enum Columna { cLote, cCaducidad, cUnidades };

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    int aviso(const QString& texto, const QString& titulo, int flags);
    void renglonVacio();
    void actualizaPie();
    Conexiones& m_c;
    int m_articulo;
    int m_almacen;
    int m_cons = 0;
};
