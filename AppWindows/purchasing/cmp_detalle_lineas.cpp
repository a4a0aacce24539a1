// The purchase editor's lines: an article added with its price and discount, a key typed into a
// line, a cell's edit with the price check, the totals, a line removed and a line's note. A tracked
// line asks for its batches or serial numbers (cmp_detalle_discretos.cpp) when it is captured.

#include "cmp_detalle.h"

#include "base/comun.h"
#include "base/conexiones.h"
#include "base/entorno.h"
#include "comun/mensajes.h"
#include "fb/statement.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"
#include "purchasing/inv_trasp_nota.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <cmath>

// Works on the table mDetalle, where a row whose fID is zero or less is an empty line. A typed key
// reaches AgregaArt through claveTecleada, which passes its row in m_filaClave; the other editable
// cells are checked and written by celdaEditada. A new article, a changed quantity, price or
// discount and a removed line end in CalculaTotal, which refreshes the derived amounts and the
// labels. Captured batches and serial numbers sit in mNumSeries under the line number fPartida, so
// that entry has to go when its line or its article does. Enter moves between cells through
// enterEnCelda.
void Tfcmp_detalle::vaciaLineas() {
    mt::UpdateGuard g(*mDetalle);
    mDetalle->clear();
    // Captures left behind would attach themselves to a later line that gets the same number.
    mNumSeries.clear();
}

// Returns the first row without an article and appends one only when there is none, so repeated
// calls do not pile up empty lines. The row returned need not be the last.
int Tfcmp_detalle::lineaVacia() {
    for (int r = 0; r < mDetalle->rowCount(); ++r)
        if (mDetalle->integer(r, fID) <= 0) return r;
    const int r = mDetalle->append();
    return r;
}

// Besides returning the total, it writes fNeto and fImpuestos on every line with an article and
// sets the three labels, so it must run after a change to price, quantity or discount. While
// editing, the total comes from documento(); for a stored document only in view, the database's
// figure replaces it.
Currency Tfcmp_detalle::CalculaTotal() {
    DocumentoCompra d = documento();
    const cmp::Totales t = d.Totales();
    // the lines' own amounts follow their prices
    for (int r = 0; r < mDetalle->rowCount(); ++r) {
        if (mDetalle->integer(r, fID) <= 0) continue;
        const Currency neto =
            cmp::Neto(mDetalle->money(r, fImporte), mDetalle->decimal(r, fCantidad), mDetalle->decimal(r, fDescuento));
        // The net is worked out first because the tax is taken on it, after the discount.
        mDetalle->set(r, fNeto, neto);
        mDetalle->set(r, fImpuestos, cmp::Impuestos(mDetalle->decimal(r, fPorcImpuesto), neto));
    }
    lbPartidas->setText(QStringLiteral("Partidas: ") + QString::number(mDetalle->rowCount()));
    lbUnidades->setText(QStringLiteral("Unidades: ") + QString::number(t.Unidades));
    // a stored document keeps the charges the ERP holds on its header
    Currency total = Nvo ? t.Total : t.Total + m_cargosErp;
    // The query replaces the total only when it returns a row. On an error or an empty result the
    // figure computed above stays and is shown.
    if (!enEdicion() && !Nvo && Id_Doc > 0) {
        // the ERP's own figure for a stored document in view
        try {
            fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
            s.setAutoStart(true);
            s.setSql(QStringLiteral("SELECT * FROM CALC_TOTALES_DOCTO_CM(:id, 'S')"));
            s.setParam(QStringLiteral("id"), qint64(Id_Doc));
            s.exec();
            // The total is read by its position in the procedure's output, so a change in the
            // order of those columns would change what is shown.
            if (s.next()) total = s.field(13).asCurrency();
            s.close();
        } catch (const std::exception& e) {
            MuestraFallo(e, QStringLiteral("Error"));
        }
    }
    // The zero before the decimal point is dropped: "0.50" becomes ".50", and "-0.50" becomes
    // "-.50" because the second case removes the character after the sign.
    QString txt = total.format(2);
    if (txt.startsWith(QLatin1String("0."))) txt.remove(0, 1);
    else if (txt.startsWith(QLatin1String("-0."))) txt.remove(1, 1);
    vTotal->setText(QStringLiteral("Total: $") + txt);
    return total;
}

// Returns true only when a line was filled with the article. False also covers a tracked article
// that already had a line, even if its quantity was raised, so a caller must not read false as
// nothing changed. The checks and lookups come before the first cell of a new line is written.
bool Tfcmp_detalle::AgregaArt(int ID, double Cantidad, const QString& Clave, const QString&) {
    if (!enEdicion()) {
        MsgBox(QStringLiteral("No se está modificando la compra, no se permite agregar artículos"), TituloAviso,
               mb::IconInformation);
        return false;
    }
    if (compraDeRecepcion()) {
        MsgBox(QStringLiteral("No es posible agregar artículos en una compra elaborada con recepciones."),
               TituloAviso, mb::IconInformation);
        return false;
    }
    // a price needs a currency: refused before anything is marked
    if (monedaElegida() <= 0 && !isVisible() && PrimeraV == false) show();
    if (!conMoneda()) return false;
    Modificado = true;
    // With this setting on, the article must have a row in PRECIOS_COMPRA for the current
    // supplier. The query selects a constant because only the existence of a row matters, and a
    // failed query refuses the article too.
    if (LigarProveedor) {
        bool ligado = false;
        try {
            fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
            s.setAutoStart(true);
            s.setSql(QStringLiteral("SELECT FIRST 1 1 FROM PRECIOS_COMPRA WHERE ARTICULO_ID = :a AND PROVEEDOR_ID = :p"));
            s.setParam(QStringLiteral("a"), qint64(ID));
            s.setParam(QStringLiteral("p"), qint64(CveProv));
            s.exec();
            ligado = s.next();
            s.close();
        } catch (const std::exception& e) {
            show();
            MuestraFallo(e);
            return false;
        }
        if (!ligado) {
            // The window may still be hidden at this point, so it is brought up before the
            // message.
            show();
            MsgBox(QStringLiteral("El artículo no está ligado ó no pertenece al proveedor seleccionado, favor de "
                                  "verificar."),
                   QStringLiteral("Error al seleccionar el artículo"), mb::IconInformation);
            return false;
        }
    }
    if (!isVisible()) show();
    std::optional<ArticuloCompra> a;
    try {
        a = m_docs->Articulo(ID);
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return false;
    }
    // An article without a name is treated like one that was not found.
    if (!a || a->nombre.trimmed().isEmpty()) {
        MsgBox(QStringLiteral("El artículo no existe"), TituloAviso, mb::IconInformation);
        return false;
    }
    // Status B is refused outright, while S and C below only ask, with No as the default button.
    if (a->estatus == QLatin1String("B")) {
        MsgBox(QStringLiteral("El artículo está dado de baja"), TituloAviso, mb::IconInformation);
        return false;
    }
    if (a->estatus == QLatin1String("S") || a->estatus == QLatin1String("C")) {
        if (MsgBox(QStringLiteral("El artículo está suspendido en compras. ¿Desea aún así agregar el artículo?"),
                   QStringLiteral("Compras"), mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes)
            return false;
    }
    // a tracked article has one line: the captures add to it
    if (a->seguimiento == QLatin1Char('S') || a->seguimiento == QLatin1Char('L')) {
        for (int r = 0; r < mDetalle->rowCount(); ++r) {
            if (mDetalle->integer(r, fID) != ID) continue;
            // the line by its id: removing the empty lines moves the rows below them
            const auto idFila = mDetalle->rowId(r);
            // Going from the last row down keeps the indexes still to visit valid. Row r itself
            // moves only once rows below index r are removed, after the loop has passed it, so
            // comparing with the original r stays correct.
            for (int v = mDetalle->rowCount() - 1; v >= 0; --v)
                if (v != r && mDetalle->integer(v, fID) <= 0) mDetalle->remove(v);
            // With an empty row 0 and the article in row 1, the removal leaves the article in row
            // 0, so the old index can no longer be used.
            const int fila = mDetalle->rowOfId(idFila);
            if (CapRap) {
                const fb::Decimal c = mDetalle->decimal(fila, fCantidad);
                // Adds one whole unit to a scaled integer: at scale 2, a value of 250 (2.50) gains
                // 100 and becomes 350 (3.50).
                mDetalle->set(fila, fCantidad, fb::Decimal{c.value + qint64(std::pow(10, c.scale)), c.scale});
                CalculaTotal();
                // the next scanned key goes to an empty line, never into this quantity
                enfocaCelda(lineaVacia(), cClave);
            } else {
                enfocaCelda(fila, cCantidad);
            }
            // The row the key was typed in may be among the empty ones just removed. False keeps
            // claveTecleada from moving the focus to that old index.
            return false;
        }
    }
    const int moneda = monedaElegida();
    Currency precio;
    fb::Decimal dscto{0, cmp::EscalaPorcentaje};
    // Price and discount are fetched before any cell is set, so a failure here leaves no
    // half-filled line.
    try {
        precio = m_docs->PrecioNuevaLinea(ID, CveProv, moneda);
        dscto = m_docs->CalDesc(CveProv, ID, fb::Decimal{1, 0});
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
        return false;
    }
    if (a->juego && !a->almacenable) {
        MsgBox(QStringLiteral("No es posible comprar juegos no almacenables."), TituloAviso, mb::IconInformation);
        return false;
    }
    // The row held in m_filaClave is used only if it still exists and has no article. Otherwise,
    // as when claveTecleada is not the caller and the value is -1, the first empty line is taken.
    const int r = m_filaClave >= 0 && m_filaClave < mDetalle->rowCount() && mDetalle->integer(m_filaClave, fID) <= 0
                      ? m_filaClave
                      : lineaVacia();
    // The double becomes an integer at scale 5 and is then brought to the column's scale: 2.5
    // gives 250000. Rounding, rather than cutting, keeps a product that falls just under a whole
    // number from losing a unit.
    const fb::Decimal cant = cmp::AEscala(fb::Decimal{qint64(std::llround(Cantidad * 100000)), 5}, cmp::EscalaCantidad);
    mDetalle->set(r, fID, ID);
    mDetalle->set(r, fContenido, a->contenido);
    mDetalle->set(r, fImporte, precio);
    // Keeps the price the line started with, apart from fImporte, which the user may change.
    mDetalle->set(r, fCostoInicial, precio);
    // The currency is stored with the price: entraRejilla compares it with the chosen one and
    // calls CambioCostos when they differ.
    mDetalle->set(r, fMonedaID, moneda);
    mDetalle->set(r, fCantidad, cant);
    // Both columns start equal, but an edit of the discount cell changes only fDescuento, so the
    // looked-up percentage stays in fPctjeErp.
    mDetalle->set(r, fPctjeErp, dscto);
    mDetalle->set(r, fDescuento, dscto);
    // claveTecleada passes an empty key, so the article's own key replaces whatever was typed.
    mDetalle->set(r, fClave, Clave.trimmed().isEmpty() ? a->clave : Clave);
    mDetalle->set(r, fArticulo, a->nombre);
    mDetalle->set(r, fUnidad, a->unidad);
    mDetalle->set(r, fPorcImpuesto, a->porcImpuesto);
    mDetalle->set(r, fSeguimiento, a->seguimiento.isNull() ? QString() : QString(a->seguimiento));
    mDetalle->set(r, fAlmacenable, a->almacenable);
    mDetalle->set(r, fJuego, a->juego);
    // With nothing received, celdaEditada applies no lower limit to the quantity beyond zero.
    mDetalle->set(r, fRecibidas, fb::Decimal{0, cmp::EscalaCantidad});
    // A row whose key was retyped keeps its line number. Otherwise the counter supplies it,
    // starting at 1: from 0, this line gets 1 and the next one 2.
    if (mDetalle->isNull(r, fPartida) || mDetalle->integer(r, fPartida) <= 0) {
        if (Partida <= 0) Partida = 1;
        mDetalle->set(r, fPartida, Partida++);
    }
    CalculaTotal();
    Grid->setFocus();
    NumerosDeLinea(r);
    return true;
}

// Empties the line, looks the text up and hands the article to AgregaArt for this same row. The
// previous article is read before the cells are cleared, since otroArticulo needs it to tell a
// retyped key from a change of article.
void Tfcmp_detalle::claveTecleada(int row, const QString& texto) {
    Modificado = true;
    // batches and serial numbers belong to the line's article: another article, or none, drops them
    const int antes = mDetalle->integer(row, fID);
    const int partida = mDetalle->integer(row, fPartida);
    // another article, or none, makes it a new line: no stored line id, so none of its links
    auto otroArticulo = [&](int id) {
        // The same article typed again keeps its captures and its stored line id.
        if (id == antes) return;
        if (partida > 0) mNumSeries.remove(partida);
        mDetalle->setNull(row, fIdDet);
    };
    // Clearing fID turns the row into an empty line, without which AgregaArt would not accept it
    // as the target. fPartida is left alone, so the line keeps its number.
    for (int f : {fID, fArticulo, fUnidad, fImporte, fCantidad, fNota})
        mDetalle->setNull(row, f);
    mDetalle->set(row, fClave, texto);
    if (texto.trimmed().isEmpty()) return otroArticulo(0);
    int id = 0;
    try {
        id = m_docs->BuscaClave(texto);
    } catch (const std::exception& e) {
        // A lookup that failed leaves the line without an article, so its captures and line id go
        // as well.
        otroArticulo(0);
        MuestraFallo(e, QStringLiteral("Error"));
        return;
    }
    otroArticulo(id);
    if (id <= 0) {
        MsgBox(QStringLiteral("El artículo con clave: '") + texto + QStringLiteral("' no existe, favor de verificar"),
               TituloAviso, mb::IconInformation);
        mDetalle->setNull(row, fClave);
        enfocaCelda(row, cClave);
        return;
    }
    Grid->setCurrentIndex(Modelo->indexOfRow(row, cClave));
    // the row typed in takes the article, not the first one without any
    m_filaClave = row;
    const bool agregado = AgregaArt(id, 1, QString(), QString());
    // Reset at once, so that an article added later by another route does not land in this row.
    m_filaClave = -1;
    if (agregado) {
        if (CapRap) {
            const int n = mDetalle->append();
            enfocaCelda(n, cClave);
        } else {
            enfocaCelda(row, cCantidad);
        }
    }
}

// Every path returns true, refusals included. A refused quantity or discount is not written, so
// the cell keeps its earlier value; a refused price can end at the initial one.
bool Tfcmp_detalle::celdaEditada(int row, int columna, const QVariant& valor) {
    if (!enEdicion()) return true;
    if (ChangeRecACom) {
        MsgBox(QStringLiteral("No es posible modificar una compra hecha a partir de una recepción."), TituloAviso,
               mb::IconInformation);
        return true;
    }
    const QString texto = valor.toString().trimmed();
    if (columna == cClave) {
        claveTecleada(row, texto);
        return true;
    }
    if (mDetalle->integer(row, fID) <= 0) {
        enfocaCelda(row, cClave);
        return true;
    }
    if (columna == cCantidad) {
        const std::optional<fb::Decimal> c = cmp::Cantidad(texto);
        if (!c || c->value < 0) {
            MsgBox(TextoCantidadInvalida, TituloAviso, mb::IconInformation);
            return true;
        }
        // The quantity may not fall below what was already received: with 5 received, 4 is refused
        // and 5 is accepted. Zero is valid when nothing was received.
        const fb::Decimal rec = mDetalle->decimal(row, fRecibidas);
        if (rec.value > 0 && c->toDouble() < rec.toDouble()) {
            MsgBox(TextoCantidadInvalida, TituloAviso, mb::IconInformation);
            return true;
        }
        mDetalle->set(row, fCantidad, cmp::AEscala(*c, cmp::EscalaCantidad));
        Modificado = true;
        CalculaTotal();
        // a tracked line's units are its batches' or serial numbers': its dialog says which
        NumerosDeLinea(row);
        return true;
    }
    if (columna == cDescuento) {
        const std::optional<fb::Decimal> p = cmp::Porcentaje(texto);
        // Both ends are valid: 0 and 100 pass, 100.5 does not.
        if (!p || p->value < 0 || p->toDouble() > 100) {
            MsgBox(QStringLiteral("El porcentaje de descuento está incorrecto."), TituloAviso, mb::IconInformation);
            return true;
        }
        mDetalle->set(row, fDescuento, cmp::AEscala(*p, cmp::EscalaPorcentaje));
        Modificado = true;
        CalculaTotal();
        return true;
    }
    if (columna == cPrecio) {
        const std::optional<Currency> p = Currency::fromString(texto);
        if (!p || p->raw() < 0) {
            MsgBox(QStringLiteral("El precio especificado no es válido"), TituloAviso, mb::IconInformation);
            return true;
        }
        // The price check works on a LineaCompra, so the document is built from the table and the
        // line is found by its number, not by its row. The new price is not in the table yet.
        DocumentoCompra d = documento();
        LineaCompra l;
        for (const LineaCompra& x : d.lineas)
            if (x.partida == mDetalle->integer(row, fPartida)) l = x;
        cmp::Variacion v;
        try {
            v = m_docs->RevisaPrecio(l, *p, CveProv, monedaElegida());
        } catch (const std::exception& e) {
            MuestraFallo(e, QStringLiteral("Error"));
            return true;
        }
        mDetalle->set(row, fCostoInicial, l.costoInicial);
        // The question appears only when the check marks the price as out of range, and No is the
        // default.
        if (v.fuera && MsgBox(v.pregunta, QStringLiteral("Compras"), mb::YesNo | mb::IconQuestion | mb::DefButton2) !=
                           mb::IdYes) {
            // A refusal puts back the initial price, not the one before this edit: with an initial
            // price of 100, a line at 105 whose new price of 150 is refused goes to 100.
            mDetalle->set(row, fImporte, l.costoInicial);
            CalculaTotal();
            return true;
        }
        mDetalle->set(row, fImporte, *p);
        Modificado = true;
        CalculaTotal();
        return true;
    }
    return true;
}

// When the price is fixed, this acts as if Enter had been pressed on it, which leads to the
// discount or beyond.
void Tfcmp_detalle::cantidadAceptada(int row) {
    if (Modelo->column(cPrecio).editable)
        enfocaCelda(row, cPrecio);
    else
        enterEnCelda(cPrecio);
}

// The column is a parameter because it need not be the current cell: a fixed column is passed over
// by calling this again for it. With price and discount both fixed, Enter on the quantity runs
// through both and ends at the next line. On a key cell without an article nothing moves.
void Tfcmp_detalle::enterEnCelda(int columna) {
    const int row = filaActual();
    if (row < 0) return;
    if (columna == cClave) {
        // quick capture: the next scan goes to an empty line
        if (mDetalle->integer(row, fID) > 0) {
            if (CapRap)
                enfocaCelda(lineaVacia(), cClave);
            else
                enfocaCelda(row, cCantidad);
        }
    } else if (columna == cCantidad || columna == cPrecio) {
        // a price or discount the settings keep fixed is passed over
        const int siguiente = columna == cCantidad ? cPrecio : cDescuento;
        if (Modelo->column(siguiente).editable)
            enfocaCelda(row, siguiente);
        else
            enterEnCelda(siguiente);
    } else if (columna == cDescuento) {
        // The last row decides, not the current one. If it is still empty, capture is taken as
        // finished and the focus leaves for the extra discount; otherwise a new line is opened.
        const int ultima = mDetalle->rowCount() - 1;
        if (mDetalle->integer(ultima, fID) <= 0) {
            vDescuento->setFocus();
        } else {
            const int n = mDetalle->append();
            enfocaCelda(n, cClave);
        }
    }
}

void Tfcmp_detalle::ListaArticulos() {
    // Prices, discounts and the supplier link are looked up by supplier, so an article cannot be
    // chosen before one is set.
    if (CveProv <= 0) {
        MsgBox(QStringLiteral("Primero debe seleccionar un proveedor"), TituloAviso, mb::IconInformation);
        vProv->clear();
        vProv->setFocus();
        return;
    }
    if (!SelectorLibrePara(this)) return;
    // With this false, AgregaArt may show a hidden window when no currency is chosen.
    PrimeraV = false;
    abreSelector();
}

void Tfcmp_detalle::BorraLinea() {
    if (!enEdicion()) return;
    if (compraDeRecepcion()) {
        MsgBox(QStringLiteral("No es posible eliminar un artículo que proviene de una Recepción."), TituloAviso,
               mb::IconInformation);
        return;
    }
    const int row = filaActual();
    if (row < 0) return;
    // The line number has to be read before the row is removed.
    mNumSeries.remove(mDetalle->integer(row, fPartida));
    mDetalle->remove(row);
    // One empty row is left so that there is still a line to type in.
    if (mDetalle->rowCount() == 0) mDetalle->append();
    Modificado = true;
    CalculaTotal();
}

// The dialog edits a copy of the note, which reaches the table only if the dialog reports it as
// accepted.
void Tfcmp_detalle::NotaLinea() {
    const int row = filaActual();
    if (row < 0 || mDetalle->integer(row, fID) <= 0) return;
    QString nota = mDetalle->text(row, fNota);
    // a longer note than the column holds would fail the save
    if (m_largoNota < 0) {
        // The column's length is asked for once and kept. Below zero means not asked yet; a
        // failure stores 0, so the query is not repeated for each note.
        try {
            m_largoNota = ObjetosBase(m_c).LargoCampo(QStringLiteral("DOCTOS_CM_DET"), QStringLiteral("NOTAS"));
        } catch (const std::exception&) {
            m_largoNota = 0;
        }
    }
    if (Tfinv_trasp_nota::Edita(this, mDetalle->text(row, fArticulo), nota, enEdicion(), m_largoNota)) {
        mDetalle->set(row, fNota, nota);
        Modificado = true;
    }
}
