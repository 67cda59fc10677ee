/*
 * Schedules and withdraws the expiry notification of a document. The identifier ties the steps
 * together: it depends on the document's id alone, so a removal can name the same request that
 * scheduling added, and its prefix is what documentReminderContent() recognises.
 */
#include "vault/records/DocumentReminders.h"

#include "common/UuidText.h"
#include "vault/records/DocumentItem.h"

#include <QCoreApplication>
#include <QDateTime>

QString documentReminderIdentifier(const QUuid& documentId)
{
    return documentReminderPrefix.toString() + UuidText::format(documentId);
}

NotificationContent makeReminderContent()
{
    return NotificationContent {
        QCoreApplication::translate("DocumentReminders", "Moravelle Reminder"),
        QCoreApplication::translate("DocumentReminders", "Open Moravelle to view this private reminder."),
        true,
    };
}

std::optional<NotificationContent> documentReminderContent(const QString& identifier)
{
    // The prefix is enough, since the content is the same for every document and no record has to
    // be looked up.
    if (!identifier.startsWith(documentReminderPrefix))
        return std::nullopt;
    return makeReminderContent();
}

void scheduleDocumentReminder(Timestamp fireDate, const QString& identifier, NotificationCenter& center)
{
    QDateTime minute = fireDate.toDateTime().toLocalTime();
    // QTime built from hour and minute has zero seconds and milliseconds: 09:00:42 becomes
    // 09:00:00.
    minute.setTime(QTime(minute.time().hour(), minute.time().minute()));
    center.add(NotificationRequest { identifier, makeReminderContent(), Timestamp::fromDateTime(minute) });
}

void removeDocumentReminder(const QString& reminderIdentifier, NotificationCenter& center)
{
    // The reminder may still be waiting or have fired already, so both places are cleared.
    center.removePendingRequests({ reminderIdentifier });
    center.removeDeliveredNotifications({ reminderIdentifier });
}

void removeDocumentReminder(const DocumentItem& document, NotificationCenter& center)
{
    removeDocumentReminder(document.reminderIdentifier(), center);
}
