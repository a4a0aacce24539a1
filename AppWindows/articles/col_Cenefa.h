#pragma once

#include "articles/col_etiquetas.h"
#include "base/accesos.h"
#include "comun/tmform.h"

#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QTableView;
class QToolBar;
class QToolButton;
namespace mt {
class TableModel;
}

// Makes module 90 open the label window; the program calls it once at start.
void registraEtiquetas();

class Tfcol_Cenefa;
extern QPointer<Tfcol_Cenefa> fcol_Cenefa;

// "Imprimir etiquetas": the shelf-label list, filled from its sources, priced per selected list.
class Tfcol_Cenefa : public TMForm {
    Q_OBJECT
public:
    explicit Tfcol_Cenefa(QWidget* parent = nullptr);
    ~Tfcol_Cenefa() override;

    etiquetas::Etiquetas& core() { return *m_core; }

    // The steps of showing the window (run once, on the first show).
    void Inicia();

    // Actions.
    void NuevoClick();
    void ClaveEnter();
    void BuscarClick();
    void ArticulosClick();
    void ColectoraClick();
    void TextoClick();
    void XmlClick();
    void InventarioClick();
    void ImportarClick();
    void ActualizarClick();
    // "Imprimir": through the label program when `Bar` is set, else through the label templates.
    void ImprimirClick();
    // "Exportar": the list as a workbook, opened for the user.
    void ExportarClick();
    void ModoCambia(bool noRegistrados);
    // The price-list drop-down closed.
    void PreciosCerrados();
    // Pop-up menu.
    void MarcaTodo(int como); // 0 set, 1 clear, 2 toggle

    // How a file is asked for (tests answer it themselves).
    std::function<QString(const QString& titulo, const QString& filtro)> pideArchivo;
    // Where the exported workbook is opened; empty: the desktop's default application.
    std::function<bool(const QString&)> abreLibro;
    // The workbook "Exportar" wrote last.
    QString ultimoLibro;

    // Gates of the permission word.
    bool puedeColectora() const { return Acceso & (acceso::etiquetas::Colectora | acceso::etiquetas::AgregarArticulos); }
    bool puedeImprimir() const { return Acceso & (acceso::etiquetas::ImprimirEtiquetas | acceso::etiquetas::Imprimir); }

    // Widgets.
    QToolBar* barra = nullptr;
    QAction* aNuevo = nullptr;
    QLineEdit* eClave = nullptr;
    QAction* aBuscar = nullptr;
    QAction* aArticulos = nullptr;
    QToolButton* cbPrecio = nullptr;
    QMenu* menuPrecio = nullptr;
    QComboBox* cbFormato = nullptr;
    QAction* aFormato = nullptr; // the format choice's place in the bar
    QAction* aColectora = nullptr;
    QAction* aImprimir = nullptr;
    QToolButton* bExcel = nullptr;
    QAction* aImportar = nullptr;
    QAction* aExportar = nullptr;
    QToolButton* bDocumentos = nullptr;
    QAction* aTexto = nullptr;
    QAction* aXml = nullptr;
    QAction* aInventario = nullptr;
    QCheckBox* chkNoRegistrados = nullptr;
    QAction* aModo = nullptr;
    QAction* aActualizar = nullptr;
    QTableView* Grid = nullptr;
    mt::TableModel* modelo = nullptr;
    QMenu* menuGrid = nullptr;

    // Grid columns.
    enum Columna { cImprimir, cClave, cArticulo, cEtiquetas, cDescuento, cPuntos, cCampoExtra, NumColumnas };

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Posts the grid's open cell, if any (what "Imprimir" reads must be what is shown).
    void confirmaCelda();
    void construye();
    void columnasPrecio();
    void aplicaModo();
    void llenaFormatos();
    void textoPrecios();
    bool refusaNoRegistrados();
    void alFinal(); // first row, price rule
    void avisaFallo(const QString& inicio, const QString& texto);
    void imprimeFormas();

    std::unique_ptr<etiquetas::Etiquetas> m_core;
    std::unique_ptr<mt::Table> mArts;
    bool m_iniciada = false;
    bool m_cambiandoModo = false;
};
