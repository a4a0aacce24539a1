// The purchase editor's batches and serial numbers: the capture dialog of a line, and the rows it
// gives back kept by line position.

#include "cmp_detalle.h"

#include "base/conexiones.h"
#include "comun/mensajes.h"
#include "fb/statement.h"
#include "memtable/table.h"
#include "purchasing/tfinv_lotes.h"
#include "purchasing/tfinv_numseries.h"

#include <QTableView>

// Queries the setting anew on each call. Only a value that is "S" after trimming gives true; a
// missing row or another value gives false. NumerosDeLinea puts this call last in its condition,
// so the query runs only for lines that could need it.
bool Tfcmp_detalle::integracionInventarios() {
    try {
        fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
        s.setAutoStart(true);
        s.setSql(QStringLiteral("SELECT FIRST 1 VALOR FROM REGISTRY WHERE NOMBRE = 'INTEG_IN_CM'"));
        s.exec();
        const bool si = s.next() && s.field(0).asString().trimmed() == QLatin1String("S");
        s.close();
        return si;
    } catch (const std::exception& e) {
        // unknown: no serial numbers asked
        MuestraFallo(e);
        return false;
    }
}

// Captures the batches or serial numbers of one row. It works on a copy of the document; the
// result goes back at the end, the rows to mNumSeries under the line's partida and the units to
// the grid. False means that the row has no article or needs no capture; a cancelled dialog still
// gives true.
bool Tfcmp_detalle::NumerosDeLinea(int row) {
    if (row < 0 || row >= mDetalle->rowCount() || mDetalle->integer(row, fID) <= 0) return false;
    const int partida = mDetalle->integer(row, fPartida);
    DocumentoCompra d = documento();
    LineaCompra* l = nullptr;
    // Matched by partida and not by row number, because grid rows without an article have no line
    // in the document. The pointer is valid only while d.lineas is not changed.
    for (LineaCompra& x : d.lineas)
        if (x.partida == partida) l = &x;
    if (!l) return false;
    const bool integra = l->seguimiento == u'S' && TipoDcto != u'O' && integracionInventarios();
    const cmp::Captura captura = cmp::CapturaDeLinea(TipoDcto, *l, integra);
    if (captura == cmp::Captura::Ninguna) return false;
    const QString unidades = l->cantidad.toString();
    if (captura == cmp::Captura::Lotes) {
        Tfinv_lotes dlg(m_c, l->articuloId, CveAlmacen, l->articulo, unidades, l->unidad, cmp::RenglonesDeLinea(*l),
                        enEdicion(), this);
        if (dlg.exec() == QDialog::Accepted)
            cmp::AplicaLotes(*l, dlg.renglones());
        else
            cmp::AplicaLotes(*l, cmp::RenglonesDeLinea(*l)); // the batches already there make the units
    } else {
        // Collects the serial numbers of the other lines for the dialog. This line's own are left
        // out, since they are passed separately as its rows.
        QStringList otras;
        for (auto it = mNumSeries.cbegin(); it != mNumSeries.cend(); ++it)
            if (it.key() != partida)
                for (const DiscretoCompra& x : it.value())
                    if (x.tipo == u'S') otras << x.clave;
        Tfinv_numseries dlg(m_c, l->articuloId, CveAlmacen, l->articulo, unidades, l->unidad,
                            cmp::RenglonesDeLinea(*l), otras, enEdicion(), this);
        if (dlg.exec() == QDialog::Accepted)
            cmp::AplicaSeries(*l, dlg.renglones());
        else if (!l->discretos.isEmpty())
            cmp::AplicaSeries(*l, cmp::RenglonesDeLinea(*l)); // the serial numbers already there make the units
        else
            return true;
    }
    // the editor outside edit mode only shows them
    if (!enEdicion()) return true;
    // A line without rows has no entry at all, so pedirNumeros finds it incomplete instead of
    // summing an empty list.
    if (l->discretos.isEmpty())
        mNumSeries.remove(partida);
    else
        mNumSeries.insert(partida, l->discretos);
    // The row is looked up again by partida after the dialog instead of relying on the position
    // received; -1 means that no row with an article holds it.
    const int fila = [&] {
        for (int r = 0; r < mDetalle->rowCount(); ++r)
            if (mDetalle->integer(r, fPartida) == partida && mDetalle->integer(r, fID) > 0) return r;
        return -1;
    }();
    if (fila >= 0) mDetalle->set(fila, fCantidad, l->cantidad);
    Modificado = true;
    CalculaTotal();
    return true;
}

// Opens the capture for one line after another, or only for the incomplete ones with
// soloFaltantes. The partidas are gathered first and each row is found again just before its
// dialog.
void Tfcmp_detalle::pedirNumeros(bool soloFaltantes) {
    // a line is complete when its rows make its units
    auto completa = [this](int r) {
        const auto it = mNumSeries.constFind(mDetalle->integer(r, fPartida));
        if (it == mNumSeries.constEnd()) return false;
        qint64 suma = 0;
        // Both sides are brought to the same scale before their raw integers are compared: batches
        // of 3 and 2 complete a line of 5, whether that quantity is held as 5 or 5.00.
        for (const DiscretoCompra& x : *it)
            suma += x.unidades.rescaled(cmp::EscalaCantidad).value;
        return suma == mDetalle->decimal(r, fCantidad).rescaled(cmp::EscalaCantidad).value;
    };
    QList<int> partidas;
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (mDetalle->integer(r, fID) > 0 && !(soloFaltantes && completa(r)))
            partidas << mDetalle->integer(r, fPartida);
    // by position: a dialog may not change which rows hold which line
    for (int p : partidas)
        for (int r = 0; r < mDetalle->rowCount(); ++r)
            if (mDetalle->integer(r, fPartida) == p && mDetalle->integer(r, fID) > 0) {
                // The result is not looked at: a line that needs no capture, or a cancelled
                // dialog, does not stop the remaining lines.
                NumerosDeLinea(r);
                break;
            }
}
