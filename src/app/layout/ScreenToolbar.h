#pragma once

#include <QList>
#include <QPointer>

class QAction;
class QToolBar;
class QWidget;

// A screen's part of the main window's toolbar: its actions, then its search field, put in when
// the screen is shown and taken out when it is hidden, so the next screen finds the toolbar as it
// was. The search field stays the screen's own: between showings it has no parent.
class ScreenToolbar
{
public:
    // Nothing is shown without a toolbar (a screen on its own, in tests).
    ScreenToolbar(QToolBar* toolBar, QList<QAction*> actions, QWidget* search);
    ScreenToolbar(const ScreenToolbar&) = delete;
    // Set to true on an action with a menu whose button is pressed for the action itself, the
    // menu opening from its arrow.
    static constexpr const char* primaryActionProperty = "hasPrimaryAction";
    ScreenToolbar& operator=(const ScreenToolbar&) = delete;

    void show();
    void hide();

private:
    QPointer<QToolBar> m_toolBar;
    QList<QAction*> m_actions;
    QPointer<QWidget> m_search;
    QAction* m_searchAction = nullptr;
};
