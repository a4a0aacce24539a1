#pragma once

#include "articles/col_etiquetas.h"

#include <QDialog>

class AlmacenRegistro;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Importar de Excel": which columns of the workbook hold key, name, units and location, and the
// first row of data.
class TfImpExcel : public QDialog {
    Q_OBJECT
public:
    explicit TfImpExcel(AlmacenRegistro& r, QWidget* parent = nullptr);

    // The columns as numbers, once accepted.
    etiquetas::ColumnasExcel columnas() const;

    void AceptarClick();

    QLineEdit* eClave = nullptr;
    QLineEdit* eNombre = nullptr;
    QLineEdit* eUnidades = nullptr;
    QLineEdit* eLocalizacion = nullptr;
    QSpinBox* sRenglon = nullptr;
    QCheckBox* chkGuardar = nullptr;
    QPushButton* bAceptar = nullptr;
    QPushButton* bCancelar = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool valida();
    AlmacenRegistro& m_r;
};
