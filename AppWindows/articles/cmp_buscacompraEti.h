#pragma once

#include "articles/col_etiquetas.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;
class QTimer;
namespace mt {
class TableModel;
}

// "Entradas de inventario": the ERP's inventory entries of a period, searched by folio; the lines
// of the current one become labels.
class Tfcmp_buscacompraEti : public QDialog {
    Q_OBJECT
public:
    Tfcmp_buscacompraEti(etiquetas::Etiquetas& core, QWidget* parent = nullptr);
    ~Tfcmp_buscacompraEti() override;

    // The lines of the current document.
    const mt::Table& lineas() const { return *mLineas; }
    const mt::Table& documentos() const { return *mDocs; }

    // The period of the ticked choice.
    std::pair<QDate, QDate> periodo() const;
    void Recarga();
    void BuscaCambia();
    void AceptarClick();
    // The document shown at a position of the list.
    void irA(int posicion);
    // Reloads now when the date box changed since the last reload; true when it did. `enfoca` sends
    // the focus to the search box afterwards.
    bool RecargaFecha(bool enfoca = true);

Q_SIGNALS:
    // The list was read again from the database.
    void recargada();

public:

    QRadioButton* rbFecha = nullptr;
    QDateEdit* dFecha = nullptr;
    // Waits for the date box to settle: every key or arrow changes its date.
    QTimer* tFecha = nullptr;
    QRadioButton* rbSemana = nullptr;
    QComboBox* cbSemana = nullptr;
    QRadioButton* rbMes = nullptr;
    QComboBox* cbMes = nullptr;
    QSpinBox* sAnio1 = nullptr;
    QRadioButton* rbAnio = nullptr;
    QSpinBox* sAnio2 = nullptr;
    QTableView* gDocs = nullptr;
    QTableView* gLineas = nullptr;
    QLineEdit* eBusca = nullptr;
    QPushButton* bAceptar = nullptr;
    QPushButton* bCancelar = nullptr;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void llenaSemanas(const QDate& hoy);
    void cargaLineas();
    void recarga(bool enfoca);
    etiquetas::Etiquetas& m_core;
    std::unique_ptr<mt::Table> mDocs;
    std::unique_ptr<mt::Table> mLineas;
    mt::TableModel* modeloDocs = nullptr;
    mt::TableModel* modeloLineas = nullptr;
    QStringList m_palabras;
    int m_docActual = -1;
    bool m_fechaPendiente = false;
};
