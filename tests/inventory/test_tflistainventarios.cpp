// The count list (module 132) on a copy of FERREALAMO: stored filters, period captions, the folio
// search, the marked counts of "Nuevo", and which counts are listed.

#include "ventanas_prueba.h"

#include "base/comun.h"
#include "base/periodo.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

using namespace ventanas_prueba;

namespace {

// The fixture adds nothing to VentanasConteo; it only gives these tests a suite name of their own.
// A test stores its counts through `sql` and its settings through `ajustes` first and then calls
// abreLista, because the list takes its filters from what is stored when it opens.
class ListaConteos : public VentanasConteo {};

// The status filter works on a derived status, not on the stored letter alone: a count stored as
// "E" is listed as sent, applied or cancelled depending on the two flags of its ERP document. The
// test therefore stores one count for each combination and looks for each under its button.
TEST_F(ListaConteos, TheStoredStatusPressesItsButtonAndFiltersByTheDerivedStatus) {
    const qint64 pendiente = sql->conteo(QStringLiteral("P"));
    // The last two arguments of `documento` are the applied and the cancelled flag: "N","N" leaves
    // the count as sent, "S","N" makes it applied, and "N","S" cancels it.
    const qint64 enviado =
        sql->conteo(QStringLiteral("E"), sql->documento(161, QStringLiteral("N"), QStringLiteral("N")));
    const qint64 aplicado =
        sql->conteo(QStringLiteral("E"), sql->documento(161, QStringLiteral("S"), QStringLiteral("N")));
    const qint64 cancelado = sql->conteo(QStringLiteral("C"));
    // sent, but its document was cancelled in the ERP
    const qint64 cancErp =
        sql->conteo(QStringLiteral("E"), sql->documento(161, QStringLiteral("N"), QStringLiteral("S")));
    struct Caso {
        QString guardado;
        QString caption;
        QList<qint64> listados;
    };
    // An empty setting must behave like "1", the pending counts. The lists are compared in order,
    // so the expected ids stand in the order in which the counts were stored.
    const QList<Caso> casos{
        {QString(), QStringLiteral("Pendientes"), {pendiente}},
        {QStringLiteral("2"), QStringLiteral("Enviados"), {enviado}},
        {QStringLiteral("3"), QStringLiteral("Cancelados"), {cancelado, cancErp}},
        {QStringLiteral("4"), QStringLiteral("Aplicados"), {aplicado}},
        {QStringLiteral("0"), QStringLiteral("Todos"), {pendiente, enviado, aplicado, cancelado, cancErp}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.caption.toStdString());
        // The setting has to be stored before the list opens, and the list is closed at the end of
        // each round; otherwise the next value would not be the one the window starts from.
        ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers), c.guardado);
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->windowTitle(), QStringLiteral("Inventarios físicos "));
        EXPECT_EQ(l->bEstatus->text(), c.caption);
        // This index picks the button that must be pressed: "" gives 1, "3" gives 3.
        const int valor = c.guardado.isEmpty() ? 1 : c.guardado.toInt();
        EXPECT_TRUE(l->accionesEstatus[valor]->isChecked());
        EXPECT_EQ(ids(l), c.listados);
        cierraLista();
    }
    // a cancelled ERP document reads "Cancelado" although the count is stored sent
    ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                    QStringLiteral("0"));
    // With "0" stored the list holds all five counts, so the row of the count with the cancelled
    // document can be found and its status text read.
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    const int row = l->mInventarios->find(TfListaInventarios::fID, cancErp);
    EXPECT_EQ(l->mInventarios->text(row, TfListaInventarios::fEstatus), QStringLiteral("Cancelado"));
    // pressing a status button stores its value
    l->accionesEstatus[2]->trigger();
    EXPECT_EQ(ajustes::Lee(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers)),
              QStringLiteral("2"));
    EXPECT_EQ(ids(l), QList<qint64>{enviado});
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
}

TEST_F(ListaConteos, PeriodCaptionsTheStoredPeriodAndTheCountsItKeeps) {
    ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                    QStringLiteral("0"));
    const QDate hoy = QDate::currentDate();
    const qint64 mayo = sql->conteo(QStringLiteral("P"), std::nullopt, 0, 161, QDate(2025, 5, 20));
    const qint64 julio = sql->conteo(QStringLiteral("P"), std::nullopt, 0, 161, QDate(2025, 7, 1));
    // These two dates move with the day of the run and bracket the relative periods: the count of
    // 59 days ago belongs to "Últimos 2 meses" and the one of 61 days ago does not, while "Últimos
    // 61 días" takes both, so its oldest day is included.
    const qint64 reciente = sql->conteo(QStringLiteral("P"), std::nullopt, 0, 161, hoy.addDays(-59));
    const qint64 viejo = sql->conteo(QStringLiteral("P"), std::nullopt, 0, 161, hoy.addDays(-61));
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->lbPeriodo->text(), QString()); // nothing stored: all counts, no caption
    EXPECT_EQ(ids(l), (QList<qint64>{mayo, julio, reciente, viejo}));

    // The lambda shares its name with the namespace `periodo`. `periodo::Rango` still finds the
    // namespace, because a name in front of `::` is not looked up among variables. Fields a kind
    // of period does not need keep their defaults.
    auto periodo = [](int codigo, QDate a = {}, QDate b = {}, int meses = 1, int dias = 1) {
        Periodo p;
        p.cPeriodo = codigo;
        p.cfecha1 = a;
        p.cfecha2 = b;
        p.cMeses = meses;
        p.cDias = dias;
        return p;
    };
    struct Caso {
        Periodo p;
        QString caption;
        QList<qint64> listados;
    };
    // The caption depends on the shape of the range: a whole month shows its name, a whole year
    // its number, a single day its date, and one month back takes the singular form. Both ends are
    // included, as the range from July 1 to July 1 lists the count of that day.
    const QList<Caso> casos{
        {periodo(periodo::Rango, QDate(2025, 5, 1), QDate(2025, 5, 31)),
         QStringLiteral("Mayo del 2025"),
         {mayo}},
        {periodo(periodo::Rango, QDate(2025, 1, 1), QDate(2025, 12, 31)),
         QStringLiteral("2025"),
         {mayo, julio}},
        {periodo(periodo::Rango, QDate(2025, 7, 1), QDate(2025, 7, 1)), Date2Str(QDate(2025, 7, 1)), {julio}},
        {periodo(periodo::UltimosMeses, {}, {}, 2), QStringLiteral("Últimos 2 meses"), {reciente}},
        {periodo(periodo::UltimosMeses, {}, {}, 1), QStringLiteral("Último mes"), {}},
        {periodo(periodo::UltimosDias, {}, {}, 1, 61), QStringLiteral("Últimos 61 días"), {reciente, viejo}},
        {periodo(periodo::Todos), QStringLiteral("Todos los meses"), {mayo, julio, reciente, viejo}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.caption.toStdString());
        Periodo p = c.p;
        // Each period replaces the one before it in the same open list, so a narrow case may
        // follow a wide one, and the caption and the rows must both change at once.
        ASSERT_TRUE(l->AplicaPeriodo(p));
        EXPECT_EQ(l->lbPeriodo->text(), c.caption);
        EXPECT_EQ(ids(l), c.listados);
    }
    // the period is kept: the list opens next time with it
    ASSERT_TRUE(l->AplicaPeriodo(periodo(periodo::Rango, QDate(2025, 5, 1), QDate(2025, 5, 31))));
    cierraLista();
    l = abreLista();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->periodo.cPeriodo, periodo::Rango);
    EXPECT_EQ(l->lbPeriodo->text(), QStringLiteral("Mayo del 2025"));
    EXPECT_EQ(ids(l), QList<qint64>{mayo});
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
}

TEST_F(ListaConteos, FolioSearchNeedsEveryWordAsOftenAsTyped) {
    // Stores a pending count and then overwrites its folio. This has to happen before the list
    // opens, so that the list loads the new folios.
    auto conFolio = [&](const char* folio) {
        const qint64 id = sql->conteo(QStringLiteral("P"));
        sql->exec(QStringLiteral("update kvo_inventario_fisico set folio = :f where kvo_in_id = :i"),
                  {{"f", QString::fromLatin1(folio)}, {"i", id}});
        return id;
    };
    const qint64 aba = conFolio("ABA000001");
    const qint64 ab = conFolio("AB0000002");
    const qint64 bb = conFolio("BB0000003");
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    struct Caso {
        QString tecleado;
        QList<qint64> listados;
    };
    // Words match anywhere and in any order, but each needs its own occurrence: "a a" asks for two
    // letters A, which ABA000001 has and AB0000002 lacks, and "b b" fits BB0000003 alone. Two
    // blanks hold no word and filter nothing.
    const QList<Caso> casos{
        {QStringLiteral("a a"), {aba}},        {QStringLiteral("A"), {aba, ab}},
        {QStringLiteral("b a"), {aba, ab}},    {QStringLiteral("b b"), {bb}},
        {QStringLiteral("  "), {aba, ab, bb}}, {QStringLiteral("z"), {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tecleado.toStdString());
        l->Busca->clear();
        prueba::escribe(l->Busca, c.tecleado);
        // The box turns the text into capitals, which is why lower case typing finds folios stored
        // in capitals.
        EXPECT_EQ(l->Busca->text(), c.tecleado.toUpper());
        EXPECT_EQ(ids(l), c.listados);
    }
    // a letter typed on the grid starts the search; a digit does not
    l->Busca->clear();
    prueba::tecla(l->Grid, Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(l->Busca->text(), QStringLiteral("B"));
    l->Busca->clear();
    prueba::tecla(l->Grid, Qt::Key_1, QStringLiteral("1"));
    EXPECT_EQ(l->Busca->text(), QString());
}

TEST_F(ListaConteos, SearchBoxKeysMoveInTheGridAndSignsOnTheGridStartTheSearch) {
    for (int i = 0; i < 3; ++i)
        sql->conteo(QStringLiteral("P"));
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    // The row count is read from the model and the expected rows are computed from it. At least
    // three rows are needed, so that End, Up and Home land on different ones.
    const int n = l->Modelo->rowCount();
    ASSERT_GE(n, 3);
    auto fila = [&] { return l->Grid->currentIndex().row(); };
    prueba::tecla(l->Busca, Qt::Key_End);
    EXPECT_EQ(fila(), n - 1);
    EXPECT_GE(l->Grid->currentIndex().column(), 1); // never the check column
    prueba::tecla(l->Busca, Qt::Key_Up);
    EXPECT_EQ(fila(), n - 2);
    prueba::tecla(l->Busca, Qt::Key_Home);
    EXPECT_EQ(fila(), 0);
    prueba::tecla(l->Busca, Qt::Key_Down);
    EXPECT_EQ(fila(), 1);
    // The rows a page key is expected to move: the grid's height divided by 19, and at least 1.
    // With a height of 190 and 3 rows, PageDown from row 1 aims at 11 and stops at 2; PageUp then
    // aims at -8 and stops at 0.
    const int pagina = std::max(1, l->Grid->height() / 19);
    prueba::tecla(l->Busca, Qt::Key_PageDown);
    EXPECT_EQ(fila(), std::min(n - 1, 1 + pagina));
    prueba::tecla(l->Busca, Qt::Key_PageUp);
    EXPECT_EQ(fila(), std::max(0, std::min(n - 1, 1 + pagina) - pagina));

    struct Caso {
        QString signo;
        bool inicia;
    };
    const QList<Caso> casos{
        {QStringLiteral("!"), true},  {QStringLiteral("#"), true},  {QStringLiteral("%"), true},
        {QStringLiteral("+"), true},  {QStringLiteral("-"), true},  {QStringLiteral("."), true},
        {QStringLiteral("?"), true},  {QStringLiteral("@"), true},  {QStringLiteral("_"), true},
        {QStringLiteral("ñ"), true},  {QStringLiteral("7"), false}, {QStringLiteral("$"), false},
        {QStringLiteral("*"), false}, {QStringLiteral("/"), false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.signo.toStdString());
        l->Busca->clear();
        // The key code is Key_unknown, so the grid can decide by the typed text alone whether the
        // search starts.
        prueba::tecla(l->Grid, Qt::Key_unknown, c.signo);
        EXPECT_EQ(l->Busca->text(), c.inicia ? c.signo.toUpper() : QString());
    }
    // Escape on the grid and in the box clears the search
    prueba::tecla(l->Grid, Qt::Key_unknown, QStringLiteral("#"));
    prueba::tecla(l->Grid, Qt::Key_Escape);
    EXPECT_EQ(l->Busca->text(), QString());
    prueba::tecla(l->Grid, Qt::Key_unknown, QStringLiteral("#"));
    prueba::tecla(l->Busca, Qt::Key_Escape);
    EXPECT_EQ(l->Busca->text(), QString());
    EXPECT_EQ(l->Modelo->rowCount(), n);
}

TEST_F(ListaConteos, MarkedCountsOfNuevo) {
    ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                    QStringLiteral("0"));
    const qint64 general1 = sql->conteo(QStringLiteral("P"));
    const qint64 general2 = sql->conteo(QStringLiteral("P"));
    const qint64 norte = sql->conteo(QStringLiteral("P"), std::nullopt, 0, 162);
    const qint64 enviado =
        sql->conteo(QStringLiteral("E"), sql->documento(161, QStringLiteral("N"), QStringLiteral("N")));
    struct Caso {
        QList<qint64> marcados;
        QString mensaje; // empty: an editor opens
        bool combinado = false;
    };
    // Combining needs at least two marks, all pending and all of one warehouse. A single mark,
    // even on a sent count, or no mark at all opens a new, empty count.
    const QList<Caso> casos{
        {{general1, norte},
         QStringLiteral(
             "Alguno de los inventarios seleccionados no fue realizado en el mismo almacén, favor de "
             "verificar. ")},
        {{general1, enviado}, QStringLiteral("Solo es posible combinar inventarios pendientes. ")},
        {{enviado}, QString()},
        {{}, QString()},
        {{general1, general2}, QString(), true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.marcados.size());
        TfListaInventarios* l = abreLista();
        ASSERT_NE(l, nullptr);
        for (qint64 id : c.marcados)
            marca(l, id);
        // Cleared after the marking, so that the messages counted below come from Nuevo itself.
        mensajes.clear();
        // `conLineas` starts at true, the value the check for a new count refuses, so a callback
        // that never ran cannot pass for an empty count.
        bool nuevo = false, combinado = false, conLineas = true;
        QString folios;
        const bool abrio = conEditor([&] { l->Nuevo(); },
                                     [&](Tfinv_mov* ed) {
                                         nuevo = ed->Nuevo;
                                         combinado = ed->Combinado;
                                         conLineas = ed->conteoActual().lineas.size() > 0;
                                         folios = ed->IDs;
                                     });
        if (!c.mensaje.isEmpty()) {
            EXPECT_FALSE(abrio);
            ASSERT_EQ(mensajes.size(), 1);
            EXPECT_EQ(mensajes[0].texto, c.mensaje);
            EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Aviso del sistema"));
        } else {
            EXPECT_TRUE(abrio);
            EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
            EXPECT_EQ(combinado, c.combinado);
            EXPECT_EQ(nuevo, !c.combinado);
            if (!c.combinado) {
                EXPECT_FALSE(conLineas); // a new, empty count
            } else {
                EXPECT_EQ(folios, QStringLiteral("%1,%2").arg(general1).arg(general2));
                EXPECT_EQ(l->mSeleccionados.size(), 2);
            }
        }
        cierraLista();
    }
}

// "Nuevo" combines every marked count, also one the folio search hides at the moment.
TEST_F(ListaConteos, MarkedCountsHiddenByTheSearchAreCombinedToo) {
    ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                    QStringLiteral("0"));
    const qint64 uno = sql->conteo(QStringLiteral("P"));
    const qint64 dos = sql->conteo(QStringLiteral("P"));
    sql->exec(QStringLiteral("update kvo_inventario_fisico set folio = 'OTRO00001' where kvo_in_id = :i"),
              {{"i", dos}});
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    // Both counts are marked while the list still shows them. The search "C" then hides the second
    // one, whose new folio has no C, and the combined ids must name it all the same.
    marca(l, uno);
    marca(l, dos);
    prueba::escribe(l->Busca, QStringLiteral("C"));
    ASSERT_EQ(ids(l), QList<qint64>{uno});
    mensajes.clear();
    bool combinado = false;
    QString IDs;
    qsizetype lineas = 0;
    ASSERT_TRUE(conEditor([&] { l->Nuevo(); },
                          [&](Tfinv_mov* ed) {
                              combinado = ed->Combinado;
                              IDs = ed->IDs;
                              lineas = ed->conteoActual().lineas.size();
                          }));
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join(u'|').toStdString();
    EXPECT_TRUE(combinado);
    EXPECT_EQ(IDs, QStringLiteral("%1,%2").arg(uno).arg(dos));
    EXPECT_EQ(lineas, 4); // two lines of each
}

// A branch of 0 and a null branch both mean "no branch" and keep the count in the list with an
// empty cell, while 999 matches no branch and drops the count.
TEST_F(ListaConteos, CountsWithoutBranchAreListedAndThoseOfAnUnknownBranchAreNot) {
    ajustes::Guarda(*main->registro, ajustes::FiltroEstatusFis.deUsuario(GlobalClavePers),
                    QStringLiteral("0"));
    const qint64 cero = sql->conteo(QStringLiteral("P"), std::nullopt, qint64(0));
    const qint64 nulo = sql->conteo(QStringLiteral("P"), std::nullopt, std::nullopt);
    const qint64 matriz = sql->conteo(QStringLiteral("P"), std::nullopt, qint64(151));
    const qint64 desconocida = sql->conteo(QStringLiteral("P"), std::nullopt, qint64(999));
    TfListaInventarios* l = abreLista();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ids(l), (QList<qint64>{cero, nulo, matriz}));
    EXPECT_EQ(posicion(l, desconocida), -1);
    const int columna = l->Modelo->columnOf(QStringLiteral("Sucursal"));
    // The count must be listed: posicion gives -1 for one that is not, so the check of the ids
    // above has to come before any empty branch text counts as proof.
    auto sucursal = [&](qint64 id) { return l->Modelo->index(posicion(l, id), columna).data().toString(); };
    EXPECT_EQ(sucursal(cero), QString());
    EXPECT_EQ(sucursal(nulo), QString());
    EXPECT_EQ(sucursal(matriz), QStringLiteral("Matriz"));
    // the warehouse choice narrows the list
    sql->conteo(QStringLiteral("P"), std::nullopt, 0, 163);
    l->cbAlmacen->setCurrentIndex(l->cbAlmacen->findText(QStringLiteral("Mostrador")));
    EXPECT_EQ(l->mInventarios->visibleCount(), 1);
}

} // namespace
