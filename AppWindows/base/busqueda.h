#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Word search of the lookup lists, the article picker and the document lists.

// Lista := the non-empty pieces of the upper-cased Busca between occurrences of WildCard.
void BusquedaLibreLista(QStringList& Lista, const QString& Busca, const QString& WildCard);

// Whether every word occurs in texto (already upper case): the words are sought in order and
// each one found is cut out of the text first, so a repeated word must occur as many times
// and overlapping words cannot share letters. No words: every text passes.
bool PasanPalabras(QStringView texto, const QStringList& palabras);

// Where each word is painted on yellow in a cell: for each word the first occurrence not
// already taken by an earlier word (looking at most 10 occurrences further), -1 when absent.
QList<qsizetype> PosicionesResaltado(const QString& texto, const QStringList& palabras);

// One column of a lookup list as the caller describes it: "field,index,caption,width".
struct ColumnaLista {
    QString Field;
    QString Index; // the search field; empty: no search
    QString Description;
    int Size = 100;
};
ColumnaLista GetNames(const QString& Source);
