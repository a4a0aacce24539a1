/*
 * Dialog for choosing an inventory entry: one of four period choices selects the documents, a
 * folio search narrows them, and the current document's lines show below. Each change of period
 * ends in recarga, which fills mDocs through m_core and then runs BuscaCambia; that refilters and
 * moves to the last visible document with irA, and cargaLineas follows. m_fechaPendiente marks a
 * date edited but not yet loaded, so that timer, calendar, Enter and Aceptar share one reload.
 */
#include "cmp_buscacompraEti.h"

#include "base/busqueda.h"
#include "base/comun.h"
#include "base/folios.h"
#include "comun/mensajes.h"
#include "memtable/tablemodel.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using etiquetas::Etiquetas;

Tfcmp_buscacompraEti::Tfcmp_buscacompraEti(Etiquetas& core, QWidget* parent)
    : QDialog(parent), m_core(core), mDocs(std::make_unique<mt::Table>(Etiquetas::CamposDocumentos())),
      mLineas(std::make_unique<mt::Table>(Etiquetas::CamposLineas())) {
    setWindowTitle(QStringLiteral("Entradas de inventario"));
    resize(760, 560);
    const QDate hoy = QDate::currentDate();
    auto* lay = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* pag = new QWidget(tabs);
    auto* g = new QGridLayout(pag);
    rbFecha = new QRadioButton(QStringLiteral("Por Fec&ha:"), pag);
    dFecha = new QDateEdit(hoy, pag);
    // Also needed for the calendar connections below: calendarWidget() returns null when the popup
    // is off.
    dFecha->setCalendarPopup(true);
    dFecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    rbSemana = new QRadioButton(QStringLiteral("Por &Semana:"), pag);
    cbSemana = new QComboBox(pag);
    rbMes = new QRadioButton(QStringLiteral("por &Mes:"), pag);
    cbMes = new QComboBox(pag);
    for (int m = 1; m <= 12; ++m)
        cbMes->addItem(Months[size_t(m)]);
    cbMes->setCurrentIndex(hoy.month() - 1);
    sAnio1 = new QSpinBox(pag);
    rbAnio = new QRadioButton(QString::fromUtf8("por &Año:"), pag);
    sAnio2 = new QSpinBox(pag);
    for (QSpinBox* s : {sAnio1, sAnio2}) {
        // The range goes first, because a spin box stops at 99 by default and would cut the year
        // down to that.
        s->setRange(1990, 9999);
        s->setValue(hoy.year());
    }
    g->addWidget(rbFecha, 0, 0);
    g->addWidget(dFecha, 0, 1);
    g->addWidget(rbSemana, 1, 0);
    g->addWidget(cbSemana, 1, 1, 1, 2);
    g->addWidget(rbMes, 2, 0);
    g->addWidget(cbMes, 2, 1);
    g->addWidget(sAnio1, 2, 2);
    g->addWidget(rbAnio, 3, 0);
    g->addWidget(sAnio2, 3, 1);
    tabs->addTab(pag, QStringLiteral("Fecha factura"));
    lay->addWidget(tabs);
    auto* b = new QHBoxLayout;
    auto* lBusca = new QLabel(QStringLiteral("&Buscar Folio:"), this);
    eBusca = new QLineEdit(this);
    lBusca->setBuddy(eBusca);
    b->addWidget(lBusca);
    b->addWidget(eBusca, 1);
    lay->addLayout(b);

    gDocs = new QTableView(this);
    modeloDocs = new mt::TableModel(mDocs.get(), this);
    mt::Column folio{QStringLiteral("FOLIO"), QStringLiteral("Folio"), 100};
    // Display only: the table keeps the full folio, and the search filter accepts both forms.
    folio.display = [](const mt::RowRef& r) { return FolioCorto(r.text(1)); };
    mt::Column fecha{QStringLiteral("FECHA"), QStringLiteral("Fecha"), 100};
    fecha.display = [](const mt::RowRef& r) { return Date2Str(r.date(2)); };
    modeloDocs->setColumns({folio, fecha, {QStringLiteral("CONCEPTO"), QStringLiteral("Concepto"), 200},
                            {QStringLiteral("ALMACEN"), QStringLiteral("Almacen"), 200}});
    gDocs->setModel(modeloDocs);
    gDocs->setSelectionBehavior(QAbstractItemView::SelectRows);
    gDocs->setSelectionMode(QAbstractItemView::SingleSelection);
    gDocs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gDocs->verticalHeader()->hide();
    lay->addWidget(gDocs, 1);
    gLineas = new QTableView(this);
    modeloLineas = new mt::TableModel(mLineas.get(), this);
    mt::Column unidades{QStringLiteral("UNIDADES"), QStringLiteral("Unidades"), 80};
    // Shown without decimals, so 12.7 appears as 13; the stored quantity is unchanged.
    unidades.display = [](const mt::RowRef& r) { return QString::number(r.decimal(4).toDouble(), 'f', 0); };
    modeloLineas->setColumns({{QStringLiteral("CLAVE_ARTICULO"), QStringLiteral("Clave"), 110},
                              {QStringLiteral("NOMBRE"), QString::fromUtf8("Artículo"), 420}, unidades});
    gLineas->setModel(modeloLineas);
    gLineas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gLineas->verticalHeader()->hide();
    lay->addWidget(gLineas, 1);
    auto* bb = new QHBoxLayout;
    bb->addStretch();
    bAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    bCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    bb->addWidget(bAceptar);
    bb->addWidget(bCancelar);
    lay->addLayout(bb);
    for (int c = 0; c < 4; ++c)
        gDocs->setColumnWidth(c, modeloDocs->column(c).width);
    for (int c = 0; c < 3; ++c)
        gLineas->setColumnWidth(c, modeloLineas->column(c).width);

    // Filled and checked before the signals are connected, so that building the dialog causes just
    // the one Recarga at the end.
    llenaSemanas(hoy);
    rbSemana->setChecked(true);
    connect(bAceptar, &QPushButton::clicked, this, &Tfcmp_buscacompraEti::AceptarClick);
    connect(bCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(gDocs, &QTableView::doubleClicked, this, [this] {
        // The button is disabled when no document is visible, and a double click must respect that
        // too.
        if (bAceptar->isEnabled()) AceptarClick();
    });
    for (QRadioButton* r : {rbFecha, rbSemana, rbMes, rbAnio})
        connect(r, &QRadioButton::clicked, this, &Tfcmp_buscacompraEti::Recarga);
    // activated fires only when the user picks an entry, so refilling the box in llenaSemanas
    // causes no reload of its own.
    connect(cbSemana, &QComboBox::activated, this, &Tfcmp_buscacompraEti::Recarga);
    connect(cbMes, &QComboBox::activated, this, &Tfcmp_buscacompraEti::Recarga);
    connect(sAnio1, &QSpinBox::valueChanged, this, [this] {
        // This year serves both the week and the month choice, so the week list has to be rebuilt
        // before the period is read from it.
        llenaSemanas(QDate::currentDate());
        Recarga();
    });
    connect(sAnio2, &QSpinBox::valueChanged, this, &Tfcmp_buscacompraEti::Recarga);
    // one reload per settled date: when the box is left or Enter pressed, when a day is picked in
    // the calendar, or a moment after the last change
    tFecha = new QTimer(this);
    tFecha->setSingleShot(true);
    tFecha->setInterval(600);
    // settled while typing: the focus stays in the box
    connect(tFecha, &QTimer::timeout, this, [this] { RecargaFecha(false); });
    connect(dFecha, &QDateEdit::dateChanged, this, [this] {
        // The date is only marked here. Each further change restarts the 600 ms, so typing a date
        // leads to one query and not one per keystroke.
        m_fechaPendiente = true;
        tFecha->start();
    });
    // Enter in the box moves on to the search; leaving it for another control keeps that control
    connect(dFecha, &QDateEdit::editingFinished, this, [this] { RecargaFecha(dFecha->hasFocus()); });
    // the popup sets the date first; the reload follows it
    auto trasCalendario = [this] { RecargaFecha(true); };
    // One pick can emit both clicked and activated; the second call finds nothing pending and does
    // nothing.
    connect(dFecha->calendarWidget(), &QCalendarWidget::clicked, this, trasCalendario, Qt::QueuedConnection);
    connect(dFecha->calendarWidget(), &QCalendarWidget::activated, this, trasCalendario, Qt::QueuedConnection);
    connect(eBusca, &QLineEdit::textChanged, this, &Tfcmp_buscacompraEti::BuscaCambia);
    connect(eBusca, &QLineEdit::textEdited, eBusca, [this](const QString& t) {
        // setText moves the cursor to the end, so its place is restored; otherwise typing in the
        // middle of a folio would jump. setText does not emit textEdited, so this does not call
        // itself.
        const int p = eBusca->cursorPosition();
        eBusca->setText(t.toUpper());
        eBusca->setCursorPosition(p);
    });
    connect(gDocs->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &Tfcmp_buscacompraEti::cargaLineas);
    eBusca->installEventFilter(this);
    dFecha->installEventFilter(this);
    // A document passes if the words match either its stored folio or the short form shown in the
    // grid.
    mDocs->setFilter([this](const mt::RowRef& r) {
        const QString folio = r.upper(1);
        return PasanPalabras(folio, m_palabras) || PasanPalabras(FolioCorto(folio).toUpper(), m_palabras);
    });
    Recarga();
}

Tfcmp_buscacompraEti::~Tfcmp_buscacompraEti() = default;

// Selects the week that contains hoy. For a year without that day no week matches and the first
// one, index 0, is selected.
void Tfcmp_buscacompraEti::llenaSemanas(const QDate& hoy) {
    cbSemana->clear();
    int actual = 0;
    const QList<etiquetas::Semana> s = etiquetas::Semanas(sAnio1->value());
    for (int i = 0; i < s.size(); ++i) {
        cbSemana->addItem(s[i].texto);
        if (hoy >= s[i].inicio && hoy <= s[i].fin) actual = i;
    }
    cbSemana->setCurrentIndex(actual);
}

// First and last day to query, both included, taken from the controls of the checked button only.
// Month index 1 with 2024 starts at 1 February 2024; a single date gives the same day twice.
std::pair<QDate, QDate> Tfcmp_buscacompraEti::periodo() const {
    if (rbFecha->isChecked()) return {dFecha->date(), dFecha->date()};
    if (rbMes->isChecked()) {
        const QDate d(sAnio1->value(), cbMes->currentIndex() + 1, 1);
        return {d, GetLastDayOfMonth(d)};
    }
    if (rbAnio->isChecked()) return {QDate(sAnio2->value(), 1, 1), QDate(sAnio2->value(), 12, 31)};
    const QList<etiquetas::Semana> s = etiquetas::Semanas(sAnio1->value());
    // The box can have no selection, index -1, which becomes the first week.
    const int i = std::clamp(cbSemana->currentIndex(), 0, int(s.size()) - 1);
    return {s[i].inicio, s[i].fin};
}

// Reloads only if a date change is still waiting, and returns whether it did, so callers know if
// the list has just changed under the user.
bool Tfcmp_buscacompraEti::RecargaFecha(bool enfoca) {
    if (!m_fechaPendiente) return false;
    recarga(enfoca);
    return true;
}

void Tfcmp_buscacompraEti::Recarga() { recarga(true); }

void Tfcmp_buscacompraEti::recarga(bool enfoca) {
    // Any reload reads the period afresh, so it also settles a waiting date; stopping the timer
    // avoids a second query.
    m_fechaPendiente = false;
    tFecha->stop();
    try {
        const auto [d, h] = periodo();
        m_core.DocumentosEntrada(*mDocs, d, h);
    } catch (const std::exception& e) {
        Error(e);
    }
    // Runs after a failed query too, so that the button and the lines match whatever rows the
    // table holds.
    BuscaCambia();
    if (enfoca) eBusca->setFocus();
    Q_EMIT recargada();
}

void Tfcmp_buscacompraEti::BuscaCambia() {
    BusquedaLibreLista(m_palabras, eBusca->text(), QStringLiteral(" "));
    // With no words the filter is switched off and all the period's documents show.
    mDocs->setFiltered(!m_palabras.isEmpty());
    mDocs->refilter();
    bAceptar->setEnabled(mDocs->visibleCount() > 0);
    // The last visible document becomes current. With none visible this passes -1, which empties
    // the lines.
    irA(mDocs->visibleCount() - 1);
}

void Tfcmp_buscacompraEti::irA(int posicion) {
    if (posicion < 0 || mDocs->visibleCount() == 0) {
        m_docActual = -1;
        mLineas->clear();
        return;
    }
    // Going past the end stops at the last row: with 12 visible, Page Down from row 5 asks for 15
    // and gets 11.
    posicion = std::clamp(posicion, 0, mDocs->visibleCount() - 1);
    gDocs->setCurrentIndex(modeloDocs->index(posicion, 0));
    // Called directly as well, because after a reload or a new filter the row number can stay the
    // same while the document differs, and then currentRowChanged need not fire.
    cargaLineas();
}

void Tfcmp_buscacompraEti::cargaLineas() {
    const int fila = modeloDocs->tableRow(gDocs->currentIndex());
    const int id = fila >= 0 ? mDocs->integer(fila, 0) : -1;
    // One move can arrive here twice, from the selection signal and from irA; the remembered id
    // keeps it to one query.
    if (id == m_docActual) return;
    m_docActual = id;
    try {
        if (id < 0) mLineas->clear();
        else m_core.LineasDocumento(*mLineas, id);
    } catch (const std::exception& e) {
        Error(e);
    }
}

void Tfcmp_buscacompraEti::AceptarClick() {
    // a date typed and still settling (then Alt+A): its documents show before one is chosen
    if (RecargaFecha()) return;
    // Makes sure a document is current before the dialog closes as accepted.
    if (!gDocs->currentIndex().isValid()) irA(0);
    accept();
}

bool Tfcmp_buscacompraEti::eventFilter(QObject* o, QEvent* e) {
    if (o == dFecha && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        // Enter settles the date and shows its documents; it never closes the dialog unseen
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            // With no date waiting there is nothing to load, so Enter just moves on to the search
            // box.
            if (!RecargaFecha(true)) eBusca->setFocus();
            return true;
        }
    }
    if (o == eBusca && e->type() == QEvent::KeyPress) {
        // The search box keeps the focus while these keys move through the documents. Without a
        // current row, counting starts at 0.
        const int pos = gDocs->currentIndex().isValid() ? gDocs->currentIndex().row() : 0;
        switch (static_cast<QKeyEvent*>(e)->key()) {
        case Qt::Key_PageUp: irA(pos - 10); return true;
        case Qt::Key_PageDown: irA(pos + 10); return true;
        // Home and End therefore move through the documents and not within the typed text.
        case Qt::Key_Home: irA(0); return true;
        case Qt::Key_End: irA(mDocs->visibleCount() - 1); return true;
        case Qt::Key_Up: irA(pos - 1); return true;
        case Qt::Key_Down: irA(pos + 1); return true;
        default: break;
        }
    }
    return QDialog::eventFilter(o, e);
}
