#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

// Dates as the system's abbreviated style shows them, shared by the screens and by the texts that
// name records in error messages.
namespace DateStyle {

// The locale's long date format without the weekday and with the month's short name.
QString abbreviatedFormat(const QLocale& locale);
// `date` in the locale's abbreviated style, without the time: "31 Mar 2026", "Mar 31, 2026".
QString abbreviated(const QDate& date, const QLocale& locale = QLocale());

} // namespace DateStyle
