#pragma once

#include <QWidget>

class QAction;
class QHBoxLayout;
class QStackedWidget;
class QTabBar;
class QToolButton;

// A small ribbon: a tab bar over pages of captioned groups of large buttons, each
// button bound to an action that carries its module number in the property "tag".
class Ribbon : public QWidget {
    Q_OBJECT
public:
    explicit Ribbon(QWidget* parent = nullptr);

    int addTab(const QString& caption);
    // A group on a tab; an empty caption makes a plain bar.
    int addGroup(int tab, const QString& caption);
    QToolButton* addButton(int tab, int group, QAction* action);

    void setCurrentTab(int tab);
    int currentTab() const;
    int tabCount() const;
    QString tabText(int tab) const;
    // Groups of a minimised ribbon show only while their tab is clicked.
    void setMinimized(bool on);
    bool minimized() const { return m_minimized; }

private:
    struct Group {
        QWidget* box;
        QHBoxLayout* buttons;
    };
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    QList<QList<Group>> m_groups;
    bool m_minimized = false;
};
