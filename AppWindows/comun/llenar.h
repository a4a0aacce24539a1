#pragma once

#include <QString>
#include <QVariant>

class QComboBox;

namespace fb {
class Statement;
}
namespace mt {
class Table;
}

// Fillers of lookup combos and in-memory tables from a catalogue of the company.
//
// The table and column names (tabla, ValueName, DisplayName, IntName, StringName) are
// written into the statement's text: they must come from the program's own code, never
// from what a user typed, a file or a setting. A name that is not a plain identifier is
// refused as a failure of the filler.
//
// Each filler gives Mem two fields, an integer one named ValueName (IntName) and a text one
// of 30 characters named DisplayName (StringName), and appends every row of
// "SELECT ValueName,DisplayName FROM tabla ... ORDER BY nombre" read with `query` (in the
// transaction the caller gave it).

// Fills Mem and binds the combo to it: the combo shows DisplayName and holds the ValueName of
// each item as its data (ValorCombo); the first item is chosen. A failure shows its text in
// the plain message box and answers false.
bool LlenarCombobox(QComboBox* combo, const QString& tabla, const QString& ValueName, const QString& DisplayName,
                    mt::Table& Mem, fb::Statement& query);
// The same; on "CONCEPTOS_IN" only the entry concepts (exit ones when Movimiento is "S")
// that are not the host's internal ones.
bool LlenarCombobox2(QComboBox* combo, const QString& tabla, const QString& ValueName, const QString& DisplayName,
                     const QString& Movimiento, mt::Table& Mem, fb::Statement& query);
// Fills Mem only. A failure goes to Error(e): the company write transaction is rolled back
// and the text shown. Answers false then.
bool LlenarKBM2(const QString& tabla, const QString& IntName, const QString& StringName, mt::Table& Mem,
                fb::Statement& query);

// The ValueName of the combo's chosen item; invalid when nothing is chosen.
QVariant ValorCombo(const QComboBox* combo);
// Chooses the item whose ValueName is valor; false (and nothing chosen) when there is none.
bool PonValorCombo(QComboBox* combo, qint64 valor);
