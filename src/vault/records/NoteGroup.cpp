/*
 * Builds groups of notes, ties their five stored values to table columns and turns the stored name
 * into readable text. A name is read from its sealed form first and from the plaintext one second;
 * renaming moves a group to the sealed form.
 */
#include "vault/records/NoteGroup.h"

#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/store/TableCodec.h"

NoteGroup::NoteGroup(std::optional<QByteArray> encryptedName, Timestamp createdAt, qint64 order)
{
    id = QUuid::createUuid();
    this->encryptedName = std::move(encryptedName);
    this->createdAt = createdAt;
    this->order = order;
}

NoteGroup::NoteGroup(StoredData) { }

const EntityCodec& NoteGroup::entity()
{
    static const auto codec = makeTableCodec<NoteGroup>(
        "NoteGroup", 3, nullptr, column("id", &GroupValues::id), column("name", &GroupValues::name),
        column("encryptedName", &GroupValues::encryptedName), column("createdAt", &GroupValues::createdAt),
        column("order", &GroupValues::order));
    return codec;
}

QString NoteGroup::decryptedName() const
{
    return SealedText::openOrLegacy(encryptedName, name);
}

void NoteGroup::rename(const QString& newName)
{
    QByteArray sealed = encryptString(newName);
    // Reached only after sealing succeeded, so an exception from encryptString leaves both names
    // as they were.
    encryptedName = std::move(sealed);
    name.clear();
}
