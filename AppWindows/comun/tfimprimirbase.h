#pragma once

#include "comun/servidor_impresion.h"
#include "memtable/table.h"
#include "report/documento.h"

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class AlmacenRegistro;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPrinter;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
namespace mt {
class TableModel;
}

// What the print dialogs share: tab "Impresora" with the printer group and the box "Forma:",
// tab "Forma" with the list of forms, "Imprimir", "Vista previa" and "Cancelar"; the chosen
// printer, the remembered form (per user, Sistema and Ventana), printing on the chosen printer
// without a further dialog and the preview. A dialog gives its forms and makes the pages.
class TfImprimirBase : public QDialog {
    Q_OBJECT
public:
    TfImprimirBase(AlmacenRegistro& registro, const QString& usuario, QWidget* parent = nullptr);
    ~TfImprimirBase() override;

    QString Sistema; // with Ventana and the user: where "Forma" is remembered
    QString Ventana;
    QString Documento; // the print job's name
    // When not empty "Imprimir" writes the pages to this PDF file in place of the printer
    // ("Imprimir a un archivo"); the preview prints there too.
    QString ArchivoSalida;

    static const QString Indicacion;  // " < Seleccione una forma >"
    static const QString SinRespuesta; // "El servidor de impresión no respondió"
    static const QString TituloError; // "Error"

    // The forms into mForma, and the current one.
    virtual void CargaFormas() = 0;
    // The chosen printer becomes current and its details are shown.
    void vPrintersChange(int index);
    // The printer's own settings, modally.
    void bPropiedadesClick();
    // Remembers the form, prints it and closes with OK; a failure is shown and the dialog stays.
    void bImprimirClick();
    // Remembers the form and shows its pages; printed from there, closes with OK.
    void bPreviewClick();

    // The form shown in vForma; empty while the prompt shows.
    QString formaElegida() const;
    // The printer the dialog prints on (the chosen one, with its properties).
    QPrinter& impresora() { return *m_impresora; }

    QTabWidget* PageControl = nullptr;
    QWidget* tsImpresora = nullptr; // "Impresora"
    QWidget* tsForma = nullptr;     // "Forma"
    QGroupBox* gbImpresora = nullptr;
    QComboBox* vPrinters = nullptr;
    QPushButton* bPropiedades = nullptr;
    QLabel* lbEstado = nullptr;
    QLabel* lbTipo = nullptr;
    QLabel* lbUbicacion = nullptr;
    QLabel* lbComentario = nullptr;
    QLabel* lbServidor = nullptr; // the print server did not answer in time
    QLineEdit* vForma = nullptr;
    QCheckBox* cbArchivo = nullptr; // "Imprimir a un archivo", hidden
    QListView* lvFormas = nullptr;
    QPushButton* bImprimir = nullptr;
    QPushButton* bPreview = nullptr;
    QPushButton* bCancelar = nullptr;

    mt::Table mForma; // Nombre, id
    // What the form made last does not print as designed (skipped parts, properties not
    // followed, code not run): asked about before printing, shown in the preview.
    QStringList Omitidos;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

    // The pages of the chosen form, with Omitidos; nothing after a message.
    virtual std::optional<rpt::Documento> genera() = 0;

    // The remembered form; empty when it cannot be read.
    QString formaRecordada();
    void ponForma(const QString& nombre);
    void muestraIndicacion();
    void ponActual(int fila);
    void muestraError(const QString& texto);
    // The printer of a job: the chosen one, or a PDF writer for ArchivoSalida.
    QPrinter& destino();
    // The chosen queue's resolution as it states it (0: none), asked once with its details when the
    // queue was chosen; nothing when the print server did not answer then.
    std::optional<int> resolucionElegida() const;

    QHBoxLayout* botones = nullptr; // the buttons' row, for a dialog's own
    QVBoxLayout* capaImpresora = nullptr;
    std::unique_ptr<mt::TableModel> m_modelo;

private:
    void filaMovida();
    void paginaCambiada(int index);
    void recuerdaForma();

    void avisaSinRespuesta();

    AlmacenRegistro& m_registro;
    QString m_usuario;
    std::shared_ptr<ServidorImpresion> m_servidor;
    QString m_cola;                 // the queue chosen
    bool m_colasSinRespuesta = false;
    DatosCola m_datos;              // its details, as answered
    QHash<QString, int> m_resolucion; // per queue that answered
    std::unique_ptr<QPrinter> m_impresora;
    std::unique_ptr<QPrinter> m_archivo;
    bool m_cargada = false;
    bool m_elegida = false;
};

// "La forma tiene elementos que no se imprimirán: " + the list + ". ¿Desea imprimir de todos modos?"
QString PreguntaOmitidos(const QStringList& omitidos);
