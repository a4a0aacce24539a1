#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QList>
#include <QStringList>

class TSafeCheckBox;

// One check box of a TSafeCheckBox; its keys go on to the group as well.
class TCheckButton : public QCheckBox {
    Q_OBJECT
public:
    explicit TCheckButton(const QString& texto, TSafeCheckBox* grupo);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
};

// A group of check boxes, one per item, whose ticks read and write as an unsigned 32-bit mask
// (check box i is bit i). The boxes share the usable height evenly.
class TSafeCheckBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TSafeCheckBox(QWidget* parent = nullptr);

    const QStringList& Items() const { return m_items; }
    void setItems(const QStringList& items);
    quint32 SafeValue() const;
    void setValue(quint32 valor);
    const QList<TCheckButton*>& botones() const { return m_botones; }
    int Tag = 0;

Q_SIGNALS:
    // After the user checked or unchecked a box (the sender's box).
    void OnButtonClick(TCheckButton* boton);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void acomoda();

    QStringList m_items;
    QList<TCheckButton*> m_botones;
};

class TSafeCheckGroup : public TSafeCheckBox {
    Q_OBJECT
public:
    using TSafeCheckBox::TSafeCheckBox;
};
