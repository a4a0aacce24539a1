/*
 * Loads the articles into an in-memory table, narrows them by typed words and status, and hands
 * the chosen one to an editor's callback. The module factory builds the window and SelectorDeLista
 * gives it callback and editor; both meet in farts_trans. The first show reads the attribute
 * settings and soon starts Carga, which rebuilds fields and columns, fills mArt and applies the
 * user's saved search column. After that m_filtro is the shared state: search box, radio buttons
 * and status filter change it; table filter, highlighting and Agrega work from it.
 */
#include "cat_articulos_lista.h"

#include "base/accesos.h"
#include "base/busqueda.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/permisos.h"
#include "base/registro.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"
#include "comun/teclas_busqueda.h"
#include "fb/error.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace articulos;

// Set by the module factory and cleared in closeEvent, which can come before the object is
// destroyed; as a QPointer it also turns null by itself on destruction.
QPointer<Tfcat_articulos_lista> farts_trans;

namespace {

// The picker as the editors reach it through comun/selector_articulos.h.
class SelectorDeLista : public SelectorArticulos {
public:
    // farts_trans is read only after Navega(9), since opening the module is what sets it. If no
    // picker results, the answer is false and neither callback nor editor is kept.
    bool abrePara(TMForm* editor, tProcAddArt agrega) override {
        if (!programa()) return false;
        programa()->Navega(9);
        Tfcat_articulos_lista* w = farts_trans.data();
        if (!w) return false;
        w->AddArt = std::move(agrega);
        w->Forma = editor;
        return true;
    }
    TMForm* atendido() const override { return farts_trans ? farts_trans->Forma.data() : nullptr; }
    // Only the editor being served may detach. If A opened the picker and B took it over, a late
    // call from A finds Forma == B and changes nothing. Dropping AddArt also frees whatever the
    // callback captured.
    void olvida(const TMForm* editor) override {
        if (!farts_trans || farts_trans->Forma != editor) return;
        farts_trans->Forma = nullptr;
        farts_trans->AddArt = nullptr;
    }
};

} // namespace

void registraSelectorArticulos() {
    // Static because its address is handed out below and must stay valid after this function
    // returns.
    static SelectorDeLista selector;
    setSelectorArticulos(&selector);
    registraModulo(modulo::ListaArticulos, QStringLiteral("Tfcat_articulos_lista"),
                   [](QWidget* parent) -> TMForm* {
                       auto* w = new Tfcat_articulos_lista(parent);
                       w->SetType(2);
                       // A new window takes over the pointer even if an older one still exists;
                       // that is why the destructor and closeEvent compare it with this before
                       // clearing it.
                       farts_trans = w;
                       return w;
                   });
}

// ---- Tfcat_articulos_lista -------------------------------------------------------------------------

Tfcat_articulos_lista::Tfcat_articulos_lista(QWidget* parent) : TMForm(parent) {
    // The title is also part of the key under which DoFiltroChange saves the status filter, so
    // changing the text changes where that preference is stored.
    setWindowTitle(QStringLiteral("Lista de Artículos"));
    setObjectName(QStringLiteral("fcat_articulos_lista"));
    // Without a program both pointers stay null, and leeAtributo, Carga and guardaBusqueda then
    // return without doing anything.
    if (Modulos* p = programa()) {
        m_c = &p->conexionesSesion();
        m_reg = &p->registroSesion();
    }
    Filtro = FiltrosEstatus();
    FiltroIndex = 0;

    // Starts without the attribute field; Carga sets the fields again once NomCol is known.
    mArt = new mt::Table(CamposArticulos(QString()), this);
    Modelo = new mt::TableModel(mArt, this);
    // narrow columns ("Estatus" is 60 pixels) show their whole text on hover
    Modelo->setDataHook([this](const mt::RowRef& r, int columna, int role) -> QVariant {
        if (role != Qt::ToolTipRole || columna < 0 || columna >= Modelo->columnCount()) return {};
        const mt::Column& c = Modelo->column(columna);
        return c.display ? QVariant(c.display(r)) : QVariant();
    });

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    Grid = new QTableView(this);
    Grid->setModel(Modelo);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setTabKeyNavigation(false);
    Grid->setWordWrap(false);
    Grid->setSortingEnabled(false);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setHighlightSections(false);
    Grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The smallest width allowed must stay below that of the narrowest column, the 22 pixels of
    // ES_ALMACENABLE.
    Grid->horizontalHeader()->setMinimumSectionSize(16);
    Grid->verticalHeader()->setMinimumSectionSize(8);
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 5);
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    {
        // the selected row in the hot-light colour, also without focus
        QPalette pal = Grid->palette();
        for (auto grupo : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(grupo, QPalette::Highlight, QColor(0, 102, 204));
            pal.setColor(grupo, QPalette::HighlightedText, Qt::white);
        }
        Grid->setPalette(pal);
    }
    m_delegado = new ResaltadoDelegate(Grid);
    // The delegate keeps a pointer to the word list, not a copy: new search words reach the
    // highlighting at the next repaint, and m_filtro must outlive any painting.
    m_delegado->Palabras = &m_filtro.ListaP;
    Grid->setItemDelegate(m_delegado);
    Grid->installEventFilter(this);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { Agrega(); });
    raiz->addWidget(Grid, 1);

    // The panel has no layout; acomodaPanel places its controls by hand inside this fixed height.
    m_panel = new QWidget(this);
    m_panel->setFixedHeight(40);
    rbClave = new QRadioButton(QStringLiteral("Cla&ve"), m_panel);
    rbLinea = new QRadioButton(QStringLiteral("&Línea"), m_panel);
    rbNombre = new QRadioButton(QStringLiteral("&Nombre"), m_panel);
    rbAtributo = new QRadioButton(m_panel);
    lbAtributo = new QLabel(m_panel);
    Busca = new QLineEdit(m_panel);
    Busca->setObjectName(QStringLiteral("Busca"));
    Busca->installEventFilter(this);
    Button1 = new QToolButton(m_panel);
    Button1->setToolTip(QStringLiteral("Actualizar la lista"));
    Button1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    Button1->setAutoRaise(false);
    bAgregar = new QPushButton(QStringLiteral("&Agregar"), m_panel);
    bAgregar->setAutoDefault(false);
    rbNombre->setChecked(true);
    rbAtributo->hide();
    lbAtributo->hide();
    raiz->addWidget(m_panel);

    // clicked and not toggled: SeleccionaBusqueda checks the button itself, and with toggled that
    // would call it again.
    connect(rbClave, &QRadioButton::clicked, this, [this] { SeleccionaBusqueda(Busqueda::Clave); });
    connect(rbLinea, &QRadioButton::clicked, this, [this] { SeleccionaBusqueda(Busqueda::Linea); });
    connect(rbNombre, &QRadioButton::clicked, this, [this] { SeleccionaBusqueda(Busqueda::Nombre); });
    connect(rbAtributo, &QRadioButton::clicked, this, [this] { SeleccionaBusqueda(Busqueda::Atributo); });
    // textChanged also fires for changes made by code, so the clear() in SeleccionaBusqueda
    // empties the search words through this same slot.
    connect(Busca, &QLineEdit::textChanged, this, &Tfcat_articulos_lista::buscaCambio);
    connect(Button1, &QToolButton::clicked, this, [this] { Carga(); });
    connect(bAgregar, &QPushButton::clicked, this, [this] { Agrega(); });

    // the notice shown while the list loads
    pAviso = new QFrame(this);
    // The notice is a child outside the layout, so it floats over the grid and centraAviso has to
    // position it.
    pAviso->setFrameShape(QFrame::Box);
    pAviso->setAutoFillBackground(true);
    pAviso->setStyleSheet(QStringLiteral("QFrame { background: white; }"));
    auto* av = new QVBoxLayout(pAviso);
    av->setContentsMargins(24, 14, 24, 14);
    lbCargando = new QLabel(QStringLiteral("Cargando el listado"), pAviso);
    QFont f = lbCargando->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    lbCargando->setFont(f);
    lbCargando->setAlignment(Qt::AlignCenter);
    lbEspere = new QLabel(QStringLiteral("por favor espere"), pAviso);
    lbEspere->setAlignment(Qt::AlignCenter);
    av->addWidget(lbCargando);
    av->addWidget(lbEspere);
    pAviso->hide();

    m_filtro.Estatus = 0;
    mArt->setFilter(m_filtro.filtro());
    columnas(false);
}

Tfcat_articulos_lista::~Tfcat_articulos_lista() {
    if (farts_trans == this) farts_trans = nullptr;
}

// Rebuilds the grid's columns. With conAtributo the table must already have the attribute field,
// as its name is read from mArt; Carga therefore calls setFields first.
void Tfcat_articulos_lista::columnas(bool conAtributo) {
    // The field number is captured by value because the returned function lives on in the column
    // after this method ends.
    auto mayus = [](int campo) { return [campo](const mt::RowRef& r) { return r.upper(campo); }; };
    std::vector<mt::Column> c;
    mt::Column clave;
    clave.field = QStringLiteral("CLAVE_ARTICULO");
    clave.caption = QStringLiteral("Clave");
    clave.width = 130;
    clave.display = [this](const mt::RowRef& r) {
        static const QStringList sinPalabras;
        // The search words count only while searching by code; words typed for a name or a line
        // must not influence which code is shown.
        return ClaveMostrada(r.text(fCLAVE_ARTICULO),
                             m_filtro.Columna == Busqueda::Clave ? m_filtro.ListaP : sinPalabras);
    };
    c.push_back(clave);
    c.push_back({QStringLiteral("NOMBRE"), QStringLiteral("Nombre"), 400, {}, mayus(fNOMBRE)});
    c.push_back(
        {QStringLiteral("ES_ALMACENABLE"), QStringLiteral("Almacenable"), 22, {}, mayus(fES_ALMACENABLE)});
    c.push_back({QStringLiteral("ES_JUEGO"), QStringLiteral("Juego"), 34, {}, mayus(fES_JUEGO)});
    c.push_back({QStringLiteral("ESTATUS"), QStringLiteral("Estatus"), 60, {}, [](const mt::RowRef& r) {
                     return TextoEstatus(r.upper(fESTATUS)).toUpper();
                 }});
    c.push_back({QStringLiteral("LINEA"), QStringLiteral("Línea"), 250, {}, mayus(fLINEA)});
    c.push_back({QStringLiteral("UNIDAD_VENTA"), QStringLiteral("U.Venta"), 58, {}, mayus(fUNIDAD_VENTA)});
    if (conAtributo) c.push_back({mArt->field(fATRIBUTO).name, CamPart, 250, {}, mayus(fATRIBUTO)});
    Modelo->setColumns(std::move(c));
    // Widths belong to the header's sections, which exist only once the model has its columns.
    for (int i = 0; i < Modelo->columnCount(); ++i)
        Grid->setColumnWidth(i, Modelo->column(i).width);
}

void Tfcat_articulos_lista::SetType(int t) {
    Tipo = t;
    if (Tipo == 2) acomodaPanel();
}

// Lays the controls out from left to right: coloca centres one vertically and returns its right
// edge, from which the next one starts. With a size hint of 60 x 24, rbClave sits at x = 8, y =
// (40 - 24) / 2 = 8 and ends at 68, so rbLinea starts at 80.
void Tfcat_articulos_lista::acomodaPanel() {
    const bool conAtributo = !CamPart.isEmpty();
    rbAtributo->setVisible(conAtributo);
    lbAtributo->setVisible(conAtributo);
    lbAtributo->setText(CamPart);
    const int alto = m_panel->height() > 0 ? m_panel->height() : 40;
    auto coloca = [&](QWidget* w, int x, int ancho = -1) {
        const QSize s = w->sizeHint();
        const int a = ancho > 0 ? ancho : s.width();
        w->setGeometry(x, (alto - s.height()) / 2, a, s.height());
        return x + a;
    };
    int x = coloca(rbClave, 8) + 12;
    x = coloca(rbLinea, x) + 12;
    x = coloca(rbNombre, x) + 12;
    if (conAtributo) {
        x = coloca(rbAtributo, x);
        x = coloca(lbAtributo, x + 2) + 8;
    } else {
        // Together with the 12 already added after rbNombre this leaves 20 pixels before the
        // search box.
        x += 8;
    }
    x = coloca(Busca, x, 300) + 1;
    const int b = Busca->sizeHint().height();
    // A square button, as high as the search box beside it.
    Button1->setGeometry(x, (alto - b) / 2, b, b);
    x += b + 17;
    coloca(bAgregar, x);
}

// Runs at each show, not at each load: the refresh button reuses the NomCol found here. Empty
// names hide the attribute button and make Carga leave the column out.
void Tfcat_articulos_lista::leeAtributo() {
    Conexiones* c = m_c;
    AlmacenRegistro* r = m_reg;
    if (!c || !r) return;
    try {
        const Atributo a = LeeAtributo(*c, *r);
        CamPart = a.CamPart;
        NomCol = a.NomCol;
    } catch (const std::exception&) {
        // the list goes on without the attribute column
        CamPart.clear();
        NomCol.clear();
    }
}

void Tfcat_articulos_lista::showEvent(QShowEvent* e) {
    TMForm::showEvent(e);
    // Before acomodaPanel, which decides by CamPart whether the attribute button is visible.
    leeAtributo();
    if (Tipo == 2) acomodaPanel();
    centraAviso();
    if (m_primeraVez) {
        // Later shows, such as coming back from hidden, keep the loaded list.
        m_primeraVez = false;
        // the caller sets AddArt, Forma and the purchase fields right after opening the picker
        QTimer::singleShot(100, this, [this] {
            // Only a top-level window is maximized; one embedded in a parent keeps the size it was
            // given.
            if (isWindow()) setWindowState(windowState() | Qt::WindowMaximized);
            Carga();
        });
    }
}

void Tfcat_articulos_lista::resizeEvent(QResizeEvent* e) {
    TMForm::resizeEvent(e);
    centraAviso();
}

// At least 260 pixels wide, so the notice does not shrink to a short text. A hint of 180 x 70
// becomes 260 x 70, and in a 1000 x 600 window it lands at (370, 265).
void Tfcat_articulos_lista::centraAviso() {
    pAviso->adjustSize();
    const QSize s = pAviso->size().expandedTo(QSize(260, 0));
    pAviso->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

namespace {
// Shared by all pickers in the process; setProgreso replaces both values.
int g_progresoPrimeroMs = Tfcat_articulos_lista::ProgresoPrimeroMs;
int g_progresoCadaMs = Tfcat_articulos_lista::ProgresoCadaMs;
} // namespace

void Tfcat_articulos_lista::setProgreso(int primeroMs, int cadaMs) {
    g_progresoPrimeroMs = primeroMs;
    g_progresoCadaMs = cadaMs;
}

// Loads in the calling thread but lets events run in between, so the user can still act on the
// window. Hence the m_cargando guard, the disabled controls, and the checks of yo after each step
// that may have run events and destroyed the window.
void Tfcat_articulos_lista::Carga() {
    if (m_cargando) return;
    Conexiones* c = m_c;
    AlmacenRegistro* reg = m_reg;
    if (!c || !reg) return;
    m_cargando = true;
    // the events run below must not let the program's close destroy this window mid-load
    const Ocupada ocupada;
    QPointer<Tfcat_articulos_lista> yo(this);
    OpcionesCarga o;
    o.Compras = Compras;
    o.NomCol = NomCol;
    bool ok = false;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    Grid->setEnabled(false);
    m_panel->setEnabled(false);
    // Filtering is off while rows arrive and comes back once the search column is set.
    mArt->setFiltered(false);
    lbEspere->setText(QStringLiteral("por favor espere"));
    centraAviso();
    pAviso->show();
    pAviso->raise();
    // Lets the notice be painted before the load occupies the thread.
    QCoreApplication::processEvents();
    if (!yo) return;
    try {
        // Read inside the try, as reading the setting can fail too; only the value S turns the
        // option on.
        o.TodasLasClaves = ajustes::Lee(*reg, ajustes::BuscarClavesAlternas) == QLatin1String("S");
        QElapsedTimer reloj;
        reloj.start();
        qint64 ultimo = -1;
        auto progreso = [&](int n) {
            const qint64 ms = reloj.elapsed();
            // ultimo is -1 until the first report. With 3000 and 600: a call at 2900 ms shows
            // nothing, one at 3100 shows the count, one at 3500 is skipped (400 < 600), and one at
            // 3700 shows it again.
            if (ultimo < 0 ? ms < g_progresoPrimeroMs : ms - ultimo < g_progresoCadaMs) return;
            ultimo = ms;
            lbEspere->setText(QString::number(n));
            QCoreApplication::processEvents();
        };
        mArt->setFields(CamposArticulos(o.NomCol));
        mArt->setFilter(m_filtro.filtro());
        // Records what the loaded table holds. leeAtributo may change NomCol at a later show,
        // without a reload, so SeleccionaBusqueda checks this flag and not NomCol.
        m_conAtributo = !o.NomCol.isEmpty();
        columnas(m_conAtributo);
        IndicesArticulos(*mArt); // sorted when first used
        // the read transaction: the write one may hold the lock of an editor behind the picker
        CargaArticulos(c->fbDatabase, c->fbViewTrans, *mArt, o, Cve_Prov, progreso);
        ok = true;
    } catch (const fb::Error& e) {
        // An error is shown and the method goes on, since the controls, cursor and flag below must
        // be restored after a failed load as well.
        MsgBox(e.text(), TituloAviso, mb::IconInformation);
    } catch (const mt::Error& e) {
        MsgBox(e.text(), TituloAviso, mb::IconInformation);
    } catch (const std::exception& e) {
        MsgBox(QString::fromLocal8Bit(e.what()), TituloAviso, mb::IconInformation);
    }
    // A message box runs its own event loop, so the window may be gone by now.
    if (!yo) return;
    // Needs ok: a failed load can also leave zero rows, and that says nothing about the supplier's
    // prices.
    const bool sinPrecios = ok && Compras && mArt->rowCount() == 0;
    if (sinPrecios)
        MsgBox(QStringLiteral("El proveedor no tiene registrado ningún precio de compra"), TituloAviso,
               mb::IconInformation);

    // whatever happened
    pAviso->hide();
    // Searching by name is the fallback when the saved preference cannot be read.
    Busqueda b = Busqueda::Nombre;
    try {
        b = BusquedaDeTexto(ajustes::Lee(*reg, ajustes::Busqueda.deUsuario(GlobalClavePers)));
    } catch (const std::exception&) {
    }
    // Enabled before SeleccionaBusqueda, because setFocus has no effect on a disabled search box.
    Grid->setEnabled(true);
    m_panel->setEnabled(true);
    SeleccionaBusqueda(b);
    mArt->setFiltered(true);
    irA(0);
    QApplication::restoreOverrideCursor();
    // Must be false before the close() calls below, or closeEvent would only postpone them again.
    m_cargando = false;
    if (Forma) Forma->show();
    Q_EMIT cargado();
    if (!yo) return;
    if (sinPrecios) {
        close();
        if (Forma) {
            Forma->show();
            Forma->raise();
            Forma->activateWindow();
        }
        if (SinPrecios) SinPrecios();
    } else if (m_cerrarAlCargar) {
        // Carries out the close that closeEvent refused during the load.
        close();
    }
}

void Tfcat_articulos_lista::SeleccionaBusqueda(Busqueda b) {
    // The saved preference may name the attribute although this load has no such column.
    if (b == Busqueda::Atributo && !m_conAtributo) b = Busqueda::Nombre;
    m_filtro.Columna = b;
    QRadioButton* rb = nullptr;
    QString indice;
    switch (b) {
    case Busqueda::Clave:
        rb = rbClave;
        m_filtro.Campo = fCLAVE_ARTICULO;
        indice = QStringLiteral("iClave");
        break;
    case Busqueda::Linea:
        rb = rbLinea;
        m_filtro.Campo = fLINEA;
        indice = QStringLiteral("iLin");
        break;
    case Busqueda::Nombre:
        rb = rbNombre;
        m_filtro.Campo = fNOMBRE;
        indice = QStringLiteral("iArticulo");
        break;
    // No named index here: indice stays empty and the order is set from the field itself below.
    case Busqueda::Atributo:
        rb = rbAtributo;
        m_filtro.Campo = fATRIBUTO;
        break;
    }
    rb->setChecked(true);
    // Looked up by field name, as the attribute column is not always present; the delegate
    // highlights matches in this column only.
    const int columna = Modelo->columnOf(mArt->field(m_filtro.Campo).name);
    m_delegado->Columna = columna;
    // Comes after Campo is set, so if there was text, the refilter it triggers already looks at
    // the new field.
    Busca->clear();
    if (indice.isEmpty())
        mArt->setOrder({mt::SortKey{m_filtro.Campo}});
    else if (mArt->indexNames().contains(indice))
        mArt->setIndex(indice);
    Modelo->refreshAll();
    muestraActual();
    Busca->setFocus();
}

void Tfcat_articulos_lista::buscaCambio(const QString& texto) {
    if (PasaBusquedaAMayusculas(Busca, texto)) return;
    m_filtro.ponTexto(texto);
    // The words change first, since the filter reads them. The full refresh is needed even for
    // rows that stay, because their highlighting changes.
    mArt->refilter();
    Modelo->refreshAll();
    // new words: the first match is current, as after a load (Enter adds it)
    irA(0);
}

void Tfcat_articulos_lista::muestraActual() {
    // the current article stays when it still passes, else the first; always in sight, as
    // Enter adds it
    if (!Grid->currentIndex().isValid())
        irA(0);
    else
        Grid->scrollTo(Grid->currentIndex());
}

void Tfcat_articulos_lista::irA(int renglon) { IrARenglon(Grid, renglon); }

// Passes the current article to AddArt and leaves the picker open, so several can be added in a
// row. With no current row, no positive id or no callback nothing happens.
void Tfcat_articulos_lista::Agrega() {
    const int row = Modelo->tableRow(Grid->currentIndex());
    if (row < 0) return;
    const int id = mArt->integer(row, fARTICULO_ID);
    if (id <= 0) return;
    // Only a search by code tells the editor which of the article's codes matched; otherwise it
    // gets an empty string.
    const QString clave = m_filtro.Columna == Busqueda::Clave
                              ? ClaveCoincidente(mArt->text(row, fCLAVE_ARTICULO), m_filtro.ListaP)
                              : QString();
    if (AddArt) AddArt(id, 1, clave, QString());
}

// Negative indexes, meaning no choice, are ignored. The current article stays selected if it
// passes the new status.
void Tfcat_articulos_lista::DoFiltroChange(int index) {
    if (index < 0) return;
    FiltroIndex = index;
    m_filtro.Estatus = index;
    try {
        GuardaConfig(windowTitle(), GlobalClavePers + QStringLiteral("_filtro"), index);
    } catch (const std::exception&) {
        // a preference that could not be kept does not stop the filter
    }
    mArt->refilter();
    muestraActual();
}

// Stores the search column per user, where Carga reads it back. A failure is swallowed so that it
// cannot stop the window from closing.
void Tfcat_articulos_lista::guardaBusqueda() {
    AlmacenRegistro* reg = m_reg;
    if (!reg) return;
    try {
        ajustes::Guarda(*reg, ajustes::Busqueda.deUsuario(GlobalClavePers), TextoBusqueda(m_filtro.Columna));
    } catch (const std::exception&) {
    }
}

void Tfcat_articulos_lista::closeEvent(QCloseEvent* e) {
    if (m_cargando) {
        // closed while loading: once the load is over
        m_cerrarAlCargar = true;
        e->ignore();
        return;
    }
    if (Forma) Forma->show();
    guardaBusqueda();
    // Cleared now, not just on destruction, so that editors no longer find a picker that has
    // closed.
    if (farts_trans == this) farts_trans = nullptr;
    TMForm::closeEvent(e);
}

bool Tfcat_articulos_lista::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return TMForm::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    if (o == Busca || o == Grid) {
        // These helpers see each key first, so that the search box and the grid can be used
        // together without moving the focus by hand; Enter is handled only if they leave it.
        const bool tomada = o == Busca ? TeclaBusquedaEnRejilla(k, Busca, Grid)
                                       : TeclaRejillaABusqueda(k, Busca, IniciaBusquedaArticulos);
        if (tomada) return true;
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            Agrega(); // in the box and in the grid alike
            return true;
        }
    }
    return TMForm::eventFilter(o, e);
}
