/*
 * Asks which Excel columns and which first row an import of purchase lines should read. Showing
 * the dialog loads the stored layout into the fields; accepting it validates them, stores the
 * layout again if the box is ticked, and closes with accept. The caller then takes the values from
 * columnas().
 */
#include "purchasing/ImpExcelOrdenes.h"

#include "comun/columnas_excel.h"
#include "comun/mensajes.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TfImpExcelOrdenes::TfImpExcelOrdenes(AlmacenRegistro& r, QWidget* parent) : QDialog(parent), m_r(r) {
    setWindowTitle(QStringLiteral("Importar de Excel"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    eClave = CampoColumnaExcel(this);
    eNombre = CampoColumnaExcel(this);
    eUnidades = CampoColumnaExcel(this);
    eCosto = CampoColumnaExcel(this);
    sRenglon = new QSpinBox(this);
    sRenglon->setRange(1, 65535);
    // Row 2 skips a single heading row; it stays in force when showEvent can't read a stored
    // layout.
    sRenglon->setValue(2);
    form->addRow(QStringLiteral("Columna de la clave del artículo:"), eClave);
    form->addRow(QStringLiteral("Columna del nombre del artículo:"), eNombre);
    form->addRow(QStringLiteral("Columna de las unidades:"), eUnidades);
    form->addRow(QStringLiteral("Columna de costo:"), eCosto);
    form->addRow(QStringLiteral("Renglón donde inician los datos:"), sRenglon);
    lay->addLayout(form);
    chkGuardar = new QCheckBox(QStringLiteral("Guardar esta configuración"), this);
    lay->addWidget(chkGuardar);
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    bNext = new QPushButton(QStringLiteral("&Aceptar"), this);
    bCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    botones->addWidget(bNext);
    botones->addWidget(bCancelar);
    lay->addLayout(botones);
    connect(bNext, &QPushButton::clicked, this, &TfImpExcelOrdenes::bNextClick);
    connect(bCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

// The stored layout replaces whatever the fields held, on a repeated show too. A failed read is
// reported here, since an exception must not escape a Qt event handler, and the fields keep their
// previous contents.
void TfImpExcelOrdenes::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    try {
        const cmp::ColumnasExcel c = cmp::LeeColumnasExcel(m_r);
        eClave->setText(c.clave);
        eNombre->setText(c.nombre);
        eUnidades->setText(c.unidades);
        eCosto->setText(c.costo);
        sRenglon->setValue(c.renglon);
    } catch (const std::exception& ex) {
        MuestraFallo(ex);
    }
    bNext->setFocus();
}

cmp::ColumnasExcel TfImpExcelOrdenes::columnas() const {
    cmp::ColumnasExcel c;
    c.clave = eClave->text();
    c.nombre = eNombre->text();
    c.unidades = eUnidades->text();
    c.costo = eCosto->text();
    c.renglon = sRenglon->value();
    return c;
}

// Trims in place, so columnas() later returns the trimmed text. The cost column is left out of
// both the trimming and the check.
bool TfImpExcelOrdenes::Valida() {
    for (QLineEdit* e : {eClave, eNombre, eUnidades})
        e->setText(e->text().trimmed());
    return ColumnasExcelValidas(eClave, eNombre, eUnidades);
}

void TfImpExcelOrdenes::bNextClick() {
    if (!Valida()) return;
    if (chkGuardar->isChecked()) {
        try {
            cmp::GuardaColumnasExcel(m_r, columnas());
        } catch (const std::exception& e) {
            Error(e);
            // A failed save leaves the dialog open with its values, so the user can retry or
            // untick the box.
            return;
        }
    }
    accept();
}
