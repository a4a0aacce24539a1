#pragma once

#include <QStyledItemDelegate>

// Paints every cell itself, and the search words of the searched column on yellow.
class ResaltadoDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static const QColor ColorResaltado; // red 246, green 253, blue 153

    explicit ResaltadoDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    int Columna = -1; // the model column searched; -1: none
    const QStringList* Palabras = nullptr;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
