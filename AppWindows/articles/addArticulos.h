#pragma once

#include "articles/col_etiquetas.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QPushButton;

// "Agregar artículos": the catalogue filter of the label window; its choices live in the INI file.
class TfAddArticulos : public QDialog {
    Q_OBJECT
public:
    TfAddArticulos(etiquetas::Etiquetas& core, QWidget* parent = nullptr);

    etiquetas::FiltroCatalogo filtro() const;

    void AceptarClick();

    QCheckBox* chkPrecio = nullptr;
    QDateEdit* dInicio = nullptr;
    QDateEdit* dFinal = nullptr;
    QCheckBox* chkLinea = nullptr;
    QComboBox* cbLinea = nullptr;
    QCheckBox* chkExistencia = nullptr;
    QComboBox* cbAlmacen = nullptr;
    QCheckBox* chkClasificador = nullptr;
    QComboBox* cbClasificador = nullptr;
    QCheckBox* chkTodos = nullptr;
    QPushButton* bAceptar = nullptr;
    QPushButton* bCancelar = nullptr;

    // Dates as the INI file keeps them.
    static QString fechaIni(const QDate& d);
    static QDate leeFecha(const QString& texto, const QDate& hoy);

private:
    void carga();
    etiquetas::Etiquetas& m_core;
};
