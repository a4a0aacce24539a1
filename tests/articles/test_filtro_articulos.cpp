// The article list's search rules and status filter over a small in-memory table, and the load
// query's pieces; no window, no database.

#include "articles/cat_articulos_carga.h"

#include <gtest/gtest.h>
#include <set>

using namespace articulos;

namespace {

// One row for the in-memory table. Tests fill it by position, so the order of the fields matters
// and a new one belongs at the end. The defaults let a test that cares only about names or keys
// stop after the third value.
struct Art {
    int id;
    QVariant claves; // invalid: an article without keys
    QString nombre;
    QString estatus = QStringLiteral("A");
    QString linea = QStringLiteral("Tornillería");
};

// Builds a table with one appended row per Art, in the order given. The caller owns the result and
// has to keep it alive while visibles works on it by reference.
std::unique_ptr<mt::Table> tabla(const std::vector<Art>& arts) {
    auto t = std::make_unique<mt::Table>(CamposArticulos(QString()));
    for (const Art& a : arts) {
        const int r = t->append();
        t->set(r, fARTICULO_ID, a.id);
        // For an article without keys the field is left unset rather than filled with an empty
        // string, so a test can show how the search treats a row that has no key at all.
        if (a.claves.isValid()) t->set(r, fCLAVE_ARTICULO, a.claves.toString());
        t->set(r, fNOMBRE, a.nombre);
        t->set(r, fESTATUS, a.estatus);
        t->set(r, fLINEA, a.linea);
    }
    return t;
}

// Applies the filter as it stands now and returns the ids of the rows that remain. Call it again
// after each change to f, because the filter is fetched anew here. The set makes the comparison
// independent of row order.
std::set<int> visibles(mt::Table& t, FiltroArticulos& f) {
    t.setFilter(f.filtro());
    t.setFiltered(true);
    // From the second call on a table the filtered flag is already on, so the pass over the rows
    // is asked for explicitly.
    t.refilter();
    std::set<int> ids;
    // p counts positions among the visible rows; visibleRow turns it into the row number that
    // integer needs.
    for (int p = 0; p < t.visibleCount(); ++p)
        ids.insert(t.integer(t.visibleRow(p), fARTICULO_ID));
    return ids;
}

} // namespace

// Leaves Columna and Campo at their defaults, which search the name. Each word must occur
// somewhere in the name, in any order and in either case.
TEST(FiltroArticulos, WordsOfANameSearch) {
    auto t = tabla({{1, QStringLiteral("T1"), QStringLiteral("Tornillo 1/2 x 3")},
                    {2, QStringLiteral("T2"), QStringLiteral("1/2 Tornillo")},
                    {3, QStringLiteral("T3"), QStringLiteral("Tornillo 3/4")},
                    {4, QStringLiteral("B1"), QStringLiteral("Banana")},
                    {5, QStringLiteral("N1"), QStringLiteral("Nave")}});
    struct Caso {
        QString texto;
        std::set<int> quedan;
    };
    // For "torn 1/2", rows 1 and 2 hold both pieces, while row 3 has "torn" but only 3/4. For "na
    // na", Banana holds two separate "na" and Nave just one.
    const Caso casos[] = {
        {QStringLiteral("torn 1/2"), {1, 2}},
        {QStringLiteral("1/2 torn"), {1, 2}},
        {QStringLiteral("na na"), {4}}, // a word given twice must occur twice
        {QStringLiteral("na"), {4, 5}},
        {QStringLiteral(""), {1, 2, 3, 4, 5}},
        // double and leading blanks behave as one: a stray blank does not hide the catalogue
        {QStringLiteral("  torn   1/2"), {1, 2}},
        {QStringLiteral(" "), {1, 2, 3, 4, 5}},
        {QStringLiteral("tornillo 5/8"), {}},
    };
    FiltroArticulos f;
    for (const Caso& c : casos) {
        // One filter serves all the cases, so new text must replace the earlier words: the empty
        // text that follows "na" has to bring back all five rows.
        f.ponTexto(c.texto);
        EXPECT_EQ(visibles(*t, f), c.quedan) << c.texto.toStdString();
    }
}

TEST(FiltroArticulos, KeySearchLooksAtEachKeyOnItsOwn) {
    // Rows 2 and 3 carry "100" in their names as decoys, and row 5 starts with the separator,
    // which makes its first key empty.
    auto t = tabla({{1, QStringLiteral("ABC^X-100"), QStringLiteral("Uno")},
                    {2, QStringLiteral("Y-200"), QStringLiteral("Dos 100")},
                    {3, QVariant(), QStringLiteral("Sin clave 100 ABC")},
                    {4, QStringLiteral("KIT001^kit-plomeria"), QStringLiteral("Kit")},
                    {5, QStringLiteral("^Q-9"), QStringLiteral("Clave vacía al frente")}});
    FiltroArticulos f;
    // The kind of search and the table field it reads are two separate settings, and both are
    // changed together before any text is given.
    f.Columna = Busqueda::Clave;
    f.Campo = fCLAVE_ARTICULO;
    struct Caso {
        QString texto;
        std::set<int> quedan;
    };
    // "abc 100" would find row 1 if the joined string were searched as a whole; it finds nothing
    // because ABC and X-100 are tested one at a time. Empty text keeps even the row without a key.
    const Caso casos[] = {
        {QStringLiteral("100"), {1}},    // the second key; the name does not count, nor the keyless row
        {QStringLiteral("abc 100"), {}}, // the words are in two different keys
        {QStringLiteral("x 100"), {1}},
        {QStringLiteral("plom"), {4}}, // the filter compares upper-cased keys
        {QStringLiteral("q-9"), {5}},
        {QStringLiteral(""), {1, 2, 3, 4, 5}},
    };
    for (const Caso& c : casos) {
        f.ponTexto(c.texto);
        EXPECT_EQ(visibles(*t, f), c.quedan) << c.texto.toStdString();
    }
}

// Compares the two answers drawn from the same key list and words. ClaveMostrada falls back to a
// key when none matches, while ClaveCoincidente then returns an empty string, so a caller can tell
// a real match from a fallback.
TEST(FiltroArticulos, KeyShownAndKeyHandedBack) {
    struct Caso {
        QString claves;
        QString texto;
        QString mostrada;
        QString coincide;
    };
    // Without words the first key is shown; with words that match nothing, the last. In
    // "X-100^X-1000" the text "1000" passes over the first key, while "100" fits both and the
    // earlier one wins.
    const Caso casos[] = {
        {QStringLiteral("ABC^X-100"), QStringLiteral("100"), QStringLiteral("X-100"),
         QStringLiteral("X-100")},
        {QStringLiteral("ABC^X-100"), QString(), QStringLiteral("ABC"), QString()},
        {QStringLiteral("ABC^X-100^Z"), QStringLiteral("QQ"), QStringLiteral("Z"),
         QString()}, // none: the last
        {QStringLiteral("X-100^X-1000"), QStringLiteral("1000"), QStringLiteral("X-1000"),
         QStringLiteral("X-1000")},
        {QStringLiteral("X-100^X-1000"), QStringLiteral("100"), QStringLiteral("X-100"),
         QStringLiteral("X-100")},
        // a lower-case key is compared as stored: shown as the last key, handed back empty
        {QStringLiteral("KIT001^kit-plomeria"), QStringLiteral("PLOM"), QStringLiteral("kit-plomeria"),
         QString()},
        {QStringLiteral("kit-plomeria^KIT001"), QStringLiteral("PLOM"), QStringLiteral("KIT001"), QString()},
        {QString(), QStringLiteral("A"), QString(), QString()},
        {QStringLiteral("SOLA"), QString(), QStringLiteral("SOLA"), QString()},
    };
    for (const Caso& c : casos) {
        // No table is needed here: ponTexto fills ListaP, and both functions work from that list
        // and the joined keys.
        FiltroArticulos f;
        f.ponTexto(c.texto);
        EXPECT_EQ(ClaveMostrada(c.claves, f.ListaP), c.mostrada) << c.claves.toStdString();
        EXPECT_EQ(ClaveCoincidente(c.claves, f.ListaP), c.coincide) << c.claves.toStdString();
    }
}

TEST(FiltroArticulos, EachStatusFilterAndTheWordsTogether) {
    const QString letras = QStringLiteral("ACVSBX");
    std::vector<Art> arts;
    for (int i = 0; i < letras.size(); ++i)
        arts.push_back({i + 1, QStringLiteral("K%1").arg(i), QStringLiteral("Art %1").arg(letras[i]),
                        QString(letras[i])});
    auto t = tabla(arts);
    FiltroArticulos f;
    // The position in this list is the value given to Estatus below, so reordering the entries
    // would change what each number selects.
    EXPECT_EQ(FiltrosEstatus(),
              (QStringList{QStringLiteral("Todos"), QStringLiteral("Solo activos"),
                           QStringLiteral("Solo suspensión de compras"),
                           QStringLiteral("Solo suspensión de ventas"),
                           QStringLiteral("Solo susp. de compras y ventas"), QStringLiteral("Solo baja")}));
    // Expected ids by filter index: 0 keeps everything, and index 2, purchases suspended, keeps id
    // 2, whose letter is C.
    const std::set<int> porIndice[] = {{1, 2, 3, 4, 5, 6}, {1}, {2}, {3}, {4}, {5}};
    for (int i = 0; i <= 5; ++i) {
        f.Estatus = i;
        f.ponTexto(QString());
        EXPECT_EQ(visibles(*t, f), porIndice[i]) << i;
    }
    // Status and words must both hold. All six names contain "art", so status alone leaves id 1.
    // With "art c" the words fit only id 2, which is not active, and nothing remains.
    f.Estatus = 1;
    f.ponTexto(QStringLiteral("art"));
    EXPECT_EQ(visibles(*t, f), (std::set<int>{1}));
    f.ponTexto(QStringLiteral("art c"));
    EXPECT_EQ(visibles(*t, f), (std::set<int>{}));

    EXPECT_EQ(TextoEstatus(u"A"), QStringLiteral("Activo"));
    EXPECT_EQ(TextoEstatus(u"S"), QStringLiteral("Susp. compras y ventas"));
    // An unknown status letter gives empty text.
    EXPECT_EQ(TextoEstatus(u"X"), QString());
}

TEST(FiltroArticulos, SearchByLineLooksAtTheLineOnly) {
    // The data is crossed on purpose: "torn" is in the line of row 1 but in the name of row 2, so
    // a search that also read names would return both.
    auto t = tabla({{1, QStringLiteral("T1"), QStringLiteral("Pija"), QStringLiteral("A"),
                     QStringLiteral("Tornillería")},
                    {2, QStringLiteral("T2"), QStringLiteral("Tornillo"), QStringLiteral("A"),
                     QStringLiteral("Eléctrico")}});
    FiltroArticulos f;
    f.Columna = Busqueda::Linea;
    f.Campo = fLINEA;
    f.ponTexto(QStringLiteral("torn"));
    EXPECT_EQ(visibles(*t, f), (std::set<int>{1}));
    f.ponTexto(QStringLiteral("eléc"));
    EXPECT_EQ(visibles(*t, f), (std::set<int>{2}));
}

// An accepted name ends up inside the SQL as a quoted identifier, which cannot be a bound
// parameter, so the check is on its characters. Lower case, digits, $ and _ pass; blanks, quotes,
// accented letters and a trailing newline do not.
TEST(ConsultaArticulos, AttributeColumnNames) {
    for (const char* bueno : {"MARCA", "valor_puntos", "A$1", "_X"})
        EXPECT_TRUE(NombreColumnaValido(QString::fromUtf8(bueno))) << bueno;
    for (const char* malo :
         {"", "MAR CA", "MARCA\"", "MARCA\" FROM RDB$DATABASE --", "MARCA\n", "MARCÁ", "A-B", "MARCA;"})
        EXPECT_FALSE(NombreColumnaValido(QString::fromUtf8(malo))) << malo;
}

TEST(ConsultaArticulos, QueryByMode) {
    // With the default options there is no key list, no supplier parameter and no join to the
    // attribute table.
    OpcionesCarga o;
    QString sql = SqlArticulos(o);
    EXPECT_TRUE(sql.contains(QStringLiteral("ORDER BY R.ES_PPAL DESC")));
    EXPECT_FALSE(sql.contains(QStringLiteral("LIST(")));
    EXPECT_FALSE(sql.contains(QStringLiteral(":clave_prov")));
    EXPECT_FALSE(sql.contains(QStringLiteral("LIBRES_ARTICULOS")));

    o.TodasLasClaves = true;
    o.Compras = true;
    o.NomCol = QStringLiteral("MARCA");
    sql = SqlArticulos(o);
    // The separator written here must stay the same '^' that the key search and ClaveMostrada
    // split on.
    EXPECT_TRUE(sql.contains(QStringLiteral("LIST(C.CLAVE_ARTICULO, '^')")));
    EXPECT_TRUE(sql.contains(QStringLiteral("AS VARCHAR(350)")));
    EXPECT_TRUE(sql.startsWith(QStringLiteral("SELECT UPPER(")));
    // The supplier reaches the query as a named parameter, not as text pasted into it.
    EXPECT_TRUE(sql.contains(QStringLiteral("PC.PROVEEDOR_ID = :clave_prov")));
    EXPECT_TRUE(sql.contains(QStringLiteral("LA.\"MARCA\"")));

    // The whole text must be a number: "831 OR 1=1" gives no id instead of the leading 831, and so
    // does an empty string.
    EXPECT_EQ(IdProveedor(QStringLiteral("831")), std::optional<qint64>(831));
    EXPECT_EQ(IdProveedor(QString()), std::nullopt);
    EXPECT_EQ(IdProveedor(QStringLiteral("831 OR 1=1")), std::nullopt);
}
