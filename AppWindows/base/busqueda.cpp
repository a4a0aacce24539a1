#include "busqueda.h"

void BusquedaLibreLista(QStringList& Lista, const QString& Busca, const QString& WildCard) {
    Lista.clear();
    const QString texto = Busca.toUpper();
    if (WildCard.isEmpty()) {
        if (!texto.isEmpty())
            Lista << texto;
        return;
    }
    // empty pieces are dropped: double or leading separators behave as one
    for (const QString& pieza : texto.split(WildCard, Qt::SkipEmptyParts))
        Lista << pieza;
}

bool PasanPalabras(QStringView texto, const QStringList& palabras) {
    if (palabras.isEmpty())
        return true;
    if (palabras.size() == 1)
        return texto.contains(palabras.first());
    // each word found is cut out before the next is sought: a repeated word must occur
    // as often as typed, and overlapping words cannot share letters
    QString s = texto.toString();
    for (const QString& p : palabras) {
        const qsizetype i = s.indexOf(p);
        if (i < 0)
            return false;
        s.remove(i, p.size());
    }
    return true;
}

QList<qsizetype> PosicionesResaltado(const QString& texto, const QStringList& palabras) {
    QList<qsizetype> tomadas;
    QList<qsizetype> resultado;
    for (const QString& p : palabras) {
        qsizetype pos = texto.indexOf(p);
        for (int intentos = 0; pos >= 0 && tomadas.contains(pos) && intentos < 10; ++intentos)
            pos = texto.indexOf(p, pos + 1);
        if (pos >= 0)
            tomadas << pos;
        resultado << pos;
    }
    return resultado;
}

ColumnaLista GetNames(const QString& Source) {
    const QStringList partes = Source.split(QLatin1Char(','));
    ColumnaLista e;
    e.Field = partes.value(0).trimmed();
    const QString indice = partes.value(1).trimmed();
    e.Index = indice.isEmpty() ? e.Field : (indice == QLatin1String("-") ? QString() : indice);
    e.Description = partes.value(2);
    if (e.Description.isEmpty())
        e.Description = e.Field;
    const int size = partes.value(3).trimmed().toInt();
    e.Size = size == 0 ? 100 : size;
    return e;
}
