#pragma once

#include "common/Clock.h"
#include "vault/records/PhotoAlbum.h"
#include "vault/store/PersistentModel.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

// The stored fields of a photo, in stored order.
struct PhotoItemValues
{
    QUuid id;
    QByteArray encryptedName;
    // Base names of the sealed photo and thumbnail files in the photo folder.
    QString imageFileName;
    QString thumbnailFileName;
    // Size of the imported image data before sealing.
    qint64 byteCount = 0;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    Timestamp createdAt;
    std::optional<Timestamp> deletedAt;
    qint64 order = 0;
    std::shared_ptr<PhotoAlbum> album;

    bool operator==(const PhotoItemValues&) const = default;
};

// One photo: its sealed name and the names of its two sealed files.
class PhotoItem final : public StoredModel<PhotoItemValues>
{
public:
    // A new photo with a fresh id, in no album.
    PhotoItem(QByteArray encryptedName, QString imageFileName, QString thumbnailFileName, qint64 byteCount,
              qint64 pixelWidth, qint64 pixelHeight, Timestamp createdAt = Clock::now(),
              std::optional<Timestamp> deletedAt = std::nullopt, qint64 order = 0);
    explicit PhotoItem(StoredData);

    static const EntityCodec& entity();

private:
    const EntityCodec& codec() const override { return entity(); }
};
