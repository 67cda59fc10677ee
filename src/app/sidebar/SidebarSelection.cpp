/*
 * Hashes a sidebar choice from the fields that equality compares, adding the group id only for
 * group choices.
 */
#include "app/sidebar/SidebarSelection.h"

size_t qHash(const SidebarSelection& selection, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<int>(selection.kind()));
    seed = combine(seed, rawValue(selection.section()));
    if (selection.kind() == SidebarSelection::Kind::group)
        seed = combine(seed, selection.groupID());
    return seed;
}
