#include "resaltado.h"

#include "base/busqueda.h"

#include <QPainter>

const QColor ResaltadoDelegate::ColorResaltado(246, 253, 153);

void ResaltadoDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const bool seleccionado = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    p->save();
    p->fillRect(option.rect, seleccionado ? pal.brush(QPalette::Active, QPalette::Highlight) : pal.base());
    const QString texto = index.data(Qt::DisplayRole).toString();
    const QFontMetrics fm(option.font);
    p->setFont(option.font);
    p->setClipRect(option.rect);
    const int x0 = option.rect.left() + 3;
    const int y0 = option.rect.top() + 2;
    const QRect caja(x0, y0, option.rect.width() - 3, fm.height());
    p->setPen(seleccionado ? pal.color(QPalette::Active, QPalette::HighlightedText)
                           : pal.color(QPalette::Text));
    p->drawText(caja, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, texto);
    if (Palabras && !Palabras->isEmpty() && index.column() == Columna) {
        const QList<qsizetype> posiciones = PosicionesResaltado(texto, *Palabras);
        p->setPen(pal.color(QPalette::WindowText));
        for (qsizetype i = 0; i < posiciones.size(); ++i) {
            const qsizetype pos = posiciones[i];
            if (pos < 0) continue;
            const QString palabra = texto.mid(pos, (*Palabras)[i].size());
            const QRect r(x0 + fm.horizontalAdvance(texto.left(pos)), y0, fm.horizontalAdvance(palabra),
                          fm.height());
            p->fillRect(r, ColorResaltado);
            p->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, palabra);
        }
    }
    p->restore();
}
