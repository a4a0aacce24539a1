// The purchase editor's document flow: a new document, the load of a stored one, "Modificar" with
// its lock, the save, print and cancellation, and the moves to the previous or next document.

#include "cmp_detalle.h"

#include "base/accesos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/folios.h"
#include "base/permisos.h"
#include "base/registro.h"
#include "comun/mensajes.h"
#include "comun/tfacceso.h"
#include "comun/tfimprimirreporte.h"
#include "fb/statement.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

namespace {

// Both CargaConfig, to look up FolderID, and Imprime, to offer the forms, use this one path.
const QStringList CarpetaFormas = {QStringLiteral("Ostrevia"), QStringLiteral("Compras"), QStringLiteral("Formas")};

// The status picture's text of a stored document's status; none for "N".
QString selloDe(const QString& estatus) {
    // Built once, on the first call. A status without an entry, "N" among them, gives a null
    // string, so the label is left blank.
    static const QHash<QString, QString> sellos = {{QStringLiteral("C"), QStringLiteral("CANCELADA")},
                                                   {QStringLiteral("D"), QStringLiteral("DEVUELTA")},
                                                   {QStringLiteral("R"), QStringLiteral("RECIBIDA")},
                                                   {QStringLiteral("P"), QStringLiteral("PENDIENTE")},
                                                   {QStringLiteral("F"), QStringLiteral("FACTURADA")}};
    return sellos.value(estatus);
}

// The permission option of an action by kind: purchase, order, reception.
quint32 bitDe(QChar tipo, quint32 c, quint32 o, quint32 r) {
    // Anything that is neither "O" nor "R" counts as a purchase, so a new kind of document would
    // silently take the purchase's permission bit.
    return tipo == QLatin1Char('O') ? o : tipo == QLatin1Char('R') ? r : c;
}

// What a permission request names: the action on the kind ("modificar la recepción de compra").
QString accionSobre(QChar tipo, const QString& verbo) {
    return verbo + (tipo == QLatin1Char('O')   ? QStringLiteral(" la orden de compra")
                    : tipo == QLatin1Char('R') ? QStringLiteral(" la recepción de compra")
                                               : QStringLiteral(" la compra"));
}

} // namespace

bool Tfcmp_detalle::CargaConfig() {
    // Zeroed before the lookup, so that a failed one leaves 0 and not the id of an earlier call.
    // The failure is not passed on: the result is true either way.
    FolderID = 0;
    try {
        FolderID = CarpetaReportes(m_c, CarpetaFormas);
    } catch (const std::exception&) {
        // no folder: the print dialog lists nothing
    }
    return true;
}

// Turns the editor into a blank document in edit mode. The lock goes first, since the document it
// belongs to is about to leave the screen. ConFolio false, as used when a load finds nothing,
// keeps FolioX as it was.
void Tfcmp_detalle::Nuevo(bool ConFolio) {
    sueltaBloqueo();
    SetButtons(true);
    CveProv = 0;
    ClaveProvStr.clear();
    NombreProv.clear();
    vProv->clear();
    vProv->setReadOnly(false);
    vProv->setEnabled(true);
    vProv->setToolTip(QStringLiteral("Escriba la clave y oprima <Enter> o F4 para buscar"));
    vObs->clear();
    vFactura->clear();
    vFolio->clear();
    vaciaLineas();
    // The grid starts with one blank row to type into. documento() skips rows without an article
    // id, so this row is never sent to the store.
    mDetalle->append();
    Modificado = false;
    m_cargosErp = Currency();
    // A failure to read the date is shown, but the rest of the reset still runs; stopping here
    // would leave half of the previous document in the editor.
    try {
        LeeFecha();
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
    }
    m_reloj->start();
    CalculaTotal();
    vTotal->setText(QStringLiteral("Total: 0.00"));
    vTotal->setVisible(true);
    bModificar->setChecked(true);
    // A purchase starts as "N", an order or reception as "P". habilitaElaborar offers an
    // elaboration only from status "P", so this choice decides what can follow once the document
    // is saved.
    estatus = TipoDcto == QLatin1Char('C') ? QStringLiteral("N") : QStringLiteral("P");
    lbEstatus->clear();
    chb_impresa->setChecked(false);
    Nvo = true;
    Editando = false;
    vFactura->setReadOnly(false);
    if (ConFolio) {
        vFolio->setReadOnly(true);
        FolioX = 0;
    }
    Id_Doc = 0;
    bTieneLigs = false;
    PrimeraV = true;
    ponMoneda(-1);
    vMonedas->setEnabled(true);
    vDescuento->setReadOnly(false);
    vDescuento->setText(QStringLiteral("0"));
    vTipoDesc->setEnabled(true);
    bExcel->setEnabled(true); // lines from a workbook: new documents only
    LimpiaCfd();
    entraEdicion();
    // Clears Change and idAnterior, so the next save is not tied to the source of an earlier
    // elaboration. It ends in habilitaElaborar, which reads Nvo, Id_Doc and bModificar; those must
    // already hold the new document's values.
    limpiaLigas();
    m_folioCargado.clear();
    enfocaCelda(0, cClave);
    SetFolioAut();
}

// Switches the controls between edit and read mode. It changes neither Nvo, Editando, the
// "Modificar" button nor the lock: callers set those themselves, and Nvo must be right beforehand
// because the folio and print states depend on it.
void Tfcmp_detalle::SetButtons(bool B) {
    rejillaEditable(B);
    // a folio is typed only into a new document without series; a stored one keeps its own
    vFolio->setReadOnly(!(B && Nvo && SerieMan));
    vFactura->setReadOnly(!B);
    // Price and discount depend on the user's own rights, so they are set after the grid as a
    // whole has been opened.
    if (B) {
        Modelo->setEditable(cPrecio, m_editarCosto);
        Modelo->setEditable(cDescuento, m_editarDescuento);
    }
    vMonedas->setEnabled(B);
    vObs->setReadOnly(!B);
    // Printing is off only for a new document out of edit mode; in edit mode Imprime saves first.
    bImprimir->setEnabled(B || !Nvo);
    lbEstatus->setVisible(!B);
    // The article list needs the permission bit, except for the SYSDBA user, whose name is
    // compared without regard to case.
    const bool lista = B && ((Acceso & acceso::compras::ConsultarArticulos) ||
                             GlobalClavePers.compare(QLatin1String("SYSDBA"), Qt::CaseInsensitive) == 0);
    bArticulos->setEnabled(lista);
    vFecha->setEnabled(B && m_fechaEditable);
    vDescuento->setReadOnly(!B);
    vTipoDesc->setEnabled(B);
    bCancelar->setEnabled(!B);
}

// Copies a document into the controls and the line table, both for a load and for the new document
// elabora builds. Nvo, Change and the edit state are left to the caller, as are the supplier
// lookup and the totals.
void Tfcmp_detalle::carga(const DocumentoCompra& d) {
    bExcel->setEnabled(false);
    Id_Doc = d.id;
    FolioX = d.id;
    vFolio->setText(d.folio.trimmed());
    // documento() sends this folio for a stored document and not the text in the box, so a re-save
    // cannot rename it.
    m_folioCargado = d.folio.trimmed();
    vFecha->setDate(d.fecha);
    // a stored document shows when it was made, not the clock
    m_reloj->stop();
    lHora->setText(d.horaCreacion.isValid() ? ShortTime(d.horaCreacion) : QString());
    ClaveProvStr = d.claveProv;
    vFactura->setText(d.folioProv);
    vObs->setText(d.descripcion);
    vProv->setReadOnly(true); // a stored document keeps its supplier, in edit mode too
    PlazoProv = d.plazoProv;
    // Index 0 is a percentage and 1 an amount; documento() reads the combo back by the same rule,
    // so the order of its entries must not change.
    vTipoDesc->setCurrentIndex(d.tipoDescuento == cmp::TipoDescuento::Porcentaje ? 0 : 1);
    vDescuento->setText(d.descuentoExtra.toString(2));
    estatus = d.estatus;
    bTieneLigs = d.tieneLigas;
    // Kept as loaded: Modificar compares it with the stored version, and documento() sends it with
    // the save.
    m_version = d.version;
    m_cargosErp = d.cargosErp;
    lbEstatus->setText(selloDe(estatus));
    lbEstatus->setVisible(true);
    ponMoneda(d.monedaId);
    {
        mt::UpdateGuard g(*mDetalle);
        mDetalle->clear();
        mNumSeries.clear();
        // The numbers are kept by partida and not by row, so they stay with their line when rows
        // are added or removed. documento() looks them up by the same key.
        for (const LineaCompra& l : d.lineas)
            if (!l.discretos.isEmpty()) mNumSeries.insert(l.partida, l.discretos);
        // The values go in by position and must follow the table's field order. A currency chosen
        // in the combo overrides the line's own: with currency 1 chosen, a line stored with 5
        // enters the table as 1. That is why ponMoneda runs before this loop.
        for (const LineaCompra& l : d.lineas)
            mDetalle->append({l.articuloId, l.clave, l.articulo, QVariant::fromValue(l.cantidad), l.unidad,
                              QVariant::fromValue(l.precio), QVariant::fromValue(l.descuento),
                              QVariant::fromValue(l.pctjeDsctoErp), QVariant::fromValue(l.porcImpuesto),
                              QVariant::fromValue(l.neto), QVariant::fromValue(l.impuestos),
                              QVariant::fromValue(l.recibido), QVariant::fromValue(l.contenido), l.partida, l.nota,
                              l.seguimiento.isNull() ? QString() : QString(l.seguimiento), l.idDet,
                              QVariant::fromValue(l.costoInicial), monedaElegida() > 0 ? monedaElegida() : l.monedaId,
                              l.almacenable, l.juego});
    }
    // The next line number comes from the document and not from the row count, which would repeat
    // a number after a deletion. Lines are matched by partida, so a repeat would mix up their
    // numbers and ids.
    Partida = d.siguientePartida;
}

// Loads the document whose kind is in TipoDcto and whose folio is in vFolio, so both must be set
// before the call. If the read fails, the editor stays as it was.
void Tfcmp_detalle::CargaFolioMicrosip() {
    std::optional<DocumentoCompra> d;
    try {
        d = m_docs->Carga(TipoDcto, vFolio->text());
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return;
    }
    if (!d) {
        MsgBox(CmpDocumentos::MsgNoEncontrado + FolioCompleto(Trim(vFolio->text()), 9), TituloAviso,
               mb::IconInformation);
        // The close waits for the event loop, so the window does not end while this method is
        // still working on it.
        if (enModal()) QTimer::singleShot(0, this, [this] { Termina(0); });
        Nuevo(false);
        return;
    }
    carga(*d);
    // what another document held unsaved is no change of this one: a print never saves it unasked
    Modificado = false;
    ConsCFD();
    BuscaProveedor(QString::number(d->proveedorId), true);
    // the supplier's usual currency is only a default for new documents: a stored one keeps its own
    ponMoneda(d->monedaId);
    chb_impresa->setChecked(false);
    try {
        // Read in the view transaction and not in m_tr, which is kept for the edit lock and the
        // writes.
        fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
        s.setAutoStart(true);
        s.setSql(QStringLiteral("SELECT FORMA_EMITIDA FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"));
        s.setParam(QStringLiteral("id"), qint64(d->id));
        s.exec();
        // Only "S" checks the box; a null flag or a missing row leaves it clear.
        if (s.next()) chb_impresa->setChecked(s.field(0).asString() == QLatin1String("S"));
        s.close();
    } catch (const std::exception& e) {
        MuestraFallo(e);
    }
    // Relies on the FolioX that carga set. It first clears the links, bTieneLigs included, and
    // then rebuilds them from what the database holds.
    DocRelacion();
    CalculaTotal();
    if (mDetalle->rowCount() > 0) enfocaCelda(0, cClave);
}

// Gathers the controls and the line table into one document, the reverse of carga. Modificar uses
// it for the integration check and guarda for the save, so both judge the same data.
DocumentoCompra Tfcmp_detalle::documento() {
    DocumentoCompra d;
    d.tipo = TipoDcto;
    d.nuevo = Nvo;
    // Id 0 goes with a new document; after an elaboration FolioX still holds the source's id,
    // which must not be taken for the new one's.
    d.id = Nvo ? 0 : FolioX;
    d.folio = Nvo || m_folioCargado.isEmpty() ? vFolio->text().trimmed() : m_folioCargado;
    d.proveedorId = CveProv;
    d.claveProv = ClaveProvStr;
    d.plazoProv = PlazoProv;
    d.almacenId = CveAlmacen;
    d.monedaId = monedaElegida();
    d.fecha = vFecha->date();
    d.folioProv = vFactura->text().trimmed();
    d.descripcion = vObs->text();
    d.tipoDescuento = vTipoDesc->currentIndex() == 0 ? cmp::TipoDescuento::Porcentaje : cmp::TipoDescuento::Importe;
    // Text that cannot be read as an amount counts as a discount of zero.
    d.descuentoExtra = Currency::fromString(vDescuento->text().trimmed()).value_or(Currency());
    d.estatus = estatus;
    d.tieneLigas = bTieneLigs;
    // The source's id is passed on only while an elaboration is under way; otherwise the store is
    // told there is none.
    d.idAnterior = Change ? idAnterior : 0;
    d.siguientePartida = Partida;
    // a re-save is refused when the stored document is no longer the one this editor holds
    d.version = m_version;
    for (int r = 0; r < mDetalle->rowCount(); ++r) {
        // Rows without an article are left out, so a line's index in the document can be lower
        // than its row in the grid. enfocaRechazo counts the same way to find the row again.
        if (mDetalle->integer(r, fID) <= 0) continue;
        LineaCompra l;
        l.articuloId = mDetalle->integer(r, fID);
        l.clave = mDetalle->text(r, fClave);
        l.articulo = mDetalle->text(r, fArticulo);
        l.cantidad = cmp::AEscala(mDetalle->decimal(r, fCantidad), cmp::EscalaCantidad);
        l.unidad = mDetalle->text(r, fUnidad);
        l.precio = mDetalle->money(r, fImporte);
        l.descuento = cmp::AEscala(mDetalle->decimal(r, fDescuento), cmp::EscalaPorcentaje);
        l.pctjeDsctoErp = cmp::AEscala(mDetalle->decimal(r, fPctjeErp), cmp::EscalaPorcentaje);
        l.porcImpuesto = cmp::AEscala(mDetalle->decimal(r, fPorcImpuesto), cmp::EscalaPorcentaje);
        l.recibido = cmp::AEscala(mDetalle->decimal(r, fRecibidas), cmp::EscalaCantidad);
        // A null content is not read as zero: the line keeps its default.
        if (!mDetalle->isNull(r, fContenido)) l.contenido = mDetalle->decimal(r, fContenido);
        l.partida = mDetalle->integer(r, fPartida);
        l.nota = mDetalle->text(r, fNota);
        const QString seg = mDetalle->text(r, fSeguimiento);
        l.seguimiento = seg.isEmpty() ? QChar() : seg.at(0);
        l.idDet = mDetalle->integer(r, fIdDet);
        l.costoInicial = mDetalle->money(r, fCostoInicial);
        l.monedaId = mDetalle->integer(r, fMonedaID);
        // The two flags treat null in opposite ways: a line counts as stockable unless marked
        // otherwise, and as a kit only when marked so.
        l.almacenable = mDetalle->isNull(r, fAlmacenable) || mDetalle->boolean(r, fAlmacenable);
        l.juego = !mDetalle->isNull(r, fJuego) && mDetalle->boolean(r, fJuego);
        l.discretos = mNumSeries.value(l.partida);
        d.lineas.append(l);
    }
    cfdAlDocumento(d);
    return d;
}

// The lock lives as long as m_tr, so rolling back releases it, together with any uncommitted
// write. Without an active transaction nothing is rolled back, so callers need not check first.
void Tfcmp_detalle::sueltaBloqueo() {
    if (m_tr.active()) {
        try {
            m_tr.rollback();
        } catch (const std::exception&) {
            // the attachment is gone: so is the lock
        }
    }
    m_bloqueo = false;
}

// Works as a toggle. Entering edit mode takes the record lock, then checks the version, the
// integration, the status and the permission, in that order; any refusal releases the lock and
// leaves the editor in read mode.
void Tfcmp_detalle::Modificar() {
    // A new document is already being edited, so the press only puts the check mark back. Related
    // rows in the list mark it as an elaboration, which makes documento() send idAnterior.
    if (Nvo) {
        bModificar->setChecked(true);
        if (mRelacion->rowCount() > 0) Change = true;
        return;
    }
    if (Editando) {
        // a second press only leaves edit mode; nothing saved, so the lock ends
        Editando = false;
        // Must come before habilitaElaborar, which offers nothing while the button is checked. The
        // typed changes stay on screen and Modificado stays set, so VerificaEdit still asks before
        // leaving them.
        bModificar->setChecked(false);
        sueltaBloqueo();
        SetButtons(false);
        habilitaElaborar();
        CalculaTotal();
        return;
    }
    try {
        if (!m_tr.active()) m_tr.start();
        fb::Statement s(m_c.fbDatabase, &m_tr);
        // Firebird locks each row as it is fetched, and the lock lasts until m_tr commits or rolls
        // back.
        s.setSql(QStringLiteral("SELECT DOCTO_CM_ID FROM DOCTOS_CM WHERE FOLIO = :f FOR UPDATE WITH LOCK"));
        s.setParam(QStringLiteral("f"), FolioCompleto(Trim(vFolio->text()), 9));
        s.exec();
        // The empty loop is needed: fetching the row is what locks it.
        while (s.next()) {
        }
        s.close();
        m_bloqueo = true;
    } catch (const std::exception&) {
        sueltaBloqueo();
        MsgBox(TextoBloqueo, TituloAviso, mb::IconError);
        bModificar->setChecked(false);
        return;
    }
    // The common way out of a refusal. An empty text means that the reason has already been shown.
    auto rechaza = [this](const QString& texto) {
        if (!texto.isEmpty()) MsgBox(texto, TituloAviso, mb::IconInformation);
        sueltaBloqueo();
        bModificar->setChecked(false);
        CalculaTotal();
    };
    // another user's save, or a reception in the ERP, since the load: the edit would write it back
    std::optional<VersionCompra> guardada;
    try {
        // Read with the lock already held, so no other save can slip in between this comparison
        // and the edit.
        guardada = m_docs->LeeVersion(FolioX);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return rechaza(QString());
    }
    // A document that no longer exists is refused with the same message as a changed one.
    if (!guardada || *guardada != m_version) return rechaza(CmpDocumentos::MsgModificadoOtro);
    const ResultadoCompra integ = m_docs->ValidarIntegracion(documento());
    if (!integ.ok) {
        bCredApl = integ.credApl;
        MuestraResultado(integ);
        rechaza(QString());
        return;
    }
    if (estatus == QLatin1String("C")) return rechaza(QStringLiteral("No es posible modificar un documento cancelado."));
    if (compraDeRecepcion())
        return rechaza(QStringLiteral("No es posible modificar una compra elaborada de una recepción."));
    if (estatus == QLatin1String("F")) return rechaza(QStringLiteral("No es posible modificar un documento facturado."));
    Grid->setColumnHidden(cRecibidas, Grid->isColumnHidden(cRecibidas));
    if (TipoDcto == QLatin1Char('O') && estatus == QLatin1String("R"))
        return rechaza(QStringLiteral("No es posible modificar una orden de compra recibida."));
    const quint32 bit = bitDe(TipoDcto, acceso::compras::ModificarCompra, acceso::compras::ModificarOrden,
                              acceso::compras::ModificarRecepcion);
    // Asked last, once the document itself is known to allow the edit.
    if (!TieneAcceso(m_c, modulo::Compras, bit, accionSobre(TipoDcto, QStringLiteral("modificar"))))
        return rechaza(QString());
    Editando = true;
    bModificar->setChecked(true);
    vFactura->setReadOnly(TipoDcto == QLatin1Char('O'));
    vTotal->setVisible(true);
    SetButtons(true);
    habilitaElaborar();
    entraEdicion();
}

// True means the document on screen may be left. The question comes up in edit mode even if
// nothing was typed, and "No" is the default answer.
bool Tfcmp_detalle::VerificaEdit() {
    // changes kept after the edit was released are unsaved too
    if (!bModificar->isChecked() && !Modificado) return true;
    return MsgBox(QStringLiteral("¿Desea cancelar la edición de la compra?"), QStringLiteral("Advertencia"),
                  mb::YesNo | mb::IconQuestion | mb::DefButton2) == mb::IdYes;
}

// Saves in m_tr and returns true only after the commit. A refusal by the store leaves the editor
// as it is, with the focus on the field at fault; success ends edit mode and turns the new
// document into a stored one.
bool Tfcmp_detalle::guarda() {
    // A cell still being typed in has not reached the table yet; without this its value would be
    // missing from the save.
    if (Delegado->editorAbierto) Delegado->confirma(Delegado->editorAbierto);
    // every save, not only F11's, needs the document's currency
    if (!conMoneda()) return false;
    // A purchase made from a reception can be saved only while Change is set, that is, the first
    // time. After that save DocRelacion clears Change and finds the link to the reception, so a
    // later one stops here.
    if (compraDeRecepcion() && !Change) {
        MsgBox(QStringLiteral("No es posible agregar artículos en una compra elaborada con recepciones."),
               TituloAviso, mb::IconInformation);
        return false;
    }
    pedirNumeros(true);
    DocumentoCompra d = documento();
    // The store fills d in: a new document goes in with id 0, and its id, folio, version and line
    // ids are read from d below.
    const ResultadoCompra r = m_docs->GuardarCompra(d);
    if (!r.ok) {
        // the store undid its own writes; the lock and the edit stay. Out of edit mode (a print
        // saving what was left modified) the save's own lock goes with the refusal.
        if (!bModificar->isChecked()) sueltaBloqueo();
        bCredApl = r.credApl;
        MuestraResultado(r);
        enfocaRechazo(r);
        return false;
    }
    try {
        // Makes the store's writes permanent and ends the lock with them. The editor's state
        // changes only after this, so a failed commit does not show the document as saved.
        m_tr.commit();
    } catch (const std::exception& e) {
        sueltaBloqueo();
        MuestraFallo(e, QStringLiteral("Error de datos"));
        return false;
    }
    m_bloqueo = false;
    m_version = d.version; // this save is no other user's change
    estadoCfd = DocumentoCompra::Cfd::Conservar; // what was attached or deleted is stored now
    Id_Doc = d.id;
    FolioX = d.id;
    vFolio->setText(d.folio);
    // Guardando tells Imprime that the save has just been done, so it does not save again.
    // Guardado lets closeEvent close without asking.
    Guardando = true;
    Guardado = true;
    Nvo = false;
    bExcel->setEnabled(false);
    Editando = false;
    Modificado = false;
    bModificar->setChecked(false);
    // Needs the FolioX set above; a new document had no id of its own to look for links with.
    DocRelacion(); // an elaborated document now has its links
    quedaGuardado(d);
    return true;
}

void Tfcmp_detalle::quedaGuardado(const DocumentoCompra& d) {
    m_folioCargado = d.folio.trimmed();
    // the lines keep the ids they were stored under: a later edit saves them again as themselves
    QHash<int, int> ids;
    // For example, a new line with partida 3 stored under id 5012 gives the pair 3 and 5012, and
    // the row with partida 3 receives 5012. Otherwise the next save would send that line without
    // its id.
    for (const LineaCompra& l : d.lineas)
        ids.insert(l.partida, l.idDet);
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (mDetalle->integer(r, fID) > 0 && ids.contains(mDetalle->integer(r, fPartida)))
            mDetalle->set(r, fIdDet, ids.value(mDetalle->integer(r, fPartida)));
    // a successful save ends edit mode; "Modificar" edits again under the lock
    SetButtons(false);
    vProv->setReadOnly(true);
    lbEstatus->setText(selloDe(estatus));
    SetFolioAut();
    // Runs with Nvo false and the button unchecked, so an order saved as pending can be elaborated
    // at once.
    habilitaElaborar();
    CalculaTotal();
}

void Tfcmp_detalle::enfocaRechazo(const ResultadoCompra& r) {
    using Foco = ResultadoCompra::Foco;
    if (r.foco == Foco::Ninguno) return;
    // The tab goes first, because a control on a hidden page cannot take the focus.
    Tabs->setCurrentIndex(0);
    switch (r.foco) {
    case Foco::Ninguno: break;
    case Foco::Proveedor: vProv->setFocus(); break;
    case Foco::Folio: vFolio->setFocus(); break;
    case Foco::Fecha: vFecha->setFocus(); break;
    case Foco::Lineas: Grid->setFocus(); break;
    case Foco::Factura: vFactura->setFocus(); break;
    case Foco::Descuento:
        // The refused discount is set back to zero and the totals follow, so the screen does not
        // keep showing an amount that was turned down.
        vDescuento->setText(QStringLiteral("0"));
        CalculaTotal();
        vDescuento->setFocus();
        break;
    case Foco::Cantidad: {
        // the store counts the lines that carry an article
        int n = -1;
        // With an article in rows 0 and 2, a blank row 1 and r.linea at 1, row 0 makes n 0, row 1
        // is skipped uncounted and row 2 makes n 1, so the focus goes to row 2.
        for (int row = 0; row < mDetalle->rowCount(); ++row) {
            if (mDetalle->integer(row, fID) <= 0 || ++n != r.linea) continue;
            enfocaCelda(row, cCantidad);
            break;
        }
        break;
    }
    }
}

void Tfcmp_detalle::terminaGuardado() {
    // The editor can be open without a list behind it; then there is nothing to refresh.
    if (!m_lista) return;
    m_lista->recargaFilas(true);
}

// Saves, prints and closes. Outside edit mode it only closes, with result 0; a save closes with 1.
void Tfcmp_detalle::GuardarCerrar() {
    if (Delegado->editorAbierto) Delegado->confirma(Delegado->editorAbierto);
    const int row = filaActual();
    // A current row still in another currency than the document's goes through CambioCostos before
    // the totals are worked out.
    if (row >= 0 && mDetalle->integer(row, fID) > 0 && mDetalle->integer(row, fMonedaID) != monedaElegida())
        CambioCostos();
    CalculaTotal();
    if (!bModificar->isChecked()) {
        Termina(0);
        return;
    }
    if (!conMoneda()) return;
    // Taken before guarda rewrites the box. An automatic folio is still empty here, and then the
    // text left by the save is used to find the row in the list.
    const QString folio = vFolio->text();
    if (!guarda()) {
        // A refusal normally keeps the editor open for correction; one that sets bCredApl closes
        // it.
        if (bCredApl) Termina(0);
        return;
    }
    // The result is ignored on purpose of order: the document is already committed, so a refused
    // or abandoned print does not undo the save.
    Imprime();
    Termina(1);
    if (m_lista) {
        terminaGuardado();
        m_lista->irAFolio(folio.isEmpty() ? FolioCorto(vFolio->text()) : FolioCorto(folio));
    }
}

void Tfcmp_detalle::GuardarNuevo() {
    // With nothing being edited this acts as the "new" button, with its permission check and
    // question.
    if (!bModificar->isChecked()) {
        NuevoClick();
        return;
    }
    if (Delegado->editorAbierto) Delegado->confirma(Delegado->editorAbierto);
    if (!guarda()) {
        if (bCredApl) Termina(0);
        return;
    }
    Imprime();
    // Follows Imprime because it sets Id_Doc to 0, and printing needs the id of the document just
    // saved.
    Nuevo(true);
    Nvo = true;
    PrimeraV = true;
    terminaGuardado();
    // a folio typed by hand keeps the focus Nuevo gave it
    if (!SerieMan) vFactura->setFocus();
}

void Tfcmp_detalle::NuevoClick() {
    const quint32 bit = bitDe(TipoDcto, acceso::compras::NuevaCompra, acceso::compras::NuevaOrden,
                              acceso::compras::NuevaRecepcion);
    const QString nombre = TipoDcto == QLatin1Char('O')   ? QStringLiteral("orden de compra")
                           : TipoDcto == QLatin1Char('R') ? QStringLiteral("recepción de mercancía")
                                                          : QStringLiteral("compra");
    if (!(Accesos[modulo::Compras] & bit)) {
        MsgBox(QStringLiteral("No tiene permisos para hacer una ") + nombre + QStringLiteral(" nueva."), TituloAviso,
               mb::IconInformation);
        return;
    }
    if (MsgBox(QStringLiteral("¿Desea iniciar una ") + nombre + QStringLiteral(" nueva?"),
               QStringLiteral("Nueva ") + nombre, mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
        return;
    Nuevo(true);
}

// False means that the permission was refused or the save failed. An abandoned dialog, or a
// failure to mark the document as printed, still returns true.
bool Tfcmp_detalle::Imprime() {
    const quint32 bit = bitDe(TipoDcto, acceso::compras::ImprimirCompra, acceso::compras::ImprimirOrden,
                              acceso::compras::ImprimirRecepcion);
    if (!TieneAcceso(m_c, modulo::Compras, bit, accionSobre(TipoDcto, QStringLiteral("imprimir"))))
        return false;
    // Unsaved changes are stored first, since the form is printed by Id_Doc from the stored
    // document. Right after a save Guardando skips this step.
    if ((Modificado || bModificar->isChecked()) && !Guardando) {
        if (!guarda()) return false;
    }
    // Holds for one print only: later changes must be saved again.
    Guardando = false;
    // the amount in words is derived data: committed before the dialog, nothing pending after it;
    // without it the form still prints
    try {
        m_docs->SaveCantLetra(Id_Doc);
        m_tr.commit();
    } catch (const std::exception& e) {
        sueltaBloqueo();
        MsgBox(QStringLiteral("Hubo un error al insertar la cantidad con letra al reporte. ") +
                   MensajeDeFallo(e).texto,
               QStringLiteral("Error"), mb::IconError);
    }
    const bool ok = ImprimeDocumento(m_c, m_registro, GlobalClavePers, QStringLiteral("Inventarios"),
                                     QStringLiteral("Compras"), QStringLiteral("Compra ") + vFolio->text(),
                                     CarpetaFormas, Id_Doc, QString(), this);
    // Without a completed print the document is not marked as issued.
    if (!ok) return true;
    try {
        fb::Statement u(m_c.fbDatabase, &m_tr);
        // The commit or rollback above ended the transaction, so the update needs a new one.
        if (!m_tr.active()) m_tr.start();
        u.setSql(QStringLiteral("UPDATE DOCTOS_CM SET FORMA_EMITIDA = 'S' WHERE DOCTO_CM_ID = :id"));
        u.setParam(QStringLiteral("id"), qint64(Id_Doc));
        u.exec();
        m_tr.commit();
        // Checked only after the commit, so the box shows what is stored.
        chb_impresa->setChecked(true);
    } catch (const std::exception& e) {
        sueltaBloqueo();
        MsgBox(QStringLiteral("Error: \r") + MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
    }
    return true;
}

void Tfcmp_detalle::CancelarCompra() {
    // Only a stored document in read mode can be cancelled; unsaved edits never mix with the
    // cancellation.
    if (Nvo || Id_Doc <= 0 || bModificar->isChecked()) return;
    // what the status shown forbids is said before anyone is asked for a permission
    const QString rechazo = CmpDocumentos::RechazoCancelacion(estatus);
    if (!rechazo.isEmpty()) {
        MsgBox(rechazo, TituloAviso, mb::IconInformation);
        return;
    }
    const quint32 bit = bitDe(TipoDcto, acceso::compras::CancelarCompra, acceso::compras::CancelarOrden,
                              acceso::compras::CancelarRecepcion);
    if (!TieneAcceso(m_c, modulo::Compras, bit, accionSobre(TipoDcto, QStringLiteral("cancelar")))) return;
    if (MsgBox(QStringLiteral("¿Desea cancelar el documento?"), QStringLiteral("Cancelar"),
               mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
        return;
    const ResultadoCompra r = m_docs->Cancelar(Id_Doc, estatus);
    if (!r.ok) {
        sueltaBloqueo();
        MuestraResultado(r);
        return;
    }
    try {
        m_tr.commit();
    } catch (const std::exception& e) {
        sueltaBloqueo();
        MsgBox(QStringLiteral("Error: \r") + MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        return;
    }
    // Set once the commit has succeeded; until then the editor keeps the old status.
    estatus = QStringLiteral("C");
    Termina(0);
    if (m_lista) terminaGuardado();
}

// Leaves the current document and loads its neighbour in the list's order. The question comes
// first, so answering "No" changes nothing.
void Tfcmp_detalle::mueve(int delta) {
    if (!m_lista || !VerificaEdit()) return;
    Editando = false;
    bModificar->setChecked(false);
    sueltaBloqueo();
    SetButtons(false);
    // At the end of the list the same document stays on screen, already in read mode and without
    // its lock.
    if (!m_lista->mueveFila(delta)) return;
    const std::optional<FilaCompra> f = m_lista->filaActual();
    if (!f || f->folio.isEmpty()) return;
    // The row's data must be in place before the load, which looks the document up by TipoDcto and
    // vFolio.
    PreparaFila(*f);
    CargaFolioMicrosip();
    SetFolioAut();
    // Here the user's permission word also limits what is offered; the calls without the argument
    // leave that check to the click.
    habilitaElaborar(true);
    Tabs->setTabVisible(2, TipoDcto == QLatin1Char('C'));
    // Received units are shown only for a pending order.
    Grid->setColumnHidden(cRecibidas, !(TipoDcto == QLatin1Char('O') && estatus == QLatin1String("P")));
}

bool Tfcmp_detalle::cierraSinPregunta() const { return !bModificar->isChecked(); }

void Tfcmp_detalle::closeEvent(QCloseEvent* e) {
    // asked in edit mode, not only once something was edited
    if (cierrePuedePreguntar() && bModificar->isChecked() && !Guardado) {
        if (MsgBox(QStringLiteral("¿Desea cancelar la edición de la ") + windowTitle() + QStringLiteral("?"),
                   QStringLiteral("Salir"), mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes) {
            // Returning here keeps the window, the clock and the lock as they were.
            e->ignore();
            return;
        }
    }
    m_reloj->stop();
    // Closing without a save must end the transaction, or the record would stay locked for other
    // users.
    sueltaBloqueo();
    EditorDocumento::closeEvent(e);
}
