#pragma once

#include <QObject>

class Settings;

// Decides whether the application ends when its last window closes: it stays while the tray icon
// or the Quick Access key can still bring it back. The menu-bar setting counts only while the tray
// icon is actually shown: without one, nothing on screen would lead back to the application.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // Applies the rule now and again right before the application acts on a last window closing.
    explicit AppDelegate(const Settings& settings, QObject* parent = nullptr);

    static bool shouldTerminateAfterLastWindowClosed(const Settings& settings, bool trayIconShown);

    // Set by the tray icon's owner; false until one is shown.
    bool isTrayIconShown() const { return m_trayIconShown; }
    void setTrayIconShown(bool shown);

public slots:
    // Call when the menu-bar extra setting or the Quick Access shortcut changes.
    void applyQuitRule();

private:
    const Settings& m_settings;
    bool m_trayIconShown = false;
};
