#pragma once

#include "purchasing/cmp_discretos.h"

#include <QDialog>
#include <QStringList>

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

// "Números de serie": the serial numbers received on one purchase line. A number on hand in the
// warehouse, or already on this list or on another line of the document, is refused; a new one
// is created when accepted (committed at once, in a transaction of its own).
class Tfinv_numseries : public QDialog {
    Q_OBJECT
public:
    // `otrasLineas`: the serial numbers of the document's other lines.
    Tfinv_numseries(Conexiones& c, int articuloId, int almacenId, const QString& articulo, const QString& unidades,
                    const QString& unidad, const QList<cmp::RenglonDiscreto>& renglones, const QStringList& otrasLineas,
                    bool editable, QWidget* parent = nullptr);

    QList<cmp::RenglonDiscreto> renglones() const;
    QString pie() const;

    void ClaveEscrita(int fila, const QString& clave);
    // F4: "Lista de series" of the article's serial numbers; the chosen one goes to SerieElegida.
    void F4Click();
    void SerieElegida(const QString& clave);
    void BorraRenglon(int fila); // Ctrl+B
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

    enum Campo { fId, fClave, fCons };

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void aviso(const QString& texto, const QString& titulo = QString(), int flags = 0);
    bool repetida(int fila, const QString& clave) const;
    void renglonVacio();
    void actualizaPie();
    Conexiones& m_c;
    int m_articulo;
    int m_almacen;
    QStringList m_otras;
    int m_cons = 0;
};
