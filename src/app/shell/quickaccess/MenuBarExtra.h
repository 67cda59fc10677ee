#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class AppDelegate;
class AppModel;
class AppServices;
class ModelContainer;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// The menu-bar extra on a Linux desktop: a tray icon whose click opens a popup 360 wide with the
// search-and-copy content, and whose menu opens the main window or quits. It is there only while
// the setting asks for it and the desktop has a tray to show it in; without one it counts as off,
// so the application never runs on with no window and no icon. Main thread only.
class MenuBarExtra : public QObject
{
    Q_OBJECT
public:
    static constexpr int popupWidth = 360;

    // `trayAvailable` tells whether the desktop shows tray icons (QSystemTrayIcon's answer by
    // default); `showMainWindow` brings the main window forward.
    MenuBarExtra(AppModel& app, AppServices& services, std::shared_ptr<ModelContainer> container, AppDelegate& delegate,
                 std::function<void()> showMainWindow, std::function<bool()> trayAvailable = {},
                 QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // Whether the icon is in the tray.
    bool isShown() const { return m_shown; }
    // The popup, made on first use; null before.
    QWidget* popup() const { return m_popup; }
    QMenu* menu() const { return m_menu.get(); }
    QAction* quitAction() const { return m_quit; }

    // Opens the popup under the icon, or closes it when it is open.
    void togglePopup();
    // Follows the setting and the tray's presence.
    void update();

private:
    void makePopup();
    void placePopup();

    AppModel& m_app;
    AppServices& m_services;
    std::shared_ptr<ModelContainer> m_container;
    AppDelegate& m_delegate;
    std::function<void()> m_showMainWindow;
    std::function<bool()> m_trayAvailable;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_quit = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QPointer<QWidget> m_popup;
    bool m_shown = false;
};
