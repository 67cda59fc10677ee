#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class AppModel;
class AppServices;
class LoginItem;
class LoginItemService;
class LinkService;
struct PairedDevice;
class QCheckBox;
class QLabel;
class QPushButton;

// The General pane of the settings window: launch at login, the tray icon and the paired phones.
// There is no updater on Linux (the package manager updates Moravelle), so the updates group that
// shows only while one runs never appears. Main thread only.
class GeneralPane : public QWidget
{
    Q_OBJECT
public:
    // `loginItems`: the desktop's login items; `trayAvailable` tells whether the desktop shows tray
    // icons (QSystemTrayIcon's answer by default).
    GeneralPane(AppModel& app, AppServices& services, std::shared_ptr<LoginItemService> loginItems,
                std::function<bool()> trayAvailable = {}, QWidget* parent = nullptr);
    // On the desktop's own login items.
    GeneralPane(AppModel& app, AppServices& services, QWidget* parent = nullptr);
    ~GeneralPane() override;

    LoginItem& loginItem() { return *m_loginItem; }
    QCheckBox* loginToggle() const { return m_loginToggle; }
    // The line under the login toggle: approval, the last failure, or what launching at login does.
    QLabel* loginStatus() const { return m_loginStatus; }
    QPushButton* openLoginItemsButton() const { return m_openLoginItems; }
    QCheckBox* trayToggle() const { return m_trayToggle; }
    // Shown only while the desktop has no tray.
    QLabel* noTrayExplanation() const { return m_noTray; }
    // Recreated whenever the paired phones change; null without a device link.
    QPushButton* transferButton() const { return m_transfer; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeLoginSection();
    QWidget* makeTraySection();
    QWidget* makePairedDevicesSection();
    QWidget* makeDeviceRow(LinkService& link, const PairedDevice& device);
    void observeLink();
    void rebuildPairedDevices();
    void updateLoginRows();
    void updateTrayRows();
    void updateTransferButton();

    AppModel& m_app;
    AppServices& m_services;
    std::unique_ptr<LoginItem> m_loginItem;
    std::function<bool()> m_trayAvailable;
    QCheckBox* m_loginToggle = nullptr;
    QLabel* m_loginStatus = nullptr;
    QPushButton* m_openLoginItems = nullptr;
    QCheckBox* m_trayToggle = nullptr;
    QLabel* m_noTray = nullptr;
    QWidget* m_pairedDevices = nullptr;
    QPushButton* m_transfer = nullptr;
    QPointer<LinkService> m_observedLink;
    // Why the last Forget left its phone paired; empty after one that worked.
    QString m_forgetError;
};
