/*
 * Keeps at most one maker per section in a hash; adding another for the same section replaces the
 * first.
 */
#include "app/shell/ScreenRegistry.h"

#include <QHash>

namespace {

QHash<VaultSection, ScreenRegistry::MakeScreen>& makers()
{
    static QHash<VaultSection, ScreenRegistry::MakeScreen> registered;
    return registered;
}

} // namespace

namespace ScreenRegistry {

void add(VaultSection section, MakeScreen make)
{
    if (make)
        makers().insert(section, std::move(make));
    else
        makers().remove(section);
}

const MakeScreen* find(VaultSection section)
{
    const auto found = makers().constFind(section);
    // This points into the hash, so a later add can invalidate it: use it at once.
    return found == makers().constEnd() ? nullptr : &found.value();
}

} // namespace ScreenRegistry
