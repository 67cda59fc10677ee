#pragma once

#include "vault/records/VaultSection.h"

#include <QMetaType>
#include <QString>

// What the sidebar has chosen: a whole section, one of its groups, its ungrouped records ("Other")
// or its "Recently Deleted". Every choice belongs to one section.
class SidebarSelection
{
public:
    // The numbers are part of the hash.
    enum class Kind
    {
        vault = 0,
        group = 1,
        ungrouped = 2,
        trash = 3,
    };

    // The passwords section as a whole.
    SidebarSelection() = default;

    static SidebarSelection vault(VaultSection section) { return { Kind::vault, section, {} }; }
    // `groupID` is the group's identifier as text.
    static SidebarSelection group(VaultSection section, const QString& groupID)
    {
        return { Kind::group, section, groupID };
    }
    static SidebarSelection ungrouped(VaultSection section) { return { Kind::ungrouped, section, {} }; }
    static SidebarSelection trash(VaultSection section) { return { Kind::trash, section, {} }; }

    Kind kind() const { return m_kind; }
    // The section, whatever the kind.
    VaultSection section() const { return m_section; }
    // Empty unless the kind is `group`.
    const QString& groupID() const { return m_groupID; }

    bool operator==(const SidebarSelection&) const = default;

private:
    SidebarSelection(Kind kind, VaultSection section, QString groupID)
        : m_kind(kind)
        , m_section(section)
        , m_groupID(std::move(groupID))
    {
    }

    Kind m_kind = Kind::vault;
    VaultSection m_section = VaultSection::passwords;
    QString m_groupID;
};

// The kind's number, then the section's raw value, then for a group its id.
size_t qHash(const SidebarSelection& selection, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(SidebarSelection)
