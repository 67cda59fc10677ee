#pragma once

#include <QWidget>

class VaultLockService;
class AutoFillSync;
class QCheckBox;
class SettingsSection;
class QLabel;
class QPushButton;

// The AutoFill tab of the settings window: the switch of the AutoFill coordinator, whether the
// desktop's AutoFill host has Moravelle turned on, and the coordinator's error text. Keeps no
// AutoFill state of its own besides the time an enable is running.
class AutoFillPane : public QWidget
{
    Q_OBJECT
public:
    AutoFillPane(VaultLockService& lock, AutoFillSync& autoFill, QWidget* parent = nullptr);

    QCheckBox* autoFillSwitch() const { return m_switch; }
    QLabel* lockedHint() const { return m_lockedHint; }
    QLabel* errorCaption() const { return m_error; }
    SettingsSection* systemSection() const { return m_system; }
    SettingsSection* websitesSection() const { return m_websites; }
    QLabel* systemStatus() const { return m_systemStatus; }
    // Shown while the host has Moravelle off: opens the host's window that turns it on.
    QPushButton* openHostButton() const { return m_openHost; }
    // From the moment AutoFill is switched on until the coordinator has answered.
    bool isWorking() const { return m_working; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void switchClicked(bool on);
    void refresh();
    void applyColours();

    VaultLockService& m_lock;
    AutoFillSync& m_autoFill;
    bool m_working = false;
    bool m_openingHost = false;
    QCheckBox* m_switch;
    QLabel* m_caption;
    QLabel* m_lockedHint;
    QLabel* m_error;
    SettingsSection* m_system;
    QLabel* m_systemSymbol;
    QLabel* m_systemStatus;
    QWidget* m_openHostRow;
    QPushButton* m_openHost;
    SettingsSection* m_websites;
    QLabel* m_websitesCaption;
};
