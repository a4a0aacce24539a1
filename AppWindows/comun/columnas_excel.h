#pragma once

class QLineEdit;
class QWidget;

// A column letter box of the Excel import dialogs: up to three letters, in capitals.
QLineEdit* CampoColumnaExcel(QWidget* parent);

// The checks both Excel import dialogs make on their key, name and units boxes (already
// trimmed): each a column letter, no two the same. On a fault it shows why and puts the focus
// on the box concerned.
bool ColumnasExcelValidas(QLineEdit* clave, QLineEdit* nombre, QLineEdit* unidades);
