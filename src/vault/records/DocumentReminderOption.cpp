/*
 * Turns a stored day count into one of the fixed reminder options and gives each option its label.
 */
#include "vault/records/DocumentReminderOption.h"

#include <QCoreApplication>

std::optional<DocumentReminderOption> DocumentReminderOption::fromRawValue(qint64 days)
{
    for (Value option : allCases) {
        // The enumerators are the day counts themselves, so 30 finds oneMonth, while 31 finds
        // nothing and is not rounded.
        if (option == days)
            return DocumentReminderOption(option);
    }
    return std::nullopt;
}

QString DocumentReminderOption::label() const
{
    // The texts stay literals inside translate(), where Qt's lupdate can collect them.
    switch (m_value) {
    case off:
        return QCoreApplication::translate("DocumentReminderOption", "Off");
    case oneWeek:
        return QCoreApplication::translate("DocumentReminderOption", "1 week before");
    case oneMonth:
        return QCoreApplication::translate("DocumentReminderOption", "1 month before");
    case threeMonths:
        return QCoreApplication::translate("DocumentReminderOption", "3 months before");
    case sixMonths:
        return QCoreApplication::translate("DocumentReminderOption", "6 months before");
    }
    return QString();
}
