#include "services/backup/BackupService.h"

#include "common/DateStyle.h"
#include "common/SecureWipe.h"
#include "common/UuidText.h"
#include "services/backup/BackupServiceError.h"
#include "services/backup/VaultFileStream.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/AudioListError.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoAlbum.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>

namespace BackupService {

// Named, as the folder's files are compiled together.
namespace {
namespace vaultcontents {

QString tr(const char* text)
{
    return QCoreApplication::translate("BackupService", text);
}

// Opens a sealed text field; a field that is empty, does not open or is not UTF-8 stops the backup.
QString opened(const QByteArray& sealed, const QString& description)
{
    std::optional<QString> text = sealed.isEmpty() ? std::nullopt : SealedText::open(sealed);
    if (!text)
        throw BackupServiceError(BackupServiceError::unreadableRecord, description);
    return std::move(*text);
}

// Records from before field sealing keep the plaintext.
QString openedOrLegacy(const std::optional<QByteArray>& sealed, const QString& legacy, const QString& description)
{
    return sealed ? opened(*sealed, description) : legacy;
}

template<typename G> std::optional<QUuid> idOf(const std::shared_ptr<G>& group)
{
    if (!group)
        return std::nullopt;
    return group->id;
}

BackupManifest::Group plainGroup(const GroupValues& g)
{
    const QString description = recordDescription(tr("Group"), g.createdAt);
    return { g.id, openedOrLegacy(g.encryptedName, g.name, description), g.createdAt, g.order };
}

template<typename T> QList<T> audioList(const QString& fileName)
{
    try {
        return loadEncryptedJSONList<T>(fileName);
    } catch (const AudioListError& damaged) {
        throw BackupServiceError(damaged);
    }
}

// Walks the manifest's files in archive order, with the safe-name and duplicate rules.
template<typename Visit> void walkFiles(const BackupManifest& manifest, Visit visit)
{
    QSet<QString> seen;
    const auto add
        = [&](BackupManifest::ContentType type, const QString& fileName, const QString& owner, const auto& describe) {
              if (!BackupManifest::isSafeEntryName(fileName))
                  throw BackupServiceError(BackupServiceError::unsafeEntryName, fileName);
              QString entryName = BackupManifest::entryName(type, fileName);
              if (seen.contains(entryName))
                  throw BackupServiceError(BackupServiceError::duplicateEntry, entryName);
              seen.insert(entryName);
              visit(BlobSource { std::move(entryName), type, fileName, owner, describe() });
          };
    for (const auto& document : manifest.documents) {
        const QString owner = UuidText::format(document.id);
        const auto describe = [&] { return recordDescription(tr("Document"), document.createdAt); };
        for (const auto& name : document.imageFileNames)
            add(BackupManifest::ContentType::document, name, owner, describe);
    }
    for (const auto& photo : manifest.photos) {
        const QString owner = UuidText::format(photo.id);
        const auto describe = [&] { return recordDescription(tr("Photo"), photo.createdAt); };
        add(BackupManifest::ContentType::photo, photo.imageFileName, owner, describe);
        add(BackupManifest::ContentType::photoThumbnail, photo.thumbnailFileName, owner, describe);
    }
    for (const auto* list :
         { &manifest.recordedAudio, &manifest.otherAudio, &manifest.deletedRecordedAudio, &manifest.deletedOtherAudio })
        for (const auto& item : *list)
            add(BackupManifest::ContentType::audio, item.id, item.id, [&] { return audioDescription(item.title); });
}

// A vault file read to its end, so that its seal was checked before the bytes are handed out.
QByteArray drained(VaultFileStream& stream)
{
    QByteArray bytes(static_cast<qsizetype>(stream.size()), Qt::Uninitialized);
    try {
        qsizetype filled = 0;
        while (filled < bytes.size())
            filled += stream.read(bytes.data() + filled, bytes.size() - filled);
        char end = 0;
        stream.read(&end, 1);
    } catch (...) {
        secureWipe(bytes);
        throw;
    }
    return bytes;
}

} // namespace vaultcontents
} // namespace

using namespace vaultcontents;

QString recordDescription(const QString& kind, Timestamp createdAt)
{
    const QDate date = createdAt.toDateTime().toLocalTime().date();
    return kind + QStringLiteral(" · ") + DateStyle::abbreviated(date);
}

QString audioDescription(const QString& title)
{
    return tr("Recording “%1”").arg(title);
}

BackupManifest::Group manifestGroup(const PassGroup& group)
{
    return plainGroup(group);
}
BackupManifest::Group manifestGroup(const NoteGroup& group)
{
    return plainGroup(group);
}
BackupManifest::Group manifestGroup(const DocumentGroup& group)
{
    return plainGroup(group);
}

BackupManifest::Group manifestGroup(const PhotoAlbum& album)
{
    const QString description = recordDescription(tr("Photo group"), album.createdAt);
    return { album.id, opened(album.encryptedName, description), album.createdAt, album.order };
}

BackupManifest::Password manifestPassword(const PassItem& item)
{
    const QString description = recordDescription(tr("Password"), item.createdAt);
    BackupManifest::Password p;
    p.id = item.id;
    p.service = openedOrLegacy(item.encryptedService, item.service, description);
    p.nickname = openedOrLegacy(item.encryptedNickname, item.nickname, description);
    p.username = opened(item.encryptedUsername, description);
    p.password = opened(item.encryptedPassword, description);
    p.note = opened(item.encryptedNote, description);
    if (item.encryptedTOTPURI)
        p.totpURI = opened(*item.encryptedTOTPURI, description);
    p.groupID = idOf(item.group);
    p.createdAt = item.createdAt;
    p.deletedAt = item.deletedAt;
    p.order = item.order;
    return p;
}

BackupManifest::Note manifestNote(const Note& note)
{
    const QString description = recordDescription(tr("Note"), note.createdAt);
    BackupManifest::Note n;
    n.id = note.id;
    n.info = openedOrLegacy(note.encryptedInfo, note.info, description);
    n.note = opened(note.encryptedNote, description);
    n.groupID = idOf(note.group);
    n.createdAt = note.createdAt;
    n.deletedAt = note.deletedAt;
    n.order = note.order;
    return n;
}

BackupManifest::Document manifestDocument(const DocumentItem& document)
{
    const QString description = recordDescription(tr("Document"), document.createdAt);
    BackupManifest::Document d;
    d.id = document.id;
    d.kindRawValue = document.kindRawValue;
    d.name = opened(document.encryptedName, description);
    d.idNumber = opened(document.encryptedIDNumber, description);
    d.expiryDate = opened(document.encryptedExpiryDate, description);
    d.imageFileNames = document.pageImageFileNames();
    d.reminderDaysBefore = document.reminderDaysBefore;
    d.groupID = idOf(document.group);
    d.createdAt = document.createdAt;
    d.deletedAt = document.deletedAt;
    d.order = document.order;
    return d;
}

BackupManifest::Photo manifestPhoto(const PhotoItem& photo)
{
    const QString description = recordDescription(tr("Photo"), photo.createdAt);
    BackupManifest::Photo p;
    p.id = photo.id;
    p.name = opened(photo.encryptedName, description);
    p.imageFileName = photo.imageFileName;
    p.thumbnailFileName = photo.thumbnailFileName;
    p.byteCount = photo.byteCount;
    p.pixelWidth = photo.pixelWidth;
    p.pixelHeight = photo.pixelHeight;
    p.albumID = idOf(photo.album);
    p.createdAt = photo.createdAt;
    p.deletedAt = photo.deletedAt;
    p.order = photo.order;
    return p;
}

BackupManifest makeManifest(ModelContext& context)
{
    BackupManifest m;
    for (const auto& r : context.fetch<PassGroup>())
        m.passwordGroups.append(manifestGroup(*r));
    for (const auto& r : context.fetch<PassItem>())
        m.passwords.append(manifestPassword(*r));
    for (const auto& r : context.fetch<NoteGroup>())
        m.noteGroups.append(manifestGroup(*r));
    for (const auto& r : context.fetch<Note>())
        m.notes.append(manifestNote(*r));
    for (const auto& r : context.fetch<DocumentGroup>())
        m.documentGroups.append(manifestGroup(*r));
    for (const auto& r : context.fetch<DocumentItem>())
        m.documents.append(manifestDocument(*r));
    for (const auto& r : context.fetch<PhotoAlbum>())
        m.photoAlbums.append(manifestGroup(*r));
    for (const auto& r : context.fetch<PhotoItem>())
        m.photos.append(manifestPhoto(*r));
    m.audioGroups = audioList<AudioGroup>(AudioLibrary::groupsFile);
    m.recordedAudio = audioList<AudioItem>(AudioLibrary::recordingsFile);
    m.otherAudio = audioList<AudioItem>(AudioLibrary::othersFile);
    m.deletedRecordedAudio = audioList<AudioItem>(AudioLibrary::deletedRecordingsFile);
    m.deletedOtherAudio = audioList<AudioItem>(AudioLibrary::deletedOthersFile);
    return m;
}

QList<BlobSource> blobSources(const BackupManifest& manifest)
{
    QList<BlobSource> sources;
    walkFiles(manifest, [&](BlobSource source) { sources.append(std::move(source)); });
    return sources;
}

QHash<QString, QString> expectedEntries(const BackupManifest& manifest)
{
    QHash<QString, QString> entries;
    walkFiles(manifest, [&](BlobSource source) { entries.insert(source.entryName, source.ownerID); });
    return entries;
}

QByteArray readVaultFile(const BlobSource& source, const SymmetricKey& key)
{
    if (source.contentType == BackupManifest::ContentType::audio)
        return readAudioFile(source, key);
    VaultFileStream stream(source, key);
    return drained(stream);
}

QByteArray readAudioFile(const BlobSource& source, const SymmetricKey& key)
{
    VaultFileStream stream(source, key);
    return drained(stream);
}

} // namespace BackupService
