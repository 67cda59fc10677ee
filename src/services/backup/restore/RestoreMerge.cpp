/*
 * Merges the records of a manifest into the vault's store and tells which file owners the vault
 * already holds. insertRecords hands the manifest to a RecordMerge, which indexes the stored
 * records, adds the missing groups and then takes the archived records kind by kind. A record with
 * an unknown id is inserted; a stored one is kept or brought back out of the trash. A password or
 * note whose content differs can become a labelled copy, and digests of the held contents keep
 * repeated restores from piling up such copies. The changes stay in the context until the caller
 * saves.
 */
#include "services/backup/restore/RestoreMerge.h"

#include "common/Clock.h"
#include "common/SecureWipe.h"
#include "common/UuidText.h"
#include "services/backup/BackupServiceError.h"
#include "services/backup/restore/AudioListMerge.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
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
#include <QCryptographicHash>

namespace BackupService {

namespace {
namespace recordmerge {

QString fromSource(const QString& source)
{
    return QCoreApplication::translate("BackupService", "from %1").arg(source);
}

// Composed and decomposed forms of a letter count as equal: é as U+00E9 and as e plus U+0301 both
// become U+00E9 in form C. Strings that are equal as they stand skip the normalizing.
bool sameText(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// A text that does not open counts as empty, so it differs from every archived text but an empty
// one.
QString openedOrEmpty(const QByteArray& sealed)
{
    return SealedText::open(sealed).value_or(QString());
}

// Compares an archived text with a stored one just opened, which is wiped afterwards.
bool sameAsOpened(const QString& archived, QString opened)
{
    const bool same = sameText(archived, opened);
    secureWipe(opened);
    return same;
}

// The stored URI as the comparison sees it: none when absent, empty text when it does not open.
std::optional<QString> storedTOTPURI(const PassItem& item)
{
    if (!item.encryptedTOTPURI)
        return std::nullopt;
    return openedOrEmpty(*item.encryptedTOTPURI);
}

// The first difference ends the test, so later fields are not opened. Group, order and dates are
// left out: a record that differs only there is no conflict.
bool differs(const BackupManifest::Password& archived, const PassItem& stored)
{
    if (!sameAsOpened(archived.service, stored.decryptedService())
        || !sameAsOpened(archived.nickname, stored.decryptedNickname())
        || !sameAsOpened(archived.username, openedOrEmpty(stored.encryptedUsername))
        || !sameAsOpened(archived.password, openedOrEmpty(stored.encryptedPassword))
        || !sameAsOpened(archived.note, openedOrEmpty(stored.encryptedNote)))
        return true;
    std::optional<QString> uri = storedTOTPURI(stored);
    // A URI on one side only is a difference, even an empty one. Past this test both are present
    // or both absent, which the dereference of uri below relies on.
    if (archived.totpURI.has_value() != uri.has_value())
        return true;
    // Moved rather than copied, so that the text wiped is the one opened above and not a second
    // copy of it.
    return archived.totpURI && !sameAsOpened(*archived.totpURI, std::move(*uri));
}

// The legacy plaintext title is not compared: a title that was never sealed counts as empty.
bool differs(const BackupManifest::Note& archived, const Note& stored)
{
    return !sameAsOpened(archived.info, stored.encryptedInfo ? openedOrEmpty(*stored.encryptedInfo) : QString())
        || !sameAsOpened(archived.note, openedOrEmpty(stored.encryptedNote));
}

// One digest of the texts that the difference test compares, so that a record's content can be
// looked up without keeping its texts open.
class ContentDigest
{
public:
    // The byte count goes in ahead of the text so that the borders between fields matter: "ab",
    // "c" is hashed as 2 ab 1 c, but "a", "bc" as 1 a 2 bc. It counts the UTF-8 bytes after
    // normalizing, so é counts as 2 in either form, which keeps the digest in step with sameText.
    ContentDigest& add(const QString& text)
    {
        QByteArray bytes = text.normalized(QString::NormalizationForm_C).toUtf8();
        const qint64 size = bytes.size();
        m_hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
        m_hash.addData(bytes);
        secureWipe(bytes);
        return *this;
    }
    ContentDigest& add(const std::optional<QString>& text)
    {
        // The marker keeps an absent text apart from an empty one: absent adds 0 alone, empty adds
        // 1 and then a length of zero.
        m_hash.addData(QByteArrayView(text ? "1" : "0", 1));
        return text ? add(*text) : *this;
    }
    QByteArray result() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
};

// The nickname is passed apart from the entry so that a caller can ask for the digest of the entry
// as archived or of its labelled copy. Both overloads must add the same fields in the same order,
// or equal contents would no longer match.
QByteArray passwordDigest(const BackupManifest::Password& p, const QString& nickname)
{
    return ContentDigest()
        .add(p.service)
        .add(nickname)
        .add(p.username)
        .add(p.password)
        .add(p.note)
        .add(p.totpURI)
        .result();
}

QByteArray passwordDigest(const PassItem& item)
{
    // The opened texts are held in variables, not passed on as temporaries, so that each can be
    // wiped once it is hashed.
    QString texts[] = { item.decryptedService(), item.decryptedNickname(), openedOrEmpty(item.encryptedUsername),
                        openedOrEmpty(item.encryptedPassword), openedOrEmpty(item.encryptedNote) };
    std::optional<QString> uri = storedTOTPURI(item);
    ContentDigest digest;
    for (QString& text : texts) {
        digest.add(text);
        secureWipe(text);
    }
    digest.add(uri);
    if (uri)
        secureWipe(*uri);
    return digest.result();
}

QByteArray noteDigest(const QString& title, const QString& body)
{
    return ContentDigest().add(title).add(body).result();
}

QByteArray noteDigest(const Note& note)
{
    // A title that was never sealed counts as empty here just as in differs, so the lookup and the
    // comparison agree on what a note holds.
    QString title = note.encryptedInfo ? openedOrEmpty(*note.encryptedInfo) : QString();
    QString body = openedOrEmpty(note.encryptedNote);
    QByteArray digest = noteDigest(title, body);
    secureWipe(title);
    secureWipe(body);
    return digest;
}

// The contents that a kind's records hold in the vault, this merge's inserts included. Read on the
// first possible conflict of the kind, so that a restore without one opens nothing more.
template<typename Record> class HeldContents
{
public:
    using Digest = QByteArray (*)(const Record&);

    // The first call opens and hashes every record of the kind; later calls only look into the
    // set. The digest leaves out deletedAt, so a record in the trash with the same content counts
    // as held too.
    bool containsAny(ModelContext& context, Digest digestOf, std::initializer_list<QByteArray> digests)
    {
        if (!m_digests) {
            m_digests.emplace();
            for (const auto& record : context.fetch<Record>())
                m_digests->insert(digestOf(*record));
        }
        for (const auto& digest : digests)
            if (m_digests->contains(digest))
                return true;
        return false;
    }
    // Only needed once read: a later read takes the insert from the context.
    void add(const QByteArray& digest)
    {
        if (m_digests)
            m_digests->insert(digest);
    }
    bool isRead() const { return m_digests.has_value(); }

private:
    std::optional<QSet<QByteArray>> m_digests;
};

template<typename Record> QHash<QUuid, std::shared_ptr<Record>> indexByID(ModelContext& context)
{
    QHash<QUuid, std::shared_ptr<Record>> index;
    // Of two stored records with one id, the first stays in the index.
    for (auto& record : context.fetch<Record>())
        if (!index.contains(record->id))
            index.insert(record->id, std::move(record));
    return index;
}

template<typename G>
std::shared_ptr<G> groupOf(const QHash<QUuid, std::shared_ptr<G>>& groups, const std::optional<QUuid>& id)
{
    // An id that no group has gives null, so the record is added without a group rather than
    // refused.
    return id ? groups.value(*id) : nullptr;
}

std::optional<QByteArray> sealedOptional(const std::optional<QString>& text)
{
    // An absent text stays absent while an empty one is sealed, since differs and the digest tell
    // the two apart.
    if (!text)
        return std::nullopt;
    return encryptString(*text);
}

// Serves a single run: the counts, the group maps and the held contents build up as it goes and
// are not reset. The source is kept by reference and must outlive the object.
class RecordMerge
{
public:
    RecordMerge(ModelContext& context, const std::optional<QString>& source)
        : m_context(context)
        , m_source(source)
    {
    }

    RestoreCounts run(const BackupManifest& m)
    {
        // Taken before anything is inserted, so these indexes hold only what the vault had. They
        // also keep alive the records that twin hands out as raw pointers, so they must last until
        // the loops end.
        const auto passwords = indexByID<PassItem>(m_context);
        const auto notes = indexByID<Note>(m_context);
        const auto documents = indexByID<DocumentItem>(m_context);
        const auto photos = indexByID<PhotoItem>(m_context);
        // Groups go first, because the inserts below look their group up in these maps. A stored
        // group with the archived id is used as it stands, under its own name and order.
        m_passGroups = insertGroups<PassGroup>(m.passwordGroups, m_context, &m_counts.groupsAdded);
        m_noteGroups = insertGroups<NoteGroup>(m.noteGroups, m_context, &m_counts.groupsAdded);
        m_documentGroups = insertGroups<DocumentGroup>(m.documentGroups, m_context, &m_counts.groupsAdded);
        m_photoAlbums = insertGroups<PhotoAlbum>(m.photoAlbums, m_context, &m_counts.groupsAdded);

        // Cleared between kinds, so a password and a note may share an id without either counting
        // as a repeat.
        QSet<QUuid> seen;
        for (const auto& p : m.passwords)
            if (const auto stored = twin(passwords, p.id, seen))
                mergePassword(p, *stored);
        seen.clear();
        for (const auto& n : m.notes)
            if (const auto stored = twin(notes, n.id, seen))
                mergeNote(n, *stored);
        seen.clear();
        for (const auto& d : m.documents)
            if (const auto stored = twin(documents, d.id, seen)) {
                // The outer test asks whether the entry is to be handled at all, this one whether
                // the vault has the record. A stored document keeps its content: documents and
                // photos get no conflict copies.
                if (*stored)
                    keepOrRevive(d, **stored);
                else
                    insertDocument(d);
            }
        seen.clear();
        for (const auto& p : m.photos)
            if (const auto stored = twin(photos, p.id, seen)) {
                if (*stored)
                    keepOrRevive(p, **stored);
                else
                    insertPhoto(p);
            }
        return m_counts;
    }

private:
    // The stored record of the archived id (null when there is none); nullopt when the manifest
    // named the id before, which then counts as skipped.
    template<typename Record>
    std::optional<Record*> twin(const QHash<QUuid, std::shared_ptr<Record>>& index, const QUuid& id, QSet<QUuid>& seen)
    {
        // The index does not see this merge's own inserts, so without this test an id named twice
        // would be inserted twice. Of an id named three times, the first entry is merged and
        // skipped grows by 2.
        if (seen.contains(id)) {
            ++m_counts.skipped;
            return std::nullopt;
        }
        seen.insert(id);
        // The index still holds the record once the temporary shared pointer is gone. An id it
        // lacks gives a null pointer inside an engaged optional, which tells the caller to insert.
        return index.value(id).get();
    }

    // Whether the stored record was brought back out of "Recently Deleted".
    template<typename Archived, typename Record> bool revived(const Archived& archived, Record& stored)
    {
        // Only an archived entry that is not deleted itself brings a record back. The stored
        // content stays even where the archived content differs, and no copy is made of the
        // latter.
        if (archived.deletedAt || !stored.deletedAt)
            return false;
        stored.deletedAt.reset();
        ++m_counts.restored;
        return true;
    }

    template<typename Archived, typename Record> void keepOrRevive(const Archived& archived, Record& stored)
    {
        if (!revived(archived, stored))
            ++m_counts.skipped;
    }

    template<typename Archived, typename Record> bool mayConflict(const Archived& archived, const Record& stored) const
    {
        // Without a source there is no name to label a copy with, so a changed record is skipped.
        // An entry or record in the trash makes no copy either.
        return m_source && !archived.deletedAt && !stored.deletedAt;
    }

    void mergePassword(const BackupManifest::Password& p, PassItem* stored)
    {
        if (!stored) {
            insertPassword(p, p.id, p.nickname);
            ++m_counts.restored;
            return;
        }
        if (revived(p, *stored))
            return;
        // mayConflict goes first, so that texts are opened only where a copy is possible. Past
        // this test m_source is set, as the label below needs.
        if (!mayConflict(p, *stored) || !differs(p, *stored)) {
            ++m_counts.skipped;
            return;
        }
        const QString nickname = conflictCopyNickname(p.nickname, *m_source);
        // The copy of an earlier restore, or the same content anywhere else, is already this version.
        if (m_passwordContents.containsAny(m_context, &passwordDigest,
                                           { passwordDigest(p, p.nickname), passwordDigest(p, nickname) })) {
            ++m_counts.skipped;
            return;
        }
        // The stored record keeps its id and content, so the copy needs an id of its own. A later
        // restore can therefore recognise the copy only by its content.
        insertPassword(p, QUuid::createUuid(), nickname);
        ++m_counts.conflicts;
    }

    void mergeNote(const BackupManifest::Note& n, Note* stored)
    {
        if (!stored) {
            insertNote(n, n.id, n.info);
            ++m_counts.restored;
            return;
        }
        if (revived(n, *stored))
            return;
        // The same steps as for a password, except that the label goes into the title.
        if (!mayConflict(n, *stored) || !differs(n, *stored)) {
            ++m_counts.skipped;
            return;
        }
        const QString title = conflictCopyName(n.info, *m_source);
        if (m_noteContents.containsAny(m_context, &noteDigest,
                                       { noteDigest(n.info, n.note), noteDigest(title, n.note) })) {
            ++m_counts.skipped;
            return;
        }
        insertNote(n, QUuid::createUuid(), title);
        ++m_counts.conflicts;
    }

    template<typename Record> void insert(const std::shared_ptr<Record>& record, const QUuid& id)
    {
        record->id = id;
        m_context.insert(record);
    }

    void insertPassword(const BackupManifest::Password& p, const QUuid& id, const QString& nickname)
    {
        insert(std::make_shared<PassItem>(encryptString(p.service), encryptString(nickname), encryptString(p.username),
                                          encryptString(p.password), encryptString(p.note), sealedOptional(p.totpURI),
                                          groupOf(m_passGroups, p.groupID), p.createdAt, p.deletedAt, p.order),
               id);
        // Tested here to spare the hashing while no contents have been read. Once they have, the
        // insert must be added, or a later entry of this manifest with the same content could
        // bring in a second copy.
        if (m_passwordContents.isRead())
            m_passwordContents.add(passwordDigest(p, nickname));
    }

    void insertNote(const BackupManifest::Note& n, const QUuid& id, const QString& title)
    {
        insert(std::make_shared<Note>(encryptString(title), encryptString(n.note), groupOf(m_noteGroups, n.groupID),
                                      n.createdAt, n.deletedAt, n.order),
               id);
        if (m_noteContents.isRead())
            m_noteContents.add(noteDigest(title, n.note));
    }

    void insertDocument(const BackupManifest::Document& d)
    {
        // The first two pages are also passed singly. No pages give an empty first name and no
        // second, one page gives a first only, and three pages give the first two beside the full
        // list of three.
        const QStringList& pages = d.imageFileNames;
        auto document = std::make_shared<DocumentItem>(
            d.kindRawValue, encryptString(d.name), encryptString(d.idNumber), encryptString(d.expiryDate),
            pages.isEmpty() ? QString() : pages[0], pages.size() < 2 ? std::nullopt : std::optional<QString>(pages[1]),
            pages, d.reminderDaysBefore, d.createdAt, d.deletedAt, d.order);
        document->group = groupOf(m_documentGroups, d.groupID);
        insert(document, d.id);
        // Counted here and not by the caller, as mergePassword does, because a document is
        // inserted only under its archived id and never as a conflict.
        ++m_counts.restored;
    }

    void insertPhoto(const BackupManifest::Photo& p)
    {
        auto photo
            = std::make_shared<PhotoItem>(encryptString(p.name), p.imageFileName, p.thumbnailFileName, p.byteCount,
                                          p.pixelWidth, p.pixelHeight, p.createdAt, p.deletedAt, p.order);
        photo->album = groupOf(m_photoAlbums, p.albumID);
        insert(photo, p.id);
        ++m_counts.restored;
    }

    ModelContext& m_context;
    const std::optional<QString>& m_source;
    RestoreCounts m_counts;
    QHash<QUuid, std::shared_ptr<PassGroup>> m_passGroups;
    QHash<QUuid, std::shared_ptr<NoteGroup>> m_noteGroups;
    QHash<QUuid, std::shared_ptr<DocumentGroup>> m_documentGroups;
    QHash<QUuid, std::shared_ptr<PhotoAlbum>> m_photoAlbums;
    HeldContents<PassItem> m_passwordContents;
    HeldContents<Note> m_noteContents;
};

} // namespace recordmerge
} // namespace

using namespace recordmerge;

// On a failure the context is rolled back before the error goes on, so that a half-merged archive
// is not left waiting for the next save.
RestoreCounts insertRecords(const BackupManifest& manifest, ModelContext& context, const std::optional<QString>& source)
{
    try {
        return RecordMerge(context, source).run(manifest);
    } catch (...) {
        context.rollback();
        throw;
    }
}

template<BackupIdentifiableGroup G>
QHash<QUuid, std::shared_ptr<G>> insertGroups(const QList<BackupManifest::Group>& groups, ModelContext& context,
                                              int* inserted)
{
    QHash<QUuid, std::shared_ptr<G>> index = indexByID<G>(context);
    for (const auto& group : groups) {
        // This also catches a group named twice in the archive, since each new group goes into the
        // index below; it is then inserted and counted once.
        if (index.contains(group.id))
            continue;
        // The time given is that of the restore; name, order and id come from the archive.
        auto created = std::make_shared<G>(encryptString(group.name), Clock::now(), group.order);
        created->id = group.id;
        context.insert(created);
        index.insert(group.id, std::move(created));
        // A caller that needs no count passes null.
        if (inserted)
            ++*inserted;
    }
    return index;
}

// The template's body is in this file, so other files can link only against the kinds instantiated
// here. A new kind of group needs a line of its own.
template QHash<QUuid, std::shared_ptr<PassGroup>> insertGroups<PassGroup>(const QList<BackupManifest::Group>&,
                                                                          ModelContext&, int*);
template QHash<QUuid, std::shared_ptr<NoteGroup>> insertGroups<NoteGroup>(const QList<BackupManifest::Group>&,
                                                                          ModelContext&, int*);
template QHash<QUuid, std::shared_ptr<DocumentGroup>> insertGroups<DocumentGroup>(const QList<BackupManifest::Group>&,
                                                                                  ModelContext&, int*);
template QHash<QUuid, std::shared_ptr<PhotoAlbum>> insertGroups<PhotoAlbum>(const QList<BackupManifest::Group>&,
                                                                            ModelContext&, int*);

bool FileOwners::contains(BackupManifest::ContentType type, const QString& ownerID) const
{
    switch (type) {
    case BackupManifest::ContentType::document:
        return documents.contains(ownerID);
    case BackupManifest::ContentType::photo:
    // A photo and its thumbnail have one owner, so both are looked up among the photos.
    case BackupManifest::ContentType::photoThumbnail:
        return photos.contains(ownerID);
    case BackupManifest::ContentType::audio:
        return audio.contains(ownerID);
    }
    return false;
}

FileOwners existingFileOwnerIDs(ModelContext& context)
{
    // Ids are kept as text and compared exactly, so the owner ids asked for must have the form
    // that UuidText::format gives.
    FileOwners owners;
    for (const auto& document : context.fetch<DocumentItem>())
        owners.documents.insert(UuidText::format(document->id));
    for (const auto& photo : context.fetch<PhotoItem>())
        owners.photos.insert(UuidText::format(photo->id));
    // Loaded once and held for the whole loop, so that the four lists are opened under the same
    // key.
    const VaultKeySlot::KeyPointer key = currentVaultKey.load();
    if (!key)
        throw BackupServiceError(BackupServiceError::vaultLocked);
    // The lists of deleted audio count too: an item in the trash is still an owner, so its file is
    // not moved in a second time.
    for (const QString& list : { AudioLibrary::recordingsFile, AudioLibrary::othersFile,
                                 AudioLibrary::deletedRecordingsFile, AudioLibrary::deletedOthersFile })
        for (const auto& item : loadAudioList<AudioItem>(list, *key))
            owners.audio.insert(item.id);
    return owners;
}

// In the untranslated wording, the nickname Bank and the source Laptop give "Bank · from Laptop",
// and an empty nickname gives "from Laptop" without the separator. mergePassword hashes this text
// to find the copy of an earlier restore, so a changed format would make it miss older copies and
// add another.
QString conflictCopyNickname(const QString& nickname, const QString& source)
{
    return nickname.isEmpty() ? fromSource(source) : nickname + QStringLiteral(" \u00B7 ") + fromSource(source);
}

// The title Wi-Fi and the source Laptop give "Wi-Fi (from Laptop)"; an empty title gives "from
// Laptop" without brackets. mergeNote relies on this text staying the same between restores, as
// mergePassword does on the nickname.
QString conflictCopyName(const QString& title, const QString& source)
{
    return title.isEmpty() ? fromSource(source) : title + QStringLiteral(" (") + fromSource(source) + u')';
}

} // namespace BackupService
