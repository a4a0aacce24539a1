/*
 * Checks the free-text search helpers against tables of inputs and expected results: how typed
 * text becomes a word list, which texts that list accepts, where matches are highlighted, and how
 * a column description line is split. The filter cases build their words with BusquedaLibreLista
 * before calling PasanPalabras, so they depend on the splitting as well.
 */
#include "base/busqueda.h"

#include <gtest/gtest.h>

namespace {

TEST(Busqueda, WordsAreUpperCasedAndEmptyPiecesDropped) {
    const struct {
        const char* busca;
        QStringList esperadas;
    } casos[] = {
        {"torn 1/2", {"TORN", "1/2"}},
        {"  x", {"X"}},
        {"a  b ", {"A", "B"}},
        {"", {}},
        {"   ", {}},
        {"café", {"CAFÉ"}},
    };
    for (const auto& c : casos) {
        // The list starts with a leftover entry, so a call that merely appended would fail here,
        // even for the cases that expect an empty list.
        QStringList l{QStringLiteral("basura")};
        BusquedaLibreLista(l, QString::fromUtf8(c.busca), QStringLiteral(" "));
        EXPECT_EQ(l, c.esperadas) << c.busca;
    }
}

TEST(Busqueda, EveryWordMustOccurAsOftenAsTyped) {
    const struct {
        const char* texto;
        const char* busca;
        bool pasa;
    } casos[] = {
        {"TORNILLO 1/2 X 3", "torn 1/2", true},
        {"1/2 TORNILLO", "torn 1/2", true},
        {"TORNILLO 3/4", "torn 1/2", false},
        {"BANANA", "na na", true},
        {"NAVE", "na na", false},
        {"BANANA", "na na na", false},
        {"BANANA", "ana", true},
        {"CUALQUIERA", "", true},
        {"X-100", "  x", true},
        {"X-100", "100 0", false}, // "100" is cut out first: no "0" is left
        {"X-100", "0 100", false},
        {"X-1000", "100 0", true},
    };
    for (const auto& c : casos) {
        QStringList palabras;
        BusquedaLibreLista(palabras, QString::fromUtf8(c.busca), QStringLiteral(" "));
        EXPECT_EQ(PasanPalabras(QString::fromUtf8(c.texto), palabras), c.pasa) << c.texto << " / " << c.busca;
    }
}

TEST(Busqueda, HighlightTakesTheNextOccurrenceForARepeatedWord) {
    // Positions follow the order of the words, not of the text. The second NA must start past the
    // first, giving 2 and then 4.
    EXPECT_EQ(PosicionesResaltado(QStringLiteral("BANANA"), {QStringLiteral("NA"), QStringLiteral("NA")}),
              (QList<qsizetype>{2, 4}));
    EXPECT_EQ(PosicionesResaltado(QStringLiteral("TORNILLO 1/2"), {QStringLiteral("1/2"), QStringLiteral("TORN")}),
              (QList<qsizetype>{9, 0}));
    // A word that is not found keeps its place in the result as -1.
    EXPECT_EQ(PosicionesResaltado(QStringLiteral("NAVE"), {QStringLiteral("XY")}), (QList<qsizetype>{-1}));
}

TEST(Busqueda, ColumnDescriptions) {
    const struct {
        const char* linea;
        const char* field;
        const char* index;
        const char* caption;
        int size;
    } casos[] = {
        {"clave,,&Clave,100", "clave", "clave", "&Clave", 100},
        {"id,-,Id,40", "id", "", "Id", 40},
        {"nombre,busca_nombre,,", "nombre", "busca_nombre", "nombre", 100},
        {"x", "x", "x", "x", 100},
        {"y,,Y,0", "y", "y", "Y", 100},
    };
    // An empty index takes the field name, while "-" gives an empty index. An empty caption also
    // takes the field name, and a missing or zero size becomes 100.
    for (const auto& c : casos) {
        const ColumnaLista e = GetNames(QString::fromUtf8(c.linea));
        EXPECT_EQ(e.Field, QString::fromUtf8(c.field)) << c.linea;
        EXPECT_EQ(e.Index, QString::fromUtf8(c.index)) << c.linea;
        EXPECT_EQ(e.Description, QString::fromUtf8(c.caption)) << c.linea;
        EXPECT_EQ(e.Size, c.size) << c.linea;
    }
}

} // namespace
