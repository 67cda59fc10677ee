#pragma once

#include <QObject>

class Settings;

// Decides whether the application ends when its last window closes: it stays while the tray icon
// or the Quick Access key can still bring it back.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // Applies the rule now and again right before the application acts on a last window closing.
    explicit AppDelegate(const Settings& settings, QObject* parent = nullptr);

    static bool shouldTerminateAfterLastWindowClosed(const Settings& settings);

public slots:
    // Call when the menu-bar extra setting or the Quick Access shortcut changes.
    void applyQuitRule();

private:
    const Settings& m_settings;
};
