/*
 * Scans the SQL once from left to right, copying quoted text and comments whole and putting "?"
 * for named parameters. Each "?" outside those runs adds one entry to names, so an index in that
 * list is also the parameter's position.
 */
#include "sqlparams.h"

namespace fb {

namespace {

bool isNameStart(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
}

bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    return isNameStart(c) || (u >= u'0' && u <= u'9') || u == u'$';
}

} // namespace

ParsedSql parseNamedParams(const QString& sql) {
    ParsedSql out;
    out.sql.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Copies sql[i..end) unchanged (quotes and comments).
    auto copyTo = [&](qsizetype end) {
        out.sql.append(QStringView(sql).mid(i, end - i));
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == u'-' && next == u'-') {
            const qsizetype eol = sql.indexOf(QLatin1Char('\n'), i);
            copyTo(eol < 0 ? n : eol);
        } else if (c == u'/' && next == u'*') {
            const qsizetype close = sql.indexOf(QLatin1String("*/"), i + 2);
            // Without a closing mark the rest of the text is copied as it stands.
            copyTo(close < 0 ? n : close + 2);
        } else if (c == u'\'' || c == u'"') {
            // A doubled quote inside reads as two runs back to back: same result.
            const qsizetype close = sql.indexOf(c, i + 1);
            copyTo(close < 0 ? n : close + 1);
        } else if (c == u':' && isNameStart(next)) {
            qsizetype k = i + 1;
            while (k < n && isNameChar(sql[k]))
                ++k;
            // "x = :Id2" adds the name "ID2" and becomes "x = ?".
            out.names.append(sql.mid(i + 1, k - i - 1).toUpper());
            out.sql.append(QLatin1Char('?'));
            i = k;
        } else {
            // A plain "?" takes a slot too, so that later names keep their position: "?, :b" gives
            // "" and "B".
            if (c == u'?') out.names.append(QString());
            out.sql.append(c);
            ++i;
        }
    }
    return out;
}

} // namespace fb
