/*
 * Finds ":name" parameters in SQL text and either lists them or replaces chosen ones with a
 * number. Both public functions run the same scanner, which walks the statement once from left to
 * right and hands each token's bounds to a callback, so they agree on what counts as a parameter.
 * The callbacks slice the original string, which stays unmodified during the scan.
 */
#include "parametros.h"

#include <functional>

namespace rpt {

namespace {

bool inicioNombre(QChar c) {
    const char16_t u = c.unicode();
    // ASCII only: an accented letter can't start a name, and ends one already begun.
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

bool restoNombre(QChar c) {
    const char16_t u = c.unicode();
    return inicioNombre(c) || (u >= '0' && u <= '9') || u == '$';
}

// Calls `token(inicio, fin)` for every ":name" outside quotes and comments;
// `inicio` is the position of the colon, `fin` one past the name.
void recorre(const QString& sql, const std::function<void(qsizetype, qsizetype)>& token) {
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // '' or "" inside is the quote itself; an unclosed quote runs to the end
            ++i;
            while (i < n) {
                if (sql.at(i) == c) {
                    if (i + 1 < n && sql.at(i + 1) == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // Steps over the closing quote; after an unclosed one i becomes n + 1, which still
            // ends the outer loop.
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype f = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = f < 0 ? n : f + 2;
        } else if (c == QLatin1Char(':') && i + 1 < n && inicioNombre(sql.at(i + 1))) {
            qsizetype f = i + 1;
            while (f < n && restoNombre(sql.at(f)))
                ++f;
            token(i, f);
            i = f;
        } else {
            ++i;
        }
    }
}

} // namespace

QStringList nombresParametros(const QString& sql) {
    QStringList r;
    recorre(sql, [&](qsizetype ini, qsizetype fin) {
        const QString nombre = sql.mid(ini + 1, fin - ini - 1);
        // The spelling of the first occurrence is the one kept.
        if (!r.contains(nombre, Qt::CaseInsensitive)) r << nombre;
    });
    return r;
}

QString ParseSQL(const QString& sql, const QStringList& nombres, qint64 id) {
    const QString valor = id < 0 ? QStringLiteral("(%1)").arg(id) : QString::number(id);
    QString r;
    r.reserve(sql.size());
    qsizetype copiado = 0;
    recorre(sql, [&](qsizetype ini, qsizetype fin) {
        const QStringView nombre = QStringView(sql).mid(ini + 1, fin - ini - 1);
        for (const QString& n : nombres) {
            if (nombre.compare(n, Qt::CaseInsensitive) == 0) {
                // Copies the text since the last replacement, then the value: "a=:id" with id 7
                // gives ini 2, fin 5 and "a=7". An unmatched token leaves copiado alone, so a
                // later copy carries it over verbatim.
                r += QStringView(sql).mid(copiado, ini - copiado);
                r += valor;
                copiado = fin;
                // Without this, names repeated in the list would write the value twice.
                break;
            }
        }
    });
    r += QStringView(sql).mid(copiado);
    return r;
}

} // namespace rpt
