#pragma once

#include "common/Timestamp.h"
#include "platform/notifications/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Settings;

// The record of the last saved backup (when, how many items) and how often the user wants to be
// reminded; from it a status for the screens, and the one pending "backup-reminder" notification
// for the day the next backup falls due. A backup counts only once the user saved the exported
// archive: `recordBackup` is called at that moment and at no other. Main thread only.
class BackupHealth : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 lastItemCount READ lastItemCount NOTIFY lastItemCountChanged)
    Q_PROPERTY(qint64 reminderDays READ reminderDays WRITE setReminderDays NOTIFY reminderDaysChanged)

public:
    struct Status
    {
        enum class Kind
        {
            current,
            due,
            never,
        };
        Kind kind = Kind::never;
        // The last backup's date; none for `never`.
        std::optional<Timestamp> lastBackupDate;

        static Status current(Timestamp last) { return { Kind::current, last }; }
        static Status due(Timestamp last) { return { Kind::due, last }; }
        static Status never() { return {}; }
        bool operator==(const Status&) const = default;
    };

    // Called with the next reminder date whenever the schedule may have changed.
    using Scheduler = std::function<void(std::optional<Timestamp> dueDate)>;

    static inline const QString reminderIdentifier = QStringLiteral("backup-reminder");
    // Days between backups when nothing readable is stored.
    static constexpr qint64 defaultReminderDays = 30;

    // Reads the stored values; schedules nothing and writes nothing.
    BackupHealth(Settings& defaults, Scheduler scheduler, QObject* parent = nullptr);
    ~BackupHealth() override;

    // The process's one instance, over the standard settings and scheduling through `scheduleReminder`
    // on the current notification centre; made on first use.
    static BackupHealth& shared();
    // Replaces the process-wide instance (tests); null makes the next `shared()` build a new one.
    static void resetShared(std::unique_ptr<BackupHealth> replacement = nullptr);

    std::optional<Timestamp> lastBackupDate() const { return m_lastBackupDate; }
    qint64 lastItemCount() const { return m_lastItemCount; }
    // 0 or less: never due, no reminder.
    qint64 reminderDays() const { return m_reminderDays; }
    // Every assignment stores and reschedules, also that of the value it holds.
    void setReminderDays(qint64 days);

    // The last backup plus `reminderDays` calendar days at the same local time of day; none without
    // a backup, with reminders off, or past what the calendar can hold.
    std::optional<Timestamp> nextReminderDate() const;
    // `due` from the due moment on, exactly at it included.
    Status status(Timestamp at) const;

    // A backup of `itemCount` items saved at `date` (the caller passes the current time).
    void recordBackup(qint64 itemCount, Timestamp date);

    // Replaces the pending reminder by one at 10:00 local time on the due day, when that moment still
    // lies ahead and notifications may be shown; none removes it. Never reports a failure.
    static void scheduleReminder(std::optional<Timestamp> dueDate,
                                 NotificationCenter& center = NotificationCenter::current());
    static NotificationContent reminderContent();
    // The content of a reminder an earlier run left pending, for the notification centre at launch;
    // nullopt for other identifiers.
    static std::optional<NotificationContent> pendingReminderContent(const QString& identifier);

signals:
    void lastBackupDateChanged();
    void lastItemCountChanged();
    void reminderDaysChanged();

private:
    Settings& m_defaults;
    Scheduler m_scheduler;
    std::optional<Timestamp> m_lastBackupDate;
    qint64 m_lastItemCount = 0;
    qint64 m_reminderDays = defaultReminderDays;
};
