/*
 * Builds photo albums, maps their four values to a table and opens the sealed name. Albums are a
 * group type, so photos refer to them and not the other way round.
 */
#include "vault/records/PhotoAlbum.h"

#include "vault/crypto/SealedText.h"
#include "vault/store/TableCodec.h"

PhotoAlbum::PhotoAlbum(QByteArray encryptedName, Timestamp createdAt, qint64 order)
{
    id = QUuid::createUuid();
    this->encryptedName = std::move(encryptedName);
    this->createdAt = createdAt;
    this->order = order;
}

PhotoAlbum::PhotoAlbum(StoredData) { }

const EntityCodec& PhotoAlbum::entity()
{
    using V = PhotoAlbumValues;
    static const auto codec = makeTableCodec<PhotoAlbum>(
        "PhotoAlbum", 7, nullptr, column("id", &V::id), column("encryptedName", &V::encryptedName),
        column("createdAt", &V::createdAt), column("order", &V::order));
    return codec;
}

QString PhotoAlbum::decryptedName() const
{
    // A name that cannot be opened looks the same to the caller as an empty one.
    return SealedText::open(encryptedName).value_or(QString());
}
