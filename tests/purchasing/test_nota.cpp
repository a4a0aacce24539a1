// The line-note dialog: editable only while editing, an empty note refused with its message, the
// note cut to its length, Cancel and Esc changing nothing.

#include "support/app_prueba.h"

#include "base/avisos.h"
#include "comun/mensajes.h"
#include "purchasing/inv_trasp_nota.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Drives the modal note dialog from inside its own event loop and checks what it hands back: the
// accepted flag, the caller's note and the messages shown. Each test passes edita an action; it
// runs on the open dialog, and the results are compared once the dialog has closed. Messages go to
// a handler that records them in mensajes and answers IdOk, so no case waits for a person.
class NotaTest : public ::testing::Test {
protected:
    void SetUp() override {
        appPrueba();
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m;
            return mb::IdOk;
        });
    }
    // The handler captures this fixture, so it has to go before the fixture does.
    void TearDown() override { setManejadorMensajes({}); }

    // Runs Edita with `accion` applied to the dialog once it shows.
    bool edita(QString& nota, bool editando, const std::function<void(Tfinv_trasp_nota*)>& accion) {
        // Queued before Edita blocks, the callback runs once the dialog's own event loop turns.
        // Capturing by reference works because this frame stays alive until Edita returns.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<Tfinv_trasp_nota*>(QApplication::activeModalWidget());
            // A failed assertion here leaves only the lambda, not the test that called edita.
            ASSERT_TRUE(d);
            accion(d);
            // An action that leaves the dialog open, such as the refused empty note, would keep
            // Edita from returning; rejecting it makes the result false.
            if (d->isVisible()) d->reject();
        });
        return Tfinv_trasp_nota::Edita(nullptr, QStringLiteral("Martillo de uña 16 oz"), nota, editando);
    }

    QList<MensajeMostrado> mensajes;
};

TEST_F(NotaTest, SoloEditableEnEdicion) {
    QString nota = QStringLiteral("Lote 44");
    bool visto = false;
    EXPECT_FALSE(edita(nota, false, [&](Tfinv_trasp_nota* d) {
        visto = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Notas adicionales del artículo"));
        EXPECT_EQ(d->txtArticulo->text(), QStringLiteral("Martillo de uña 16 oz"));
        EXPECT_TRUE(d->txtArticulo->isReadOnly());
        EXPECT_EQ(d->vNota->toPlainText(), QStringLiteral("Lote 44"));
        EXPECT_TRUE(d->vNota->isReadOnly());
        EXPECT_FALSE(d->bSave->isEnabled());
        EXPECT_EQ(d->focusWidget(), d->vNota);
    }));
    // The checks above sit in a callback, so this proves that they ran at all.
    EXPECT_TRUE(visto);
    EXPECT_EQ(nota, QStringLiteral("Lote 44"));
}

TEST_F(NotaTest, AceptarCancelarYEsc) {
    struct Caso {
        const char* nombre;
        std::function<void(Tfinv_trasp_nota*)> accion;
        bool aceptado;
        QString nota;
        QStringList mensajes;
    } casos[] = {
        {"aceptar",
         [](Tfinv_trasp_nota* d) {
             d->vNota->setPlainText(QStringLiteral("Entregar en andén 3"));
             d->bSave->click();
         },
         true, QStringLiteral("Entregar en andén 3"), {}},
        {"vacía",
         [](Tfinv_trasp_nota* d) {
             // The refusal must leave the caller's note at "Previa", not empty it.
             d->vNota->clear();
             d->bSave->click();
             EXPECT_TRUE(d->isVisible()); // stays open
         },
         false, QStringLiteral("Previa"), {QStringLiteral("Es necesario capturar el número de serio o lote")}},
        {"cancelar",
         [](Tfinv_trasp_nota* d) {
             d->vNota->setPlainText(QStringLiteral("otra"));
             d->bCancel->click();
         },
         false, QStringLiteral("Previa"), {}},
        {"esc",
         [](Tfinv_trasp_nota* d) {
             d->vNota->setPlainText(QStringLiteral("otra"));
             QTest::keyClick(d->vNota, Qt::Key_Escape);
         },
         false, QStringLiteral("Previa"), {}},
        {"larga",
         [](Tfinv_trasp_nota* d) {
             // 300 characters must exceed LargoNota for the cut to show; the note is still
             // accepted, without a message.
             d->vNota->setPlainText(QString(300, QLatin1Char('x')));
             d->bSave->click();
         },
         true, QString(Tfinv_trasp_nota::LargoNota, QLatin1Char('x')), {}},
    };
    for (const Caso& c : casos) {
        // All cases share one fixture, so messages of the previous case must be dropped first.
        mensajes.clear();
        QString nota = QStringLiteral("Previa");
        EXPECT_EQ(edita(nota, true, c.accion), c.aceptado) << c.nombre;
        EXPECT_EQ(nota, c.nota) << c.nombre;
        QStringList t;
        for (const MensajeMostrado& m : mensajes) {
            t << m.texto;
            EXPECT_EQ(m.titulo, TituloAviso);
            // Masked, so other bits in the flags do not matter.
            EXPECT_EQ(m.flags & mb::IconInformation, mb::IconInformation);
        }
        // Comparing the whole list also fails a case that expects no message but gets one.
        EXPECT_EQ(t, c.mensajes) << c.nombre;
    }
}

} // namespace
