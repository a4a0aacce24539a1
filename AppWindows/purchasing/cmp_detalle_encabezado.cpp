// The purchase editor's header: the folio by series or typed, the supplier's invoice, the
// supplier and the currency (whose change converts the lines' prices).

#include "cmp_detalle.h"

#include "base/comun.h"
#include "base/conexiones.h"
#include "base/registro.h"
#include "comun/lista.h"
#include "comun/mensajes.h"
#include "fb/statement.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"
#include "purchasing/cmp_folios.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>

// Decides whether the folio comes from a series or is typed, then adapts the labels, the fields
// and the focus. Only a new document reads its series; an empty one means a typed folio
// (SerieMan), except in an elaboration. For an existing document Serie is left as it is and
// SerieMan is false.
void Tfcmp_detalle::SetFolioAut() {
    // an elaboration is a new document whose folio always comes from its series
    const bool elaboracion = Nvo && idAnterior > 0;
    SerieMan = false;
    if (Nvo) {
        try {
            Serie = cmp::SerieDe(m_registro, TipoDcto);
        } catch (const std::exception& e) {
            // A failed read counts as no series, so outside an elaboration the folio has to be
            // typed.
            Serie.clear();
            MuestraFallo(e, QStringLiteral("Error"));
        }
        SerieMan = Serie.isEmpty() && !elaboracion;
    }
    if (!elaboracion) setWindowTitle(nombreTipo());
    lbTipo->setText(nombreTipo());
    lbFactura->setText(TipoDcto == QLatin1Char('R') ? QStringLiteral("Remisión:") : QStringLiteral("Factura:"));
    lbFactura->setVisible(TipoDcto != QLatin1Char('O'));
    vFactura->setVisible(TipoDcto != QLatin1Char('O'));
    vFolio->setReadOnly(!(SerieMan && enEdicion()));
    // The fields that take the focus are used only while the first tab is in front; on another tab
    // the focus stays where the user has it.
    if (Tabs->currentIndex() != 0) return;
    // The focus goes to the first thing still to be filled: the typed folio, then the supplier,
    // and the lines when the supplier is already chosen or locked.
    if (SerieMan && enEdicion()) {
        vFolio->setFocus();
        vFolio->selectAll();
    } else if (CveProv > 0 || vProv->isReadOnly()) {
        Grid->setFocus();
    } else {
        vProv->setFocus();
    }
}

// cmp::ValidaFolio answers with the message to show, and an empty text means that the folio is
// valid.
bool Tfcmp_detalle::ValidaFolio() {
    const QString txt = cmp::ValidaFolio(vFolio->text(), Serie);
    if (txt.isEmpty()) return true;
    MsgBox(txt, TituloAviso, mb::IconInformation);
    vFolio->setFocus();
    return false;
}

bool Tfcmp_detalle::ValidaFactura() const { return cmp::ValidaFactura(vFactura->text()); }

// True lets the focus leave the field. An empty folio passes, so the user is not trapped in the
// field, and a hidden window raises no message.
bool Tfcmp_detalle::revisaFolioAlSalir() {
    if (vFolio->isReadOnly() || !SerieMan || vFolio->text().trimmed().isEmpty() || !isVisible()) return true;
    return ValidaFolio();
}

// Checks the supplier's invoice only in a new document of type C whose field can still be edited
// and is not empty. A bad one is cleared and gets the focus back.
bool Tfcmp_detalle::revisaFacturaAlEntrar() {
    if (!Nvo || TipoDcto != QLatin1Char('C') || vFactura->isReadOnly() || vFactura->text().isEmpty() ||
        ValidaFactura())
        return true;
    MsgBox(cmp::MsgFacturaMal, TituloAviso, mb::IconInformation);
    vFactura->clear();
    vFactura->setFocus();
    return false;
}

// Gives -1 when nothing is selected; callers treat any value of 0 or less as no currency.
int Tfcmp_detalle::monedaElegida() const {
    return vMonedas->currentIndex() < 0 ? -1 : vMonedas->currentData().toInt();
}

// An id that the combo does not hold selects the first entry. This covers the -1 that
// buscaProveedor passes for a supplier without a currency.
void Tfcmp_detalle::ponMoneda(int id) {
    const int i = vMonedas->findData(id);
    vMonedas->setCurrentIndex(i < 0 ? 0 : i);
}

// Takes the date from the database server, so a wrong clock on the workstation does not matter. It
// catches nothing: a failed query reaches the caller as an exception.
void Tfcmp_detalle::LeeFecha() {
    fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
    s.setAutoStart(true);
    s.setSql(QStringLiteral("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE"));
    s.exec();
    if (s.next()) vFecha->setDate(s.field(0).asDateTime().date());
    s.close();
}

bool Tfcmp_detalle::BuscaProveedor(const QString& ID, bool UsarID) {
    // a failed read leaves the supplier as it was
    try {
        return buscaProveedor(ID, UsarID);
    } catch (const std::exception& e) {
        MuestraFallo(e);
        return false;
    }
}

bool Tfcmp_detalle::buscaProveedor(const QString& ID, bool UsarID) {
    fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
    s.setAutoStart(true);
    s.setTrimChar(true);
    // The LEFT JOIN keeps suppliers that have no key, and FIRST 1 reduces a supplier with several
    // keys to a single row.
    const QString campos = QStringLiteral(
        "SELECT FIRST 1 P.PROVEEDOR_ID, K.CLAVE_PROV, P.MONEDA_ID, P.ESTATUS, P.NOMBRE, P.COND_PAGO_ID, "
        "P.NOMBRE_CALLE, P.RFC_CURP FROM PROVEEDORES P LEFT JOIN CLAVES_PROVEEDORES K "
        "ON K.PROVEEDOR_ID = P.PROVEEDOR_ID ");
    if (UsarID) {
        s.setSql(campos + QStringLiteral("WHERE P.PROVEEDOR_ID = :id"));
        s.setParam(QStringLiteral("id"), qint64(ID.toInt()));
    } else {
        s.setSql(campos + QStringLiteral("WHERE K.CLAVE_PROV = :clave"));
        s.setParam(QStringLiteral("clave"), ID);
    }
    s.exec();
    if (!s.next()) {
        s.close();
        // Zero is the mark for no supplier, which both the voucher and the Excel import test
        // before they start.
        CveProv = 0;
        MsgBox((UsarID ? QStringLiteral("No fue posible encontrar al proveedor con ID = ")
                       : QStringLiteral("No fue posible encontrar al proveedor con clave = ")) +
                   ID,
               TituloAviso, mb::IconInformation);
        return false;
    }
    // Every column is read into a local and the statement closed before members or widgets change,
    // so an exception during the reading leaves the former supplier in place.
    const int id = s.field(0).asInt();
    const QString clave = s.field(1).isNull() ? QString() : s.field(1).asString();
    const int moneda = s.field(2).isNull() ? -1 : s.field(2).asInt();
    const QString est = s.field(3).asString();
    const QString nombre = s.field(4).asString();
    const int cond = s.field(5).isNull() ? 0 : s.field(5).asInt();
    const QString calle = s.field(6).isNull() ? QString() : s.field(6).asString();
    const QString rfc = s.field(7).isNull() ? QString() : s.field(7).asString();
    s.close();
    ClaveProvStr = clave;
    ponMoneda(moneda);
    // A suspended (S) or inactive (B) supplier is refused only in edit mode; an existing document
    // of such a supplier can still be shown.
    if (enEdicion() && (est == QLatin1String("S") || est == QLatin1String("B"))) {
        MsgBox((est == QLatin1String("S") ? QStringLiteral("El proveedor está suspendido para compras")
                                          : QStringLiteral("El proveedor está dado de baja")) +
                   QStringLiteral("\r\r") + clave,
               QStringLiteral("Validando proveedor"), mb::IconInformation);
        CveProv = 0;
        vProv->clear();
        vProv->setFocus();
        return false;
    }
    CveProv = id;
    NombreProv = nombre;
    PlazoProv = cond;
    vProv->setText(nombre);
    vProv->setToolTip(rfc + QLatin1Char('\n') + calle);
    // A search by key leads on to the next field. A search by id leaves the focus to the caller;
    // EligeProveedor puts it in the grid.
    if (!UsarID) vObs->setFocus();
    return true;
}

// Loads the supplier list once and keeps it for the life of the editor, so suppliers added later
// do not appear in it.
void Tfcmp_detalle::CargaProvs() {
    if (mProvs) return;
    using mt::Field;
    using mt::Type;
    auto t = std::make_unique<mt::Table>(std::vector<Field>{
        Field{QStringLiteral("id"), Type::Integer}, Field{QStringLiteral("clave"), Type::Text, 20},
        Field{QStringLiteral("nombre"), Type::Text, 100}, Field{QStringLiteral("rfc"), Type::Text, 20},
        Field{QStringLiteral("Moneda_id"), Type::Integer}});
    fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
    s.setAutoStart(true);
    s.setTrimChar(true);
    // The condition on the main key's role belongs to the join and not to the WHERE, so a supplier
    // without a main key is still listed, with an empty key.
    s.setSql(QStringLiteral(
        "SELECT P.PROVEEDOR_ID, K.CLAVE_PROV, P.NOMBRE, P.RFC_CURP, P.MONEDA_ID FROM PROVEEDORES P "
        "LEFT JOIN CLAVES_PROVEEDORES K ON K.PROVEEDOR_ID = P.PROVEEDOR_ID AND K.ROL_CLAVE_PROV_ID IN "
        "(SELECT ROL_CLAVE_PROV_ID FROM ROLES_CLAVES_PROVEEDORES WHERE ES_PPAL = 'S') "
        "WHERE P.ESTATUS = 'N' ORDER BY P.NOMBRE"));
    s.exec();
    mt::UpdateGuard g(*t);
    while (s.next())
        t->append({s.field(0).asInt(), s.field(1).isNull() ? QString() : s.field(1).asString(),
                   s.field(2).asString(), s.field(3).isNull() ? QString() : s.field(3).asString(),
                   s.field(4).isNull() ? QVariant() : QVariant(s.field(4).asInt())});
    s.close();
    // Assigned only after a complete load: if the query fails, mProvs stays null and the next call
    // tries again. Moving the pointer does not move the table, so the guard still refers to a live
    // object when it ends.
    mProvs = std::move(t);
}

void Tfcmp_detalle::EligeProveedor() {
    if (vProv->isReadOnly() || !enEdicion()) return;
    try {
        CargaProvs();
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return;
    }
    // SLista and CurrentKey are shared with the list dialog: the columns are put in before the
    // call and the choice is read right after it, before another list can replace it.
    SLista.clear();
    SLista << QStringLiteral("clave,,&Clave,100") << QStringLiteral("nombre,,&Nombre,500")
           << QStringLiteral("RFC,,&RFC,100");
    if (ShowSLista(*mProvs, QStringLiteral("Listado de proveedores")) != QDialog::Accepted) return;
    // the list leaves the accepted row's first field: the supplier's id
    const int id = CurrentKey.trimmed().toInt();
    if (id <= 0) return;
    // Choosing a supplier discards the lines, so the question is asked only when a supplier was
    // already set and there are lines with an article to lose.
    if (CveProv > 0 && lineasConArticulo() > 0 &&
        MsgBox(QStringLiteral("Se perderá la captura. ¿Desea continuar?"), QStringLiteral("Cancelar"),
               mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
        return;
    BuscaProveedor(QString::number(id), true);
    vaciaLineas();
    // The emptied grid needs one blank row, which enfocaCelda then opens for typing.
    mDetalle->append();
    CalculaTotal();
    enfocaCelda(0, cClave);
}

// Converts the prices in a copy of the document and writes them to the grid only once that has
// succeeded, so a failure leaves no half-converted lines.
void Tfcmp_detalle::CambioCostos() {
    const int moneda = monedaElegida();
    if (moneda <= 0) return;
    DocumentoCompra d = documento();
    try {
        m_docs->CambioCostos(d, moneda);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return;
    }
    // Counts only rows with an article, because the document holds just those, in grid order. With
    // the ids 7, 0 and 9, the first row takes lineas[0], the second is skipped and the third takes
    // lineas[1].
    int i = 0;
    for (int r = 0; r < mDetalle->rowCount(); ++r) {
        if (mDetalle->integer(r, fID) <= 0) continue;
        const LineaCompra& l = d.lineas[i++];
        // The column fImporte holds the line's price, not quantity times price.
        mDetalle->set(r, fImporte, l.precio);
        mDetalle->set(r, fCostoInicial, l.costoInicial);
        mDetalle->set(r, fMonedaID, moneda);
    }
    CalculaTotal();
}

bool Tfcmp_detalle::conMoneda() {
    if (monedaElegida() > 0) return true;
    MsgBox(QStringLiteral("Es necesario elegir un tipo de moneda para el documento"), TituloAviso,
           mb::IconInformation);
    return false;
}
