/*
 * Gives groups of logins a fresh id, a column mapping and a name that is stored sealed. The
 * mapping names no group type of its own, so a save writes these rows before the logins that refer
 * to them.
 */
#include "vault/records/PassGroup.h"

#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/store/TableCodec.h"

PassGroup::PassGroup(std::optional<QByteArray> encryptedName, Timestamp createdAt, qint64 order)
{
    id = QUuid::createUuid();
    this->encryptedName = std::move(encryptedName);
    this->createdAt = createdAt;
    this->order = order;
}

PassGroup::PassGroup(StoredData) { }

const EntityCodec& PassGroup::entity()
{
    // Built on the first call and kept until the program ends, because PassItem's codec is given
    // its address.
    static const auto codec = makeTableCodec<PassGroup>(
        "PassGroup", 1, nullptr, column("id", &GroupValues::id), column("name", &GroupValues::name),
        column("encryptedName", &GroupValues::encryptedName), column("createdAt", &GroupValues::createdAt),
        column("order", &GroupValues::order));
    return codec;
}

QString PassGroup::decryptedName() const
{
    return SealedText::openOrLegacy(encryptedName, name);
}

void PassGroup::rename(const QString& newName)
{
    QByteArray sealed = encryptString(newName);
    encryptedName = std::move(sealed);
    name.clear();
}
