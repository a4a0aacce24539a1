/*
 * Shows a column of check boxes inside a group box and translates their ticks to and from a bit
 * mask. setItems fits the boxes to the item list, and acomoda places them, again after each resize
 * or font change. Each box also passes a copy of its key events to the group.
 */
#include "safecheckbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>

TCheckButton::TCheckButton(const QString& texto, TSafeCheckBox* grupo) : QCheckBox(texto, grupo) {}

void TCheckButton::keyPressEvent(QKeyEvent* e) {
    QCheckBox::keyPressEvent(e);
    if (parentWidget()) {
        QKeyEvent copia(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), e->count());
        QCoreApplication::sendEvent(parentWidget(), &copia);
    }
}

void TCheckButton::keyReleaseEvent(QKeyEvent* e) {
    QCheckBox::keyReleaseEvent(e);
    if (parentWidget()) {
        QKeyEvent copia(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), e->count());
        QCoreApplication::sendEvent(parentWidget(), &copia);
    }
}

TSafeCheckBox::TSafeCheckBox(QWidget* parent) : QGroupBox(parent) {}

void TSafeCheckBox::setItems(const QStringList& items) {
    m_items = items;
    // Surplus boxes go from the end, so the remaining ones keep their index, bit and tick.
    while (m_botones.size() > m_items.size())
        delete m_botones.takeLast();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (i == m_botones.size()) {
            auto* b = new TCheckButton(m_items[i], this);
            // the caption is bold; the options are not
            QFont f = b->font();
            f.setBold(false);
            b->setFont(f);
            // a child follows the group's enabled state by itself; setting its own would pin it
            connect(b, &QCheckBox::clicked, this, [this, b] { Q_EMIT OnButtonClick(b); });
            // A child added to a group that is already visible stays hidden until it is shown.
            b->show();
            m_botones << b;
        } else {
            m_botones[i]->setText(m_items[i]);
        }
    }
    acomoda();
}

quint32 TSafeCheckBox::SafeValue() const {
    quint32 v = 0;
    // Ticks on boxes 0 and 2 give 1 | 4 = 5. The limit of 32 keeps the shift within the width of
    // the mask.
    for (qsizetype i = 0; i < m_botones.size() && i < 32; ++i)
        if (m_botones[i]->isChecked()) v |= quint32(1) << i;
    return v;
}

void TSafeCheckBox::setValue(quint32 valor) {
    // setChecked does not emit clicked, so loading a value raises no OnButtonClick.
    for (qsizetype i = 0; i < m_botones.size(); ++i)
        m_botones[i]->setChecked(i < 32 && (valor >> i) & 1u);
}

void TSafeCheckBox::resizeEvent(QResizeEvent* e) {
    QGroupBox::resizeEvent(e);
    acomoda();
}

void TSafeCheckBox::changeEvent(QEvent* e) {
    QGroupBox::changeEvent(e);
    if (e->type() == QEvent::FontChange) acomoda();
}

void TSafeCheckBox::acomoda() {
    const int n = int(m_botones.size());
    if (n == 0) return;
    const int texto = QFontMetrics(font()).height();
    const int h = height() - texto - 5;
    const int alto = h / n;
    // Half of the division's remainder goes above the first box: with 80 usable pixels and 3
    // boxes, alto is 26, the remainder 2, and y starts 1 pixel lower.
    int y = (h % n) / 2 + texto + 1;
    for (TCheckButton* b : m_botones) {
        b->setGeometry(8, y, width() - 10, alto);
        y += alto;
    }
}
