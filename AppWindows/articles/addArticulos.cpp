/*
 * Lets the user choose which catalogue articles to add, and hands the choice over as a
 * FiltroCatalogo. The constructor builds the boxes, connects them and then calls carga(), which
 * fills the lists from the core and restores the last choices from the INI file. Accepting checks
 * that each ticked list has a real entry, writes the choices back and closes. filtro() reads the
 * widgets directly, so the caller takes it while the dialog still exists. The INI section and key
 * names are shared by carga() and AceptarClick and must stay the same in both.
 */
#include "addArticulos.h"

#include "base/inifile.h"
#include "comun/mensajes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString Seccion = QStringLiteral("Inventarios");

// Each entry carries its id as item data, and the placeholder at index 0 carries 0. A current data
// value of 0 therefore means that nothing is chosen, which AceptarClick and filtro() rely on.
void llena(QComboBox* cb, const QString& vacio, const QList<std::pair<int, QString>>& filas, int elegido) {
    cb->addItem(vacio, 0);
    for (const auto& [id, nombre] : filas)
        cb->addItem(nombre, id);
    // With ids 4 and 9 in the rows, a stored 9 is found at index 2, after the placeholder. An id
    // that has left the list gives -1 and falls back to the placeholder.
    const int i = elegido > 0 ? cb->findData(elegido) : -1;
    cb->setCurrentIndex(i > 0 ? i : 0);
}
} // namespace

// Must keep the format that leeFecha tries first, or stored dates would not come back.
QString TfAddArticulos::fechaIni(const QDate& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

QDate TfAddArticulos::leeFecha(const QString& texto, const QDate& hoy) {
    // Day first, then ISO: "05/03/2024" and "2024-03-05" both give 5 March 2024. Empty or
    // unreadable text gives `hoy`.
    QDate d = QDate::fromString(texto.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid()) d = QDate::fromString(texto.trimmed(), Qt::ISODate);
    return d.isValid() ? d : hoy;
}

TfAddArticulos::TfAddArticulos(etiquetas::Etiquetas& core, QWidget* parent) : QDialog(parent), m_core(core) {
    setWindowTitle(QString::fromUtf8("Agregar artículos"));
    auto* lay = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    chkPrecio = new QCheckBox(QString::fromUtf8("Que hayan cambiado de &Precio en el periodo"), this);
    dInicio = new QDateEdit(this);
    dFinal = new QDateEdit(this);
    for (QDateEdit* d : {dInicio, dFinal}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    g->addWidget(chkPrecio, 0, 0, 1, 4);
    g->addWidget(dInicio, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("hasta:"), this), 1, 2);
    g->addWidget(dFinal, 1, 3);
    chkLinea = new QCheckBox(QString::fromUtf8("Todos los de la &Línea"), this);
    cbLinea = new QComboBox(this);
    chkExistencia = new QCheckBox(QString::fromUtf8("Los que tengan &Existencia en el almacén"), this);
    cbAlmacen = new QComboBox(this);
    chkClasificador = new QCheckBox(QStringLiteral("&Clasificadores"), this);
    cbClasificador = new QComboBox(this);
    chkTodos = new QCheckBox(QStringLiteral("&Todos"), this);
    g->addWidget(chkLinea, 2, 0, 1, 4);
    g->addWidget(cbLinea, 3, 1, 1, 3);
    g->addWidget(chkExistencia, 4, 0, 1, 4);
    g->addWidget(cbAlmacen, 5, 1, 1, 3);
    g->addWidget(chkClasificador, 6, 0, 1, 4);
    g->addWidget(cbClasificador, 7, 1, 1, 3);
    g->addWidget(chkTodos, 8, 0, 1, 4);
    lay->addLayout(g);
    auto* b = new QHBoxLayout;
    b->addStretch();
    bAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    bCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    b->addWidget(bAceptar);
    b->addWidget(bCancelar);
    lay->addLayout(b);
    connect(bAceptar, &QPushButton::clicked, this, &TfAddArticulos::AceptarClick);
    connect(bCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(chkTodos, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) return;
        for (QCheckBox* c : {chkPrecio, chkLinea, chkExistencia, chkClasificador})
            c->setChecked(false);
    });
    carga();
}

void TfAddArticulos::carga() {
    ArchivoIni& ini = m_core.ini();
    const QDate hoy = QDate::currentDate();
    QDate ini1 = leeFecha(ini.ReadString(Seccion, QStringLiteral("Finicio"), QString()), hoy);
    QDate fin = leeFecha(ini.ReadString(Seccion, QStringLiteral("FFinal"), QString()), hoy);
    // A start more than 365 days old is moved to today, and the end is then raised to the start if
    // it lies before it. With today 10/06/2024 and a stored period of 01/03/2023 to 31/03/2023,
    // the start is 467 days back, so both dates become 10/06/2024. The start must be settled
    // first, since the end is compared with it.
    if (ini1.daysTo(hoy) > 365) ini1 = hoy;
    if (fin < ini1) fin = ini1;
    dInicio->setDate(ini1);
    dFinal->setDate(fin);
    llena(cbLinea, QStringLiteral("<Selecicone una linea >"), m_core.Lineas(), ini.ReadInteger(Seccion, QStringLiteral("linea"), 0));
    llena(cbClasificador, QStringLiteral("  <Seleccione un clasificador>"), m_core.Clasificadores(),
          ini.ReadInteger(Seccion, QStringLiteral("Clasificador"), 0));
    llena(cbAlmacen, QStringLiteral("  <Seleccione un almacen>"), m_core.Almacenes(),
          ini.ReadInteger(Seccion, QStringLiteral("almacen"), 0));
    chkPrecio->setChecked(ini.ReadBool(Seccion, QStringLiteral("RB_ultimos"), true));
    chkLinea->setChecked(ini.ReadBool(Seccion, QStringLiteral("RB_lineas"), false));
    chkExistencia->setChecked(ini.ReadBool(Seccion, QStringLiteral("RB_almacenes"), false));
    chkTodos->setChecked(ini.ReadBool(Seccion, QStringLiteral("RB_todos"), false));
}

void TfAddArticulos::AceptarClick() {
    const std::tuple<QCheckBox*, QComboBox*, const char*> pruebas[] = {
        {chkLinea, cbLinea, "Debé seleccionar un línea."},
        {chkExistencia, cbAlmacen, "Debé seleccionar un almacén."},
        {chkClasificador, cbClasificador, "Deé seleccionar un clasificador."},
    };
    // Stops at the first ticked box whose list still shows the placeholder, and puts the focus on
    // that list. Nothing has been written by then.
    for (const auto& [chk, cb, texto] : pruebas)
        if (chk->isChecked() && cb->currentData().toInt() <= 0) {
            MsgBox(QString::fromUtf8(texto), TituloAviso, mb::IconInformation);
            cb->setFocus();
            return;
        }
    // With no box ticked the INI file is left as it was, so the previous choices return next time.
    // The dialog is still accepted, and filtro() then asks for the whole catalogue.
    const bool alguna = chkPrecio->isChecked() || chkLinea->isChecked() || chkExistencia->isChecked() ||
                        chkClasificador->isChecked() || chkTodos->isChecked();
    if (alguna) {
        try {
            ArchivoIni& ini = m_core.ini();
            ini.WriteInteger(Seccion, QStringLiteral("almacen"), cbAlmacen->currentData().toInt());
            ini.WriteInteger(Seccion, QStringLiteral("linea"), cbLinea->currentData().toInt());
            ini.WriteInteger(Seccion, QStringLiteral("Clasificador"), cbClasificador->currentData().toInt());
            ini.WriteBool(Seccion, QStringLiteral("RB_ultimos"), chkPrecio->isChecked());
            ini.WriteBool(Seccion, QStringLiteral("RB_lineas"), chkLinea->isChecked());
            ini.WriteBool(Seccion, QStringLiteral("RB_almacenes"), chkExistencia->isChecked());
            ini.WriteBool(Seccion, QStringLiteral("RB_todos"), chkTodos->isChecked());
            ini.WriteString(Seccion, QStringLiteral("Finicio"), fechaIni(dInicio->date()));
            ini.WriteString(Seccion, QStringLiteral("FFinal"), fechaIni(dFinal->date()));
        } catch (const std::exception& e) {
            // A failed write leaves the dialog open with the choices still on screen.
            Error(e);
            return;
        }
    }
    accept();
}

etiquetas::FiltroCatalogo TfAddArticulos::filtro() const {
    // Ids and dates are copied even when their box is unticked, so they mean something only
    // together with the flag beside them. A list left on its placeholder gives id 0.
    etiquetas::FiltroCatalogo f;
    f.ultimos = chkPrecio->isChecked();
    f.inicio = dInicio->date();
    f.fin = dFinal->date();
    f.lineas = chkLinea->isChecked();
    f.linea = cbLinea->currentData().toInt();
    f.almacenes = chkExistencia->isChecked();
    f.almacen = cbAlmacen->currentData().toInt();
    f.clasificadores = chkClasificador->isChecked();
    f.clasificador = cbClasificador->currentData().toInt();
    f.todos = chkTodos->isChecked();
    // no box ticked: the whole catalogue, as it has always been
    if (!f.ultimos && !f.lineas && !f.almacenes && !f.clasificadores) f.todos = true;
    return f;
}
