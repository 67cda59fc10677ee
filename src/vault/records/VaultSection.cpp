/*
 * Maps each vault section to its stored name, translated titles, icon name, shortcut digit and
 * hash. The stored name is the fixed point: parsing and hashing both go through rawValue, so
 * changing one of its strings changes what older stored text is read as. The titles are looked up
 * at every call and so follow the translators installed at that time.
 */
#include "vault/records/VaultSection.h"

#include <QCoreApplication>

QString rawValue(VaultSection section)
{
    switch (section) {
    case VaultSection::passwords:
        return QStringLiteral("passwords");
    case VaultSection::codes:
        return QStringLiteral("codes");
    case VaultSection::notes:
        return QStringLiteral("notes");
    case VaultSection::audio:
        return QStringLiteral("audio");
    case VaultSection::documents:
        return QStringLiteral("documents");
    case VaultSection::photos:
        return QStringLiteral("photos");
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return {};
}

std::optional<VaultSection> vaultSectionFromRawValue(const QString& text)
{
    // Comparing against rawValue keeps both directions in step without a second table. The match
    // is exact: "notes" gives the section, "Notes" gives none.
    for (VaultSection section : allVaultSections) {
        if (text == rawValue(section))
            return section;
    }
    return std::nullopt;
}

QString title(VaultSection section)
{
    switch (section) {
    case VaultSection::passwords:
        return QCoreApplication::translate("VaultSection", "Passwords");
    case VaultSection::codes:
        return QCoreApplication::translate("VaultSection", "Codes");
    case VaultSection::notes:
        return QCoreApplication::translate("VaultSection", "Notes");
    case VaultSection::audio:
        return QCoreApplication::translate("VaultSection", "Audio");
    case VaultSection::documents:
        return QCoreApplication::translate("VaultSection", "Documents");
    case VaultSection::photos:
        return QCoreApplication::translate("VaultSection", "Photos");
    }
    return {};
}

QString systemImage(VaultSection section)
{
    switch (section) {
    case VaultSection::passwords:
        return QStringLiteral("key.horizontal");
    case VaultSection::codes:
        return QStringLiteral("lock.rotation");
    case VaultSection::notes:
        return QStringLiteral("note.text");
    case VaultSection::audio:
        return QStringLiteral("waveform");
    case VaultSection::documents:
        return QStringLiteral("person.text.rectangle");
    case VaultSection::photos:
        return QStringLiteral("photo.on.rectangle");
    }
    return {};
}

std::optional<QString> groupsTitle(VaultSection section)
{
    switch (section) {
    case VaultSection::passwords:
        return QCoreApplication::translate("VaultSection", "Password Groups");
    case VaultSection::codes:
        // An absent title, unlike an empty one, tells the caller that there is no group list to
        // head.
        return std::nullopt;
    case VaultSection::notes:
        return QCoreApplication::translate("VaultSection", "Note Groups");
    case VaultSection::audio:
        return QCoreApplication::translate("VaultSection", "Audio Groups");
    case VaultSection::documents:
        return QCoreApplication::translate("VaultSection", "Document Groups");
    case VaultSection::photos:
        return QCoreApplication::translate("VaultSection", "Albums");
    }
    return std::nullopt;
}

QChar keyEquivalent(VaultSection section)
{
    // Counts from the enum's order: documents has the value 4 and gets '5'. This holds for at most
    // nine sections, since the character after '9' is not a digit.
    return QChar(u'1' + static_cast<char16_t>(static_cast<int>(section)));
}

size_t qHash(VaultSection section, size_t seed) noexcept
{
    // The QString argument selects Qt's own overload, so this does not call itself.
    return qHash(rawValue(section), seed);
}
