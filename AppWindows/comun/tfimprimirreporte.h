#pragma once

#include "memtable/table.h"
#include "report/reporte.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class AlmacenRegistro;
class Conexiones;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPrinter;
class QPushButton;
class QTabWidget;
namespace mt {
class TableModel;
}

// "Imprimir": prints a document from one of the report templates the ERP keeps in a folder of
// its configuration database (rb_item of one rb_folder), on the chosen printer without a further
// dialog, or shows it in "Vista previa". Every ":name" parameter of the template's queries
// receives the document's id; the queries run on the company database inside the company write
// transaction, so rows the caller wrote for the print and has not committed are on the page (the
// dialog never commits or rolls that transaction back). The template used last is remembered per
// user, system and window ("Forma").
//
// Caller: set the fields, show it modally; Accepted means the document was printed.
class TfImprimirReporte1 : public QDialog {
    Q_OBJECT
public:
    TfImprimirReporte1(Conexiones& c, AlmacenRegistro& registro, const QString& usuario,
                       QWidget* parent = nullptr);
    ~TfImprimirReporte1() override;

    QString Sistema; // with Ventana and the user: where "Forma" is remembered
    QString Ventana;
    QString Documento; // the print job's name
    QString nombreRep; // the template to preselect; empty: the one used last
    qint64 FolderID = 0;
    qint64 ID = 0; // the document's id, put into the template's queries
    // When not empty "Imprimir" writes the pages to this PDF file in place of the printer
    // ("Imprimir a un archivo"); the preview prints there too.
    QString ArchivoSalida;

    static const QString Indicacion;       // " < Seleccione una forma >"
    static const QString MensajeEliminada; // the chosen template is gone
    static const QString TituloError;      // "Error"

    // The folder's templates into mForma, and the current one: nombreRep when present, else
    // the remembered one when present, else none.
    void CargaFormas();
    // The current template from rb_item with its parameters replaced by ID and the job named
    // Documento; nothing (after a message) when it was deleted or cannot be read.
    std::optional<rpt::Reporte> CargaReporte();
    // The chosen printer becomes current and its details are shown.
    void vPrintersChange(int index);
    // The printer's own settings, modally.
    void bPropiedadesClick();
    // Remembers the template, prints it and closes with OK; a failure is shown and the dialog stays.
    void bImprimirClick();
    // Remembers the template and shows its pages; printed from there, closes with OK.
    void bPreviewClick();

    // The template shown in vForma; empty while the prompt shows.
    QString formaElegida() const;
    // The id of mForma's current row; -1 when it has none.
    qint64 formaActualId() const;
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
    QLineEdit* vForma = nullptr;
    QCheckBox* cbArchivo = nullptr; // "Imprimir a un archivo", hidden
    QListView* lvFormas = nullptr;
    QPushButton* bImprimir = nullptr;
    QPushButton* bPreview = nullptr;
    QPushButton* bCancelar = nullptr;

    mt::Table mForma;   // Nombre, id
    QStringList Params; // the parameter names of the template loaded last
    // What the template loaded last does not print as designed (skipped parts, properties not
    // followed, code not run): asked about before printing, shown in the preview.
    QStringList Omitidos;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void ponForma(const QString& nombre);
    void muestraIndicacion();
    void ponActual(int fila);
    void filaMovida();
    void paginaCambiada(int index);
    void recuerdaForma();
    // CargaReporte and the run of its queries; nothing after a message.
    std::optional<rpt::Documento> genera();
    // The printer of a job: the chosen one, or a PDF writer for ArchivoSalida.
    QPrinter& destino();
    void muestraError(const QString& texto);

    Conexiones& m_c;
    AlmacenRegistro& m_registro;
    QString m_usuario;
    std::unique_ptr<mt::TableModel> m_modelo;
    std::unique_ptr<QPrinter> m_impresora;
    std::unique_ptr<QPrinter> m_archivo;
    bool m_cargada = false;
    bool m_elegida = false;
};

// "La forma tiene elementos que no se imprimirán: " + the list + ". ¿Desea imprimir de todos modos?"
QString PreguntaOmitidos(const QStringList& omitidos);

// The rb_folder id of a chain of folder names from the root, e.g. {"Ostrevia", "Inventarios",
// "Formas"}; -1 when one of them is missing. Read in the configuration read transaction.
qint64 CarpetaReportes(Conexiones& c, const QStringList& ruta);

// Shows the print dialog for the document `id` over the templates of the folder `carpeta` (a
// chain of names from the root); true when it printed, directly or from the preview.
bool ImprimeDocumento(Conexiones& c, AlmacenRegistro& registro, const QString& usuario,
                      const QString& sistema, const QString& ventana, const QString& documento,
                      const QStringList& carpeta, qint64 id, const QString& nombreRep = QString(),
                      QWidget* parent = nullptr);
