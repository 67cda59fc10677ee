#pragma once

#include "common/Clock.h"
#include "vault/store/PersistentModel.h"

#include <QByteArray>
#include <QUuid>

// The stored fields of a photo album, in stored order. Its name is only ever stored sealed.
struct PhotoAlbumValues
{
    QUuid id;
    QByteArray encryptedName;
    Timestamp createdAt;
    qint64 order = 0;

    bool operator==(const PhotoAlbumValues&) const = default;
};

// A photo album; its photos are the photo records that refer to it.
class PhotoAlbum final : public StoredModel<PhotoAlbumValues>
{
public:
    static constexpr bool isBackupIdentifiableGroup = true;

    explicit PhotoAlbum(QByteArray encryptedName = {}, Timestamp createdAt = Clock::now(), qint64 order = 0);
    explicit PhotoAlbum(StoredData);

    static const EntityCodec& entity();

    // The sealed name; empty text when it cannot be read. There is no other fallback.
    QString decryptedName() const;

private:
    const EntityCodec& codec() const override { return entity(); }
};
