#pragma once

#include "services/backup/BackupManifest.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class ModelContext;
class SymmetricKey;
class PassGroup;
class NoteGroup;
class DocumentGroup;
class PhotoAlbum;
class PassItem;
class Note;
class DocumentItem;
class PhotoItem;

// The backup's view of the live vault: the manifest of everything in it, the vault files that go
// into an archive after the manifest, and the file entries that a manifest implies. Nothing here
// changes the vault, and a record, list or file that cannot be read stops the whole operation:
// a backup is never handed over without it.
namespace BackupService {

// One vault file to put into an archive.
struct BlobSource
{
    QString entryName;
    BackupManifest::ContentType contentType = BackupManifest::ContentType::document;
    // The vault file's base name.
    QString fileName;
    // Upper-case UUID text of the owning document or photo, or the audio item's id.
    QString ownerID;
    // Names the owner in the file errors.
    QString itemDescription;
    bool operator==(const BlobSource&) const = default;
};

// Every group and record with its sealed fields opened, and the five audio lists; the inventory is
// left empty. Main thread, where the context lives. Throws BackupServiceError (unreadableRecord,
// unreadableAudioMetadata) and passes a failed fetch on unchanged.
BackupManifest makeManifest(ModelContext& context);

// The vault files of the manifest, in archive order. Throws BackupServiceError (unsafeEntryName
// with the file name, duplicateEntry with the entry name).
QList<BlobSource> blobSources(const BackupManifest& manifest);

// The entry names that the manifest's records imply, each with its owner id; the same rules and
// errors as blobSources.
QHash<QString, QString> expectedEntries(const BackupManifest& manifest);

// The file's plain bytes, opened under the key the caller captured when its operation began.
// Throws BackupServiceError (missingSourceFile, unreadableSourceFile) with the owner's description.
QByteArray readVaultFile(const BlobSource& source, const SymmetricKey& key);
// The audio branch: the sealed file, else the unsealed one that older installations left.
QByteArray readAudioFile(const BlobSource& source, const SymmetricKey& key);

// The per-kind converters; each throws BackupServiceError(unreadableRecord) with the record's
// description when a sealed field does not open.
BackupManifest::Group manifestGroup(const PassGroup& group);
BackupManifest::Group manifestGroup(const NoteGroup& group);
BackupManifest::Group manifestGroup(const DocumentGroup& group);
BackupManifest::Group manifestGroup(const PhotoAlbum& album);
BackupManifest::Password manifestPassword(const PassItem& item);
BackupManifest::Note manifestNote(const Note& note);
BackupManifest::Document manifestDocument(const DocumentItem& document);
BackupManifest::Photo manifestPhoto(const PhotoItem& photo);

// How the errors name a record: its kind word, " · " and its creation date.
QString recordDescription(const QString& kind, Timestamp createdAt);
// How the errors name an audio item.
QString audioDescription(const QString& title);

} // namespace BackupService
