#pragma once

#include "purchasing/cmp_detalle.h"

#include "purchasing/cmp_lista.h"

#include "base/accesos.h"
#include "comun/lista_documentos.h"

#include <functional>

class AlmacenRegistro;

// Makes module 129 open the purchase list; the program calls it once at start.
void registraCompras();

// "Compras": the purchase documents of the ERP (orders, receptions, purchases) by kind, status,
// warehouse and period, searched by supplier or folio; opens the purchase editor on a row or
// for a new document.
class Tfcmp_maestro : public VentanaListaDocumentos, public ListaDocumentosCompra {
    Q_OBJECT
public:
    static constexpr int Modulo = modulo::Compras;

    Tfcmp_maestro(Conexiones& c, AlmacenRegistro& registro, QWidget* parent = nullptr);
    ~Tfcmp_maestro() override;

    // Fields of mCompras.
    enum Campo { fDocto_cm_id, fFolio, fFecha, fProveedor, fAlmacen, fEstatus, fTipo, fCFD };

    // Reloads with the current filters, keeping the grid's row number.
    void LlenarGrid() { Recarga(); }
    // "Abrir": the editor on the current row.
    void Abrir() override;
    // "Nuevo" of a kind ('O', 'C', 'R').
    void Nuevo(QChar tipo);
    // A kind button ('O', 'C', 'R', 'T'); a refused permission keeps the kind shown before.
    void TipoClick(QChar tipo);
    // A status button ('P', 'C', 'D', 'N', 'T').
    void EstatusClick(QChar estatus);

    // The current row; none on an empty list.
    std::optional<FilaCompra> filaActual() const override;
    // Makes the row with this short folio current; false when it is not shown.
    bool IrAFolio(const QString& folio);

    // What the editor reaches (ListaDocumentosCompra).
    QWidget* ventanaLista() override { return this; }
    void recargaFilas(bool limpiaBusqueda) override;
    bool mueveFila(int delta) override { return Mueve(delta); }
    bool irAFolio(const QString& folio) override { return IrAFolio(folio); }

    // How the editor is opened (until it is registered, the list's permission checks stand alone).
    // nuevo, kind, and for a stored document its row.
    using AbreEditor =
        std::function<void(Tfcmp_maestro& lista, bool nuevo, QChar tipo, const FilaCompra* fila)>;
    static void setAbreEditor(AbreEditor f);
    // The purchase editor, the opener registraCompras sets: the base runs it, and the list does
    // not reload when it returns.
    static void abreDetalle(Tfcmp_maestro& lista, bool nuevo, QChar tipo, const FilaCompra* fila);
    // The editor open now, while it runs modally.
    Tfcmp_detalle* editor() const;
    // While an editor of this list runs, the list reloads only for that editor.
    bool recargaDelEditor = false;

    QChar cTipo = QLatin1Char('T');
    QChar cEstatus = QLatin1Char('T');

    mt::Table* mCompras = nullptr;
    QAction* aNuevoOrden = nullptr;
    QAction* aNuevoCompra = nullptr;
    QAction* aNuevoRecepcion = nullptr;
    QAction* aCanceladas = nullptr;
    QAction* aDevueltas = nullptr;
    QAction* aPendientes = nullptr;
    QAction* aNormales = nullptr;
    QAction* aTodas = nullptr;
    QToolButton* bTipo = nullptr;
    QAction* aTipoOrden = nullptr;
    QAction* aTipoCompra = nullptr;
    QAction* aTipoRecepcion = nullptr;
    QAction* aTipoTodos = nullptr;
    QLabel* lbAlmacen = nullptr;
    QComboBox* vAlmacen = nullptr;
    QRadioButton* rbProveedor = nullptr;
    QRadioButton* rbFolio = nullptr;

protected:
    Conexiones* conexiones() const override { return &m_c; }
    void llenaFilas() override;
    void aplicaOrden() override;
    void trasCargar(int renglon) override;
    void alCerrar() override;
    bool cargaPermitida() const override { return !m_editor || recargaDelEditor; }
    void primeraVez() override;

private:
    void ponTipo(QChar tipo);
    void ponEstatus(QChar estatus);
    void guardaOrden();
    void abre(bool nuevo, QChar tipo, const FilaCompra* fila);

    Conexiones& m_c;
    AlmacenRegistro& m_registro;
};

extern QPointer<Tfcmp_maestro> fcmp_maestro;
