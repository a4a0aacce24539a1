#pragma once

#include "comun/tfimprimirbase.h"
#include "report/reporte.h"

#include <QString>
#include <QStringList>
#include <optional>

class AlmacenRegistro;
class Conexiones;

// "Imprimir": prints a document from one of the report templates the ERP keeps in a folder of
// its configuration database (rb_item of one rb_folder), on the chosen printer without a further
// dialog, or shows it in "Vista previa". Every ":name" parameter of the template's queries
// receives the document's id; the queries run on the company database inside the company write
// transaction, so rows the caller wrote for the print and has not committed are on the page (the
// dialog never commits or rolls that transaction back). The template used last is remembered per
// user, system and window ("Forma").
//
// Caller: set the fields, show it modally; Accepted means the document was printed.
class TfImprimirReporte1 : public TfImprimirBase {
    Q_OBJECT
public:
    TfImprimirReporte1(Conexiones& c, AlmacenRegistro& registro, const QString& usuario,
                       QWidget* parent = nullptr);
    ~TfImprimirReporte1() override;

    QString nombreRep; // the template to preselect; empty: the one used last
    qint64 FolderID = 0;
    qint64 ID = 0; // the document's id, put into the template's queries

    static const QString MensajeEliminada; // the chosen template is gone

    // The folder's templates into mForma, and the current one: nombreRep when present, else
    // the remembered one when present, else none.
    void CargaFormas() override;
    // The current template from rb_item with its parameters replaced by ID and the job named
    // Documento; nothing (after a message) when it was deleted or cannot be read.
    std::optional<rpt::Reporte> CargaReporte();
    // The id of mForma's current row; -1 when it has none.
    qint64 formaActualId() const;

    QStringList Params; // the parameter names of the template loaded last

protected:
    // CargaReporte and the run of its queries; nothing after a message.
    std::optional<rpt::Documento> genera() override;

private:
    Conexiones& m_c;
};

// The rb_folder id of a chain of folder names from the root, e.g. {"Ostrevia", "Inventarios",
// "Formas"}; -1 when one of them is missing. Read in the configuration read transaction.
qint64 CarpetaReportes(Conexiones& c, const QStringList& ruta);

// Shows the print dialog for the document `id` over the templates of the folder `carpeta` (a
// chain of names from the root); true when it printed, directly or from the preview.
bool ImprimeDocumento(Conexiones& c, AlmacenRegistro& registro, const QString& usuario,
                      const QString& sistema, const QString& ventana, const QString& documento,
                      const QStringList& carpeta, qint64 id, const QString& nombreRep = QString(),
                      QWidget* parent = nullptr);
