// The purchase editor's "Excel" / "Importar": lines taken from a workbook through the editor's own
// line entry, so that every rule of a typed line applies.

#include "cmp_detalle.h"

#include "base/avisos.h"
#include "base/conexiones.h"
#include "comun/mensajes.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"
#include "purchasing/ImpExcelOrdenes.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QSet>
#include <QTableView>

// Checks edit mode, supplier and currency before any dialog opens, since the imported lines are
// entered like typed ones and depend on all three. Cancelling either dialog adds nothing.
void Tfcmp_detalle::dxBarButton8Click() {
    if (!enEdicion()) {
        MsgBox(QStringLiteral("La compra no está en modo de edición"), TituloAviso, mb::IconInformation);
        return;
    }
    if (CveProv <= 0) {
        MsgBox(QStringLiteral("Primero debe seleccionar un proveedor"), TituloAviso, mb::IconInformation);
        vProv->clear();
        vProv->setFocus();
        return;
    }
    if (!conMoneda()) return;
    QFileDialog abrir(this);
    abrir.setOption(QFileDialog::DontUseNativeDialog);
    abrir.setFileMode(QFileDialog::ExistingFile);
    abrir.setNameFilter(QStringLiteral("Archivos de Excel (*.xlsx *.xls)"));
    abrir.setDefaultSuffix(QStringLiteral("xlsx"));
    if (abrir.exec() != QDialog::Accepted || abrir.selectedFiles().isEmpty()) return;
    const QString archivo = abrir.selectedFiles().constFirst();
    TfImpExcelOrdenes columnas(m_registro, this);
    if (columnas.exec() != QDialog::Accepted) return;
    ImportaExcel(archivo, columnas.columnas());
}

// Feeds the workbook's lines to AgregaArt through a callback. CapRap is forced on meanwhile and
// then gets its previous value back.
void Tfcmp_detalle::ImportaExcel(const QString& archivo, const cmp::ColumnasExcel& columnas) {
    const bool capRap = CapRap;
    CapRap = true;
    // the line just added takes the cost once the walk has set it
    LineaCompra linea;
    mt::RowId filaId = -1;
    // The importer fills in the price only after agrega has returned, so it is written late: when
    // the next line arrives, or after the last one. The row is kept by id because its position may
    // change.
    auto ponPrecio = [&] {
        const int r = filaId >= 0 ? mDetalle->rowOfId(filaId) : -1;
        if (r >= 0) mDetalle->set(r, fImporte, linea.precio);
        filaId = -1;
    };
    auto agrega = [&](int id, const fb::Decimal& unidades) -> LineaCompra* {
        ponPrecio();
        // AgregaArt does not say which row it used, so the new one is recognised as the id that
        // was not there before. If none is new, the importer gets a null pointer.
        QSet<mt::RowId> antes;
        for (int r = 0; r < mDetalle->rowCount(); ++r)
            if (mDetalle->integer(r, fID) > 0) antes.insert(mDetalle->rowId(r));
        if (!AgregaArt(id, unidades.toDouble(), QString(), QString())) return nullptr;
        for (int r = 0; r < mDetalle->rowCount(); ++r)
            if (mDetalle->integer(r, fID) > 0 && !antes.contains(mDetalle->rowId(r))) filaId = mDetalle->rowId(r);
        if (filaId < 0) return nullptr;
        linea = LineaCompra();
        return &linea;
    };
    const cmp::ResultadoExcel r = cmp::ImportaExcel(m_c).Importa(archivo, columnas, agrega);
    // No further call of agrega follows the last line, so its price is written here.
    ponPrecio();
    CapRap = capRap;
    if (!r.fallo) CalculaTotal();
    MsgBox(r.texto, r.titulo, r.flags);
    CalculaTotal();
    if (mDetalle->rowCount() > 0) Grid->setCurrentIndex(Modelo->indexOfRow(0, cClave));
}
