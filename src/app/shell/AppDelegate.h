#pragma once

#include <QObject>

class Settings;

// Decides whether the application ends when its last window closes: it stays while the tray icon
// or the Quick Access key can still bring it back. Each counts only while it is actually there: a
// tray icon on screen, a Quick Access panel the key can open. Without one, nothing would lead back
// to a program running unseen.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // What is there to bring the application back; set by the owners of the tray icon and of the
    // Quick Access panel, nothing until they exist.
    struct WaysBack
    {
        bool trayIcon = false;
        bool quickAccessPanel = false;
    };

    // Applies the rule now and again right before the application acts on a last window closing.
    explicit AppDelegate(const Settings& settings, QObject* parent = nullptr);

    static bool shouldTerminateAfterLastWindowClosed(const Settings& settings, WaysBack waysBack);

    WaysBack waysBack() const { return m_waysBack; }
    void setTrayIconShown(bool shown);
    void setQuickAccessPanelAvailable(bool available);

public slots:
    // Call when the menu-bar extra setting or the Quick Access shortcut changes.
    void applyQuitRule();

private:
    const Settings& m_settings;
    WaysBack m_waysBack;
};
