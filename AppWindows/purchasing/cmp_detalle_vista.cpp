// The widget tree of the purchase editor.

#include "cmp_detalle.h"

#include "comun/editor_documento.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Gives empty text for a row without an article or a null cell, so an empty line shows no zeros.
// The upper number of decimals follows the value's scale but never drops below minDec: with minDec
// 2, scale 5 gives 5 and scale 0 gives 2.
QString decimalTexto(const mt::RowRef& r, int campo, int minDec) {
    if (r.integer(Tfcmp_detalle::fID) <= 0 || r.isNull(campo)) return QString();
    const fb::Decimal d = r.decimal(campo);
    return FormatoNumero(d.toDouble(), minDec, std::max(minDec, d.scale));
}

// Money is shown with two decimals here, while the cell's editor opens with four.
QString dineroTexto(const mt::RowRef& r, int campo) {
    if (r.integer(Tfcmp_detalle::fID) <= 0 || r.isNull(campo)) return QString();
    return r.money(campo).format(2);
}

} // namespace

// Builds the window in an order that matters: the line table and its columns first, then the tool
// bar, the header fields, the grid and the footer, and the signals at the end. Filling a combo box
// already emits a change of index, so a connection made earlier would run CalculaTotal before the
// footer labels it writes to exist.
void Tfcmp_detalle::construye() {
    using mt::Field;
    using mt::Type;
    // Rows are read by position through constants such as fID and fCantidad, so the order of these
    // fields must stay in step with them. The decimal scales match the ones AgregaArt and
    // celdaEditada convert to before writing.
    creaLineas({Field{QStringLiteral("ID"), Type::Integer}, Field{QStringLiteral("Clave"), Type::Text, 20},
                Field{QStringLiteral("Articulo"), Type::Text, 200},
                Field{QStringLiteral("Cantidad"), Type::Decimal, 0, cmp::EscalaCantidad},
                Field{QStringLiteral("Unidad"), Type::Text, 20}, Field{QStringLiteral("Importe"), Type::Money},
                Field{QStringLiteral("Descuento"), Type::Decimal, 0, cmp::EscalaPorcentaje},
                Field{QStringLiteral("pctje_dscto"), Type::Decimal, 0, cmp::EscalaPorcentaje},
                Field{QStringLiteral("porc_impuesto"), Type::Decimal, 0, cmp::EscalaPorcentaje},
                Field{QStringLiteral("Neto"), Type::Money}, Field{QStringLiteral("Impuestos"), Type::Money},
                Field{QStringLiteral("Recibidas"), Type::Decimal, 0, cmp::EscalaCantidad},
                Field{QStringLiteral("Contenido"), Type::Decimal, 0, 6},
                Field{QStringLiteral("Partida"), Type::Integer}, Field{QStringLiteral("Nota"), Type::Text, 250},
                Field{QStringLiteral("Seguimiento"), Type::Text, 1}, Field{QStringLiteral("IdDet"), Type::Integer},
                Field{QStringLiteral("CostoInicial"), Type::Money}, Field{QStringLiteral("MonedaID"), Type::Integer},
                Field{QStringLiteral("Almacenable"), Type::Bool}, Field{QStringLiteral("Juego"), Type::Bool}},
               {fID, fCantidad, cClave, cCantidad}, true);
    FieldIndex = fArticulo;
    // The order must match cClave, cCantidad, cPrecio and cDescuento, which celdaEditada and
    // enterEnCelda compare against. Field names and headings differ: the field Importe is headed
    // "Precio", and the heading "Importe" belongs to Neto. The closing true stands on the four
    // columns celdaEditada handles.
    Modelo->setColumns({
        {QStringLiteral("Clave"), QStringLiteral("Clave"), 130, {}, {}, false, true},
        {QStringLiteral("Articulo"), QStringLiteral("Artículo"), 330},
        {QStringLiteral("Cantidad"), QStringLiteral("Cantidad"), 90, Qt::AlignRight | Qt::AlignVCenter,
         [](const mt::RowRef& r) { return decimalTexto(r, fCantidad, 2); }, false, true},
        {QStringLiteral("Unidad"), QStringLiteral("Unidad"), 80},
        {QStringLiteral("Importe"), QStringLiteral("Precio"), 100, Qt::AlignRight | Qt::AlignVCenter,
         [](const mt::RowRef& r) { return dineroTexto(r, fImporte); }, false, true},
        {QStringLiteral("Descuento"), QStringLiteral("Descuento"), 80, Qt::AlignRight | Qt::AlignVCenter,
         [](const mt::RowRef& r) { return decimalTexto(r, fDescuento, 2); }, false, true},
        {QStringLiteral("Neto"), QStringLiteral("Importe"), 110, Qt::AlignRight | Qt::AlignVCenter,
         [](const mt::RowRef& r) { return dineroTexto(r, fNeto); }},
        {QStringLiteral("Recibidas"), QStringLiteral("Recibidas"), 90, Qt::AlignRight | Qt::AlignVCenter,
         [](const mt::RowRef& r) { return decimalTexto(r, fRecibidas, 2); }},
    });
    // Passes what was typed to celdaEditada, which validates it and writes the table itself. Roles
    // other than EditRole are left to the model by returning false.
    Modelo->setEditHook([this](int row, int column, const QVariant& value, int role) {
        if (role != Qt::EditRole) return false;
        // a cell opened and left as it was changes nothing: no line added again, no price asked
        // again, no batch dialog
        if (!cierreDeCelda().tecleado) return true;
        return celdaEditada(row, column, value);
    });

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(4, 4, 4, 4);

    // the tool bar
    auto* barra = new QHBoxLayout;
    // Each call adds its button at the end of the bar, so the order of the calls is the order on
    // screen.
    auto boton = [&](const QString& texto, QStyle::StandardPixmap icono, int tag = 0) {
        auto* b = new QToolButton(this);
        b->setText(texto);
        b->setIcon(style()->standardIcon(icono));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        if (tag) b->setProperty("tag", tag);
        barra->addWidget(b);
        return b;
    };
    bGuardarCerrar = boton(QStringLiteral("&Guardar y cerrar"), QStyle::SP_DialogSaveButton);
    bGuardarNuevo = boton(QStringLiteral("G&uardar y nuevo"), QStyle::SP_DialogApplyButton);
    bImprimir = boton(QStringLiteral("Imprimir"), QStyle::SP_FileDialogDetailedView);
    bNuevo = boton(QStringLiteral("Nuevo"), QStyle::SP_FileIcon);
    bModificar = boton(QStringLiteral("Modificar"), QStyle::SP_FileDialogContentsView);
    // Checkable, so the button can stay pressed to show a state.
    bModificar->setCheckable(true);
    bModificar->setToolTip(QStringLiteral("Modificar (Ctrl + M)"));
    bCancelar = boton(QStringLiteral("Cancelar la compra"), QStyle::SP_DialogCancelButton);
    bArriba = boton(QStringLiteral("Arriba"), QStyle::SP_ArrowUp);
    bAbajo = boton(QStringLiteral("Abajo"), QStyle::SP_ArrowDown);
    bArticulos = boton(QStringLiteral("Lista de artículos "), QStyle::SP_FileDialogListView);
    bElaborar = boton(QStringLiteral("Elaborar"), QStyle::SP_ArrowForward);
    auto* mElaborar = new QMenu(bElaborar);
    mElaborar->addAction(QStringLiteral("Compra"));
    mElaborar->addAction(QStringLiteral("Recepción"));
    bElaborar->setMenu(mElaborar);
    // A click opens the menu directly, since the button has no action of its own.
    bElaborar->setPopupMode(QToolButton::InstantPopup);
    bElaborar->setEnabled(false);
    bExcel = boton(QStringLiteral("Excel"), QStyle::SP_DriveHDIcon);
    auto* mExcel = new QMenu(bExcel);
    connect(mExcel->addAction(QStringLiteral("Importar")), &QAction::triggered, this, [this] { dxBarButton8Click(); });
    bExcel->setMenu(mExcel);
    bExcel->setPopupMode(QToolButton::InstantPopup);
    bExcel->setEnabled(false);
    barra->addStretch(1);
    lbTipo = new QLabel(this);
    QFont ft = lbTipo->font();
    ft.setPointSize(ft.pointSize() + 4);
    ft.setBold(true);
    lbTipo->setFont(ft);
    barra->addWidget(lbTipo);
    raiz->addLayout(barra);
    aCapRap = new QAction(QStringLiteral("Captura rápida"), this);
    aCapRap->setCheckable(true);
    // CapRap is what AgregaArt, claveTecleada and enterEnCelda read to decide where the focus goes
    // next. The signal fires only when the state changes, so creating the action leaves CapRap as
    // it was.
    connect(aCapRap, &QAction::toggled, this, [this](bool on) { CapRap = on; });

    Tabs = new QTabWidget(this);
    auto* general = new QWidget(Tabs);
    auto* g = new QVBoxLayout(general);
    auto* cab = new QGridLayout;
    // Returns the label so that one whose text or visibility changes later can be kept, as
    // lbFactura is.
    auto etiqueta = [&](const QString& t, int fila, int col) {
        auto* l = new QLabel(t, general);
        cab->addWidget(l, fila, col);
        return l;
    };
    // Limits the length and turns typed text into capitals as it is entered. Text set from code is
    // not converted, because textEdited fires only for the user's typing.
    auto mayusculas = [](QLineEdit* e, int largo) {
        e->setMaxLength(largo);
        // Calling setText inside the handler does not emit textEdited, so it cannot call itself
        // again. The field is also the connection's context, so the captured pointer is not used
        // after the field is destroyed.
        QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
            if (t != t.toUpper()) {
                // setText sends the cursor to the end, so its place is saved: typing "b" between
                // the letters of "AC" gives "ABC" with the cursor still after the B.
                const int p = e->cursorPosition();
                e->setText(t.toUpper());
                e->setCursorPosition(p);
            }
        });
    };
    etiqueta(QStringLiteral("Folio:"), 0, 0);
    vFolio = new QLineEdit(general);
    mayusculas(vFolio, 9);
    cab->addWidget(vFolio, 0, 1);
    lbFactura = etiqueta(QStringLiteral("Factura:"), 0, 2);
    vFactura = new QLineEdit(general);
    mayusculas(vFactura, 9);
    cab->addWidget(vFactura, 0, 3);
    etiqueta(QStringLiteral("Fecha:"), 0, 4);
    vFecha = new QDateEdit(general);
    vFecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    vFecha->setCalendarPopup(true);
    cab->addWidget(vFecha, 0, 5);
    lHora = new QLabel(general);
    cab->addWidget(lHora, 0, 6);
    etiqueta(QStringLiteral("Proveedor:"), 1, 0);
    auto* prov = new QHBoxLayout;
    vProv = new QLineEdit(general);
    vProv->setToolTip(QStringLiteral("Teclee la clave ó pulse el botón para elegir un proveedor"));
    // conectaTeclado installs the filter on the other header fields but not on this one; without
    // this line, teclado would not see Enter here.
    vProv->installEventFilter(this);
    bProv = new QToolButton(general);
    bProv->setText(QStringLiteral("..."));
    prov->addWidget(vProv, 1);
    prov->addWidget(bProv);
    cab->addLayout(prov, 1, 1, 1, 3);
    etiqueta(QStringLiteral("Moneda:"), 1, 4);
    vMonedas = new QComboBox(general);
    vMonedas->setSizeAdjustPolicy(QComboBox::AdjustToContents); // filled after the window is shown
    cab->addWidget(vMonedas, 1, 5);
    chb_impresa = new QCheckBox(QStringLiteral("Forma Impresa"), general);
    chb_impresa->setEnabled(false);
    cab->addWidget(chb_impresa, 1, 6);
    etiqueta(QStringLiteral("Observaciones:"), 2, 0);
    vObs = new QLineEdit(general);
    vObs->setMaxLength(200);
    cab->addWidget(vObs, 2, 1, 1, 3);
    etiqueta(QStringLiteral("Descuento extra:"), 2, 4);
    auto* desc = new QHBoxLayout;
    vTipoDesc = new QComboBox(general);
    vTipoDesc->addItems({QStringLiteral("porcentaje"), QStringLiteral("importe")});
    vDescuento = new QLineEdit(QStringLiteral("0"), general);
    // Accepts up to 12 digits and, after a point, up to 4 decimals: "12.5" and ".5" pass, "-1" and
    // "1,5" do not. The field may also be empty, so its text is not always a number.
    vDescuento->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[0-9]{0,12}(\\.[0-9]{0,4})?$")), vDescuento));
    desc->addWidget(vTipoDesc);
    desc->addWidget(vDescuento);
    cab->addLayout(desc, 2, 5, 1, 2);
    lbEstatus = new QLabel(general);
    QFont fe = lbEstatus->font();
    fe.setPointSize(fe.pointSize() + 6);
    fe.setBold(true);
    lbEstatus->setFont(fe);
    lbEstatus->setStyleSheet(QStringLiteral("color: rgb(190, 20, 20);"));
    cab->addWidget(lbEstatus, 0, 7, 3, 1, Qt::AlignCenter);
    // The spare width goes to column 3, where the invoice field sits and where the supplier and
    // observations fields end.
    cab->setColumnStretch(3, 1);
    g->addLayout(cab);

    // Grid and Delegado are used from here on, so this call has to precede their settings. The
    // columns listed are the four that take typing.
    creaRejilla(general, {cClave, cCantidad, cPrecio, cDescuento});
    // Tab leaves the grid instead of walking its cells. Leaving for another field of the window is
    // what makes saleRejilla drop a last line without an article.
    Grid->setTabKeyNavigation(false);
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    // Lets teclado see the grid's own Enter and the focus arriving by Tab.
    Grid->installEventFilter(this);
    Delegado->apertura = DelegadoCaptura::Apertura::Valor;
    // Supplies the text a cell's editor opens with, which is not the text displayed: a price of
    // 12.3456 shows two decimals in the grid but opens with all four, so an edit starts from the
    // stored figure. A null cell opens empty, and so does an index without a table row.
    Delegado->textoEditor = [this](const QModelIndex& i) {
        const int row = Modelo->tableRow(i);
        if (row < 0) return QString();
        switch (i.column()) {
        case cCantidad: return mDetalle->isNull(row, fCantidad) ? QString() : mDetalle->decimal(row, fCantidad).toString();
        case cPrecio: return mDetalle->isNull(row, fImporte) ? QString() : mDetalle->money(row, fImporte).toString(4);
        case cDescuento:
            return mDetalle->isNull(row, fDescuento) ? QString() : mDetalle->decimal(row, fDescuento).toString();
        default: return mDetalle->text(row, fClave);
        }
    };
    // Enter in an open editor continues along the same path teclado uses for a cell that is not
    // open, so both move the focus alike.
    Delegado->enterPosteado = [this](int columna) { enterEnCelda(columna); };
    g->addWidget(Grid, 1);

    auto* pie = new QHBoxLayout;
    lbPartidas = new QLabel(QStringLiteral("Partidas: 0"), general);
    lbUnidades = new QLabel(QStringLiteral("Unidades: 0"), general);
    // A placeholder until CalculaTotal first writes the label.
    vTotal = new QLabel(QStringLiteral("Total: 0.00"), general);
    QFont fTotal = vTotal->font();
    fTotal.setBold(true);
    fTotal.setPointSize(fTotal.pointSize() + 3);
    vTotal->setFont(fTotal);
    pie->addWidget(lbPartidas);
    pie->addSpacing(20);
    pie->addWidget(lbUnidades);
    pie->addStretch(1);
    pie->addWidget(vTotal);
    g->addLayout(pie);
    Tabs->addTab(general, QStringLiteral("General"));
    auto* relacionados = new QWidget(Tabs);
    Tabs->addTab(relacionados, QStringLiteral("Documentos Relacionados"));
    // The index is the order of the addTab calls, so inserting a tab before this one would disable
    // the wrong page.
    Tabs->setTabEnabled(1, false);
    auto* cfd = new QWidget(Tabs);
    Tabs->addTab(cfd, QStringLiteral("CFD"));
    construyeCfd(cfd);
    raiz->addWidget(Tabs, 1);
    resize(1100, 650);

    connect(bGuardarCerrar, &QToolButton::clicked, this, [this] { GuardarCerrar(); });
    connect(bGuardarNuevo, &QToolButton::clicked, this, [this] { GuardarNuevo(); });
    connect(bImprimir, &QToolButton::clicked, this, [this] { Imprime(); });
    connect(bNuevo, &QToolButton::clicked, this, [this] { NuevoClick(); });
    connect(bModificar, &QToolButton::clicked, this, [this] { Modificar(); });
    connect(bCancelar, &QToolButton::clicked, this, [this] { CancelarCompra(); });
    connect(bArriba, &QToolButton::clicked, this, [this] { Arriba(); });
    connect(bAbajo, &QToolButton::clicked, this, [this] { Abajo(); });
    connect(bArticulos, &QToolButton::clicked, this, [this] { ListaArticulos(); });
    connect(bProv, &QToolButton::clicked, this, [this] { EligeProveedor(); });
    // textEdited ignores text set from code, so filling the field for a loaded document does not
    // mark it as modified.
    connect(vObs, &QLineEdit::textEdited, this, [this] { Modificado = true; });
    // Unlike textEdited, this signal also fires when code fills the list or selects an entry. The
    // test keeps such changes from touching the lines' costs while the document is only in view.
    connect(vMonedas, &QComboBox::currentIndexChanged, this, [this] {
        if (enEdicion()) CambioCostos();
    });
    // Reacts to typing only, so code that sets this discount has to call CalculaTotal itself. The
    // type combo below recalculates on either kind of change.
    connect(vDescuento, &QLineEdit::textEdited, this, [this] { CalculaTotal(); });
    connect(vTipoDesc, &QComboBox::currentIndexChanged, this, [this] { CalculaTotal(); });
    // Comes last because it installs filters on the header fields and attaches an action to Grid,
    // so all of them must exist.
    conectaTeclado();
}
