// The widget tree of the count editor.

#include "tfinv_mov.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The parent owns the button, so nothing here deletes it. NoFocus keeps the keyboard where it was
// when the bar is clicked: the field or cell being edited does not lose focus to the button.
QToolButton* botonBarra(const QString& texto, QStyle::StandardPixmap icono, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(texto);
    b->setIcon(parent->style()->standardIcon(icono));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLabel* sello(const QString& texto, const QString& color, QWidget* parent) {
    auto* l = new QLabel(texto, parent);
    l->setAlignment(Qt::AlignCenter);
    // One arg() call fills both %1 marks, because arg() replaces every occurrence of the lowest
    // numbered mark; text and border take the same colour.
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 3px solid %1; border-radius: 6px; "
                                    "font-weight: bold; font-size: 15pt; padding: 4px 10px; }")
                         .arg(color));
    // Hidden at birth: the stamps share one place in the header, and whichever fits the document
    // is shown later.
    l->hide();
    return l;
}

} // namespace

// Stacks bar, header, grid and footer in one vertical layout and fills the widget members as it
// goes. Code that touches those members must run after it. Signals are not connected here; only
// key forwarding and event filters are set up.
void Tfinv_mov::construye() {
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // the bar
    auto* barra = new QFrame(this);
    barra->setFrameShape(QFrame::StyledPanel);
    auto* hb = new QHBoxLayout(barra);
    hb->setContentsMargins(2, 2, 2, 2);
    hb->setSpacing(2);
    bGuardarCerrar = botonBarra(QStringLiteral("Guardar y cerrar"), QStyle::SP_DialogSaveButton, barra);
    bGuardarCerrar->setProperty("tag", -11);
    bGuardarNuevo = botonBarra(QStringLiteral("Guardar y nuevo"), QStyle::SP_DialogApplyButton, barra);
    bGuardarNuevo->setProperty("tag", -12);
    bModificar = botonBarra(QStringLiteral("Modificar (Ctrl + M)"), QStyle::SP_FileDialogContentsView, barra);
    // Checkable, so the button holds the edit state itself and emits toggled as well as clicked.
    bModificar->setCheckable(true);
    bNuevoDoc = botonBarra(QStringLiteral("Nuevo"), QStyle::SP_FileIcon, barra);
    bCancelar = botonBarra(QStringLiteral("Cancelar"), QStyle::SP_DialogCancelButton, barra);
    bEliminar = botonBarra(QStringLiteral("Eliminar"), QStyle::SP_TrashIcon, barra);
    bNoContados =
        botonBarra(QStringLiteral("Agregar Art. NO contados"), QStyle::SP_FileDialogNewFolder, barra);
    bTomaOriginal = botonBarra(QStringLiteral("Toma Original"), QStyle::SP_FileDialogInfoView, barra);
    bPrevio = botonBarra(QStringLiteral("Previsualización"), QStyle::SP_FileDialogDetailedView, barra);
    bEnviar = botonBarra(QStringLiteral("Enviar inventario"), QStyle::SP_ArrowForward, barra);
    bImprimir = botonBarra(QStringLiteral("Imprimir"), QStyle::SP_DialogYesButton, barra);
    bArriba = botonBarra(QStringLiteral("Arriba"), QStyle::SP_ArrowUp, barra);
    bAbajo = botonBarra(QStringLiteral("Abajo"), QStyle::SP_ArrowDown, barra);
    bArticulos = botonBarra(QStringLiteral("Lista de artículos(F4)"), QStyle::SP_FileDialogListView, barra);
    bArticulos->setToolTip(QStringLiteral("Lista de artículos"));
    // The order of this list is the order on the bar. A button created above but left out here
    // would have no place in the layout and would sit over the others at the bar's corner.
    for (QToolButton* b : {bGuardarCerrar, bGuardarNuevo, bModificar, bNuevoDoc, bCancelar, bEliminar, bNoContados,
                           bTomaOriginal, bPrevio, bEnviar, bImprimir, bArriba, bAbajo, bArticulos})
        hb->addWidget(b);
    hb->addStretch(1);
    raiz->addWidget(barra);

    // the header
    auto* cab = new QFrame(this);
    auto* g = new QGridLayout(cab);
    g->setContentsMargins(10, 6, 10, 6);
    vFolio = new QLineEdit(cab);
    vFolio->setReadOnly(true);
    vFolio->setMaximumWidth(200);
    vFecha = new QDateEdit(cab);
    vFecha->setCalendarPopup(true);
    vFecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    cbSucursal = new QComboBox(cab);
    cbAlmacen = new QComboBox(cab);
    cbSucursal->setMinimumWidth(220);
    cbAlmacen->setMinimumWidth(220);
    vDescripcion = new QPlainTextEdit(cab);
    vDescripcion->setMaximumHeight(52);
    // Tab moves on to the next field instead of writing a tab into the description.
    vDescripcion->setTabChangesFocus(true);
    g->addWidget(new QLabel(QStringLiteral("Folio del inventario"), cab), 0, 0);
    g->addWidget(vFolio, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Fecha:"), cab), 0, 2);
    g->addWidget(vFecha, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Sucursal:"), cab), 1, 0);
    g->addWidget(cbSucursal, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Almacén:"), cab), 1, 2);
    g->addWidget(cbAlmacen, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Descripción:"), cab), 2, 0);
    // One row high and three columns wide, so it runs under both the left and the right field of
    // the rows above.
    g->addWidget(vDescripcion, 2, 1, 1, 3);
    imgAplicado = sello(QStringLiteral("APLICADO"), QStringLiteral("#1f7a1f"), cab);
    imgEnviado = sello(QStringLiteral("ENVIADO"), QStringLiteral("#1f4f9a"), cab);
    imgPendiente = sello(QStringLiteral("PENDIENTE"), QStringLiteral("#b36b00"), cab);
    imgCancelado = sello(QStringLiteral("CANCELADO"), QStringLiteral("#b01c1c"), cab);
    // The stamps lie on top of one another in column 4, across rows 0 to 2, so no more than one
    // should be visible at a time.
    for (QLabel* l : {imgAplicado, imgEnviado, imgPendiente, imgCancelado})
        g->addWidget(l, 0, 4, 3, 1, Qt::AlignCenter);
    // Column 5 is empty and takes the spare width, which keeps fields and stamp together at the
    // left.
    g->setColumnStretch(5, 1);
    raiz->addWidget(cab);

    creaRejilla(this, {cClave, cCantidad});
    // Row height follows the font: a font 16 pixels high gives rows of 24.
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 8);
    // Hidden columns remain in the model, so the numbers of the other columns do not shift.
    Grid->setColumnHidden(cFolio, true);
    Grid->setColumnHidden(cUsuario, true);
    Delegado->teclaVentana = [this](QKeyEvent* k) { return teclaVentana(k); };
    // Keys arrive at the grid and mouse events at its viewport, so the filter is needed on both.
    Grid->installEventFilter(this);
    Grid->viewport()->installEventFilter(this);
    // The grid alone has a stretch factor and takes the extra height when the window grows.
    raiz->addWidget(Grid, 1);

    // search and totals
    auto* pie = new QFrame(this);
    auto* hp = new QHBoxLayout(pie);
    hp->setContentsMargins(8, 4, 8, 4);
    rbClave = new QRadioButton(QStringLiteral("Cla&ve"), pie);
    rbNombre = new QRadioButton(QStringLiteral("&Nombre"), pie);
    // Radio buttons with the same parent exclude each other, so checking this one is enough to
    // release the other.
    rbNombre->setChecked(true);
    Busca = new QLineEdit(pie);
    Busca->setMinimumWidth(260);
    Busca->installEventFilter(this);
    lbUnidades = new QLabel(QStringLiteral("Unidades:0"), pie);
    lbPartidas = new QLabel(QStringLiteral("Partidas:0"), pie);
    QFont f = lbUnidades->font();
    f.setBold(true);
    lbUnidades->setFont(f);
    lbPartidas->setFont(f);
    // Picking a search field with the mouse leaves the keyboard focus where it was.
    for (QRadioButton* r : {rbClave, rbNombre})
        r->setFocusPolicy(Qt::NoFocus);
    hp->addWidget(rbClave);
    hp->addWidget(rbNombre);
    hp->addWidget(Busca);
    hp->addStretch(1);
    hp->addWidget(lbUnidades);
    hp->addSpacing(24);
    hp->addWidget(lbPartidas);
    raiz->addWidget(pie);
}
