/*
 * Both calls return without changing any state, whatever the search text.
 */
#include "app/QuickAccessPanel.h"

#include "app/AppModel.h"

void QuickAccessPanel::show(const QString& searchText)
{
    Q_UNUSED(searchText)
    if (!m_app || !m_container)
        return;
}

void QuickAccessPanel::close() { }
