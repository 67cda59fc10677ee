#include "app/layout/ScreenToolbar.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

ScreenToolbar::ScreenToolbar(QToolBar* toolBar, QList<QAction*> actions, QWidget* search)
    : m_toolBar(toolBar)
    , m_actions(std::move(actions))
    , m_search(search)
{
}

void ScreenToolbar::show()
{
    if (!m_toolBar || !m_search || m_searchAction)
        return;
    for (QAction* action : m_actions) {
        m_toolBar->addAction(action);
        // A menu opens at once, unless its button has an action of its own; then the arrow opens it.
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action)); button && action->menu()) {
            button->setPopupMode(action->property(primaryActionProperty).toBool() ? QToolButton::MenuButtonPopup
                                                                                  : QToolButton::InstantPopup);
            // Style sheets that tell the modes apart read it when the button is polished.
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
    }
    m_searchAction = m_toolBar->addWidget(m_search);
}

void ScreenToolbar::hide()
{
    if (!m_toolBar || !m_searchAction)
        return;
    for (QAction* action : m_actions)
        m_toolBar->removeAction(action);
    m_toolBar->removeAction(m_searchAction);
    if (m_search)
        m_search->setParent(nullptr);
    m_searchAction = nullptr;
}
