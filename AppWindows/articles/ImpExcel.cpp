/*
 * Asks which workbook columns and which first row an import should read, and turns the answers
 * into numbers. Each time the dialog is shown it loads the stored settings into its boxes.
 * Accepting trims and checks the letters, stores them if the user asked for that, and only then
 * closes with accept. The caller reads columnas() after acceptance, because the conversion there
 * relies on text that has already been checked.
 */
#include "ImpExcel.h"

#include "base/comun.h"
#include "base/configuracion.h"
#include "comun/columnas_excel.h"
#include "comun/mensajes.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TfImpExcel::TfImpExcel(AlmacenRegistro& r, QWidget* parent) : QDialog(parent), m_r(r) {
    setWindowTitle(QStringLiteral("Importar de Excel"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    eClave = CampoColumnaExcel(this);
    eNombre = CampoColumnaExcel(this);
    eUnidades = CampoColumnaExcel(this);
    eLocalizacion = CampoColumnaExcel(this);
    sRenglon = new QSpinBox(this);
    sRenglon->setRange(1, 65535);
    sRenglon->setValue(2);
    form->addRow(QString::fromUtf8("Columna de la clave del artículo:"), eClave);
    form->addRow(QString::fromUtf8("Columna del nombre del artículo:"), eNombre);
    form->addRow(QStringLiteral("Columna de las unidades:"), eUnidades);
    form->addRow(QStringLiteral("Columna de  localizacion:"), eLocalizacion);
    form->addRow(QString::fromUtf8("Renglón donde inician los datos:"), sRenglon);
    lay->addLayout(form);
    chkGuardar = new QCheckBox(QString::fromUtf8("Guardar esta configuración"), this);
    lay->addWidget(chkGuardar);
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    bAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    bCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    botones->addWidget(bAceptar);
    botones->addWidget(bCancelar);
    lay->addLayout(botones);
    connect(bAceptar, &QPushButton::clicked, this, &TfImpExcel::AceptarClick);
    connect(bCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

// Reloads the stored values on each show, so letters typed in an earlier showing but not saved are
// replaced. A failed read is reported and the dialog stays usable.
void TfImpExcel::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    try {
        eClave->setText(ajustes::Lee(m_r, ajustes::ImpExcelClaveStr, QStringLiteral("A")));
        eNombre->setText(ajustes::Lee(m_r, ajustes::ImpExcelNombreStr, QStringLiteral("B")));
        eUnidades->setText(ajustes::Lee(m_r, ajustes::ImpExcelUnidadesStr, QStringLiteral("C")));
        const int renglon = Str2Int(ajustes::Lee(m_r, ajustes::ImpExcelRenglon, QStringLiteral("2")));
        // A stored row below 1, such as 0, becomes 2. A row above 65535 is cut to that limit by
        // the spin box's range.
        sRenglon->setValue(renglon >= 1 ? renglon : 2);
    } catch (const std::exception& ex) {
        MuestraFallo(ex);
    }
    bAceptar->setFocus();
}

bool TfImpExcel::valida() {
    // The trimmed text is written back to the boxes, so AceptarClick stores it and columnas()
    // converts it without blanks.
    for (QLineEdit* e : {eClave, eNombre, eUnidades})
        e->setText(Trim(e->text()));
    return ColumnasExcelValidas(eClave, eNombre, eUnidades);
}

void TfImpExcel::AceptarClick() {
    if (!valida()) return;
    if (chkGuardar->isChecked()) {
        try {
            ajustes::Guarda(m_r, ajustes::ImpExcelClaveStr, eClave->text());
            ajustes::Guarda(m_r, ajustes::ImpExcelNombreStr, eNombre->text());
            ajustes::Guarda(m_r, ajustes::ImpExcelUnidadesStr, eUnidades->text());
            ajustes::Guarda(m_r, ajustes::ImpExcelRenglon, sRenglon->value());
        } catch (const std::exception& e) {
            // Returning here keeps the dialog open, so the user can untick the box and accept
            // without storing.
            Error(e);
            return;
        }
    }
    accept();
}

etiquetas::ColumnasExcel TfImpExcel::columnas() const {
    etiquetas::ColumnasExcel c;
    c.clave = ExcelColumnToIndex(eClave->text());
    c.nombre = ExcelColumnToIndex(eNombre->text());
    c.unidades = ExcelColumnToIndex(eUnidades->text());
    // The location is optional: a blank box gives 0 and is not passed to the conversion.
    c.localizacion = eLocalizacion->text().trimmed().isEmpty() ? 0 : ExcelColumnToIndex(Trim(eLocalizacion->text()));
    c.primeraFila = sRenglon->value();
    return c;
}
