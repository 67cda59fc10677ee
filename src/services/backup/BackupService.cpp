/*
 * Turns the live vault into a manifest of plain values and names the vault files that belong with
 * it. makeManifest reads the store's tables in one transaction, passes each row to its converter,
 * and then loads the audio lists from their own files. blobSources and expectedEntries both run a
 * finished manifest through walkFiles, so what is written and what is expected follow the same
 * names and refusals. Each resulting source can then be given to readVaultFile for its bytes. No
 * state is kept between calls: the key is passed down to whatever opens something, and a failure
 * leaves as an exception, not as a gap in the result.
 */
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
#include <QFile>
#include <QLocale>
#include <QSet>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

namespace BackupService {

// Named, as the folder's files are compiled together.
namespace {
namespace vaultcontents {

// How long a read waits for a writer's lock on the store.
constexpr int storeBusyTimeoutMs = 5000;

// Free functions have no class to supply a translation context, so it is fixed here; without a
// matching translation the source text itself comes back.
QString tr(const char* text)
{
    return QCoreApplication::translate("BackupService", text);
}

// Opens a sealed text field; a field that is empty, does not open or is not UTF-8 stops the backup.
QString opened(const QByteArray& sealed, const QString& description, const SymmetricKey& key)
{
    // The empty check makes a field with no sealed bytes count as unreadable. Text that was blank
    // when sealed opens to an empty string, which is still a value and passes.
    std::optional<QString> text = sealed.isEmpty() ? std::nullopt : SealedText::open(sealed, key);
    if (!text)
        throw BackupServiceError(BackupServiceError::unreadableRecord, description);
    return std::move(*text);
}

// Records from before field sealing keep the plaintext.
QString openedOrLegacy(const std::optional<QByteArray>& sealed, const QString& legacy, const QString& description,
                       const SymmetricKey& key)
{
    // The choice depends on the sealed field being present, not on its opening: a present field
    // that is empty or damaged throws, and the legacy text is not used in its place.
    return sealed ? opened(*sealed, description, key) : legacy;
}

// A record without a group gets nullopt, which keeps "no group" apart from a real id.
template<typename G> std::optional<QUuid> idOf(const std::shared_ptr<G>& group)
{
    if (!group)
        return std::nullopt;
    return group->id;
}

BackupManifest::Group plainGroup(const GroupValues& g, const SymmetricKey& key)
{
    // Built from the creation date because the name is the very thing that may fail to open, and
    // the error must still tell the user which group it was.
    const QString description = recordDescription(tr("Group"), g.createdAt);
    return { g.id, openedOrLegacy(g.encryptedName, g.name, description, key), g.createdAt, g.order };
}

template<typename T> QList<T> audioList(const QString& fileName, const SymmetricKey& key)
{
    // Only a damaged list is translated, into unreadableAudioMetadata with its file name; other
    // exceptions pass through unchanged.
    try {
        return loadEncryptedJSONList<T>(fileName, key);
    } catch (const AudioListError& damaged) {
        throw BackupServiceError(damaged);
    }
}

// Walks the manifest's files in archive order, with the safe-name and duplicate rules.
template<typename Visit> void walkFiles(const BackupManifest& manifest, Visit visit)
{
    // Holds entry names, not file names, so two items clash only when type and file name together
    // give the same entry.
    QSet<QString> seen;
    const auto add
        = [&](BackupManifest::ContentType type, const QString& fileName, const QString& owner, const auto& describe) {
              if (!BackupManifest::isSafeEntryName(fileName))
                  throw BackupServiceError(BackupServiceError::unsafeEntryName, fileName);
              QString entryName = BackupManifest::entryName(type, fileName);
              if (seen.contains(entryName))
                  throw BackupServiceError(BackupServiceError::duplicateEntry, entryName);
              // Must come before the string is moved into the BlobSource. A refusal at a later
              // file comes after visit has run for the earlier ones, so a caller must drop what it
              // gathered when this throws.
              seen.insert(entryName);
              visit(BlobSource { std::move(entryName), type, fileName, owner, describe() });
          };
    // A document with two pages, a photo and one recording give five sources in this order: page,
    // page, image, thumbnail, audio.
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
    // The deleted lists are walked too, so deleted audio keeps its file in the backup. An id found
    // in two of the lists yields the same entry name twice and stops the walk.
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
        // One read may deliver less than was asked for. Ten bytes arriving as 4, 4 and 2 move
        // filled to 4, 8 and 10, and the loop ends.
        while (filled < bytes.size())
            filled += stream.read(bytes.data() + filled, bytes.size() - filled);
        // Asking for a byte past the last one takes the stream to its end, where the seal is
        // settled. For an empty file the loop above is skipped and this is the only read.
        char end = 0;
        stream.read(&end, 1);
    } catch (...) {
        // What was read so far is plaintext whose seal was not confirmed, so it is wiped before
        // the array is freed.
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
    // The day is the user's local one: a record made at 23:30 UTC on 4 March is described as 5
    // March in a zone two hours ahead.
    const QDate date = createdAt.toDateTime().toLocalTime().date();
    return kind + QStringLiteral(" · ") + DateStyle::abbreviated(date);
}

QString audioDescription(const QString& title)
{
    return tr("Recording “%1”").arg(title);
}

BackupManifest::Group manifestGroup(const PassGroup& group, const SymmetricKey& key)
{
    return plainGroup(group, key);
}
BackupManifest::Group manifestGroup(const NoteGroup& group, const SymmetricKey& key)
{
    return plainGroup(group, key);
}
BackupManifest::Group manifestGroup(const DocumentGroup& group, const SymmetricKey& key)
{
    return plainGroup(group, key);
}

// Albums have no plaintext fallback, unlike the other groups: an empty sealed name is an error
// here, which is why this overload does not go through plainGroup.
BackupManifest::Group manifestGroup(const PhotoAlbum& album, const SymmetricKey& key)
{
    const QString description = recordDescription(tr("Photo group"), album.createdAt);
    return { album.id, opened(album.encryptedName, description, key), album.createdAt, album.order };
}

// Only service and nickname may fall back to plaintext. Username, password and note must open, so
// one damaged field among them stops the whole backup; a blank note has to have been sealed as
// blank text.
BackupManifest::Password manifestPassword(const PassItem& item, const SymmetricKey& key)
{
    const QString description = recordDescription(tr("Password"), item.createdAt);
    BackupManifest::Password p;
    p.id = item.id;
    p.service = openedOrLegacy(item.encryptedService, item.service, description, key);
    p.nickname = openedOrLegacy(item.encryptedNickname, item.nickname, description, key);
    p.username = opened(item.encryptedUsername, description, key);
    p.password = opened(item.encryptedPassword, description, key);
    p.note = opened(item.encryptedNote, description, key);
    // An absent URI stays absent, but one that is present and empty or damaged throws like the
    // required fields.
    if (item.encryptedTOTPURI)
        p.totpURI = opened(*item.encryptedTOTPURI, description, key);
    p.groupID = idOf(item.group);
    p.createdAt = item.createdAt;
    p.deletedAt = item.deletedAt;
    p.order = item.order;
    return p;
}

BackupManifest::Note manifestNote(const Note& note, const SymmetricKey& key)
{
    const QString description = recordDescription(tr("Note"), note.createdAt);
    BackupManifest::Note n;
    n.id = note.id;
    n.info = openedOrLegacy(note.encryptedInfo, note.info, description, key);
    n.note = opened(note.encryptedNote, description, key);
    n.groupID = idOf(note.group);
    n.createdAt = note.createdAt;
    // Deleted notes are not skipped; the deletion time travels with them, so the manifest can
    // still tell them from live ones.
    n.deletedAt = note.deletedAt;
    n.order = note.order;
    return n;
}

BackupManifest::Document manifestDocument(const DocumentItem& document, const SymmetricKey& key)
{
    const QString description = recordDescription(tr("Document"), document.createdAt);
    BackupManifest::Document d;
    d.id = document.id;
    d.kindRawValue = document.kindRawValue;
    d.name = opened(document.encryptedName, description, key);
    d.idNumber = opened(document.encryptedIDNumber, description, key);
    d.expiryDate = opened(document.encryptedExpiryDate, description, key);
    // The order of this list matters: walkFiles emits the pages in it, and so it becomes their
    // archive order.
    d.imageFileNames = document.pageImageFileNames();
    d.reminderDaysBefore = document.reminderDaysBefore;
    d.groupID = idOf(document.group);
    d.createdAt = document.createdAt;
    d.deletedAt = document.deletedAt;
    d.order = document.order;
    return d;
}

BackupManifest::Photo manifestPhoto(const PhotoItem& photo, const SymmetricKey& key)
{
    const QString description = recordDescription(tr("Photo"), photo.createdAt);
    BackupManifest::Photo p;
    p.id = photo.id;
    p.name = opened(photo.encryptedName, description, key);
    p.imageFileName = photo.imageFileName;
    p.thumbnailFileName = photo.thumbnailFileName;
    // Size and dimensions are copied as the record states them; the image file is not opened here.
    p.byteCount = photo.byteCount;
    p.pixelWidth = photo.pixelWidth;
    p.pixelHeight = photo.pixelHeight;
    p.albumID = idOf(photo.album);
    p.createdAt = photo.createdAt;
    p.deletedAt = photo.deletedAt;
    p.order = photo.order;
    return p;
}

BackupManifest makeManifest(const QString& storeFile, const SymmetricKey& key)
{
    // Read-only, so the backup cannot alter the store, and SQLite refuses the path if it is a
    // symbolic link. The timeout lets a read wait for a writer instead of failing at once.
    SQLite::Database connection(QFile::encodeName(storeFile).toStdString(),
                                SQLite::OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, storeBusyTimeoutMs);
    // One read transaction: every table as of the same commit.
    connection.exec("BEGIN");
    // In SQLite a plain BEGIN takes no snapshot yet; the first read below does, and the later
    // tables share it. If a converter throws, the connection closes as it goes out of scope, which
    // ends the transaction.
    BackupManifest m;
    for (const auto& r : ModelContext::readStored<PassGroup>(connection))
        m.passwordGroups.append(manifestGroup(*r, key));
    for (const auto& r : ModelContext::readStored<PassItem>(connection))
        m.passwords.append(manifestPassword(*r, key));
    for (const auto& r : ModelContext::readStored<NoteGroup>(connection))
        m.noteGroups.append(manifestGroup(*r, key));
    for (const auto& r : ModelContext::readStored<Note>(connection))
        m.notes.append(manifestNote(*r, key));
    for (const auto& r : ModelContext::readStored<DocumentGroup>(connection))
        m.documentGroups.append(manifestGroup(*r, key));
    for (const auto& r : ModelContext::readStored<DocumentItem>(connection))
        m.documents.append(manifestDocument(*r, key));
    for (const auto& r : ModelContext::readStored<PhotoAlbum>(connection))
        m.photoAlbums.append(manifestGroup(*r, key));
    for (const auto& r : ModelContext::readStored<PhotoItem>(connection))
        m.photos.append(manifestPhoto(*r, key));
    // The audio lists are files outside the store, so the transaction could not cover them and is
    // ended before they are read.
    connection.exec("COMMIT");
    m.audioGroups = audioList<AudioGroup>(AudioLibrary::groupsFile, key);
    m.recordedAudio = audioList<AudioItem>(AudioLibrary::recordingsFile, key);
    m.otherAudio = audioList<AudioItem>(AudioLibrary::othersFile, key);
    m.deletedRecordedAudio = audioList<AudioItem>(AudioLibrary::deletedRecordingsFile, key);
    m.deletedOtherAudio = audioList<AudioItem>(AudioLibrary::deletedOthersFile, key);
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
    // insert would replace the owner of a repeated name without notice, but walkFiles throws on a
    // repeat before calling this.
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
