#pragma once

#include "inventory/inv_conteos.h"

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QPushButton;
class QRadioButton;

// "Filtros": which articles not counted yet are added to a count (all, one line, one group, one
// classifier). Accepted with Carga set.
class Tffiltro_linea : public QDialog {
    Q_OBJECT
public:
    explicit Tffiltro_linea(ServicioConteos& servicio, QWidget* parent = nullptr);

    bool Carga = false;
    // The choice made; meaningful when Carga is set.
    FiltroNoContados filtro() const;

    // "&Aceptar": refuses a line, group or classifier choice without its value.
    void AceptarClick();
    // "&Cancelar": no result, and the dialog closes.
    void CancelarClick();

    QRadioButton* rbTodos;
    QRadioButton* rbLineas;
    QRadioButton* rbGrupos;
    QRadioButton* rbClasificadores;
    QComboBox* cbLineas;
    QComboBox* cbGrupos;
    QComboBox* cbClasificadores;
    QPushButton* bAceptar;
    QPushButton* bCancelar;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void habilita();
    void llena(QComboBox* cb, const QString& vacio, const ListaCatalogo& l);

    ServicioConteos& m_servicio;
    bool m_cargado = false;
};
