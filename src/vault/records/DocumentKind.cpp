/*
 * Maps each document kind to its stored text and its symbol. fromRawValue() has no table of its
 * own but compares against rawValue(), so reading and writing cannot drift apart.
 */
#include "vault/records/DocumentKind.h"

std::optional<DocumentKind> DocumentKind::fromRawValue(QStringView rawValue)
{
    // A kind left out of allCases could still be written but not read back, and
    // DocumentItem::kind() would then answer passport.
    for (Value kind : allCases) {
        if (DocumentKind(kind).rawValue() == rawValue)
            return DocumentKind(kind);
    }
    return std::nullopt;
}

QString DocumentKind::rawValue() const
{
    switch (m_value) {
    case passport:
        return QStringLiteral("Passport");
    case idCard:
        return QStringLiteral("ID Card");
    case residentCard:
        return QStringLiteral("Resident Card");
    case drivingLicence:
        return QStringLiteral("Driving Licence");
    case other:
        return QStringLiteral("Other Document");
    }
    // Reached only if m_value holds none of the enumerators.
    return QString();
}

QString DocumentKind::symbolName() const
{
    switch (m_value) {
    case passport:
        return QStringLiteral("globe.europe.africa");
    case idCard:
        return QStringLiteral("person.text.rectangle");
    case residentCard:
        return QStringLiteral("person.crop.rectangle");
    case drivingLicence:
        return QStringLiteral("car.fill");
    case other:
        return QStringLiteral("doc.text");
    }
    return QString();
}
