// The per-user permission editor (module 2) on a copy of the ERP double: the menu tree, the check
// groups, loading and saving a user's words, two editors, a locked row, and the modal flow.

#include "support/app_prueba.h"
#include "support/main_prueba.h"
#include "support/sql_prueba.h"
#include "support/testenv.h"

#include "base/permisos.h"
#include "base/seguridad.h"
#include "comun/lista.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"
#include "shell/safecheckbox.h"
#include "shell/tfmain.h"
#include "shell/tfmodseguridad.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace testenv;

namespace {

// Checks the box layout against the group's size, then the mapping of box i to bit i of the word,
// then what happens to boxes when the item list shrinks, grows or is set while the group is
// disabled.
TEST(SafeCheckBox, LayoutAndMaskUpToBit31) {
    appPrueba();
    TSafeCheckGroup g;
    g.setTitle(QStringLiteral("Compras"));
    g.resize(200, 100);
    g.show();
    g.setItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    const int texto = QFontMetrics(g.font()).height();
    // The height left for the boxes is the group's height less the title's text line and 5 pixels;
    // the rows share it equally.
    const int h = 100 - texto - 5;
    ASSERT_EQ(g.botones().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QRect r = g.botones()[i]->geometry();
        // The pixels left over by the division are halved and put above the first row. With a text
        // height of 16, h is 79, a row is 26 high, the remainder 1 halves to 0, and the rows start
        // at 17, 43 and 69. The width is the group's 200 less 10.
        EXPECT_EQ(r, QRect(8, (h % 3) / 2 + texto + 1 + i * (h / 3), 190, h / 3)) << i;
        EXPECT_EQ(g.botones()[i]->text(), QString(QChar(u'a' + i)));
    }
    g.resize(300, 160); // the layout follows the size
    EXPECT_EQ(g.botones()[0]->width(), 290);
    EXPECT_EQ(g.botones()[1]->y() - g.botones()[0]->y(), (160 - texto - 5) / 3);

    // The list holds 32 entries, 0 to 31, so that the last box stands for bit 31, the top bit of
    // the word.
    QStringList treinta;
    for (int i = 0; i < 32; ++i)
        treinta << QString::number(i);
    g.setItems(treinta);
    struct Caso {
        quint32 valor;
    };
    // The values run in sequence on the same boxes, so setValue must clear ticks as well as set
    // them: 0x7FFFFFFE has to untick boxes 0 and 31, which the value before it had ticked.
    for (quint32 v : {0x80000001u, 0xFFFFFFFFu, 0x7FFFFFFEu, 0u}) {
        g.setValue(v);
        EXPECT_EQ(g.SafeValue(), v);
        EXPECT_EQ(g.botones()[31]->isChecked(), bool(v >> 31));
    }
    g.setItems({QStringLiteral("x")}); // boxes beyond the items are freed
    EXPECT_EQ(g.botones().size(), 1);
    // With one box left only bit 0 can be held, so the full mask reads back as 1. A caller that
    // must keep the higher bits has to keep them outside the group.
    g.setValue(0xFFFFFFFFu);
    EXPECT_EQ(g.SafeValue(), 1u);
    // The group is disabled before the items are set, so the second box is created while the group
    // is already off.
    g.setEnabled(false);
    g.setItems({QStringLiteral("x"), QStringLiteral("y")});
    EXPECT_FALSE(g.botones()[1]->isEnabled()); // new boxes take the group's state
    g.setEnabled(true);
    EXPECT_TRUE(g.botones()[0]->isEnabled());
    EXPECT_TRUE(g.botones()[1]->isEnabled());
}

TEST(SafeCheckBox, GroupHeightByOptions) {
    // One and two options have heights of their own (40 and 65). The cases of 3 and 5 come to 25
    // pixels an option, 5 * 25 = 125, and those from 6 up to 22 an option, 6 * 22 = 132 and 32 *
    // 22 = 704.
    const std::pair<int, int> casos[] = {{1, 40}, {2, 65}, {3, 75}, {5, 125}, {6, 132}, {7, 154}, {32, 704}};
    for (const auto& [n, alto] : casos)
        EXPECT_EQ(seguridad::AlturaGrupo(n), alto) << n;
}

// Press and release on a check box's indicator, delivered to the box (it may lie below the scroll
// box's visible part).
void pulsa(QWidget* b) {
    // The point is in the box's own coordinates, 6 pixels from its left edge where the indicator
    // is drawn, and at mid-height.
    const QPointF p(6, b->height() / 2);
    QMouseEvent presiona(QEvent::MouseButtonPress, p, b->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
    QApplication::sendEvent(b, &presiona);
    // On a release the held buttons no longer include the left one, hence NoButton here where the
    // press has LeftButton. The box toggles on the release, so both events are needed.
    QMouseEvent suelta(QEvent::MouseButtonRelease, p, b->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
    QApplication::sendEvent(b, &suelta);
}

// Each test gets its own configuration directory, ERP copy and main window, so rows one test
// writes are not seen by the next. Tests write and read the tables through sql and drive the
// editor through its widgets.
class SeguridadTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_prueba::preparaEntorno(config, QStringLiteral("SeguridadPrueba"));
        // The handler records each message and answers it with OK. It is set before the main
        // window opens, so messages from the opening are recorded too.
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m;
            return mb::IdOk;
        });
        // A fatal failure in here leaves SetUp at once with sql still null; GoogleTest then skips
        // the test body but still runs TearDown, which copes with null pointers.
        ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, QStringLiteral("FERREALAMO")));
        sql = std::make_unique<Sql>(erp.empresa(QStringLiteral("FERREALAMO")));
    }
    void TearDown() override {
        // Both users of the ERP copy go before the copy itself, which is a member and outlives
        // TearDown. The message handler is removed last because it captures this fixture, and
        // closing the main window could still show a message.
        sql.reset();
        main.reset();
        setManejadorMensajes({});
    }

    // The default word 3 has bits 0 and 1 set; bit 1 is the one that enables editing, as the test
    // with editor(1) shows. The editor is built on main->c, so it must be destroyed before
    // TearDown, which a local variable in the test body ensures.
    std::unique_ptr<TfModSeguridad> editor(quint32 acceso = 3) {
        auto w = std::make_unique<TfModSeguridad>(main->c);
        w->Acceso = acceso;
        w->show();
        prueba::asienta();
        return w;
    }
    static QTreeWidgetItem* item(TfModSeguridad& w, const QString& titulo) {
        // The search goes down through all levels and wants the exact title. With repeated titles
        // the first match is returned, and null when there is none, which some tests check for.
        const auto r = w.Arbol->findItems(titulo, Qt::MatchExactly | Qt::MatchRecursive);
        return r.isEmpty() ? nullptr : r.first();
    }
    static void elige(TfModSeguridad& w, const QString& titulo) {
        QTreeWidgetItem* i = item(w, titulo);
        // The assertion leaves only this helper, not the calling test, which carries on with the
        // menu that was current before.
        ASSERT_NE(i, nullptr) << titulo.toStdString();
        w.Arbol->setCurrentItem(i);
        prueba::asienta();
    }
    // Clicks option n (from 1) of a module's visible group.
    static void clicOpcion(TfModSeguridad& w, int modulo, int n) {
        // Option n is bit n - 1 of the word, so a click changes the value by 1 << (n - 1): option
        // 2 is worth 2. The click toggles, so calling this on a ticked option clears it.
        TSafeCheckGroup* g = w.grupo(modulo);
        ASSERT_NE(g, nullptr) << modulo;
        // on the box itself, not on the empty rest of its row
        QCheckBox* b = g->botones()[n - 1];
        pulsa(b);
        prueba::asienta();
    }
    // Chooses through the user list the user whose name starts with `texto`; the list's rows.
    static int eligeEnLista(TfModSeguridad* w, const QString& texto) {
        // Stays -1 when no list was found, which differs from an empty list's 0.
        int filasLista = -1;
        // The timer is queued before the click because the list is modal: click() does not return
        // until the list closes, so the typing has to run from inside the list's own event loop.
        QTimer::singleShot(0, [texto, &filasLista] {
            auto* d = qobject_cast<TFLista*>(QApplication::activeModalWidget());
            if (!d) {
                ADD_FAILURE() << "no list";
                return;
            }
            // If the typing does not close the list, it is rejected after five seconds so that the
            // test fails instead of hanging. With the list as context, the timer dies with it.
            QTimer::singleShot(5000, d, [d] { d->reject(); });
            // The rows are counted before anything is typed, so the search text cannot affect the
            // number.
            filasLista = d->Lista->model()->rowCount();
            QTest::keyClicks(d->Busca, texto);
            QTest::keyClick(d->Busca, Qt::Key_Return);
        });
        w->bUsuario->click();
        prueba::asienta();
        return filasLista;
    }
    // The permission editor on screen, or null.
    static TfModSeguridad* editorAbierto() {
        // The active modal window is tried first; the scan of visible top-level windows covers an
        // editor that is open without being the active modal one.
        if (auto* w = qobject_cast<TfModSeguridad*>(QApplication::activeModalWidget())) return w;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<TfModSeguridad*>(t); w && w->isVisible()) return w;
        return nullptr;
    }
    QStringList filas(const QString& usuario) {
        // Rows come back as "module|word" in numeric order of module, so 90 comes before 131,
        // unlike in ListModified, where the numbers sort as text.
        return sql->filas(QStringLiteral("select modulo, acceso from kvo_permisos where usuario = :u order by modulo"),
                          {{"u", usuario}});
    }

    // Members are destroyed in reverse order of declaration, so the ERP copy outlives the main
    // window and sql that work on it, and the configuration directory goes last.
    TempDir config;
    ErpCopy erp;
    std::unique_ptr<TfMain> main;
    std::unique_ptr<Sql> sql;
    QList<MensajeMostrado> mensajes;
};

TEST_F(SeguridadTest, TreeGroupsOrderAndHeights) {
    // a sub-menu, a menu that is its own parent, one under a loop, and key 19: each shown once or not at all
    sql->exec(QStringLiteral("insert into kvo_menusistema (clave, titulo, depende) values (30, 'Sub Operación', 8)"));
    sql->exec(QStringLiteral("insert into kvo_menusistema (clave, titulo, depende) values (0, 'Cero', 0)"));
    sql->exec(QStringLiteral("insert into kvo_menusistema (clave, titulo, depende) values (40, 'Lazo A', 41)"));
    sql->exec(QStringLiteral("insert into kvo_menusistema (clave, titulo, depende) values (41, 'Lazo B', 40)"));
    sql->exec(QStringLiteral("insert into kvo_menusistema (clave, titulo, depende) values (19, 'Diecinueve', 0)"));
    // two more sub-menus, read in key order, which is not their alphabetical one
    sql->exec(QStringLiteral("insert into kvo_menusistema (clave, titulo, depende) values (31, 'Traspasos', 8)"));
    sql->exec(QStringLiteral("insert into kvo_menusistema (clave, titulo, depende) values (32, 'Ajustes', 8)"));
    // Each of these menus gets a module with an option, so a menu absent from the tree is not
    // absent for want of modules. Key 31 is left out on purpose: it gets just the two modules
    // without a word below.
    for (int clave : {30, 0, 40, 41, 19, 32})
        sql->exec(QStringLiteral("insert into kvo_menubotones (clave, tag, titulo, sistema) values (:c, 120, "
                                 "'&Extra', 'INV')"),
                  {{"c", qint64(clave)}});
    sql->exec(QStringLiteral("insert into kvo_menubotondef (tag, lugar, titulo) values (120, 1, 'Uno')"));
    // modules whose number has no permission word, with options
    for (int tag : {134, -1}) {
        // The two numbers lie on either side of the valid range: -1 is below it and 134 is just
        // above 133, which does get a group in PoolGrowsPast36Modules.
        sql->exec(QStringLiteral("insert into kvo_menubotones (clave, tag, titulo, sistema) values (31, :t, "
                                 "'Fuera', 'INV')"),
                  {{"t", qint64(tag)}});
        sql->exec(QStringLiteral("insert into kvo_menubotondef (tag, lugar, titulo) values (:t, 1, 'Uno')"),
                  {{"t", qint64(tag)}});
    }

    auto w = editor();
    QStringList arriba;
    for (int i = 0; i < w->Arbol->topLevelItemCount(); ++i)
        arriba << w->Arbol->topLevelItem(i)->text(0);
    // The top level is sorted by title, while the sub-menus checked below keep the order in which
    // they were read.
    EXPECT_EQ(arriba, (QStringList{QStringLiteral("Cero"), QStringLiteral("Etiquetas"), QStringLiteral("Operación"),
                                   QStringLiteral("Reportes"), QStringLiteral("Sistema")}));
    // Menu 0 names itself as parent. It appears once at the top and is not added again under
    // itself.
    EXPECT_EQ(w->Arbol->topLevelItem(0)->childCount(), 0);
    QTreeWidgetItem* sub = item(*w, QStringLiteral("Sub Operación"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->parent()->text(0), QStringLiteral("Operación"));
    QStringList debajo;
    for (int i = 0; i < sub->parent()->childCount(); ++i)
        debajo << sub->parent()->child(i)->text(0);
    EXPECT_EQ(debajo, (QStringList{QStringLiteral("Sub Operación"), QStringLiteral("Traspasos"),
                                   QStringLiteral("Ajustes")})); // as read
    EXPECT_EQ(TfModSeguridad::nodo(sub).clave, 30);
    // Menus 40 and 41 name each other as parent, so no path from the top level reaches them.
    EXPECT_EQ(item(*w, QStringLiteral("Lazo A")), nullptr);
    EXPECT_EQ(item(*w, QStringLiteral("Diecinueve")), nullptr);
    EXPECT_EQ(w->Arbol->currentItem(), w->Arbol->topLevelItem(0)); // the first node shows its modules

    struct Caso {
        QString menu, titulo;
        QList<std::pair<int, int>> grupos; // module, height
    };
    // The heights follow AlturaGrupo: 484 is 22 options at 22 pixels, 220 is ten at 22 and 125 is
    // five at 25. A sub-menu's title also names its parent, and a menu without any group leaves
    // the title empty.
    const Caso casos[] = {
        {QStringLiteral("Sistema"), QStringLiteral("Sistema"), {{10, 65}, {2, 65}}},
        {QStringLiteral("Operación"), QStringLiteral("Operación"), {{128, 75}, {129, 484}, {131, 176}, {132, 220}}},
        {QStringLiteral("Sub Operación"), QStringLiteral("Sub Operación - Operación"), {{120, 40}}},
        {QStringLiteral("Traspasos"), QString(), {}}, // modules 134 and -1: no group
        {QStringLiteral("Ajustes"), QStringLiteral("Ajustes - Operación"), {{120, 40}}},
        {QStringLiteral("Etiquetas"), QStringLiteral("Etiquetas"), {{90, 125}}},
    };
    for (const Caso& k : casos) {
        elige(*w, k.menu);
        EXPECT_EQ(w->lTitulo->text(), k.titulo);
        const QList<TSafeCheckGroup*> g = w->gruposVisibles();
        ASSERT_EQ(g.size(), k.grupos.size()) << k.menu.toStdString();
        // Groups are stacked from 4 with gaps of 10. For "Operación" they start at 4, 89, 583 and
        // 769, and y ends at 999, so the scrolled widget must be at least 989 high to reach the
        // end of the last group.
        int y = 4;
        for (qsizetype i = 0; i < g.size(); ++i) {
            EXPECT_EQ(g[i]->Tag, k.grupos[i].first);
            EXPECT_EQ(g[i]->geometry(), QRect(5, y, w->sbGrupos->width() - 35, k.grupos[i].second)) << g[i]->Tag;
            // No user has been chosen yet, so the boxes can be looked at but not ticked.
            EXPECT_FALSE(g[i]->isEnabled());
            y += k.grupos[i].second + 10;
        }
        EXPECT_GE(w->sbGrupos->widget()->height(), y - 10);
    }
    elige(*w, QStringLiteral("Sistema"));
    // A caption is the module number, the character with code 5 and the title. Module 10 comes
    // before 2, so the order is not that of the numbers.
    EXPECT_EQ(w->Captions, (QStringList{QStringLiteral("10") + QChar(5) + QStringLiteral("Configuración del sistema"),
                                        QStringLiteral("2") + QChar(5) + QStringLiteral("Permisos del sistema")}));
    EXPECT_EQ(w->grupo(10)->title(), QStringLiteral("Configuración del sistema"));
    EXPECT_EQ(w->grupo(10)->Items(), (QStringList{QStringLiteral("Consulta"), QStringLiteral("Modificar")}));
}

TEST_F(SeguridadTest, PoolGrowsPast36Modules) {
    // Menu 18 is "Reportes", which already has module 133; with the forty added here, 40 to 79, it
    // must show 41 groups at once.
    for (int tag = 40; tag < 80; ++tag) {
        sql->exec(QStringLiteral("insert into kvo_menubotones (clave, tag, titulo, sistema) values (18, :t, 'M', 'INV')"),
                  {{"t", qint64(tag)}});
        sql->exec(QStringLiteral("insert into kvo_menubotondef (tag, lugar, titulo) values (:t, 1, 'Uno')"),
                  {{"t", qint64(tag)}});
    }
    auto w = editor();
    elige(*w, QStringLiteral("Reportes"));
    EXPECT_EQ(w->gruposVisibles().size(), 41);
    EXPECT_NE(w->grupo(79), nullptr);
    EXPECT_NE(w->grupo(133), nullptr);
}

TEST_F(SeguridadTest, EditAndSaveWordsOfAUser) {
    // Modules 0 and 134 have no word in the editor. Their rows must be neither loaded nor touched
    // by the save, so both are still 3 at the end.
    sql->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (0, 'ANA', 3)"));
    sql->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (134, 'ANA', 3)"));
    // bit 31 and a bit above module 132's ten options; module 90's value 32 has no check box
    sql->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (132, 'ANA', -2147483135)"));
    sql->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (90, 'ANA', 33)"));
    sql->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (131, 'ANA', 3)"));
    auto w = editor();
    w->EligeUsuario(QStringLiteral(" ana ")); // as the login spells it
    EXPECT_EQ(w->CveEmp, QStringLiteral("ANA"));
    EXPECT_EQ(w->eUsuario->text(), QStringLiteral("ANA"));
    EXPECT_EQ(w->Valor[0], 0u);
    // The column is signed: -2147483135 plus 2^32 is 0x80000201, that is bits 0, 9 and 31.
    EXPECT_EQ(w->Valor[132], 0x80000201u);
    EXPECT_TRUE(w->bModificar->isEnabled());

    elige(*w, QStringLiteral("Operación"));
    // The ten boxes can show bits 0 to 9 only. Bit 31 stays in Valor, and the save has to take it
    // from there.
    EXPECT_EQ(w->grupo(132)->SafeValue(), 0x201u);
    w->bModificar->click();
    EXPECT_TRUE(w->grupo(132)->isEnabled());
    EXPECT_FALSE(w->bUsuario->isEnabled());
    clicOpcion(*w, 132, 2);
    clicOpcion(*w, 131, 1); // unticks every option of 131
    clicOpcion(*w, 131, 2);
    elige(*w, QStringLiteral("Etiquetas")); // the ticks of the menu left behind are kept
    clicOpcion(*w, 90, 2);
    elige(*w, QStringLiteral("Sistema"));
    clicOpcion(*w, 10, 1);
    // The touched modules are kept as text, sorted as text and without repeats: "90" comes after
    // "132", and 131 appears once although it was clicked twice.
    EXPECT_EQ(w->ListModified, (QStringList{QStringLiteral("10"), QStringLiteral("131"), QStringLiteral("132"),
                                            QStringLiteral("90")}));
    w->bGuardar->click();
    prueba::asienta();
    EXPECT_TRUE(mensajes.isEmpty());
    // Bits without a box survive: 33 plus option 2 gives 35 for module 90, and 0x80000201 becomes
    // 0x80000203, stored as -2147483133. Module 131 goes from 3 to 0 and keeps its row, while
    // module 10, which had none, gets one.
    EXPECT_EQ(filas(QStringLiteral("ANA")),
              (QStringList{QStringLiteral("0|3"), QStringLiteral("10|1"), QStringLiteral("90|35"),
                           QStringLiteral("131|0"), QStringLiteral("132|-2147483133"), QStringLiteral("134|3")}));
    EXPECT_FALSE(w->bGuardar->isEnabled());
    EXPECT_TRUE(w->bModificar->isEnabled());
    EXPECT_FALSE(w->grupo(10)->isEnabled());

    // "Cancelar" puts the boxes back and writes nothing
    w->bModificar->click();
    clicOpcion(*w, 10, 2);
    clicOpcion(*w, 2, 1);
    w->bCancelar->click();
    prueba::asienta();
    // Module 10 had gone from 1 to 3 and module 2 from 0 to 1. Both return to the last saved
    // words, and the row count stays at six because module 2 never got a row.
    EXPECT_EQ(w->grupo(10)->SafeValue(), 1u);
    EXPECT_EQ(w->grupo(2)->SafeValue(), 0u);
    EXPECT_TRUE(w->ListModified.isEmpty());
    EXPECT_EQ(filas(QStringLiteral("ANA")).size(), 6);
}

TEST_F(SeguridadTest, WithoutOption2UsersAreShownButNotEdited) {
    sql->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (10, 'JUANPEREZ', 2)"));
    // Two words are in play: 1 is the right of whoever uses the editor, and the 2 stored above is
    // the word of the user being looked at.
    auto w = editor(1);
    w->EligeUsuario(QStringLiteral("JuanPerez"));
    elige(*w, QStringLiteral("Sistema"));
    EXPECT_EQ(w->grupo(10)->SafeValue(), 2u);
    EXPECT_FALSE(w->bModificar->isEnabled());
    EXPECT_FALSE(w->grupo(10)->isEnabled());
}

TEST_F(SeguridadTest, TwoEditorsSavingOneNewModuleLeaveOneRowWithTheLaterWord) {
    auto a = editor();
    auto b = editor();
    // Both editors load the user before either one saves, so neither has seen a row for module 10
    // when it starts editing.
    for (TfModSeguridad* w : {a.get(), b.get()}) {
        w->EligeUsuario(QStringLiteral("ANA"));
        elige(*w, QStringLiteral("Sistema"));
        w->bModificar->click();
    }
    clicOpcion(*a, 10, 1);
    clicOpcion(*b, 10, 2);
    a->bGuardar->click();
    b->bGuardar->click();
    EXPECT_TRUE(mensajes.isEmpty());
    // The second save finds the row made by the first and replaces its word. The result is 2 and
    // not 3: the two edits are not merged.
    EXPECT_EQ(filas(QStringLiteral("ANA")), QStringList{QStringLiteral("10|2")});
}

TEST_F(SeguridadTest, SaveOnALockedRowFailsAndTheNextSaveStoresIt) {
    sql->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (10, 'ANA', 1)"));
    auto w = editor();
    w->EligeUsuario(QStringLiteral("ANA"));
    elige(*w, QStringLiteral("Sistema"));
    w->bModificar->click();
    clicOpcion(*w, 10, 2);

    // A connection with a transaction of its own, so the row it updates is locked against the
    // editor's save. Its 7 differs from the old word 1 and the edited word 3, so the final row
    // shows which write stayed.
    Sql otro(erp.empresa(QStringLiteral("FERREALAMO")));
    fb::Statement q(otro.db, &otro.tr);
    q.setSql(QStringLiteral("update kvo_permisos set acceso = 7 where modulo = 10 and usuario = 'ANA'"));
    q.exec(); // held uncommitted

    // The save has to fail rather than wait: the lock is released further down in this same
    // thread, so a waiting save would never return.
    w->bGuardar->click();
    prueba::asienta();
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_TRUE(mensajes[0].texto.startsWith(QStringLiteral("No fue posible guardar los permisos: ")));
    EXPECT_TRUE(mensajes[0].texto.contains(QStringLiteral("update conflicts with concurrent update"))) << mensajes[0].texto.toStdString();
    EXPECT_EQ(mensajes[0].titulo, TituloAviso);
    EXPECT_EQ(mensajes[0].flags, mb::IconInformation);
    // still editing, with the edit and the touched module
    EXPECT_TRUE(w->bGuardar->isEnabled());
    EXPECT_TRUE(w->grupo(10)->isEnabled());
    // The module must stay listed as touched, otherwise the next save would have nothing to write.
    EXPECT_EQ(w->ListModified, QStringList{QStringLiteral("10")});

    // The rollback frees the row and discards the 7. The next save then stores 3, the old 1 plus
    // option 2, without a new click.
    otro.tr.rollback();
    mensajes.clear();
    w->bGuardar->click();
    prueba::asienta();
    EXPECT_TRUE(mensajes.isEmpty());
    EXPECT_EQ(filas(QStringLiteral("ANA")), QStringList{QStringLiteral("10|3")});
    EXPECT_FALSE(w->bGuardar->isEnabled());
}

TEST_F(SeguridadTest, Module2OpensModallyAndTheListChoosesTheUser) {
    sql->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (128, 'JUANPEREZ', 5)"));
    registraSeguridad();
    // an ordinary user who may look at permissions only
    FijaAccesos(0);
    // With the word 1 the editor opens but bit 1 is off, so "Modificar" must stay disabled even
    // with a user chosen.
    Accesos[2] = 1;
    GlobalClavePers = QStringLiteral("ANA");
    QString usuario;
    // The starting values are ones the checks below reject, so the test cannot pass if the timer's
    // code finds no editor.
    bool modificar = true;
    quint32 valor = 0;
    int filasLista = -1;
    // Queued before Navega, which stays in the editor's modal loop until the editor closes. The
    // results are copied to locals because the checks run after that.
    QTimer::singleShot(0, [&] {
        TfModSeguridad* w = editorAbierto();
        if (!w) {
            ADD_FAILURE() << "no permission editor";
            return;
        }
        filasLista = eligeEnLista(w, QStringLiteral("juan"));
        elige(*w, QStringLiteral("Operación"));
        usuario = w->eUsuario->text();
        modificar = w->bModificar->isEnabled();
        if (TSafeCheckGroup* g = w->grupo(128)) valor = g->SafeValue();
        // Closing ends the modal run; without it Navega would not return.
        w->close();
    });
    main->Navega(2);
    EXPECT_EQ(usuario, QStringLiteral("JUANPEREZ"));
    EXPECT_EQ(filasLista, 3); // the users, not the group
    EXPECT_FALSE(modificar);
    EXPECT_EQ(valor, 5u);
    EXPECT_TRUE(mensajes.isEmpty());
}

// The read of the words fails as the second user is chosen (here its column is gone): the editor
// shows nobody's words under that user's name and cannot save them.
TEST_F(SeguridadTest, AFailedLoadLeavesNoUserChosen) {
    sql->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (128, 'ANA', 5)"));
    sql->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (129, 'ANA', 3)"));
    sql->exec(QStringLiteral("insert into kvo_permisos (modulo, usuario, acceso) values (131, 'JUANPEREZ', 2)"));
    // Kept to compare at the end: the failed load must leave these rows as they were.
    const QStringList juan = filas(QStringLiteral("JUANPEREZ"));
    registraSeguridad();
    FijaAccesos(0);
    // The right to edit is granted here, so a disabled "Modificar" after the failure comes from
    // having no user and not from a missing right.
    Accesos[2] = 3;
    struct Estado {
        QString usuario, cve;
        bool modificar = true;
        QList<quint32> valores;
    } conAna, conJuan;
    // Takes what the window shows at one moment, since it is closed by the time of the checks. For
    // ANA in "Operación" the values are 5, 3, 0 and 0, for modules 128, 129, 131 and 132.
    auto estado = [](TfModSeguridad* w) {
        Estado e{w->eUsuario->text(), w->CveEmp, w->bModificar->isEnabled(), {}};
        for (TSafeCheckGroup* g : w->gruposVisibles())
            e.valores << g->SafeValue();
        return e;
    };
    QTimer::singleShot(0, [&] {
        TfModSeguridad* w = editorAbierto();
        if (!w) {
            ADD_FAILURE() << "no permission editor";
            return;
        }
        elige(*w, QStringLiteral("Operación"));
        eligeEnLista(w, QStringLiteral("ana"));
        conAna = estado(w);
        prueba::captura(w, QStringLiteral("permisos-con-ana.png"));
        // The column is renamed between the two choices, so the first user loads normally and the
        // second one's read fails with the first one's words still in the boxes.
        sql->ddl(QStringLiteral("alter table kvo_permisos alter column acceso to acceso_x"));
        eligeEnLista(w, QStringLiteral("juan"));
        conJuan = estado(w);
        prueba::captura(w, QStringLiteral("permisos-tras-fallo.png"));
        w->close();
    });
    main->Navega(2);
    // The old name must be back before the rows are read again below, because that query names the
    // column acceso.
    sql->ddl(QStringLiteral("alter table kvo_permisos alter column acceso_x to acceso"));

    EXPECT_EQ(conAna.usuario, QStringLiteral("ANA"));
    EXPECT_TRUE(conAna.modificar);
    EXPECT_TRUE(conAna.valores.contains(5u)) << "ANA's words are shown";
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Error"));
    EXPECT_EQ(conJuan.usuario, TfModSeguridad::SinUsuario);
    EXPECT_TRUE(conJuan.cve.isEmpty());
    EXPECT_FALSE(conJuan.modificar);
    // Without this check the loop below would pass with no groups on screen at all.
    EXPECT_FALSE(conJuan.valores.isEmpty());
    for (quint32 v : conJuan.valores)
        EXPECT_EQ(v, 0u);
    EXPECT_EQ(filas(QStringLiteral("JUANPEREZ")), juan);
}

} // namespace

namespace {

// The top menus sort as Spanish text: an accented or lower-case title is not sent after "Z".
TEST_F(SeguridadTest, TopMenusSortAsSpanishText) {
    // Inserted in an order that is not the expected one. Compared by character code, "almacén" and
    // "Ábaco" would both come after "Zeta".
    const std::pair<int, const char*> menus[] = {{50, "Zeta"}, {51, "almacén"}, {52, "Ábaco"}};
    for (const auto& [clave, titulo] : menus) {
        sql->exec(QStringLiteral("insert into kvo_menusistema (clave, titulo, depende) values (:c, :t, 0)"),
                  {{"c", qint64(clave)}, {"t", QString::fromUtf8(titulo)}});
        sql->exec(QStringLiteral("insert into kvo_menubotones (clave, tag, titulo, sistema) values (:c, 120, "
                                 "'&Extra', 'INV')"),
                  {{"c", qint64(clave)}});
    }
    sql->exec(QStringLiteral("insert into kvo_menubotondef (tag, lugar, titulo) values (120, 1, 'Uno')"));
    auto w = editor();
    QStringList arriba;
    for (int i = 0; i < w->Arbol->topLevelItemCount(); ++i)
        arriba << w->Arbol->topLevelItem(i)->text(0);
    // The accent and the case do not decide the place: "Ábaco" goes before "almacén" by its second
    // letter, and both go before "Etiquetas".
    EXPECT_EQ(arriba, (QStringList{QString::fromUtf8("Ábaco"), QString::fromUtf8("almacén"), QStringLiteral("Etiquetas"),
                                   QString::fromUtf8("Operación"), QStringLiteral("Reportes"), QStringLiteral("Sistema"),
                                   QStringLiteral("Zeta")}));
}

} // namespace
