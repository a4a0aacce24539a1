#include "support/app_prueba.h"

#include "base/permisos.h"
#include "comun/tmform.h"
#include "shell/tfmain.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A document editor: modal, with edits of its own that must survive a pick.
class Editor : public TMForm {
    Q_OBJECT
public:
    QStringList lineas;
    bool editando = true;
};

// Stands in for the article picker: a module window that hands articles back.
class Selector : public TMForm {
    Q_OBJECT
public:
    explicit Selector(QWidget* p = nullptr) : TMForm(p) { setWindowTitle(QStringLiteral("Lista de Artículos")); }
    std::function<void(const QString&)> agrega;
    QPointer<TMForm> llamador;
    void elige(const QString& clave) {
        if (agrega)
            agrega(clave);
    }
    void cierra() {
        if (llamador)
            llamador->show();
        close();
    }
};

TEST(VentanasModales, AHiddenEditorKeepsItsRunAndItsEditsWhileThePickerIsUsed) {
    appPrueba();
    qputenv("KVO_SIN_PRESENTACION", "1");
    TfMain main;
    main.FirstTime = false;
    main.show();
    FijaAccesos(0xFFFFF);
    QPointer<Selector> selector;
    registraModulo(9, QStringLiteral("Selector"), [&](QWidget* p) {
        selector = new Selector(p);
        return selector.data();
    });

    Editor editor;
    editor.setWindowTitle(QStringLiteral("Inventario Físico"));
    bool vistoOculto = false, bloqueaba = true, editorVisibleAlVolver = false;
    QTimer::singleShot(0, [&] {
        editor.lineas << QStringLiteral("A");
        // the editor opens the picker: it hides itself and navigates to module 9
        editor.hide();
        main.Navega(9);
        ASSERT_TRUE(selector);
        selector->llamador = &editor;
        selector->agrega = [&](const QString& clave) { editor.lineas << clave; };
        QTimer::singleShot(20, [&] {
            vistoOculto = editor.enModal() && !editor.isVisible();
            // nothing modal is in the way of the picker and the ribbon
            bloqueaba = QApplication::activeModalWidget() != nullptr;
            selector->elige(QStringLiteral("B"));
            selector->elige(QStringLiteral("C"));
            selector->cierra();
            QTimer::singleShot(20, [&] {
                editorVisibleAlVolver = editor.isVisible();
                editor.Termina(1);
            });
        });
    });
    const int r = editor.ShowModal();
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(vistoOculto);
    EXPECT_FALSE(bloqueaba);
    EXPECT_TRUE(editorVisibleAlVolver);
    EXPECT_EQ(editor.lineas, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_TRUE(editor.editando);
}

// The runs the program's close looks at: a closed window's run stays on the stack until control is
// back in it, but is not offered for closing again; a window destroyed during its run ends it
// without anything touching the freed window.
TEST(VentanasModales, RunsOnTheStackAndAWindowDestroyedDuringItsRun) {
    appPrueba();
    auto* editor = new Editor;
    QList<TMForm*> abiertos, trasCerrar;
    bool enPilaTrasCerrar = false;
    QTimer::singleShot(0, [&] {
        abiertos = TMForm::modales();
        editor->close();
        trasCerrar = TMForm::modales();
        enPilaTrasCerrar = TMForm::hayCorridas();
    });
    EXPECT_EQ(editor->ShowModal(), 0);
    EXPECT_EQ(abiertos, QList<TMForm*>{editor});
    EXPECT_TRUE(trasCerrar.isEmpty());
    EXPECT_TRUE(enPilaTrasCerrar);
    EXPECT_FALSE(TMForm::hayCorridas());

    QPointer<Editor> vivo(editor);
    QTimer::singleShot(0, [&] { delete editor; });
    EXPECT_EQ(vivo->ShowModal(), 0);
    EXPECT_TRUE(vivo.isNull());
    EXPECT_FALSE(TMForm::hayCorridas());
}

// What a QDialog would have done: exec() ends as soon as the dialog hides.
TEST(VentanasModales, AQDialogExecEndsWhenHidden) {
    appPrueba();
    QDialog d;
    QTimer::singleShot(0, &d, [&] { d.hide(); });
    QTimer::singleShot(500, &d, [&] { d.done(5); });
    EXPECT_NE(d.exec(), 5);
}

} // namespace

#include "test_modal.moc"
