#pragma once

#include "services/backup/BackupManifest.h"
#include "services/backup/restore/StagedAudioMetadata.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

class SymmetricKey;

// One verified file of an archive, sealed again under the vault key, waiting in a staging folder.
struct StagedBlob
{
    QString entryName;
    BackupManifest::ContentType contentType = BackupManifest::ContentType::document;
    // The vault file's base name.
    QString fileName;
    // The owner id the manifest's records give for the entry.
    QString ownerID;
    QString stagedURL;

    bool operator==(const StagedBlob&) const = default;
};

// What staging hands to the commit: the archive's content, verified and sealed under the vault
// key in one staging folder.
struct StagedRestore
{
    BackupManifest manifest;
    // In archive order.
    QList<StagedBlob> blobs;
    QList<StagedAudioMetadata> audioMetadata;
    qsizetype audioAdditionCount = 0;
    // stagingKeyFingerprint of the key the files were sealed under: the commit refuses to move
    // them into a vault whose key is another (one erased and made anew meanwhile).
    QByteArray keyFingerprint;
};

namespace BackupService {

// A short value that tells vault keys apart without revealing the key: an HMAC under the key of
// a fixed label, cut to 16 bytes.
QByteArray stagingKeyFingerprint(const SymmetricKey& key);

} // namespace BackupService
