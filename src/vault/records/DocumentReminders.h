#pragma once

#include "common/Timestamp.h"
#include "platform/notifications/NotificationCenter.h"

#include <QString>
#include <QUuid>
#include <optional>

class DocumentItem;

// The expiry reminder of a document: one notification per document, named after it, and carrying
// nothing of it. Scheduling and removal never report an error.

inline constexpr QStringView documentReminderPrefix = u"document-reminder-";

// "document-reminder-" followed by the document's id as upper-case UUID text.
QString documentReminderIdentifier(const QUuid& documentId);

// Generic text only: no kind, name, number or date of the document.
NotificationContent makeReminderContent();

// Content for a reminder that an earlier run left pending, by its identifier; nullopt for other
// identifiers. For the notification centre that the application starts with.
std::optional<NotificationContent> documentReminderContent(const QString& identifier);

// Schedules the reminder at the minute of `fireDate` (seconds dropped), replacing any pending one
// under `identifier`. Call it only after authorisation was granted.
void scheduleDocumentReminder(Timestamp fireDate, const QString& identifier,
                              NotificationCenter& center = NotificationCenter::current());

// Removes the document's pending reminder and the one already on screen.
void removeDocumentReminder(const DocumentItem& document, NotificationCenter& center = NotificationCenter::current());
void removeDocumentReminder(const QString& reminderIdentifier,
                            NotificationCenter& center = NotificationCenter::current());
