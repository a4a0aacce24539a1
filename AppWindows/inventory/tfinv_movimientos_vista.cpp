// The widget tree of the movement editor.

#include "tfinv_movimientos.h"

#include "memtable/table.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the editor's widgets in one pass from top to bottom: the button bar, the header grid, the
// grid of lines, then the search and totals row. Small local lambdas create the repeated pieces
// and place them, so the order of their calls is the order on screen. Nothing is loaded here:
// apart from CbMov the combos stay empty, and the buttons get no handlers. creaRejilla comes
// before any use of Grid and Delegado. An Enter in a cell travels from the delegate through
// enterPosteado to EnterEnCelda, one turn of the event loop later.
void Tfinv_movimientos::construye() {
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(6, 4, 6, 6);

    // the bar
    auto* barra = new QHBoxLayout;
    auto boton = [&](const QString& texto, QStyle::StandardPixmap icono, const QString& hint = QString()) {
        auto* b = new QToolButton(this);
        b->setText(texto);
        b->setIcon(style()->standardIcon(icono));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        // Clicking a bar button leaves the keyboard focus where it was, so an open cell editor
        // gets no focus-out and can still hold an unposted value when the button's handler runs.
        b->setFocusPolicy(Qt::NoFocus);
        if (!hint.isEmpty()) b->setToolTip(hint);
        barra->addWidget(b);
        return b;
    };
    bGuardarCerrar = boton(QStringLiteral(" Guardar y cerrar"), QStyle::SP_DialogSaveButton);
    bGuardarNuevo = boton(QStringLiteral("G&uardar y nuevo"), QStyle::SP_DialogApplyButton,
                          QStringLiteral("Guardar y nuevo - F12"));
    bNuevoDoc = boton(QString(), QStyle::SP_FileIcon, QStringLiteral("Nuevo documento."));
    bImprimir = boton(QString(), QStyle::SP_FileDialogContentsView, QStringLiteral("Imprimir"));
    bModificar = boton(QStringLiteral("Modificar"), QStyle::SP_FileDialogDetailedView,
                       QStringLiteral("Modificar (Ctrl + M)"));
    // A click flips the checked state before the clicked signal goes out, so a handler receives
    // the new state, not the old one.
    bModificar->setCheckable(true);
    bCancelar = boton(QStringLiteral("Cancelar el traspaso"), QStyle::SP_DialogCancelButton,
                      QStringLiteral("Cancelar documento."));
    bArriba = boton(QStringLiteral("Arriba"), QStyle::SP_ArrowUp,
                    QStringLiteral("Ir a documento anterior (Ctrl + Shift + Arriba)"));
    bAbajo = boton(QStringLiteral("Abajo"), QStyle::SP_ArrowDown,
                   QStringLiteral("Ir al siguiente documento (Ctrl + Shift + Abajo)"));
    bArticulos = boton(QStringLiteral("Lista de artículos(F4)"), QStyle::SP_FileDialogListView);
    barra->addStretch(1);
    raiz->addLayout(barra);

    // the header
    auto* cab = new QGridLayout;
    cab->setHorizontalSpacing(8);
    // Puts the label at col and its field at col + 1: a call with column 2 fills columns 2 and 3.
    // The buddy link makes the label's & letter move the focus to the field.
    auto etiqueta = [&](const QString& texto, QWidget* socio, int fila, int col) {
        auto* l = new QLabel(texto, this);
        l->setBuddy(socio);
        cab->addWidget(l, fila, col);
        cab->addWidget(socio, fila, col + 1);
        return l;
    };
    CbMov = new QComboBox(this);
    CbMov->addItems({QStringLiteral("Entrada"), QStringLiteral("Salida")});
    CbMov->setPlaceholderText(QStringLiteral("<--Seleccione movimiento-->"));
    // Adding items to an empty combo selects the first one, so the index goes back to -1
    // afterwards. That shows the placeholder and leaves the movement unchosen; Entrada is then 0
    // and Salida 1.
    CbMov->setCurrentIndex(-1);
    vConceptos = new QComboBox(this);
    vSucursal = new QComboBox(this);
    vSucursal->setPlaceholderText(QStringLiteral("< Seleccione una sucursal >"));
    vAlmacenes = new QComboBox(this);
    vSucursalDest = new QComboBox(this);
    vDestino = new QComboBox(this);
    for (QComboBox* cb : {CbMov, vConceptos, vSucursal, vAlmacenes, vSucursalDest, vDestino})
        cb->setMinimumWidth(250);
    etiqueta(QStringLiteral("&Movimiento:"), CbMov, 0, 0);
    etiqueta(QStringLiteral("&Concepto:"), vConceptos, 1, 0);
    etiqueta(QStringLiteral("&Sucursal:"), vSucursal, 2, 0);
    etiqueta(QStringLiteral("&Almacén:"), vAlmacenes, 3, 0);
    lbSucursalDest = etiqueta(QStringLiteral("&Sucursal Destino:"), vSucursalDest, 4, 0);
    lbDestino = etiqueta(QStringLiteral("&Destino:"), vDestino, 5, 0);

    edtFolio = new QLineEdit(this);
    edtFolio->setReadOnly(true);
    edtFolio->setFocusPolicy(Qt::NoFocus);
    vFecha = new QDateEdit(this);
    vFecha->setCalendarPopup(true);
    vFecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    vObs = new QPlainTextEdit(this);
    vObs->setToolTip(QStringLiteral("Observaciones"));
    // Without this, Tab would insert a tab character and the keyboard could not leave the box with
    // it.
    vObs->setTabChangesFocus(true);
    vObs->setFixedHeight(vObs->fontMetrics().height() * 4);
    etiqueta(QStringLiteral("&Folio del inventario:"), edtFolio, 0, 2);
    etiqueta(QStringLiteral("Fecha:"), vFecha, 1, 2);
    auto* lbObs = new QLabel(QStringLiteral("&Descripción:"), this);
    lbObs->setBuddy(vObs);
    cab->addWidget(lbObs, 2, 2, Qt::AlignTop);
    // Spans rows 2 to 4 of column 3, beside the branch, warehouse and destination branch rows.
    cab->addWidget(vObs, 2, 3, 3, 1);

    // the status pictures share one place
    auto sello = [&](const QString& texto, const QColor& color) {
        auto* l = new QLabel(texto, this);
        QFont f = l->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.4);
        l->setFont(f);
        l->setAlignment(Qt::AlignCenter);
        // Both %1 marks take the same colour name, so a single arg call paints the text and the
        // border alike.
        l->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 3px solid %1; border-radius: 6px; "
                                        "padding: 4px 10px; }")
                             .arg(color.name()));
        // The three stamps occupy the same cells, rows 0 to 2 of column 4, and would be drawn over
        // each other if shown together. They start hidden, and whoever shows one must hide the
        // other two.
        l->hide();
        cab->addWidget(l, 0, 4, 3, 1, Qt::AlignCenter);
        return l;
    };
    imgCancelado = sello(QStringLiteral("CANCELADO"), QColor(190, 20, 20));
    imgPendiente = sello(QStringLiteral("PENDIENTE"), QColor(200, 120, 0));
    imgAplicado = sello(QStringLiteral("APLICADO"), QColor(20, 130, 40));
    // Column 4 takes the spare width, which keeps the labels and fields packed to the left.
    cab->setColumnStretch(4, 1);
    raiz->addLayout(cab);

    // the lines
    creaRejilla(this);
    // Tab leaves the grid instead of walking through its cells.
    Grid->setTabKeyNavigation(false);
    Grid->setSortingEnabled(false);
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    Grid->horizontalHeader()->setSectionsMovable(false);
    // The user cannot drag the column widths; only code can change them.
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // the cell opens with its value selected; Enter posts it, and past the key cell (which moves on
    // by itself once its article is added) the window takes the next step
    Delegado->Columna = cxField;
    Delegado->apertura = DelegadoCaptura::Apertura::Valor;
    Delegado->textoEditor = &Tfinv_movimientos::textoEnCelda;
    Delegado->enterPosteado = [this](int columna) {
        // a refused value keeps its cell
        if (columna == cClave || celdaRechazada()) return;
        QPointer<Tfinv_movimientos> w(this);
        // The zero timer lets the delegate return from its own Enter handling before EnterEnCelda
        // moves on or opens another cell. The window can be destroyed in the meantime: as the
        // timer's context it cancels the call, and the QPointer checks again.
        QTimer::singleShot(0, this, [w] {
            if (w) w->EnterEnCelda();
        });
    };
    // The window's eventFilter sees the grid's events before the grid does, and returning true
    // there stops them.
    Grid->installEventFilter(this);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] {
        if (enEdicion() && mDetalle->rowCount() == 0) nuevaFila();
    });
    raiz->addWidget(Grid, 1);

    // totals and search
    auto* pie = new QHBoxLayout;
    rbClave = new QRadioButton(QStringLiteral("Cla&ve"), this);
    rbNombre = new QRadioButton(QStringLiteral("&Nombre"), this);
    // Agrees with cxField, which starts as cNombre. The two radio buttons share a parent, so
    // checking one clears the other.
    rbNombre->setChecked(true);
    vBusca = new QLineEdit(this);
    vBusca->setObjectName(QStringLiteral("vBusca"));
    vBusca->setFixedWidth(260);
    lbPartidas = new QLabel(QStringLiteral("Partidas:0"), this);
    lbUnidades = new QLabel(QStringLiteral("Unidades:0"), this);
    lbUnidades->setToolTip(QStringLiteral("Suma de piezas enviadas y recibidas"));
    pie->addWidget(rbClave);
    pie->addWidget(rbNombre);
    pie->addWidget(vBusca);
    pie->addStretch(1);
    pie->addWidget(lbPartidas);
    pie->addSpacing(24);
    pie->addWidget(lbUnidades);
    raiz->addLayout(pie);

    setFixedSize(980, 640);
}
