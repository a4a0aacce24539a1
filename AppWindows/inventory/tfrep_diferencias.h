#pragma once

#include "base/accesos.h"
#include "base/periodo.h"
#include "comun/tmform.h"
#include "inventory/inv_diferencias.h"

#include <QList>
#include <functional>

class AlmacenRegistro;
class Conexiones;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTreeView;

// "Reporte Diferencias" (module 133): the unapplied ERP physical-inventory documents with, per
// article, the counted quantity, the quantity on hand and their difference; printed through the
// print dialog or exported to a workbook. Options: 2 "Exportar", 3 "Imprimir".
class TfRep_Diferencias : public TMForm {
    Q_OBJECT
public:
    static constexpr int Modulo = modulo::ReporteDiferencias;
    static const QString Sistema;    // "Inventarios"
    static const QString Visor;      // "VisorREPORTES"
    static const QString SinAlmacen; // " < Seleccione un almacén >"

    TfRep_Diferencias(Conexiones& c, AlmacenRegistro& registro, const QString& usuario,
                      QWidget* parent = nullptr);

    // "Actualizar": fills the report when a report type is chosen.
    void bActualizarClick();
    void bPeriodoClick();
    void bImprimirClick();
    void bExportarClick();
    // SetDate: the report from the filters.
    void SetDate();
    // The lines list of the ticked groups (or all), the values list of the ticked classifiers.
    void LlenaLineas();
    void LlenaValores();
    // Ticks or unticks a document row (the grid's check box).
    void Selecciona(int documento, bool marcado);
    FiltroDiferencias filtro() const;

    // The print dialog; tests put their own in its place.
    std::function<void(const QString& nombreRep)> dialogoImpresion;
    // Where the exported workbook is opened; empty: the desktop's default application.
    std::function<bool(const QString&)> abreLibro;

    QListWidget* ckGrupos = nullptr;
    QListWidget* ckLineas = nullptr;
    QListWidget* ckClas = nullptr;
    QListWidget* CkValor = nullptr;
    QList<int> idsGrupos, idsLineas, idsClas, idsValores; // parallel to the lists' items
    QComboBox* vPlazo = nullptr;
    QPushButton* bPeriodo = nullptr;
    QLineEdit* ePeriodo = nullptr;
    QRadioButton* rGeneral = nullptr;
    QRadioButton* rSoloDiferencias = nullptr;
    QPushButton* bExportar = nullptr;
    QPushButton* bImprimir = nullptr;
    QPushButton* bActualizar = nullptr;
    QTreeView* Grid = nullptr;
    QStandardItemModel* Modelo = nullptr;

    QList<DocumentoDif> mInvFisico;
    QList<ArticuloDif> mINVFDet;
    Periodo periodoVista;
    qint64 FolderID = -1;
    QString ultimoArchivo; // the workbook exported last

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void llenaLista(QListWidget* l, QList<int>& ids, const QList<std::pair<int, QString>>& datos);
    static QList<int> marcados(const QListWidget* l, const QList<int>& ids);
    void muestra();
    void muestraPeriodo();

    Conexiones& m_c;
    AlmacenRegistro& m_registro;
    QString m_usuario;
    ReporteDiferencias m_reporte;
    bool m_iniciado = false;
};

// Registers module 133 with the main window's navigation.
void registraDiferencias();
