#pragma once

#include "common/Timestamp.h"

#include <QString>
#include <optional>

// Expiry dates of documents: their stored text, reading dates out of typed or recognised text,
// and the moment a reminder fires. Everything works in the current time zone.

// The start of the day (current time zone) of the first date found in the text; nullopt when the
// text holds none. Numeric dates read day first: "01/02/2030" is 1 February.
std::optional<Timestamp> parseDocumentDate(const QString& text);

// "yyyy-MM-dd" of the moment's day in the current time zone, always with ASCII digits.
QString formatDocumentDate(Timestamp date);

// 09:00 on the moment's day in the current time zone; the moment itself if that day has no 09:00.
Timestamp reminderTime(Timestamp date);

// When the reminder of a document with this expiry text fires: `daysBefore` calendar days before
// the expiry day, at 09:00. Nullopt without a lead time or without a date in the text.
std::optional<Timestamp> reminderDate(const QString& expiryText, std::optional<qint64> daysBefore);
