#pragma once

#include <QString>
#include <array>
#include <optional>

// How long before a document expires its reminder fires; the raw value is the lead time in days.
class DocumentReminderOption
{
public:
    enum Value
    {
        off = 0,
        oneWeek = 7,
        oneMonth = 30,
        threeMonths = 90,
        sixMonths = 180
    };

    constexpr DocumentReminderOption(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    // Exactly 0, 7, 30, 90 or 180; any other number is no option.
    static std::optional<DocumentReminderOption> fromRawValue(qint64 days);
    static constexpr std::array<Value, 5> allCases { off, oneWeek, oneMonth, threeMonths, sixMonths };

    constexpr qint64 days() const { return m_value; }
    // The localised text of the option on screen.
    QString label() const;

private:
    Value m_value;
};
