#pragma once

#include "app/settings/SettingsViewModel.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class AppServices;
class GlobalHotKey;
class ModelContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;
class Settings;
class WindowSystem;

// The Security tab of the settings window: lock, clipboard, screen-sharing and Quick Access
// settings, an immediate lock, and erasing the whole vault. Settings are written the moment they
// change; only the Quick Access shortcut is applied here. Main thread only.
class SecurityPane : public QWidget
{
    Q_OBJECT
public:
    struct Services
    {
        AppServices& app;
        ModelContext& context;
        Settings& settings;
        GlobalHotKey& hotKey;
        WindowSystem& windowSystem;
        SettingsViewModel::VaultEraser eraseVault;
        // The display server lets the process take a desktop-wide key at all.
        std::function<bool()> canGrabKeys;
    };

    explicit SecurityPane(Services services, QWidget* parent = nullptr);
    ~SecurityPane() override;

    SettingsViewModel& viewModel() { return m_viewModel; }
    // Open while the model asks for them; null otherwise.
    QMessageBox* eraseConfirmation() const { return m_confirmation; }
    QMessageBox* errorAlert() const { return m_alert; }

private:
    QComboBox* makePicker(const QString& key, const QList<std::pair<QString, QVariant>>& choices);
    QCheckBox* makeToggle(const QString& text, const QString& key);
    void shortcutChosen();
    void updateLockState();
    void updateShortcutStatus();
    void presentConfirmation();
    void presentAlert();

    Services m_services;
    SettingsViewModel m_viewModel;
    QPushButton* m_lockButton = nullptr;
    QPushButton* m_eraseButton = nullptr;
    QComboBox* m_shortcutPicker = nullptr;
    QLabel* m_shortcutStatus = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_alert;
};
