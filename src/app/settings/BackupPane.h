#pragma once

#include "app/shell/AppModel.h"

#include <QString>
#include <QWidget>
#include <functional>

class BackupHealthRow;
class QComboBox;
class SettingsSection;
class QLabel;
class QPushButton;
class Settings;
class VaultLockService;

// The Backup tab of the settings window: the backup state, how often to be reminded, and the
// backup, restore, check and transfer actions, which open their sheets in the main window.
class BackupPane : public QWidget
{
    Q_OBJECT
public:
    // The label of a reminder interval in days.
    static QString reminderLabel(qint64 days);

    // `openMainWindow` opens the main window or brings it forward; none shows the app model's.
    BackupPane(AppModel& app, VaultLockService& lock, Settings& settings, std::function<void()> openMainWindow = {},
               QWidget* parent = nullptr);

    // The state of the last backup; it shows "never" until given a record.
    BackupHealthRow* healthRow() const { return m_healthRow; }
    QComboBox* reminderPicker() const { return m_picker; }
    SettingsSection* actionsSection() const { return m_actions; }
    QLabel* lockedCaption() const { return m_lockedCaption; }
    QPushButton* backUpButton() const { return m_backUp; }
    QPushButton* restoreButton() const { return m_restore; }
    QPushButton* checkButton() const { return m_check; }
    QPushButton* transferButton() const { return m_transfer; }

signals:
    // The user picked a reminder interval; whoever keeps the backup record stores it and reschedules.
    void reminderDaysChosen(qint64 days);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* addAction(const QString& label, const QString& button, AppModel::Sheet sheet);
    void showSheetInMainWindow(const AppModel::Sheet& sheet);
    void refresh();

    AppModel& m_app;
    VaultLockService& m_lock;
    Settings& m_settings;
    std::function<void()> m_openMainWindow;
    BackupHealthRow* m_healthRow;
    QComboBox* m_picker;
    SettingsSection* m_actions;
    QLabel* m_lockedCaption;
    QPushButton* m_backUp = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_transfer = nullptr;
};
