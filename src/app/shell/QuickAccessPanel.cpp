/*
 * Keeps the panel's entry points callable without opening any window.
 */
#include "app/shell/QuickAccessPanel.h"

#include "app/shell/AppModel.h"

void QuickAccessPanel::show(const QString& searchText)
{
    Q_UNUSED(searchText)
    if (!m_app || !m_container)
        return;
}

void QuickAccessPanel::close() { }
