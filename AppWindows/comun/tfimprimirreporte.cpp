/*
 * Prints one record through a report template stored in the configuration database.
 * CarpetaReportes turns a path of folder names into an id, CargaFormas lists the templates of that
 * folder, and genera reads the selected one, fills in the record's id and runs it against the
 * company database. ImprimeDocumento ties these together, setting the dialog's fields before it is
 * shown because the base class loads the forms on first show.
 */
#include "tfimprimirreporte.h"

#include "base/conexiones.h"
#include "base/registro.h"
#include "comun/mensajes.h"

#include "fb/error.h"
#include "fb/statement.h"
#include "memtable/tablemodel.h"
#include "report/flujo.h"

#include <QListView>
#include <QPrinter>


const QString TfImprimirReporte1::MensajeEliminada =
    QStringLiteral("La forma seleccionada fue eliminada, seleccione una diferente");

TfImprimirReporte1::TfImprimirReporte1(Conexiones& c, AlmacenRegistro& registro, const QString& usuario,
                                       QWidget* parent)
    : TfImprimirBase(registro, usuario, parent), m_c(c) {
    // The index puts the list in name order, so a position in the list and a row of the table can
    // differ.
    mForma.addIndexByNames(QStringLiteral("Nombre"), QStringLiteral("Nombre"));
    mForma.setIndex(QStringLiteral("Nombre"));
}

TfImprimirReporte1::~TfImprimirReporte1() = default;

void TfImprimirReporte1::CargaFormas() {
    const QString recordada = formaRecordada();

    const int fNombre = mForma.fieldIndex(QStringLiteral("Nombre"));
    mForma.clear();
    try {
        fb::Statement qConfig(m_c.fbConfig, &m_c.fbConfigTrans);
        qConfig.setSql(QStringLiteral("select item_id, name from rb_item where folder_id=:id"));
        qConfig.setParam(QStringLiteral("id"), FolderID);
        qConfig.exec();
        // Groups the appended rows into one update. It ends with the try block, before the
        // searches below.
        mt::UpdateGuard lote(mForma);
        // The query gives id and name, the table wants name and id, hence the crossed field
        // numbers.
        while (qConfig.next())
            mForma.append({qConfig.field(1).asString(), qConfig.field(0).asInt64()});
    } catch (const fb::Error& e) {
        // Rows read before the failure stay in the list, and the dialog goes on with them.
        muestraError(e.text());
    }

    // The form named by the caller wins over the remembered one; if neither is in the folder, the
    // prompt shows and nothing is chosen.
    int fila = -1;
    if (!nombreRep.isEmpty()) fila = mForma.locate(fNombre, nombreRep);
    if (fila < 0 && !recordada.isEmpty()) fila = mForma.locate(fNombre, recordada);
    if (fila >= 0) {
        ponActual(fila);
        // The position found counts shown rows, so visibleRow turns it into a table row before the
        // name is read.
        ponForma(mForma.text(mForma.visibleRow(fila), fNombre));
    } else {
        muestraIndicacion();
        // the list stands on its first row, as a freshly opened table does
        ponActual(mForma.visibleCount() > 0 ? 0 : -1);
    }
}

qint64 TfImprimirReporte1::formaActualId() const {
    // Goes by the list's current row, not by the text in vForma; ponActual and filaMovida keep the
    // two together once a form is chosen. Without a current row the id is -1.
    const int fila = m_modelo->tableRow(lvFormas->currentIndex());
    if (fila < 0) return -1;
    return mForma.int64(fila, mForma.fieldIndex(QStringLiteral("id")));
}

std::optional<rpt::Reporte> TfImprimirReporte1::CargaReporte() {
    QByteArray flujo;
    // Separates a template that has been deleted since the list was loaded from one whose content
    // is empty. The template is read afresh for each printing or preview, so later changes to it
    // count.
    bool existe = false;
    try {
        fb::Statement qConfig(m_c.fbConfig, &m_c.fbConfigTrans);
        qConfig.setSql(QStringLiteral("select template from rb_item where item_id=:id"));
        qConfig.setParam(QStringLiteral("id"), formaActualId());
        qConfig.exec();
        if (qConfig.next()) {
            existe = true;
            flujo = qConfig.field(0).asBytes();
        }
    } catch (const fb::Error& e) {
        muestraError(e.text());
        return std::nullopt;
    }
    if (!existe) {
        MsgBox(MensajeEliminada);
        return std::nullopt;
    }
    try {
        rpt::Reporte r = rpt::Reporte::desdeFlujo(flujo);
        Params = r.parametros();
        // The record's id is put in only when the template declares parameters; one without them
        // runs as stored.
        if (!Params.isEmpty()) r.sustituyeParametros(ID);
        r.papel.documento = Documento;
        return r;
    } catch (const rpt::ErrorReporte& e) {
        muestraError(e.texto());
    }
    return std::nullopt;
}

std::optional<rpt::Documento> TfImprimirReporte1::genera() {
    std::optional<rpt::Reporte> r = CargaReporte();
    if (!r) return std::nullopt;
    try {
        // the caller's write transaction: its uncommitted rows are part of the document
        rpt::Documento doc = r->ejecuta(m_c.fbDatabase, m_c.fbUpdateTrans);
        // Starts from what the template skips and adds what running it skipped, each entry once:
        // A, B and then B, C give A, B, C. The earlier list is replaced only after a successful
        // run.
        Omitidos = r->omitidos;
        for (const QString& o : doc.omitidos())
            if (!Omitidos.contains(o)) Omitidos << o;
        return doc;
    } catch (const fb::Error& e) {
        muestraError(e.text());
    } catch (const rpt::ErrorReporte& e) {
        muestraError(e.texto());
    } catch (const std::exception& e) {
        muestraError(QString::fromLocal8Bit(e.what()));
    }
    return std::nullopt;
}

// Walks down from parent 0, one level per name: for two names it finds the first under 0, then the
// second under the id just found. An empty path gives 0, and the first name not found ends the
// walk with -1. Among folders of the same name and parent the lowest id is taken.
qint64 CarpetaReportes(Conexiones& c, const QStringList& ruta) {
    fb::Statement q(c.fbConfig, &c.fbConfigTrans);
    q.setSql(QStringLiteral("select first 1 folder_id from rb_folder where name = :name and parent_id = "
                            ":parent order by folder_id"));
    qint64 carpeta = 0;
    for (const QString& nombre : ruta) {
        q.setParam(QStringLiteral("name"), nombre);
        q.setParam(QStringLiteral("parent"), carpeta);
        q.exec();
        if (!q.next()) return -1;
        carpeta = q.field(0).asInt64();
        // The statement is used again for the next level, so its result is closed first.
        q.close();
    }
    return carpeta;
}

bool ImprimeDocumento(Conexiones& c, AlmacenRegistro& registro, const QString& usuario,
                      const QString& sistema, const QString& ventana, const QString& documento,
                      const QStringList& carpeta, qint64 id, const QString& nombreRep, QWidget* parent) {
    TfImprimirReporte1 dialogo(c, registro, usuario, parent);
    dialogo.Sistema = sistema;
    dialogo.Ventana = ventana;
    dialogo.Documento = documento;
    dialogo.nombreRep = nombreRep;
    dialogo.ID = id;
    try {
        dialogo.FolderID = CarpetaReportes(c, carpeta);
    } catch (const fb::Error& e) {
        MsgBox(e.text(), TfImprimirReporte1::TituloError, mb::IconError);
        return false;
    }
    // True when the document was printed, directly or from the preview; cancelling gives false.
    return dialogo.exec() == QDialog::Accepted;
}
