#pragma once

#include "platform/notifications/NotificationCenter.h"

#include <QString>
#include <memory>

class DocumentItem;

// Sets the document's expiry reminder again after its new state was saved: removes the pending and
// shown one, then, when `expiryText` and the stored lead time give a moment ahead, asks for
// permission and schedules it. An answer that comes after the document left the store or went to
// "Recently Deleted" schedules nothing. `center` must outlive the answer.
void rearmDocumentReminder(const std::shared_ptr<DocumentItem>& item, const QString& expiryText,
                           NotificationCenter& center);
