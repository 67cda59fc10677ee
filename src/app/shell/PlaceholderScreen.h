#pragma once

#include "app/sidebar/SidebarSelection.h"

#include <QWidget>

class QLabel;

// Stands in for a section's screen until that screen is built: shows the section's name and keeps
// the selection it was handed, as the real screen will.
class PlaceholderScreen : public QWidget
{
    Q_OBJECT
public:
    // `screenName` names the screen that will take this place ("PasswordsView", ...).
    PlaceholderScreen(const QString& screenName, VaultSection section, const SidebarSelection& selection,
                      QWidget* parent = nullptr);

    QString screenName() const { return m_screenName; }
    VaultSection section() const { return m_section; }
    const SidebarSelection& selection() const { return m_selection; }
    void setSelection(const SidebarSelection& selection) { m_selection = selection; }

private:
    void applyColours();

    QString m_screenName;
    VaultSection m_section;
    SidebarSelection m_selection;
    QLabel* m_title;
};
