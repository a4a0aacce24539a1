/*
 * Paints a cell in two passes: first the background and the whole text, then each search word
 * found, again, on a coloured box at the same place. The delegate reads its public fields at every
 * paint and keeps a bare pointer to the word list, so the list must outlive its use here.
 */
#include "resaltado.h"

#include "base/busqueda.h"

#include <QApplication>
#include <QPainter>

const QColor ResaltadoDelegate::ColorResaltado(0xF6, 0xFD, 0x99);

void ResaltadoDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool estilo = m_celda == Celda::Estilo;
    if (estilo && index.column() == ColumnaCheck) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    QString texto;
    if (estilo) {
        initStyleOption(&opt, index);
        texto = opt.text;
        // The style draws everything but the text, which is painted below; left in place, it would
        // appear twice.
        opt.text.clear();
        const QWidget* w = opt.widget;
        QStyle* st = w ? w->style() : QApplication::style();
        st->drawControl(QStyle::CE_ItemViewItem, &opt, p, w); // background, selection, focus
    } else {
        texto = index.data(Qt::DisplayRole).toString();
    }
    const bool seleccionado = opt.state & QStyle::State_Selected;
    const QPalette& pal = opt.palette;
    const QFontMetrics fm(opt.font);
    p->save();
    if (!estilo) p->fillRect(opt.rect, seleccionado ? pal.brush(QPalette::Active, QPalette::Highlight) : pal.base());
    p->setClipRect(opt.rect);
    p->setFont(opt.font);
    const int x0 = opt.rect.left() + (estilo ? Margen : 3);
    const int arriba = estilo ? opt.rect.top() + (opt.rect.height() - fm.height()) / 2 : opt.rect.top() + 2;
    // a word's box: its own letters on yellow (an upper-cased word is wider than mixed-case text
    // and would cover the letters after it)
    const auto escribe = [&](const QRect& caja, const QString& t) {
        // Drawing at a point takes the baseline, hence the ascent added to the top.
        if (estilo)
            p->drawText(QPoint(caja.left(), arriba + fm.ascent()), t);
        else
            p->drawText(caja, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, t);
    };
    if (estilo)
        p->setPen(pal.color(pal.currentColorGroup(), seleccionado ? QPalette::HighlightedText : QPalette::Text));
    else
        p->setPen(seleccionado ? pal.color(QPalette::Active, QPalette::HighlightedText) : pal.color(QPalette::Text));
    escribe(QRect(x0, arriba, opt.rect.width() - 3, fm.height()), texto);
    if (Palabras && !Palabras->isEmpty() && index.column() == Columna) {
        // Positions run parallel to Palabras, one per word, and are negative for a word not found.
        const QList<qsizetype> pos = PosicionesResaltado(estilo ? texto.toUpper() : texto, *Palabras);
        // The window text colour is used even in a selected row, as the word now stands on yellow.
        p->setPen(pal.color(QPalette::WindowText));
        for (qsizetype i = 0; i < pos.size(); ++i) {
            if (pos[i] < 0) continue;
            const QString tramo = texto.mid(pos[i], Palabras->at(i).size());
            // The box starts after the width of the text before the word: in "MESA ROJA", ROJA is
            // at 5, so it starts after "MESA ".
            const QRect r(x0 + fm.horizontalAdvance(texto.left(pos[i])), arriba, fm.horizontalAdvance(tramo),
                          fm.height());
            p->fillRect(r, ColorResaltado);
            escribe(r, tramo);
        }
    }
    p->restore();
}
