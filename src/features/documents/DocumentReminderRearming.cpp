#include "features/documents/DocumentReminderRearming.h"

#include "common/Clock.h"
#include "vault/records/DocumentDates.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/DocumentReminders.h"

void rearmDocumentReminder(const std::shared_ptr<DocumentItem>& item, const QString& expiryText,
                           NotificationCenter& center)
{
    const QString identifier = item->reminderIdentifier();
    removeDocumentReminder(identifier, center);
    const auto fireDate = reminderDate(expiryText, item->reminderDaysBefore);
    if (!fireDate || *fireDate <= Clock::now())
        return;
    center.requestAuthorization(NotificationCenter::alert | NotificationCenter::sound | NotificationCenter::badge,
                                [center = &center, fireDate = *fireDate, identifier,
                                 weakItem = std::weak_ptr<DocumentItem>(item)](bool granted) {
                                    // The answer may come after the document went back to the trash or was deleted.
                                    const auto document = weakItem.lock();
                                    if (granted && document && document->modelContext() && !document->deletedAt)
                                        scheduleDocumentReminder(fireDate, identifier, *center);
                                });
}
