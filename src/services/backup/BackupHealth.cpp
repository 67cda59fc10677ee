#include "services/backup/BackupHealth.h"

#include "common/Clock.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"

#include <QDateTime>

namespace {

std::unique_ptr<BackupHealth>& sharedInstance()
{
    static std::unique_ptr<BackupHealth> instance;
    return instance;
}

// Counts the scheduling calls: an authorisation answer that arrives after a later call must not
// bring back a reminder that the later call removed.
quint64 schedulingGeneration = 0;

// Stored as ISO 8601 text in UTC, so that anything else under the key (a number, a word) is no date.
QString storedDateText(Timestamp date)
{
    return date.toDateTime().toUTC().toString(Qt::ISODateWithMs);
}

std::optional<Timestamp> storedDate(const Settings& settings)
{
    const QVariant value = settings.value(SettingsKey::backupLastBackupDate);
    if (!value.isValid())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return Timestamp::fromDateTime(date);
}

} // namespace

BackupHealth::BackupHealth(Settings& defaults, Scheduler scheduler, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_scheduler(std::move(scheduler))
    , m_lastBackupDate(storedDate(defaults))
    , m_lastItemCount(defaults.integer(SettingsKey::backupLastBackupItemCount))
    , m_reminderDays(defaults.wholeNumber(SettingsKey::backupReminderDays).value_or(defaultReminderDays))
{
}

BackupHealth::~BackupHealth() = default;

BackupHealth& BackupHealth::shared()
{
    auto& instance = sharedInstance();
    if (!instance) {
        instance = std::make_unique<BackupHealth>(Settings::standard(),
                                                  [](std::optional<Timestamp> dueDate) { scheduleReminder(dueDate); });
    }
    return *instance;
}

void BackupHealth::resetShared(std::unique_ptr<BackupHealth> replacement)
{
    sharedInstance() = std::move(replacement);
}

void BackupHealth::setReminderDays(qint64 days)
{
    const bool changed = days != m_reminderDays;
    m_reminderDays = days;
    if (changed)
        emit reminderDaysChanged();
    m_defaults.setValue(SettingsKey::backupReminderDays, days);
    if (m_scheduler)
        m_scheduler(nextReminderDate());
}

std::optional<Timestamp> BackupHealth::nextReminderDate() const
{
    if (!m_lastBackupDate || m_reminderDays <= 0)
        return std::nullopt;
    // Calendar days in local time: the same time of day, whatever daylight saving does in between.
    const QDateTime last = m_lastBackupDate->toDateTime().toLocalTime();
    const QDateTime due = last.addDays(m_reminderDays);
    // Far enough out, QDateTime's milliseconds wrap around and still claim to be valid: the day it
    // lands on then differs from the calendar's own.
    if (!due.isValid() || due.date() != last.date().addDays(m_reminderDays))
        return std::nullopt;
    // The calendar counts whole milliseconds; the recorded date keeps its own fraction.
    return m_lastBackupDate->addingSeconds(Timestamp::fromDateTime(due).secondsSince(Timestamp::fromDateTime(last)));
}

BackupHealth::Status BackupHealth::status(Timestamp at) const
{
    if (!m_lastBackupDate)
        return Status::never();
    const std::optional<Timestamp> next = nextReminderDate();
    if (next && at >= *next)
        return Status::due(*m_lastBackupDate);
    return Status::current(*m_lastBackupDate);
}

void BackupHealth::recordBackup(qint64 itemCount, Timestamp date)
{
    const bool dateChanged = m_lastBackupDate != date;
    const bool countChanged = m_lastItemCount != itemCount;
    m_lastBackupDate = date;
    m_lastItemCount = itemCount;
    if (dateChanged)
        emit lastBackupDateChanged();
    if (countChanged)
        emit lastItemCountChanged();
    m_defaults.setValue(SettingsKey::backupLastBackupDate, storedDateText(date));
    m_defaults.setValue(SettingsKey::backupLastBackupItemCount, itemCount);
    if (m_scheduler)
        m_scheduler(nextReminderDate());
}

void BackupHealth::scheduleReminder(std::optional<Timestamp> dueDate, NotificationCenter& center)
{
    const quint64 generation = ++schedulingGeneration;
    center.removePendingRequests({ reminderIdentifier });
    if (!dueDate)
        return;
    const QDate day = dueDate->toDateTime().toLocalTime().date();
    const QDateTime fire(day, QTime(10, 0), Qt::LocalTime);
    if (!fire.isValid())
        return;
    const Timestamp fireDate = Timestamp::fromDateTime(fire);
    // Already due, or due later on a day whose 10:00 has passed: no notification.
    if (fireDate <= Clock::now())
        return;
    center.requestAuthorization(NotificationCenter::alert | NotificationCenter::sound,
                                [&center, fireDate, generation](bool granted) {
                                    if (!granted || generation != schedulingGeneration)
                                        return;
                                    center.add(NotificationRequest { reminderIdentifier, reminderContent(), fireDate });
                                });
}

NotificationContent BackupHealth::reminderContent()
{
    return NotificationContent {
        tr("Time to back up Moravelle"),
        tr("Save a new backup so you can restore your vault on this computer or on iPhone."),
        true,
    };
}

std::optional<NotificationContent> BackupHealth::pendingReminderContent(const QString& identifier)
{
    if (identifier != reminderIdentifier)
        return std::nullopt;
    return reminderContent();
}
