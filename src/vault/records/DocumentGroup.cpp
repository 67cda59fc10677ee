/*
 * Builds a group, ties its fields to their columns and manages its name, which can sit in a sealed
 * or a legacy plaintext field. decryptedName() hands both to SealedText, while rename() leaves
 * only the sealed one filled.
 */
#include "vault/records/DocumentGroup.h"

#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/store/TableCodec.h"

DocumentGroup::DocumentGroup(std::optional<QByteArray> encryptedName, Timestamp createdAt, qint64 order)
{
    id = QUuid::createUuid();
    this->encryptedName = std::move(encryptedName);
    this->createdAt = createdAt;
    this->order = order;
}

DocumentGroup::DocumentGroup(StoredData) { }

const EntityCodec& DocumentGroup::entity()
{
    static const auto codec = makeTableCodec<DocumentGroup>(
        "DocumentGroup", 5, nullptr, column("id", &GroupValues::id), column("name", &GroupValues::name),
        column("encryptedName", &GroupValues::encryptedName), column("createdAt", &GroupValues::createdAt),
        column("order", &GroupValues::order));
    return codec;
}

QString DocumentGroup::decryptedName() const
{
    return SealedText::openOrLegacy(encryptedName, name);
}

void DocumentGroup::rename(const QString& newName)
{
    // Sealing comes before any field is touched, so if it throws, the group keeps its old name.
    QByteArray sealed = encryptString(newName);
    encryptedName = std::move(sealed);
    name.clear();
}
