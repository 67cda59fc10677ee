/*
 * Builds photo records and maps them to their table, with the album as the group they belong to.
 * The record carries file names and sizes; the image data itself is not touched here.
 */
#include "vault/records/PhotoItem.h"

#include "vault/store/TableCodec.h"

PhotoItem::PhotoItem(QByteArray encryptedName, QString imageFileName, QString thumbnailFileName, qint64 byteCount,
                     qint64 pixelWidth, qint64 pixelHeight, Timestamp createdAt, std::optional<Timestamp> deletedAt,
                     qint64 order)
{
    // The album is not among the parameters and stays null until a caller sets it.
    id = QUuid::createUuid();
    this->encryptedName = std::move(encryptedName);
    this->imageFileName = std::move(imageFileName);
    this->thumbnailFileName = std::move(thumbnailFileName);
    this->byteCount = byteCount;
    this->pixelWidth = pixelWidth;
    this->pixelHeight = pixelHeight;
    this->createdAt = createdAt;
    this->deletedAt = deletedAt;
    this->order = order;
}

PhotoItem::PhotoItem(StoredData) { }

const EntityCodec& PhotoItem::entity()
{
    using V = PhotoItemValues;
    // Counted from 0, albumRowID is column 10; a SELECT puts the row id first, so it gives the
    // album reference at position 11.
    static const auto codec = makeTableCodec<PhotoItem>(
        "PhotoItem", 6, &PhotoAlbum::entity(), column("id", &V::id), column("encryptedName", &V::encryptedName),
        column("imageFileName", &V::imageFileName), column("thumbnailFileName", &V::thumbnailFileName),
        column("byteCount", &V::byteCount), column("pixelWidth", &V::pixelWidth),
        column("pixelHeight", &V::pixelHeight), column("createdAt", &V::createdAt), column("deletedAt", &V::deletedAt),
        column("order", &V::order), relation("albumRowID", &V::album));
    return codec;
}
