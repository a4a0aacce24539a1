/*
 * Builds a ribbon from a tab bar above a stack of pages, where each page is a row of captioned
 * groups holding tool buttons. One index addresses a tab, its page and its entry in m_groups, so
 * the three must grow together, as addTab makes them do. Building goes from tab to group to
 * button, each step using the index returned before, with no range check. When minimized, the
 * pages stay hidden until a tab is clicked.
 */
#include "ribbon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

Ribbon::Ribbon(QWidget* parent) : QWidget(parent) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    m_tabs = new QTabBar(this);
    m_tabs->setDrawBase(true);
    m_tabs->setExpanding(false);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("ribbonPages"));
    m_pages->setStyleSheet(QStringLiteral("#ribbonPages { background: #f3f6fb; border-bottom: 1px solid #b8c4d6; }"));
    lay->addWidget(m_tabs);
    lay->addWidget(m_pages);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int i) {
        // The click is signalled before the current tab changes, so equality means the tab was
        // already current and the click toggles its page. A click on another tab shows the pages.
        if (m_minimized && i == m_tabs->currentIndex())
            m_pages->setVisible(!m_pages->isVisible());
        else if (m_minimized)
            m_pages->setVisible(true);
    });
}

int Ribbon::addTab(const QString& caption) {
    auto* page = new QWidget(m_pages);
    auto* lay = new QHBoxLayout(page);
    lay->setContentsMargins(4, 4, 4, 2);
    lay->setSpacing(4);
    // This stretch stays last and pushes the groups to the left.
    lay->addStretch(1);
    // The page goes in before its tab, because adding the first tab makes it current and switches
    // the stack to that index.
    m_pages->addWidget(page);
    m_groups.append(QList<Group>());
    return m_tabs->addTab(caption);
}

int Ribbon::addGroup(int tab, const QString& caption) {
    QWidget* page = m_pages->widget(tab);
    auto* pageLay = static_cast<QHBoxLayout*>(page->layout());
    auto* box = new QWidget(page);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(6, 2, 6, 0);
    v->setSpacing(0);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    v->addLayout(buttons);
    auto* label = new QLabel(caption, box);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: #4a5a70;"));
    v->addWidget(label);
    box->setObjectName(QStringLiteral("ribbonGroup"));
    box->setStyleSheet(QStringLiteral("#ribbonGroup { border-right: 1px solid #c9d3e1; }"));
    // Inserting before the final stretch keeps creation order: with two groups present count() is
    // 3, so the third goes in at 2.
    pageLay->insertWidget(pageLay->count() - 1, box);
    m_groups[tab].append({box, buttons});
    return int(m_groups[tab].size()) - 1;
}

QToolButton* Ribbon::addButton(int tab, int group, QAction* action) {
    const Group& g = m_groups[tab][group];
    auto* b = new QToolButton(g.box);
    // The button takes its text, icon and enabled state from the action and follows its later
    // changes.
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setIconSize(QSize(32, 32));
    b->setMinimumSize(QSize(72, 58));
    g.buttons->addWidget(b);
    return b;
}

void Ribbon::setCurrentTab(int tab) { m_tabs->setCurrentIndex(tab); }
int Ribbon::currentTab() const { return m_tabs->currentIndex(); }
int Ribbon::tabCount() const { return m_tabs->count(); }
QString Ribbon::tabText(int tab) const { return m_tabs->tabText(tab); }

void Ribbon::setMinimized(bool on) {
    m_minimized = on;
    m_pages->setVisible(!on);
}
