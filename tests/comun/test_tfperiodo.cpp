/*
 * Tests the dialog in which a person chooses the period of documents to list. Presenta loads a
 * Periodo into the controls, the radio button chosen decides which of them are enabled, and Aplica
 * writes the choice back; Elige wraps these steps in a modal call that reports whether the user
 * accepted. Other tests cover the rules that adjust the final date and the limits of the two
 * counters. The current day is passed to the dialog as a fixed date, so the results do not depend
 * on when the tests run.
 */
#include "base/periodo.h"
#include "comun/tfperiodo.h"

#include "support/app_prueba.h"

#include <QApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A click on a radio button's caption (a wide button takes clicks only there).
void marca(QRadioButton* b) {
    // Aims 8 pixels from the left edge at mid-height; without a point, QTest clicks the centre of
    // the widget.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
}

const QDate hoy(2026, 3, 15);

QDate f(int y, int m, int d) {
    return QDate(y, m, d);
}

// Sets the range and leaves the remaining members at their defaults, so callers fill in the counts
// they need.
Periodo rango(const QDate& d1, const QDate& d2) {
    Periodo p;
    p.cPeriodo = periodo::Rango;
    p.cfecha1 = d1;
    p.cfecha2 = d2;
    return p;
}

// ---- The dialog ----

class TfPeriodoTest : public ::testing::Test {
protected:
    // Widgets need a QApplication, so this runs before the first dialog is constructed.
    static void SetUpTestSuite() { appPrueba(); }
};

// One flag per group of controls; fechas stands for both date pickers, which are enabled and
// disabled together.
struct Habilitados {
    bool meses, dias, fechas;
};

void esperaHabilitados(const TfPeriodo& d, Habilitados h, const std::string& que) {
    EXPECT_EQ(d.vMeses->isEnabled(), h.meses) << que;
    EXPECT_EQ(d.vDias->isEnabled(), h.dias) << que;
    EXPECT_EQ(d.vInicial->isEnabled(), h.fechas) << que;
    EXPECT_EQ(d.vFinal->isEnabled(), h.fechas) << que;
}

TEST_F(TfPeriodoTest, ControlesYOrden) {
    TfPeriodo d(nullptr, hoy);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Período a mostrar"));
    EXPECT_EQ(d.GroupBox1->title(), QStringLiteral("Mostrar documentos"));
    EXPECT_EQ(d.Button1->text(), QStringLiteral("&Aceptar"));
    EXPECT_EQ(d.Button2->text(), QStringLiteral("Ca&ncelar"));
    EXPECT_TRUE(d.g1->isChecked());
    esperaHabilitados(d, {true, false, false}, "at first");
    EXPECT_EQ(d.vMeses->value(), 1);
    EXPECT_EQ(d.vDias->value(), 1);
    EXPECT_EQ(d.vInicial->date(), hoy);
    EXPECT_EQ(d.vFinal->date(), hoy);

    // top to bottom g1, g2, g3, g4, g5, g0, each with its caption
    const std::pair<QRadioButton*, const char*> orden[] = {{d.g1, "Últimos:"}, {d.g2, "Últimos:"},
                                                           {d.g3, "Período:"}, {d.g4, "Período de captura"},
                                                           {d.g5, "Hoy"},      {d.g0, "Todos los meses"}};
    // Starts below zero so that a first button placed at y = 0 still passes; from then on each
    // must lie strictly lower than the one before.
    int y = -1;
    for (const auto& [boton, texto] : orden) {
        EXPECT_EQ(boton->text(), QString::fromUtf8(texto));
        EXPECT_GT(boton->y(), y) << texto;
        y = boton->y();
        // nothing clipped by the group box
        EXPECT_TRUE(d.GroupBox1->rect().contains(boton->geometry())) << texto;
    }
    for (QWidget* w :
         std::initializer_list<QWidget*>{d.vMeses, d.lMeses, d.vDias, d.lDias, d.vInicial, d.lAl, d.vFinal})
        EXPECT_TRUE(d.GroupBox1->rect().contains(w->geometry()));
    // the spins sit on their radio's row, the range on the third
    const auto enFila = [](QWidget* a, QWidget* b) {
        // Centres are compared because labels, spins and radio buttons differ in height; 2 pixels
        // of difference are tolerated. geometry() is relative to the parent, so this holds between
        // widgets of the same parent.
        return std::abs(a->geometry().center().y() - b->geometry().center().y()) <= 2;
    };
    EXPECT_TRUE(enFila(d.vMeses, d.g1));
    EXPECT_TRUE(enFila(d.lMeses, d.g1));
    EXPECT_TRUE(enFila(d.vDias, d.g2));
    EXPECT_TRUE(enFila(d.vInicial, d.g3));
    EXPECT_TRUE(enFila(d.vFinal, d.g3));
    EXPECT_EQ(d.lMeses->text(), QStringLiteral("meses"));
    EXPECT_EQ(d.lDias->text(), QStringLiteral("días"));
    EXPECT_EQ(d.lAl->text(), QStringLiteral("al"));

    // a picture for the documentation with a range chosen, in the folder KVO_CAPTURAS names
    const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
    // With the variable unset or empty, no picture is taken and the test ends here.
    if (!carpeta.isEmpty()) {
        d.g3->click();
        d.vInicial->setDate(QDate(2026, 1, 1));
        d.vFinal->setDate(QDate(2026, 1, 31));
        // Gives the event loop 50 ms to handle the changes before the window is grabbed.
        QTest::qWait(50);
        EXPECT_TRUE(d.grab().save(carpeta + QStringLiteral("/periodo.png")));
    }
}

TEST_F(TfPeriodoTest, CadaEleccionHabilitaSusControles) {
    TfPeriodo d(nullptr, hoy);
    d.show();
    // g1 comes last because it is already checked when the dialog opens: clicking it first would
    // change nothing, while here it has to take over from g0.
    const struct {
        QRadioButton* boton;
        const char* nombre;
        Habilitados h;
        int codigo;
    } casos[] = {
        {d.g2, "g2", {false, true, false}, periodo::UltimosDias},
        {d.g3, "g3", {false, false, true}, periodo::Rango},
        {d.g4, "g4", {false, false, false}, periodo::Captura},
        {d.g5, "g5", {false, false, false}, periodo::Hoy},
        {d.g0, "g0", {false, false, false}, periodo::Todos},
        {d.g1, "g1", {true, false, false}, periodo::UltimosMeses},
    };
    for (const auto& c : casos) {
        marca(c.boton);
        EXPECT_TRUE(c.boton->isChecked()) << c.nombre;
        esperaHabilitados(d, c.h, c.nombre);
        EXPECT_EQ(d.Codigo(), c.codigo) << c.nombre;
    }
}

TEST_F(TfPeriodoTest, PresentaYAplicaCadaCodigo) {
    const struct {
        int codigo;
        Habilitados h;
    } casos[] = {
        {periodo::Todos, {false, false, false}},   {periodo::UltimosMeses, {true, false, false}},
        {periodo::Rango, {false, false, true}},    {periodo::UltimosDias, {false, true, false}},
        {periodo::Captura, {false, false, false}}, {periodo::Hoy, {false, false, false}},
    };
    for (const auto& c : casos) {
        const std::string que = "code " + std::to_string(c.codigo);
        // The range dates are filled in for every code, not just for Rango, to show that Presenta
        // puts them in the pickers even when these end up disabled.
        Periodo p = rango(f(2026, 1, 10), f(2026, 2, 20));
        p.cPeriodo = c.codigo;
        p.cMeses = 6;
        p.cDias = 45;
        p.pfecha1 = f(2025, 1, 1);
        p.pfecha2 = f(2025, 12, 31);
        TfPeriodo d(nullptr, hoy);
        d.Presenta(p);
        d.show();
        esperaHabilitados(d, c.h, que);
        EXPECT_EQ(d.vMeses->value(), 6) << que;
        EXPECT_EQ(d.vDias->value(), 45) << que;
        EXPECT_EQ(d.vInicial->date(), f(2026, 1, 10)) << que;
        EXPECT_EQ(d.vFinal->date(), f(2026, 2, 20)) << que;

        // Starts with dates from 2000 that the dialog does not show, so it is visible whether
        // Aplica replaced them, cleared them or left them alone.
        Periodo leido;
        leido.cfecha1 = f(2000, 1, 1);
        leido.cfecha2 = f(2000, 1, 2);
        leido.pfecha1 = f(2025, 1, 1);
        d.Aplica(leido);
        EXPECT_EQ(leido.cPeriodo, c.codigo) << que;
        EXPECT_EQ(leido.cMeses, 6) << que;
        EXPECT_EQ(leido.cDias, 45) << que;
        // pfecha1 is not among the dialog's choices and has to come through Aplica unchanged.
        EXPECT_EQ(leido.pfecha1, f(2025, 1, 1)) << que;
        if (c.codigo == periodo::Rango) {
            EXPECT_EQ(leido.cfecha1, f(2026, 1, 10));
            EXPECT_EQ(leido.cfecha2, f(2026, 2, 20));
        } else {
            EXPECT_FALSE(leido.cfecha1.isValid()) << que;
            EXPECT_FALSE(leido.cfecha2.isValid()) << que;
            // section with a start of 3 takes the text from the fourth field to the end, that is,
            // the two dates; a cleared date is written as 0.
            EXPECT_EQ(TextoPeriodo(leido).section(QLatin1Char(';'), 3), QStringLiteral("0;0")) << que;
        }
    }

    // code 3 opens with the days' "Últimos:" and only the days' spin
    TfPeriodo d(nullptr, hoy);
    // Only the code is set, so the dates stay as a new Periodo has them and the dialog must supply
    // its own.
    Periodo p;
    p.cPeriodo = periodo::UltimosDias;
    d.Presenta(p);
    d.show();
    EXPECT_TRUE(d.g2->isChecked());
    EXPECT_FALSE(d.g1->isChecked());

    // a list without a range keeps the pickers on today
    EXPECT_EQ(d.vInicial->date(), hoy);
    EXPECT_EQ(d.vFinal->date(), hoy);
}

TEST_F(TfPeriodoTest, EntrarALaFechaFinal) {
    // Two rules apply when the final date is entered. An initial date on the first of a month
    // gives that month's last day, so 1 February 2024 gives the 29th, that being a leap year.
    // Otherwise a final date before the initial one is raised to it, and a later or equal one
    // stays.
    const struct {
        QDate inicial, final_, esperada;
    } casos[] = {
        {f(2026, 3, 1), f(2026, 3, 5), f(2026, 3, 31)},  // a first day: the month's last
        {f(2026, 3, 1), f(2026, 6, 30), f(2026, 3, 31)}, // even over a longer range
        {f(2024, 2, 1), f(2024, 2, 1), f(2024, 2, 29)},
        {f(2026, 3, 10), f(2026, 3, 5), f(2026, 3, 10)}, // before the initial date: the initial date
        {f(2026, 3, 10), f(2026, 3, 20), f(2026, 3, 20)},
        {f(2026, 3, 10), f(2026, 3, 10), f(2026, 3, 10)},
    };
    for (const auto& c : casos) {
        TfPeriodo d(nullptr, hoy);
        d.vInicial->setDate(c.inicial);
        d.vFinal->setDate(c.final_);
        // Called directly on a dialog that is not shown, which tests the rule apart from the focus
        // handling checked below.
        d.vFinalEnter();
        EXPECT_EQ(d.vFinal->date(), c.esperada) << c.inicial.toString(Qt::ISODate).toStdString();
    }

    // the rule runs when the focus enters the picker
    TfPeriodo d(nullptr, hoy);
    d.show();
    d.activateWindow();
    // A widget receives the focus only in an active window, so going on without this would test
    // nothing.
    ASSERT_TRUE(prueba::esperaActiva(&d));
    // The pickers are disabled until the range is chosen, and a disabled widget does not take the
    // focus.
    marca(d.g3);
    d.vInicial->setDate(f(2026, 3, 1));
    d.vFinal->setDate(f(2026, 3, 5));
    d.vFinal->setFocus();
    // Lets pending events run before the date is read; 5 March has then become 31 March, since the
    // range starts on the first.
    QCoreApplication::processEvents();
    EXPECT_EQ(d.vFinal->date(), f(2026, 3, 31));
}

TEST_F(TfPeriodoTest, AceptarCorrigeUnRangoAlReves) {
    const struct {
        // A pointer to member, because the table is built before the dialogs exist; each pass
        // applies it to its own dialog.
        QRadioButton* TfPeriodo::*boton;
        QDate inicial, final_, esperada;
    } casos[] = {
        {&TfPeriodo::g3, f(2026, 3, 10), f(2026, 3, 5), f(2026, 3, 31)},
        {&TfPeriodo::g3, f(2025, 12, 20), f(2025, 1, 5), f(2025, 12, 31)},
        {&TfPeriodo::g3, f(2026, 3, 10), f(2026, 4, 2), f(2026, 4, 2)},
        {&TfPeriodo::g1, f(2026, 3, 10), f(2026, 3, 5), f(2026, 3, 5)}, // not a range: left alone
    };
    // Accepting a reversed range moves the final date to the end of the initial date's month,
    // unlike entering the picker, which would give the initial date itself: 10 March with 5 March
    // becomes 31 March. The year comes from the initial date too, so 20 December 2025 with 5
    // January 2025 becomes 31 December 2025.
    for (const auto& c : casos) {
        TfPeriodo d(nullptr, hoy);
        d.show();
        marca(d.*c.boton);
        d.vInicial->setDate(c.inicial);
        d.vFinal->setDate(c.final_);
        prueba::clic(d.Button1);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.vFinal->date(), c.esperada) << c.inicial.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(TfPeriodoTest, LasCuentasVanDe1A999) {
    TfPeriodo d(nullptr, hoy);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(prueba::esperaActiva(&d));
    d.vMeses->setFocus();
    d.vMeses->selectAll();
    // The first three digits make 100; one more would make 1000, above the maximum of 999, so that
    // key has no effect.
    prueba::escribe(d.vMeses, QStringLiteral("1000"));
    EXPECT_EQ(d.vMeses->value(), 100); // the fourth digit is refused

    d.vMeses->selectAll();
    prueba::escribe(d.vMeses, QStringLiteral("0"));
    d.g2->setFocus(); // leaving the spin
    QCoreApplication::processEvents();
    // Proves that the focus really left the spin, which is the moment when unfinished text is
    // settled.
    ASSERT_EQ(QApplication::focusWidget(), d.g2);
    EXPECT_EQ(d.vMeses->value(), 100); // 0 is refused
    EXPECT_EQ(d.vMeses->text(), QStringLiteral("100"));

    Periodo p;
    p.cMeses = 0;
    p.cDias = 5000;
    // Values from outside are brought to the nearest limit: 0 months become 1 and 5000 days become
    // 999.
    d.Presenta(p);
    EXPECT_EQ(d.vMeses->value(), 1);
    EXPECT_EQ(d.vDias->value(), 999);
}

TEST_F(TfPeriodoTest, EligeModalSobreSuDueno) {
    QWidget dueno;
    dueno.resize(800, 600);
    dueno.show();

    Periodo p;
    p.cPeriodo = periodo::UltimosDias;
    p.cDias = 7;
    p.pfecha1 = f(2025, 1, 1);
    p.pfecha2 = f(2025, 12, 31);
    bool visto = false;
    // Queued before Elige is called, so it runs inside the modal loop that Elige starts and can
    // reach the dialog from there.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TfPeriodo*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        // A fatal failure above leaves just the lambda. The flag stays false then, and the check
        // after Elige shows that the steps did not run.
        visto = true;
        EXPECT_EQ(d->parentWidget(), &dueno);
        EXPECT_TRUE(d->g2->isChecked());
        EXPECT_EQ(d->vDias->value(), 7);
        marca(d->g3);
        d->vInicial->setDate(f(2026, 1, 1));
        d->vFinal->setDate(f(2026, 1, 31));
        prueba::clic(d->Button1);
    });
    ASSERT_TRUE(TfPeriodo::Elige(&dueno, p, hoy));
    EXPECT_TRUE(visto);
    // The fields are the code, months, days and the two dates as day numbers counted from 30
    // December 1899: 46023 is 1 January 2026 and 46053 is 31 January. The 7 days stay although the
    // range was chosen.
    EXPECT_EQ(TextoPeriodo(p), QStringLiteral("2;1;7;46023;46053"));
    EXPECT_EQ(p.pfecha2, f(2025, 12, 31));

    // cancel leaves the list's period as it was
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<TfPeriodo*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        // Chooses something different before cancelling, so that there is a change to discard.
        marca(d->g5);
        prueba::clic(d->Button2);
    });
    EXPECT_FALSE(TfPeriodo::Elige(&dueno, p, hoy));
    // Same text as after the accepted call: cancelling wrote nothing back to p.
    EXPECT_EQ(TextoPeriodo(p), QStringLiteral("2;1;7;46023;46053"));
}

} // namespace
