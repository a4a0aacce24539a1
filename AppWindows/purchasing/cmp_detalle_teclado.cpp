// The purchase editor's keyboard and focus flow: Enter through the header into the grid, the grid's
// entry and exit, a line begun and never given an article dropped when the window loses the
// activation, Escape, and the grid's item "Números de Serie".

#include "cmp_detalle.h"

#include "base/avisos.h"
#include "comun/mensajes.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

void Tfcmp_detalle::conectaTeclado() {
    for (QWidget* w : {static_cast<QWidget*>(vFolio), static_cast<QWidget*>(vFactura), static_cast<QWidget*>(vFecha),
                       static_cast<QWidget*>(vMonedas), static_cast<QWidget*>(vObs)})
        w->installEventFilter(this);
    aNumSeries = new QAction(QStringLiteral("Números de Serie"), Grid);
    aNumSeries->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_L)});
    aNumSeries->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Grid->addAction(aNumSeries);
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(aNumSeries, &QAction::triggered, this, [this] { pmNumSeriesClick(); });
    // leaving the grid for another field of the window (a cell editor is the grid's own)
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* antes, QWidget* ahora) {
        if (!antes || !ahora || !isVisible()) return;
        const bool deRejilla = antes == Grid || Grid->isAncestorOf(antes);
        const bool aRejilla = ahora == Grid || Grid->isAncestorOf(ahora);
        if (deRejilla && !aRejilla && isAncestorOf(ahora)) saleRejilla();
    });
}

bool Tfcmp_detalle::teclado(QObject* o, QEvent* e) {
    if (o == Grid && e->type() == QEvent::FocusIn) {
        const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
        if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason) entraRejilla();
        return false;
    }
    if (e->type() != QEvent::KeyPress || !isVisible()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    if ((o == Grid || o == Grid->viewport()) && mods == Qt::ControlModifier &&
        (k->key() == Qt::Key_S || k->key() == Qt::Key_L)) {
        pmNumSeriesClick();
        return true;
    }
    if (mods != Qt::NoModifier || (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter)) return false;
    if (o == Grid) {
        // on a cell not opened for typing (after a dialog, a click) Enter goes on as from an opened one
        if (!enEdicion() || Delegado->editorAbierto) return false;
        enterEnCelda(Grid->currentIndex().column());
        return true;
    }
    if (o == vProv) {
        // a key to look up is the supplier field's own rule; its chosen supplier or a field that
        // takes none goes on
        if (!(vProv->isReadOnly() || (CveProv > 0 && vProv->text().trimmed() == NombreProv.trimmed()))) return false;
        siguienteEnCabecera(vProv);
        return true;
    }
    if (o == vFolio || o == vFactura || o == vFecha || o == vMonedas || o == vObs) {
        siguienteEnCabecera(static_cast<QWidget*>(o));
        return true;
    }
    return false;
}

void Tfcmp_detalle::siguienteEnCabecera(QWidget* desde) {
    // the currency comes with the supplier: after it, as after the supplier, the observations
    const QList<QWidget*> cadena{vFolio, vFactura, vFecha, vProv, vObs};
    const int i = cadena.indexOf(desde == vMonedas ? static_cast<QWidget*>(vProv) : desde);
    for (int j = i + 1; j < cadena.size(); ++j) {
        QWidget* w = cadena[j];
        if (!w->isVisible() || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus) continue;
        w->setFocus(Qt::TabFocusReason);
        if (auto* l = qobject_cast<QLineEdit*>(w)) l->selectAll();
        return;
    }
    entraRejilla();
}

void Tfcmp_detalle::entraRejilla() {
    if (!enEdicion()) {
        if (mDetalle->rowCount() > 0)
            enfocaCelda(std::max(filaActual(), 0), cClave);
        else
            Grid->setFocus();
        return;
    }
    if (mDetalle->rowCount() == 0) {
        const int r = lineaVacia();
        CalculaTotal();
        enfocaCelda(r, cClave);
        return;
    }
    const int actual = std::max(filaActual(), 0);
    if (mDetalle->integer(actual, fID) > 0 && mDetalle->integer(actual, fMonedaID) != monedaElegida()) CambioCostos();
    enfocaCelda(0, cClave);
}

void Tfcmp_detalle::saleRejilla() {
    if (!enEdicion() || pickerAbierto() || mDetalle->rowCount() == 0) return;
    const int ultima = mDetalle->rowCount() - 1;
    if (mDetalle->integer(ultima, fID) >= 1) return;
    mDetalle->remove(ultima);
    CalculaTotal();
}

void Tfcmp_detalle::changeEvent(QEvent* e) {
    if (perdioActivacion(e) && enEdicion()) descartaLineaVacia();
    EditorDocumento::changeEvent(e);
}

void Tfcmp_detalle::keyPressEvent(QKeyEvent* e) {
    // Escape closes (with the edit's question); one in an open cell only cancels that cell
    if (e->key() == Qt::Key_Escape && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        close();
        return;
    }
    EditorDocumento::keyPressEvent(e);
}

void Tfcmp_detalle::descartaLineaVacia() {
    const int r = filaActual();
    if (r < 0 || mDetalle->integer(r, fID) > 0) return;
    // what was typed into its key cell goes with it, unposted
    Delegado->descarta();
    mDetalle->remove(r);
    CalculaTotal();
}

void Tfcmp_detalle::pmNumSeriesClick() {
    if (TipoDcto == QLatin1Char('O') || !integracionInventarios()) {
        MsgBox(QStringLiteral("La configuración no tiene integración con inventarios."), TituloAviso,
               mb::IconInformation);
        return;
    }
    if (Delegado->editorAbierto) Delegado->confirma(Delegado->editorAbierto);
    NumerosDeLinea(filaActual());
    CalculaTotal();
}
