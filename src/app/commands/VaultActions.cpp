/*
 * Keeps a table from screen widget to its actions and looks up the active window's entry on
 * request. Changes to the table and to the application's focus both emit changed, which tells
 * listeners to ask again.
 */
#include "app/commands/VaultActions.h"

#include <QApplication>

FocusedVaultActions& FocusedVaultActions::shared()
{
    static FocusedVaultActions instance;
    return instance;
}

FocusedVaultActions::FocusedVaultActions()
{
    // The first use must come after the QApplication is made, or focus changes go unnoticed.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(app, &QApplication::focusChanged, this, &FocusedVaultActions::changed);
}

void FocusedVaultActions::publish(QWidget* screen, VaultActions actions)
{
    // Connected only on the first publish, so republishing does not stack handlers.
    if (!m_actions.contains(screen))
        connect(screen, &QObject::destroyed, this, [this, screen] {
            if (m_actions.remove(screen))
                emit changed();
        });
    m_actions.insert(screen, std::move(actions));
    emit changed();
}

void FocusedVaultActions::withdraw(QWidget* screen)
{
    if (m_actions.remove(screen)) {
        disconnect(screen, &QObject::destroyed, this, nullptr);
        emit changed();
    }
}

std::optional<VaultActions> FocusedVaultActions::current() const
{
    const QWidget* active = QApplication::activeWindow();
    if (!active)
        return std::nullopt;
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        // A hidden screen may still be in the table, so visibility is checked as well.
        if (it.key()->window() == active && it.key()->isVisible())
            return it.value();
    }
    return std::nullopt;
}
