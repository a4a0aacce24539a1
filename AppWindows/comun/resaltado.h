#pragma once

#include <QStyledItemDelegate>

// Paints a grid's cells, and in the searched column each search word on pale yellow where
// PosicionesResaltado puts it: the lists, the article picker and the editors' capture column.
class ResaltadoDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static const QColor ColorResaltado; // RGB F6 FD 99, a pale yellow that leaves the window text readable

    // Plana: the cell is filled with the base or the selection colour and the text starts at its
    // top, 3 pixels in (the article picker, the editors). Estilo: the style draws background,
    // selection and focus, the text is centred Margen pixels in and the words are sought in the
    // upper-cased text (the lists, whose search words are upper case).
    enum class Celda { Plana, Estilo };

    explicit ResaltadoDelegate(QObject* parent = nullptr, Celda celda = Celda::Plana)
        : QStyledItemDelegate(parent), m_celda(celda) {}
    int Columna = -1; // the model column searched; -1: none
    const QStringList* Palabras = nullptr;
    int Margen = 2;        // Estilo
    int ColumnaCheck = -1; // Estilo: a check column the style draws alone

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Celda m_celda;
};
