/*
 * Asks which uncounted articles to add and hands the answer back as a filter. The radio buttons
 * choose the kind and enable the matching combo, whose item data holds the catalogue id. The
 * catalogues are read on the first show, not in the constructor. The caller runs the dialog,
 * checks Carga and only then reads filtro().
 */
#include "tffiltro_linea.h"

#include "comun/mensajes.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

Tffiltro_linea::Tffiltro_linea(ServicioConteos& servicio, QWidget* parent)
    : QDialog(parent), m_servicio(servicio) {
    setWindowTitle(QStringLiteral("Filtros"));
    setModal(true);
    rbTodos = new QRadioButton(QStringLiteral("Todos los artículos "), this);
    rbLineas = new QRadioButton(QStringLiteral("Lineas"), this);
    rbGrupos = new QRadioButton(QStringLiteral("Grupos"), this);
    rbClasificadores = new QRadioButton(QStringLiteral("Clasificadores"), this);
    cbLineas = new QComboBox(this);
    cbGrupos = new QComboBox(this);
    cbClasificadores = new QComboBox(this);
    for (QComboBox* cb : {cbLineas, cbGrupos, cbClasificadores})
        cb->setMinimumWidth(280);
    rbTodos->setChecked(true);
    auto* g = new QButtonGroup(this);
    g->addButton(rbTodos);
    g->addButton(rbLineas);
    g->addButton(rbGrupos);
    g->addButton(rbClasificadores);

    bAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    bCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    bAceptar->setDefault(true);

    auto* rejilla = new QGridLayout;
    rejilla->addWidget(rbTodos, 0, 0, 1, 2);
    rejilla->addWidget(rbLineas, 1, 0);
    rejilla->addWidget(cbLineas, 1, 1);
    rejilla->addWidget(rbGrupos, 2, 0);
    rejilla->addWidget(cbGrupos, 2, 1);
    rejilla->addWidget(rbClasificadores, 3, 0);
    rejilla->addWidget(cbClasificadores, 3, 1);
    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(bAceptar);
    botones->addWidget(bCancelar);
    auto* raiz = new QVBoxLayout(this);
    raiz->addLayout(rejilla);
    raiz->addLayout(botones);

    // buttonClicked comes from user clicks only, so habilita() is also called once below to set
    // the combos for the initial choice.
    connect(g, &QButtonGroup::buttonClicked, this, [this] { habilita(); });
    connect(bAceptar, &QPushButton::clicked, this, &Tffiltro_linea::AceptarClick);
    connect(bCancelar, &QPushButton::clicked, this, &Tffiltro_linea::CancelarClick);
    habilita();
}

// The first entry is a prompt with id 0, the value AceptarClick() refuses, so an untouched combo
// cannot pass as a choice.
void Tffiltro_linea::llena(QComboBox* cb, const QString& vacio, const ListaCatalogo& l) {
    cb->clear();
    cb->addItem(vacio, 0);
    for (const auto& [id, nombre] : l)
        cb->addItem(nombre, id);
}

void Tffiltro_linea::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (m_cargado) return;
    // Raised before the reads, so a later show neither repeats a failed load nor resets the
    // choices made.
    m_cargado = true;
    try {
        // Read in this order inside one try: if the groups fail, the lines stay filled and the
        // other two combos stay empty. An empty combo yields id 0, which AceptarClick() refuses.
        llena(cbLineas, QStringLiteral("< Seleccione una Línea >"), m_servicio.Lineas());
        llena(cbGrupos, QStringLiteral(" < Seleccione un grupo >"), m_servicio.Grupos());
        llena(cbClasificadores, QStringLiteral("<  Selecione un clasificador  >"),
              m_servicio.Clasificadores());
    } catch (const std::exception& e) {
        MuestraError(e);
    }
}

void Tffiltro_linea::habilita() {
    cbLineas->setEnabled(rbLineas->isChecked());
    cbGrupos->setEnabled(rbGrupos->isChecked());
    cbClasificadores->setEnabled(rbClasificadores->isChecked());
}

// With rbTodos checked no branch applies and the filter goes back as constructed, without an id.
FiltroNoContados Tffiltro_linea::filtro() const {
    FiltroNoContados f;
    if (rbLineas->isChecked()) {
        f.tipo = FiltroNoContados::Linea;
        f.id = cbLineas->currentData().toInt();
    } else if (rbGrupos->isChecked()) {
        f.tipo = FiltroNoContados::Grupo;
        f.id = cbGrupos->currentData().toInt();
    } else if (rbClasificadores->isChecked()) {
        f.tipo = FiltroNoContados::Clasificador;
        f.id = cbClasificadores->currentData().toInt();
    }
    return f;
}

void Tffiltro_linea::AceptarClick() {
    const FiltroNoContados f = filtro();
    // For example, rbGrupos with the prompt still selected gives Grupo with id 0: the group
    // message appears and the dialog stays open.
    if (f.tipo != FiltroNoContados::Todos && f.id <= 0) {
        const char* texto = f.tipo == FiltroNoContados::Linea   ? "Seleccione una línea."
                            : f.tipo == FiltroNoContados::Grupo ? "Seleccione un grupo."
                                                                : "Seleccione un clasificador.";
        MsgBox(QString::fromUtf8(texto), TituloAviso, mb::IconInformation);
        return;
    }
    // The caller tests Carga, not the result of exec(), so it has to be set before the dialog
    // closes.
    Carga = true;
    accept();
}

// Escape closes a dialog without passing through here; Carga then keeps the false it started with.
void Tffiltro_linea::CancelarClick() {
    Carga = false;
    reject();
}
