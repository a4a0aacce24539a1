#pragma once

#include "comun/lista_documentos.h"
#include "inv_documentos.h"
#include "tfinv_movimientos.h"

#include <memory>

class AlmacenRegistro;

// Makes module 131 open the movement list; the program calls it once at start.
void registraMovimientos();

// "Lista de movimientos de inventario.": every inventory document of the company (DOCTOS_IN,
// whoever wrote it) by period, status, warehouse and nature, searched by folio; opens the movement
// window on a row or for a new document. Shares its stored period and status filter with the
// count list.
class TfListaMovimientos : public VentanaListaDocumentos, public ListaDocumentosMovimiento {
    Q_OBJECT
public:
    TfListaMovimientos(Conexiones& c, AlmacenRegistro& registro, QWidget* parent = nullptr);
    ~TfListaMovimientos() override;

    // Fields of mInventarios.
    enum Campo {
        fID,
        fFolio,
        fEstatus,
        fAlmacen_ID,
        fAlmacen,
        fFecha,
        fUsuario,
        fFolio_Completo,
        fDescripcion,
        fConcepto,
        fConcepto_ID,
        fConcepto_Nombre,
        fAlmacen_Destino,
        fSucursal_Id,
    };

    // Status choices and the values stored for them under "FiltroEstatusFis".
    static constexpr int EstatusTodos = 0;
    static constexpr int EstatusCancelados = 3;
    static constexpr int EstatusAplicados = 4;

    // Reloads with the current filters.
    void SetDate() { Recarga(); }
    // "Abrir" (double click, Enter): the movement window on the current row.
    void Abrir() override;
    // "Nuevo": the movement window on a new document, in edit mode.
    void Nuevo();
    // A status choice: stored, then a reload.
    void EstatusClick(int valor);

    // The current document; none on an empty list.
    std::optional<FilaMovimiento> filaActual() const override;

    // What the editor reaches (ListaDocumentosMovimiento).
    QWidget* ventanaLista() override { return this; }
    void recargaFilas(bool limpiaBusqueda) override;
    bool mueveFila(int delta) override { return Mueve(delta); }
    // The movement window shown now; null when none.
    Tfinv_movimientos* editor() const;

    QString cEstatus = QStringLiteral("P"); // "O" all, "S" cancelled, "N" not cancelled
    int estatusElegido() const { return m_estatus; }

    mt::Table* mInventarios;
    QAction* aCancelados;
    QAction* aAplicados;
    QAction* aTodos;
    QLabel* lbAlmacen;
    QComboBox* vAlmacen;
    QLabel* lbConcepto;
    QComboBox* vConcepto;
    QRadioButton* rbFolio;

protected:
    Conexiones* conexiones() const override { return &m_c; }
    void llenaFilas() override;
    void trasCargar(int renglon) override;
    void primeraVez() override;

private:
    void ponEstatus(int valor);

    Conexiones& m_c;
    AlmacenRegistro& m_registro;
    std::unique_ptr<InvDocumentos> m_docs;
    int m_estatus = EstatusTodos;
};

extern QPointer<TfListaMovimientos> fListaMovimientos;
