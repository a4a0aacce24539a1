// The purchase editor's tab "CFD": the supplier's voucher of the editor's own document, its page
// "Documento" read from the voucher and its page "XML" with the indented text (for display only),
// and the import, export and delete. The bytes read at import are the voucher: kept in memory,
// stored as they are and exported unchanged.

#include "cmp_detalle.h"

#include "base/accesos.h"
#include "base/avisos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "comun/mensajes.h"
#include "comun/tfacceso.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Import and export share this filter, so both dialogs offer the same kind of file.
const QString FiltroXml = QStringLiteral("Archivos xml (*.xml)");

QLineEdit* campoSoloLectura(QWidget* padre) {
    auto* e = new QLineEdit(padre);
    e->setReadOnly(true);
    return e;
}

} // namespace

// Creates the widgets and the table that LeerXML, LimpiaCfd, ConsCFD and the three click handlers
// write to, so it has to run before them. The widgets belong to their Qt parents, while mXML is
// owned by the editor through its unique_ptr.
void Tfcmp_detalle::construyeCfd(QWidget* pagina) {
    auto* raiz = new QVBoxLayout(pagina);
    pcCFD = new QTabWidget(pagina);
    raiz->addWidget(pcCFD);

    // "Documento"
    auto* doc = new QWidget(pcCFD);
    auto* g = new QGridLayout(doc);
    g->addWidget(new QLabel(QStringLiteral("Emisor:"), doc), 0, 0, Qt::AlignTop);
    lEmisor = new QLabel(doc);
    lEmisor->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont negrita = lEmisor->font();
    negrita.setBold(true);
    lEmisor->setFont(negrita);
    g->addWidget(lEmisor, 0, 1, 2, 1, Qt::AlignTop);
    g->addWidget(new QLabel(QStringLiteral("Fecha:"), doc), 0, 2);
    vFechaXml = campoSoloLectura(doc);
    g->addWidget(vFechaXml, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Serie:"), doc), 1, 2);
    auto* serieFolio = new QHBoxLayout;
    vSerieXml = campoSoloLectura(doc);
    vFolioXml = campoSoloLectura(doc);
    serieFolio->addWidget(vSerieXml);
    serieFolio->addWidget(new QLabel(QStringLiteral("Folio:"), doc));
    serieFolio->addWidget(vFolioXml);
    g->addLayout(serieFolio, 1, 3);
    g->setColumnStretch(1, 1);

    using mt::Field;
    using mt::Type;
    // All six columns are text, quantity and amounts included: the grid only shows the strings of
    // the voucher's concepts and does no arithmetic with them. The field order is the order in
    // which LeerXML appends the values.
    mXML = std::make_unique<mt::Table>(std::vector<Field>{
        Field{QStringLiteral("Clave"), Type::Text, 25}, Field{QStringLiteral("Concepto"), Type::Text, 100},
        Field{QStringLiteral("Unidad"), Type::Text, 25}, Field{QStringLiteral("Cantidad"), Type::Text, 25},
        Field{QStringLiteral("Valor"), Type::Text, 25}, Field{QStringLiteral("Importe"), Type::Text, 25}});
    // The model gets a plain pointer to the table. LeerXML therefore empties and refills this same
    // table instead of replacing it, which would leave the model pointing at a destroyed one.
    auto* modelo = new mt::TableModel(mXML.get(), doc);
    const Qt::Alignment derecha = Qt::AlignRight | Qt::AlignVCenter;
    modelo->setColumns({{QStringLiteral("Clave"), QStringLiteral("Clave"), 110},
                        {QStringLiteral("Concepto"), QStringLiteral("Concepto"), 380},
                        {QStringLiteral("Unidad"), QStringLiteral("Unidad"), 80},
                        {QStringLiteral("Cantidad"), QStringLiteral("Cantidad"), 80, derecha},
                        {QStringLiteral("Valor"), QStringLiteral("Valor unitario"), 100, derecha},
                        {QStringLiteral("Importe"), QStringLiteral("Importe"), 100, derecha}});
    gConceptos = new QTableView(doc);
    gConceptos->setModel(modelo);
    gConceptos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gConceptos->setSelectionBehavior(QAbstractItemView::SelectRows);
    gConceptos->verticalHeader()->hide();
    // The widths come from the column definitions given to the model, so a column added there
    // needs no change here. The last one is then stretched to fill the grid.
    for (int c = 0; c < modelo->columnCount(); ++c)
        gConceptos->setColumnWidth(c, modelo->column(c).width);
    gConceptos->horizontalHeader()->setStretchLastSection(true);
    g->addWidget(gConceptos, 2, 0, 1, 4);
    g->setRowStretch(2, 1);
    lConceptos = new QLabel(doc);
    g->addWidget(lConceptos, 3, 0, 1, 4);

    auto* pie = new QHBoxLayout;
    lDatosXml = new QLabel(doc);
    lDatosXml->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lDatosXml->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pie->addWidget(lDatosXml, 1);
    // Titles and amounts are two separate labels, each filled with one entry per line. They only
    // read as pairs because both start at the top and entry n of one list faces entry n of the
    // other.
    lTitulosXml = new QLabel(doc);
    lTitulosXml->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lTotalesXml = new QLabel(doc);
    lTotalesXml->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lTotalesXml->setFont(negrita);
    lTotalesXml->setMinimumWidth(110);
    pie->addWidget(lTitulosXml);
    pie->addWidget(lTotalesXml);
    g->addLayout(pie, 4, 0, 1, 4);
    pcCFD->addTab(doc, QStringLiteral("Documento"));

    // "XML"
    auto* xml = new QWidget(pcCFD);
    auto* v = new QVBoxLayout(xml);
    v->addWidget(new QLabel(QStringLiteral("Comprobante fiscal digital en formato XML:"), xml));
    vXML = new QPlainTextEdit(xml);
    vXML->setReadOnly(true);
    vXML->setLineWrapMode(QPlainTextEdit::NoWrap);
    vXML->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    v->addWidget(vXML, 1);
    auto* botones = new QHBoxLayout;
    vImportarXML = new QPushButton(QStringLiteral("Importar..."), xml);
    vExportarXML = new QPushButton(QStringLiteral("Exportar..."), xml);
    vEliminarXML = new QPushButton(QStringLiteral("Eliminar..."), xml);
    botones->addWidget(vImportarXML);
    botones->addWidget(vExportarXML);
    botones->addWidget(vEliminarXML);
    botones->addStretch(1);
    v->addLayout(botones);
    pcCFD->addTab(xml, QStringLiteral("XML"));

    connect(vImportarXML, &QPushButton::clicked, this, [this] { vImportarXMLClick(); });
    connect(vExportarXML, &QPushButton::clicked, this, [this] { vExportarXMLClick(); });
    connect(vEliminarXML, &QPushButton::clicked, this, [this] { vEliminarXMLClick(); });
    // Must stay last: it writes to the labels, the text and the buttons made above, and leaves
    // import as the only enabled button.
    LimpiaCfd();
}

// Shows a parsed voucher on the page "Documento" and keeps its two RFCs and its total in members.
// A default Cfd empties all of it, which is how LimpiaCfd and a rejected import use it. It leaves
// vCFD, the text of the page "XML", the buttons and estadoCfd alone; those are up to the caller.
void Tfcmp_detalle::LeerXML(const cmp::Cfd& cfd) {
    {
        // The block limits the guard to the refill of the rows, so the update is over before the
        // labels are written.
        mt::UpdateGuard guarda(*mXML);
        mXML->clear();
        for (const cmp::ConceptoCfd& c : cfd.conceptos)
            mXML->append({c.clave, c.concepto, c.unidad, c.cantidad, c.valor, c.importe});
    }
    lConceptos->setText(cfd.textoConceptos());
    lEmisor->setText(cfd.emisor.join(QLatin1Char('\n')));
    vFechaXml->setText(cfd.fecha);
    vSerieXml->setText(cfd.serie);
    vFolioXml->setText(cfd.folio);
    lTitulosXml->setText(cfd.titulos.join(QLatin1Char('\n')));
    lTotalesXml->setText(cfd.valores.join(QLatin1Char('\n')));
    lDatosXml->setText(cfd.datos.join(QLatin1Char('\n')));
    RFCXMLE = cfd.rfcEmisor;
    RFCXMLR = cfd.rfcReceptor;
    TotalXml = cfd.total;
}

// Brings the tab to the state of a document without a voucher and without a pending change. It
// also resets estadoCfd to Conservar, so a caller that wants another state has to set it after
// this call.
void Tfcmp_detalle::LimpiaCfd() {
    LeerXML(cmp::Cfd());
    vXML->clear();
    vCFD.clear();
    fecxml.clear();
    estadoCfd = DocumentoCompra::Cfd::Conservar;
    vImportarXML->setEnabled(true);
    vExportarXML->setEnabled(false);
    vEliminarXML->setEnabled(false);
}

// Loads the stored voucher of the current document. It clears first, so a document not yet saved
// (Id_Doc of 0 or less), a failed read and a document with no voucher all end with an empty tab
// where only import is enabled.
void Tfcmp_detalle::ConsCFD() {
    LimpiaCfd();
    if (Id_Doc <= 0) return;
    std::optional<QByteArray> xml;
    try {
        // No value means that the document has no voucher, which is normal and ends quietly below;
        // a failed read arrives as an exception and is shown.
        xml = cmp::CargaCfd(m_c, Id_Doc);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return;
    }
    if (!xml) return;
    vCFD = *xml;
    // a stored file that no longer reads still shows as text, and can be exported or deleted
    const cmp::LecturaCfd l = cmp::LeerXML(vCFD);
    if (l.ok) LeerXML(l.cfd);
    vXML->setPlainText(cmp::TextoIndentado(vCFD));
    // Import is enabled only while the tab holds no voucher, so a present one has to be deleted
    // before another can be taken. estadoCfd remains Conservar, because loading is not a change to
    // be saved.
    vImportarXML->setEnabled(false);
    vExportarXML->setEnabled(true);
    vEliminarXML->setEnabled(true);
}

// Gathers what the editor knows of its document (both RFCs, lines, total, date, whether it is new)
// and leaves the comparison to cmp::ValidaXML. Returning false always goes through rechaza, also
// when an RFC could not be read, so an unchecked voucher is not accepted.
bool Tfcmp_detalle::ValidaXML(const cmp::Cfd& cfd) {
    // The import shows the voucher before it is checked, so a rejection has to empty the page
    // again. It then brings the page "XML" (index 1) forward with the focus on the import button,
    // ready for another file. vCFD and estadoCfd need no undoing, since they are set only after
    // acceptance.
    auto rechaza = [this] {
        LeerXML(cmp::Cfd());
        pcCFD->setCurrentIndex(1);
        vImportarXML->setFocus();
        return false;
    };
    cmp::DocumentoCfd doc;
    try {
        doc.rfcProveedor = cmp::RfcProveedor(m_c, CveProv);
        doc.rfcEmpresa = cmp::RfcEmpresa(m_c);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return rechaza();
    }
    doc.tieneLineas = !documento().lineas.isEmpty();
    // the total the window shows: outside edit mode the ERP's
    doc.total = CalculaTotal();
    doc.nuevo = Nvo;
    doc.fecha = vFecha->date();
    // The check puts its doubts to the user through this callback. Only an explicit Yes counts as
    // consent, and the second button is the default, so a hasty Enter answers No.
    const cmp::ResultadoCfd r = cmp::ValidaXML(cfd, doc, [](const QString& pregunta) {
        return MsgBox(pregunta, QStringLiteral("Cancelar"), mb::YesNo | mb::IconQuestion | mb::DefButton2) ==
               mb::IdYes;
    });
    if (r.ok) return true;
    MuestraResultado(r);
    return rechaza();
}

// Runs in the order access, supplier, file, reading, display, check, and only then changes the
// document. Leaving at any step before the display keeps the tab exactly as it was.
void Tfcmp_detalle::vImportarXMLClick() {
    if (!TieneAcceso(m_c, modulo::Compras, acceso::compras::ImportarXml, QStringLiteral("importar XML")))
        return;
    // ValidaXML looks up the supplier's RFC by CveProv, so without a supplier there is nothing to
    // compare the voucher with.
    if (CveProv <= 0) {
        MsgBox(QStringLiteral("No es posible importar un comprobante digital si aún no a seleccionado un proveedor "
                              "para la compra."),
               TituloAviso, mb::IconInformation);
        return;
    }
    QFileDialog abrir(this);
    abrir.setOption(QFileDialog::DontUseNativeDialog);
    abrir.setFileMode(QFileDialog::ExistingFile);
    abrir.setNameFilter(FiltroXml);
    if (abrir.exec() != QDialog::Accepted || abrir.selectedFiles().isEmpty()) return;
    // read once: these bytes are what is checked, stored and exported
    const cmp::LecturaCfd l = cmp::LeerArchivoXML(abrir.selectedFiles().constFirst());
    if (!l.ok) {
        MuestraResultado(l);
        return;
    }
    LeerXML(l.cfd);
    if (!ValidaXML(l.cfd)) return;

    // The voucher is accepted from here on; no earlier step has touched vCFD, fecxml or estadoCfd.
    vCFD = l.bytes;
    vXML->setPlainText(cmp::TextoIndentado(vCFD));
    // Kept as text with a fixed pattern, independent of the system's locale: 5 March 2024 gives
    // 05/03/2024.
    fecxml = l.cfd.fechaComprobante().toString(QStringLiteral("dd/MM/yyyy"));
    // AplicaCfd works on a copy of the document, so its changes reach the window only through the
    // fields copied back below: the supplier's folio, and the date when the document is new.
    DocumentoCompra d = documento();
    cmp::AplicaCfd(d, l);
    if (Nvo) {
        vFecha->setDate(d.fecha);
        vFecha->setEnabled(false);
    }
    vFactura->setText(d.folioProv);
    // The voucher was checked against this supplier and this total. Locking both fields keeps that
    // check valid: EligeProveedor returns at once for a read-only vProv, and a change of currency
    // would convert the prices.
    vProv->setReadOnly(true);
    vMonedas->setEnabled(false);

    bool guardado = true;
    if (!enEdicion() && !Nvo) {
        // outside edit mode it is stored at once, for this editor's own document
        const cmp::ResultadoCfd r = cmp::GuardaCfdAhora(m_c, *m_docs, Id_Doc, vCFD);
        guardado = r.ok;
        if (!r) MuestraResultado(r);
        // Once stored, nothing is pending. After a failure the state stays Importado, so
        // cfdAlDocumento still hands over the bytes; guardado then only holds back the success
        // message.
        estadoCfd = r.ok ? DocumentoCompra::Cfd::Conservar : DocumentoCompra::Cfd::Importado;
    } else {
        estadoCfd = DocumentoCompra::Cfd::Importado; // the save stores it
        Modificado = true;
    }
    vImportarXML->setEnabled(false);
    vExportarXML->setEnabled(true);
    vEliminarXML->setEnabled(true);
    if (guardado)
        MsgBox(QStringLiteral("El comprobante digital se ha exportado con éxito"), TituloAviso, mb::IconInformation);
    recargaLista();
}

// Writes out vCFD, not the indented text of the page, which is made for reading and differs from
// the supplier's bytes. With no voucher in memory it does nothing.
void Tfcmp_detalle::vExportarXMLClick() {
    if (vCFD.isEmpty()) return;
    if (!TieneAcceso(m_c, modulo::Compras, acceso::compras::ExportarXml, QStringLiteral("exportar XML")))
        return;
    QFileDialog guardar(this);
    guardar.setOption(QFileDialog::DontUseNativeDialog);
    guardar.setAcceptMode(QFileDialog::AcceptSave);
    guardar.setNameFilter(FiltroXml);
    // Added when the typed name has no extension: "factura" is saved as "factura.xml".
    guardar.setDefaultSuffix(QStringLiteral("xml"));
    if (guardar.exec() != QDialog::Accepted || guardar.selectedFiles().isEmpty()) return;
    // the supplier's bytes, never a re-written text
    QSaveFile f(guardar.selectedFiles().constFirst());
    // The order matters: open, write, then commit, each tried only if the previous one worked. A
    // short write counts as a failure and so is not committed.
    if (!f.open(QIODevice::WriteOnly) || f.write(vCFD) != vCFD.size() || !f.commit()) {
        MsgBox(QStringLiteral("No fue posible exportar el XML: ") + f.errorString(), QStringLiteral("Error"),
               mb::IconError);
        return;
    }
    MsgBox(QStringLiteral("El XML se exportó con éxito"), TituloAviso, mb::IconInformation);
}

// Deletes at once for a saved document outside edit mode; in edit mode or in a new document it
// only marks the deletion, which takes effect with the save.
void Tfcmp_detalle::vEliminarXMLClick() {
    if (MsgBox(QStringLiteral("¿Esta seguro de que desea eliminar el XML?"), QStringLiteral("Cancelar"),
               mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
        return;
    if (!TieneAcceso(m_c, modulo::Compras, acceso::compras::EliminarXml, QStringLiteral("eliminar XML")))
        return;
    // Decided once, because the same answer selects both the deletion before the tab is cleared
    // and what follows after it.
    const bool ahora = !enEdicion() && !Nvo && Id_Doc > 0;
    if (ahora) {
        const cmp::ResultadoCfd r = cmp::BorraCfdAhora(m_c, *m_docs, Id_Doc);
        if (!r) MuestraResultado(r);
    }
    LimpiaCfd();
    if (ahora) {
        recargaLista();
    } else {
        // Has to come after LimpiaCfd, which sets Conservar; in the opposite order the pending
        // deletion would be lost.
        estadoCfd = DocumentoCompra::Cfd::Borrado; // the save writes it
        Modificado = true;
    }
}

// Hands the pending voucher change to the document about to be saved. The bytes go along only for
// Importado; for Conservar and Borrado cfdXml is empty, so the state in d.cfd, not the emptiness
// of the bytes, tells what to do.
void Tfcmp_detalle::cfdAlDocumento(DocumentoCompra& d) const {
    d.cfd = estadoCfd;
    d.cfdXml = estadoCfd == DocumentoCompra::Cfd::Importado ? vCFD : QByteArray();
}

// The list is optional; an editor without one has nothing to refresh.
void Tfcmp_detalle::recargaLista() {
    if (!m_lista) return;
    m_lista->recargaFilas(false);
}
