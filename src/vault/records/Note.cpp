/*
 * Builds a note, ties its fields to their columns and gives access to its title, which can sit
 * sealed or as legacy plaintext. decryptedInfo() hands both fields to SealedText, and setInfo()
 * leaves only the sealed one filled. The body is taken already sealed and stored as it comes.
 */
#include "vault/records/Note.h"

#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/store/TableCodec.h"

Note::Note(std::optional<QByteArray> encryptedInfo, QByteArray encryptedNote, std::shared_ptr<NoteGroup> group,
           Timestamp createdAt, std::optional<Timestamp> deletedAt, qint64 order)
{
    id = QUuid::createUuid();
    this->encryptedInfo = std::move(encryptedInfo);
    this->encryptedNote = std::move(encryptedNote);
    this->group = std::move(group);
    this->createdAt = createdAt;
    this->deletedAt = deletedAt;
    this->order = order;
}

Note::Note(StoredData) { }

const EntityCodec& Note::entity()
{
    using V = NoteValues;
    // Built once, on the first call, after the codec of NoteGroup that it refers to.
    static const auto codec
        = makeTableCodec<Note>("Note", 2, &NoteGroup::entity(), column("id", &V::id), column("info", &V::info),
                               column("encryptedInfo", &V::encryptedInfo), column("encryptedNote", &V::encryptedNote),
                               relation("groupRowID", &V::group), column("createdAt", &V::createdAt),
                               column("deletedAt", &V::deletedAt), column("order", &V::order));
    return codec;
}

QString Note::decryptedInfo() const
{
    return SealedText::openOrLegacy(encryptedInfo, info);
}

void Note::setInfo(const QString& title)
{
    // Sealed into a local first: the legacy title is emptied only once its replacement is in
    // place.
    QByteArray sealed = encryptString(title);
    encryptedInfo = std::move(sealed);
    info.clear();
}
