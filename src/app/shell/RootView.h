#pragma once

#include <QPointer>
#include <QWidget>

class AppModel;
class AppServices;
class LockView;
class MainWindowView;
class ModelContext;
class Settings;

// The main window's content: the lock screen while the vault is not unlocked, the vault itself
// while it is. Cleans up when the vault leaves the unlocked state, tells the app model which window
// it lives in, and locks when that window closes if the user asked for that.
class RootView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize minimumContentSize { 960, 600 };

    RootView(AppModel& app, AppServices& services, ModelContext& context, Settings& settings,
             QWidget* parent = nullptr);
    ~RootView() override;

    // Exactly one of the two is present.
    LockView* lockView() const;
    MainWindowView* mainWindowView() const;

    // Locks when "settings.security.lockOnWindowClose" is on.
    void lockOnWindowClose();

signals:
    // After the content was replaced.
    void contentChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool isUnlocked() const;
    void updateContent();
    void handleUnlockChange();
    void attachWindow();

    AppModel& m_app;
    AppServices& m_services;
    ModelContext& m_context;
    Settings& m_settings;
    QPointer<QWidget> m_content;
    bool m_showsUnlocked = false;
    QPointer<QWidget> m_observedWindow;
};
