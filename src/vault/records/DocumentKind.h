#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// The kind of an identity document. The raw value is stored as it stands and never localised.
class DocumentKind
{
public:
    enum Value
    {
        passport,
        idCard,
        residentCard,
        drivingLicence,
        other
    };

    constexpr DocumentKind(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    // Exactly one of the five raw values (case-sensitive, whole text); anything else is no kind.
    static std::optional<DocumentKind> fromRawValue(QStringView rawValue);
    // In picker order.
    static constexpr std::array<Value, 5> allCases { passport, idCard, residentCard, drivingLicence, other };

    QString rawValue() const;
    // Name of the symbol that stands for the kind on screen.
    QString symbolName() const;

private:
    Value m_value;
};
