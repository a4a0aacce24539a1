#pragma once

#include "base/accesos.h"
#include "base/configuracion_dialogo.h"
#include "comun/tmform.h"

class AlmacenRegistro;
class Conexiones;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

// Makes module 10 open the configuration dialog; the program calls it once at start.
void registraConfiguracion();

// "Configuración" (module 10): the settings of the five tabs, shown read-only until "Modificar"
// (option 2), stored by "Guardar y cerrar".
class TfConfig : public TMForm {
    Q_OBJECT
public:
    static constexpr int Modulo = modulo::Configuracion;

    TfConfig(Conexiones& c, AlmacenRegistro& registro, QWidget* parent = nullptr);

    void bGuardarClick();
    // View mode (false) or edit mode (true), as "Modificar" held down or released.
    void ModoEdicion(bool editar);
    // What the controls show, as the save stores it.
    ajustes::ValoresConfig valores() const;
    const ajustes::ListasConfig& listas() const { return m_listas; }

    bool PrimeraVez = true;

    QTabWidget* Paginas = nullptr;
    QToolButton* bModificar = nullptr;
    QToolButton* bGuardar = nullptr;
    // "Inventarios"
    QLineEdit* eFolio = nullptr;
    QCheckBox* ckCostoManual = nullptr;
    QCheckBox* ckOrdenarAlf = nullptr;
    QCheckBox* ckNoArtSinExistencia = nullptr;
    QCheckBox* ckUsarSucursales = nullptr;
    QComboBox* cbSucursal = nullptr;
    // "Configuración Etiquetas"
    QListWidget* lstPrecios = nullptr;
    QComboBox* cbMoneda = nullptr;
    QCheckBox* ckSeleccionarPrecio = nullptr;
    QCheckBox* ckPrecioPromo = nullptr;
    QCheckBox* ckModificaPrecio = nullptr;
    QCheckBox* ckModifP1 = nullptr;
    QComboBox* cbRolEtiqueta = nullptr;
    QCheckBox* ckClaveAlterna = nullptr;
    QComboBox* cbRolAlterna = nullptr;
    QListWidget* lstCampos = nullptr;
    QComboBox* cbAlmacenLocalizacion = nullptr;
    // "Compras"
    QComboBox* cbSerie = nullptr;
    QComboBox* cbSerieR = nullptr;
    QComboBox* cbSerieOC = nullptr;
    QComboBox* cbAlmacen = nullptr;
    QComboBox* cbFechaEditable = nullptr;
    QComboBox* cbEditarDescuento = nullptr;
    QComboBox* cbEditarCosto = nullptr;
    QComboBox* cbLigarProveedor = nullptr;
    QRadioButton* rbPreciosCompra = nullptr;
    QRadioButton* rbUltimoCosto = nullptr;
    QLineEdit* eExcelClave = nullptr;
    QLineEdit* eExcelNombre = nullptr;
    QLineEdit* eExcelUnidades = nullptr;
    QLineEdit* eExcelCosto = nullptr;
    QSpinBox* seExcelRenglon = nullptr;
    // "Aplicación Smartphone"
    QComboBox* cbListaColectora = nullptr;
    QComboBox* cbDescuentoEditableCol = nullptr;
    QComboBox* cbCostoEditableCol = nullptr;
    QComboBox* cbCostoVisibleCol = nullptr;
    QComboBox* cbLigarDistribuidor = nullptr;
    QComboBox* cbAcumularArtCol = nullptr;
    QLineEdit* ePuerto = nullptr;
    // "Colectora Unitech"
    QComboBox* cbListaUnitech = nullptr;
    QSpinBox* seCom = nullptr;
    QLineEdit* ePtAddress = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void construye();
    void carga();
    void muestra(const ajustes::ValoresConfig& v);
    void LlenaAlmacenes();
    void SucursalElegida();

    Conexiones& m_c;
    AlmacenRegistro& m_registro;
    ajustes::ListasConfig m_listas;
    ajustes::ValoresConfig m_leidos; // as read and shown: the save stores only what differs from these
    bool m_creando = true;
    bool m_fallaCarga = false; // a read at opening failed: shown only, never stored
};
