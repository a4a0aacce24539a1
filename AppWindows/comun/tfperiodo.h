#pragma once

#include "base/periodo.h"

#include <QDate>
#include <QDialog>

class QButtonGroup;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

// "Período a mostrar": the document lists' choice of period. Each radio button carries a tag
// (its id in the button group); tags 2 and 3 are the codes 3 and 2 (periodo.h).
class TfPeriodo : public QDialog {
    Q_OBJECT
public:
    // hoy: the dates the pickers start with.
    explicit TfPeriodo(QWidget* owner = nullptr, const QDate& hoy = QDate::currentDate());

    // Preset from a list's state: the spins, the range dates when the first is above zero,
    // and the radio button of the code.
    void Presenta(const Periodo& p);
    // The code of the chosen radio button.
    int Codigo() const;
    // The choice into a list's state: the range dates cleared, the code, the dialog's two
    // dates for a range, the months and the days. The capture period is left alone.
    void Aplica(Periodo& p) const;

    // Shows the dialog modally over owner, preset from p; on "&Aceptar" applies the choice
    // to p and answers true.
    static bool Elige(QWidget* owner, Periodo& p, const QDate& hoy = QDate::currentDate());

    // The enabling that follows the chosen radio button.
    void DoClick();
    // Entering the final date: the last day of the month of an initial date that is a first
    // day, else not before the initial date.
    void vFinalEnter();
    // "&Aceptar": a range ending before it starts ends on the last day of its first month.
    void Button1Click();

    static int TagDeCodigo(int codigo);
    static int CodigoDeTag(int tag);

    QGroupBox* GroupBox1 = nullptr; // "Mostrar documentos"
    QRadioButton* g1 = nullptr;     // "Últimos:" months, tag 1
    QRadioButton* g2 = nullptr;     // "Últimos:" days, tag 2
    QRadioButton* g3 = nullptr;     // "Período:" range, tag 3
    QRadioButton* g4 = nullptr;     // "Período de captura", tag 4
    QRadioButton* g5 = nullptr;     // "Hoy", tag 5
    QRadioButton* g0 = nullptr;     // "Todos los meses", tag 0
    QSpinBox* vMeses = nullptr;
    QSpinBox* vDias = nullptr;
    QDateEdit* vInicial = nullptr;
    QDateEdit* vFinal = nullptr;
    QLabel* lMeses = nullptr;       // "meses"
    QLabel* lDias = nullptr;        // "días"
    QLabel* lAl = nullptr;          // "al"
    QPushButton* Button1 = nullptr; // "&Aceptar"
    QPushButton* Button2 = nullptr; // "Ca&ncelar"
    QButtonGroup* Grupo = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};
