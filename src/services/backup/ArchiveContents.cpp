/*
 * Compares three sets of entry names: those the manifest's records imply, those its inventory
 * lists, and those the archive has brought so far. `acceptManifest` fills the first two and must
 * succeed before files are accepted. `acceptFile` then adds each name to the third and checks it
 * against the others, and `finish` looks for names that never came. Failures leave as exceptions,
 * so a caller that gets past `finish` has seen each expected file.
 */
#include "services/backup/ArchiveContents.h"

#include "services/backup/BackupArchive.h"
#include "services/backup/BackupService.h"
#include "services/backup/BackupServiceError.h"

#include <QStringList>
#include <algorithm>

namespace BackupService {

namespace {
namespace archivecontents {

[[noreturn]] void fail(BackupServiceError::Code code, const QString& name)
{
    throw BackupServiceError(code, name);
}

// A QHash has no fixed order, so naming the smallest entry makes the same archive give the same
// error each time. The list must not be empty.
QString smallest(QStringList names)
{
    return *std::min_element(names.cbegin(), names.cend());
}

} // namespace archivecontents
} // namespace

using namespace archivecontents;

ArchiveContents::ArchiveContents(qint64 formatVersion)
    : m_formatVersion(formatVersion)
{
}

void ArchiveContents::acceptManifest(QByteArrayView bytes)
{
    if (m_manifest)
        fail(BackupServiceError::duplicateEntry, BackupManifest::manifestEntryName);
    BackupManifest manifest;
    try {
        manifest = BackupManifest::fromJson(bytes);
    } catch (const Json::JsonError&) {
        throw BackupArchiveError(BackupArchiveError::corruptArchive);
    }
    // Maps each entry name to the owner id the records give it.
    QHash<QString, QString> implied = expectedEntries(manifest);
    QHash<QString, BackupManifest::InventoryEntry> inventory;
    for (const auto& row : manifest.inventory) {
        if (!BackupManifest::parseEntryName(row.name))
            fail(BackupServiceError::unsafeEntryName, row.name);
        if (inventory.contains(row.name))
            fail(BackupServiceError::duplicateEntry, row.name);
        inventory.insert(row.name, row);
    }
    // Below version 2 the two sets may differ here. From version 2 on, names missing from the
    // inventory are reported before surplus ones.
    if (m_formatVersion >= 2) {
        QStringList unlisted;
        for (auto it = implied.cbegin(); it != implied.cend(); ++it)
            if (!inventory.contains(it.key()))
                unlisted.append(it.key());
        if (!unlisted.isEmpty())
            fail(BackupServiceError::missingEntry, smallest(unlisted));
        QStringList unimplied;
        for (auto it = inventory.cbegin(); it != inventory.cend(); ++it)
            if (!implied.contains(it.key()))
                unimplied.append(it.key());
        if (!unimplied.isEmpty())
            fail(BackupServiceError::unexpectedEntry, smallest(unimplied));
    }
    // Stored only after all the checks, so a refused manifest leaves `hasManifest()` false.
    m_manifest = std::move(manifest);
    m_implied = std::move(implied);
    m_inventory = std::move(inventory);
}

std::optional<ArchiveContents::FileEntry> ArchiveContents::placeOf(const QString& name) const
{
    // A place given here is not yet an acceptance: `acceptFile` still compares the file with its
    // inventory row.
    if (!m_manifest || m_seen.contains(name))
        return std::nullopt;
    const auto parsed = BackupManifest::parseEntryName(name);
    const auto owner = m_implied.constFind(name);
    if (!parsed || owner == m_implied.cend())
        return std::nullopt;
    return FileEntry { name, parsed->first, parsed->second, owner.value() };
}

ArchiveContents::FileEntry ArchiveContents::acceptFile(const QString& name, qint64 byteCount, QByteArrayView sha256)
{
    if (!m_manifest)
        throw BackupArchiveError(BackupArchiveError::corruptArchive);
    const auto parsed = BackupManifest::parseEntryName(name);
    if (!parsed)
        fail(BackupServiceError::unsafeEntryName, name);
    if (m_seen.contains(name))
        fail(BackupServiceError::duplicateEntry, name);
    // Marked before the checks below, so a name refused there counts in `fileCount()` and is a
    // duplicate if it comes again.
    m_seen.insert(name);
    const auto owner = m_implied.constFind(name);
    if (owner == m_implied.cend())
        fail(BackupServiceError::unexpectedEntry, name);
    const auto row = m_inventory.constFind(name);
    // A row is binding in any version. Below version 2 a file without one is taken because the
    // records imply it, with no size or digest to compare.
    if (row != m_inventory.cend()) {
        if (byteCount != row->byteCount || sha256 != row->sha256 || row->ownerID != owner.value()
            || row->contentType != parsed->first)
            fail(BackupServiceError::contentMismatch, name);
    } else if (m_formatVersion >= 2) {
        fail(BackupServiceError::unexpectedEntry, name);
    }
    return { name, parsed->first, parsed->second, owner.value() };
}

void ArchiveContents::finish() const
{
    if (!m_manifest)
        fail(BackupServiceError::missingEntry, BackupManifest::manifestEntryName);
    // Gathers from both sets, since below version 2 the inventory may list names the records do
    // not imply. A name missing from both appears twice, which does not change the smallest.
    QStringList missing;
    for (auto it = m_implied.cbegin(); it != m_implied.cend(); ++it)
        if (!m_seen.contains(it.key()))
            missing.append(it.key());
    for (auto it = m_inventory.cbegin(); it != m_inventory.cend(); ++it)
        if (!m_seen.contains(it.key()))
            missing.append(it.key());
    if (!missing.isEmpty())
        fail(BackupServiceError::missingEntry, smallest(missing));
}

} // namespace BackupService
