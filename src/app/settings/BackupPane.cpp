#include "app/settings/BackupPane.h"

#include "app/settings/BackupHealthRow.h"
#include "app/settings/SettingsSection.h"
#include "app/settings/SettingsWindow.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "vault/lifecycle/VaultLockService.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

QString BackupPane::reminderLabel(qint64 days)
{
    if (days == 30)
        return tr("Every Month");
    if (days == 7)
        return tr("Every Week");
    if (days != 0)
        return tr("Every %n Months", nullptr, static_cast<int>(days / 30));
    return tr("Never");
}

BackupPane::BackupPane(AppModel& app, VaultLockService& lock, Settings& settings, std::function<void()> openMainWindow,
                       QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_lock(lock)
    , m_settings(settings)
    , m_openMainWindow(std::move(openMainWindow))
{
    setObjectName(QStringLiteral("backupPane"));
    auto* layout = new QVBoxLayout(this);

    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* status = new SettingsSection(tr("Status"));
    m_healthRow = new BackupHealthRow;
    status->addRow(m_healthRow);
    m_picker = new QComboBox;
    for (qint64 days : { 7, 30, 90, 0 })
        m_picker->addItem(reminderLabel(days), days);
    status->addRow(SettingsSection::withCaption(
        SettingsSection::labelledRow(new QLabel(tr("Remind me to back up")), m_picker),
        SettingsSection::caption(tr("There is no cloud sync: a backup is the only copy of your vault anywhere else. "
                                    "Keep it on another drive or move it to your iPhone."))));
    layout->addWidget(status);

    m_actions = new SettingsSection;
    m_backUp = addAction(tr("Create a backup"), tr("Back Up Vault…"), AppModel::Sheet::backup());
    m_restore = addAction(tr("Restore"), tr("Restore from Backup…"), AppModel::Sheet::restore());
    m_check = addAction(tr("Check a backup"), tr("Check a Backup…"), AppModel::Sheet::checkBackup());
    m_transfer = addAction(tr("Send or receive with iPhone"), tr("iPhone…"), AppModel::Sheet::transfer());
    layout->addWidget(m_actions);
    m_lockedCaption = SettingsSection::caption(tr("Unlock Moravelle to back up, restore or check a backup."));
    m_lockedCaption->setContentsMargins(SettingsSection::rowPadding, 0, 0, 0);
    layout->addWidget(m_lockedCaption);
    layout->addStretch(1);

    // A stored value that is no choice shows no choice and stays as it is until the user picks one.
    const auto stored = m_settings.wholeNumber(SettingsKey::backupReminderDays);
    m_picker->setCurrentIndex(stored ? m_picker->findData(*stored) : -1);
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { emit reminderDaysChosen(m_picker->itemData(index).toLongLong()); });
    connect(&m_lock, &VaultLockService::stateChanged, this, &BackupPane::refresh);
    refresh();
}

void BackupPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

QPushButton* BackupPane::addAction(const QString& label, const QString& button, AppModel::Sheet sheet)
{
    auto* push = new QPushButton(button);
    m_actions->addRow(SettingsSection::labelledRow(new QLabel(label), push));
    connect(push, &QPushButton::clicked, this, [this, sheet] { showSheetInMainWindow(sheet); });
    return push;
}

void BackupPane::showSheetInMainWindow(const AppModel::Sheet& sheet)
{
    if (!m_openMainWindow) {
        SettingsWindow::showSheetInMainWindow(m_app, sheet);
        return;
    }
    m_openMainWindow();
    m_app.setSheet(sheet);
}

void BackupPane::refresh()
{
    const bool unlocked = m_lock.state() == VaultLockService::State::unlocked;
    m_actions->setEnabled(unlocked);
    m_lockedCaption->setVisible(!unlocked);
    m_healthRow->refresh();
}
