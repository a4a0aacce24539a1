#pragma once

#include "purchasing/cmp_excel.h"

#include <QDialog>

class AlmacenRegistro;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Importar de Excel" of a purchase document: which columns hold key, name, units and cost, and
// the first row of data.
class TfImpExcelOrdenes : public QDialog {
    Q_OBJECT
public:
    explicit TfImpExcelOrdenes(AlmacenRegistro& r, QWidget* parent = nullptr);

    // The columns as the edits hold them, once accepted.
    cmp::ColumnasExcel columnas() const;

    bool Valida();
    void bNextClick();

    QLineEdit* eClave = nullptr;
    QLineEdit* eNombre = nullptr;
    QLineEdit* eUnidades = nullptr;
    QLineEdit* eCosto = nullptr;
    QSpinBox* sRenglon = nullptr;
    QCheckBox* chkGuardar = nullptr;
    QPushButton* bNext = nullptr;
    QPushButton* bCancelar = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    AlmacenRegistro& m_r;
};
