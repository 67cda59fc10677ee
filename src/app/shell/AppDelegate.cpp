#include "app/shell/AppDelegate.h"

#include "app/commands/QuickAccessShortcut.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"

#include <QGuiApplication>

AppDelegate::AppDelegate(const Settings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    applyQuitRule();
    // Emitted before the application looks at the rule, so a changed setting counts at once.
    connect(qGuiApp, &QGuiApplication::lastWindowClosed, this, &AppDelegate::applyQuitRule, Qt::DirectConnection);
}

bool AppDelegate::shouldTerminateAfterLastWindowClosed(const Settings& settings, WaysBack waysBack)
{
    if (waysBack.trayIcon && settings.boolean(SettingsKey::showsMenuBarExtra))
        return false;
    return !waysBack.quickAccessPanel || storedQuickAccessShortcut(settings) == QuickAccessShortcut::off;
}

void AppDelegate::applyQuitRule()
{
    QGuiApplication::setQuitOnLastWindowClosed(shouldTerminateAfterLastWindowClosed(m_settings, m_waysBack));
}

void AppDelegate::setTrayIconShown(bool shown)
{
    m_waysBack.trayIcon = shown;
    applyQuitRule();
}

void AppDelegate::setQuickAccessPanelAvailable(bool available)
{
    m_waysBack.quickAccessPanel = available;
    applyQuitRule();
}
