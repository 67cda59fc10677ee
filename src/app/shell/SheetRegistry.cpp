/*
 * Keeps one process-wide table of sheet makers by kind, which add fills or empties and find looks
 * up.
 */
#include "app/shell/SheetRegistry.h"

#include <QHash>

namespace {

QHash<AppModel::Sheet::Kind, SheetRegistry::MakeSheet>& sheetMakers()
{
    static QHash<AppModel::Sheet::Kind, SheetRegistry::MakeSheet> registered;
    return registered;
}

} // namespace

namespace SheetRegistry {

void add(AppModel::Sheet::Kind kind, MakeSheet make)
{
    if (make)
        sheetMakers().insert(kind, std::move(make));
    else
        sheetMakers().remove(kind);
}

const MakeSheet* find(AppModel::Sheet::Kind kind)
{
    const auto found = sheetMakers().constFind(kind);
    // The pointer leads into the table itself, so use it before the next add, which may move or
    // remove the entry.
    return found == sheetMakers().constEnd() ? nullptr : &found.value();
}

} // namespace SheetRegistry
