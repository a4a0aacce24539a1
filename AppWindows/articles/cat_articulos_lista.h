#pragma once

#include "cat_articulos_carga.h"
#include "comun/resaltado.h"
#include "comun/selector_articulos.h"
#include "comun/tmform.h"

#include <QPointer>
#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QToolButton;
namespace mt {
class Table;
class TableModel;
} // namespace mt

class Tfcat_articulos_lista;

// The open article picker (module 9); null when it is closed.
extern QPointer<Tfcat_articulos_lista> farts_trans;

// Makes module 9 open the article list and the editors reach it as their picker
// (comun/selector_articulos.h); the program calls it once at start.
void registraSelectorArticulos();

// The article list of the ERP's catalogue, held in memory; the document editors use it as their
// article picker through module 9: after Navega(9) they set AddArt and Forma (the purchase
// editor also Compras, Cve_Prov and SinPrecios) through farts_trans, then hide themselves. The
// picker shows Forma again after each load and when it closes.
class Tfcat_articulos_lista : public TMForm {
    Q_OBJECT
public:
    explicit Tfcat_articulos_lista(QWidget* parent = nullptr);
    ~Tfcat_articulos_lista() override;

    tProcAddArt AddArt;
    QPointer<TMForm> Forma;
    bool Compras = false;
    QString Cve_Prov; // the supplier's id in decimal
    // Purchases mode: the supplier has no purchase price. Called after the picker closed and showed
    // Forma again; the purchase editor frees itself on close and makes its supplier box editable.
    std::function<void()> SinPrecios;
    int Tipo = 2;
    QString CamPart;
    QString NomCol;
    const QStringList& ListaP() const { return m_filtro.ListaP; }

    void SetType(int t);
    // Reads the whole catalogue again (the refresh button).
    void Carga();
    // "&Agregar": the current article to the caller.
    void Agrega();
    // Clears the search text, searches and sorts by that column, focuses the search box.
    void SeleccionaBusqueda(articulos::Busqueda b);
    articulos::Busqueda busqueda() const { return m_filtro.Columna; }
    bool cargando() const { return m_cargando; }
    // A load shows its count (and lets events run) once it has taken ProgresoPrimeroMs, then every
    // ProgresoCadaMs. Tests lower both.
    static constexpr int ProgresoPrimeroMs = 3000;
    static constexpr int ProgresoCadaMs = 600;
    static void setProgreso(int primeroMs, int cadaMs);

    void DoFiltroChange(int index) override;

Q_SIGNALS:
    void cargado(); // a load ended, well or not

public:
    mt::Table* mArt;
    mt::TableModel* Modelo;
    QTableView* Grid;
    QRadioButton* rbClave;
    QRadioButton* rbLinea;
    QRadioButton* rbNombre;
    QRadioButton* rbAtributo;
    QLabel* lbAtributo;
    QLineEdit* Busca;
    QToolButton* Button1; // "Actualizar la lista"
    QPushButton* bAgregar;
    QFrame* pAviso;
    QLabel* lbCargando;
    QLabel* lbEspere;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void leeAtributo();
    void acomodaPanel();
    void columnas(bool conAtributo);
    void buscaCambio(const QString& texto);
    void irA(int renglon);
    void muestraActual();
    void centraAviso();
    void guardaBusqueda();

    // the session's, taken when the window is made; null without a running program
    Conexiones* m_c = nullptr;
    AlmacenRegistro* m_reg = nullptr;
    articulos::FiltroArticulos m_filtro;
    ResaltadoDelegate* m_delegado;
    QWidget* m_panel;
    bool m_primeraVez = true;
    bool m_cargando = false;
    bool m_cerrarAlCargar = false;
    bool m_conAtributo = false; // the loaded table has the attribute column
};
