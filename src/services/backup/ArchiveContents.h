#pragma once

#include "services/backup/BackupManifest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

namespace BackupService {

// What an archive's entries are held to while it is read, by the check and by the restore alike,
// so that an archive the check passes is one a restore takes: the manifest comes first and once;
// every inventory row and entry name parses; in version 2 the inventory names exactly the files
// the records imply; every file entry is implied, comes once, and matches its row in size, digest,
// owner and kind. Every failure is a BackupServiceError naming the entry, or
// BackupArchiveError(corruptArchive) for a manifest that does not decode or comes late.
class ArchiveContents
{
public:
    explicit ArchiveContents(qint64 formatVersion);

    // One file entry as the records place it.
    struct FileEntry
    {
        QString entryName;
        BackupManifest::ContentType contentType = BackupManifest::ContentType::document;
        // The vault file's base name.
        QString fileName;
        // The owner id the records give, as they give it.
        QString ownerID;
    };

    // The entry "manifest.json", whole and verified.
    void acceptManifest(QByteArrayView bytes);
    bool hasManifest() const { return m_manifest.has_value(); }
    // Only once hasManifest().
    const BackupManifest& manifest() const { return *m_manifest; }

    // Where the entry of that name would go if its data turns out right; nullopt when it will be
    // refused whatever its data. Changes nothing, so a reader can choose where to put data that
    // is not verified yet.
    std::optional<FileEntry> placeOf(const QString& name) const;
    // A file entry whose data was verified, by its length and SHA-256; counts it as seen.
    FileEntry acceptFile(const QString& name, qint64 byteCount, QByteArrayView sha256);
    int fileCount() const { return static_cast<int>(m_seen.size()); }

    // After the last entry: missingEntry for the manifest, else for the smallest name the records
    // imply or the inventory lists that no entry brought.
    void finish() const;

private:
    qint64 m_formatVersion;
    std::optional<BackupManifest> m_manifest;
    QHash<QString, QString> m_implied;
    QHash<QString, BackupManifest::InventoryEntry> m_inventory;
    QSet<QString> m_seen;
};

} // namespace BackupService
