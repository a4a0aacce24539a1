#pragma once

#include "purchasing/cmp_discretos.h"

#include <QDialog>
#include <vector>

class Conexiones;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
namespace mt {
struct Field;
class Table;
class TableModel;
} // namespace mt

// What the batch and the serial-number dialogs of a purchase line share: the article and its units above,
// a grid of keys, a footer counting them, "Aceptar" creating the new ones (each committed at once, in a
// transaction of its own) and "Cancelar".
class DialogoDiscretos : public QDialog {
    Q_OBJECT
public:
    QString pie() const; // the footer: how many keys
    void BorraRenglon(int fila);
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

    // The first two fields of every grid.
    enum CampoComun { fIdComun, fClaveComun };

protected:
    // `campos`: the grid's table, its id and key first; `uno`/`varios`: the footer's words, "1 lote" /
    // "%1 lotes"; `esperaMs`: the pause after a message before typed keys are looked up again.
    DialogoDiscretos(Conexiones& c, int articuloId, int almacenId, const QString& titulo, const QString& articulo,
                     const QString& unidades, const QString& unidad, std::vector<mt::Field> campos,
                     const QString& uno, const QString& varios, bool editable, int esperaMs, QWidget* parent);

    // A new key made a batch or serial number of the article, in a transaction of its own.
    virtual cmp::Discreto crea(const QString& clave) = 0;
    // Why the rows cannot be accepted as they stand; empty when they can.
    virtual QString rechazoAlAceptar() const { return {}; }

    void showEvent(QShowEvent* e) override;
    int aviso(const QString& texto, const QString& titulo = QString(), int flags = 0);
    void renglonVacio();
    void actualizaPie();

    Conexiones& m_c;
    int m_articulo;
    int m_almacen;
    int m_cons = 0;

private:
    QString m_uno, m_varios;
};
