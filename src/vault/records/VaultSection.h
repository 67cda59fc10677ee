#pragma once

#include <QChar>
#include <QHashFunctions>
#include <QString>
#include <array>
#include <optional>

// The six sections of the vault, in the order of every list and menu.
enum class VaultSection
{
    passwords,
    codes,
    notes,
    audio,
    documents,
    photos,
};

inline constexpr std::array<VaultSection, 6> allVaultSections {
    VaultSection::passwords, VaultSection::codes,     VaultSection::notes,
    VaultSection::audio,     VaultSection::documents, VaultSection::photos,
};

// The stored name of a section ("passwords", ...); never translated.
QString rawValue(VaultSection section);
// Exactly the six raw values; anything else gives none.
std::optional<VaultSection> vaultSectionFromRawValue(const QString& text);
// The translated name shown in the sidebar and the menus.
QString title(VaultSection section);
// The symbol name of the section's icon.
QString systemImage(VaultSection section);
// The translated heading of the section's group list; none for the codes, which have no groups.
std::optional<QString> groupsTitle(VaultSection section);
// The digit of the section's menu shortcut: its place in the order, counted from 1.
QChar keyEquivalent(VaultSection section);

// Hashes the raw value, so that a hash does not depend on the order of the cases.
size_t qHash(VaultSection section, size_t seed = 0) noexcept;
