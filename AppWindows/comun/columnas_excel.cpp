/*
 * Makes the column letter boxes of the Excel import and checks three of them together, stopping at
 * the first fault.
 */
#include "columnas_excel.h"

#include "base/avisos.h"
#include "base/comun.h"
#include "comun/mensajes.h"

#include <QLineEdit>
#include <utility>

// A column letter box: up to three letters, shown in capitals as typed.
QLineEdit* CampoColumnaExcel(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setMaxLength(3);
    e->setMaximumWidth(60);
    // textEdited is not emitted by setText, so rewriting the text here does not call this again.
    // setText moves the cursor to the end, hence the saved position when typing in the middle.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        const int p = e->cursorPosition();
        e->setText(t.toUpper());
        e->setCursorPosition(p);
    });
    return e;
}

bool ColumnasExcelValidas(QLineEdit* clave, QLineEdit* nombre, QLineEdit* unidades) {
    const std::pair<QLineEdit*, QString> pruebas[] = {
        {clave, QStringLiteral("El nombre de la columna para la clave no es válido")},
        {nombre, QStringLiteral("El nombre de la columna para el nombre no es válido")},
        {unidades, QStringLiteral("El nombre de la columna para las unidades no es válido")},
    };
    // ExcelColumnToIndex answers 0 for text that is no column.
    for (const auto& [e, texto] : pruebas)
        if (ExcelColumnToIndex(e->text()) == 0) {
            MsgBox(texto, TituloAviso, mb::IconInformation);
            e->setFocus();
            return false;
        }
    // Compares plain text, so it relies on the boxes holding capitals: "a" and "A" would pass as
    // different.
    if (clave->text() == nombre->text() || clave->text() == unidades->text() ||
        nombre->text() == unidades->text()) {
        MsgBox(QStringLiteral("Las letras de columna deben ser diferentes"), TituloAviso, mb::IconInformation);
        clave->setFocus();
        return false;
    }
    return true;
}
