/*
 * Cuts a script into statements in one pass over two strings of equal length. m_src holds the text
 * that is returned; m_code is the same with comments blanked, and tells where a statement begins
 * and ends and what kind it is. At each terminator finish() takes the piece since m_start and
 * changes the terminator, drops the piece or appends a statement.
 */
#include "sqlscript.h"

#include <QStringList>

namespace fb {

namespace {

bool isIsqlDirective(const QStringList& words) {
    if (words.size() < 2 || words[0] != QLatin1String("SET")) return false;
    const QString& what = words[1];
    // Expects upper-case words. Other SET statements, such as SET GENERATOR, do not match and go
    // on as SQL.
    if (what == QLatin1String("SQL")) return words.size() >= 3 && words[2] == QLatin1String("DIALECT");
    static const QStringList directives = {QStringLiteral("NAMES"), QStringLiteral("AUTODDL"),
                                           QStringLiteral("ECHO"),  QStringLiteral("BAIL"),
                                           QStringLiteral("LIST"),  QStringLiteral("WARNINGS")};
    return directives.contains(what);
}

class Splitter {
public:
    explicit Splitter(const QString& script) : m_src(script), m_code(script) {}

    QList<ScriptStatement> run() {
        const qsizetype n = m_src.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = m_src[i];
            const QChar next = i + 1 < n ? m_src[i + 1] : QChar();
            if (c == u'-' && next == u'-') {
                const qsizetype eol = m_src.indexOf(u'\n', i);
                i = blank(i, eol < 0 ? n : eol);
            } else if (c == u'/' && next == u'*') {
                const qsizetype close = m_src.indexOf(QLatin1String("*/"), i + 2);
                i = blank(i, close < 0 ? n : close + 2);
            } else if (c == u'\'' || c == u'"') {
                i = skipQuoted(i);
            } else if (QStringView(m_src).mid(i).startsWith(m_term)) {
                const qsizetype termEnd = i + m_term.size(); // finish() may change m_term
                finish(i);
                i = termEnd;
                m_start = i;
            } else {
                ++i;
            }
        }
        finish(n);
        return m_out;
    }

private:
    // Blanks a comment in m_code (line breaks kept) so that classifying a
    // statement and finding where it starts never sees comment text.
    qsizetype blank(qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k) {
            // One blank for one character keeps every index valid in both strings.
            if (m_code[k] != u'\n') m_code[k] = u' ';
        }
        return to;
    }

    // '...' or "...". A doubled quote inside reads as the end of one quoted
    // run and the start of the next, which splits the same way.
    qsizetype skipQuoted(qsizetype i) const {
        const qsizetype close = m_src.indexOf(m_src[i], i + 1);
        return close < 0 ? m_src.size() : close + 1;
    }

    void finish(qsizetype end) {
        qsizetype first = m_start;
        while (first < end && m_code[first].isSpace())
            ++first;
        // A piece of blanks and comments ends here, which also guarantees the loop below a
        // character to stop at.
        if (first == end) return;
        qsizetype last = end;
        while (m_code[last - 1].isSpace())
            --last;
        // simplified() folds runs of whitespace into one blank, so a command spread over several
        // lines still splits into plain words.
        const QString code = m_code.mid(first, last - first).simplified();
        const QStringList words = code.toUpper().split(QLatin1Char(' '));

        if (words.size() == 3 && words[0] == QLatin1String("SET") && words[1] == QLatin1String("TERM")) {
            // Taken from code and not from words, so a terminator made of letters keeps its case.
            m_term = code.section(QLatin1Char(' '), 2);
            return;
        }
        if (isIsqlDirective(words)) return;

        ScriptStatement st;
        if (words[0] == QLatin1String("COMMIT") || words[0] == QLatin1String("ROLLBACK")) {
            // With anything else behind it, as in COMMIT RETAIN, the statement keeps the kind Sql
            // and goes to the server as text.
            if (words.size() == 1 || (words.size() == 2 && words[1] == QLatin1String("WORK")))
                st.kind =
                    words[0] == QLatin1String("COMMIT") ? ScriptStatement::Commit : ScriptStatement::Rollback;
        }
        // Cut from m_src, so comments inside the statement are kept.
        st.text = m_src.mid(first, last - first);
        // Counts on from the last counted position, so each line break counts once; those in
        // pieces that returned early are picked up by the next statement.
        m_line += int(QStringView(m_src).mid(m_lineCountedTo, first - m_lineCountedTo).count(u'\n'));
        m_lineCountedTo = first;
        st.line = m_line;
        m_out.append(st);
    }

    // A reference: the script has to outlive the Splitter.
    const QString& m_src;
    QString m_code;
    QString m_term = QStringLiteral(";");
    qsizetype m_start = 0;
    qsizetype m_lineCountedTo = 0;
    int m_line = 1;
    QList<ScriptStatement> m_out;
};

} // namespace

QList<ScriptStatement> splitScript(const QString& script) {
    return Splitter(script).run();
}

} // namespace fb
