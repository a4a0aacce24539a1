/*
 * Lets the user choose, in a modal dialog, which period a document list covers: a count of months
 * or days, a pair of dates, or a choice that needs no further value. Elige is the whole round
 * trip: Presenta loads a Periodo into the widgets, the dialog runs, and Aplica writes the widgets
 * back only after acceptance. The checked button of Grupo is the state the rest follows: DoClick
 * derives the enabled fields from it and Codigo the stored code. Button ids and stored codes
 * differ for two choices, so crossings between them go through TagDeCodigo or CodigoDeTag.
 */
#include "tfperiodo.h"

#include "base/comun.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The spin box clamps to its range, so a count that Presenta takes from a saved state comes back
// through Aplica within CuentaMinima..CuentaMaxima.
QSpinBox* cuenta(QWidget* padre) {
    auto* s = new QSpinBox(padre);
    s->setRange(periodo::CuentaMinima, periodo::CuentaMaxima);
    s->setValue(periodo::CuentaMinima);
    s->setAlignment(Qt::AlignRight);
    return s;
}

QDateEdit* fecha(QWidget* padre, const QDate& hoy) {
    auto* d = new QDateEdit(padre);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // day numbers stay above zero
    d->setDateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
    d->setDate(hoy);
    return d;
}

} // namespace

TfPeriodo::TfPeriodo(QWidget* owner, const QDate& hoy) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Período a mostrar"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setLocale(QLocale(QLocale::Spanish, QLocale::Mexico));

    GroupBox1 = new QGroupBox(QStringLiteral("Mostrar documentos"), this);
    g1 = new QRadioButton(QStringLiteral("Últimos:"), GroupBox1);
    vMeses = cuenta(GroupBox1);
    lMeses = new QLabel(QStringLiteral("meses"), GroupBox1);
    g2 = new QRadioButton(QStringLiteral("Últimos:"), GroupBox1);
    vDias = cuenta(GroupBox1);
    lDias = new QLabel(QStringLiteral("días"), GroupBox1);
    g3 = new QRadioButton(QStringLiteral("Período:"), GroupBox1);
    vInicial = fecha(GroupBox1, hoy);
    lAl = new QLabel(QStringLiteral("al"), GroupBox1);
    vFinal = fecha(GroupBox1, hoy);
    g4 = new QRadioButton(QStringLiteral("Período de captura"), GroupBox1);
    g5 = new QRadioButton(QStringLiteral("Hoy"), GroupBox1);
    g0 = new QRadioButton(QStringLiteral("Todos los meses"), GroupBox1);

    Grupo = new QButtonGroup(this);
    // The ids are given explicitly because DoClick, Codigo and Presenta find the buttons by them.
    for (const auto& [boton, tag] : {std::pair{g0, 0}, std::pair{g1, 1}, std::pair{g2, 2}, std::pair{g3, 3},
                                     std::pair{g4, 4}, std::pair{g5, 5}}) {
        Grupo->addButton(boton, tag);
        // A change of choice toggles two buttons, one off and one on; only the one switched on
        // runs DoClick. Checking a button from code gets here too.
        connect(boton, &QRadioButton::toggled, this, [this](bool marcado) {
            if (marcado) DoClick();
        });
    }
    // This already runs DoClick through the connection above, so the four input fields must exist
    // by now.
    g1->setChecked(true);
    vFinal->installEventFilter(this);

    // the spins as wide as the date pickers, so that the three rows line up
    const int ancho = vInicial->sizeHint().width();
    vMeses->setFixedWidth(ancho);
    vDias->setFixedWidth(ancho);

    auto* rejilla = new QGridLayout(GroupBox1);
    rejilla->setHorizontalSpacing(8);
    rejilla->setVerticalSpacing(6);
    rejilla->addWidget(g1, 0, 0);
    rejilla->addWidget(vMeses, 0, 1);
    rejilla->addWidget(lMeses, 0, 2, 1, 2);
    rejilla->addWidget(g2, 1, 0);
    rejilla->addWidget(vDias, 1, 1);
    rejilla->addWidget(lDias, 1, 2, 1, 2);
    rejilla->addWidget(g3, 2, 0);
    rejilla->addWidget(vInicial, 2, 1);
    rejilla->addWidget(lAl, 2, 2);
    rejilla->addWidget(vFinal, 2, 3);
    rejilla->addWidget(g4, 3, 0, 1, 4);
    rejilla->addWidget(g5, 4, 0, 1, 4);
    rejilla->addWidget(g0, 5, 0, 1, 4);
    rejilla->setColumnStretch(4, 1);

    Button1 = new QPushButton(QStringLiteral("&Aceptar"), this);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Ca&ncelar"), this);
    connect(Button1, &QPushButton::clicked, this, &TfPeriodo::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(Button1);
    botones->addWidget(Button2);

    auto* todo = new QVBoxLayout(this);
    todo->addWidget(GroupBox1);
    todo->addLayout(botones);

    DoClick();
    // Comes after the layouts are filled, since the size hint is taken from them.
    setFixedSize(sizeHint());
}

// Swaps two values and passes the rest through: Rango (code 2) gives tag 3, UltimosDias (code 3)
// gives tag 2, and 4 stays 4.
int TfPeriodo::TagDeCodigo(int codigo) {
    switch (codigo) {
    case periodo::Rango:
        return 3;
    case periodo::UltimosDias:
        return 2;
    default:
        return codigo;
    }
}

int TfPeriodo::CodigoDeTag(int tag) {
    // the swap is its own inverse
    return TagDeCodigo(tag);
}

void TfPeriodo::Presenta(const Periodo& p) {
    vMeses->setValue(p.cMeses);
    vDias->setValue(p.cDias);
    // Without a first date the pickers keep the day given to the constructor. A first date alone
    // becomes a range of that single day.
    if (FechaANumero(p.cfecha1) > 0) {
        vInicial->setDate(p.cfecha1);
        vFinal->setDate(p.cfecha2.isValid() ? p.cfecha2 : p.cfecha1);
    }
    // A code that has no button leaves the current choice as it is.
    if (QAbstractButton* b = Grupo->button(TagDeCodigo(p.cPeriodo))) b->setChecked(true);
    DoClick();
}

// checkedId answers -1 when no button is checked; that case counts as the last months.
int TfPeriodo::Codigo() const {
    const int tag = Grupo->checkedId();
    return tag < 0 ? periodo::UltimosMeses : CodigoDeTag(tag);
}

// Both counts are stored whatever the choice, while the dates survive only for a range. With
// "Últimos:" 5 days chosen, p gets UltimosDias, cDias 5 and two null dates.
void TfPeriodo::Aplica(Periodo& p) const {
    p.cfecha1 = QDate();
    p.cfecha2 = QDate();
    p.cPeriodo = Codigo();
    if (p.cPeriodo == periodo::Rango) {
        p.cfecha1 = vInicial->date();
        p.cfecha2 = vFinal->date();
    }
    p.cMeses = vMeses->value();
    p.cDias = vDias->value();
}

// On cancel p is left untouched, because Aplica is the only step that writes to it.
bool TfPeriodo::Elige(QWidget* owner, Periodo& p, const QDate& hoy) {
    TfPeriodo d(owner, hoy);
    d.Presenta(p);
    if (d.exec() != QDialog::Accepted) return false;
    d.Aplica(p);
    return true;
}

// Compares tags, not codes: 2 means days here. Tags 0, 4 and 5 disable all four fields.
void TfPeriodo::DoClick() {
    const int tag = Grupo->checkedId();
    vMeses->setEnabled(tag == 1);
    vDias->setEnabled(tag == 2);
    vInicial->setEnabled(tag == 3);
    vFinal->setEnabled(tag == 3);
}

// An initial date of 01/02/2023 sets the final one to 28/02/2023, whatever it held. From 15/03 a
// final date of 10/03 is raised to 15/03, and one of 20/03 stays.
void TfPeriodo::vFinalEnter() {
    const QDate inicial = vInicial->date();
    if (inicial.day() == 1)
        vFinal->setDate(GetLastDayOfMonth(inicial));
    else if (vFinal->date() < inicial)
        vFinal->setDate(inicial);
}

// Checked again here because the initial date can change after the final one was entered. A range
// from 15/03 to 10/03 is accepted as 15/03 to 31/03, unlike in vFinalEnter, which would stop at
// 15/03.
void TfPeriodo::Button1Click() {
    if (g3->isChecked() && vFinal->date() < vInicial->date())
        vFinal->setDate(GetLastDayOfMonth(vInicial->date()));
    accept();
}

void TfPeriodo::showEvent(QShowEvent* e) {
    DoClick();
    QDialog::showEvent(e);
}

// Adjusts the date before vFinal handles the focus event, then passes the event on, so the picker
// still receives its focus normally.
bool TfPeriodo::eventFilter(QObject* o, QEvent* e) {
    if (o == vFinal && e->type() == QEvent::FocusIn) vFinalEnter();
    return QDialog::eventFilter(o, e);
}
