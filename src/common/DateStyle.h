#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

// Dates as the system's abbreviated and relative styles show them, shared by the screens and by the
// texts that name records in error messages.
namespace DateStyle {

// The locale's long date format without the weekday and with the month's short name.
QString abbreviatedFormat(const QLocale& locale);
// `date` in the locale's abbreviated style, without the time: "31 Mar 2026", "Mar 31, 2026".
QString abbreviated(const QDate& date, const QLocale& locale = QLocale());
// How far `date` lies from `now` in its largest whole calendar unit of local time, in full words
// and with names where there are some: "now", "5 minutes ago", "yesterday", "last week", "in 2 days".
// Calendar units, so that a day across a daylight-saving change is still one day.
QString relative(const QDateTime& date, const QDateTime& now);

} // namespace DateStyle
