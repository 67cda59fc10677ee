/*
 * Builds login records, maps them to their table and reads their service and nickname. The values
 * arrive sealed and are stored as given; nothing is encrypted here. Both readers go through one
 * helper that falls back to the plaintext columns.
 */
#include "vault/records/PassItem.h"

#include "vault/crypto/SealedText.h"
#include "vault/store/TableCodec.h"

namespace {

// A missing sealed value and one that cannot be opened both end in the legacy text. For a record
// whose legacy text is empty, a failed open therefore shows as empty text, not as an error.
QString openWithFallback(const std::optional<QByteArray>& sealed, const QString& legacy)
{
    if (!sealed)
        return legacy;
    return SealedText::open(*sealed).value_or(legacy);
}

} // namespace

PassItem::PassItem(std::optional<QByteArray> encryptedService, std::optional<QByteArray> encryptedNickname,
                   QByteArray encryptedUsername, QByteArray encryptedPassword, QByteArray encryptedNote,
                   std::optional<QByteArray> encryptedTOTPURI, std::shared_ptr<PassGroup> group, Timestamp createdAt,
                   std::optional<Timestamp> deletedAt, qint64 order)
{
    id = QUuid::createUuid();
    this->encryptedService = std::move(encryptedService);
    this->encryptedNickname = std::move(encryptedNickname);
    this->encryptedUsername = std::move(encryptedUsername);
    this->encryptedPassword = std::move(encryptedPassword);
    this->encryptedNote = std::move(encryptedNote);
    this->encryptedTOTPURI = std::move(encryptedTOTPURI);
    // The group need not be saved yet: ModelContext::save inserts a group that belongs to no
    // context along with the login.
    this->group = std::move(group);
    this->createdAt = createdAt;
    this->deletedAt = deletedAt;
    this->order = order;
}

PassItem::PassItem(StoredData) { }

const EntityCodec& PassItem::entity()
{
    using V = PassItemValues;
    // Asking for PassGroup's codec here builds it first, and its address makes logins load and
    // save after their groups.
    static const auto codec = makeTableCodec<PassItem>(
        "PassItem", 0, &PassGroup::entity(), column("id", &V::id), column("service", &V::service),
        column("nickname", &V::nickname), column("encryptedService", &V::encryptedService),
        column("encryptedNickname", &V::encryptedNickname), column("encryptedUsername", &V::encryptedUsername),
        column("encryptedPassword", &V::encryptedPassword), column("encryptedNote", &V::encryptedNote),
        column("encryptedTOTPURI", &V::encryptedTOTPURI), relation("groupRowID", &V::group),
        column("createdAt", &V::createdAt), column("deletedAt", &V::deletedAt), column("order", &V::order));
    return codec;
}

QString PassItem::decryptedService() const
{
    return openWithFallback(encryptedService, service);
}

QString PassItem::decryptedNickname() const
{
    return openWithFallback(encryptedNickname, nickname);
}
