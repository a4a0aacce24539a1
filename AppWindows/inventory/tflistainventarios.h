#pragma once

#include "comun/lista_documentos.h"
#include "inventory/inv_conteos.h"
#include "inventory/tfinv_mov.h"

#include <QHash>
#include <QList>
#include <QPointer>

// Makes module 132 open the count list; the program calls it once at start.
void registraInventarios();

// A count marked in the list when "Nuevo" was pressed.
struct ConteoSeleccionado {
    qint64 ID = 0;
    QString Folio;
    int Almacen_ID = 0;
    QString Almacen;
};

class TfListaInventarios;
extern QPointer<TfListaInventarios> fListaInventarios;

// "Inventarios físicos ": the company's counts with the status their ERP document gives them,
// filtered by period, status and warehouse, searched by folio; opens the count editor.
class TfListaInventarios : public VentanaListaDocumentos, public ListaDocumentosConteo {
    Q_OBJECT
public:
    explicit TfListaInventarios(QWidget* parent = nullptr);
    ~TfListaInventarios() override;

    // Fields of mInventarios.
    enum Campo {
        fID,
        fFolio,
        fEstatus,
        fAlmacen_ID,
        fAlmacen,
        fFecha,
        fVacio,
        fUsuario,
        fFolio_Completo,
        fDescripcion,
        fID_Microsip,
        fFolio_Microsip,
        fSeleccion,
        fSucursal_Id,
        fSucursal,
    };

    // Reloads the list with the current filters.
    void SetDate() { Recarga(); }

    // The current row's count; none on an empty list.
    std::optional<FilaConteo> filaActual() const override;
    // Moves the grid's current row by delta; false when it cannot move.
    bool mueveActual(int delta) { return Mueve(delta); }
    // Makes the count the current row; false when it is not listed.
    bool seleccionaId(qint64 id) override;

    // What the editor reaches (ListaDocumentosConteo).
    QWidget* ventanaLista() override { return this; }
    void recargaFilas(bool limpiaBusqueda) override;
    bool mueveFila(int delta) override { return Mueve(delta); }
    QList<qint64> idsSeleccionados() const override;
    bool editorPorCargar() const override { return EditorPorCargar; }
    void ponEditorPorCargar(bool porCargar) override { EditorPorCargar = porCargar; }

    // "Abrir" and "Nuevo".
    void Abrir() override;
    void Nuevo();
    // A status button by its value ("FiltroEstatusFis": 1 pending, 2 sent, 3 cancelled, 4 applied, 0 all).
    void EligeEstatus(int valor);

    // The editor open now, while it runs modally.
    Tfinv_mov* editor() const;

    // State read by the editor and the tests.
    Periodo& periodo = VentanaListaDocumentos::periodo();
    QString cEstatus = estatus_conteo::Pendiente;
    int valorEstatus = 1;
    bool EditorPorCargar = true;
    QList<ConteoSeleccionado> mSeleccionados;

    mt::Table* mInventarios;
    QList<QAction*> accionesEstatus; // by value 0..4
    QLabel* lbAlmacen;
    QComboBox* cbAlmacen;
    QRadioButton* rbFolio;
    QRadioButton* rbFolioMicrosip;

protected:
    Conexiones* conexiones() const override;
    void llenaFilas() override;
    void primeraVez() override;

private:
    bool abreEditor(bool nuevo, bool combinado);

    // the session's, taken when the window is made; null without a running program
    Conexiones* m_c = nullptr;
    AlmacenRegistro* m_reg = nullptr;
    QHash<qint64, FilaConteo> m_filas;
};
