#pragma once

#include "app/kit/OneShotTimer.h"
#include "app/shell/quickaccess/QuickAccessScreens.h"
#include "platform/windowsystem/WindowSystem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppModel;
class AppServices;
class ModelContainer;
class QuickAccessWindow;
class QWidget;
class Settings;

// The floating Quick Access panel that the global hot key opens over whatever is in front, on the
// screen under the pointer. It hands the focus back to the window that was in front when it closes,
// and stays through the focus loss that the unlock prompt causes. Main thread only.
class QuickAccessPanel : public QObject
{
    Q_OBJECT
public:
    // What the panel's content is made from on every show.
    struct ContentRequest
    {
        AppModel& app;
        AppServices& services;
        std::shared_ptr<ModelContainer> container;
        int width;
        QString initialQuery;
        // Closes the panel; does nothing once the panel is gone.
        std::function<void()> onFinish;
    };
    // Makes a new content widget; the panel owns it from then on.
    using MakeContent = std::function<QWidget*(const ContentRequest&)>;
    using ScreenSource = std::function<QuickAccessScreens()>;

    static constexpr int width = 480;
    // How often the panel looks whether an unlock that took its focus has ended.
    static constexpr std::chrono::milliseconds unlockPollInterval { 100 };

    QuickAccessPanel(WindowSystem& windowSystem, Settings& settings,
                     std::unique_ptr<OneShotTimer> unlockPoll = OneShotTimer::make(),
                     ScreenSource screens = &QuickAccessScreens::current, QObject* parent = nullptr);
    ~QuickAccessPanel() override;

    // The layer above the shell hands in the real content at start-up; without a maker (or after
    // an empty one) the panel shows a search field alone.
    static void setContentMaker(MakeContent make);
    // The maker handed in, or an empty one; the menu-bar extra shows the same content.
    static const MakeContent& contentMaker();

    AppModel* app() const;
    void setApp(AppModel* app);
    // The services the content is given; the panel asks them whether an unlock is under way.
    AppServices* services() const;
    void setServices(AppServices* services);
    const std::shared_ptr<ModelContainer>& container() const { return m_container; }
    void setContainer(std::shared_ptr<ModelContainer> container) { m_container = std::move(container); }

    bool isVisible() const;
    // Shows fresh content, places the panel on the screen under the pointer and gives it the focus.
    // Does nothing while the app model, the services or the container is missing.
    void show(const QString& initialQuery);
    // Hides the panel, drops its content and, when this application still has the focus, hands
    // it back to the window that was in front before the panel opened.
    void close();
    // Closes the panel when it is showing, otherwise shows it with an empty search.
    void toggle();

    // The window; none before the first show.
    QWidget* window() const;
    // The content shown now; none while hidden.
    QWidget* content() const;
    // The screen y of the top edge chosen at the last show; none while hidden.
    std::optional<int> topEdge() const { return m_topEdge; }
    // The window that was in front when the panel opened; none when this application was.
    const std::optional<ForeignWindow>& previousWindow() const { return m_previousWindow; }

private:
    // Holds the panel weakly: once it is gone, the closure does nothing.
    std::function<void()> closeIfAlive();
    void makeWindow();
    void hideWindow();
    void windowResignedKey();
    void windowResized();
    bool isUnlocking() const;
    void checkUnlockEnded();
    void bringToFront();

    WindowSystem& m_windowSystem;
    Settings& m_settings;
    std::unique_ptr<OneShotTimer> m_unlockPoll;
    ScreenSource m_screens;
    QPointer<AppModel> m_app;
    QPointer<AppServices> m_services;
    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<QuickAccessWindow> m_window;
    std::optional<ForeignWindow> m_previousWindow;
    std::optional<int> m_topEdge;
};
